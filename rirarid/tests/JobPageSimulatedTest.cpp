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
    EXPECT_LT(kept, d->workInfo.lineCount - 50);
    EXPECT_EQ(d->savedLine, kept);
    EXPECT_EQ(finishedBoxes(), 0);
    // The operator is told why, once, with the line and the controller's own word; so is the log.
    const auto boxes = page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox"));
    ASSERT_EQ(boxes.size(), 1);
    const QStringList said = boxes[0]->text().split(QLatin1Char('\n'));
    ASSERT_GE(said.size(), 2) << boxes[0]->text().toStdString();
    EXPECT_EQ(said[0], text(c.reasonText, "Msg"));
    if (c.line >= 0)
        EXPECT_EQ(said[1], text("jobEndAtLine", "Msg").arg(c.line));
    else
        EXPECT_TRUE(said[1].startsWith(text("jobEndAtLine", "Msg").arg(QString()))) << said[1].toStdString();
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
    const int line = said[1].mid(text("jobEndAtLine", "Msg").indexOf(QStringLiteral("%1"))).toInt(&numbered);
    EXPECT_TRUE(numbered && line >= 11) << said[1].toStdString();
    machine->protocol->motion()->setDoorClosed(true);
}

// What the progress panel shows.
static QString percentShown(ZyRIRArid *page)
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("percentLabel"));
    return label ? label->text() : QStringLiteral("<no label>");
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
