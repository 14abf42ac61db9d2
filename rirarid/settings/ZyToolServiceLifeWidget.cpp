/*
 * Counts the working minutes of the tool in use and keeps them in the shared machine record, the
 * rows on screen and a base map. updateStatus watches the machine state and opens, switches or
 * closes a counting period; the minute timer then writes base plus elapsed minutes at each tick.
 * The base moves only when a period closes or the user edits the times, so repeated ticks never
 * add the same minutes twice. The same timer also retries a failed save when nothing is being
 * counted. checkToolLife must run before showToolLifeMsg, which reports the ids it collected.
 */
#include "settings/ZyToolServiceLifeWidget.h"
#include "MsgBox.h"
#include "Tarn/CNCTypes.h"
#include "machinestore/ZyMachines.h"
#include "settings/ZySettingsText.h"
#include "settings/ZySkinButton.h"
#include "settings/ZyToolLifeTiming.h"
#include "settings/ZyToolServiceLifeItem.h"
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>
#include <cmath>
#include <map>

namespace ZyCNC {

using settings::lang;

namespace {
constexpr int kWorking = 2; // CNC_WORKING

// The limit itself counts as worn: with a life of 100, 89 minutes are fine and 90 are not.
bool isWorn(int used, int life)
{
    return static_cast<float>(used) >= static_cast<float>(life) * 0.9f;
}

// Whole minutes of a period, halves away from zero.
int minutesOf(qint64 ms)
{
    // 89999 ms give 1 minute and 90000 ms give 2. Callers pass the whole period since its start,
    // so the rounding of single ticks does not pile up.
    return static_cast<int>(std::lround(static_cast<float>(ms) * 1.0f / 60000.0f));
}

// emplace does not overwrite, so when an id occurs twice the first entry is the one kept.
std::map<int, ZyToolRecord> toolsById(const ZyMachineData &record)
{
    std::map<int, ZyToolRecord> tools;
    for (const ZyToolRecord &tool : record.tools)
        tools.emplace(tool.tId, tool);
    return tools;
}
} // namespace

class ZyToolServiceLifeWidget::Imple
{
public:
    explicit Imple(ZyToolServiceLifeWidget *owner) : q(owner) {}

    void startCalcTime();
    void stopCalcTime();
    void addToolTime(int toolId, int minutes);
    void saveRecord();
    void setRowsEnabled(bool enabled);

    ZyToolServiceLifeWidget *q;
    std::shared_ptr<ZyMachineData> record;
    std::map<int, ZyToolServiceLifeItem *> rows;
    std::map<int, ZyToolRecord> toolTimes; // current time: the base of the counting period
    int countedTool = 0;
    bool counting = false;
    qint64 periodStartMs = 0;
    QTimer minuteTimer;
    QStringList wornIds;
    int lastState = 0;
    bool savePending = false;
    QVBoxLayout *listLayout = nullptr;
};

// countedTool must be set before this call. The start time is the zero point for every later tick
// of the period.
void ZyToolServiceLifeWidget::Imple::startCalcTime()
{
    periodStartMs = timing::toolClockMs();
    minuteTimer.start(timing::toolMinuteMs());
    qDebug("tool life: counting tool %d starts", countedTool);
}

void ZyToolServiceLifeWidget::Imple::stopCalcTime()
{
    // The timer stops before the minutes are saved because a failed save starts it again for the
    // retry; stopping it afterwards would cancel that retry.
    minuteTimer.stop();
    const int minutes = minutesOf(timing::toolClockMs() - periodStartMs);
    addToolTime(countedTool, minutes);
    // The base is raised only after addToolTime has used it. With a base of 40 and 3 minutes the
    // record gets 43 and then the base becomes 43; the other order would write 46.
    auto base = toolTimes.find(countedTool);
    if (base != toolTimes.end())
        base->second.currentTime += minutes;
    qDebug("tool life: counting tool %d stops after %d minutes", countedTool, minutes);
    periodStartMs = timing::toolClockMs();
}

// Sets the time to base plus minutes instead of adding to the record, so calling it at each tick
// with a growing count is harmless. A tool without a base gets no minutes, but the record is still
// saved.
void ZyToolServiceLifeWidget::Imple::addToolTime(int toolId, int minutes)
{
    auto base = toolTimes.find(toolId);
    if (base == toolTimes.end())
        return saveRecord();
    auto row = rows.find(toolId);
    if (row != rows.end())
        row->second->updateCurrTime(base->second.currentTime, minutes);
    if (record) {
        for (ZyToolRecord &tool : record->tools)
            if (tool.tId == toolId)
                tool.currentTime = base->second.currentTime + minutes;
    }
    saveRecord();
}

// A failed write keeps the times in memory and is tried again at the next minute tick, also
// after the counting period has closed.
void ZyToolServiceLifeWidget::Imple::saveRecord()
{
    if (!record)
        return;
    if (ZyMachines().saveMachine(record)) {
        savePending = false;
        // Outside a counting period the timer runs only for the retry, so a successful save ends
        // it.
        if (!counting)
            minuteTimer.stop();
        return;
    }
    qWarning("tool life: the machine record %s could not be saved; trying again in a minute",
             qPrintable(record->MID));
    savePending = true;
    // An active timer is left alone, since restarting it would delay the running tick.
    if (!minuteTimer.isActive())
        minuteTimer.start(timing::toolMinuteMs());
}

void ZyToolServiceLifeWidget::Imple::setRowsEnabled(bool enabled)
{
    for (auto &row : rows)
        row.second->setButtonsEnabled(enabled);
}

ZyToolServiceLifeWidget::ZyToolServiceLifeWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , d(std::make_shared<Imple>(this))
{
    auto exitButton = settings::skinButton(this, "btnExit", lang("ButtonExit", "Common"));
    auto exitRow = new QHBoxLayout;
    exitRow->setContentsMargins(0, 0, 0, 0);
    exitRow->addStretch();
    exitRow->addWidget(exitButton);
    exitRow->addStretch();

    auto scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto inner = new QWidget(scroll);
    d->listLayout = new QVBoxLayout(inner);
    d->listLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    layout->addLayout(exitRow);

    connect(exitButton, &QPushButton::clicked, this, &ZyToolServiceLifeWidget::signalExit);
    connect(&d->minuteTimer, &QTimer::timeout, this, &ZyToolServiceLifeWidget::slotCalcTimeOut);
}

ZyToolServiceLifeWidget::~ZyToolServiceLifeWidget() = default;

void ZyToolServiceLifeWidget::setMachineData(std::shared_ptr<ZyMachineData> record)
{
    // The record is shared with the caller, so counted minutes show up in the caller's object too.
    // Null detaches it, and later minutes are then not saved.
    d->record = record;
    if (!record)
        return;
    // The counted tool keeps the base its period began with: the record already holds the
    // minutes counted since, and they must be added once.
    std::map<int, ZyToolRecord> tools = toolsById(*record);
    if (d->counting) {
        auto counted = d->toolTimes.find(d->countedTool);
        auto fresh = tools.find(d->countedTool);
        // Example: base 40, and 3 counted minutes have put 43 into the record. Taking 43 as the
        // base would make the next tick write 43 + 4 = 47 instead of 44.
        if (counted != d->toolTimes.end() && fresh != tools.end())
            fresh->second.currentTime = counted->second.currentTime;
    }
    d->toolTimes = tools;

    // The rows need the record's own times, including minutes counted in the open period, whereas
    // toolTimes may now hold the older base.
    const std::map<int, ZyToolRecord> shown = toolsById(*record);
    for (int id = 1; id <= record->ToolCount; ++id) {
        auto tool = shown.find(id);
        if (tool == shown.end())
            continue;
        auto row = d->rows.find(id);
        // An existing row is updated in place, which keeps its position and its single connection,
        // so one edit leads to one save.
        if (row != d->rows.end()) {
            row->second->setToolTime(id, tool->second.currentTime, tool->second.lifeTime);
            continue;
        }
        auto item = new ZyToolServiceLifeItem;
        item->setToolTime(id, tool->second.currentTime, tool->second.lifeTime);
        d->rows.emplace(id, item);
        d->listLayout->addWidget(item);
        connect(item, &ZyToolServiceLifeItem::signalSaveToolTime, this,
                &ZyToolServiceLifeWidget::slotSaveToolTime);
    }
}

bool ZyToolServiceLifeWidget::checkToolLife()
{
    d->wornIds.clear();
    if (!d->record)
        return false;
    const std::map<int, ZyToolRecord> tools = toolsById(*d->record);
    for (int id = 1; id <= d->record->ToolCount; ++id) {
        auto tool = tools.find(id);
        if (tool != tools.end() && isWorn(tool->second.currentTime, tool->second.lifeTime))
            d->wornIds << QString::number(id) << QStringLiteral(",");
    }
    return !d->wornIds.isEmpty();
}

bool ZyToolServiceLifeWidget::showToolLifeMsg()
{
    if (d->wornIds.isEmpty())
        return false;
    // The list alternates ids and commas, so the last entry is a comma and is cut off: tools 3 and
    // 7 are stored as four entries and shown as 3,7.
    const QString ids = d->wornIds.mid(0, d->wornIds.size() - 1).join(QString());
    const int answer = MsgBox::question(this, lang("toolLifeMsg", "Msg") + ids,
                                        {lang("btnChangeTool", "RIRArid"), lang("btnContinue", "RIRArid")},
                                        0, -1);
    return answer == 0;
}

void ZyToolServiceLifeWidget::updateStatus(const _CNCRuntimeCoefs *report)
{
    if (!report)
        return;
    const int state = report->workingStatus;
    const int tool = report->currentTool;
    if (state != kWorking) {
        // The period is closed only on the first report after working, so further idle reports add
        // nothing.
        if (d->lastState == kWorking) {
            d->stopCalcTime();
            d->setRowsEnabled(true);
        }
        d->counting = false;
        // A failed save while closing the period has left the timer running for its retry, so it
        // must not be stopped then.
        if (!d->savePending)
            d->minuteTimer.stop();
    } else {
        if (d->lastState != kWorking) {
            d->countedTool = tool;
            // The buttons are disabled while the machine works, because an edit would move the
            // base in the middle of a period.
            d->setRowsEnabled(false);
            d->startCalcTime();
        } else if (tool != d->countedTool) {
            // The old tool is credited before countedTool changes. After 90 seconds with tool 1, a
            // switch to tool 2 gives tool 1 its 2 minutes and starts tool 2 from zero.
            d->stopCalcTime();
            d->countedTool = tool;
            d->startCalcTime();
        }
        d->counting = true;
    }
    d->lastState = state;
}

void ZyToolServiceLifeWidget::slotCalcTimeOut()
{
    // With no period open, a tick can only be a retry of a failed save.
    if (!d->counting) {
        if (d->savePending)
            d->saveRecord();
        else
            d->minuteTimer.stop();
        return;
    }
    // Measured from the start of the period, not from the last tick, so a late or missed tick
    // loses no time.
    const int minutes = minutesOf(timing::toolClockMs() - d->periodStartMs);
    d->addToolTime(d->countedTool, minutes);
    auto base = d->toolTimes.find(d->countedTool);
    if (base != d->toolTimes.end() && isWorn(base->second.currentTime, base->second.lifeTime))
        emit signalShowListRight();
}

void ZyToolServiceLifeWidget::slotOutputTimeOut() {}

void ZyToolServiceLifeWidget::slotSaveToolTime(int toolId, int currTime, int lifeTime)
{
    if (d->record) {
        for (ZyToolRecord &tool : d->record->tools) {
            if (tool.tId == toolId) {
                tool.currentTime = currTime;
                tool.lifeTime = lifeTime;
            }
        }
    }
    // The base must follow the edit as well. If a reset changed only the record, a base of 95
    // would return as 96 at the first minute of the next period.
    auto entry = d->toolTimes.find(toolId);
    if (entry != d->toolTimes.end()) {
        entry->second.currentTime = currTime;
        entry->second.lifeTime = lifeTime;
    }
    d->saveRecord();
}

} // namespace ZyCNC
