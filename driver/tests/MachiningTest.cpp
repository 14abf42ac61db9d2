#include "Brannok.h"
#include "InputSupervisor.h"
#include "JobFixture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

using Machining = TarnTest::SimulatedJob;

// A few hundred moves ending at a known point, the last line without its line feed.
std::string zigzag()
{
    std::string s = "(zigzag)\nG90 G54\nM3 S12000\nG1 Z-1 F3000\n";
    for (int i = 1; i <= 200; ++i)
        s += "G1 X" + std::to_string(i % 2 ? 10 : 0) + " Y" + std::to_string(i * 0.1).substr(0, 4) + "\n";
    s += "G1 X12.5 Y21.25\nM30";
    return s;
}

class MachiningStream : public Machining, public ::testing::WithParamInterface<double> {};

TEST_P(MachiningStream, WholeProgramEndsAtItsEndPointInProgramEnd)
{
    start(GetParam());
    ASSERT_TRUE(driver->startNcFile(program(zigzag()).c_str(), 0));
    const int lines = driver->getNcLineCount();
    EXPECT_EQ(lines, 205);
    ASSERT_TRUE(jobEnded());
    if (::getenv("ZY_DUMP_LOG"))
        for (const auto& l : TarnTest::logTexts(operationLog()))
            if (l.find("SendCmd:{") == std::string::npos)
                std::fprintf(stderr, "%s\n", l.c_str());
    // The driver's closing M30 runs after the job.
    EXPECT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::ProgramEnd; }));
    const ZySim::MachineStatus st = protocol->motion()->status();
    EXPECT_NEAR(st.mpo[0], 12.5, 1e-3);
    EXPECT_NEAR(st.mpo[1], 21.25, 1e-3);
    EXPECT_NEAR(st.mpo[2], -1.0, 1e-3);
    EXPECT_EQ(st.stat, ZySim::CtrlState::ProgramEnd);
    EXPECT_GE(st.line, lines - 1);
    EXPECT_TRUE(errors.get().empty());
    EXPECT_EQ(driver->getNcLineCount(), 0);  // released at the end
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningStream, ::testing::Values(1999.5, 2000.0));

TEST_F(Machining, ToolLineIsNotStreamedAndChangesTheTool)
{
    start(1999.5);
    ASSERT_TRUE(driver->startNcFile(program("G1X1F3000\nG1X2\nT2\nG1X3\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto sent = programLines();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l == "N3T2"; }));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "N4G1X3"), sent.end());
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 2);
}

// A T inside a name is no tool word: no tool change starts, and the line goes out as written.
TEST_F(Machining, TInsideANameIsSentAsWrittenWithoutAToolChange)
{
    start(1999.5);
    ASSERT_TRUE(driver->startNcFile(program("G1X1F3000\nO<increment> sub\nG1X2\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto sent = programLines();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "N2O<INCREMENT>SUB"), sent.end()) << ::testing::PrintToString(sent);
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l.find("G38") != std::string::npos; }))
        << "a tool change probed";
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 0);
}

TEST_F(Machining, DoorOpenLongerThanHalfASecondEndsTheJobWithTheEndSequence)
{
    start(2000.0);
    std::string longJob = "G1Z-1F300\n";
    for (int i = 0; i < 400; ++i)
        longJob += std::string("G1X") + (i % 2 ? "20" : "0") + "\n";
    ASSERT_TRUE(driver->startNcFile(program(longJob + "M30\n").c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
    controller->clearTranscript();
    protocol->setInput(2, 0);
    ASSERT_TRUE(jobEnded());
    if (::getenv("ZY_DUMP_LOG"))
        for (const auto& l : TarnTest::logTexts(operationLog()))
            std::fprintf(stderr, "%s\n", l.c_str());
    const auto sent = programLines();
    // Stopped at once, then the end sequence; no planner block after the stop.
    const auto immediate = controller->lines(ZySim::kEpImmediate);
    EXPECT_NE(std::find(immediate.begin(), immediate.end(), "!%"), immediate.end());
    const auto z0 = std::find(sent.begin(), sent.end(), "G90 G53 G0 Z0");
    ASSERT_NE(z0, sent.end());
    EXPECT_TRUE(std::none_of(z0, sent.end(), [](const std::string& l) { return l.find("G97") != std::string::npos; }));
    EXPECT_EQ(sent.back(), "M30");
}

// A controller that holds its motion while its door is open, after the whole program went out:
// the program has not run out, and the door ends the job.
TEST_F(Machining, ADoorOpenedAfterTheLastChunkEndsTheJobAsADoorEnd)
{
    start(1999.5);
    std::string job = "G1Z-1F300\n";
    for (int i = 0; i < 40; ++i)
        job += std::string("G1X") + (i % 2 ? "0" : "20") + "\n";
    ASSERT_TRUE(driver->startNcFile(program(job + "M30\n").c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().line >= 4; }));
    ASSERT_GE(driver->machiningState(), 3) << "the whole program is sent at once";
    protocol->motion()->setDoorClosed(false);
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_DOOR});
    EXPECT_LT(protocol->motion()->status().line, 40);
    protocol->motion()->setDoorClosed(true);
}

// Every job ends with its reason reported once, also where nothing else reaches the caller: a
// line the controller refuses (code 100, no error the driver passes on) and a vacuum cleaner off
// since the connection (no change of the input to report).
struct JobEndCase {
    const char* name;
    double fv;
    std::function<void(ZySim::MachineConfig&)> machine;
    std::function<std::string()> program;
    int reason;
};

void PrintTo(const JobEndCase& c, std::ostream* os) { *os << c.name; }

class MachiningJobEnd : public Machining, public ::testing::WithParamInterface<JobEndCase> {};

TEST_P(MachiningJobEnd, ReportsWhyTheJobEnded)
{
    const JobEndCase& c = GetParam();
    start(c.fv, c.machine);
    ASSERT_TRUE(driver->startNcFile(program(c.program()).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{c.reason});
    EXPECT_TRUE(errors.get().empty());
    if (c.reason == CNC_JOB_END_VACUUM) {
        const auto ios = errors.inputs();
        EXPECT_EQ(std::count(ios.begin(), ios.end(), 2), 0) << "the vacuum cleaner was reported";
    }
}

std::string refusedLine()
{
    std::string s = "G90 G54\n";
    for (int i = 0; i < 300; ++i)
        s += std::string("G1 X") + (i % 2 ? "1" : "0") + " F6000\n" + (i == 200 ? "G2X1Y1I1\n" : "");
    return s + "M30\n";
}

std::string slowMoves()
{
    std::string s = "G90 G54\n";
    for (int i = 0; i < 30; ++i)
        s += std::string("G1 X") + (i % 2 ? "0" : "100") + " F60\n";
    return s + "M30\n";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, MachiningJobEnd,
    ::testing::Values(JobEndCase{"ProgramRanOut_1999", 1999.5, nullptr, zigzag, CNC_JOB_END_PROGRAM},
                      JobEndCase{"ProgramRanOut_2000", 2000.0, nullptr, zigzag, CNC_JOB_END_PROGRAM},
                      JobEndCase{"RefusedLine_1999", 1999.5, nullptr, refusedLine, CNC_JOB_END_ERROR},
                      JobEndCase{"RefusedLine_2000", 2000.0, nullptr, refusedLine, CNC_JOB_END_ERROR},
                      JobEndCase{"VacuumOffSinceTheConnection", 2000.0,
                                 [](ZySim::MachineConfig& m) { m.inputs[4] = 0; }, slowMoves, CNC_JOB_END_VACUUM}),
    [](const ::testing::TestParamInfo<JobEndCase>& info) { return std::string(info.param.name); });

class MachiningUnplug : public Machining, public ::testing::WithParamInterface<double> {};

TEST_P(MachiningUnplug, MidJobEndsItWithAPortError)
{
    start(GetParam());
    std::string longJob = "G1Z-1F100\n";
    for (int i = 0; i < 400; ++i)
        longJob += std::string("G1X") + (i % 2 ? "20" : "0") + "\n";
    ASSERT_TRUE(driver->startNcFile(program(longJob).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
    bus.unplug(controller);
    CNCDeviceBroadcast b;
    b.deviceType = CNC_DEVICE_TYPE_INTERFACE;
    const std::string path = "usb#VID_4670&PID_4359#" + controller->identity().serial + "#1-2";
    std::snprintf(b.devicePath, sizeof b.devicePath, "%s", path.c_str());
    driver->onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &b);
    EXPECT_FALSE(driver->isPortOpen());
    EXPECT_EQ(driver->machiningState(), 0);
    const auto e = errors.get();
    EXPECT_NE(std::find(e.begin(), e.end(), CNC_SYS_ERR_PORT), e.end());
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningUnplug, ::testing::Values(1999.5, 2000.0));

TEST_F(Machining, CommandsRefuseDuringAJobAndFeedOverrideKeepsItsBounds)
{
    start(1999.5);
    ASSERT_TRUE(driver->startNcFile(program("G1Z-1F100\nG1X20\nG1X0\nM30\n").c_str(), 0));
    EXPECT_FALSE(driver->spindleOn(12000));
    EXPECT_FALSE(driver->resumeNc());
    EXPECT_EQ(driver->runScene(3), 1);
    EXPECT_FALSE(driver->startNcFile(program("G0X1\n").c_str(), 0));
    double length = 0;
    EXPECT_FALSE(driver->changeTool(1, &length));
    EXPECT_TRUE(driver->stopNc());
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(driver->runScene(3), 0);
    EXPECT_EQ(programLines().back(), "{\"exctt\":3}");
}

TEST_F(Machining, ChangeToolReportsAFailedChange)
{
    start(1999.5);
    double length = -1;
    EXPECT_TRUE(driver->changeTool(1, &length));
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 1);
    EXPECT_GT(length, 1.0);
    // Holder 3 is empty: nothing is clamped after picking.
    auto rack = protocol->motion()->rack();
    rack[2].tool = ZySim::Tool();
    protocol->motion()->setRack(rack);
    EXPECT_FALSE(driver->changeTool(3, &length));
    const auto e = errors.get();
    EXPECT_NE(std::find(e.begin(), e.end(), CNC_SYS_ERR_CLAMP), e.end());
}

// Timelines of 20 ms rounds: what the monitor makes of them.
TEST(JobWatchTimeline, Thresholds)
{
    struct Case {
        const char* what;
        int rounds;
        bool air, door, vacuum;
        int error;
        int expectEnd;
        int atRound;  // 1-based round where it ends
    };
    const Case cases[] = {
        {"door open 0.4 s", 20, false, true, false, 0, 0, 0},
        {"door open 0.6 s", 30, false, true, false, 0, 7, 25},
        {"air low 5.9 s of 6", 295, true, false, false, 0, 0, 0},
        {"air low 6 s", 300, true, false, false, 0, 10, 300},
        {"vacuum off 5 min", 15000, false, false, true, 0, 0, 0},
        {"vacuum off past 5 min", 15001, false, false, true, 0, 14, 15001},
        {"warning 201", 10, false, false, false, 201, 0, 0},
        {"spindle fault 213", 10, false, false, false, 213, 13, 1},
    };
    for (const Case& c : cases) {
        JobWatch w;
        int end = 0, at = 0;
        for (int r = 1; r <= c.rounds && end == 0; ++r) {
            end = w.round(c.air, c.door, c.vacuum, 6.0, c.error);
            at = end ? r : 0;
        }
        EXPECT_EQ(end, c.expectEnd) << c.what;
        EXPECT_EQ(at, c.atRound) << c.what;
    }
    // A door closed in between starts the count afresh.
    JobWatch w;
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(w.round(false, true, false, 6.0, 0), 0);
    EXPECT_EQ(w.round(false, false, false, 6.0, 0), 0);
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(w.round(false, true, false, 6.0, 0), 0);
}

// The single lines of the commands and helpers, as the controller receives them.
TEST_F(Machining, CommandLines)
{
    start(1999.5);
    controller->clearTranscript();
    _CNCPOS p;
    p.x = 26.82;
    p.y = 20.616;
    EXPECT_TRUE(driver->moveTo("XY", p, 300));
    driver->setToolOffset(7, 12.5);
    driver->setToolOffset(3, 10.0);
    driver->setToolOffset(0, 0.0);
    EXPECT_TRUE(driver->closeToolClamp());
    EXPECT_TRUE(driver->spindleOn(12000));
    EXPECT_TRUE(driver->coolantOff());
    EXPECT_TRUE(driver->homeAll());  // Axis 4 in the defaults: the four-axis form
    const std::vector<std::string> expected = {
        "G90G53G1X26.820Y20.616F300.0", "{\"ut1l\":12.500}", "G43H7", "{\"tlt3l\":10.000}", "G43H3", "G49",
        "T111", "G4 P0.5", "M3S12000", "M9", "g28.2 x0y0z0a0"};
    EXPECT_EQ(programLines(), expected);
    EXPECT_NEAR(protocol->motion()->toolLength(7), 12.5, 1e-9);
}

class MachiningFreeStop : public Machining, public ::testing::WithParamInterface<double> {};

TEST_P(MachiningFreeStop, StopInFreeRunByFirmware)
{
    const double fv = GetParam();
    start(fv);
    controller->clearTranscript();
    EXPECT_TRUE(driver->stopNc());
    const auto immediate = controller->lines(ZySim::kEpImmediate);
    if (fv < 2000) {
        EXPECT_EQ(programLines(), std::vector<std::string>({"M30"}));
        EXPECT_EQ(immediate, std::vector<std::string>({"!%"}));
    } else {
        EXPECT_EQ(programLines(), std::vector<std::string>({"M30", "G105", "G109"}));
        EXPECT_TRUE(immediate.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningFreeStop, ::testing::Values(1999.5, 2000.0));

TEST_F(Machining, FeedOverrideBounds)
{
    start(2000.0);
    struct Case {
        double factor;
        double kept;
    };
    for (const Case c : {Case{0.09, 1.0}, Case{1.91, 1.0}, Case{0.1, 0.1}, Case{1.9, 1.9}}) {
        driver->setFeedOverride(1.0);
        driver->setFeedOverride(c.factor);
        EXPECT_DOUBLE_EQ(driver->feedOverride(), c.kept) << c.factor;
    }
}

TEST_F(Machining, ScriptProbesAndReportsEachProbeLine)
{
    start(1999.5);
    controller->clearTranscript();
    ASSERT_TRUE(driver->runGCodeScript("G90 G53 G0 Z0\nG38.2Z-10F100\nT110\n"));
    ASSERT_TRUE(waitUntil([&] { return driver->workingState() == CNC_FREE_RUN && !programLines().empty() &&
                                       programLines().back() == "T110"; }));
    const auto sent = programLines();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "G91 G38.2 z-10.000 F100.000"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "G91 G1 z0.500 F1000"), sent.end());
}

// A short program whose third line the controller refuses while it runs on with the others: the
// job ends on the error, and the log names the refused line, not the one the controller reached.
class MachiningRefusedEarly : public Machining, public ::testing::WithParamInterface<double> {};

TEST_P(MachiningRefusedEarly, EndsOnTheErrorAndLogsTheRefusedLine)
{
    start(GetParam());
    std::string s = "G90\nG54\nG17 G91.1\n";  // G17 goes to the controller as it stands
    for (int i = 0; i < 11; ++i)
        s += std::string("G1 X") + (i % 2 ? "1" : "0") + " F6000\n";
    ASSERT_TRUE(driver->startNcFile(program(s + "M30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_ERROR});
    const auto log = TarnTest::logTexts(operationLog());
    EXPECT_NE(std::find(log.begin(), log.end(), "控制器返回错误:100,unrecognized command: G91.1,行号:3"), log.end())
        << ::testing::PrintToString(log);
    // The caller is told the refused line and the controller's text as it sent it.
    ASSERT_EQ(errors.jobEndInfos().size(), 1u);
    const CNCJobEndInfo info = errors.jobEndInfos()[0];
    EXPECT_EQ(info.reason, CNC_JOB_END_ERROR);
    EXPECT_EQ(info.line, 3);
    EXPECT_EQ(info.column, 0);
    EXPECT_STREQ(info.text, "unrecognized command: G91.1");
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningRefusedEarly, ::testing::Values(1999.5, 2000.0));

// The lines reported while a job runs.
class JobLines : public TarnTest::Errors {
public:
    void onRuntime(_CNCRuntimeCoefs* r) override
    {
        if (r->workingStatus != CNC_WORKING)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(r->line);
    }
    std::vector<int> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
    std::vector<int> lines;
};

// Holds the status thread at its first report of the job until the job's end is reported, and
// keeps the lines reported before the end: a thread held back as a loaded machine can hold it.
class HeldStatusThread : public JobLines {
public:
    void onRuntime(_CNCRuntimeCoefs* r) override
    {
        JobLines::onRuntime(r);
        std::unique_lock<std::mutex> lock(holdMutex);
        if (!statusThread) {
            statusThread = std::this_thread::get_id();  // at rest only the status thread reports
            return;
        }
        if (r->workingStatus != CNC_WORKING || held || std::this_thread::get_id() != *statusThread)
            return;
        held = true;
        released.wait(lock, [&] { return ended; });
    }
    void onJobEnd(int reason) override
    {
        {
            std::lock_guard<std::mutex> data(mutex);
            beforeEnd = lines;
        }
        release();
        JobLines::onJobEnd(reason);
    }
    // Also for a test that returns before the end: the close joins the status thread.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            ended = true;
        }
        released.notify_all();
    }
    bool statusThreadKnown()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        return statusThread.has_value();
    }
    std::vector<int> beforeEnd;  // under mutex

private:
    std::mutex holdMutex;
    std::condition_variable released;
    std::optional<std::thread::id> statusThread;
    bool held = false;
    bool ended = false;
};

TEST_P(MachiningStream, TheLineTheJobGotToIsReportedBeforeItsEnd)
{
    start(GetParam());
    HeldStatusThread& lines = keptCallback<HeldStatusThread>();
    const std::unique_ptr<HeldStatusThread, void (*)(HeldStatusThread*)> releaseAtTheEnd(
        &lines, [](HeldStatusThread* held) { held->release(); });
    driver->setCallBack(&lines);
    ASSERT_TRUE(waitUntil([&] { return lines.statusThreadKnown(); }));
    ASSERT_TRUE(driver->startNcFile(program(zigzag()).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    std::vector<int> beforeEnd;
    {
        std::lock_guard<std::mutex> data(lines.mutex);
        beforeEnd = lines.beforeEnd;
    }
    ASSERT_FALSE(beforeEnd.empty());
    EXPECT_GE(beforeEnd.back(), 204) << "of 205 lines";
    EXPECT_EQ(lines.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
}

// A second job of the same program starts from its own first line: the controller still names
// the first job's last line until it runs the second's.
TEST_P(MachiningStream, ASecondJobReportsItsOwnLinesFromItsStart)
{
    start(GetParam());
    JobLines& lines = keptCallback<JobLines>();
    driver->setCallBack(&lines);
    const std::wstring path = program(zigzag());
    ASSERT_TRUE(driver->startNcFile(path.c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto first = lines.taken();
    ASSERT_FALSE(first.empty());
    ASSERT_GT(first.back(), 150);
    ASSERT_TRUE(driver->startNcFile(path.c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto second = lines.taken();
    ASSERT_FALSE(second.empty());
    EXPECT_LT(second.front(), 50) << "the second job began at the first one's end";
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
}

// A controller left holding its motion (an operator's feed hold on a move of its own): a start
// resumes it, and the held move and then the program run to the program's end.
class MachiningHold : public Machining {};

class MachiningHeld : public MachiningHold, public ::testing::WithParamInterface<double> {};

TEST_P(MachiningHeld, AStartResumesTheControllerAndRuns)
{
    start(GetParam());
    ASSERT_NO_FATAL_FAILURE(holdMove("G1 X30 F600"));
    ASSERT_TRUE(driver->startNcFile(program(zigzag()).c_str(), 0));
    ASSERT_TRUE(jobEnded()) << driverDump();
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM}) << driverDump();
    const auto sent = programLines();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "~"), sent.end());
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningHeld, ::testing::Values(1999.5, 2000.0),
                         [](const ::testing::TestParamInfo<double>& i) { return std::string(i.param < 2000 ? "Raw" : "Planned"); });

// A controller held behind its open door (the driver's door protection off, so the door refuses
// no start) holds again after the resume: the start is refused as held, and told so while the
// driver still holds the job, so that a close meanwhile waits for it.
TEST_F(MachiningHold, AStartThatFindsTheControllerStillHeldIsRefusedAsHeld)
{
    start(2000.0);
    _CNCMachineParams p;
    ASSERT_TRUE(driver->readMachineData(&p));
    p.DisableDoorProtect = 1;
    ASSERT_TRUE(driver->writeMachineData(&p));
    ASSERT_NO_FATAL_FAILURE(holdBehindDoor({"G1 X30 F600"}));
    auto& told = keptCallback<TarnTest::ToldWhileHeld>(*driver);
    driver->setCallBack(&told);
    EXPECT_FALSE(driver->startNcFile(program(zigzag()).c_str(), 0)) << driverDump();
    const auto infos = told.jobEndInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].reason, CNC_JOB_END_HELD);
    EXPECT_EQ(told.states(), std::vector<int>{1});
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
}

// A stop during a start, before the job is at work: the start ends as a stop ends it, told
// nothing, and nothing of the job (program or resume moves) reaches the controller after the stop.
class MachiningStartStop : public MachiningHold, public ::testing::WithParamInterface<double> {
protected:
    // The start, on a thread until it returns.
    void startOnAThread(const std::wstring& path, int startLine)
    {
        controller->clearTranscript();
        starter = std::thread([this, path, startLine] { started = driver->startNcFile(path.c_str(), startLine) ? 1 : 0; });
    }
    std::size_t stop()
    {
        const std::size_t at = controller->arrivals().size();
        EXPECT_TRUE(driver->stopNc());
        return at;
    }
    void expectEndedByTheStop(std::size_t stopAt)
    {
        starter.join();
        EXPECT_EQ(started.load(), 0) << driverDump();
        EXPECT_EQ(driver->machiningState(), 0);
        EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
        EXPECT_EQ(driver->getNcLineCount(), 0);
        EXPECT_TRUE(errors.jobEndInfos().empty());
        const auto all = controller->arrivals();
        ASSERT_GE(all.size(), stopAt);
        EXPECT_TRUE(std::none_of(all.begin() + static_cast<std::ptrdiff_t>(stopAt), all.end(), [](const auto& a) {
            return a.first == ZySim::kEpProgram && (a.second.rfind("N", 0) == 0 || a.second.rfind("G90 G53", 0) == 0);
        })) << ::testing::PrintToString(all);
    }
    void TearDown() override
    {
        if (starter.joinable())
            starter.join();
        MachiningHold::TearDown();
    }
    std::thread starter;
    std::atomic<int> started{-1};
};

// The controller held behind its door (closed again since, the parking moves still queued); the
// stop comes while the start waits for the resumed controller.
TEST_P(MachiningStartStop, AStopWhileTheStartResumesTheControllerEndsTheStart)
{
    start(GetParam());
    ASSERT_NO_FATAL_FAILURE(holdBehindDoor({"G90 G54 G1 X40 F10", "G90 G53 G0 Z0"}));
    protocol->motion()->setDoorClosed(true);
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.i2 == 1;
    }));
    ASSERT_EQ(protocol->motion()->status().stat, ZySim::CtrlState::Hold);
    startOnAThread(program(zigzag()), 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = programLines();
        return std::find(sent.begin(), sent.end(), "~") != sent.end();
    })) << driverDump();
    expectEndedByTheStop(stop());
}

// A resume whose program is still being read: the job file is a pipe that gets its text only
// after the stop.
TEST_P(MachiningStartStop, AStopWhileTheProgramIsReadEndsTheStart)
{
    start(GetParam());
    const std::string fifo = folder.file("job.NC");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    startOnAThread(std::wstring(fifo.begin(), fifo.end()), 100);
    int fd = -1;
    // Opens once the start has the pipe open for its read.
    ASSERT_TRUE(waitUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    const std::size_t stopAt = stop();
    const std::string text = zigzag();
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    expectEndedByTheStop(stopAt);
}

// Stops pressed over and over while starts are refused (the door is open): a stop that lands as a
// refused start lets its job go ends nothing more, and the driver stays free for the next start.
TEST_P(MachiningStartStop, StopsWhileRefusedStartsLetTheirJobsGoLeaveTheDriverFree)
{
    start(GetParam());
    protocol->motion()->setDoorClosed(false);
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.i2 == 0;
    }));
    const std::wstring path = program(zigzag());
    std::atomic<bool> starting{true};
    std::thread stopper([&] {
        while (starting.load())
            driver->stopNc();
    });
    // A refused start takes about 35 us raw and a millisecond planned (its parameters are read).
    const int starts = GetParam() < 2000 ? 40000 : 1500;
    for (int i = 0; i < starts && driver->workingState() == CNC_FREE_RUN; ++i)
        EXPECT_FALSE(driver->startNcFile(path.c_str(), 0));
    starting = false;
    stopper.join();
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
    protocol->motion()->setDoorClosed(true);
}

INSTANTIATE_TEST_SUITE_P(Firmware, MachiningStartStop, ::testing::Values(1999.5, 2000.0),
                         [](const ::testing::TestParamInfo<double>& i) { return std::string(i.param < 2000 ? "Raw" : "Planned"); });

// A resume of a program that names no tool before its start line: the tool in the spindle stays.
TEST_F(Machining, AResumeWithoutAToolWordKeepsTheToolInTheSpindle)
{
    start(2000.0, [](ZySim::MachineConfig& m) {
        m.spindleTool = m.rack.front().tool;
        m.rack.front().tool = ZySim::Tool();
    });
    ASSERT_EQ(protocol->motion()->status().toolInSpindle, 1);
    ASSERT_TRUE(driver->startNcFile(program(zigzag()).c_str(), 100));
    ASSERT_TRUE(jobEnded()) << driverDump();
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM}) << driverDump();
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 1);
    _CNCRuntimeCoefs r;
    driver->getRuntimeCoefs(&r);
    EXPECT_EQ(r.currentTool, 1);
}

// A held move that still has far to go when a start resumes it: the planned program starts where
// that move ends, not where the machine stood when it was resumed.
TEST_F(MachiningHold, APlannedStartOnAHeldMovePlansFromWhereTheMoveEnds)
{
    start(2000.0);
    ASSERT_NO_FATAL_FAILURE(holdMove("G90 G54 G1 X40 F30"));
    ASSERT_TRUE(driver->startNcFile(program("G90 G54\nG1 X5 F3000\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded()) << driverDump();
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM}) << driverDump();
    const auto sent = programLines();
    const auto first = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.find("G97") != std::string::npos; });
    ASSERT_NE(first, sent.end()) << ::testing::PrintToString(sent);
    // The first block's X is a step away from where the planner had the machine stand.
    const std::size_t x = first->find('X');
    ASSERT_NE(x, std::string::npos) << *first;
    EXPECT_NEAR(std::atof(first->c_str() + x + 1), 40.0, 0.5) << *first;
}
