// Planner throughput: G97 blocks produced per second of CPU on a dense generated five-axis
// program, against the controller's real-time consumption of one block per millisecond.
// Counters:
//   x_realtime      blocks per CPU second / 1000 blocks per second (the goal is 200 or more)
//   blocks          blocks produced per run
//   peak_blocks     most blocks waiting at once (bounded by the back-pressure)
//   peak_segments   most segments queued at once
//   peak_queue_kib  what those two peaks occupy
// BM_PlannerLongMove plans one move of 10 m at F600 (a million ticks) through the flush, batch by
// batch as the driver takes them: peak_blocks stays at the back-pressure limit whatever the length.

#include "PlannerFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace bk;
using namespace bk::test;

namespace {

constexpr double kControllerBlocksPerSecond = 1000.0;

enum class Shape { Smooth, Corners, ShortMoves };

// Many G1 moves of 0.1 to 0.5 mm at F200 with gentle random turns, as a slow finishing pass
// of fine CAM output: every tick makes a block, and a line lasts some 90 ticks.
Program shortMoveProgram(int lines)
{
    std::mt19937 random(200);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Program program;
    double heading = 0, x = 0, y = 0, z = 0;
    char buffer[160];
    for (int n = 1; n <= lines; ++n) {
        heading += (unit(random) - 0.5) * 1.0;
        const double length = 0.1 + 0.4 * unit(random);
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        z += 0.05 * length * (unit(random) - 0.5);
        if (std::hypot(x, y) > 20.0)
            heading += 3.14159265358979;
        std::snprintf(buffer, sizeof buffer, "N%dG1X%.4fY%.4fZ%.4f%s\n", n, x, y, z, n == 1 ? "F200" : "");
        program.lines.emplace_back(buffer);
        program.feeds.push_back(200.0);
    }
    return program;
}

Program makeProgram(int lines, Shape shape)
{
    switch (shape) {
    case Shape::Smooth: return smoothProgram(lines);
    case Shape::Corners: return generateProgram(lines, 2024, 0.2);
    case Shape::ShortMoves: return shortMoveProgram(lines);
    }
    return {};
}

const Program& denseProgram(int lines, Shape shape)
{
    static std::vector<std::pair<std::pair<int, Shape>, Program>> cache;
    for (const auto& entry : cache)
        if (entry.first == std::make_pair(lines, shape))
            return entry.second;
    cache.emplace_back(std::make_pair(lines, shape), makeProgram(lines, shape));
    return cache.back().second;
}

struct RunStats
{
    std::size_t blocks = 0;
    std::size_t peakBlocks = 0;
    std::size_t peakSegments = 0;
};

std::size_t countBlocks(const char* text, int n)
{
    return static_cast<std::size_t>(std::count(text, text + n, '\n'));
}

// Takes every waiting block; returns how many there were.
std::size_t drainBlocks(BkG97Maker& planner, std::vector<char>& buffer)
{
    std::size_t blocks = 0;
    for (;;) {
        const int n = planner.getBlocks(buffer.data(), 20000);
        if (n <= 0)
            return blocks;
        blocks += countBlocks(buffer.data(), n);
    }
}

// The driver's calling order: addLine; on 1 drain with getBlocks and offer the line again.
template <typename AfterLine>
void runProgram(BkG97Maker& planner, const Program& program, std::vector<char>& buffer, RunStats& stats,
                AfterLine afterLine)
{
    auto drain = [&] {
        stats.peakBlocks = std::max(stats.peakBlocks, planner.waitingBlocks());
        stats.blocks += drainBlocks(planner, buffer);
    };
    for (const std::string& line : program.lines) {
        while (planner.addLine(line.c_str(), false, 1.0) == 1)
            drain();
        stats.peakBlocks = std::max(stats.peakBlocks, planner.waitingBlocks());
        stats.peakSegments = std::max(stats.peakSegments, planner.queuedSegments());
        afterLine();
    }
    while (planner.flush() == 1)
        drain();
    drain();
}

void report(benchmark::State& state, const RunStats& stats, int runs)
{
    const double perRun = static_cast<double>(stats.blocks) / runs;
    state.counters["blocks"] = perRun;
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(stats.blocks) / kControllerBlocksPerSecond, benchmark::Counter::kIsRate);
    state.counters["peak_blocks"] = static_cast<double>(stats.peakBlocks);
    state.counters["peak_segments"] = static_cast<double>(stats.peakSegments);
    state.counters["peak_queue_kib"] =
        (stats.peakBlocks * sizeof(G97Block) + stats.peakSegments * sizeof(PlanSegment)) / 1024.0;
}

// The planner as the driver uses it: its own 1 ms interpolation thread. CPU time is the
// whole process's, so the interpolation thread's work is counted.
void runThreaded(benchmark::State& state, const Program& program)
{
    std::vector<char> buffer(21000);
    RunStats stats;
    int runs = 0;
    for (auto _ : state) {
        BkG97Maker planner;
        loadLimits(planner);
        runProgram(planner, program, buffer, stats, [] {});
        planner.stop();
        ++runs;
    }
    report(state, stats, runs);
}

void BM_PlannerThread(benchmark::State& state)
{
    runThreaded(state, denseProgram(static_cast<int>(state.range(0)), static_cast<Shape>(state.range(1))));
}

// The same work on one core: the caller runs a pass after every few lines itself.
void BM_PlannerPassDriven(benchmark::State& state)
{
    const Program& program = denseProgram(static_cast<int>(state.range(0)), static_cast<Shape>(state.range(1)));
    std::vector<char> buffer(21000);
    RunStats stats;
    int runs = 0;
    for (auto _ : state) {
        BkG97Maker::Options options;
        options.startThread = false;
        BkG97Maker planner(options);
        loadLimits(planner);
        int sinceLastPass = 0;
        runProgram(planner, program, buffer, stats, [&] {
            if (++sinceLastPass == 32) {
                planner.runPass();
                sinceLastPass = 0;
            }
        });
        while (planner.flushInline() == 1)
            stats.blocks += drainBlocks(planner, buffer);
        stats.blocks += drainBlocks(planner, buffer);
        ++runs;
    }
    report(state, stats, runs);
}

void BM_PlannerLongMove(benchmark::State& state)
{
    Program program;
    program.lines.emplace_back("N1G1X10000F600\n");
    runThreaded(state, program);
}

} // namespace

BENCHMARK(BM_PlannerLongMove)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Arguments: program lines, shape (0 a smooth dense path, 1 short moves with sharp random turns,
// 2 moves of a few tenths of a millimetre at F200).
// The same shape at 10,000 and 100,000 lines shows that the queues do not grow with the program.
BENCHMARK(BM_PlannerThread)
    ->ArgNames({"lines", "shape"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({20000, 1})
    ->Args({5000, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlannerPassDriven)
    ->ArgNames({"lines", "shape"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({20000, 1})
    ->Args({5000, 2})
    ->Unit(benchmark::kMillisecond);
