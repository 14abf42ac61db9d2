// The job's hot paths: preparing a 50 MB NC program against a plain read of the same file, and
// streaming a program to the simulated controller at a high time scale (starved milliseconds of
// the controller's queue while the program lasts, goal 0, and bytes per second sustained).

#include "Brannok.h"
#include "NcProgram.h"
#include "Tarn/DriverEnvironment.h"
#include "Tarn/UsbBackend.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A temporary folder for the run, removed at exit.
struct BenchFolder {
    BenchFolder()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("tarn-bench-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~BenchFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

BenchFolder& folder()
{
    static BenchFolder f;
    return f;
}

std::string bigProgram()
{
    const fs::path file = folder().path / "big.NC";
    if (!fs::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> d(-20.0, 20.0);
        out << "(generated)\nG90 G54\nM3 S15000\nG0 B150.000\n";
        char line[128];
        std::size_t written = 0;
        while (written < 50u * 1024u * 1024u) {
            const int n = std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z%.4f F1800 ; cut\n", d(rng), d(rng),
                                        d(rng) / 4);
            out.write(line, n);
            written += static_cast<std::size_t>(n);
        }
        out << "M30\n";
    }
    return file.string();
}

void PlainRead(benchmark::State& state)
{
    const std::string path = bigProgram();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void Prepare50MB(benchmark::State& state)
{
    const std::string path = bigProgram();
    ZyCNCLib::setProgramFolder(folder().path.string());
    ZyCNCLib::NcOptions options;
    options.angleComp = true;
    options.angleDegrees = 90.0;
    options.yComp = true;
    options.yOffset = 0.5;
    for (auto _ : state) {
        ZyCNCLib::NcProgram p(path, options);
        benchmark::DoNotOptimize(p.load(0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(Prepare50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arguments: firmware (0: 1999.5 raw, 1: 2000 planned) and how many times as fast as real time
// the controller runs (the driver's waits alike). Planned blocks are 1 ms each, so the planned
// stream needs speed x the controller's real-time byte rate.
void Stream(benchmark::State& state)
{
    const double fv = state.range(0) == 0 ? 1999.5 : 2000.0;
    const double speed = static_cast<double>(state.range(1));
    ZyCNCLib::setProgramFolder(folder().path.string());
    ZyCNCLib::setDriverTimeScale(1.0 / speed);
    ZySim::Bus bus;
    ZyCNCLib::setProcessUsbBackend(ZyCNCLib::makeSimulatedBackend(bus));
    auto controller = ZySim::Controller::make(ZySim::Controller::makeSerial(9));
    bus.plug(controller);
    ZySim::Protocol protocol(controller);
    ZySim::MachineConfig config = ZySim::MachineConfig::standard();
    config.firmwareVersion = fv;
    protocol.attachMotion(config, speed);

    const fs::path file = folder().path / "stream.NC";
    {
        std::ofstream out(file, std::ios::binary);
        out << "G90 G54\nG1 Z-1 F3000\n";
        for (int i = 0; i < 1000; ++i)
            out << "G1 X" << (i % 2 ? 10 : 0) << ".000 Y" << (i % 100) * 0.2 << " F6000\n";
        out << "M30\n";
    }
    const std::string npath = file.string();
    const std::wstring wpath(npath.begin(), npath.end());
    double starvedMs = 0.0, bytesPerSecond = 0.0;
    for (auto _ : state) {
        ZyCNCLib::Brannok driver;
        driver.openPort(controller->identity().serial.c_str(), nullptr);
        while (driver.workingState() != CNC_FREE_RUN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        controller->clearTranscript();
        const auto t0 = std::chrono::steady_clock::now();
        driver.startNcFile(wpath.c_str(), 0);
        const int lines = driver.getNcLineCount();
        bool running = false;
        std::int64_t starvedUs = 0, lastUs = -1;
        while (driver.machiningState() != 0) {
            const ZySim::MachineStatus st = protocol.motion()->status();
            const bool empty = st.qr == config.plannerQueuePlaces && st.rx == config.receiveBufferBytes;
            running = running || st.stat == ZySim::CtrlState::Run;
            if (running && st.line < lines - 1 && empty && lastUs >= 0)
                starvedUs += st.timeUs - lastUs;
            lastUs = st.timeUs;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        starvedMs = static_cast<double>(starvedUs) / 1000.0;
        bytesPerSecond = static_cast<double>(controller->transcript(ZySim::kEpProgram).size()) / seconds;
        driver.closePort();
    }
    state.counters["starved_ms"] = starvedMs;
    state.counters["bytes_per_s"] = bytesPerSecond;
    ZyCNCLib::setProcessUsbBackend(nullptr);
    ZyCNCLib::setDriverTimeScale(1.0);
}
BENCHMARK(Stream)->Args({0, 200})->Args({1, 20})->Args({1, 50})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
