#pragma once
// A driver connected to a simulated controller with its motion layer (100 times as fast as real
// time), a job file, and waiting for a job to end.

#include "Brannok.h"
#include "TestSupport.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace TarnTest {

using namespace ZyCNCLib;

// The room request that goes with a job's start and ends each batch or chunk: how many go depends
// on the room the driver sees, so transcripts leave it out.
inline bool isRoomRequest(const std::string& line) { return line == "{\"rx\":n}"; }

// Keeps the errors; any callback while forbidden is set fails the test.
class Errors : public Tarn_IF {
public:
    void onMessage(const char* line, int) override
    {
        check();
        if (line && std::strstr(line, "\"sr\":{"))
            ++reports;
    }
    void onRuntime(_CNCRuntimeCoefs*) override { check(); }
    void onError(CNCError code) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(code);
    }
    void onProbeResult(const CNCPrbResult*) override { check(); }
    void onConnectionChanged(bool) override { check(); }
    void onIoChanged(int io, bool) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        ios.push_back(io);
    }
    void onJobEnd(int reason) override
    {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        ends.push_back(reason);
    }
    void onJobEndInfo(const CNCJobEndInfo& info) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            endInfos.push_back(info);
        }
        Tarn_IF::onJobEndInfo(info);
    }
    std::vector<CNCJobEndInfo> jobEndInfos()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return endInfos;
    }
    void check()
    {
        if (forbidden.load())
            ADD_FAILURE() << "callback after the port was closed";
    }
    std::atomic<bool> forbidden{false};
    std::atomic<int> reports{0};  // status reports passed on
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    std::vector<int> jobEnds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ends;
    }
    std::vector<int> inputs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ios;
    }
    std::mutex mutex;
    std::vector<int> errors;
    std::vector<int> ends;  // onJobEnd reasons
    std::vector<CNCJobEndInfo> endInfos;
    std::vector<int> ios;   // onIoChanged inputs
};

// The errors, and the machining state the driver was in as it told each end and error: while it
// holds the job (not 0) a close and the next start wait for it, and so come after what it tells.
class ToldWhileHeld : public TarnTest::Errors {
public:
    explicit ToldWhileHeld(Brannok& driver) : driver_(driver) {}
    void onJobEndInfo(const CNCJobEndInfo& info) override
    {
        noteState();
        Errors::onJobEndInfo(info);
    }
    void onError(CNCError code) override
    {
        noteState();
        Errors::onError(code);
    }
    std::vector<int> states()
    {
        std::lock_guard<std::mutex> lock(statesMutex_);
        return states_;
    }

private:
    void noteState()
    {
        std::lock_guard<std::mutex> lock(statesMutex_);
        states_.push_back(driver_.machiningState());
    }
    Brannok& driver_;
    std::mutex statesMutex_;
    std::vector<int> states_;
};

// openPort with the driver's waits at a tenth of their length or more: the parameter read polls
// each reply for 200 rounds, and at the jobs' short scale that is less than a loaded machine may
// take to pass a reply from one thread to the next.
inline int openForJobs(Brannok& driver, const std::string& serial)
{
    const double jobScale = driverTimeScale();
    setDriverTimeScale(std::max(jobScale, 0.1));
    const int opened = driver.openPort(serial.c_str(), nullptr);
    setDriverTimeScale(jobScale);
    return opened;
}

class SimulatedJob : public TarnTest::DriverTest {
protected:
    void start(double fv, const std::function<void(ZySim::MachineConfig&)>& machine = nullptr)
    {
        controller = plug(1);
        protocol = std::make_unique<ZySim::Protocol>(controller);
        ZySim::MachineConfig config = ZySim::MachineConfig::standard();
        config.firmwareVersion = fv;
        if (machine)
            machine(config);
        protocol->attachMotion(config, 100.0);
        driver = std::make_unique<Brannok>();
        driver->setCallBack(&errors);
        ASSERT_EQ(openForJobs(*driver, controller->identity().serial), 1);
        ASSERT_TRUE(waitUntil([&] { return driver->workingState() == CNC_FREE_RUN; })) << driverDump();
        ASSERT_TRUE(waitUntil([&] {
            _CNCRuntimeCoefs r;
            driver->getRuntimeCoefs(&r);
            return r.fv == fv;
        }));
    }
    // What the driver, its link and the controller did, for a test that failed.
    std::string driverDump()
    {
        std::ostringstream s;
        s << "working " << driver->workingState() << " exchange " << driver->exchangeState() << " errors";
        for (int e : errors.get())
            s << ' ' << e;
        s << "\nlink reads " << driver->link().readsEnded() << " arrived " << driver->link().bytesArrived()
          << " taken " << driver->link().bytesTaken() << " reader " << driver->link().isReaderRunning()
          << " pending at the controller " << controller->pendingToHost() << " reports "
          << protocol->reportsSent() << " replies " << protocol->repliesSent() << "\n";
        const auto tail = [&s](const std::vector<std::string>& lines, std::size_t n, const char* what) {
            s << "-- " << what << " (last " << std::min(n, lines.size()) << " of " << lines.size() << ")\n";
            for (std::size_t i = lines.size() - std::min(n, lines.size()); i < lines.size(); ++i)
                s << lines[i] << '\n';
        };
        tail(logTexts(operationLog()), 30, "operation log");
        std::vector<std::string> answers;  // the receive log without its status reports
        for (const std::string& l : logTexts(folder.file("Temp/Receive_" + controller->identity().serial + ".log")))
            if (l.find("\"sr\":{") == std::string::npos)
                answers.push_back(l);
        tail(answers, 12, "received, not reports");
        return s.str();
    }
    std::string operationLog() const
    {
        return folder.file("Temp/Operation_" + controller->identity().serial + ".log");
    }
    void TearDown() override
    {
        if (driver) {
            driver->closePort();
            driver->setCallBack(nullptr);
            driver.reset();
        }
        protocol.reset();
        DriverTest::TearDown();
    }
    std::wstring program(const std::string& text)
    {
        const std::string path = folder.file("job.NC");
        std::ofstream(path, std::ios::binary) << text;
        return std::wstring(path.begin(), path.end());
    }
    // The limit only catches a job that never ends: under the thread sanitizer a planned job
    // runs many times slower.
    bool jobEnded()
    {
        return waitUntil([&] { return driver->machiningState() == 0 && driver->workingState() == CNC_FREE_RUN; },
                         std::chrono::seconds(90));
    }
    std::vector<std::string> programLines() { return controller->lines(ZySim::kEpProgram); }
    // The controller runs the move, then holds it on an operator's feed hold.
    void holdMove(const std::string& move)
    {
        ASSERT_TRUE(driver->sendCommand((move + "\n").c_str()));
        ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
        ASSERT_TRUE(driver->sendCommand("!\n"));
        ASSERT_TRUE(waitUntil([&] {
            _CNCRuntimeCoefs r;
            driver->getRuntimeCoefs(&r);
            return r.stat == CM_HOLD;
        }));
    }
    // The controller runs the moves, then holds them behind its opened door.
    void holdBehindDoor(const std::vector<std::string>& moves)
    {
        for (const std::string& move : moves)
            ASSERT_TRUE(driver->sendCommand((move + "\n").c_str()));
        ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
        protocol->motion()->setDoorClosed(false);
        ASSERT_TRUE(waitUntil([&] {
            _CNCRuntimeCoefs r;
            driver->getRuntimeCoefs(&r);
            return r.stat == CM_HOLD;
        }));
    }

public:
    // A callback for the test to set in place of errors, kept until the driver is gone: a test
    // that returns early (a failed assertion) would otherwise leave the driver's threads calling
    // an object of its own that has gone.
    template <class T, class... Args>
    T& keptCallback(Args&&... args)
    {
        kept.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T&>(*kept.back());
    }

protected:
    // Declared before the driver: a driver that the tear-down did not reach goes first.
    Errors errors;
    std::vector<std::unique_ptr<Tarn_IF>> kept;
    std::shared_ptr<ZySim::Controller> controller;
    std::unique_ptr<ZySim::Protocol> protocol;
    std::unique_ptr<Brannok> driver;
};


}  // namespace TarnTest
