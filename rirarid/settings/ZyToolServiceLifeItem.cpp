/*
 * Shows one tool's used minutes against its life time and lets the user edit or reset them. Every
 * change of the times goes through setToolTime or updateCurrTime, which store the values and call
 * redraw to refresh label, bar, text and colour together. The two button slots ask the user first,
 * then update the item, and only then emit signalSaveToolTime, so a receiver that reads the item
 * back sees the new values. Nothing is written to a machine record here.
 */
#include "settings/ZyToolServiceLifeItem.h"
#include "MsgBox.h"
#include "settings/ZySetToolServiceLifeDlg.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtDebug>
#include <algorithm>

namespace ZyCNC {

using settings::lang;

class ZyToolServiceLifeItem::Imple
{
public:
    int toolId = -1;
    int currTime = 0;
    // redraw divides by this value. It starts above 0 and setToolTime ignores a 0, so the division
    // never meets a zero life time.
    int lifeTime = 100;
    QLabel *label = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *setButton = nullptr;
    QPushButton *resetButton = nullptr;
    ZySetToolServiceLifeDlg *dialog = nullptr;
};

ZyToolServiceLifeItem::ZyToolServiceLifeItem(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>())
{
    d->label = new QLabel(lang("ToolId", "RIRArid"), this);
    d->bar = new QProgressBar(this);
    d->bar->setObjectName(QStringLiteral("ToolLifeProgress"));
    d->bar->setMinimum(0);
    d->bar->setValue(0);
    d->setButton = settings::skinButton(this, "btnSetToolTime", lang("setToolLifeStatus", "RIRArid"));
    d->resetButton = settings::skinButton(this, "btnResetToolTime", lang("resetToolTime", "RIRArid"));

    auto row = new QHBoxLayout(this);
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(d->label);
    row->addWidget(d->bar);
    row->addWidget(d->setButton);
    row->addWidget(d->resetButton);

    connect(d->setButton, &QPushButton::clicked, this, &ZyToolServiceLifeItem::slotBtnSetStatusClicked);
    connect(d->resetButton, &QPushButton::clicked, this, &ZyToolServiceLifeItem::slotBtnResetClicked);
}

ZyToolServiceLifeItem::~ZyToolServiceLifeItem() = default;

void ZyToolServiceLifeItem::setToolTime(int toolId, int currTime, int lifeTime)
{
    d->toolId = toolId;
    d->currTime = currTime;
    if (lifeTime != 0)
        d->lifeTime = lifeTime;
    redraw();
}

// Replaces the used time rather than adding to it: the caller passes the fixed base of a counting
// period and the minutes since. A base of 40 with 3 and then 4 minutes shows 43 and then 44.
void ZyToolServiceLifeItem::updateCurrTime(int baseTime, int minutes)
{
    d->currTime = baseTime + minutes;
    redraw();
}

void ZyToolServiceLifeItem::setButtonsEnabled(bool enabled)
{
    d->setButton->setEnabled(enabled);
    d->resetButton->setEnabled(enabled);
}

int ZyToolServiceLifeItem::toolId() const
{
    return d->toolId;
}

int ZyToolServiceLifeItem::currTime() const
{
    return d->currTime;
}

int ZyToolServiceLifeItem::lifeTime() const
{
    return d->lifeTime;
}

// The limits belong to the higher band: 50 used of 100 is already orange, and 90 of 100 is red.
QString ZyToolServiceLifeItem::colorFor(float percent)
{
    if (percent < 50.0f)
        return QStringLiteral("00C957");
    if (percent >= 50.0f && percent < 90.0f)
        return QStringLiteral("f47920");
    return QStringLiteral("e3170d"); // 90 and above, or not a number
}

void ZyToolServiceLifeItem::redraw()
{
    // The number is padded to two digits, so tool 7 reads 07.
    d->label->setText(lang("ToolId", "RIRArid") + QStringLiteral("%1").arg(d->toolId, 2, 10, QLatin1Char('0')));
    // The maximum is set before the value because QProgressBar ignores a value outside its range.
    // With 120 minutes used of 100 the bar stands at 100 while the text says 120.00%.
    d->bar->setMaximum(d->lifeTime);
    // A used time beyond the life time fills the bar; the text still tells the percentage.
    d->bar->setValue(std::clamp(d->currTime, 0, std::max(d->lifeTime, 0)));
    const float percent = static_cast<float>(d->currTime) * 100.0f / static_cast<float>(d->lifeTime);
    d->bar->setFormat(QString::number(percent, 'f', 2) + QLatin1Char('%'));
    d->bar->setStyleSheet(QStringLiteral("QProgressBar::chunk{background: #%1;}").arg(colorFor(percent)));
    qDebug("tool life: tool %d used %d of %d minutes, %.2f%%", d->toolId, d->currTime, d->lifeTime,
           static_cast<double>(percent));
}

void ZyToolServiceLifeItem::slotBtnSetStatusClicked()
{
    // The dialog is created at the first click and then reused as a child of this item, so it must
    // be filled with the current times before each run.
    if (!d->dialog)
        d->dialog = new ZySetToolServiceLifeDlg(this);
    d->dialog->setToolTime(d->toolId, d->currTime, d->lifeTime);
    if (d->dialog->exec() != QDialog::Accepted)
        return;
    int currTime = 0;
    int lifeTime = 0;
    d->dialog->getToolTime(&currTime, &lifeTime);
    setToolTime(d->toolId, currTime, lifeTime);
    // The stored life time is sent, not the dialog's, because an entered 0 has kept the previous
    // one.
    emit signalSaveToolTime(d->toolId, d->currTime, d->lifeTime);
}

void ZyToolServiceLifeItem::slotBtnResetClicked()
{
    if (MsgBox::question(this, lang("resetToolTimeMsg", "Msg"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Only the used time goes back to 0; the life time stays as set.
    setToolTime(d->toolId, 0, d->lifeTime);
    emit signalSaveToolTime(d->toolId, 0, d->lifeTime);
}

} // namespace ZyCNC
