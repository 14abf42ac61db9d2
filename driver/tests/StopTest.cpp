// Ending a job: every kind of stop counted line by line on the simulated controller, the G28
// wait, a stop or a close during the start, and the races between starting, closing, refreshing
// and changing the callback.

#include "Brannok.h"
#include "JobFixture.h"
#include "UsbLink.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

namespace {

using Arrivals = std::vector<std::pair<std::uint8_t, std::string>>;

// The largest part of the program that may go out at once: a batch of planner blocks, or a chunk
// of program lines (filled to 20000 bytes, plus the line that passed the mark).
constexpr std::size_t kOneBatch = 20000 + 512;

std::string moves(int count, const char* feed, const char* length = "20")
{
    std::string s = std::string("G1Z-1F") + feed + "\n";
    for (int i = 0; i < count; ++i)
        s += std::string("G1X") + (i % 2 ? length : "0") + "\n";
    return s + "M30\n";
}

// Program lines and planner blocks both go out numbered ("N12G1X20", "N12G97X...").
bool programStream(const std::pair<std::uint8_t, std::string>& a)
{
    return a.first == ZySim::kEpProgram && a.second.rfind("N", 0) == 0;
}

bool isStop(const std::pair<std::uint8_t, std::string>& a)
{
    return a.first == ZySim::kEpImmediate && a.second == "!%";
}

struct AfterStop {
    std::size_t bytesBeforeBang = 0;  // program bytes from the stop to the first "!%"
    std::size_t linesAfterBang = 0;   // program lines after it
    bool bang = false;
    bool endSequence = false;         // "G90 G53 G0 Z0" after the "!%"
};

AfterStop count(const Arrivals& all, std::size_t stopAt)
{
    AfterStop c;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (isStop(all[i])) {
            c.bang = true;
        } else if (programStream(all[i])) {
            if (c.bang)
                ++c.linesAfterBang;
            else if (i >= stopAt)
                c.bytesBeforeBang += all[i].second.size() + 1;
        } else if (c.bang && all[i].second == "G90 G53 G0 Z0") {
            c.endSequence = true;
        }
    }
    return c;
}

}  // namespace

class Stopping : public TarnTest::SimulatedJob {
public:
    using SimulatedJob::program;

protected:
    bool logHas(const std::string& text)
    {
        const auto lines = TarnTest::logTexts(operationLog());
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Until the machining thread is past the G28 line's waits for idle and waits for the axes.
    bool inHomeWait()
    {
        return waitUntil([&] {
            const auto lines = TarnTest::logTexts(operationLog());
            const auto sent = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("SendCmd:", 0) == 0 && l.find("G28") != std::string::npos;
            });
            return sent != lines.end() && std::find(sent, lines.end(), "退出等待") != lines.end();
        });
    }
    void runUntilStreaming(const std::string& text)
    {
        ASSERT_TRUE(driver->startNcFile(program(text).c_str(), 0));
        ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
        ASSERT_TRUE(waitUntil([&] { return driver->machiningState() == 2; }));
    }
    // Until the machine runs the job, streaming or not: a raw program can go out whole in a few
    // chunks before the test looks, and the job then waits in state 3 while the machine runs it.
    void runUntilRunning(const std::string& text)
    {
        ASSERT_TRUE(driver->startNcFile(program(text).c_str(), 0));
        ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
        ASSERT_TRUE(waitUntil([&] {
            const int state = driver->machiningState();
            return state == 2 || state == 3;
        }));
    }
    // The moment the job leaves streaming, as near as the test sees it. The vacuum's five
    // minutes of monitor rounds can take over 20 s of a loaded machine even when scaled down.
    std::size_t whenStopped()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (driver->machiningState() == 2 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return controller->arrivals().size();
    }
};

// ---------------------------------------------------------------------------------------------
namespace {

enum class StopKind { Operator, Door, Air, Vacuum, ControllerError, ToolChange };

struct CountedStop {
    const char* name;
    double fv;
    StopKind kind;
    const char* endMessage;
};

}  // namespace

class StopCounted : public Stopping, public ::testing::WithParamInterface<CountedStop> {};

TEST_P(StopCounted, AtMostTheBatchOnItsWayThenNothingAfterTheStop)
{
    const CountedStop c = GetParam();
    start(c.fv);
    std::size_t stopAt = 0;
    if (c.kind == StopKind::ToolChange) {
        // Holder 3 is empty: the change to tool 3 fails.
        auto rack = protocol->motion()->rack();
        rack[2].tool = ZySim::Tool();
        protocol->motion()->setRack(rack);
        controller->clearTranscript();
        ASSERT_TRUE(driver->startNcFile(program("G1Z-1F3000\nG1X20\nT3\n" + moves(400, "300")).c_str(), 0));
    } else {
        // Longer than a chunk and than the planner's queue.
        runUntilStreaming(moves(5000, "300"));
        controller->clearTranscript();
        switch (c.kind) {
        case StopKind::Operator: {
            // Counted from when the stop took, as for the other kinds: counted from before the
            // call, a test thread held up before it counts batches that went out before the stop.
            std::thread stopping([&] { EXPECT_TRUE(driver->stopNc()); });
            stopAt = whenStopped();
            stopping.join();
            break;
        }
        case StopKind::Door:
            protocol->setInput(2, 0);
            stopAt = whenStopped();
            break;
        case StopKind::Air:
            protocol->setInput(1, 0);
            stopAt = whenStopped();
            break;
        case StopKind::Vacuum:
            // Five minutes of the monitor's rounds at the tests' time scale: shortening them
            // further would shorten the link's time-outs too, and a loaded machine then loses
            // the link before the vacuum ends the job.
            protocol->setInput(5, 0);
            stopAt = whenStopped();
            break;
        default:
            protocol->raiseError(213, "spindle");
            stopAt = whenStopped();
            break;
        }
    }
    ASSERT_TRUE(jobEnded());
    const AfterStop after = count(controller->arrivals(), stopAt);
    EXPECT_TRUE(after.bang);
    EXPECT_LE(after.bytesBeforeBang, kOneBatch);
    EXPECT_EQ(after.linesAfterBang, 0u);
    // A controller in alarm ends the end sequence at its first wait, as any wait does.
    if (c.kind != StopKind::ControllerError) {
        EXPECT_TRUE(after.endSequence);
    }
    EXPECT_TRUE(logHas(c.endMessage));
    if (HasFailure())
        std::fprintf(stderr, "%s", driverDump().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StopCounted,
    ::testing::Values(CountedStop{"operator_1999", 1999.5, StopKind::Operator, "加工过程因手工停止而结束"},
                      CountedStop{"operator_2000", 2000.0, StopKind::Operator, "加工过程因手工停止而结束"},
                      CountedStop{"door_1999", 1999.5, StopKind::Door, "加工过程因安全门被打开而结束"},
                      CountedStop{"door_2000", 2000.0, StopKind::Door, "加工过程因安全门被打开而结束"},
                      CountedStop{"air_1999", 1999.5, StopKind::Air, "加工过程因气压不足导致结束"},
                      CountedStop{"air_2000", 2000.0, StopKind::Air, "加工过程因气压不足导致结束"},
                      CountedStop{"vacuum_1999", 1999.5, StopKind::Vacuum, "加工过程因吸尘器被关闭而结束"},
                      CountedStop{"vacuum_2000", 2000.0, StopKind::Vacuum, "加工过程因吸尘器被关闭而结束"},
                      CountedStop{"error_1999", 1999.5, StopKind::ControllerError, "加工过程因返回错误而结束"},
                      CountedStop{"error_2000", 2000.0, StopKind::ControllerError, "加工过程因返回错误而结束"},
                      CountedStop{"toolchange_1999", 1999.5, StopKind::ToolChange, "加工过程因换刀失败而结束"},
                      CountedStop{"toolchange_2000", 2000.0, StopKind::ToolChange, "加工过程因换刀失败而结束"}),
    [](const ::testing::TestParamInfo<CountedStop>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
TEST_F(Stopping, G28OfOneAxisMidProgramRunsToTheEnd)
{
    start(2000.0);
    ASSERT_TRUE(driver->startNcFile(program("G1Z-1F3000\nG1X20\nG28 Z0\nG1X5\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_TRUE(logHas("加工过程正常结束"));
    const ZySim::MachineStatus st = protocol->motion()->status();
    EXPECT_NEAR(st.mpo[0], 5.0, 1e-3);
    EXPECT_NEAR(st.mpo[2], 0.0, 1e-3);
}

// A machine whose Z comes home short of 0: the driver's wait after G28 Z0 never ends by itself.
void homeShort(ZySim::MachineConfig& c) { c.homePosition[2] = -0.5; }

const char* const kHomeJob = "G1Z-1F3000\nG1X20\nG28 Z0\nG1X5\nM30\n";

namespace {

struct HomeWaitEnd {
    const char* name;
    bool unplug;
};

}  // namespace

class HomeWaitEnded : public Stopping, public ::testing::WithParamInterface<HomeWaitEnd> {};

TEST_P(HomeWaitEnded, ReturnsAtOnceAndNothingCallsBackAfter)
{
    start(2000.0, homeShort);
    ASSERT_TRUE(driver->startNcFile(program(kHomeJob).c_str(), 0));
    ASSERT_TRUE(inHomeWait());
    const auto begun = std::chrono::steady_clock::now();
    if (GetParam().unplug) {
        bus.unplug(controller);
        CNCDeviceBroadcast b;
        b.deviceType = CNC_DEVICE_TYPE_INTERFACE;
        const std::string path = "usb#VID_4670&PID_4359#" + controller->identity().serial + "#1-2";
        std::snprintf(b.devicePath, sizeof b.devicePath, "%s", path.c_str());
        EXPECT_EQ(driver->onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &b), -1);
    } else {
        driver->closePort();
    }
    errors.forbidden = true;
    // Well inside the wait's own time-out (500 s, shortened to 5 s here).
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
    EXPECT_FALSE(driver->isPortOpen());
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_TRUE(logHas("加工过程因端口掉落或通信失败或等待超时而结束"));
}

INSTANTIATE_TEST_SUITE_P(Ends, HomeWaitEnded,
                         ::testing::Values(HomeWaitEnd{"closePort", false}, HomeWaitEnd{"unplug", true}),
                         [](const ::testing::TestParamInfo<HomeWaitEnd>& i) { return std::string(i.param.name); });

TEST_F(Stopping, G28WaitEndsWithItsTimeOut)
{
    start(2000.0, homeShort);
    ASSERT_TRUE(driver->startNcFile(program(kHomeJob).c_str(), 0));
    ASSERT_TRUE(inHomeWait());
    setDriverTimeScale(0.001);  // the 500 s wait becomes half a second
    ASSERT_TRUE(jobEnded());
    setDriverTimeScale(0.01);
    EXPECT_TRUE(logHas("加工过程因端口掉落或通信失败或等待超时而结束"));
    EXPECT_TRUE(driver->isPortOpen());
    // Nothing after the G28 line went out.
    const auto sent = programLines();
    const auto g28 = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.find("G28") != std::string::npos; });
    ASSERT_NE(g28, sent.end());
    EXPECT_TRUE(std::none_of(g28 + 1, sent.end(), [](const std::string& l) { return l.rfind("N", 0) == 0; }));
}

// Keeps the receive thread at the line it is passing on while held (the driver has stored the
// line's values by then).
class HeldMessages : public TarnTest::Errors {
public:
    void onMessage(const char* line, int length) override
    {
        {
            std::unique_lock<std::mutex> lock(holdMutex);
            waiting = true;
            released.wait(lock, [&] { return !holding || passing > 0; });
            waiting = false;
            if (holding)
                --passing;
        }
        Errors::onMessage(line, length);
    }
    void hold(bool on)
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        holding = on;
        passing = 0;
        released.notify_all();
    }
    // Still held, lets the line it holds and lines-1 more go: it then holds the next line.
    void let(int lines)
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        passing += lines;
        released.notify_all();
    }

    // The receive thread waits here: what comes after the line it holds waits for it.
    bool holdsALine()
    {
        std::lock_guard<std::mutex> lock(holdMutex);
        return holding && waiting;
    }

private:
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = false;
    bool waiting = false;
    int passing = 0;
};

// The reader held behind a backlog of reports made before the job's lines went out.
class ReportsBehind : public Stopping {
protected:
    bool arrived(const char* text)
    {
        const auto sent = programLines();
        return std::any_of(sent.begin(), sent.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void holdBehindReports(double fv = 2000.0)
    {
        start(fv);
        controller->clearTranscript();
        driver->setCallBack(&held);
        held.hold(true);
        ASSERT_TRUE(waitUntil([&] { return controller->pendingToHost() > 4 * UsbLink::kRingSize; }));
    }
    // Lets the reader go once the job waits for a report (its request, or a second for a wait
    // that sends none), and returns when every report on its way has been read.
    void letGoOnceTheJobWaits()
    {
        waitUntil([&] { return arrived("{\"fv\":n}"); }, std::chrono::seconds(1));
        held.hold(false);
        ASSERT_TRUE(waitUntil([&] { return controller->pendingToHost() == 0 && driver->link().ringFill() == 0; }));
    }
    // The wait's 500 s are half a second while the reader is held. Without the catch-up the wait
    // gives up once they have run out (an error is reported); with it, it waits on until the reader
    // has caught up. Then the reader goes.
    void runOutTheWaitWhileHeld()
    {
        setDriverTimeScale(0.001);
        waitUntil([&] { return !held.get().empty(); }, std::chrono::seconds(2));
        setDriverTimeScale(0.01);
        held.hold(false);
    }
    void TearDown() override
    {
        held.hold(false);
        Stopping::TearDown();
    }
    HeldMessages held;
};

// The state reported before the lines ahead of a raw line arrived says nothing about them, however
// many such reports are still on their way: with the reader behind a backlog of them and no report
// made after the lines, the G28 line waits; once reports come again it runs as usual.
TEST_F(ReportsBehind, ARawLineWaitsForReportsFromAfterTheLinesBeforeIt)
{
    holdBehindReports();
    protocol->setReportInterval(std::chrono::hours(1));
    ASSERT_TRUE(driver->startNcFile(program(kHomeJob).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return arrived("G97"); }));
    letGoOnceTheJobWaits();
    EXPECT_FALSE(waitUntil([&] { return arrived("G28"); }, std::chrono::milliseconds(200)));
    protocol->setReportInterval(std::chrono::milliseconds(100));
    ASSERT_TRUE(jobEnded());
    EXPECT_TRUE(logHas("加工过程正常结束"));
    const ZySim::MachineStatus st = protocol->motion()->status();
    EXPECT_NEAR(st.mpo[0], 5.0, 1e-3);
    EXPECT_NEAR(st.mpo[2], 0.0, 1e-3);
}

// A job whose lines have all gone out ends only on what the controller reported after them: the
// reports on their way from before say the machine is at rest, while it is still cutting.
TEST_F(ReportsBehind, AJobEndsOnlyOnAReportMadeAfterItsLastLines)
{
    holdBehindReports();
    // A move of few blocks, all sent at once, that lasts two seconds.
    protocol->setMotionSpeed(0.2);
    ASSERT_TRUE(driver->startNcFile(program("G1Z-1F3000\nG1X2F300\n").c_str(), 0));
    letGoOnceTheJobWaits();
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(held.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    EXPECT_NEAR(protocol->motion()->status().pos[0], 2.0, 1e-3);
}

// The end sequence after a stop waits for a report from after it; its time-out is for a
// controller that sends nothing, not for a reader behind a backlog of reports: an answer that
// reached the link in time is taken when the reader gets to it, and the end sequence goes on.
TEST_F(ReportsBehind, TheEndSequenceTakesAnAnswerReadAfterItsTimeOut)
{
    holdBehindReports();
    ASSERT_TRUE(driver->startNcFile(program(moves(3000, "300")).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return driver->machiningState() == 2; }));
    EXPECT_TRUE(driver->stopNc());
    ASSERT_TRUE(waitUntil([&] { return arrived("{\"fv\":n}"); }));
    runOutTheWaitWhileHeld();
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(held.get(), std::vector<int>{});
    EXPECT_TRUE(arrived("G90 G53 G0 Z0"));
    EXPECT_EQ(held.jobEnds(), std::vector<int>{CNC_JOB_END_STOP});
}

// The wait after a G28 line is for a controller that does not come home, not for a reader behind a
// backlog of reports: the axes reported home in time, read after the wait's time ran out, and the
// job goes on past the G28 line.
TEST_F(ReportsBehind, TheG28WaitTakesHomeReadAfterItsTimeOut)
{
    start(2000.0, homeShort);
    driver->setCallBack(&held);
    ASSERT_TRUE(driver->startNcFile(program(kHomeJob).c_str(), 0));
    ASSERT_TRUE(inHomeWait());
    held.hold(true);
    ASSERT_TRUE(waitUntil([&] { return held.holdsALine(); }));
    // Z comes home while the reader is held, behind a backlog of reports.
    ASSERT_EQ(protocol->motion()->receiveLine("G90 G53 G0 Z0"), ZySim::LineOutcome::Accepted);
    ASSERT_TRUE(waitUntil([&] {
        return std::fabs(protocol->motion()->status().mpo[2]) < 1e-6 && controller->pendingToHost() > 4 * UsbLink::kRingSize;
    }));
    runOutTheWaitWhileHeld();
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(held.get(), std::vector<int>{});
    EXPECT_EQ(held.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    EXPECT_NEAR(protocol->motion()->status().mpo[0], 5.0, 1e-3);
}

static std::string firmwareName(const ::testing::TestParamInfo<double>& i) { return i.param < 2000 ? "fv1999" : "fv2000"; }

namespace {

// The program bytes the controller has received.
std::size_t programBytes(const Arrivals& all)
{
    std::size_t bytes = 0;
    for (const auto& a : all)
        if (programStream(a))
            bytes += a.second.size() + 1;
    return bytes;
}

}  // namespace

class ReportsBehindRoom : public ReportsBehind, public ::testing::WithParamInterface<double> {};

// A report read after a batch went out may have been made before the batch arrived: its free space
// does not count the batch. The controller stands still with the job's first batches in its
// buffer, and the reader, behind reports from before the job, stores one of them (free space
// 32768): the driver sends nothing the controller has no room for, and the job runs on once the
// reader has caught up.
TEST_P(ReportsBehindRoom, AReportFromBeforeABatchGivesNoRoomForAnother)
{
    holdBehindReports(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    protocol->motion()->setStalled(true);
    ASSERT_TRUE(driver->startNcFile(program(moves(6000, "3000", "0.5")).c_str(), 0));
    // Its first batch or chunk (20000 bytes) has arrived; a second would not fit.
    ASSERT_TRUE(waitUntil([&] { return programBytes(controller->arrivals()) >= 20000; }));
    held.let(1);
    // Without the right count the driver sends at once, into a full buffer.
    waitUntil([&] { return protocol->roomRefusals() > 0; }, std::chrono::seconds(1));
    EXPECT_EQ(protocol->roomRefusals(), 0);
    held.hold(false);
    protocol->motion()->setStalled(false);
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(protocol->roomRefusals(), 0);
    EXPECT_EQ(held.get(), std::vector<int>{});
    EXPECT_EQ(held.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    if (HasFailure())
        std::fprintf(stderr, "%s", driverDump().c_str());
}

INSTANTIATE_TEST_SUITE_P(Firmware, ReportsBehindRoom, ::testing::Values(1999.5, 2000.0), firmwareName);

class CloseMidJob : public Stopping, public ::testing::WithParamInterface<double> {};

// The job ends as a lost port and is waited for; then the internal stop, then the link closes.
TEST_P(CloseMidJob, EndsItAsALostPortWithoutTheEndSequence)
{
    start(GetParam());
    runUntilRunning(moves(3000, "300"));
    controller->clearTranscript();
    driver->closePort();
    errors.forbidden = true;
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_TRUE(logHas("加工过程因端口掉落或通信失败或等待超时而结束"));
    EXPECT_FALSE(logHas("加工过程因手工停止而结束"));
    const auto sent = programLines();
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), "G90 G53 G0 X0Y0") == sent.end());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), GetParam() < 2000 ? "M30" : "G109");  // the internal stop comes last
}

INSTANTIATE_TEST_SUITE_P(Firmware, CloseMidJob, ::testing::Values(1999.5, 2000.0),
                         firmwareName);

// ---------------------------------------------------------------------------------------------
class PreambleStop : public Stopping, public ::testing::WithParamInterface<double> {
protected:
    // Starts a resume on a thread of its own; returns once the preamble is under way.
    void resumeOnAThread()
    {
        controller->clearTranscript();
        starter = std::thread([this] { started = driver->startNcFile(program(moves(20, "300")).c_str(), 5) ? 1 : 0; });
        ASSERT_TRUE(controller->waitForLines(ZySim::kEpProgram, 4, std::chrono::seconds(10)));
    }
    void TearDown() override
    {
        if (starter.joinable())
            starter.join();
        Stopping::TearDown();
    }
    std::thread starter;
    std::atomic<int> started{-1};
};

TEST_P(PreambleStop, StopEndsTheStartAndTheNextStartWorks)
{
    start(GetParam());
    resumeOnAThread();
    EXPECT_TRUE(driver->stopNc());
    starter.join();
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
    EXPECT_EQ(driver->getNcLineCount(), 0);
    const auto immediate = controller->lines(ZySim::kEpImmediate);
    EXPECT_NE(std::find(immediate.begin(), immediate.end(), "!%"), immediate.end());
    const Arrivals all = controller->arrivals();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), programStream));

    ASSERT_TRUE(driver->startNcFile(program(moves(4, "3000")).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_TRUE(logHas("加工过程正常结束"));
}

TEST_P(PreambleStop, CloseEndsTheStartAndNothingCallsBackAfter)
{
    start(GetParam());
    resumeOnAThread();
    driver->closePort();
    errors.forbidden = true;
    EXPECT_EQ(driver->machiningState(), 0);
    starter.join();
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(driver->getNcLineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, PreambleStop, ::testing::Values(1999.5, 2000.0),
                         firmwareName);

// ---------------------------------------------------------------------------------------------
namespace {

// Two things at once on one driver, and what each must come to.
struct RaceCase {
    const char* name;
    std::function<void(Stopping&, Brannok&, TarnTest::Errors&, const std::wstring& job)> run;
};

}  // namespace

class Races : public Stopping, public ::testing::WithParamInterface<RaceCase> {
public:
    void body()
    {
        start(2000.0);
        GetParam().run(*this, *driver, errors, program(moves(3000, "300")));
    }
    ZySim::Protocol& sim() { return *protocol; }
    ZySim::Controller& device() { return *controller; }
    bool ended() { return jobEnded(); }
};

TEST_P(Races, Outcome) { body(); }

namespace {

// Runs a and b at the same moment on two threads.
void together(const std::function<void()>& a, const std::function<void()>& b)
{
    std::atomic<int> ready{0};
    auto go = [&ready](const std::function<void()>& f) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        f();
    };
    std::thread ta(go, a);
    std::thread tb(go, b);
    ta.join();
    tb.join();
}

// A callback that, on its first call, replaces itself with next (which may be null).
class Replacing : public Tarn_IF {
public:
    Replacing(Brannok& d, Tarn_IF* n) : driver(d), next(n) {}
    void onMessage(const char*, int) override { call(); }
    void onRuntime(_CNCRuntimeCoefs*) override { call(); }
    void onError(CNCError) override { call(); }
    void onProbeResult(const CNCPrbResult*) override { call(); }
    void onConnectionChanged(bool) override { call(); }
    void onIoChanged(int, bool) override { call(); }
    void call()
    {
        if (replaced.load()) {
            ++callsAfter;
            return;
        }
        driver.setCallBack(next);
        replaced = true;
    }
    // A call already under way on another thread may finish; none begins later, while the status
    // thread reports every 100 ms (1 ms here).
    void expectNoLaterCalls()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int settled = callsAfter.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(callsAfter.load(), settled);
        EXPECT_LE(settled, 1);
    }
    Brannok& driver;
    Tarn_IF* next;
    std::atomic<bool> replaced{false};
    std::atomic<int> callsAfter{0};
};

class Counting : public Tarn_IF {
public:
    void onMessage(const char*, int) override { ++calls; }
    void onRuntime(_CNCRuntimeCoefs*) override { ++calls; }
    void onError(CNCError) override { ++calls; }
    void onProbeResult(const CNCPrbResult*) override { ++calls; }
    void onConnectionChanged(bool) override { ++calls; }
    void onIoChanged(int, bool) override { ++calls; }
    std::atomic<int> calls{0};
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, Races,
    ::testing::Values(
        RaceCase{"startRacingClose",
                 [](Stopping& f, Brannok& d, TarnTest::Errors& e, const std::wstring&) {
                     const std::string id = d.rememberedId();
                     // A long program: its preparation takes a while, and the close comes during it.
                     const std::wstring large = f.program(moves(20000, "300"));
                     for (int round = 0; round < 6; ++round) {
                         bool started = false;
                         together([&] { started = d.startNcFile(large.c_str(), 0); },
                                  [&] {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(1 << round));
                                      d.closePort();
                                  });
                         // Whichever came first: the job is over once both have returned.
                         d.closePort();
                         e.forbidden = true;
                         EXPECT_FALSE(d.isPortOpen()) << round;
                         EXPECT_EQ(d.machiningState(), 0) << round << " started " << started;
                         EXPECT_EQ(d.getNcLineCount(), 0) << round;
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         e.forbidden = false;
                         ASSERT_EQ(TarnTest::openForJobs(d, id), 1);
                         ASSERT_TRUE(waitUntil([&] { return d.workingState() == CNC_FREE_RUN; }));
                     }
                 }},
        RaceCase{"twoStarts",
                 [](Stopping& f, Brannok& d, TarnTest::Errors&, const std::wstring& job) {
                     std::atomic<int> accepted{0};
                     for (int round = 0; round < 6; ++round) {
                         accepted = 0;
                         together([&] { accepted += d.startNcFile(job.c_str(), 0); },
                                  [&] { accepted += d.startNcFile(job.c_str(), 0); });
                         EXPECT_EQ(accepted.load(), 1) << round;
                         d.stopNc();
                         ASSERT_TRUE(static_cast<Races&>(f).ended()) << round;
                     }
                 }},
        RaceCase{"startAndScript",
                 [](Stopping& f, Brannok& d, TarnTest::Errors&, const std::wstring& job) {
                     for (int round = 0; round < 6; ++round) {
                         bool job1 = false, script = false;
                         // The probe runs until the stop: the script lasts as long as the job.
                         together([&] { job1 = d.startNcFile(job.c_str(), 0); },
                                  [&] { script = d.runGCodeScript("G38.2Z-1000F100\n"); });
                         EXPECT_FALSE(job1 && script) << round;
                         EXPECT_TRUE(job1 || script) << round;
                         if (job1 || script)
                             d.stopNc();
                         ASSERT_TRUE(static_cast<Races&>(f).ended()) << round;
                         ASSERT_TRUE(waitUntil([&] { return d.workingState() == CNC_FREE_RUN; }));
                     }
                 }},
        RaceCase{"changeToolRacingClose",
                 [](Stopping&, Brannok& d, TarnTest::Errors& e, const std::wstring&) {
                     bool changed = true;
                     std::thread worker([&] { changed = d.changeTool(2, nullptr); });
                     ASSERT_TRUE(waitUntil([&] {
                         _CNCRuntimeCoefs r;
                         d.getRuntimeCoefs(&r);
                         return r.toolChanging == 1;
                     }));
                     d.closePort();
                     e.forbidden = true;
                     worker.join();
                     EXPECT_FALSE(changed);
                     EXPECT_FALSE(d.isPortOpen());
                 }},
        RaceCase{"refreshDuringAJob",
                 [](Stopping& f, Brannok& d, TarnTest::Errors&, const std::wstring& job) {
                     auto& r = static_cast<Races&>(f);
                     ASSERT_TRUE(d.startNcFile(job.c_str(), 0));
                     ASSERT_TRUE(waitUntil([&] { return d.machiningState() == 2; }));
                     r.device().clearTranscript();
                     EXPECT_FALSE(d.refreshMachineData());
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     const auto immediate = r.device().lines(ZySim::kEpImmediate);
                     EXPECT_TRUE(std::find(immediate.begin(), immediate.end(), "!%") == immediate.end());
                     EXPECT_EQ(d.machiningState(), 2);
                     d.stopNc();
                     ASSERT_TRUE(r.ended());
                     EXPECT_TRUE(d.refreshMachineData());  // free again
                     ASSERT_TRUE(waitUntil([&] { return d.exchangeState() == 0; }));
                 }},
        RaceCase{"setCallBackInsideACallback",
                 [](Stopping& f, Brannok& d, TarnTest::Errors&, const std::wstring&) {
                     Counting& second = f.keptCallback<Counting>();
                     Replacing& first = f.keptCallback<Replacing>(d, &second);
                     d.setCallBack(&first);
                     ASSERT_TRUE(waitUntil([&] { return second.calls.load() > 0; }));
                     first.expectNoLaterCalls();
                     d.setCallBack(nullptr);
                 }},
        RaceCase{"setCallBackToNullInsideACallback",
                 [](Stopping& f, Brannok& d, TarnTest::Errors&, const std::wstring&) {
                     Replacing& first = f.keptCallback<Replacing>(d, nullptr);
                     d.setCallBack(&first);
                     ASSERT_TRUE(waitUntil([&] { return first.replaced.load(); }));
                     first.expectNoLaterCalls();
                     d.setCallBack(nullptr);
                 }}),
    [](const ::testing::TestParamInfo<RaceCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
TEST_F(Stopping, RuntimeRecordWithoutABufferGetsNone)
{
    start(2000.0);
    protocol->raiseError(213, "spindle");
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.erSt == 213;
    }));
    _CNCRuntimeCoefs r;
    r.erMsg = nullptr;
    driver->getRuntimeCoefs(&r);
    EXPECT_EQ(r.erMsg, nullptr);
    char own[CNC_RUNTIME_MSG_SIZE] = {};
    r.erMsg = own;
    driver->getRuntimeCoefs(&r);
    EXPECT_EQ(r.erMsg, own);
    EXPECT_NE(std::string(own).find("spindle"), std::string::npos);
}

// A controller that takes nothing: the write waits through its retries until the link closes.
TEST_F(Stopping, CloseEndsTheRetriesOfAStalledWrite)
{
    auto c = plug(1);
    UsbLink link(backend);
    ASSERT_EQ(link.openBySerial(c->identity().serial.c_str()), 1);
    c->setLineGate([](std::uint8_t, const std::string&) { return false; });
    setDriverTimeScale(1.0);  // five tries of 5 s each
    std::atomic<bool> written{false};
    int result = -1;
    const auto begun = std::chrono::steady_clock::now();
    std::thread writer([&] {
        const std::string line = "G1X1\n";
        int sent = 0;
        result = link.write(reinterpret_cast<const std::uint8_t*>(line.data()), int(line.size()), &sent,
                            ZySim::kEpProgram);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());
    link.close();
    writer.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, UsbLink::kWriteTimeout);
}

// A controller that stops answering while the job waits for it to come to rest before a line the
// planner hands back or a tool change (its moves held up for good): the job ends for the silence
// without sitting out the wait's own time-out, and what came next does not go.
struct SilentWait {
    const char* name;
    double fv;
    const char* job;
    const char* never;  // no program line holds it
};

class SilenceDuringWait : public Stopping, public ::testing::WithParamInterface<SilentWait> {};

TEST_P(SilenceDuringWait, EndsTheJobThere)
{
    const SilentWait c = GetParam();
    start(c.fv);
    protocol->motion()->setStalled(true);
    ASSERT_TRUE(driver->startNcFile(program(c.job).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return logHas("进入等待"); }));
    controller->setAnswering(false);
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PORT});
    EXPECT_TRUE(logHas("控制器停止应答"));
    const auto lines = TarnTest::logTexts(operationLog());
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("等待失败", 0) == 0 || l.rfind("CNC加工线程中换刀异常", 0) == 0;
    })) << "the wait ran out its time-out";
    const auto sent = programLines();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [&](const std::string& l) { return l.find(c.never) != std::string::npos; }));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SilenceDuringWait,
    ::testing::Values(SilentWait{"home_planned", 2000.0, kHomeJob, "G28"},
                      SilentWait{"tool_planned", 2000.0, "G1Z-1F3000\nG1X20\nT2\nG1X5\nM30\n", "G38"},
                      SilentWait{"tool_raw", 1999.5, "G1Z-1F3000\nG1X20\nT2\nG1X5\nM30\n", "G38"}),
    [](const ::testing::TestParamInfo<SilentWait>& i) { return std::string(i.param.name); });
