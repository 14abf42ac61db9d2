// Generated short-segment paths with corners of every angle: the blocks, executed one per
// millisecond as the controller runs them, never accelerate an axis beyond its limit.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace bk;
using namespace bk::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// How a path turns from one segment to the next.
enum class Turning { Arc, Zigzag, Random };

struct PathCase
{
    const char* name;
    Turning turning;
    double turnDegrees;         // Arc, Zigzag: the corner; Random: the largest corner
    double shortest, longest;   // segment lengths, mm
    double feed;                // F of the program; Random picks from 200 up to twice this
    double accelPerSec2;        // every axis
    int segments;
    unsigned seed;
    // The block text itself keeps the bound. Where an axis crawls, ticks that step no axis by its
    // threshold give no block and the controller runs the next one a tick early, squeezing the
    // slow stretch: then only the ticks as planned are held to it (expectWithinAcceleration).
    bool textWithinBound = true;
    // The same for the planner's own thread, whose passes see the look-ahead at other moments: at a
    // reversal through standstill a profile can crawl there and lose blocks the same way (the text
    // up to 1.43 of the bound under the address sanitizer's timing, the ticks within it).
    bool threadedTextWithinBound = true;
};

// A path in the X-Y plane with a slow Z drift: each segment turns by the case's corner.
Program cornerPath(const PathCase& c)
{
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Program program;
    double heading = 0;
    double x = 0, y = 0, z = 0;
    double feed = c.feed;
    char buffer[160];
    for (int n = 1; n <= c.segments; ++n) {
        double turn = c.turnDegrees;
        if (c.turning == Turning::Zigzag && n % 2 == 0)
            turn = -turn;
        if (c.turning == Turning::Random) {
            turn = c.turnDegrees * unit(random) * (unit(random) < 0.5 ? -1.0 : 1.0);
            if (n % 7 == 0)
                feed = 200.0 + (2.0 * c.feed - 200.0) * unit(random);
        }
        if (n > 1)
            heading += turn * kPi / 180.0;
        const double length = c.shortest + (c.longest - c.shortest) * unit(random);
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        z += 0.02 * length * (unit(random) - 0.5);
        // Keep the path near the origin so single precision keeps the corners' angles.
        if (std::hypot(x, y) > 20.0)
            heading += kPi;
        std::snprintf(buffer, sizeof buffer, "N%dG1X%.5fY%.5fZ%.5fF%.0f\n", n, x, y, z, feed);
        program.lines.emplace_back(buffer);
        program.feeds.push_back(feed);
    }
    return program;
}

struct AccelerationReport
{
    double worstRatio = 0; // largest axis acceleration / its limit
    std::size_t worstBlock = 0;
    int worstAxis = 0;
};

// Executes the blocks as the controller does: each block moves the axes it carries to their
// values in its duration. An axis' acceleration between two blocks is the change of its
// speed over the two blocks. Where the three blocks involved each step the axis, its values
// are the planned ones to the five decimals of the text. Where one does not, the axis holds
// still for a block and then catches up by at least its step threshold, which the block
// format allows: two thresholds more.
AccelerationReport measure(const std::vector<ReplayedBlock>& blocks, double accelPerSec2, double tolerance)
{
    constexpr double kTextRounding = 0.5e-5; // mm or degrees: five decimals
    AccelerationReport report;
    Axes before{}, previous{};
    bool steppedBefore[kPlannedAxes] = {true, true, true, true, true};
    bool steppedPrevious[kPlannedAxes] = {true, true, true, true, true};
    double previousMs = 1.0;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const ReplayedBlock& b = blocks[n];
        const double ms = b.durationMs;
        bool stepped[kPlannedAxes];
        for (int k = 0; k < kPlannedAxes; ++k) {
            stepped[k] = b.carried[k] && b.position[k] != previous[k];
            const double v0 = (previous[k] - before[k]) / previousMs; // per ms
            const double v1 = (b.position[k] - previous[k]) / ms;
            const double accel = std::fabs(v1 - v0) / (0.5 * (ms + previousMs)) * 1e6; // per s^2
            const bool exact = stepped[k] && steppedPrevious[k] && steppedBefore[k];
            const double slack = exact ? 4.0 * kTextRounding : 2.0 * kStepThreshold[k] + 4.0 * kTextRounding;
            const double ratio = accel / (accelPerSec2 * (1.0 + tolerance) + slack * 1e6);
            if (ratio > report.worstRatio) {
                report.worstRatio = ratio;
                report.worstBlock = n;
                report.worstAxis = k;
            }
        }
        for (int k = 0; k < kPlannedAxes; ++k) {
            steppedBefore[k] = steppedPrevious[k];
            steppedPrevious[k] = stepped[k];
        }
        before = previous;
        previous = b.position;
        previousMs = ms;
    }
    return report;
}

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

class CornerPaths : public ::testing::TestWithParam<PathCase>
{
};

// What the corner rule itself leaves: a corner may change an axis' speed by two ticks of its
// acceleration, and a ramp ends up to one tick of acceleration past its planned speed, both on
// top of the full acceleration of the ramps beside the corner.
constexpr double kCornerTolerance = 0.20;

void expectWithinAcceleration(const std::string& text, double accelPerSec2)
{
    std::vector<ReplayedBlock> blocks;
    ASSERT_TRUE(replay(text, Axes{}, blocks));
    ASSERT_GT(blocks.size(), 100u);
    const AccelerationReport r = measure(blocks, accelPerSec2, kCornerTolerance);
    EXPECT_LE(r.worstRatio, 1.0) << "block " << r.worstBlock << " (line " << blocks[r.worstBlock].line
                                 << ") axis " << r.worstAxis;
}

// The text of recorded ticks: each as the planner queues it (nothing for a tick that steps no
// axis), or with every axis, a block for every tick, as the motion was planned.
std::string tickText(std::vector<G97Block> ticks, bool everyAxis)
{
    std::string text;
    char buffer[G97Block::kMaxText];
    for (G97Block& tick : ticks) {
        if (everyAxis)
            std::fill(tick.changed, tick.changed + kPlannedAxes, true);
        text.append(buffer, static_cast<std::size_t>(tick.format(buffer)));
    }
    return text;
}

// The step quantization accounted for: the text is the planned ticks with the ticks that step no
// axis left out and nothing else changed, and the planned ticks, every axis on every tick, keep
// the bound; where the case says so the text as the controller runs it keeps it too.
void expectWithinAcceleration(const PathCase& c, bool textWithinBound, const std::string& text,
                              const std::vector<G97Block>& ticks)
{
    EXPECT_TRUE(tickText(ticks, false) == text) << "the text is not the recorded ticks thinned";
    {
        SCOPED_TRACE("every tick with every axis");
        expectWithinAcceleration(tickText(ticks, true), c.accelPerSec2);
    }
    if (textWithinBound) {
        SCOPED_TRACE("the block text");
        expectWithinAcceleration(text, c.accelPerSec2);
    }
}

// The driver's calling order on a planner whose passes the test runs after every line.
TEST_P(CornerPaths, NoAxisAcceleratesBeyondItsLimit)
{
    const PathCase& c = GetParam();
    std::vector<G97Block> ticks;
    auto planner = manualPlanner(6000.0, c.accelPerSec2, &ticks);
    const Program program = cornerPath(c);
    testing::internal::CaptureStdout(); // too short lines and profile warnings
    const std::string text = planManually(*planner, program);
    testing::internal::GetCapturedStdout();
    expectWithinAcceleration(c, c.textWithinBound, text, ticks);
}

// The same with the planner's own thread, as the driver runs it: the passes fall wherever the
// thread's ticks do.
TEST_P(CornerPaths, ThreadedPlannerKeepsTheBoundToo)
{
    const PathCase& c = GetParam();
    const Program program = cornerPath(c);
    std::vector<G97Block> ticks; // the thread writes it until stop has joined it
    BkG97Maker::Options options;
    options.tickRecord = &ticks;
    testing::internal::CaptureStdout();
    auto planner = std::make_unique<BkG97Maker>(options);
    loadLimits(*planner, 6000.0, c.accelPerSec2);
    std::string text = streamProgram(*planner, program, [] {});
    text += flushAll(*planner);
    planner->stop();
    testing::internal::GetCapturedStdout();
    expectWithinAcceleration(c, c.textWithinBound && c.threadedTextWithinBound, text, ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CornerPaths,
    ::testing::Values(
        PathCase{"straight_fine", Turning::Arc, 0, 0.01, 0.05, 3000, 1000, 3000, 1, true, false},
        PathCase{"arc_1deg_fine", Turning::Arc, 1, 0.01, 0.03, 3000, 1000, 3000, 2},
        PathCase{"arc_5deg_short", Turning::Arc, 5, 0.05, 0.2, 4000, 1000, 2000, 3},
        PathCase{"arc_15deg_short", Turning::Arc, 15, 0.05, 0.3, 2400, 1000, 2000, 4},
        PathCase{"arc_45deg", Turning::Arc, 45, 0.1, 1.0, 2400, 1000, 1000, 5},
        PathCase{"right_angles", Turning::Arc, 90, 0.2, 3.0, 3000, 1000, 500, 6},
        PathCase{"zigzag_120deg", Turning::Zigzag, 120, 0.05, 2.0, 3000, 1000, 1000, 8},
        PathCase{"random_slow_f200", Turning::Random, 90, 0.01, 0.4, 200, 1000, 3000, 13},
        PathCase{"reversals", Turning::Zigzag, 180, 0.05, 1.0, 3000, 1000, 1000, 21, false},
        PathCase{"random_fine", Turning::Random, 120, 0.01, 0.05, 3000, 1000, 3000, 22, false},
        PathCase{"weak_axes", Turning::Random, 120, 0.05, 2.0, 3000, 300, 1000, 23, false},
        PathCase{"zigzag_30deg_fine", Turning::Zigzag, 30, 0.01, 0.05, 3000, 1000, 3000, 24},
        PathCase{"random_mixed", Turning::Random, 120, 0.01, 4.0, 2000, 1000, 1500, 25, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
