// Whole programs: replaying the blocks reaches every programmed end point, and between
// consecutive blocks no axis exceeds its speed or acceleration limit.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace bk;
using namespace bk::test;

namespace {

struct Limits
{
    double velocity;     // units/min, every axis
    double accelPerSec2; // units/s^2, every axis
};

// Checks a replayed block stream against the limits. Each block lasts one tick, and an
// axis that a block does not carry stays where it was sent last, so between two blocks an
// axis may move one step threshold more than its speed allows, and its step may change by
// two thresholds more than the acceleration allows. The acceleration bound is the
// junction rule's: at most twice an axis' acceleration for a single tick, before smoothing.
// Where an axis moves by several thresholds per block (so its values are not quantised),
// the 25-tick smoothing spreads corners and segment remainders: 1.5 times the acceleration.
void expectWithinLimits(const std::vector<ReplayedBlock>& blocks, Axes start, Limits limits)
{
    constexpr double kTextRounding = 1e-5; // five decimals in the block text
    const double accelPerTick2 = limits.accelPerSec2 * 3600.0 * kTick * kTick;
    Axes previous = start;
    Axes previousStep{};
    int speedFaults = 0;
    int accelFaults = 0;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        for (int k = 0; k < kPlannedAxes; ++k) {
            const double step = blocks[n].position[k] - previous[k];
            const double speedBound = limits.velocity * kTick + kStepThreshold[k] + kTextRounding;
            const double accelBound = 2.0 * accelPerTick2 + 2.0 * kStepThreshold[k] + 2.0 * kTextRounding;
            if (std::fabs(step) > speedBound && speedFaults++ < 5)
                ADD_FAILURE() << "block " << n << " axis " << k << " step " << step << " > " << speedBound;
            const bool moving =
                std::fabs(step) > 3 * kStepThreshold[k] && std::fabs(previousStep[k]) > 3 * kStepThreshold[k];
            const double bound = moving ? 1.5 * accelPerTick2 + 2.0 * kTextRounding : accelBound;
            if (std::fabs(step - previousStep[k]) > bound && accelFaults++ < 5)
                ADD_FAILURE() << "block " << n << " axis " << k << " step change " << step - previousStep[k]
                              << " > " << bound;
            previousStep[k] = step;
            previous[k] = blocks[n].position[k];
        }
    }
}

double distance(const Axes& a, const Axes& b)
{
    double s = 0;
    for (int k = 0; k < kPlannedAxes; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// Every programmed end point is passed within what the 25-tick moving average can cut from
// a corner: about six ticks of travel at the speed there. Blocks carry the smoothed line
// number, so the corner of line L lies among the blocks of lines L - 1 to L + 2.
void expectEndPointsReached(const std::vector<ReplayedBlock>& blocks, const Program& program, Limits limits)
{
    ASSERT_FALSE(blocks.empty());
    int misses = 0;
    std::size_t first = 0;
    const std::size_t count = program.ends.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int line = static_cast<int>(i) + 1;
        const double feed = std::max(program.feeds[i], i + 1 < count ? program.feeds[i + 1] : 0.0);
        const double speed = std::min(feed, limits.velocity * std::sqrt(5.0));
        const double tolerance = 7.0 * kTick * speed + 2 * kStepThreshold[4];
        while (first < blocks.size() && blocks[first].line < line - 1)
            ++first;
        double best = 1e300;
        for (std::size_t n = first; n < blocks.size() && blocks[n].line <= line + 2; ++n)
            best = std::min(best, distance(blocks[n].position, program.ends[i]));
        if (best > tolerance && misses++ < 5)
            ADD_FAILURE() << "line " << line << " end missed by " << best << " (tolerance " << tolerance << ")";
    }
    const Axes& last = blocks.back().position;
    for (int k = 0; k < kPlannedAxes; ++k)
        EXPECT_NEAR(last[k], program.ends.back()[k], kStepThreshold[k] + 1e-5) << "axis " << k;
    EXPECT_EQ(blocks.back().line, static_cast<int>(count));
}

struct ProgramCase
{
    const char* name;
    int lines;
    unsigned seed;
    double step;
    Limits limits;
};

class WholePrograms : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(WholePrograms, PassDrivenPlannerKeepsPathAndLimits)
{
    const ProgramCase& c = GetParam();
    auto planner = manualPlanner(c.limits.velocity, c.limits.accelPerSec2);
    const Program program = generateProgram(c.lines, c.seed, c.step);
    testing::internal::CaptureStdout(); // too short lines and profile warnings
    const std::string text = planManually(*planner, program);
    testing::internal::GetCapturedStdout();

    std::vector<ReplayedBlock> blocks;
    ASSERT_TRUE(replay(text, Axes{}, blocks));
    for (const ReplayedBlock& b : blocks)
        ASSERT_EQ(b.durationMs, 1.0);
    expectEndPointsReached(blocks, program, c.limits);
    expectWithinLimits(blocks, Axes{}, c.limits);
}

INSTANTIATE_TEST_SUITE_P(Programs, WholePrograms,
                         ::testing::Values(ProgramCase{"dense", 400, 1, 0.4, {6000, 1500}},
                                           ProgramCase{"coarse", 150, 2, 3.0, {6000, 1500}},
                                           ProgramCase{"slow axes", 200, 3, 0.8, {1500, 800}},
                                           ProgramCase{"fine", 600, 4, 0.05, {3000, 1500}}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(WholeProgramsThreaded, DriverCallingOrderThroughTheExports)
{
    const Limits limits{6000, 1500};
    const Program program = generateProgram(300, 7, 0.5);
    testing::internal::CaptureStdout();
    CBkNURBS* planner = InstanceBkNURBS();
    ASSERT_NE(planner, nullptr);
    const double zero[6] = {};
    planner->setWorkOffset(zero);
    planner->setMachinePosition(zero);
    planner->setToolLength(0);
    loadLimits(*planner, limits.velocity, limits.accelPerSec2);
    planner->setJerkAccel(205000, 2000);
    planner->setJunction(0.03, 10000);
    std::string text = streamProgram(*planner, program, [] {});
    text += flushAll(*planner);
    planner->stop();
    deleteBkNURBS(planner);
    testing::internal::GetCapturedStdout();

    std::vector<ReplayedBlock> blocks;
    ASSERT_TRUE(replay(text, Axes{}, blocks));
    expectEndPointsReached(blocks, program, limits);
    expectWithinLimits(blocks, Axes{}, limits);
}

TEST(WholeProgramsThreaded, BackPressureBoundsTheBlockQueue)
{
    const Program program = generateProgram(3000, 9, 1.0);
    testing::internal::CaptureStdout();
    CBkNURBS* planner = InstanceBkNURBS();
    loadLimits(*planner);
    auto* maker = static_cast<BkG97Maker*>(planner);
    std::size_t refusals = 0;
    std::size_t most = 0;
    std::size_t mostSegments = 0;
    std::vector<char> buffer(21000);
    for (const std::string& line : program.lines) {
        while (planner->addLine(line.c_str(), false, 1.0) == 1) {
            ++refusals;
            most = std::max(most, maker->waitingBlocks());
            while (planner->getBlocks(buffer.data(), 20000) > 0) {
            }
        }
        most = std::max(most, maker->waitingBlocks());
        mostSegments = std::max(mostSegments, maker->queuedSegments());
    }
    while (planner->flush() == 1) {
        most = std::max(most, maker->waitingBlocks());
        while (planner->getBlocks(buffer.data(), 20000) > 0) {
        }
    }
    deleteBkNURBS(planner);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(refusals, 0u);
    // A pass stops at the limit, inside a segment or a flush's settling if need be.
    EXPECT_LE(most, static_cast<std::size_t>(kMaxWaitingBlocks));
    EXPECT_LE(mostSegments, static_cast<std::size_t>(kMaxQueuedSegments) + 100u);
}

} // namespace
