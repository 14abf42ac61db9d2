// The job's hot paths: preparing a 50 MB NC program against a plain read of the same file (and the
// planner's read-only pass over the prepared program against its preparation), and
// streaming a program to the simulated controller in real time and at high time scales (starved
// milliseconds of the controller's queue while the program lasts, goal 0, and bytes per second
// sustained).
//
// The streams beside a CPU hog at twice the cores, all of it on two cores:
//   for i in 1 2 3 4; do taskset -c 6,7 sh -c 'while :; do :; done' & done
//   f='Stream/./20/|StreamCamLike/speed:20/long_runs:0|StreamShortSegments/speed:20/segments:(3000|20000)/'
//   taskset -c 6,7 build/bench/driver_bench --benchmark_filter="$f"
//   kill %1 %2 %3 %4
// The controller's receive buffer holds about a second of planned blocks; topped up whenever a report
// shows more than 5000 bytes free, it holds some 24 kB at its least in real time (least_fill_bytes),
// so a stall of the process (stall_ms) or of one of its threads longer than some 15 ms at scale 50
// or 40 ms at scale 20 runs it dry.

#include "Brannok.h"
#include "NcProgram.h"
#include "Tarn/DriverEnvironment.h"
#include "Tarn/UsbBackend.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The planner's read-only pass a planned job makes over the prepared program before it moves,
// against the preparation of the same file in the same round: ratio = check / preparation.
void UnreadCheck50MB(benchmark::State& state)
{
    const std::string path = bigProgram();
    ZyCNCLib::setProgramFolder(folder().path.string());
    double prepareMs = 0.0, checkMs = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ZyCNCLib::NcProgram p(path, ZyCNCLib::NcOptions());
        if (!p.load(0))
            state.SkipWithError("the program was not prepared");
        const auto t1 = std::chrono::steady_clock::now();
        std::string line;
        std::size_t at = 0;
        benchmark::DoNotOptimize(ZyCNCLib::firstUnreadLine(p, line, at));
        const auto t2 = std::chrono::steady_clock::now();
        prepareMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        checkMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["prepare_ms"] = prepareMs / static_cast<double>(state.iterations());
    state.counters["check_ms"] = checkMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = checkMs / prepareMs;
}
BENCHMARK(UnreadCheck50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// A simulated controller on its own bus as the process's USB, running `speed` times as fast as
// real time, with the driver's waits scaled alike.
struct Rig {
    Rig(double fv, double speed, unsigned serial)
        : controller(ZySim::Controller::make(ZySim::Controller::makeSerial(serial))), protocol(controller)
    {
        ZyCNCLib::setProgramFolder(folder().path.string());
        ZyCNCLib::setDriverTimeScale(1.0 / speed);
        ZyCNCLib::setProcessUsbBackend(ZyCNCLib::makeSimulatedBackend(bus));
        bus.plug(controller);
        ZySim::MachineConfig config = ZySim::MachineConfig::standard();
        config.firmwareVersion = fv;
        protocol.attachMotion(config, speed);
    }
    ~Rig()
    {
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
    }
    ZySim::Bus bus;
    std::shared_ptr<ZySim::Controller> controller;
    ZySim::Protocol protocol;
};

// Arguments: firmware (0: 1999.5 raw, 1: 2000 planned) and how many times as fast as real time
// the controller runs (the driver's waits alike). Planned blocks are 1 ms each, so the planned
// stream needs speed x the controller's real-time byte rate.
void Stream(benchmark::State& state)
{
    const double fv = state.range(0) == 0 ? 1999.5 : 2000.0;
    Rig rig(fv, static_cast<double>(state.range(1)), 9);
    auto& controller = rig.controller;
    auto& protocol = rig.protocol;
    const ZySim::MachineConfig config = protocol.motion()->config();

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
    // As the suite's own simulated machines: no records of the blocks in memory, whose growth holds
    // the simulated controller up (beside the hog, planned at scale 50: 0.3 to 2 s of gaps with them).
    controller->setKeepRecords(false);
    double starvedMs = 0.0, gapsMs = 0.0, bytesPerSecond = 0.0, firstLineMs = 0.0;
    for (auto _ : state) {
        ZyCNCLib::Brannok driver;
        driver.openPort(controller->identity().serial.c_str(), nullptr);
        while (driver.workingState() != CNC_FREE_RUN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long long bytesBefore = controller->bytesTaken(ZySim::kEpProgram);
        const auto t0 = std::chrono::steady_clock::now();
        const std::int64_t starvedBefore = protocol.motion()->status().starvedUs;
        driver.startNcFile(wpath.c_str(), 0);
        const int lines = driver.getNcLineCount();
        // Dry only from the program's first line on: the start's M30 runs before it, and the wait for
        // the report that names the first room is the start's (first_line_ms).
        std::int64_t starvedUs = 0, lastUs = -1, startUs = -1;
        const std::int64_t beganUs = protocol.motion()->status().timeUs;
        while (driver.machiningState() != 0) {
            const ZySim::MachineStatus st = protocol.motion()->status();
            const bool empty = st.qr == config.plannerQueuePlaces && st.rx == config.receiveBufferBytes;
            if (startUs < 0 && st.line > 0)
                startUs = st.timeUs;
            if (startUs >= 0 && st.line < lines - 1 && empty && lastUs >= 0)
                starvedUs += st.timeUs - lastUs;
            lastUs = st.timeUs;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        starvedMs = static_cast<double>(starvedUs) / 1000.0;
        firstLineMs = startUs >= 0 ? static_cast<double>(startUs - beganUs) / 1000.0 : -1.0;
        gapsMs = static_cast<double>(protocol.motion()->status().starvedUs - starvedBefore) / 1000.0;
        bytesPerSecond = static_cast<double>(controller->bytesTaken(ZySim::kEpProgram) - bytesBefore) / seconds;
        driver.closePort();
    }
    state.counters["starved_ms"] = starvedMs;
    state.counters["block_gaps_ms"] = gapsMs;  // the controller's own count, planned streams only
    state.counters["bytes_per_s"] = bytesPerSecond;
    state.counters["first_line_ms"] = firstLineMs;  // the controller's time from the start to the first line
}
// Scale 1 runs the program's 100 s of motion in real time.
BENCHMARK(Stream)
    ->ArgsProduct({{0, 1}, {1, 20, 50}})
    ->Args({0, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Runs the program as a planned job once per iteration; starved_ms is the controller's own count
// of time it stood dry between two blocks, job_ms the job's simulated time. Where the time goes:
// least_fill_bytes is the least the controller held while the program streamed (its lead over a
// late batch), batches the room requests answered (one ends each batch) and batch_bytes their mean
// size, stall_ms the longest real-time pause between two of this thread's 1 ms polls.
void runPlannedJobs(benchmark::State& state, Rig& rig, const std::string& npath)
{
    auto& controller = rig.controller;
    auto& protocol = rig.protocol;
    const int buffer = protocol.motion()->config().receiveBufferBytes;
    // As the suite's own simulated machines: no records of hours of blocks in memory.
    controller->setKeepRecords(false);
    const std::wstring wpath(npath.begin(), npath.end());
    double starvedMs = 0.0, motionMs = 0.0, stallMs = 0.0, batches = 0.0, batchBytes = 0.0;
    int leastFill = buffer;
    for (auto _ : state) {
        ZyCNCLib::Brannok driver;
        driver.openPort(controller->identity().serial.c_str(), nullptr);
        while (driver.workingState() != CNC_FREE_RUN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const ZySim::MachineStatus before = protocol.motion()->status();
        const int repliesBefore = protocol.repliesSent();
        const long long bytesBefore = controller->bytesTaken(ZySim::kEpProgram);
        driver.startNcFile(wpath.c_str(), 0);
        leastFill = buffer;
        std::chrono::steady_clock::duration longest{};
        auto polled = std::chrono::steady_clock::now();
        while (driver.machiningState() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - polled);
            polled = now;
            const ZySim::MachineStatus st = protocol.motion()->status();
            if (driver.machiningState() == 2 && st.line > 0)
                leastFill = std::min(leastFill, buffer - st.rx);
        }
        const ZySim::MachineStatus after = protocol.motion()->status();
        starvedMs = static_cast<double>(after.starvedUs - before.starvedUs) / 1000.0;
        motionMs = static_cast<double>(after.timeUs - before.timeUs) / 1000.0;
        stallMs = std::chrono::duration<double, std::milli>(longest).count();
        batches = static_cast<double>(protocol.repliesSent() - repliesBefore);
        const long long sent = controller->bytesTaken(ZySim::kEpProgram) - bytesBefore;
        batchBytes = static_cast<double>(sent) / std::max(1.0, batches);
        driver.closePort();
    }
    state.counters["starved_ms"] = starvedMs;
    state.counters["job_ms"] = motionMs;
    state.counters["least_fill_bytes"] = leastFill;
    state.counters["batches"] = batches;
    state.counters["batch_bytes"] = batchBytes;
    state.counters["stall_ms"] = stallMs;
}

// A CAM-like finishing path of short G1 moves (0.1 to 0.3 mm at F1500, about 8 s of motion) streamed
// as planner blocks to a controller running in real time, and plain G1 runs at F100 (arguments: how
// many times as fast the controller runs, which program).
// starved_ms is the controller's own count of time it stood dry between two blocks; the goal is 0.
void StreamCamLike(benchmark::State& state)
{
    Rig rig(2000.0, static_cast<double>(state.range(0)), 10);
    const bool longRuns = state.range(1) == 1;
    const fs::path file = folder().path / (longRuns ? "runs.NC" : "cam.NC");
    if (longRuns) {
        // Plain G1 runs at F100: four moves of 25 mm, 15 s each.
        std::ofstream out(file, std::ios::binary);
        out << "G90 G54\nG1 X25 F100\nG1 Y25\nG1 X0\nG1 Y0\nM30\n";
    } else {
        std::ofstream out(file, std::ios::binary);
        out << "G90 G54\nG1 Z-1 F1500\n";
        char line[96];
        for (int i = 0; i < 800; ++i) {
            const double t = i * 0.02;
            const double r = 5.0 + 0.5 * std::sin(t * 3.0);
            std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z%.4f F1500\n", r * std::cos(t), r * std::sin(t),
                          -1.0 + 0.2 * std::sin(t));
            out << line;
        }
        out << "M30\n";
    }
    runPlannedJobs(state, rig, file.string());
}
BENCHMARK(StreamCamLike)
    ->ArgNames({"speed", "long_runs"})
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({20, 0})
    ->Args({5, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Many short G1 moves at low feed, as CAM finishing paths of small restorations are: segments of
// 0.05 to 0.5 mm at F100 to F400, turning by up to 90 degrees now and then, streamed as planner
// blocks (arguments: how many times as fast as real time the controller runs, how many segments).
// starved_ms is the controller's own count of time it stood dry between two blocks; the goal is 0.
const fs::path& shortSegmentProgram(int segments)
{
    static std::map<int, fs::path> made;
    auto it = made.find(segments);
    if (it != made.end())
        return it->second;
    const fs::path file = folder().path / ("short" + std::to_string(segments) + ".NC");
    std::ofstream out(file, std::ios::binary);
    std::mt19937 rng(45);
    std::uniform_real_distribution<double> length(0.05, 0.5), feed(100.0, 400.0), unit(0.0, 1.0);
    out << "G90 G54\nG1 Z-1 F200\n";
    double x = 0.0, y = 0.0, heading = 0.0;
    char line[96];
    for (int i = 0; i < segments; ++i) {
        // A gentle curve, a sharp corner every few moves, and back towards the middle near the edge.
        heading += unit(rng) < 0.2 ? (unit(rng) < 0.5 ? -1.0 : 1.0) * (0.5 + unit(rng)) : 0.15 * (unit(rng) - 0.5);
        if (x * x + y * y > 100.0)
            heading = std::atan2(-y, -x);
        const double l = length(rng);
        x += l * std::cos(heading);
        y += l * std::sin(heading);
        std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f F%.0f\n", x, y, feed(rng));
        out << line;
    }
    out << "M30\n";
    return made.emplace(segments, file).first->second;
}

void StreamShortSegments(benchmark::State& state)
{
    Rig rig(2000.0, static_cast<double>(state.range(0)), 11);
    runPlannedJobs(state, rig, shortSegmentProgram(static_cast<int>(state.range(1))).string());
}
// The whole program (about two hours of motion) at scales 1 to 50, shorter prefixes for quick
// looks; at scale 1 the whole takes as long in real time, so a prefix of 2000 segments (about three
// minutes) comes first.
BENCHMARK(StreamShortSegments)
    ->ArgNames({"speed", "segments"})
    ->Args({1, 2000})
    ->Args({50, 3000})
    ->Args({20, 3000})
    ->Args({5, 20000})
    ->Args({20, 20000})
    ->Args({50, 20000})
    ->Args({1, 100000})
    ->Args({5, 100000})
    ->Args({20, 100000})
    ->Args({50, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
