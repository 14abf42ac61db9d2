// Interpolation, smoothing, block text, getBlocks, flush and the dumps.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace bk;
using namespace bk::test;

namespace {

TEST(MovingAverageFilter, AveragesTheLastSamples)
{
    MovingAverage f(4);
    f.reset(2.0);
    EXPECT_DOUBLE_EQ(f.add(6.0), 3.0);  // 2 2 2 6
    EXPECT_DOUBLE_EQ(f.add(6.0), 4.0);  // 2 2 6 6
    EXPECT_DOUBLE_EQ(f.add(6.0), 5.0);
    EXPECT_DOUBLE_EQ(f.add(6.0), 6.0);
    EXPECT_DOUBLE_EQ(f.add(2.0), 5.0);  // the oldest 6 goes
}

TEST(MovingAverageFilter, NonPositiveLengthMeansTwentyFive)
{
    for (int n : {0, -3, 25}) {
        MovingAverage f(n);
        f.reset(0.0);
        EXPECT_DOUBLE_EQ(f.add(25.0), 1.0) << n;
    }
}

TEST(BlockText, CarriesOnlyChangedAxes)
{
    G97Block b;
    b.lineNumber = 12;
    b.position[0] = 1.234567;
    b.position[1] = 9.0;
    b.position[2] = -0.5;
    b.changed[0] = true;
    b.changed[2] = true;
    char out[128];
    EXPECT_EQ(b.format(out), 28);
    EXPECT_STREQ(out, "N12G97X1.23457Z-0.50000D1.0\n");
    EXPECT_EQ(b.formatCsv(out), 58);
    EXPECT_STREQ(out, "  1.23457,  9.00000, -0.50000,  0.00000,  0.00000,1.00000\n");
    G97Block none;
    EXPECT_EQ(none.format(out), 0);
}

TEST(BlockText, AllAxesStayUnderOneHundredCharacters)
{
    G97Block b;
    b.lineNumber = 2147483647;
    for (int k = 0; k < kPlannedAxes; ++k) {
        b.position[k] = -99999.99999;
        b.changed[k] = true;
    }
    char out[128];
    EXPECT_LT(b.format(out), 99);
}

// The text of a block as printf writes it.
int printfText(const G97Block& b, std::vector<char>& expected)
{
    static const char kLetters[] = "XYZAB";
    int n = std::snprintf(expected.data(), expected.size(), "N%dG97", b.lineNumber);
    for (int i = 0; i < kPlannedAxes; ++i)
        if (b.changed[i])
            n += std::snprintf(expected.data() + n, expected.size() - n, "%c%.5f", kLetters[i], b.position[i]);
    n += std::snprintf(expected.data() + n, expected.size() - n, "D%.1f\n", b.duration * 60.0 * 1000.0);
    return n;
}

// The block text is printf's, value for value, for every magnitude a double can take, and the
// largest ones fit the block buffer whole.
TEST(BlockText, IsPrintfsTextForAnyValue)
{
    std::mt19937_64 rng(97);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::vector<char> out(G97Block::kMaxText), expected(G97Block::kMaxText);
    const auto reference = [&](const G97Block& b) { return printfText(b, expected); };
    for (int k = 0; k < 100000; ++k) {
        G97Block b;
        b.lineNumber = static_cast<int>(rng() % 3000000);
        for (int i = 0; i < kPlannedAxes; ++i) {
            b.changed[i] = (rng() % 3) != 0;
            // Mostly machine-sized values, some exactly on a half of the last digit, some huge.
            const int kind = static_cast<int>(rng() % 10);
            b.position[i] = kind == 0   ? std::round(unit(rng) * 1e6) / 1e5 + 0.000005
                            : kind == 1 ? unit(rng) * std::pow(10.0, exponent(rng))
                                        : unit(rng) * 500.0;
        }
        b.changed[0] = true;
        b.duration = (rng() % 4 + 1) * kTick;
        const int n = reference(b);
        ASSERT_EQ(b.format(out.data()), n);
        ASSERT_STREQ(out.data(), expected.data());
    }
    G97Block huge;
    for (int i = 0; i < kPlannedAxes; ++i) {
        huge.position[i] = -std::numeric_limits<double>::max();
        huge.changed[i] = true;
    }
    huge.lineNumber = std::numeric_limits<int>::min();
    const int n = reference(huge);
    ASSERT_LT(n, G97Block::kMaxText);
    EXPECT_EQ(huge.format(out.data()), n);
    EXPECT_STREQ(out.data(), expected.data());
}

struct RoundingCase
{
    const char* name;
    std::vector<double> values;
};

void PrintTo(const RoundingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Binary values that lie exactly on a half of the last printed digit, or one step of the
// double beside it, and the edges where the text's rounding changes its way of working.
std::vector<double> withNeighbours(std::vector<double> values)
{
    std::vector<double> all;
    for (const double v : values)
        for (const double w : {v, -v})
            all.insert(all.end(), {w, std::nextafter(w, -INFINITY), std::nextafter(w, INFINITY)});
    return all;
}

std::vector<double> multiples(double unit, int count)
{
    std::vector<double> values;
    for (int k = 0; k <= count; ++k)
        values.push_back(k * unit);
    return values;
}

class BlockRounding : public ::testing::TestWithParam<RoundingCase>
{
};

TEST_P(BlockRounding, IsPrintfsRounding)
{
    std::vector<char> out(G97Block::kMaxText), expected(G97Block::kMaxText);
    for (const double v : withNeighbours(GetParam().values)) {
        G97Block b;
        for (int i = 0; i < kPlannedAxes; ++i) {
            b.position[i] = v * (i + 1);
            b.changed[i] = true;
        }
        b.duration = v * kTick; // the duration's one decimal rounds at a tenth
        const int n = printfText(b, expected);
        ASSERT_EQ(b.format(out.data()), n) << v;
        ASSERT_STREQ(out.data(), expected.data()) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BlockRounding,
    ::testing::Values(RoundingCase{"halves_of_the_fifth_decimal", multiples(1.0 / 64, 4000)},
                      RoundingCase{"halves_of_the_first_decimal", multiples(0.25, 400)},
                      RoundingCase{"dyadic_fractions", multiples(1.0 / 1048576, 3000)},
                      RoundingCase{"zero_and_the_smallest", {0.0, 5e-324, 2.2250738585072014e-308, 1.9073486328125e-06,
                                                             3.814697265625e-06, 5e-6, 1e-5}},
                      RoundingCase{"near_the_largest_fast_value",
                                   {1.8446744073709550e14, 1.8446744073709552e14, 4503599627370496.0,
                                    9007199254740992.0}},
                      RoundingCase{"infinities_and_nan", {INFINITY, NAN}}),
    [](const auto& info) { return std::string(info.param.name); });

class Emitting : public ::testing::Test
{
protected:
    std::unique_ptr<BkG97Maker> planner = manualPlanner();

    void emitX(double x)
    {
        double p[kAxes] = {x, 0, 0, 0, 0, 0};
        planner->emitPoint(p);
    }
};

TEST_F(Emitting, StepThresholdsAreStrict)
{
    // From a settled filter the smoothed value moves by 1/25 of each sample.
    emitX(0.99 * 25 * kStepX);
    EXPECT_EQ(planner->waitingBlocks(), 0u);
    emitX(0.03 * 25 * kStepX);
    ASSERT_EQ(planner->waitingBlocks(), 1u);
    const auto blocks = planner->blocks();
    EXPECT_TRUE(blocks[0].changed[0]);
    EXPECT_FALSE(blocks[0].changed[1]);
    EXPECT_NEAR(blocks[0].position[0], 1.02 * kStepX, 1e-15);
}

TEST_F(Emitting, GetBlocksStopsBelowOneHundredBytesLeft)
{
    // Three blocks of 40 characters: N0G97X1000.00000Y1000.00000Z1.00000D1.0 and a newline.
    for (int k = 1; k <= 3; ++k) {
        double p[kAxes] = {25000.0 * k, 25000.0 * k, 25.0, 0, 0, 0};
        planner->emitPoint(p);
    }
    ASSERT_EQ(planner->waitingBlocks(), 3u);
    char out[150];
    EXPECT_EQ(planner->getBlocks(out, 150), 80);
    EXPECT_EQ(std::string(out, 40), "N0G97X1000.00000Y1000.00000Z1.00000D1.0\n");
    EXPECT_EQ(planner->waitingBlocks(), 1u);
    EXPECT_EQ(planner->getBlocks(out, 150), 40);
    EXPECT_EQ(planner->getBlocks(out, 150), 0);
}

TEST_F(Emitting, GetBlocksFillsLargeBuffersAndNeverOverflows)
{
    for (int k = 1; k <= 2000; ++k)
        emitX(k * 0.01);
    std::vector<char> buffer(21000, '\x7f');
    const int n = planner->getBlocks(buffer.data(), 20000);
    EXPECT_GT(n, 19900);
    EXPECT_LE(n, 20000);
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0');
    EXPECT_EQ(buffer[20000], '\x7f');
    // A capacity below one block writes nothing rather than past the buffer.
    char small[8];
    EXPECT_EQ(planner->getBlocks(small, 8), 0);
}

// The text getBlocks hands over is the blocks' texts one after the other, up to the first that
// does not fit or until fewer than 100 bytes are left, whatever the capacity and however long
// the blocks: short ones and ones of some 1500 characters, of values near the largest double.
TEST_F(Emitting, GetBlocksWritesTheBlockTextsUpToTheCapacityRule)
{
    for (int k = 1; k <= 600; ++k) {
        const double v = k % 50 < 25 ? k * 0.01 : (k % 2 ? 1e300 : -1e300);
        double p[kAxes] = {v, -v, v, v, -v, 0};
        planner->emitPoint(p);
    }
    std::vector<char> out(40000), text(G97Block::kMaxText);
    for (const int capacity : {150, 1699, 1700, 1750, 3400, 20000, 40000}) {
        const std::vector<G97Block> waiting = planner->blocks();
        std::string expected;
        std::size_t taken = 0;
        for (const G97Block& b : waiting) {
            const int len = b.format(text.data());
            if (len + 1 > capacity - static_cast<int>(expected.size()))
                break;
            expected.append(text.data(), static_cast<std::size_t>(len));
            ++taken;
            if (capacity - static_cast<int>(expected.size()) < 100)
                break;
        }
        const int n = planner->getBlocks(out.data(), capacity);
        ASSERT_EQ(std::string(out.data(), static_cast<std::size_t>(std::max(n, 0))), expected) << capacity;
        ASSERT_EQ(planner->waitingBlocks(), waiting.size() - taken) << capacity;
    }
}

TEST_F(Emitting, LineNumbersRampThroughTheFilterAfterAReset)
{
    ASSERT_EQ(planner->addLine("N50 G1 X10 F600\n", false, 1.0), 0);
    planner->flushInline();
    const auto blocks = planner->blocks();
    ASSERT_GT(blocks.size(), 30u);
    // The first ticks move X by far less than a step, so the early ticks give no block;
    // every block carries the filter value of its own tick, which only grows to 50.
    int previous = 0;
    for (const G97Block& b : blocks) {
        EXPECT_GE(b.lineNumber, previous);
        EXPECT_LE(b.lineNumber, 50);
        previous = b.lineNumber;
    }
    EXPECT_EQ(blocks.back().lineNumber, 50);
}

TEST(LineFilter, TwoFourSixOnTheFirstTicks)
{
    MovingAverage f;
    f.reset(0.0);
    for (int k = 1; k <= 30; ++k)
        EXPECT_EQ(static_cast<int>(f.add(50)), std::min(50, 2 * k)) << k;
}

class Flushing : public ::testing::Test
{
protected:
    std::unique_ptr<BkG97Maker> planner = manualPlanner();
};

TEST_F(Flushing, SingleMoveRampsCruisesAndStopsAtItsEnd)
{
    ASSERT_EQ(planner->addLine("G1 X10 F600\n", false, 1.0), 0);
    planner->flushInline();
    EXPECT_TRUE(planner->segments().empty());
    const std::string text = takeAllText(*planner);
    std::vector<ReplayedBlock> blocks;
    ASSERT_TRUE(replay(text, Axes{}, blocks));
    ASSERT_GT(blocks.size(), 900u); // 10 mm at 10 mm/s: about a second of 1 ms blocks
    double previous = 0;
    for (const ReplayedBlock& b : blocks) {
        EXPECT_TRUE(b.carried[0]);
        for (int k = 1; k < kPlannedAxes; ++k)
            EXPECT_FALSE(b.carried[k]);
        EXPECT_GT(b.position[0], previous);
        EXPECT_EQ(b.durationMs, 1.0);
        previous = b.position[0];
    }
    EXPECT_NEAR(blocks.back().position[0], 10.0, kStepX);
    EXPECT_EQ(text.substr(text.size() - 5), "D1.0\n");
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[0], 10.0);
    const auto points = planner->sourcePoints();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0][0], 10.0);
}

// The inline flush is bounded as the thread's passes are: it hands a long move over in batches.
TEST_F(Flushing, LongMoveIsHandedOverInBatches)
{
    ASSERT_EQ(planner->addLine("N1 G1 X300 F3000\n", false, 1.0), 0); // 6 s of 1 ms blocks
    planner->flushInline();
    EXPECT_LE(planner->waitingBlocks(), static_cast<std::size_t>(kMaxWaitingBlocks));
    EXPECT_TRUE(planner->flushPending());
    std::size_t batches = 1;
    takeAllText(*planner);
    while (planner->flushInline() == 1) {
        EXPECT_LE(planner->waitingBlocks(), static_cast<std::size_t>(kMaxWaitingBlocks));
        takeAllText(*planner);
        ++batches;
    }
    EXPECT_GE(batches, 2u);
    EXPECT_TRUE(planner->segments().empty());
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[0], 300.0);
}

TEST_F(Flushing, IdlePlannerAddsNoBlocks)
{
    planner->flushInline();
    EXPECT_EQ(planner->waitingBlocks(), 0u);
}

TEST_F(Flushing, SegmentsBehindTheNewestFixedOneWait)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    planner->runPass();
    EXPECT_EQ(planner->waitingBlocks(), 0u);
    EXPECT_EQ(planner->segments().size(), 1u);
    planner->addLine("Y10\n", false, 1.0);
    planner->addLine("X0\n", false, 1.0); // the first segment's exit speed settles
    planner->runPass();
    EXPECT_GT(planner->waitingBlocks(), 0u);
    const auto left = planner->segments();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_DOUBLE_EQ(left[0].end[1], 10.0);
    planner->flushInline();
    EXPECT_TRUE(planner->segments().empty());
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[0], 0.0);
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[1], 10.0);
}

// The whole ticks of a move stop short of its end; the next move runs from the point reached,
// so its direction is no longer the planned one, and neither is the acceleration its axes allow.
TEST_F(Flushing, SegmentMeasuredFromTheReachedPointTakesItsDirectionsAcceleration)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    planner->addLine("Y10\n", false, 1.0);
    planner->addLine("X0\n", false, 1.0);
    planner->runPass();
    const auto left = planner->segments();
    ASSERT_EQ(left.size(), 2u);
    const PlanSegment& next = left[0];
    ASSERT_GT(std::fabs(next.direction[0]), 1e-6); // it begins short of the corner, so the Y axis' share is below 1
    double largest = 0;
    for (int k = 0; k < kPlannedAxes; ++k)
        largest = std::max(largest, std::fabs(next.direction[k]));
    const double accelPerMin2 = kAccelPerSec2 * 3600.0; // every axis alike
    EXPECT_EQ(next.limitingAxis, 1);
    EXPECT_DOUBLE_EQ(next.pathAccel, accelPerMin2 / largest);
}

TEST_F(Flushing, NextLineStartsFromTheReachedPoint)
{
    planner->addLine("G1 X5 Y5 F1200\n", false, 1.0);
    planner->flushInline();
    takeAllText(*planner);
    planner->addLine("X0\n", false, 1.0);
    const auto s = planner->segments();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0].length, 5.0);
    EXPECT_EQ(s[0].entrySpeed, 0.0);
}

TEST_F(Flushing, DumpBlocksWritesEveryBlockOnceToBothStreams)
{
    planner->addLine("G1 X1 F600\n", false, 1.0);
    planner->flushInline();
    const std::size_t count = planner->waitingBlocks();
    ASSERT_GT(count, 0u);
    FILE* csv = std::tmpfile();
    FILE* text = std::tmpfile();
    planner->dumpBlocks(&csv, &text);
    EXPECT_EQ(planner->waitingBlocks(), 0u);
    for (FILE* f : {csv, text}) {
        std::rewind(f);
        std::size_t lines = 0;
        char row[256];
        while (std::fgets(row, sizeof row, f))
            ++lines;
        EXPECT_EQ(lines, count);
        std::fclose(f);
    }
}

TEST_F(Flushing, DumpPointsWritesTheSourcePointLog)
{
    const double pos[5] = {1.5, -2, 3.25, 0, 0};
    planner->setMachinePosition(pos);
    FILE* out = std::tmpfile();
    planner->dumpPoints(&out);
    std::rewind(out);
    char row[128] = {};
    ASSERT_NE(std::fgets(row, sizeof row, out), nullptr);
    EXPECT_STREQ(row, "1.50000,-2.00000,3.25000,\n");
    std::fclose(out);
}

} // namespace

namespace {

// Straight 1 mm moves along X at 3000: every junction allows the full feed.
void queueStraightMoves(BkG97Maker& planner, int from, int count)
{
    char line[64];
    for (int k = from; k < from + count; ++k) {
        std::snprintf(line, sizeof line, "N%d G1 X%d F3000\n", k, k);
        ASSERT_EQ(planner.addLine(line, false, 1.0), 0) << line;
    }
}

TEST(BackPressure, FullSegmentQueueWaitsForThePass)
{
    auto planner = manualPlanner();
    queueStraightMoves(*planner, 1, kMaxQueuedSegments);
    EXPECT_EQ(planner->queuedSegments(), static_cast<std::size_t>(kMaxQueuedSegments));
    EXPECT_EQ(planner->addLine("N9999 G1 X9999 F100\n", false, 1.0), 1);
    EXPECT_EQ(planner->lineNumber(), kMaxQueuedSegments); // nothing of the line was read
    planner->runPass();
    EXPECT_LT(planner->queuedSegments(), static_cast<std::size_t>(kMaxQueuedSegments));
    takeAllText(*planner);
    EXPECT_EQ(planner->addLine("N501 G1 X501 F3000\n", false, 1.0), 0);
}

TEST(BackPressure, PassStopsOnceTheBlockQueueIsFull)
{
    auto planner = manualPlanner();
    queueStraightMoves(*planner, 1, 400); // 20 ms, about 20 blocks, per move
    planner->runPass();
    EXPECT_EQ(planner->waitingBlocks(), static_cast<std::size_t>(kMaxWaitingBlocks));
    const auto left = planner->segments();
    ASSERT_GT(left.size(), 200u);
    // the segment at the front is the one being run: the interpolation stands inside it
    const double* at = planner->lastInterpolatedPoint();
    EXPECT_LT(at[0], left[0].end[0]);
    EXPECT_GT(at[0], left[0].end[0] - 1.0);

    takeAllText(*planner);
    planner->runPass();
    EXPECT_LT(planner->segments().size(), left.size());

    // a flush runs everything out whatever waits
    flushInlineAll(*planner);
    EXPECT_TRUE(planner->segments().empty());
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[0], 400.0);
}

// One long move: the pass stops inside it once the block queue is full and goes on from there
// once blocks are taken, so the blocks taken batch by batch are those of an unlimited run.
TEST(BackPressure, LongMoveRunsInBatchesLikeInOneGo)
{
    testing::internal::CaptureStdout();
    auto whole = manualPlanner();
    ASSERT_EQ(whole->addLine("N1 G1 X300 F3000\n", false, 1.0), 0);
    const std::string expected = flushInlineAll(*whole);

    auto batched = manualPlanner();
    ASSERT_EQ(batched->addLine("N1 G1 X300 F3000\n", false, 1.0), 0);
    std::string text;
    std::size_t most = 0;
    batched->setFlushPending();
    for (int pass = 0; pass < 100000 && batched->flushPending(); ++pass) {
        batched->runPass();
        most = std::max(most, batched->waitingBlocks());
        text += takeAllText(*batched);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(batched->flushPending());
    EXPECT_LE(most, static_cast<std::size_t>(kMaxWaitingBlocks));
    EXPECT_GT(expected.size(), 5000u * 20u); // 6 s of blocks, more than two batches
    EXPECT_EQ(text, expected);
}

// Moves whose blocks fill the queue at every point of their end: in the last ticks, at the end
// point or in the filters' settling. The queue never holds more than its limit, and the text is
// the one of a run whose blocks are taken after every pass, which never fills it.
TEST(BackPressure, QueueFullAtAMovesEndHoldsNoMoreThanItsLimit)
{
    testing::internal::CaptureStdout();
    for (int tenths = 1480; tenths <= 1530; tenths += 2) {
        const std::string line = "N1 G1 X" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " F3000\n";
        SCOPED_TRACE(line);
        auto taken = manualPlanner();
        ASSERT_EQ(taken->addLine(line.c_str(), false, 1.0), 0);
        std::string expected;
        taken->setFlushPending();
        for (int pass = 0; pass < 100000 && taken->flushPending(); ++pass) {
            taken->runPass();
            expected += takeAllText(*taken);
        }
        auto filled = manualPlanner();
        ASSERT_EQ(filled->addLine(line.c_str(), false, 1.0), 0);
        std::string text;
        std::size_t most = 0;
        while (filled->flushInline() == 1) {
            most = std::max(most, filled->waitingBlocks());
            text += takeAllText(*filled);
        }
        most = std::max(most, filled->waitingBlocks());
        text += takeAllText(*filled);
        EXPECT_LE(most, static_cast<std::size_t>(kMaxWaitingBlocks));
        EXPECT_EQ(text, expected);
    }
    testing::internal::GetCapturedStdout();
}

TEST(BackPressure, MoveTooLongToTimeIsRefusedWithItsLine)
{
    auto planner = manualPlanner();
    testing::internal::CaptureStdout();
    EXPECT_EQ(planner->addLine("N7G1X1e30F1\n", false, 1.0), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("N7G1X1e30F1"), std::string::npos) << out;
    EXPECT_EQ(planner->queuedSegments(), 0u);
    EXPECT_EQ(planner->plannerPosition()[0], 0.0);
    // the planner goes on with the next line from where it stood
    EXPECT_EQ(planner->addLine("N8G1X5F600\n", false, 1.0), 0);
    EXPECT_EQ(planner->queuedSegments(), 1u);
}

// 100 m at F100 is 60 million ticks: the flush hands them over batch by batch, the queue stays
// bounded, and a stop ends it.
TEST(Threads, FlushOfAHundredMetreMoveHandsOverBatches)
{
    testing::internal::CaptureStdout();
    {
        BkG97Maker planner(BkG97Maker::Options{Ticker::immediate(), true});
        loadLimits(planner);
        ASSERT_EQ(planner.addLine("N1G1X100000F100\n", false, 1.0), 0);
        std::vector<char> buffer(21000);
        double x = 0;
        for (int batch = 0; batch < 20; ++batch) {
            ASSERT_EQ(planner.flush(), 1);
            EXPECT_LE(planner.waitingBlocks(), static_cast<std::size_t>(kMaxWaitingBlocks));
            std::vector<ReplayedBlock> blocks;
            const std::string text = takeAllText(planner);
            ASSERT_TRUE(replay(text, Axes{x, 0, 0, 0, 0}, blocks));
            ASSERT_FALSE(blocks.empty());
            EXPECT_GT(blocks.back().position[0], x);
            x = blocks.back().position[0];
        }
        // at least a minute of motion at F100 (the thread goes on filling while a batch is taken)
        EXPECT_GT(x, 50.0);
        planner.stop();
        EXPECT_EQ(planner.flush(), 0);
    }
    testing::internal::GetCapturedStdout();
}

TEST(Threads, StopEndsAFlushWaitingOnAnotherThread)
{
    testing::internal::CaptureStdout();
    {
        // A ticker that holds the interpolation thread until the flush is waiting.
        struct SlowTicker : Ticker
        {
            void waitTick() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
            void waitPoll() override { std::this_thread::yield(); }
        };
        BkG97Maker planner(BkG97Maker::Options{std::make_shared<SlowTicker>(), true});
        loadLimits(planner);
        queueStraightMoves(planner, 1, 5);
        std::thread flusher([&] { planner.flush(); });
        planner.stop();
        flusher.join(); // returns: the thread ran the flush or has ended
        EXPECT_FALSE(planner.running());
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
