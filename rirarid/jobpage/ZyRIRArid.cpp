/*
 * Builds the job page and tears it down, turns incoming events into handler calls and runs slow
 * work off the GUI thread. The page keeps its state in Imple; buildUi() wires the panels' signals
 * to page slots, and sinkUpdating carries the work state back to the panels. Machine reports
 * arrive in customEvent() and are handled on the GUI thread. runOffGui() starts a worker, holds a
 * busy count meanwhile and comes back to the GUI thread for the follow-up. At the end the
 * connection goes first, then overlay and panels, then Imple, which waits for the workers.
 */
#include "jobpage/ZyRIRAridImple.h"
#include "foundation/ThreadSignalStack.h"
#include "calibration/SaveEvent.h"
#include "foundation/ProgramFolder.h"
#include "jobpage/ZyCncEvents.h"
#include "machinestore/ZyMachines.h"
#include "panels/RunningGifCommon.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingPage.h"
#include "settings/ZySettingsText.h"
#include "settings/ZyToolServiceLifeWidget.h"
#include <Tarn/DriverEnvironment.h>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace ZyCNC {

ZyRIRArid::ZyRIRArid(std::shared_ptr<ZyMachineData> machine, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_shared<Imple>(this))
{
    // Called here and not from Imple's constructor: d is assigned only after that constructor
    // returns, and a page slot reached during the build needs d.
    d->buildUi(std::move(machine));
    connect(d->cycleParser.get(), &ZyNCCycleParser::parseResultSignal, this, &ZyRIRArid::cycleParseFinished);
}

ZyRIRArid::~ZyRIRArid()
{
    // Comes first, while the overlay, the panels and the page's state still exist for whatever
    // happens on the way out.
    d->exitConnection(true);
    d->busyOverlay.reset(); // a child of the page as well: it goes once, here
    // The panels go while the implementation still exists: nothing they emit on their way out
    // may reach a page without one.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

ZyRIRArid::Imple::Imple(ZyRIRArid *owner) : page(owner), cycleParser(std::make_shared<ZyNCCycleParser>()) {}

ZyRIRArid::Imple::~Imple()
{
    // The workers are children of the page but not widgets, so the page's destructor body leaves
    // them; its QObject base deletes them after this. Qt aborts the program when a running QThread
    // is destroyed, so they must have ended by then.
    joinWorkers();
    delete startThread; // waits for a start still on its way
}

QString ZyRIRArid::getMachineName()
{
    return d->machine ? d->machine->Name : QStringLiteral("Zy3D Machine");
}

QString ZyRIRArid::getLastPath()
{
    if (d->machine && !d->machine->historyPath.isEmpty())
        return d->machine->historyPath;
    return core::programFolder() + QDir::separator() + QStringLiteral("ZyCamNC");
}

void ZyRIRArid::setLastPath(QString path)
{
    // Without a machine record there is nowhere to keep the path, and getLastPath() goes on
    // answering with the default folder.
    if (!d->machine)
        return;
    d->machine->historyPath = path;
    ZyMachines().saveMachine(d->machine);
}

int ZyRIRArid::getAxisNum()
{
    // Without a record the page counts as four-axis, the value the NC file check also starts from.
    return d->machine ? d->machine->Axis : 4;
}

void ZyRIRArid::startRunningGif(QString text)
{
    d->showRunningGif(text);
}

void ZyRIRArid::exitConnection()
{
    d->exitConnection(true);
}

void ZyRIRArid::customEvent(QEvent *event)
{
    // SaveEvent, CloseEvent and the toolkit's own user events all carry QEvent::User: only the
    // class tells them apart.
    if (auto *save = dynamic_cast<SaveEvent *>(event)) {
        // A SaveEvent with another code ends here too; it never reaches the type numbers below.
        if (save->code() == SaveEvent::CalibrationSaveCode)
            d->onSaveEvent(*save);
        return;
    }
    const int type = int(event->type());
    if (type == 0 || type == int(QEvent::User))
        return;
    // The number picks the branch and the cast confirms the class, so a foreign event that happens
    // to use the same number is dropped instead of misread.
    if (type == CncStrEventType) {
        if (auto *e = dynamic_cast<CncStrEvent *>(event))
            onStrEvent(e->text);
    } else if (type == CncRuntimeEventType) {
        // The handler gets a pointer into the event, which lives only as long as its delivery:
        // copy what has to last.
        if (auto *e = dynamic_cast<CncRuntimeEvent *>(event))
            onRuntimeEvent(&e->runtime);
    } else if (type == CncErrorEventType) {
        if (auto *e = dynamic_cast<CncErrorEvent *>(event))
            onErrorEvent(CNCError(e->code));
    } else if (type == CncProbeEventType) {
        if (auto *e = dynamic_cast<CncProbeEvent *>(event))
            slotProbeEvent(&e->result);
    } else if (type == CncDoorEventType) {
        if (auto *e = dynamic_cast<CncDoorEvent *>(event))
            onDoorEvent(e->state);
    } else if (type == CncAirPressureEventType) {
        if (auto *e = dynamic_cast<CncAirPressureEvent *>(event))
            onAirPressureEvent(e->state);
    } else if (type == CncVacuumEventType) {
        if (auto *e = dynamic_cast<CncVacuumEvent *>(event))
            onVacuumEvent(e->state);
    } else if (type == CncMaxEventType) {
        if (auto *e = dynamic_cast<CncMaxEvent *>(event))
            onMaxEvent(e->state);
    } else if (type == CncJobEndEventType) {
        if (auto *e = dynamic_cast<CncJobEndEvent *>(event))
            onJobEndEvent(*e);
    }
}

void ZyRIRArid::onStrEvent(const QString &text)
{
    const QString copy = text;
    Q_UNUSED(copy);
}

void ZyRIRArid::onRuntimeEvent(const _CNCRuntimeCoefs *report)
{
    d->updateRuntime(report);
}

void ZyRIRArid::onMaxEvent(bool) {}

bool ZyRIRArid::jobInProgress() const
{
    // The working state alone would miss a start whose thread is still running, so that thread is
    // asked as well.
    const int state = d->workInfo.workingState;
    return state == CNC_WORKING || state == CNC_AUTO_CALIBRATION || state == CNC_EMAGENCY ||
           (d->startThread && d->startThread->isRunning());
}

void ZyRIRArid::onJobEndEvent(const CncJobEndEvent &event)
{
    qDebug("job end reported by the driver:[%i]", event.reason);
    // Stored before the early return, so that a regular program end is recorded too.
    d->jobEnd = event.reason;
    if (event.reason == CNC_JOB_END_PROGRAM)
        return;
    // Whatever ended the job, the bar shows nothing more of it, as after a stop.
    d->resetStartState(true);
    // A quiet end has still reset the start state above; only the message is left out.
    if (event.quiet)
        return;
    if (event.reason == CNC_JOB_END_HELD)
        d->showStartHeld();
    else
        d->showJobEnd(event);
}

void ZyRIRArid::slotProbeEvent(CNCPrbResult *rlt)
{
    // The result still belongs to the event being handled, so a receiver must read or copy it
    // during the emit; a queued connection would see the pointer too late.
    emit sinkProbResult(rlt);
}

void ZyRIRArid::Imple::buildUi(std::shared_ptr<ZyMachineData> record)
{
    // The parameter is empty after the move, so only machine may be read from here on. It can be
    // null, which makes mid an empty string.
    machine = std::move(record);
    const QString mid = machine ? machine->MID : QString();
    sequel.setMachine(mid);
    lastLine = sequel.currentLine();

    // Has no parent, unlike the panels: Imple's destructor deletes it.
    startThread = new StartNCWorkThread;
    QObject::connect(startThread, &QThread::finished, page, &ZyRIRArid::finishSlot);

    const QString folder = QDir::toNativeSeparators(core::programFolder() + QDir::separator() +
                                                    QStringLiteral("config/machines/"));
    // mkpath also creates missing parent folders. The machine's config file below is placed in
    // this folder.
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    // Has to exist before the first setBusy(), because refreshEnabled() reads it without a null
    // check.
    busyOverlay = std::make_shared<RunningGifCommon>();
    busyOverlay->setHost(page);
    busyOverlay->setObjectName(QStringLiteral("RunningGif"));
    QObject::connect(page, &ZyRIRArid::sinkRunningGifStop, busyOverlay.get(), &RunningGifCommon::stopSlot);
    QObject::connect(busyOverlay.get(), &RunningGifCommon::stopRequested, page, &ZyRIRArid::slotStop);

    machineConfig = std::make_shared<ZyMachineConfig>(folder + QDir::separator() + mid + QStringLiteral(".config"));

    page->setObjectName(QStringLiteral("RIRArid"));
    auto *pageLayout = new QVBoxLayout(page);
    processPanel = new ProcessPanel(page);
    stack = new QStackedWidget(page);
    pageLayout->addWidget(processPanel);
    pageLayout->addWidget(stack, 1);

    frame = new QFrame(stack);
    settingPage = new ZySettingPage(machine, stack);
    // A stacked widget shows the first page added to it, so the job view comes up and not the
    // settings.
    stack->addWidget(frame);
    stack->addWidget(settingPage);

    auto *frameLayout = new QVBoxLayout(frame);
    auto *row = new QHBoxLayout;
    statusPanel = new ZyStatuPanel(frame);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    toolLifeButton = new QPushButton(frame);
    toolLifeButton->setObjectName(QStringLiteral("toolLife"));
    toolLifeButton->setToolTip(settings::lang("toolLife", "RIRArid"));
    feedPanel = new ModifyFeedPanel(frame);
    column->addStretch();
    column->addWidget(toolLifeButton);
    column->addWidget(feedPanel);
    column->addStretch();
    toolLifeWidget = new ZyToolServiceLifeWidget(frame);
    row->addWidget(statusPanel, 1);
    row->addLayout(column);
    row->addWidget(toolLifeWidget);
    controlPanel = new ZyControlPanel(frame);
    frameLayout->addLayout(row, 1);
    frameLayout->addWidget(controlPanel);

    showToolLifeWidget(0);
    restartTimer = new QTimer(page);
    emit page->sinkStatu(0);

    // Runs before the connections below: a signal emitted directly in here does not reach the
    // panels through them, while events posted to the page wait for the event loop.
    initDriver();

    // One sinkUpdating serves four receivers. Directly connected slots run in the order of
    // connection: status panel, setting page, process panel, control panel.
    ZyRIRArid *p = page;
    QObject::connect(p, &ZyRIRArid::sinkUpdating, statusPanel, &ZyStatuPanel::updatePosition);
    QObject::connect(settingPage, &ZySettingPage::sinkExit, p, &ZyRIRArid::slotSettingExit);
    QObject::connect(settingPage, &ZySettingPage::sinkCommand, p, &ZyRIRArid::slotCommand);
    QObject::connect(settingPage, &ZySettingPage::sinkAsRingCenter, p, &ZyRIRArid::slotAsRingCenter);
    QObject::connect(settingPage, &ZySettingPage::sinkSave, p, &ZyRIRArid::slotSave);
    QObject::connect(settingPage, &ZySettingPage::sinkTool, p, &ZyRIRArid::slotTool);
    QObject::connect(settingPage, &ZySettingPage::signalImportConfig, p, &ZyRIRArid::slotImportConfig);
    QObject::connect(settingPage, &ZySettingPage::signalExportConfig, p, &ZyRIRArid::slotExportConfig);
    QObject::connect(p, &ZyRIRArid::sinkUpdating, settingPage, &ZySettingPage::slotUpdateStatus);
    QObject::connect(processPanel, &ProcessPanel::sinkInput, p, &ZyRIRArid::slotOpenFile);
    QObject::connect(processPanel, &ProcessPanel::sinkStart, p, &ZyRIRArid::slotStart);
    QObject::connect(processPanel, &ProcessPanel::sinkStop, p, &ZyRIRArid::slotStop);
    QObject::connect(p, &ZyRIRArid::sinkUpdating, processPanel, &ProcessPanel::updateStatu);
    QObject::connect(p, &ZyRIRArid::sinkUpdating, controlPanel, &ZyControlPanel::updateStatu);
    QObject::connect(controlPanel, &ZyControlPanel::sinkAutoAlign, p, &ZyRIRArid::slotAutoAlign);
    QObject::connect(controlPanel, &ZyControlPanel::sinkSetting, p, &ZyRIRArid::slotSetting);
    QObject::connect(controlPanel, &ZyControlPanel::sinkReset, p, &ZyRIRArid::slotReset);
    QObject::connect(controlPanel, &ZyControlPanel::sinkHome, p, &ZyRIRArid::slotHome);
    QObject::connect(controlPanel, &ZyControlPanel::sinkMaterial, p, &ZyRIRArid::slotMaterial);
    QObject::connect(controlPanel, &ZyControlPanel::sinkOpenClip, p, &ZyRIRArid::slotOpenClip);
    QObject::connect(toolLifeButton, &QPushButton::clicked, p, &ZyRIRArid::slotBtnShowToolClicked);
    QObject::connect(toolLifeWidget, &ZyToolServiceLifeWidget::signalExit, p, &ZyRIRArid::slotExitToolWgt);
    QObject::connect(toolLifeWidget, &ZyToolServiceLifeWidget::signalShowListRight, p,
                     &ZyRIRArid::slotShowListRight);
    QObject::connect(feedPanel, &ModifyFeedPanel::signalSetFeedRate, p, &ZyRIRArid::slotSetFeedRate);
    QObject::connect(restartTimer, &QTimer::timeout, p, &ZyRIRArid::slotTimeOut);
}

void ZyRIRArid::Imple::showToolLifeWidget(int mode)
{
    // Mode 0 shows the status and feed panels with the button, 1 replaces the button with the tool
    // life list, 2 leaves only the list. Other values change nothing.
    if (mode < 0 || mode > 2)
        return;
    statusPanel->setVisible(mode != 2);
    toolLifeButton->setVisible(mode == 0);
    feedPanel->setVisible(mode != 2);
    toolLifeWidget->setVisible(mode != 0);
}

void ZyRIRArid::Imple::showRunningGif(const QString &text)
{
    busyOverlay->setGeometry(page->width(), page->height(), 0, 0);
    busyOverlay->setText(text);
    busyOverlay->start();
}

int ZyRIRArid::Imple::waitMs(int ms)
{
    using namespace std::chrono;
    // duration_cast cuts toward zero, so a scaled wait of 12.9 ms would become 12.
    return int(duration_cast<milliseconds>(ZyCNCLib::driverScaled(milliseconds(ms))).count());
}

void ZyRIRArid::Imple::setBusy(bool busy)
{
    // A count, not a flag, because workers may overlap: two of them take it through 1, 2, 1, 0,
    // and only the last one to finish releases the page. A surplus release is held at 0, so that
    // it cannot cancel a later setBusy(true).
    busyCount += busy ? 1 : -1;
    if (busyCount < 0)
        busyCount = 0;
    refreshEnabled();
}

// With a count of 1 and no overlay the page is disabled; with the same count and an overlay
// offering Stop it is enabled. The result holds only for the moment of the call, so a change of
// count or overlay needs a new one.
void ZyRIRArid::Imple::refreshEnabled()
{
    // The busy overlay disables the page too; it stays disabled while either holds it. An
    // overlay that offers Stop covers the page, which stays enabled for that Stop.
    page->setEnabled((busyCount == 0 && busyOverlay->isHidden()) || (!busyOverlay->isHidden() && busyOverlay->stopOffered()));
}

void ZyRIRArid::Imple::runOffGui(std::function<void()> work, std::function<void()> done)
{
    QThread *worker = QThread::create([work = std::move(work)] {
        core::useOwnSignalStack();
        work();
    });
    // Parent and child must live in the same thread, so runOffGui() may be called only on the GUI
    // thread.
    worker->setParent(page);
    // Finished workers delete themselves, which turns their QPointer null; those entries are
    // dropped here so that the list does not grow with each call.
    workers.erase(std::remove_if(workers.begin(), workers.end(), [](const QPointer<QThread> &t) { return !t; }),
                  workers.end());
    workers.emplace_back(worker);
    // Raised before the start, so that the release on finishing always has its matching count.
    setBusy(true);
    // With the page as context the lambda runs on the GUI thread, and not at all once the page is
    // gone. The count is released before done(), which may therefore call runOffGui() again.
    QObject::connect(worker, &QThread::finished, page, [this, done = std::move(done)] {
        setBusy(false);
        if (done)
            done();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Started last: a short job could otherwise finish before the connections exist, leaving the
    // page busy and the worker undeleted.
    worker->start();
}

void ZyRIRArid::Imple::joinWorkers()
{
    // Blocks the GUI thread, so the queued finished handlers, and with them the done callbacks, do
    // not run during the wait. A null entry is a worker already deleted.
    for (const QPointer<QThread> &worker : workers)
        if (worker)
            worker->wait();
}

} // namespace ZyCNC
