// A controller that leaves the bus with no removal notice, or stays on it and stops answering,
// ends its job as a communication failure at the line it last reported, while a second machine
// runs on to its own end; nothing of the job's driver runs on after that end. One that falls silent
// while a job's start waits for it ends the start the same way. A controller that answers late but
// answers ends nothing.

#include "Brannok.h"
#include "JobFixture.h"
#include "UsbSystem.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

// Named: the unity build puts other tests' files beside this one.
namespace WatchdogCases {

// The driver's reports as a job page takes them: the line of the last status report, closings.
class Watched : public TarnTest::Errors {
public:
    void onMessage(const char* line, int length) override
    {
        Errors::onMessage(line, length);
        const char* sr = line ? std::strstr(line, "\"sr\":{") : nullptr;
        const char* at = sr ? std::strstr(sr, "\"line\":") : nullptr;
        if (at)
            lastLine = std::atoi(at + 7);
    }
    void onConnectionChanged(bool connected) override
    {
        Errors::onConnectionChanged(connected);
        if (!connected)
            ++closings;
    }
    std::atomic<int> lastLine{-1};
    std::atomic<int> closings{0};
};

std::set<int> processThreads()
{
    std::set<int> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ids.insert(std::atoi(e->d_name));
        ::closedir(dir);
    }
    return ids;
}

std::set<int> minus(const std::set<int>& a, const std::set<int>& b)
{
    std::set<int> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::set<int> alive(const std::set<int>& ids) { return minus(ids, minus(ids, processThreads())); }

// User and system time of these threads, in clock ticks (fields 14 and 15 of their stat).
long long cpuTicks(const std::set<int>& ids)
{
    long long total = 0;
    for (int id : ids) {
        std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14)
                total += std::atoll(field.c_str());
    }
    return total;
}

// Short moves: the machine runs each in about 2 ms at 100 times real time.
std::string moves(int count)
{
    std::string text = "G1Z-1F600\n";
    for (int i = 0; i < count; ++i)
        text += std::string("G1X") + (i % 2 ? "2" : "0") + "\n";
    return text + "M30\n";
}

struct Machine {
    Watched callback;  // outlives the driver, which calls it until it is gone
    std::shared_ptr<ZySim::Controller> controller;
    std::unique_ptr<ZySim::Protocol> protocol;
    std::unique_ptr<Brannok> driver;
    std::set<int> connection;  // the driver's threads from its open
    std::set<int> job;         // and from its job's start
};

class Watchdog : public TarnTest::DriverTest {
protected:
    void TearDown() override
    {
        for (auto& m : machines) {
            m->driver->closePort();
            m->driver->setCallBack(nullptr);
            m->driver.reset();
        }
        machines.clear();
        setControllerSilenceLimit(std::chrono::milliseconds(0));
        DriverTest::TearDown();
    }
    Machine& connect(unsigned n, double fv, double speed = 100.0)
    {
        auto m = std::make_unique<Machine>();
        m->controller = plug(n);
        m->protocol = std::make_unique<ZySim::Protocol>(m->controller);
        ZySim::MachineConfig config = ZySim::MachineConfig::standard();
        config.firmwareVersion = fv;
        m->protocol->attachMotion(config, speed);
        m->driver = std::make_unique<Brannok>();
        m->driver->setCallBack(&m->callback);
        const std::set<int> before = processThreads();
        EXPECT_EQ(TarnTest::openForJobs(*m->driver, m->controller->identity().serial), 1);
        EXPECT_TRUE(waitUntil([&] {
            _CNCRuntimeCoefs r;
            m->driver->getRuntimeCoefs(&r);
            return m->driver->workingState() == CNC_FREE_RUN && r.fv == fv;
        }));
        m->connection = minus(processThreads(), before);
        machines.push_back(std::move(m));
        return *machines.back();
    }
    std::wstring file(const std::string& name, const std::string& text)
    {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return std::wstring(path.begin(), path.end());
    }
    // Starts a job and counts the threads it brings among the driver's own.
    void start(Machine& m, const std::wstring& path)
    {
        const std::set<int> before = processThreads();
        ASSERT_TRUE(m.driver->startNcFile(path.c_str(), 0));
        ASSERT_TRUE(waitUntil([&] { return m.callback.lastLine.load() > 1; }));
        m.job = minus(processThreads(), before);
    }
    static bool ended(Machine& m, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return waitUntil([&] { return !m.callback.jobEndInfos().empty() && m.driver->machiningState() == 0; },
                         limit);
    }
    long logged(Machine& m, const std::string& text)
    {
        const auto lines =
            TarnTest::logTexts(folder.file("Temp/Operation_" + m.controller->identity().serial + ".log"));
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // The end of the driver's log, for a test that failed.
    std::string logTail(Machine& m, std::size_t n = 30)
    {
        const auto lines =
            TarnTest::logTexts(folder.file("Temp/Operation_" + m.controller->identity().serial + ".log"));
        std::string out;
        for (std::size_t i = lines.size() - std::min(n, lines.size()); i < lines.size(); ++i)
            out += lines[i] + "\n";
        return out;
    }
    std::vector<std::unique_ptr<Machine>> machines;
};

struct Failure {
    const char* name;
    double fv;
    bool leavesBus;  // else it stays plugged and stops answering
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class ControllerFailure : public Watchdog, public ::testing::WithParamInterface<Failure> {};

TEST_P(ControllerFailure, EndsItsJobAtItsLastReportedLineWhileTheOtherMachineRunsOn)
{
    const Failure f = GetParam();
    Machine& failing = connect(1, f.fv);
    Machine& other = connect(2, f.fv);
    start(failing, file("long.NC", moves(2000)));
    start(other, file("short.NC", moves(400)));
    ASSERT_TRUE(waitUntil([&] { return failing.callback.lastLine.load() >= 20; }));
    if (f.leavesBus)
        ASSERT_TRUE(bus.unplug(failing.controller));  // no removal notice reaches the driver
    else
        failing.controller->setAnswering(false);

    ASSERT_TRUE(ended(failing));
    const auto infos = failing.callback.jobEndInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].reason, CNC_JOB_END_PORT);
    EXPECT_GE(infos[0].line, 20);
    EXPECT_EQ(infos[0].line, failing.callback.lastLine.load());
    EXPECT_STREQ(infos[0].text, f.leavesBus ? "" : "控制器停止应答") << logTail(failing);
    const auto errors = failing.callback.get();
    EXPECT_NE(std::find(errors.begin(), errors.end(), CNC_SYS_ERR_PORT), errors.end());
    EXPECT_EQ(logged(failing, "加工过程因端口掉落或通信失败或等待超时而结束"), 1);

    if (f.leavesBus) {
        // The port closes and every thread of the driver ends; its late removal notice is its own.
        EXPECT_TRUE(waitUntil([&] { return alive(failing.connection).empty() && alive(failing.job).empty(); }))
            << alive(failing.connection).size() << " " << alive(failing.job).size();
        EXPECT_FALSE(failing.driver->isPortOpen());
        EXPECT_EQ(failing.callback.closings.load(), 1);
        CNCDeviceBroadcast removal;
        makeDeviceBroadcast(removal, CNC_USB_VENDOR, CNC_USB_PRODUCT, failing.controller->identity().serial, "sim");
        EXPECT_EQ(failing.driver->onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &removal), -1);
        EXPECT_EQ(failing.driver->onPortEvent(CNC_DEVICE_REMOVE_COMPLETE, &removal), 0);
    } else {
        // The controller was told to stop what it still runs; the port stays open, the job's
        // threads end and what runs of the driver is what runs of any connected one at rest.
        EXPECT_GE(failing.protocol->stopsReceived(), 1);
        EXPECT_TRUE(failing.driver->isPortOpen());
        EXPECT_EQ(failing.callback.closings.load(), 0);
        EXPECT_FALSE(failing.job.empty());
        EXPECT_TRUE(waitUntil([&] { return alive(failing.job).empty(); })) << alive(failing.job).size();
        setDriverTimeScale(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::set<int> left = alive(failing.connection);
        const long long before = cpuTicks(left);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A thread that spins takes all of the half second (50 ticks at 100 per second).
        EXPECT_LE(cpuTicks(left) - before, ::sysconf(_SC_CLK_TCK) / 10);
    }

    ASSERT_TRUE(ended(other));
    EXPECT_EQ(other.callback.jobEndInfos().at(0).reason, CNC_JOB_END_PROGRAM);
    EXPECT_TRUE(other.callback.get().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ControllerFailure,
                         ::testing::Values(Failure{"plannedLeavesTheBus", 2000.0, true},
                                           Failure{"rawLeavesTheBus", 1999.5, true},
                                           Failure{"plannedStopsAnswering", 2000.0, false},
                                           Failure{"rawStopsAnswering", 1999.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reports that stop for many times the silence limit, while the controller still answers what it
// is asked, end nothing: the job (held for want of room, which only reports give) runs to its end
// once they come again.
TEST_F(Watchdog, AControllerThatAnswersLateButAnswersEndsNothing)
{
    Machine& m = connect(1, 2000.0);
    start(m, file("job.NC", moves(400)));
    m.protocol->setReportInterval(std::chrono::hours(1));
    // Each question comes after a silence of the limit, the silence after its answer as long again.
    const char* asked = "控制器长时间无应答,询问控制器";
    EXPECT_TRUE(waitUntil([&] { return logged(m, asked) >= 4 || !m.callback.jobEndInfos().empty(); }));
    EXPECT_GE(logged(m, asked), 4);
    EXPECT_TRUE(m.callback.jobEndInfos().empty());
    m.protocol->setReportInterval(std::chrono::milliseconds(100));
    ASSERT_TRUE(ended(m));
    EXPECT_EQ(m.callback.jobEndInfos().at(0).reason, CNC_JOB_END_PROGRAM);
    EXPECT_TRUE(m.callback.get().empty());
}

// ---------------------------------------------------------------------------------------------
// Before the job's monitor runs: a controller that falls silent while the start waits for it ends
// the start as it ends a running job, within twice the silence limit rather than the wait's own
// time-out, with the stop sent and nothing of the start after it.
enum class StartWait { HeldResume, HeldRunOut, RestBeforePreamble, PreambleEnd, ToolProbe };

struct SilentStart {
    const char* name;
    double fv;
    StartWait wait;
};

void PrintTo(const SilentStart& c, std::ostream* os) { *os << c.name; }

// Slow moves before the third line: a resume from it moves back to them at F2.
constexpr const char* kResumed = "G90 G54\nG1 X10 Y2 F2\nG1 X11\nG1 X12\nM30\n";

class Starting : public TarnTest::SimulatedJob {
protected:
    void TearDown() override
    {
        if (driver)
            driver->closePort();  // ends a start still waiting
        if (starter.joinable())
            starter.join();
        SimulatedJob::TearDown();
    }
    // The start on a thread of its own, as the job page's start thread runs it.
    void startOnAThread(const char* text, int startLine)
    {
        const std::wstring path = program(text);
        starter = std::thread([this, path, startLine] { started = driver->startNcFile(path.c_str(), startLine) ? 1 : 0; });
    }
    long logged(const std::string& text)
    {
        const auto lines = TarnTest::logTexts(operationLog());
        return std::count(lines.begin(), lines.end(), text);
    }
    // Whether the driver has gone into a wait since it sent a line beginning with this.
    bool waitingAfter(const std::string& sent)
    {
        const auto lines = TarnTest::logTexts(operationLog());
        const auto at = std::find_if(lines.rbegin(), lines.rend(),
                                     [&](const std::string& l) { return l.rfind("SendCmd:" + sent, 0) == 0; });
        return at != lines.rend() && std::find(lines.rbegin(), at, "进入等待") != at;
    }
    bool driverSees(int stat)
    {
        return waitUntil([&] {
            _CNCRuntimeCoefs r;
            driver->getRuntimeCoefs(&r);
            return r.stat == stat;
        });
    }
    bool sentLineBeginning(const std::string& text)
    {
        return waitUntil([&] {
            const auto sent = programLines();
            return std::any_of(sent.begin(), sent.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; });
        });
    }
    std::thread starter;
    std::atomic<int> started{-1};
};

class SilenceDuringStart : public Starting, public ::testing::WithParamInterface<SilentStart> {};

TEST_P(SilenceDuringStart, EndsTheStartAsItEndsARunningJob)
{
    const SilentStart c = GetParam();
    start(c.fv);
    auto& told = keptCallback<TarnTest::ToldWhileHeld>(*driver);
    driver->setCallBack(&told);
    // The silence limit's 2 s are 200 ms, so the rule ends the start after about 400 ms; the
    // shortest of the start's own time-outs (the preamble's last wait, 30 s) is 3 s. An end before
    // three quarters of that is the rule's, with room for a loaded machine.
    setDriverTimeScale(0.1);
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(driverScaled(std::chrono::seconds(30))) * 3 / 4;
    ASSERT_LT(4 * driverScaled(controllerSilenceLimit()), bound);
    const auto silence = [&] {
        controller->setAnswering(false);
        protocol->motion()->setStalled(true);
    };
    switch (c.wait) {
    case StartWait::HeldResume:  // the wait for a report after the resume
        ASSERT_NO_FATAL_FAILURE(holdMove("G1 X30 F600"));
        silence();
        startOnAThread(kResumed, 0);
        break;
    case StartWait::HeldRunOut:  // the wait for the resumed move to run out
        ASSERT_NO_FATAL_FAILURE(holdMove("G1 X10 F2"));
        startOnAThread(kResumed, 0);
        ASSERT_TRUE(waitUntil([&] { return logged("进入等待") > 0; }));
        silence();
        break;
    case StartWait::RestBeforePreamble:  // a move under way when a resume begins
        ASSERT_TRUE(driver->sendCommand("G1 X10 F2\n"));
        ASSERT_TRUE(driverSees(CM_RUN));
        protocol->motion()->setStalled(true);
        startOnAThread(kResumed, 3);
        ASSERT_TRUE(waitUntil([&] { return logged("进入等待") > 0; }));
        silence();
        break;
    case StartWait::PreambleEnd:  // the preamble's last wait, its moves under way
        startOnAThread(kResumed, 3);
        ASSERT_TRUE(sentLineBeginning("G1 Z"));
        protocol->motion()->setStalled(true);
        ASSERT_TRUE(waitUntil([&] { return waitingAfter("G1 Z"); }));
        silence();
        break;
    case StartWait::ToolProbe: {  // the preamble's tool change, its first probe under way
        _CNCMachineParams p;
        ASSERT_TRUE(driver->readMachineData(&p));
        p.FastProbeSpeed = 2;
        ASSERT_TRUE(driver->writeMachineData(&p));
        startOnAThread(kResumed, 3);
        ASSERT_TRUE(sentLineBeginning("G91 G38."));
        silence();
        break;
    }
    }
    const std::size_t before = controller->arrivals().size();

    ASSERT_TRUE(waitUntil([&] { return started.load() >= 0; }, bound)) << driverDump();
    EXPECT_EQ(started.load(), 0);
    const auto infos = told.jobEndInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].reason, CNC_JOB_END_PORT);
    EXPECT_STREQ(infos[0].text, "控制器停止应答");
    EXPECT_EQ(told.get(), std::vector<int>{CNC_SYS_ERR_PORT});
    // Both told while the start still held the job, in the silence's end state.
    EXPECT_EQ(told.states(), (std::vector<int>{6, 6}));
    EXPECT_EQ(logged("控制器长时间无应答,询问控制器"), 1);
    EXPECT_EQ(driver->machiningState(), 0);
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
    EXPECT_EQ(driver->getNcLineCount(), 0);
    // The stop, and after it nothing but the rest of the stop.
    const auto all = controller->arrivals();
    const auto stop = std::find_if(all.begin() + static_cast<long>(before), all.end(), [](const auto& a) {
        return a.first == ZySim::kEpImmediate && a.second == "!%";
    });
    ASSERT_NE(stop, all.end());
    const std::vector<std::string> stopLines =
        c.fv < 2000 ? std::vector<std::string>{"!%"} : std::vector<std::string>{"!%", "M30", "G105", "G109"};
    std::vector<std::string> after;
    for (auto a = stop; a != all.end(); ++a)
        after.push_back(a->second);
    EXPECT_EQ(after, stopLines);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SilenceDuringStart,
    ::testing::Values(SilentStart{"heldResume_raw", 1999.5, StartWait::HeldResume},
                      SilentStart{"heldResume_planned", 2000.0, StartWait::HeldResume},
                      SilentStart{"heldRunOut_raw", 1999.5, StartWait::HeldRunOut},
                      SilentStart{"heldRunOut_planned", 2000.0, StartWait::HeldRunOut},
                      SilentStart{"restBeforePreamble_raw", 1999.5, StartWait::RestBeforePreamble},
                      SilentStart{"restBeforePreamble_planned", 2000.0, StartWait::RestBeforePreamble},
                      SilentStart{"preambleEnd_raw", 1999.5, StartWait::PreambleEnd},
                      SilentStart{"preambleEnd_planned", 2000.0, StartWait::PreambleEnd},
                      SilentStart{"toolProbe_raw", 1999.5, StartWait::ToolProbe},
                      SilentStart{"toolProbe_planned", 2000.0, StartWait::ToolProbe}),
    [](const auto& info) { return std::string(info.param.name); });

// Reports that stop while a resume waits for the machine to come to rest, the controller still
// answering what it is asked: the start goes on once they come again, and the job runs to its end.
TEST_F(Starting, AControllerThatAnswersLateDuringTheStartEndsNothing)
{
    start(2000.0);
    setDriverTimeScale(0.1);
    // The driver last heard of a move under way: it waits for rest until reports come again.
    protocol->motion()->setStalled(true);
    ASSERT_TRUE(driver->sendCommand("G1 X3 F300\n"));
    ASSERT_TRUE(driverSees(CM_RUN));
    protocol->setReportInterval(std::chrono::hours(1));
    protocol->motion()->setStalled(false);
    startOnAThread("G90 G54\nG1 X1 F3000\nG1 X2\nG1 X3\nM30\n", 3);
    const char* asked = "控制器长时间无应答,询问控制器";
    EXPECT_TRUE(waitUntil([&] { return logged(asked) >= 3 || started.load() >= 0; }));
    EXPECT_GE(logged(asked), 3);
    EXPECT_TRUE(errors.jobEndInfos().empty());
    protocol->setReportInterval(std::chrono::milliseconds(100));
    starter.join();
    EXPECT_EQ(started.load(), 1);
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    EXPECT_TRUE(errors.get().empty());
}

// Sixteen standard machines at the simulated machine's own speed, with the driver's real waits
// and silence limit: every job ends at its program's end.
TEST_F(Watchdog, SixteenMachinesAtTheDefaultSpeedEndAtTheirProgramsEnd)
{
#if defined(__SANITIZE_THREAD__)
    // Some 500 s of processor time under the thread checker (77 s on 15 cores): the two-machine
    // cases above carry the driver's threads there.
    GTEST_SKIP() << "sixteen planned jobs in real time are too slow under the thread checker";
#endif
    constexpr int kMachines = 16;
    std::vector<std::unique_ptr<ZySim::Machine>> plugged;
    std::vector<std::unique_ptr<Machine>> drivers;
    for (int i = 0; i < kMachines; ++i) {
        plugged.push_back(ZySim::makeStandardMachine(ZySim::Controller::makeSerial(40 + i), ZySim::kStandardMachineSpeed));
        bus.plug(plugged.back()->controller);
    }
    setDriverTimeScale(1.0);
    std::vector<std::thread> opening;
    for (int i = 0; i < kMachines; ++i) {
        drivers.push_back(std::make_unique<Machine>());
        Machine& m = *drivers.back();
        m.controller = plugged[i]->controller;
        m.driver = std::make_unique<Brannok>();
        m.driver->setCallBack(&m.callback);
        opening.emplace_back([&m] { m.driver->openPort(m.controller->identity().serial.c_str(), nullptr); });
    }
    for (auto& t : opening)
        t.join();
    const std::wstring sample = []() {
        const std::string path = std::string(TARN_GOLDEN_DIR) + "/../../../resources/Samples/Coping.NC";
        return std::wstring(path.begin(), path.end());
    }();
    for (auto& m : drivers) {
        ASSERT_TRUE(waitUntil([&] { return m->driver->workingState() == CNC_FREE_RUN; }));
        ASSERT_TRUE(m->driver->startNcFile(sample.c_str(), 0));
    }
    int normal = 0;
    for (auto& m : drivers) {
        ASSERT_TRUE(ended(*m, std::chrono::seconds(120)));
        const auto infos = m->callback.jobEndInfos();
        normal += infos.size() == 1 && infos[0].reason == CNC_JOB_END_PROGRAM;
        EXPECT_TRUE(m->callback.get().empty());
    }
    EXPECT_EQ(normal, kMachines);
    for (auto& m : drivers) {
        m->driver->closePort();
        m->driver->setCallBack(nullptr);
        m->driver.reset();
    }
}

}  // namespace WatchdogCases
