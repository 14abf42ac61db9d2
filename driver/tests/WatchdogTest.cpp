// A controller that leaves the bus with no removal notice, or stays on it and stops answering,
// ends its job as a communication failure at the line it last reported, while a second machine
// runs on to its own end; nothing of the job's driver runs on after that end. A controller that
// answers late but answers ends nothing.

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
