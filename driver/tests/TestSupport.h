#pragma once
// Shared pieces of the driver tests: a temporary program folder, short driver waits, a
// simulated bus as the process's USB, and waiting for a condition.

#include "Tarn/DriverEnvironment.h"
#include "Tarn/UsbBackend.h"
#include "ZySim/SimBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace TarnTest {

// Polls until pred holds; false after a generous limit (the condition is expected to hold).
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of a log with the time prefix ("yyyy_mm_dd_hh_mm_ss :  ") cut off.
inline std::vector<std::string> logTexts(const std::string& path)
{
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const auto p = line.find(" :  ");
        out.push_back(p == std::string::npos ? line : line.substr(p + 4));
    }
    return out;
}

class TempFolder {
public:
    TempFolder()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("tarn-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Every test: its own program folder, a simulated bus as the process's USB, short waits.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZyCNCLib::setProgramFolder(folder.path());
        ZyCNCLib::setDriverTimeScale(0.01);
        backend = ZyCNCLib::makeSimulatedBackend(bus);
        ZyCNCLib::setProcessUsbBackend(backend);
    }
    void TearDown() override
    {
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
        ZyCNCLib::setProgramFolder(std::string());
    }

    std::shared_ptr<ZySim::Controller> plug(unsigned n)
    {
        auto c = ZySim::Controller::make(ZySim::Controller::makeSerial(n));
        bus.plug(c);
        return c;
    }

    TempFolder folder;
    ZySim::Bus bus;
    std::shared_ptr<ZyCNCLib::UsbBackend> backend;
};

}  // namespace TarnTest
