// The job page on a simulated controller at a high time scale: a job run to its end, a job
// stopped by the operator, and calibration save steps while the controller refuses writes.
#include "JobPageSimulatedTest.h"
#include "MsgBox.h"
#include "calibration/SaveEvent.h"
#include "machinestore/ZySequelData.h"
#include <algorithm>
#include <memory>
#include "panels/ZyStatuPanel.h"
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <zytest/MessageCapture.h>
#include <ZySimMotion/SimMachine.h>

using ZyCNC::ZyRIRArid;

TEST_F(JobPageSimulatedTest, AJobRunToItsEndClearsItsResumePoint)
{
    connectPage();
    const QString file = program(150);
    const auto highestResume = watchResumePoints();
    start(file);
    EXPECT_EQ(rec->lastFile, file);
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning; }, 60000));
    EXPECT_GE(*highestResume, 11) << "no resume point while the job ran";
    EXPECT_TRUE(rec->lastFile.isEmpty());
    EXPECT_TRUE(storedLastFile().isEmpty());
    EXPECT_EQ(resumeLine(), 0);
    EXPECT_EQ(d->lastLine, -1);
    EXPECT_EQ(page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")).size(), 1);
}

TEST_F(JobPageSimulatedTest, AnOperatorStopKeepsTheResumePointAndTheLastFile)
{
    connectPage();
    const QString file = program(3000);
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000));
    page->slotStop();
    EXPECT_FALSE(d->jobRunning);
    ASSERT_TRUE(waitFor([this] { return driverFree() && !d->stopping; }, 60000));
    const int kept = resumeLine();
    EXPECT_GE(kept, 11);
    EXPECT_EQ(rec->lastFile, file);
    EXPECT_EQ(storedLastFile(), file);
    EXPECT_EQ(page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")).size(), 0);
    // A low-air alarm now arms nothing.
    machine->protocol->motion()->setAirPressure(false);
    ASSERT_TRUE(waitFor([this] { return !d->airPressureOk; }));
    EXPECT_FALSE(d->autoRestartPending);
}

// While the controller refuses writes, all five saves of a step fail and the step is repeated;
// the GUI thread goes on between the tries.
TEST_F(JobPageSimulatedTest, SaveStepsAgainstAControllerThatRefusesWrites)
{
    connectPage();
    d->openAdjust(0);
    zytest::MessageCapture log;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [] { qDebug("probe"); });
    probe.start(1);
    machine->protocol->setRefuseWrites(true);
    QCoreApplication::postEvent(page, new ZyCNC::SaveEvent(ZyCNC::SaveEvent::CalibrationSaveCode, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("calibration save step")); }, 60000));
    probe.stop();
    EXPECT_TRUE(log.contains(QStringLiteral("calibration save step: result 2, step repeated")));
    ASSERT_TRUE(d->dataBox);
    EXPECT_EQ(d->dataBox->text(), text("adjustFailedMsg", "Msg") + text("writeDataFailedMsg", "Msg"));
    const QStringList lines = log.lines();
    QList<int> tries;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] == QStringLiteral("saveMachineData data begin"))
            tries << i;
    ASSERT_EQ(tries.size(), 5);
    for (int k = 1; k < tries.size(); ++k)
        EXPECT_GT(lines.mid(tries[k - 1], tries[k] - tries[k - 1]).count(QStringLiteral("probe")), 0)
            << "the GUI thread stood still before try " << k + 1;

    machine->protocol->setRefuseWrites(false);
    log.clear();
    QCoreApplication::postEvent(page, new ZyCNC::SaveEvent(ZyCNC::SaveEvent::CalibrationSaveCode, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("calibration save step")); }, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("calibration save step: result 0, next step")));
    EXPECT_EQ(log.count(QStringLiteral("saveMachineData data begin")), 1);
}

// What the progress panel shows.
static QString percentShown(ZyRIRArid *page)
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("percentLabel"));
    return label ? label->text() : QStringLiteral("<no label>");
}

// What the progress bar shows: its section, its percentage and the time left.
static QStringList barShown(ZyRIRArid *page)
{
    auto *bar = page->findChild<QProgressBar *>(QStringLiteral("percentProgress"));
    auto *left = page->findChild<QLabel *>(QStringLiteral("remainingTimeLabel"));
    return {bar ? bar->format() : QStringLiteral("<no bar>"), percentShown(page),
            left ? left->text() : QStringLiteral("<no label>")};
}

// Jobs the driver ends before the program's end without any error or alarm reaching the page:
// the controller refuses a line (code 100, which is no error the driver passes on), or the
// vacuum cleaner has been off since the connection and the driver stops the job after its five
// minutes. The end sequence leaves the controller at its program end; the work is not finished.
struct SilentEndCase
{
    const char *name;
    double firmware;
    std::function<void(ZySim::Machine &)> prepare;
    int moves, slow, at;
    const char *refused;
    const char *log;
    const char *reasonText;     // the message's first line
    int line;                   // the line it names, -1 any
    const char *controllerText; // the controller's own word it quotes, null none
};

void PrintTo(const SilentEndCase &c, std::ostream *os) { *os << c.name; }

class JobPageSilentEnd : public JobPageSimulatedTest, public ::testing::WithParamInterface<SilentEndCase>
{
};

TEST_P(JobPageSilentEnd, KeepsTheResumePointAndTheLastFile)
{
    const SilentEndCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectPage(c.firmware, c.prepare));
    zytest::MessageCapture log;
    const QString file = program(c.moves, c.slow, c.at, c.refused);
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000)) << "no resume point while the job ran";
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 120000));
    ASSERT_TRUE(waitFor([this] { return machine->protocol->motion()->status().stat == ZySim::CtrlState::ProgramEnd; }));
    const int kept = resumeLine();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("job interrupted at line")); }));
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << c.log;
    EXPECT_EQ(rec->lastFile, file);
    EXPECT_EQ(storedLastFile(), file);
    EXPECT_GE(kept, 11);
    EXPECT_LT(kept, d->jobLines - 50);
    EXPECT_EQ(d->savedLine, kept);
    EXPECT_EQ(finishedBoxes(), 0);
    EXPECT_EQ(barShown(page), (QStringList{QString(), QStringLiteral("0%"), QString()}));
    // The operator is told why, once, with the line and the controller's own word; so is the log.
    const auto boxes = page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox"));
    ASSERT_EQ(boxes.size(), 1);
    const QStringList said = boxes[0]->text().split(QLatin1Char('\n'));
    ASSERT_GE(said.size(), 2) << boxes[0]->text().toStdString();
    EXPECT_EQ(said[0], text(c.reasonText, "Msg"));
    // The line as the file has it, with its text.
    const QString told = text("jobEndAtFileLine", "Msg");
    if (c.line >= 0)
        EXPECT_TRUE(said[1].startsWith(told.arg(QString::number(c.line), QString()))) << said[1].toStdString();
    else
        EXPECT_TRUE(said[1].startsWith(told.section(QStringLiteral("%1"), 0, 0))) << said[1].toStdString();
    if (c.controllerText) {
        ASSERT_EQ(said.size(), 3);
        EXPECT_EQ(said[2], text("jobEndController", "Msg").arg(QString::fromLatin1(c.controllerText)));
    } else {
        EXPECT_EQ(said.size(), 2);
    }
    const QStringList warnings = log.lines(QtWarningMsg);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const QString &l) { return l.startsWith("job ended: reason"); }))
        << warnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Driver, JobPageSilentEnd,
    ::testing::Values(SilentEndCase{"RefusedLine", 1999.5, nullptr, 6000, 0, 4000, "G2X1Y1I1",
                                    "job end reported by the driver:[13]", "jobEndError", 4002,
                                    "unrecognized command: G2"},
                      SilentEndCase{"VacuumOffSinceTheConnection", 2000.0,
                                    [](ZySim::Machine &m) { m.protocol->motion()->setVacuumRunning(false); }, 100, 6000,
                                    -1, "", "job end reported by the driver:[14]", "jobEndVacuum", -1, nullptr}),
    [](const ::testing::TestParamInfo<SilentEndCase> &info) { return std::string(info.param.name); });

// A door opened and closed at once mid-job: the driver runs the program out, and the work is
// finished. Here neither the driver nor the controller acts on the door, so how long it stayed
// open decides nothing: only the page's handling of the alarm is tested. The program goes line by
// line: planned, each simulated millisecond of its slow moves is a block of its own (about 400,000
// for these 400 simulated seconds), and how long those take to stream depends on the machine's load.
TEST_F(JobPageSimulatedTest, ADoorOpenedAndClosedMidJobEndsNormally)
{
    ASSERT_NO_FATAL_FAILURE(connectPage(
        1999.5, [](ZySim::Machine &m) { m.protocol->setValue("rev26", "1"); },
        [](ZySim::MachineConfig &config) { config.doorInterlock = false; }));
    const QString file = program(0, 400);
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000));
    machine->protocol->motion()->setDoorClosed(false);
    ASSERT_TRUE(waitFor([this] { return d->doorBox; }));
    EXPECT_FALSE(driverFree()) << "the job had ended before the door opened";
    machine->protocol->motion()->setDoorClosed(true);
    ASSERT_TRUE(waitFor([this] { return !d->doorBox; })) << pageDump();
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning; }, 60000)) << pageDump();
    EXPECT_TRUE(rec->lastFile.isEmpty());
    EXPECT_TRUE(storedLastFile().isEmpty());
    EXPECT_EQ(resumeLine(), 0);
    EXPECT_EQ(finishedBoxes(), 1);
}

// A door left open ends the job: the operator is told so, with the line it stopped at.
TEST_F(JobPageSimulatedTest, ADoorLeftOpenEndsTheJobAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(connectPage(1999.5));
    start(program(0, 400));
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000));
    machine->protocol->motion()->setDoorClosed(false);
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 60000)) << pageDump();
    EXPECT_EQ(d->jobEnd, CNC_JOB_END_DOOR);
    EXPECT_EQ(finishedBoxes(), 0);
    const auto boxes = page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox"));
    ASSERT_EQ(boxes.size(), 1);
    const QStringList said = boxes[0]->text().split(QLatin1Char('\n'));
    ASSERT_EQ(said.size(), 2) << boxes[0]->text().toStdString();
    EXPECT_EQ(said[0], text("jobEndDoor", "Msg"));
    bool numbered = false;
    const QString told = text("jobEndAtFileLine", "Msg");
    const int line = said[1].mid(told.indexOf(QStringLiteral("%1"))).section(QLatin1Char(':'), 0, 0).toInt(&numbered);
    EXPECT_TRUE(numbered && line >= 11) << said[1].toStdString();
    machine->protocol->motion()->setDoorClosed(true);
}

// A job run to its end shows its last line and 100 %; a file opened afterwards starts from
// nothing; a second start of the same file follows its own lines from the beginning and keeps
// its resume point again.
TEST_F(JobPageSimulatedTest, EachStartShowsItsOwnJobAndAnEndShowsItsLastLine)
{
    connectPage();
    const QString file = program(150);
    start(file);
    const int lineCount = d->workInfo.lineCount;
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 60000));
    EXPECT_EQ(finishedBoxes(), 1);
    EXPECT_EQ(d->workInfo.currentLine, lineCount);
    EXPECT_EQ(percentShown(page), QStringLiteral("100.000%"));

    page->cycleParseFinished(file, true, QString(), QString());
    EXPECT_EQ(d->workInfo.currentLine, 0);
    EXPECT_EQ(percentShown(page), QStringLiteral("0%"));

    QList<int> lines;
    QObject::connect(page, &ZyRIRArid::sinkUpdating, page, [&lines](const ZyCNC::ZyWorkInfo &info) {
        if (info.workingState == CNC_WORKING)
            lines << info.currentLine;
    });
    const auto highestResume = watchResumePoints();
    start(file);
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 60000));
    EXPECT_GE(*highestResume, 11) << "no resume point for the second job";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LT(lines.first(), 50) << "the second job began at the first one's end";
    EXPECT_EQ(d->workInfo.currentLine, lineCount);
}

// Jobs ended by a safety input, then the input back and a fresh start: the bar has shown nothing
// of the ended job, and the new job runs (a door opened on queued work leaves the controller
// holding its motion, and the end sequence's parking moves behind it). A stop of the new job keeps
// its resume point, and the next start offers it.
struct InputEndCase
{
    const char *name;
    int reason;
    std::function<void(ZySim::SimMachine &, bool)> input; // false: the fault, true: back to normal
};

void PrintTo(const InputEndCase &c, std::ostream *os) { *os << c.name; }

class JobPageInputEnd : public JobPageSimulatedTest, public ::testing::WithParamInterface<InputEndCase>
{
};

TEST_P(JobPageInputEnd, ClearsTheBarAndTheNextStartRuns)
{
    const InputEndCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectPage());
    int questions = 0;
    MsgBox::ScopedAnswerer no{[&questions](const MsgBoxRequest &r) {
        questions += r.text.startsWith(text("ContinueProcessing", "Msg"));
        return QMessageBox::No;
    }};
    zytest::MessageCapture log;
    const QString file = crown();
    if (c.reason == CNC_JOB_END_AIR)
        d->driver->setAirPressureCheck(1);
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000)) << pageDump();
    ASSERT_NE(barShown(page)[1], QStringLiteral("0%"));
    c.input(*machine->protocol->motion(), false);
    ASSERT_TRUE(waitFor([this] { return !d->jobRunning && driverFree(); }, 60000)) << pageDump();
    ASSERT_EQ(d->jobEnd, c.reason);
    int reports = 0;
    QObject::connect(page, &ZyRIRArid::sinkUpdating, page, [&reports](const ZyCNC::ZyWorkInfo &) { ++reports; });
    ASSERT_TRUE(waitFor([&reports] { return reports >= 3; }));
    EXPECT_EQ(barShown(page), (QStringList{QString(), QStringLiteral("0%"), QString()}));
    if (c.reason == CNC_JOB_END_AIR) // the automatic restart gives up without the air
        ASSERT_TRUE(waitFor([this] { return !d->autoRestartPending && !(d->restartTimer && d->restartTimer->isActive()); }));
    c.input(*machine->protocol->motion(), true);
    ASSERT_TRUE(waitFor([this] {
        _CNCRuntimeCoefs r;
        d->driver->getRuntimeCoefs(&r);
        return r.i1 != 0 && r.i2 != 0 && r.i5 != 0;
    }));

    start(file);
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(waitFor([this] { return d->jobRunning && resumeLine() >= 11; }, 60000)) << pageDump();
    page->slotStop();
    ASSERT_TRUE(waitFor([this] { return driverFree() && !d->stopping; }, 60000)) << pageDump();
    const int kept = resumeLine();
    EXPECT_GE(kept, 11);
    EXPECT_TRUE(log.contains(QStringLiteral("resume point kept at line %1").arg(kept)));
    page->slotStart();
    EXPECT_EQ(questions, 2) << "no resume offered";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JobPageInputEnd,
    ::testing::Values(
        InputEndCase{"Door", CNC_JOB_END_DOOR, [](ZySim::SimMachine &m, bool on) { m.setDoorClosed(on); }},
        InputEndCase{"Air", CNC_JOB_END_AIR, [](ZySim::SimMachine &m, bool on) { m.setAirPressure(on); }},
        InputEndCase{"Vacuum", CNC_JOB_END_VACUUM, [](ZySim::SimMachine &m, bool on) { m.setVacuumRunning(on); }}),
    [](const ::testing::TestParamInfo<InputEndCase> &info) { return std::string(info.param.name); });

// With the door protection off, the driver does not end a job at the door, but the controller
// holds behind it: a start while the door is open is refused at once and says what to do; with
// the door closed the start brings the controller out of the hold and runs.
TEST_F(JobPageSimulatedTest, AStartOnAControllerHeldBehindItsDoorIsRefusedUntilTheDoorCloses)
{
    ASSERT_NO_FATAL_FAILURE(connectPage(2000.0, [](ZySim::Machine &m) { m.protocol->setValue("rev26", "1"); }));
    const QString file = program(0, 400);
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000));
    machine->protocol->motion()->setDoorClosed(false);
    ASSERT_TRUE(waitFor([this] { return machine->protocol->motion()->status().stat == ZySim::CtrlState::Hold; }));
    page->slotStop();
    ASSERT_TRUE(waitFor([this] { return driverFree() && !d->jobRunning && d->workInfo.machineState == CM_HOLD; }, 60000))
        << pageDump();
    MsgBox::ScopedAnswerer no{[](const MsgBoxRequest &) { return QMessageBox::No; }};
    d->workInfo.lineCount = 0;
    page->slotStart();
    ASSERT_TRUE(waitFor([this] { return page->findChild<QMessageBox *>(QStringLiteral("jobEndBox")) &&
                                        page->findChild<QMessageBox *>(QStringLiteral("jobEndBox"))->text() ==
                                            text("jobStartHeld", "Msg"); }))
        << pageDump();
    EXPECT_TRUE(driverFree());
    EXPECT_EQ(d->workInfo.lineCount, 0);

    machine->protocol->motion()->setDoorClosed(true);
    ASSERT_TRUE(waitFor([this] {
        _CNCRuntimeCoefs r;
        d->driver->getRuntimeCoefs(&r);
        return r.i2 != 0;
    }));
    start(file);
    ASSERT_TRUE(waitFor([this] { return d->jobRunning && resumeLine() >= 11; }, 60000)) << pageDump();
}

// A resume of the crown, which names no tool: the tool in the spindle stays there, and the tool
// life goes on counting it.
TEST_F(JobPageSimulatedTest, AResumeOfTheCrownKeepsTheToolInTheSpindle)
{
    // A machine that has milled before: tool 1 in its clamp.
    ASSERT_NO_FATAL_FAILURE(connectPage(2000.0, nullptr, [](ZySim::MachineConfig &config) {
        config.spindleTool = config.rack.front().tool;
        config.rack.front().tool = ZySim::Tool();
    }));
    ASSERT_EQ(machine->protocol->motion()->status().toolInSpindle, 1);
    const QString file = crown();
    start(file);
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 200; }, 60000)) << pageDump();
    page->slotStop();
    ASSERT_TRUE(waitFor([this] { return driverFree() && !d->stopping; }, 60000)) << pageDump();
    const int kept = resumeLine();
    MsgBox::ScopedAnswerer yes{[](const MsgBoxRequest &) { return QMessageBox::Yes; }};
    QList<int> tools;
    QObject::connect(page, &ZyRIRArid::sinkUpdating, page, [&tools](const ZyCNC::ZyWorkInfo &info) {
        if (info.workingState == CNC_WORKING)
            tools << info.toolNumber;
    });
    page->slotStart();
    const int from = kept - 80;
    ASSERT_TRUE(waitFor([this, from] { return d->jobRunning && d->workInfo.currentLine >= from + 30; }, 60000))
        << pageDump();
    EXPECT_EQ(machine->protocol->motion()->status().toolInSpindle, 1);
    EXPECT_EQ(tools.count(1), tools.size()) << "the job ran without its tool";
}

// The controller unplugged mid-job, as the console passes it on: its removal to the page's
// driver, then the unplug notice. The driver ends the job for the lost port whichever comes
// first, a failed write or the notice, and the operator is told so with the line it stopped at.
// Raw, a short program has gone out whole before the unplug and nothing is written until the
// notice; planned, the blocks go on and a write fails first.
struct UnplugCase
{
    const char *name;
    double firmware;
    bool writeFirst;
};

void PrintTo(const UnplugCase &c, std::ostream *os) { *os << c.name; }

class JobPageUnplug : public JobPageSimulatedTest, public ::testing::WithParamInterface<UnplugCase>
{
};

TEST_P(JobPageUnplug, TellsTheOperatorTheLineTheJobStoppedAt)
{
    const bool writeFirst = GetParam().writeFirst;
    ASSERT_NO_FATAL_FAILURE(connectPage(GetParam().firmware));
    start(writeFirst ? crown() : program(0, 400));
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000)) << pageDump();
    bus.unplug(machine->controller);
    if (writeFirst)
        ASSERT_TRUE(waitFor([this] { return d->jobEnd == CNC_JOB_END_PORT; }, 60000)) << pageDump();
    page->onDeviceChange(CNC_DEVICE_REMOVE_COMPLETE, broadcast(1));
    page->slotInputOut(false, rec->MID);
    ASSERT_TRUE(waitFor([this] { return page->findChild<QMessageBox *>(QStringLiteral("jobEndBox")); })) << pageDump();
    const QStringList said =
        page->findChild<QMessageBox *>(QStringLiteral("jobEndBox"))->text().split(QLatin1Char('\n'));
    ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
    EXPECT_EQ(said[0], text("jobEndPort", "Msg"));
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("\\d+")).match(said[1]);
    EXPECT_TRUE(number.hasMatch() && number.captured().toInt() >= 11) << said[1].toStdString();
    EXPECT_EQ(d->jobEnd, CNC_JOB_END_PORT);
    EXPECT_EQ(barShown(page), (QStringList{QString(), QStringLiteral("0%"), QString()}));
}

INSTANTIATE_TEST_SUITE_P(Orders, JobPageUnplug,
                         ::testing::Values(UnplugCase{"NoticeFirst", 1999.5, false},
                                           UnplugCase{"FailedWriteFirst", 2000.0, true}),
                         [](const ::testing::TestParamInfo<UnplugCase> &info) { return std::string(info.param.name); });

// The page closed on the console while the driver's end for an unplug is still on its way to
// it: the end is told on the console.
TEST_F(JobPageSimulatedTest, AnUnplugEndNotYetShownWhenThePageGoesIsToldOnTheConsole)
{
    ASSERT_NO_FATAL_FAILURE(connectPage());
    QWidget console;
    page->setParent(&console);
    // The page is the fixture's: it leaves the console before the console goes.
    const std::shared_ptr<void> leave(nullptr, [this](void *) {
        if (page)
            page->setParent(nullptr);
    });
    start(crown());
    ASSERT_TRUE(waitFor([this] { return resumeLine() >= 11; }, 60000)) << pageDump();
    bus.unplug(machine->controller);
    // The driver ends the job for its failed write; its end waits in the page's queue.
    QElapsedTimer clock;
    clock.start();
    while (!driverFree() && clock.elapsed() < 60000)
        QThread::msleep(1);
    ASSERT_TRUE(driverFree()) << pageDump();
    page->exitConnection();
    page->setParent(nullptr);
    pages.clear();
    page = nullptr;
    const auto boxes = console.findChildren<QMessageBox *>(QStringLiteral("jobEndBox"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text().split(QLatin1Char('\n')).value(0), text("jobEndPort", "Msg"));
}
