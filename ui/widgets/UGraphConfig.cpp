/*
 * A dialog that moves a viewer's graphs: the list on the left names them, the fields on the right
 * hold anchor and offsets. Clicking a name makes doSelectGraph() look up the position, remember it
 * weakly and fill the fields; the button makes doApply() write them back. Nothing reaches the
 * viewer's graph before that button is pressed.
 */
#include "UGraphConfig.h"
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

UGraphConfig::UGraphConfig(core::IViewer *viewer, QWidget *parent)
    : QDialog(parent)
    , m_viewer(viewer)
{
    QHBoxLayout *layout = new QHBoxLayout(this);
    QSplitter *splitter = new QSplitter;
    layout->addWidget(splitter);

    QFrame *left = new QFrame;
    QVBoxLayout *leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(new QLabel(QStringLiteral("Graph List")));
    m_list = new QListWidget;
    leftLayout->addWidget(m_list);
    splitter->addWidget(left);

    QFrame *right = new QFrame;
    QGridLayout *grid = new QGridLayout(right);
    m_anchor = new QComboBox;
    // The order must match the values of core::ExpandPosition, since doSelectGraph() uses the enum
    // value as index and doApply() casts the index back. An item inserted in the middle would
    // shift the anchors after it.
    m_anchor->addItems({QStringLiteral("EP_ABSOLUTE"), QStringLiteral("EP_LEFT_TOP"), QStringLiteral("EP_LEFT_BOTTOM"),
                        QStringLiteral("EP_RIGHT_TOP"), QStringLiteral("EP_RIGHT_BOTTOM")});
    m_x = new QLineEdit(QStringLiteral("0"));
    m_y = new QLineEdit(QStringLiteral("0"));
    m_apply = new QPushButton(tr("应用"));
    grid->addWidget(new QLabel(tr("显示位置")), 0, 0);
    grid->addWidget(m_anchor, 0, 1);
    grid->addWidget(new QLabel(tr("X偏移")), 1, 0);
    grid->addWidget(m_x, 1, 1);
    grid->addWidget(new QLabel(tr("Y偏移")), 2, 0);
    grid->addWidget(m_y, 2, 1);
    grid->addWidget(m_apply, 3, 1);
    splitter->addWidget(right);

    connect(m_apply, SIGNAL(clicked()), this, SLOT(doApply()));
    connect(m_list, SIGNAL(itemClicked(QListWidgetItem *)), this, SLOT(doSelectGraph(QListWidgetItem *)));
    loadGraphList();
}

UGraphConfig::~UGraphConfig() = default;

void UGraphConfig::loadGraphList()
{
    // Cleared before the checks, so a reload makes no duplicates and a missing viewer or map
    // leaves an empty list.
    m_list->clear();
    core::IViewer::GraphPositionMap *positions = m_viewer ? m_viewer->graphPositionMap() : nullptr;
    if (!positions)
        return;
    for (const auto &entry : *positions)
        m_list->addItem(entry.first);
}

void UGraphConfig::doSelectGraph(QListWidgetItem *item)
{
    std::shared_ptr<core::IGraphPosition> position;
    if (item && m_viewer)
        position = m_viewer->findGraphPosition(item->text());
    // Also runs after a failed lookup: the null pointer drops the earlier selection, so doApply()
    // cannot change a graph that is no longer the one picked.
    m_selected = position;
    const bool found = position != nullptr;
    if (found) {
        m_anchor->setCurrentIndex(int(position->getExpandPosition()));
        // Printed with six decimals, so an offset of 12.5 shows as 12.500000.
        m_x->setText(QString::asprintf("%f", double(position->xOffset())));
        m_y->setText(QString::asprintf("%f", double(position->yOffset())));
    }
    m_anchor->setEnabled(found);
    m_x->setEnabled(found);
    m_y->setEnabled(found);
}

void UGraphConfig::doApply()
{
    // lock() shares ownership until the method returns, so the position cannot vanish between the
    // check and the call.
    const std::shared_ptr<core::IGraphPosition> position = m_selected.lock();
    if (!position || !m_anchor->isEnabled())
        return;
    // Text that is not a number reads as 0.
    const float x = m_x->text().toFloat();
    // Only a point counts as decimal separator: "1.5" gives 1.5, while "1,5" does not parse and
    // gives 0.
    const float y = m_y->text().toFloat();
    position->setPosition(core::ExpandPosition(m_anchor->currentIndex()), x, y);
}
