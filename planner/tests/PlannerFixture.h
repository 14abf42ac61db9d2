#pragma once

// Shared helpers of the planner tests: a planner driven pass by pass, block text replay,
// and a generated five-axis program.

#include "BkG97Maker.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bk::test {

using Axes = std::array<double, kPlannedAxes>;

constexpr double kVelocity = 6000.0; // units/min
constexpr double kAccelPerSec2 = 1500.0;

inline void loadLimits(CBkNURBS& planner, double velocity = kVelocity, double accel = kAccelPerSec2)
{
    for (int axis = 0; axis < kPlannedAxes; ++axis) {
        BkAxisLimit limit{velocity, velocity, 0, accel, 205000, 0};
        planner.setAxisLimit(&limit, axis);
    }
}

// A planner without its thread: the test runs every pass itself.
inline std::unique_ptr<BkG97Maker> manualPlanner(double velocity = kVelocity, double accel = kAccelPerSec2,
                                                 std::vector<G97Block>* tickRecord = nullptr)
{
    BkG97Maker::Options options;
    options.startThread = false;
    options.ticker = Ticker::immediate();
    options.tickRecord = tickRecord;
    auto planner = std::make_unique<BkG97Maker>(options);
    loadLimits(*planner, velocity, accel);
    return planner;
}

inline std::string takeAllText(CBkNURBS& planner)
{
    std::string text;
    std::vector<char> buffer(21000);
    for (;;) {
        const int n = planner.getBlocks(buffer.data(), 20000);
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// A flush (1: a batch waits, 0: done) to the end, taking each batch of blocks as it is handed over.
template <typename Flush>
std::string drainFlush(CBkNURBS& planner, Flush flush)
{
    std::string text;
    while (flush() == 1)
        text += takeAllText(planner);
    return text + takeAllText(planner);
}

inline std::string flushAll(CBkNURBS& planner)
{
    return drainFlush(planner, [&planner] { return planner.flush(); });
}

inline std::string flushInlineAll(BkG97Maker& planner)
{
    return drainFlush(planner, [&planner] { return planner.flushInline(); });
}

struct ReplayedBlock
{
    int line = 0;
    Axes position{};
    std::array<bool, kPlannedAxes> carried{};
    double durationMs = 0;
};

// Replays block text from a start position: each block moves only the axes it carries.
// Returns false (and stops) at the first line that is not a well-formed block.
inline bool replay(const std::string& text, Axes start, std::vector<ReplayedBlock>& out)
{
    std::size_t pos = 0;
    Axes current = start;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ReplayedBlock block;
        const char* c = line.c_str();
        if (*c != 'N')
            return false;
        char* after = nullptr;
        block.line = static_cast<int>(std::strtol(c + 1, &after, 10));
        if (std::string(after, 3) != "G97")
            return false;
        c = after + 3;
        bool duration = false;
        while (*c) {
            const char letter = *c;
            const double value = std::strtod(c + 1, &after);
            if (after == c + 1)
                return false;
            c = after;
            static const std::string kLetters = "XYZAB";
            const std::size_t axis = kLetters.find(letter);
            if (axis != std::string::npos) {
                current[axis] = value;
                block.carried[axis] = true;
            } else if (letter == 'D') {
                block.durationMs = value;
                duration = true;
            } else {
                return false;
            }
        }
        if (!duration)
            return false;
        block.position = current;
        out.push_back(block);
    }
    return true;
}

struct Program
{
    std::vector<std::string> lines;
    std::vector<Axes> ends;        // work coordinates after each line, as the planner reads them
    std::vector<double> feeds;     // feed of each line
};

// A dense five-axis program of short G1 moves with turns, reversals and some rapids.
inline Program generateProgram(int count, unsigned seed, double step = 0.4)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 19);
    Program program;
    Axes p{};
    char buffer[160];
    for (int n = 1; n <= count; ++n) {
        Axes q = p;
        const int kind = pick(random);
        const double length = kind == 0 ? 5.0 : step * (0.05 + 0.95 * (unit(random) + 1.0) / 2.0);
        for (int axis = 0; axis < 3; ++axis)
            q[axis] += length * unit(random);
        q[3] += 5.0 * length * unit(random);
        q[4] += 8.0 * length * unit(random);
        const double feed = kind == 0 ? 0.0 : 600.0 + 150.0 * pick(random);
        if (kind == 0)
            std::snprintf(buffer, sizeof buffer, "N%dG0X%.4fY%.4fZ%.4fA%.4fB%.4f\n", n, q[0], q[1], q[2], q[3],
                          q[4]);
        else
            std::snprintf(buffer, sizeof buffer, "N%dG1X%.4fY%.4fZ%.4fA%.4fB%.4fF%.0f\n", n, q[0], q[1], q[2], q[3],
                          q[4], feed);
        // The planner reads every number in single precision.
        for (int axis = 0; axis < kPlannedAxes; ++axis) {
            char word[32];
            std::snprintf(word, sizeof word, "%.4f", q[axis]);
            q[axis] = static_cast<double>(std::strtof(word, nullptr));
        }
        program.lines.emplace_back(buffer);
        program.ends.push_back(q);
        program.feeds.push_back(kind == 0 ? kRapidFeed : feed);
        p = q;
    }
    return program;
}

// A dense finishing path: a wobbling spiral in X, Y, Z with both rotary axes turning slowly,
// one point every 0.08 mm or so, as CAM output for a crown looks.
inline Program smoothProgram(int lines)
{
    Program program;
    char buffer[160];
    for (int n = 1; n <= lines; ++n) {
        const double t = n * 0.01;
        const double r = 8.0 + 2.0 * std::sin(t * 0.05);
        const Axes q{r * std::cos(t), r * std::sin(t), -5.0 + 3.0 * std::sin(t * 0.02), 20.0 * std::sin(t * 0.003),
                     30.0 * std::sin(t * 0.002)};
        std::snprintf(buffer, sizeof buffer, "N%dG1X%.4fY%.4fZ%.4fA%.4fB%.4f%s\n", n, q[0], q[1], q[2], q[3], q[4],
                      n == 1 ? "F2400" : "");
        program.lines.emplace_back(buffer);
        program.ends.push_back(q);
        program.feeds.push_back(2400.0);
    }
    return program;
}

// Feeds a program the way the driver does: on 1 fetch blocks and offer the line again.
// afterLine runs after every consumed line (a manual planner runs its pass there).
template <typename AfterLine>
std::string streamProgram(CBkNURBS& planner, const Program& program, AfterLine afterLine)
{
    std::string text;
    for (const std::string& line : program.lines) {
        for (;;) {
            const int result = planner.addLine(line.c_str(), false, 1.0);
            if (result != 1)
                break;
            text += takeAllText(planner);
        }
        afterLine();
    }
    return text;
}

// A program through a planner without its thread: a pass after every line, then the flush.
inline std::string planManually(BkG97Maker& planner, const Program& program)
{
    std::string text = streamProgram(planner, program, [&planner] { planner.runPass(); });
    return text + flushInlineAll(planner);
}

} // namespace bk::test
