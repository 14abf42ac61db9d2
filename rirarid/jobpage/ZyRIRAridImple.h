#pragma once
// The job page's private part, shared by the files that implement it.
#include "jobpage/ZyRIRArid.h"
#include "jobpage/ZyNCCycleParser.h"
#include "jobpage/StartNCWorkThread.h"
#include "machinestore/ZyMachineConfig.h"
#include "machinestore/ZySequelData.h"
#include "MsgBox.h"
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class QFrame;
class QPushButton;
class QMessageBox;
class QTimer;
class RunningGifCommon;
class ZyCncCallBack;

namespace ZyCNC {

class ProcessPanel;
class ZyStatuPanel;
class ZyControlPanel;
class ZySettingPage;
class ZyToolServiceLifeWidget;
class ModifyFeedPanel;
class ZyCNCAdjust;
class SaveEvent;

class ZyRIRArid::Imple
{
public:
    explicit Imple(ZyRIRArid *owner);
    ~Imple();

    // construction and layout
    void buildUi(std::shared_ptr<ZyMachineData> record);
    void showToolLifeWidget(int mode);
    void showRunningGif(const QString &text);

    // connection
    void initDriver();
    void connectMachine();
    bool readMachineData(bool backup);
    bool readMachineDataWithBackup();
    void exitConnection(bool full);
    void resetStartState(bool needsHome);
    void setPortEnabled(bool enabled);
    void onInputOut(bool closeOpen, const QString &id);

    // start and resume
    bool readJigKind();
    void doStartCNC(bool automatic);
    bool checkToolLife(std::shared_ptr<ZyMachineData> record);
    // Homes the machine off the GUI thread; then runs afterwards on the GUI thread (not at all
    // without a driver, or when the connection went meanwhile).
    void homeThen(std::function<void()> then);

    // runtime and job end
    void updateRuntime(const _CNCRuntimeCoefs *report);
    bool isMachineIdle(const _CNCRuntimeCoefs *report) const;
    void showWorkFinished();
    void showJobEnd(const CncJobEndEvent &event);
    // A start the driver refused because the controller holds its motion, with what to do.
    void showStartHeld();

    // machine data and calibration
    int saveMachineData();
    int writeDataToMachine();
    void openAdjust(int mode);
    void onSaveEvent(const SaveEvent &event);
    void finishAdjust(bool isAdjust, bool adjustOk, int saveResult);
    bool checkAdjustData();
    void writeAdjustData(const QStringList &report);
    void importConfig();
    void exportConfig();

    // waits and work off the GUI thread
    // A page wait of ms milliseconds as the timing hook scales it (the driver's time scale).
    static int waitMs(int ms);
    // Runs work on a worker thread with the page disabled; done runs afterwards on the GUI thread
    // (not at all when the page went first). The page joins its workers before the driver goes.
    void runOffGui(std::function<void()> work, std::function<void()> done);
    void joinWorkers();
    void setBusy(bool busy);
    // Enables the page unless a worker or the busy overlay holds it.
    void refreshEnabled();
    // readMachineData without blocking: the tries run on a worker, the waits are timers; done
    // gets the result on the GUI thread.
    void readMachineDataAsync(bool backup, std::function<void(bool)> done);
    // connectMachine's steps after the parameter read.
    void finishConnect();

    ZyRIRArid *page = nullptr;
    ProcessPanel *processPanel = nullptr;
    ZyStatuPanel *statusPanel = nullptr;
    ZyControlPanel *controlPanel = nullptr;
    ZySettingPage *settingPage = nullptr;
    QStackedWidget *stack = nullptr;
    QFrame *frame = nullptr;
    ZyToolServiceLifeWidget *toolLifeWidget = nullptr;
    QPushButton *toolLifeButton = nullptr;
    ModifyFeedPanel *feedPanel = nullptr;
    ZyCncCallBack *callback = nullptr;
    std::shared_ptr<ZyMachineData> machine;
    ZyCNCLib::CTarn *driver = nullptr;
    ZyWorkInfo workInfo;
    int clipCount = 0;
    ZyCNCAdjust *adjust = nullptr;
    std::shared_ptr<ZyMachineConfig> machineConfig;
    int savedLine = 0;
    QMessageBox *doorBox = nullptr;
    QMessageBox *airBox = nullptr;
    QMessageBox *vacuumBox = nullptr;
    QMessageBox *dataBox = nullptr;
    bool stopping = false;
    QString firmwareText;
    std::shared_ptr<ZyNCCycleParser> cycleParser;
    bool workFinishedShown = false;
    ZySequelData sequel;
    int lastLine = 0;
    StartNCWorkThread *startThread = nullptr;
    bool airPressureOk = true;
    QString jigShape;
    QString jigDirection;
    bool jobRunning = false;
    bool autoRestartPending = false;
    QTimer *restartTimer = nullptr;
    std::shared_ptr<RunningGifCommon> busyOverlay;

    int busyCount = 0;                        // workers running with the page disabled
    std::vector<QPointer<QThread>> workers;   // joined before the driver object goes
    int connectionEpoch = 0;                  // grows at every full exit: late answers of the old driver are dropped

    // ---- Runtime, alarms, machine data and commands: their own helpers and state ----
    // The queue of controller exchanges and the receiver of the waits' timers (defined with the
    // machine data). Made on first use.
    struct Exchange;
    std::shared_ptr<Exchange> exchange;
    Exchange &exchangeState();
    QObject *exchangeContext(); // the receiver of the page's own timers
    // Runs job off the GUI thread, then `then` with its answer on the GUI thread.
    void offThread(std::function<bool()> job, std::function<void(bool)> then);
    // Calls f after a wait of ms (scaled) on the GUI thread, unless the page went meanwhile.
    void after(int ms, std::function<void()> f);
    // Controller exchanges run one at a time: op gets the function that starts the next one.
    void enqueue(std::function<void(std::function<void()> finish)> op);
    void runNextExchange();
    // writeDataToMachine without blocking: done gets 0, 1 or 2.
    void writeDataAsync(std::function<void(int)> done);
    void saveTry(int attempt, bool finished, bool runFailed, std::function<void()> finish);
    void saveDecide(int result, bool finished, bool runFailed);
    // The one data box, non-modal, with its icon and text.
    void showDataBox(bool information, const QString &text);
    // The job end of a program that the driver ran to its end.
    void endJob(const _CNCRuntimeCoefs *report);
    // Shows a job about to start, or a file just opened, from that line with no line count yet.
    void showJobStart(int line);
    // The homing overlay of a resume, with its Stop.
    void showResumeOverlay();
    void stopRestart();
    QTimer *ensureRestartTimer();
    void alignStep(int tries);
    // A modal box with its own title, answered by MsgBox's answerer when one is installed.
    QMessageBox::StandardButton modalBox(MsgBoxRequest::Kind kind, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    bool lastReportIdle = false; // the last runtime report found the machine at rest
    int jobTopLine = 0;          // highest line reported since the driver began working
    bool resuming = false;       // a resume's homing or start is under way
    bool resumeCancelled = false; // the operator stopped it
    int shownLine = 0;           // the line shown while the driver does not work: where the last job got to
    int jobLines = 0;            // the line count of the job last started
    int jobEnd = 0;              // the driver's reason for the end of the job last started (CNCJobEnd), 0 none yet
    QStringList alignQueue;      // calibration scripts waiting for the driver to take them
};

} // namespace ZyCNC
