/*
 * Keeps the machine's parameters in step between the page, the machine file and the controller,
 * and moves the calibration on as its saves succeed or fail. Controller writes wait in a queue,
 * and each operation must call the finish function it is given, or those behind it never start.
 * writeDataAsync does the exchange and answers 0 for success, 1 for a failed read, and 2 for a
 * failed write or a missing driver or machine. The save, calibration and import paths turn that
 * code into a next step or a message.
 */
#include "jobpage/ZyRIRAridImple.h"
#include "settings/ZySettingsText.h"
#include "jobpage/ZyDataMngr.h"
#include "calibration/SaveEvent.h"
#include "calibration/ZyCNCAdjust.h"
#include "foundation/ProgramFolder.h"
#include "machinestore/ZyMachines.h"
#include "panels/ZyStatuPanel.h"
#include <Tarn/DriverEnvironment.h>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QtDebug>
#include <chrono>
#include <deque>

namespace ZyCNC {

using settings::lang;

// Exchanges with the controller (parameter reads and writes) run on a worker thread, one at a
// time; the waits between them are timers on the context object, so none fires once the page
// has gone.
struct ZyRIRArid::Imple::Exchange
{
    QObject context;
    std::deque<std::function<void(std::function<void()>)>> queue;
    // Stays true through the gap between two operations, so an entry added there waits its turn
    // instead of starting a second chain.
    bool busy = false;
};

ZyRIRArid::Imple::Exchange &ZyRIRArid::Imple::exchangeState()
{
    if (!exchange)
        exchange = std::make_shared<Exchange>();
    return *exchange;
}

QObject *ZyRIRArid::Imple::exchangeContext()
{
    return &exchangeState().context;
}

// The worker writes the shared answer and the follow-up reads it afterwards; sharing keeps it
// alive for both.
void ZyRIRArid::Imple::offThread(std::function<bool()> job, std::function<void(bool)> then)
{
    auto answer = std::make_shared<bool>(false);
    runOffGui([job = std::move(job), answer] { *answer = job(); },
              [then = std::move(then), answer] { then(*answer); });
}

void ZyRIRArid::Imple::after(int ms, std::function<void()> f)
{
    QTimer::singleShot(waitMs(ms), &exchangeState().context, std::move(f));
}

void ZyRIRArid::Imple::enqueue(std::function<void(std::function<void()>)> op)
{
    Exchange &ex = exchangeState();
    ex.queue.push_back(std::move(op));
    if (!ex.busy)
        runNextExchange();
}

void ZyRIRArid::Imple::runNextExchange()
{
    Exchange &ex = exchangeState();
    if (ex.queue.empty()) {
        ex.busy = false;
        return;
    }
    ex.busy = true;
    // Taken out before it runs, since an operation may finish or add entries before it returns.
    auto op = std::move(ex.queue.front());
    ex.queue.pop_front();
    QObject *context = &ex.context;
    // The next operation starts from the event loop, so a row of operations that finish at once
    // does not nest calls.
    op([this, context] { QTimer::singleShot(0, context, [this] { runNextExchange(); }); });
}

// Reads the controller's set first and lays the machine's values over it, so parameters the copy
// does not touch go back as they were.
void ZyRIRArid::Imple::writeDataAsync(std::function<void(int)> done)
{
    if (!driver || !machine) {
        qDebug("%s: failed to save data", "writeDataToMachine");
        done(2);
        return;
    }
    auto params = std::make_shared<_CNCMachineParams>(ZyDataMngr::defaultParams());
    ZyCNCLib::CTarn *tarn = driver;
    offThread([tarn, params] { return tarn->readMachineData(params.get()); },
              [this, tarn, params, done](bool read) {
                  if (!read) {
                      qDebug("read machine data failue");
                      done(1);
                      return;
                  }
                  qDebug("read machine data success");
                  // The event loop ran during the read, so the driver or the machine may be gone
                  // by now.
                  if (!driver || !machine) {
                      done(2);
                      return;
                  }
                  // During automatic calibration the controller's number is taken into the machine
                  // first, so the copy below does not put the page's earlier one in its place.
                  if (workInfo.workingState == CNC_AUTO_CALIBRATION)
                      machine->LastCutterNo = params->LastCutterNo;
                  ZyDataMngr::copyUIDataToMData(machine, params.get());
                  offThread([tarn, params] { return tarn->writeMachineData(params.get()); },
                            [this, tarn, params, done](bool written) {
                                if (written) {
                                    qDebug("save data success");
                                    done(0);
                                    return;
                                }
                                // One more write after 2000 ms, with the parameters already
                                // prepared; a second failure answers 2.
                                after(2000, [this, tarn, params, done] {
                                    offThread([tarn, params] { return tarn->writeMachineData(params.get()); },
                                              [done](bool again) {
                                                  if (again)
                                                      qDebug("save data again success");
                                                  done(again ? 0 : 2);
                                              });
                                });
                            });
              });
}

int ZyRIRArid::Imple::writeDataToMachine()
{
    // Waits for its turn and its answer with the page's events going on.
    int result = -1;
    QEventLoop loop;
    // If the page goes while this waits, no answer will come; the loop then ends and the method
    // returns 2.
    QObject::connect(&exchangeState().context, &QObject::destroyed, &loop, &QEventLoop::quit);
    enqueue([this, &result, &loop](std::function<void()> finish) {
        writeDataAsync([&result, &loop, finish](int r) {
            result = r;
            finish();
            loop.quit();
        });
    });
    // With an idle queue and no driver the answer comes before enqueue returns. That quit had no
    // loop to end, so entering it now would wait for an answer already given.
    if (result < 0)
        loop.exec();
    return result < 0 ? 2 : result;
}

int ZyRIRArid::Imple::saveMachineData()
{
    qDebug("saveMachineData data begin");
    return writeDataToMachine();
}

void ZyRIRArid::slotSave()
{
    if (!d->machine)
        return;
    qDebug("slot save");
    ZyMachines machines;
    // A failed file write does not hold back the controller write, but success is reported only
    // when both worked.
    const bool fileSaved = machines.saveMachine(d->machine);
    if (!fileSaved)
        qWarning("slot save: the machine file could not be written");
    emit sinkRefreshMachineName(d->machine->ID);
    Imple *imple = d.get();
    d->enqueue([imple, fileSaved](std::function<void()> finish) {
        qDebug("saveMachineData data begin");
        imple->writeDataAsync([imple, fileSaved, finish](int result) {
            // Frees the queue before the box opens, so other exchanges do not wait for the
            // operator.
            finish();
            const bool ok = fileSaved && result == 0;
            imple->modalBox(MsgBoxRequest::Information, lang("About.Company", "App"),
                            lang(ok ? "SaveSuccess" : "SaveFailure", "Msg"));
        });
    });
}

// Writes to the controller only, with no machine file and no message on the result.
void ZyRIRArid::slotSaveMachineData()
{
    Imple *imple = d.get();
    d->enqueue([imple](std::function<void()> finish) {
        qDebug("saveMachineData data begin");
        imple->writeDataAsync([finish](int) { finish(); });
    });
}

void ZyRIRArid::Imple::openAdjust(int mode)
{
    if (!driver)
        return;
    // The signals are connected once, when the object is made; connecting at each start would
    // deliver them several times over. A full exitConnection deletes the object, and the next
    // start makes it anew.
    if (!adjust) {
        adjust = new ZyCNCAdjust(page);
        QObject::connect(adjust, &ZyCNCAdjust::sinkAlignCmd, page, &ZyRIRArid::slotAlignComand);
        QObject::connect(adjust, &ZyCNCAdjust::sinkErrorMessage, page, &ZyRIRArid::slotErrorInfo);
        if (statusPanel)
            QObject::connect(adjust, &ZyCNCAdjust::sinkAdjustProgress, statusPanel, &ZyStatuPanel::updateProgress);
        QObject::connect(page, &ZyRIRArid::sinkProbResult, adjust, &ZyCNCAdjust::slotProbeEvent);
        QObject::connect(page, &ZyRIRArid::sinkUpdating, adjust, &ZyCNCAdjust::slotStatuEvent);
        QObject::connect(page, &ZyRIRArid::sinkErrorMessage, adjust, &ZyCNCAdjust::slotError);
        QObject::connect(adjust, &ZyCNCAdjust::sinkAdjustAbandoned, page,
                         [this](const QString &message) { showDataBox(false, message); });
    }
    adjust->startAdjust(driver, machine, mode);
}

void ZyRIRArid::Imple::onSaveEvent(const SaveEvent &event)
{
    if (event.code() != SaveEvent::CalibrationSaveCode)
        return;
    const bool finished = event.isFinished();
    const bool runFailed = event.isRunFailed();
    // A second save step waits until the one before has reported.
    enqueue([this, finished, runFailed](std::function<void()> finish) {
        // The queue stays held through this wait and through the retries, until saveTry calls
        // finish.
        after(finished ? 5000 : 2000, [this, finished, runFailed, finish] { saveTry(1, finished, runFailed, finish); });
    });
}

// Attempts count from 1 to 5 with 3000 ms asked for between them. An attempt can itself write
// twice, so a step whose writes all fail sends ten before it is given up.
void ZyRIRArid::Imple::saveTry(int attempt, bool finished, bool runFailed, std::function<void()> finish)
{
    qDebug("saveMachineData data begin");
    writeDataAsync([this, attempt, finished, runFailed, finish](int result) {
        if (result == 0 || attempt >= 5) {
            // Called before the decision, because saveDecide can open a modal box and the queue
            // must not be held meanwhile.
            finish();
            saveDecide(result, finished, runFailed);
            return;
        }
        after(3000, [this, attempt, finished, runFailed, finish] { saveTry(attempt + 1, finished, runFailed, finish); });
    });
}

void ZyRIRArid::Imple::saveDecide(int result, bool finished, bool runFailed)
{
    qDebug("calibration save step: result %i, %s", result,
           finished ? "run finished" : (result == 0 ? "next step" : "step repeated"));
    if (adjust) {
        // The last step ends the run even if its save failed; an earlier one moves on only after a
        // good save and is repeated otherwise.
        if (finished) {
            adjust->nextAdjustStep();
            writeAdjustData(adjust->getAdjustReport());
        } else if (result == 0) {
            adjust->nextAdjustStep();
        } else {
            adjust->restartAdjustStep();
        }
    }
    // A run that kept an old value where a step could not compute one did not calibrate the
    // machine: say so rather than report success (the report names the step).
    if (finished && runFailed && result == 0) {
        showDataBox(false, lang("adjustFailedMsg", "Msg"));
        return;
    }
    finishAdjust(true, finished, result);
}

// Serves calibration steps and imports. On result 0 only a finished calibration shows a message; a
// step on the way or an import returns silently. Result 1 in a calibration joins the calibration
// failure and the read failure in one text.
void ZyRIRArid::Imple::finishAdjust(bool isAdjust, bool adjustOk, int saveResult)
{
    QString text;
    bool finishedMessage = false;
    switch (saveResult) {
    case 0:
        if (!isAdjust || !adjustOk)
            return;
        text = lang("adjustFinishedMsg", "Msg");
        finishedMessage = true;
        break;
    case 1:
        text = (isAdjust ? lang("adjustFailedMsg", "Msg") : QString()) + lang("readDataFailedMsg", "Msg");
        break;
    case 2:
        text = (isAdjust ? lang("adjustFailedMsg", "Msg") : QString()) + lang("writeDataFailedMsg", "Msg");
        break;
    default:
        return;
    }
    showDataBox(finishedMessage, text);
    if (finishedMessage)
        checkAdjustData();
}

void ZyRIRArid::Imple::showDataBox(bool information, const QString &text)
{
    if (!dataBox)
        dataBox = new QMessageBox(information ? QMessageBox::Information : QMessageBox::Warning,
                                  lang("About.Company", "App"), QString(), QMessageBox::Ok, page);
    // The box may have been made for the other kind of message or by a failed read, so its icon is
    // set each time.
    dataBox->setIcon(information ? QMessageBox::Information : QMessageBox::Warning);
    dataBox->setText(text);
    dataBox->setModal(false);
    dataBox->show();
}

// False also comes back when checking is switched off or does not apply; only values out of range
// bring the warning.
bool ZyRIRArid::Imple::checkAdjustData()
{
    if (!machine || !machine->EnableAdjustChecking || !machine->IsAdjustDataStandard)
        return false;
    const float offset = machine->StandardJigOffset;
    auto inside = [offset](float value, float standard) {
        // Both ends count as inside: with a standard of 10 and an offset of 0.5, 9.5 and 10.5 pass
        // and 10.6 does not.
        return value >= standard - offset && value <= standard + offset;
    };
    if (inside(machine->JigX, machine->StandardJigX) && inside(machine->JigY, machine->StandardJigY)
        && inside(machine->JigZ, machine->StandardJigZ))
        return true;
    modalBox(MsgBoxRequest::Warning, QString(), lang("adjustFailedMsg", "Msg") + lang("dataIsNotQualifiedMsg", "Msg"));
    return false;
}

void ZyRIRArid::Imple::writeAdjustData(const QStringList &report)
{
    const QDir folder(core::programFolder());
    if (!folder.mkpath(QStringLiteral("Temp")))
        return;
    const QString name = QStringLiteral("AdjustData")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
                         + QStringLiteral(".txt");
    // Appended, so a whole-file replace does not apply: two reports of one second share the file.
    QFile file(QDir::toNativeSeparators(QDir(folder.filePath(QStringLiteral("Temp"))).filePath(name)));
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    // The parts are joined without separators, so line ends must already be in the report.
    for (const QString &part : report)
        out << part;
    out.flush();
    file.close();
}

void ZyRIRArid::Imple::importConfig()
{
    if (modalBox(MsgBoxRequest::Warning, QString(), lang("importConfigMsg", "Msg"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    qDebug("import config");
    ZyMachines machines;
    machines.importMachine(machine);
    // Queued after the import, so the write takes the machine as the import left it; finishAdjust
    // speaks only if the write fails.
    enqueue([this](std::function<void()> finish) {
        writeDataAsync([this, finish](int result) {
            finish();
            finishAdjust(false, false, result);
        });
    });
}

void ZyRIRArid::Imple::exportConfig()
{
    if (modalBox(MsgBoxRequest::Warning, QString(), lang("exportConfigMsg", "Msg"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    qDebug("export config");
    // Passing false stores the values read through saveMachine instead of making a backup. The
    // answer is not needed here, as a read that fails after its tries shows its own box.
    readMachineDataAsync(false, [](bool) {});
}

void ZyRIRArid::slotImportConfig()
{
    d->importConfig();
}

void ZyRIRArid::slotExportConfig()
{
    d->exportConfig();
}

} // namespace ZyCNC
