// The job page's runtime updates, job end, alarms and automatic restart, as timelines of driver
// reports and input events against a stand-in driver.
#include "ScriptedPageTest.h"
#include "machinestore/ZySequelData.h"
#include "panels/ZyStatuPanel.h"
#include "settings/ZySettingsText.h"
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <zytest/MessageCapture.h>

using ZyCNC::ZyRIRArid;

namespace {

_CNCRuntimeCoefs report(int line, int workingState = CNC_WORKING, int stat = CM_RUN)
{
    _CNCRuntimeCoefs r;
    r.line = line;
    r.n = line;
    r.workingStatus = workingState;
    r.stat = stat;
    r.i4 = 1;
    r.fv = 1000.0;
    return r;
}

// A report of a machine at rest: free run, program stop, spindle still, i4 set, i3 clear.
_CNCRuntimeCoefs rest(int line)
{
    return report(line, CNC_FREE_RUN, CM_PROGRAM_STOP);
}

} // namespace

class JobPageRuntimeTest : public ScriptedPageTest
{
protected:
    // The state a fresh start accepted by the driver leaves (the start itself is another part's).
    void freshStart(int lineCount)
    {
        d->jobRunning = true;
        d->workInfo.lineCount = lineCount;
        d->lastLine = -1;
        d->savedLine = 0;
        d->workFinishedShown = false;
        rec->lastFile = QStringLiteral("/jobs/crown.NC");
        d->sequel.reset();
        d->jobEnd = 0;
    }
    // The driver's word on why it ended the job, as its callback posts it.
    void ended(int reason = CNC_JOB_END_PROGRAM)
    {
        CncJobEndEvent e;
        e.reason = reason;
        QCoreApplication::sendEvent(page, &e);
    }
    void feed(const _CNCRuntimeCoefs &r) { d->updateRuntime(&r); }
    template <class Event>
    void input(bool state)
    {
        Event e;
        e.state = state;
        QCoreApplication::sendEvent(page, &e);
    }
    void error(int code)
    {
        CncErrorEvent e;
        e.code = code;
        QCoreApplication::sendEvent(page, &e);
    }
    int resumeLine()
    {
        ZyCNC::ZySequelData file;
        file.setMachine(rec->MID);
        return file.currentLine();
    }
    int finishedBoxes() const { return page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")).size(); }
    // The job is over: finished (last file cleared, one finished box) or interrupted (last file
    // kept, no box), with that resume point. The finished box goes for the next case.
    void expectEnd(bool finished, int resume, const char *what)
    {
        EXPECT_FALSE(d->jobRunning) << what;
        EXPECT_EQ(rec->lastFile.isEmpty(), finished) << what;
        EXPECT_EQ(resumeLine(), resume) << what;
        EXPECT_EQ(finishedBoxes(), finished ? 1 : 0) << what;
        qDeleteAll(page->findChildren<QMessageBox *>(QStringLiteral("workFinishedBox")));
    }

};

// lineCount 1000 after a fresh start: the resume file follows in steps of 11 lines or more.
TEST_F(JobPageRuntimeTest, ResumePointIsWrittenEveryElevenLines)
{
    freshStart(1000);
    const std::vector<std::pair<int, int>> timeline = {{5, 0}, {10, 0}, {11, 11}, {21, 11}, {22, 22}};
    for (const auto &step : timeline) {
        feed(report(step.first));
        EXPECT_EQ(resumeLine(), step.second) << "after the report of line " << step.first;
        EXPECT_EQ(d->savedLine, step.second == 0 ? 0 : step.second);
    }
    EXPECT_EQ(d->lastLine, 22);
}

TEST_F(JobPageRuntimeTest, LineZeroMidProgramLeavesTheResumePointAlone)
{
    freshStart(1000);
    feed(report(500));
    ASSERT_EQ(resumeLine(), 500);
    QSignalSpy updates(page, &ZyRIRArid::sinkUpdating);
    feed(report(0));
    EXPECT_EQ(d->lastLine, 500);
    EXPECT_EQ(d->savedLine, 500);
    EXPECT_EQ(resumeLine(), 500);
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(updates.at(0).at(0).value<ZyCNC::ZyWorkInfo>().currentLine, 0);
}

// A resume of a 1000-line program from a saved 980 starts at 900: a report of 955 ends nothing
// and the saved line 980 is written again.
TEST_F(JobPageRuntimeTest, ResumeFrom980)
{
    d->jobRunning = true;
    d->workInfo.lineCount = 1000;
    rec->lastFile = QStringLiteral("/jobs/crown.NC");
    d->lastLine = 980;
    d->savedLine = 900;
    d->sequel.saveCurrentLine(980);
    feed(report(955));
    EXPECT_TRUE(d->jobRunning);
    EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC"));
    EXPECT_EQ(d->lastLine, 980);
    EXPECT_EQ(d->savedLine, 980);
    EXPECT_EQ(resumeLine(), 980);
}

// The job is not over at line 950 of 1000: the machine still cuts. It is over when the driver
// leaves working with the last line reached and the program ended.
TEST_F(JobPageRuntimeTest, TheEndComesFromTheDriverNotFromTheLastFiftyLines)
{
    freshStart(1000);
    for (int line = 100; line <= 1000; line += 50) {
        feed(report(line));
        EXPECT_TRUE(d->jobRunning) << "line " << line;
        EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC")) << "line " << line;
    }
    EXPECT_EQ(resumeLine(), 900); // followed while more than 50 lines remained
    EXPECT_EQ(finishedBoxes(), 0);

    ended();
    feed(report(1000, CNC_FREE_RUN, CM_PROGRAM_END));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_TRUE(rec->lastFile.isEmpty());
    EXPECT_EQ(d->lastLine, -1);
    EXPECT_EQ(d->savedLine, -1);
    EXPECT_EQ(d->workInfo.currentLine, 1000); // the page shows the program's last line, 100 %
    EXPECT_EQ(resumeLine(), 0);
    EXPECT_EQ(finishedBoxes(), 1);
    auto stored = std::make_shared<ZyCNC::ZyMachineData>();
    ASSERT_TRUE(d->machineConfig->getMachines(stored));
    EXPECT_TRUE(stored->lastFile.isEmpty());

    // Later reports at rest neither end it again nor make a new resume point.
    feed(rest(1000));
    EXPECT_EQ(resumeLine(), 0);
    EXPECT_EQ(finishedBoxes(), 1);
}

TEST_F(JobPageRuntimeTest, AFortyLineProgramEndsAndClearsItsResumePoint)
{
    freshStart(40);
    d->sequel.saveCurrentLine(25); // left by an earlier interruption of the same program
    for (int line = 1; line <= 40; ++line)
        feed(report(line));
    EXPECT_TRUE(d->jobRunning);
    ended();
    feed(report(40, CNC_FREE_RUN, CM_PROGRAM_STOP));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_TRUE(rec->lastFile.isEmpty());
    EXPECT_EQ(resumeLine(), 0);
    EXPECT_EQ(finishedBoxes(), 1);
}

// A job that leaves working before its end (here the driver stops it for the vacuum cleaner)
// keeps its resume point.
TEST_F(JobPageRuntimeTest, AnInterruptionKeepsTheResumePoint)
{
    freshStart(1000);
    for (int line = 100; line <= 500; line += 100)
        feed(report(line));
    input<CncVacuumEvent>(false);
    ended(CNC_JOB_END_VACUUM);
    feed(report(500, CNC_FREE_RUN, CM_PROGRAM_STOP));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC"));
    EXPECT_EQ(resumeLine(), 500);
    EXPECT_EQ(finishedBoxes(), 0);
}

// The driver left working for another reason than the program's end, or said nothing: the
// controller at its program end and the reports at rest after it say nothing about how far the
// program came.
struct EndReasonCase
{
    const char *name;
    bool reported;
    int reason;
};

void PrintTo(const EndReasonCase &c, std::ostream *os) { *os << c.name; }

class JobPageEndReason : public JobPageRuntimeTest, public ::testing::WithParamInterface<EndReasonCase>
{
};

TEST_P(JobPageEndReason, KeepsTheResumePointAndTheLastFile)
{
    freshStart(20002);
    for (int line = 1000; line <= 5000; line += 1000)
        feed(report(line));
    if (GetParam().reported) {
        ended(GetParam().reason);
        feed(report(5042)); // the driver's end sequence, still working
    }
    for (int i = 0; i < 4; ++i)
        feed(report(5042, CNC_FREE_RUN, CM_PROGRAM_END));
    EXPECT_FALSE(d->jobRunning);
    EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC"));
    EXPECT_EQ(d->lastLine, 5000);
    EXPECT_EQ(resumeLine(), 5000);
    EXPECT_EQ(finishedBoxes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reasons, JobPageEndReason,
                         ::testing::Values(EndReasonCase{"NoneReported", false, 0},
                                           EndReasonCase{"ControllerError", true, CNC_JOB_END_ERROR},
                                           EndReasonCase{"VacuumOff", true, CNC_JOB_END_VACUUM},
                                           EndReasonCase{"DoorOpen", true, CNC_JOB_END_DOOR},
                                           EndReasonCase{"LowAir", true, CNC_JOB_END_AIR},
                                           EndReasonCase{"LostPort", true, CNC_JOB_END_PORT},
                                           EndReasonCase{"ToolChangeFailed", true, CNC_JOB_END_TOOL_CHANGE}),
                         [](const ::testing::TestParamInfo<EndReasonCase> &info) { return std::string(info.param.name); });

// A door, air or vacuum alarm that came and went while the driver ran the program out: the work
// is finished.
TEST_F(JobPageRuntimeTest, ABriefAlarmLeavesANormalEndNormal)
{
    const std::pair<const char *, std::function<void(bool)>> alarms[] = {
        {"door", [this](bool s) { input<CncDoorEvent>(s); }},
        {"air", [this](bool s) { input<CncAirPressureEvent>(s); }},
        {"vacuum", [this](bool s) { input<CncVacuumEvent>(s); }},
    };
    for (const auto &alarm : alarms) {
        freshStart(1000);
        feed(report(500));
        alarm.second(false);
        alarm.second(true);
        feed(report(1000));
        ended();
        feed(report(1000, CNC_FREE_RUN, CM_PROGRAM_END));
        expectEnd(true, 0, alarm.first);
        EXPECT_FALSE(d->autoRestartPending || (d->restartTimer && d->restartTimer->isActive())) << alarm.first;
    }
}

// After the end the controller's line at rest is no resume point.
TEST_F(JobPageRuntimeTest, ReportsAtRestAfterTheEndWriteNoResumePoint)
{
    freshStart(20002);
    feed(report(20002));
    ended();
    feed(report(20002, CNC_FREE_RUN, CM_PROGRAM_END));
    ASSERT_TRUE(rec->lastFile.isEmpty());
    for (int line : {61, 5042}) {
        feed(rest(line));
        EXPECT_EQ(d->lastLine, -1) << "line " << line;
        EXPECT_EQ(d->savedLine, -1) << "line " << line;
        EXPECT_EQ(resumeLine(), 0) << "line " << line;
    }
}

// The driver ended the job because the program ran out: the first report at rest finishes the
// work, whatever the controller reads while it takes the driver's closing lines.
TEST_F(JobPageRuntimeTest, TheDriversProgramEndFinishesOnTheFirstReportAtRest)
{
    for (int stat : {CM_RUN, CM_PROGRAM_STOP, CM_PROGRAM_END}) {
        freshStart(1000);
        feed(report(500));
        feed(report(1000));
        ended();
        feed(report(1000, CNC_FREE_RUN, stat));
        expectEnd(true, 0, ("controller state " + std::to_string(stat)).c_str());
    }
}

TEST_F(JobPageRuntimeTest, TheWorkFinishedMessageShowsOncePerStart)
{
    freshStart(40);
    feed(report(40));
    ended();
    feed(report(40, CNC_FREE_RUN, CM_PROGRAM_END));
    d->jobRunning = true;
    d->workInfo.lineCount = 40;
    feed(report(40));
    ended();
    feed(report(40, CNC_FREE_RUN, CM_PROGRAM_END));
    EXPECT_EQ(finishedBoxes(), 1);
    auto *box = page->findChild<QMessageBox *>(QStringLiteral("workFinishedBox"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), text("workFinishedMsg", "Msg"));
    EXPECT_EQ(box->windowTitle(), text("About.Company", "App"));
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->isVisible());
}

TEST_F(JobPageRuntimeTest, SnapshotToolAndFirmware)
{
    auto r = report(7);
    r.pos.x = 1.5;
    r.mpo.b = -2.25;
    r.spdRs = 12000.9;
    r.currentTool = 3;
    r.runTimeEstimate = 4500.0;
    r.fv = 2001.456;
    QSignalSpy tools(page, &ZyRIRArid::sinkToolChange);
    feed(r);
    EXPECT_FLOAT_EQ(d->workInfo.workPosition[0], 1.5f);
    EXPECT_FLOAT_EQ(d->workInfo.machinePosition[4], -2.25f);
    EXPECT_EQ(d->workInfo.spindleSpeed, 12000);
    EXPECT_EQ(d->workInfo.toolNumber, 3);
    EXPECT_EQ(d->workInfo.machineState, int(CM_RUN));
    EXPECT_EQ(rec->LastCutterNo, 3);
    EXPECT_EQ(d->firmwareText, QStringLiteral("2001.46"));
    ASSERT_EQ(tools.count(), 1);
    EXPECT_EQ(tools.at(0).at(0).toInt(), 3);
}

struct IdleCase
{
    const char *name;
    int workingState;
    int stat;
    double spindle;
    int i3;
    int i4;
    bool idle;
};

class MachineIdle : public ::testing::TestWithParam<IdleCase>
{
};

TEST_P(MachineIdle, FollowsTheFiveConditions)
{
    const IdleCase &c = GetParam();
    _CNCRuntimeCoefs r;
    r.workingStatus = c.workingState;
    r.stat = c.stat;
    r.spdRs = c.spindle;
    r.i3 = c.i3;
    r.i4 = c.i4;
    ZyRIRArid::Imple imple(nullptr);
    EXPECT_EQ(imple.isMachineIdle(&r), c.idle);
}

INSTANTIATE_TEST_SUITE_P(Reports, MachineIdle,
                         ::testing::Values(IdleCase{"ProgramStop", 0, 3, 0.0, 0, 1, true},
                                           IdleCase{"ProgramEnd", 0, 4, 1e-12, 0, 1, true},
                                           IdleCase{"SpindleTurning", 0, 3, 2e-12, 0, 1, false},
                                           IdleCase{"Working", 2, 3, 0.0, 0, 1, false},
                                           IdleCase{"Ready", 0, 1, 0.0, 0, 1, false},
                                           IdleCase{"InputFourClear", 0, 3, 0.0, 0, 0, false},
                                           IdleCase{"InputThreeSet", 0, 3, 0.0, 1, 1, false}),
                         [](const ::testing::TestParamInfo<IdleCase> &info) { return std::string(info.param.name); });

// ---- alarms ----

TEST_F(JobPageRuntimeTest, LampValuesOfDoorAirAndVacuum)
{
    QSignalSpy lamps(page, &ZyRIRArid::sinkLedStateChange);
    input<CncDoorEvent>(false);
    input<CncDoorEvent>(true);
    input<CncAirPressureEvent>(false);
    input<CncAirPressureEvent>(true);
    input<CncVacuumEvent>(false);
    input<CncVacuumEvent>(true);
    const QVector<QVariantList> expected = {{true, 2, 0}, {false, 2, 3}, {true, 0, 0},
                                            {false, 0, 3}, {true, 1, 0}, {false, 1, 3}};
    ASSERT_EQ(lamps.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lamps.at(i), expected[i]) << "report " << i;
}

TEST_F(JobPageRuntimeTest, AlarmBoxesAreReusedAndClosed)
{
    struct Alarm
    {
        QMessageBox *ZyRIRArid::Imple::*box;
        std::function<void(bool)> send;
        const char *text;
    };
    const std::vector<Alarm> alarms = {
        {&ZyRIRArid::Imple::doorBox, [this](bool s) { input<CncDoorEvent>(s); }, "DoorOpen"},
        {&ZyRIRArid::Imple::airBox, [this](bool s) { input<CncAirPressureEvent>(s); }, "PressureCloesed"},
        {&ZyRIRArid::Imple::vacuumBox, [this](bool s) { input<CncVacuumEvent>(s); }, "Vacuum"},
    };
    for (const Alarm &alarm : alarms) {
        alarm.send(false);
        QPointer<QMessageBox> first = d->*alarm.box;
        ASSERT_TRUE(first) << alarm.text;
        EXPECT_TRUE(first->isVisible());
        EXPECT_FALSE(first->isModal());
        EXPECT_EQ(first->text(), text(alarm.text, "Msg"));
        EXPECT_EQ(first->windowTitle(), text("About.Company", "App"));
        alarm.send(false);
        EXPECT_EQ(d->*alarm.box, first.data()) << alarm.text;
        alarm.send(true);
        EXPECT_EQ(d->*alarm.box, nullptr) << alarm.text;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first) << alarm.text;
        alarm.send(false);
        EXPECT_NE(d->*alarm.box, nullptr) << alarm.text;
        alarm.send(true);
    }
    EXPECT_TRUE(boxes.isEmpty()); // nothing modal
}

TEST_F(JobPageRuntimeTest, AStopThenAnAirAlarmArmsNothing)
{
    freshStart(1000);
    feed(report(300));
    page->slotStop();
    EXPECT_FALSE(d->jobRunning);
    EXPECT_TRUE(tarn.calls().contains(QStringLiteral("stopNc")));
    input<CncAirPressureEvent>(false);
    EXPECT_FALSE(d->autoRestartPending);
    feed(rest(300));
    EXPECT_FALSE(d->restartTimer->isActive());
}

TEST_F(JobPageRuntimeTest, AnAirAlarmAfterTheEndArmsNothing)
{
    freshStart(40);
    feed(report(40));
    ended();
    feed(report(40, CNC_FREE_RUN, CM_PROGRAM_END));
    input<CncAirPressureEvent>(false);
    EXPECT_FALSE(d->autoRestartPending);
}

// Low air while the driver works arms the restart; at rest the 3000 ms timer runs; when it fires
// with the air still low the restart is given up.
TEST_F(JobPageRuntimeTest, WithTheAirStillLowTheRestartIsDisarmed)
{
    freshStart(1000);
    feed(report(500));
    input<CncAirPressureEvent>(false);
    EXPECT_TRUE(d->autoRestartPending);
    EXPECT_TRUE(d->stopping);
    EXPECT_FALSE(page->isEnabled());
    feed(report(500, CNC_FREE_RUN, CM_PROGRAM_STOP)); // the driver's monitor stopped the job
    EXPECT_FALSE(d->jobRunning);
    EXPECT_EQ(resumeLine(), 500);
    EXPECT_FALSE(d->autoRestartPending);
    ASSERT_TRUE(d->restartTimer->isActive());
    EXPECT_EQ(d->restartTimer->interval(), ZyRIRArid::Imple::waitMs(3000));
    EXPECT_TRUE(page->isEnabled());
    zytest::MessageCapture log;
    tarn.clearCalls();
    ASSERT_TRUE(waitFor([this] { return !d->restartTimer->isActive(); }));
    EXPECT_TRUE(tarn.calls().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("automatic restart cancelled")));
    feed(rest(500));
    EXPECT_FALSE(d->restartTimer->isActive());
}

TEST_F(JobPageRuntimeTest, AnErrorCancelsARunningRestartTimer)
{
    freshStart(1000);
    feed(report(500));
    input<CncAirPressureEvent>(false);
    feed(rest(500));
    ASSERT_TRUE(d->restartTimer->isActive());
    error(CNC_SYS_ERR_SPINDLE);
    EXPECT_FALSE(d->restartTimer->isActive());
    EXPECT_FALSE(d->autoRestartPending);
}

struct ErrorTextCase
{
    const char *name;
    int code;
    bool air;
    const char *key;
};

class JobPageErrorText : public JobPageRuntimeTest, public ::testing::WithParamInterface<ErrorTextCase>
{
};

TEST_P(JobPageErrorText, ShowsTheTextForTheCodeAndTheAir)
{
    const ErrorTextCase &c = GetParam();
    freshStart(1000);
    feed(report(100));
    input<CncAirPressureEvent>(c.air);
    boxes.clear();
    QSignalSpy errors(page, &ZyRIRArid::sinkErrorMessage);
    error(c.code);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), c.code);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), text("ErrorTitle", "Msg") + "|" + text(c.key, "Msg"));
    EXPECT_TRUE(d->stopping);
    EXPECT_EQ(d->jobRunning, c.code == 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, JobPageErrorText,
                         ::testing::Values(ErrorTextCase{"ToolChangeWithAir", 2, true, "ToolChangeFailue"},
                                           ErrorTextCase{"ToolChangeWithoutAir", 2, false,
                                                         "PressureCloesedToToolChangeFailue"},
                                           ErrorTextCase{"SpindleWithoutAir", 213, false, "SpindleError"}),
                         [](const ::testing::TestParamInfo<ErrorTextCase> &info) { return std::string(info.param.name); });

// Low air mid-job, the driver stops the job, the machine comes to rest, the air comes back, and
// 3 s after the rest the job resumes 80 lines back after homing, without a question.
TEST_F(JobPageRuntimeTest, AirBackAtTheTimeoutResumesEightyLinesBack)
{
    const QString file = QStringLiteral("/jobs/crown.NC");
    d->statusPanel->setFilePath(file);
    freshStart(1000);
    tarn.lineCount = 1000;
    for (int line = 100; line <= 500; line += 50)
        feed(report(line));
    tarn.clearCalls();
    input<CncAirPressureEvent>(false);
    feed(report(500, CNC_FREE_RUN, CM_PROGRAM_STOP));
    ASSERT_TRUE(d->restartTimer->isActive());
    input<CncAirPressureEvent>(true);
    ASSERT_TRUE(waitFor([this] { return !d->restartTimer->isActive() && d->jobRunning; }));
    EXPECT_TRUE(boxes.isEmpty()) << "no question on an automatic restart";
    EXPECT_EQ(d->savedLine, 420);
    QStringList expected = QString::fromUtf8(golden("restart_AirBack.txt")).split('\n', Qt::SkipEmptyParts);
    expected.replaceInStrings(QStringLiteral("<file>"), file);
    EXPECT_EQ(tarn.calls(), expected);
}

// The whole of a short program is in the controller's buffer; low air stops it half way.
TEST_F(JobPageRuntimeTest, AShortProgramStoppedByLowAirHasNotEnded)
{
    freshStart(40);
    auto r = report(20);
    r.n = 40;
    feed(r);
    input<CncAirPressureEvent>(false);
    r = report(20, CNC_FREE_RUN, CM_PROGRAM_STOP);
    r.n = 40;
    feed(r);
    EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC"));
    EXPECT_EQ(finishedBoxes(), 0);
    EXPECT_FALSE(d->jobRunning);
    EXPECT_TRUE(d->restartTimer->isActive() || d->autoRestartPending);
}

// With planned blocks the controller reports the last motion line, never the closing M30's.
TEST_F(JobPageRuntimeTest, AProgramEndAfterTheLastMotionLineIsTheEnd)
{
    freshStart(152);
    auto r = report(151);
    r.n = 152;
    feed(r);
    ended();
    r = report(151, CNC_FREE_RUN, CM_PROGRAM_END);
    r.n = 152;
    feed(r);
    EXPECT_TRUE(rec->lastFile.isEmpty());
    EXPECT_FALSE(d->jobRunning);
}

TEST_F(JobPageRuntimeTest, AnOperatorStopIsNoEnd)
{
    freshStart(1000);
    feed(report(300));
    page->slotStop();
    feed(report(300, CNC_FREE_RUN, CM_PROGRAM_STOP));
    EXPECT_EQ(rec->lastFile, QStringLiteral("/jobs/crown.NC"));
    EXPECT_EQ(resumeLine(), 300);
    EXPECT_EQ(finishedBoxes(), 0);
}

// The driver's word on an end other than the program running out is told once, in one box whose
// text follows the last end; a normal end and an end the page's own close caused say nothing.
TEST_F(JobPageRuntimeTest, AnAbnormalEndIsToldWithItsLineAndWord)
{
    const auto jobEndBoxes = [this] { return page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox")); };
    const auto lang = [](const char *id) { return ZyCNC::settings::lang(id, "Msg"); };
    ended(CNC_JOB_END_PROGRAM);
    EXPECT_TRUE(jobEndBoxes().isEmpty());

    CncJobEndEvent unread;
    unread.reason = CNC_JOB_END_ERROR;
    unread.line = 40;
    unread.column = 6;
    unread.text = QStringLiteral("N40G1X<5>");
    QCoreApplication::sendEvent(page, &unread);
    ASSERT_EQ(jobEndBoxes().size(), 1);
    EXPECT_EQ(jobEndBoxes()[0]->text(),
              lang("jobEndUnread") + "\n" + lang("jobEndUnreadLine").arg(40).arg("N40G1X<5>").arg(6));

    CncJobEndEvent stop;
    stop.reason = CNC_JOB_END_STOP;
    stop.line = 812;
    QCoreApplication::sendEvent(page, &stop);
    ASSERT_EQ(jobEndBoxes().size(), 1);
    EXPECT_EQ(jobEndBoxes()[0]->text(), lang("jobEndStop") + "\n" + lang("jobEndAtLine").arg(812));
    EXPECT_EQ(d->jobEnd, CNC_JOB_END_STOP);

    qDeleteAll(jobEndBoxes());
    CncJobEndEvent closed;
    closed.reason = CNC_JOB_END_PORT;
    closed.quiet = true;
    QCoreApplication::sendEvent(page, &closed);
    EXPECT_TRUE(jobEndBoxes().isEmpty());
    EXPECT_EQ(d->jobEnd, CNC_JOB_END_PORT);
}

// The end names the line as the file has it; a text holding placeholders of its own is told as
// it stands.
TEST_F(JobPageRuntimeTest, AnEndTellsTheFilesLineAsWritten)
{
    const auto boxText = [this] {
        const auto boxes = page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox"));
        return boxes.isEmpty() ? QString() : boxes[0]->text().section(QLatin1Char('\n'), 1);
    };
    struct Case {
        int line, column, fileLine, fileColumn;
        const char *text, *fileText, *told;
    };
    for (const Case &c : {Case{2, 6, 2, 5, "N2G1X2%1", "G1X2%1", "Line 2: G1X2%1 (reading stops at character 5)"},
                          Case{3, 4, 9, 7, "N3G1%3", "G1 X%3 {a}", "Line 9: G1 X%3 {a} (reading stops at character 7)"},
                          Case{4, 3, 4, 0, "N4%12%9", "%12%9 (x)", "Line 4: N4%12%9 (reading stops at character 3)"},
                          Case{6, 0, 11, 0, "", "G2X1Y1I1 %2", "Program line 11: G2X1Y1I1 %2"},
                          Case{6, 0, 0, 0, "", "", "Program line: 6"}}) {
        qDeleteAll(page->findChildren<QMessageBox *>(QStringLiteral("jobEndBox")));
        CncJobEndEvent e;
        e.reason = CNC_JOB_END_STOP;
        e.line = c.line;
        e.column = c.column;
        e.text = QString::fromUtf8(c.text);
        e.fileLine = c.fileLine;
        e.fileColumn = c.fileColumn;
        e.fileText = QString::fromUtf8(c.fileText);
        QCoreApplication::sendEvent(page, &e);
        EXPECT_EQ(boxText().toStdString(), c.told);
    }
}
