/*
 * Builds a scrollable grid with one box per tool from a shared machine record, and copies the
 * edited offsets back into that record on request. Setting a record empties the grid, creates a
 * box for each usable id and places the boxes in ascending id order. Edits live only in the spin
 * boxes until saveData runs, so a rebuild before that drops them. The boxes map points at widgets
 * owned by the grid's parent, so map and grid must be cleared together.
 */
#include "settings/ZyToolPanel.h"
#include "settings/ZySettingsText.h"
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtDebug>
#include <map>

namespace ZyCNC {

using settings::lang;

int toolPanelColumns(int toolCount, int screenWidth)
{
    // This range is tested before the width, so 5 to 9 tools get 3 columns on any screen. With 10
    // tools, 1920 pixels give 4 columns and 1200 pixels give 3.
    if (toolCount >= 5 && toolCount <= 9)
        return 3;
    if (screenWidth > 1200)
        return toolCount >= 10 ? 4 : 2;
    return 3;
}

class ZyToolWidget::Imple
{
public:
    QLineEdit *id = nullptr;
    QDoubleSpinBox *x = nullptr;
    QDoubleSpinBox *y = nullptr;
};

namespace {
QDoubleSpinBox *offsetBox(QWidget *parent)
{
    auto box = new QDoubleSpinBox(parent);
    box->setObjectName(QStringLiteral("spinForTouch"));
    // The range and the 3 decimals also shape what is saved: a record value of 350 is shown, and
    // later written back, as 300, and 1.23456 as 1.235.
    box->setRange(-200.0, 300.0);
    box->setDecimals(3);
    box->setSingleStep(1.0);
    return box;
}

// Deletes every item of a layout, with the widgets and nested layouts it holds.
void emptyLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        // A nested layout is its own item, so it must be emptied before the delete below destroys
        // it.
        if (QLayout *inner = item->layout())
            emptyLayout(inner);
        delete item;
    }
}
} // namespace

ZyToolWidget::ZyToolWidget(QWidget *parent, Qt::WindowFlags)
    : QGroupBox(parent)
    , d(std::make_shared<Imple>())
{
    auto grid = new QGridLayout(this);
    grid->addWidget(new QLabel(lang("ToolId", "RIRArid"), this), 0, 0, 1, 2);
    d->id = new QLineEdit(this);
    d->id->setReadOnly(true);
    d->id->setValidator(new QIntValidator(0, 50, d->id));
    grid->addWidget(d->id, 0, 2);
    grid->addWidget(new QLabel(lang("toolOffx", "RIRArid"), this), 1, 0, 1, 2);
    d->x = offsetBox(this);
    grid->addWidget(d->x, 1, 2);
    grid->addWidget(new QLabel(lang("toolOffy", "RIRArid"), this), 2, 0, 1, 2);
    d->y = offsetBox(this);
    grid->addWidget(d->y, 2, 2);
}

ZyToolWidget::~ZyToolWidget() = default;

int ZyToolWidget::toolId() const
{
    if (!d->id)
        return -1;
    return static_cast<int>(d->id->text().toUInt());
}

// A null pointer leaves that field as it is, so a caller can set the id or one offset alone.
void ZyToolWidget::setToolData(const int *id, const float *x, const float *y)
{
    if (id)
        d->id->setText(QString::number(*id));
    if (x)
        d->x->setValue(static_cast<double>(*x));
    if (y)
        d->y->setValue(static_cast<double>(*y));
}

bool ZyToolWidget::getToolData(int *id, float *x, float *y) const
{
    if (id)
        *id = toolId();
    if (x)
        *x = static_cast<float>(d->x->value());
    if (y)
        *y = static_cast<float>(d->y->value());
    return true;
}

class ZyToolPanel::Imple
{
public:
    std::shared_ptr<ZyMachineData> record;
    std::map<int, ZyToolWidget *> boxes;
    QGridLayout *grid = nullptr;
};

ZyToolPanel::ZyToolPanel(std::shared_ptr<ZyMachineData> record, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    auto scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto inner = new QWidget(scroll);
    d->grid = new QGridLayout(inner);
    scroll->setWidget(inner);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    setMachineData(record);
}

ZyToolPanel::~ZyToolPanel() = default;

void ZyToolPanel::setMachineData(std::shared_ptr<ZyMachineData> record)
{
    // A null record keeps the held one, and the grid is still rebuilt from it, which puts the
    // stored offsets back in place of unsaved edits.
    if (record)
        d->record = record;
    emptyLayout(d->grid);
    // The boxes were just deleted with the grid's items, so their pointers must go before anything
    // walks the map.
    d->boxes.clear();
    if (!d->record)
        return;
    const ZyMachineData &machine = *d->record;
    qDebug("current tool size:[%i]", static_cast<int>(machine.tools.size()));
    for (const ZyToolRecord &tool : machine.tools) {
        if (tool.tId < 1 || tool.tId > machine.ToolCount)
            continue;
        // The box has no parent until addWidget hands it to the grid's widget, which is why a
        // rejected duplicate has to be deleted by hand.
        auto box = new ZyToolWidget;
        box->setToolData(&tool.tId, &tool.x, &tool.y);
        auto placed = d->boxes.emplace(tool.tId, box);
        if (!placed.second)
            delete box; // the record holds the id twice: its first entry is shown
    }

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the empty rectangle has width 0, which selects the narrow layout.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const int columns = toolPanelColumns(machine.ToolCount, area.width());
    int k = 0;
    for (auto &box : d->boxes) {
        // Places are filled row by row and missing ids leave no gap: with 4 columns the sixth box
        // has k = 5 and lands in row 1, column 1.
        d->grid->addWidget(box.second, k / columns, k % columns);
        ++k;
    }
    qDebug("tool panel: screen %i x %i, %i columns", area.width(), area.height(), columns);
}

void ZyToolPanel::saveData()
{
    if (!d->record)
        return;
    for (auto &box : d->boxes) {
        const int id = box.second->toolId();
        for (ZyToolRecord &tool : d->record->tools)
            if (tool.tId == id)
                box.second->getToolData(&tool.tId, &tool.x, &tool.y);
    }
}

} // namespace ZyCNC
