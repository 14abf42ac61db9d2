// Segment building, junction speeds, look-ahead passes and the profile split.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace bk;
using namespace bk::test;

namespace {

// Checks speed planning at three levels: hand-built segments go straight into the junction and
// profile calculations, program lines go through addLine and are read back as queued segments, and
// whole programs are planned side by side with a plain reference version of the look-ahead passes.
// The planners run without their thread, so the queue changes only when a test adds a line or runs
// a pass. Speeds are in units/min and accelerations in units/min², while axis limits are given per
// s², hence the factor 3600 in expected values.
PlanSegment along(double dx, double dy, double feed = 3000.0)
{
    PlanSegment s;
    // The direction must be a unit vector, because its components are the axes' shares of the path
    // speed. A zero move would divide 0 by 0 and give NaN.
    const double len = std::hypot(dx, dy);
    s.direction[0] = dx / len;
    s.direction[1] = dy / len;
    s.nominalFeed = feed;
    return s;
}

struct JunctionCase
{
    const char* name;
    PlanSegment before;
    PlanSegment after;
    double expected;
};

class JunctionTable : public ::testing::TestWithParam<JunctionCase>
{
};

TEST_P(JunctionTable, BoundsTheSpeedChangeOfEveryAxis)
{
    auto planner = manualPlanner(6000.0, 1500.0);
    EXPECT_NEAR(planner->junctionFeed(GetParam().before, GetParam().after), GetParam().expected, 1e-9)
        << GetParam().name;
}

// An axis may change its speed by 2 * 1500 * 3600 / 60000 = 180 at a corner, and the path speed is
// 180 divided by the largest change of a direction component. A right angle changes X by 1, giving
// 180; a reversal changes it by 2, giving 90. The gentle turn would allow about 18000, so the feed
// of 3000 caps it, and with unequal feeds the lower one counts. The half turn changes Y by 0.447,
// giving about 402.
INSTANTIATE_TEST_SUITE_P(
    Corners, JunctionTable,
    ::testing::Values(JunctionCase{"collinear", along(1, 0), along(1, 0), 3000.0},
                      JunctionCase{"right angle", along(1, 0), along(0, 1), 180.0},
                      JunctionCase{"reversal", along(1, 0), along(-1, 0), 90.0},
                      JunctionCase{"slower after", along(1, 0, 3000), along(1, 0, 1200), 1200.0},
                      JunctionCase{"gentle turn", along(1, 0), along(1, 0.01), 3000.0},
                      JunctionCase{"half turn in Y", along(1, 0), along(1, 0.5),
                                   2.0 * 1500.0 * 3600.0 / 60000.0 / (0.5 / std::hypot(1, 0.5))}));

class Segments : public ::testing::Test
{
protected:
    std::unique_ptr<BkG97Maker> planner = manualPlanner(6000.0, 1500.0);
    // Returns a copy, so a test has to fetch the queue again after each line to see new speeds.
    std::vector<PlanSegment> queued() const { return planner->segments(); }
};

TEST_F(Segments, CollinearJunctionsKeepTheFeed)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    // G1 and F3000 carry over from the line before, so all three segments have the same feed.
    planner->addLine("X20\n", false, 1.0);
    planner->addLine("X30\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[1].junctionSpeed, 3000.0);
    EXPECT_DOUBLE_EQ(s[2].junctionSpeed, 3000.0);
    // Nothing precedes the first segment, so its junction speed is 0 and motion starts from rest.
    EXPECT_EQ(s[0].junctionSpeed, 0.0);
}

TEST_F(Segments, FirstSegmentStartsAndEndsAtRest)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].entrySpeed, 0.0);
    // With no following segment known, the plan has to be able to stop at the end of the queue.
    EXPECT_EQ(s[0].exitSpeed, 0.0);
    EXPECT_FALSE(s[0].fixed);
}

TEST_F(Segments, ThreeFourMoveIsLimitedByY)
{
    planner->addLine("G1 X3 Y4 F3000\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].limitingAxis, 1);
    // The path may accelerate until its tightest axis reaches its own limit. Y takes 0.8 of the
    // motion and allows 5,400,000 / 0.8 = 6,750,000; X with 0.6 would allow 9,000,000, so Y
    // decides.
    EXPECT_DOUBLE_EQ(s[0].pathAccel, 1500.0 * 3600.0 / 0.8);
    EXPECT_DOUBLE_EQ(s[0].length, 5.0);
    EXPECT_DOUBLE_EQ(s[0].direction[0], 0.6);
}

TEST_F(Segments, RotaryMoveAloneIsLimitedByA)
{
    planner->addLine("G1 A90 F3000\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].limitingAxis, 3);
    // A is the only moving axis, its share is 1, and the path gets the axis acceleration
    // unchanged.
    EXPECT_DOUBLE_EQ(s[0].pathAccel, 1500.0 * 3600.0);
}

TEST(SegmentCaps, AxisSpeedLimitCapsTheFeed)
{
    auto planner = manualPlanner(3000.0, 1500.0);
    planner->addLine("G1 X10 F6000\n", false, 1.0);
    planner->addLine("G1 X13 Y4 F6000\n", false, 1.0); // Y at 4/5 of the path speed
    const auto s = planner->segments();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s[0].nominalFeed, 3000.0);
    // Y reaches its limit of 3000 at a path speed of 3750, X only at 3000 / 0.6 = 5000, so the
    // requested 6000 is cut to 3750.
    EXPECT_DOUBLE_EQ(s[1].nominalFeed, 3000.0 / 0.8);
}

TEST_F(Segments, TooShortMoveLeavesThePositionAlone)
{
    testing::internal::CaptureStdout();
    // addSegment reports a refused move with -1, although addLine returns 0 for a line that is too
    // short.
    EXPECT_EQ(planner->addSegment(1, std::array<double, 6>{0.0005, 0, 0, 0, 0, 0}.data(), 600.0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "too short line 0.00050\n");
    // Taking over the refused end would lose its distance; with the old position kept, a later
    // target is still measured from the last accepted end.
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 0.0);
    EXPECT_TRUE(queued().empty());
}

TEST_F(Segments, SettledExitSpeedsBecomeFixedAndStayPut)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    planner->addLine("Y10\n", false, 1.0);
    auto s = queued();
    ASSERT_EQ(s.size(), 2u);
    // The right angle limits the exit to 180, well below what 10 units of acceleration could
    // reach.
    EXPECT_NEAR(s[0].exitSpeed, 180.0, 1e-9);
    EXPECT_FALSE(s[0].fixed); // first forward pass: previous exit was 0
    planner->addLine("X0\n", false, 1.0);
    s = queued();
    // The pass for the third line finds 180 again, so the change against the previous exit is
    // below the threshold and the segment is fixed.
    EXPECT_TRUE(s[0].fixed);
    const double entry = s[1].entrySpeed;
    planner->addLine("Y0\n", false, 1.0);
    s = queued();
    // The entry of segment 1 equals the exit of the fixed segment 0, so a further line must not
    // move it.
    EXPECT_DOUBLE_EQ(s[1].entrySpeed, entry);
}

TEST_F(Segments, SegmentTraceGetsOneRowPerAcceptedSegment)
{
    FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    FILE* unused = nullptr;
    planner->setTraceFiles(&trace, &unused);
    planner->addLine("G1 X3 Y4 F600\n", false, 1.0);
    testing::internal::CaptureStdout();
    // This target lies 0.0001 from the last one and is refused, so it must leave no row; the
    // capture swallows its message.
    planner->addLine("G1 X3 Y4.0001 F600\n", false, 1.0);
    testing::internal::GetCapturedStdout();
    std::rewind(trace);
    char row[200] = {};
    ASSERT_NE(std::fgets(row, sizeof row, trace), nullptr);
    EXPECT_STREQ(row, "  3.000,  4.000,  0.000,  0.000,  0.000,  5.000,  0.008\n");
    // The end of the file comes right after the first row.
    EXPECT_EQ(std::fgets(row, sizeof row, trace), nullptr);
    std::fclose(trace);
}

// ---- profile split ----

PlanSegment profile(double vi, double ve, double vc, double length, double a = 1000.0)
{
    PlanSegment s;
    s.entrySpeed = vi;
    s.exitSpeed = ve;
    s.nominalFeed = vc;
    s.length = length;
    s.pathAccel = a;
    return s;
}

TEST(ProfileSplit, RampRateDistances)
{
    EXPECT_DOUBLE_EQ(rampDistance(0, 100, 1000), 5.0);
    EXPECT_DOUBLE_EQ(rampDistance(100, 0, 1000), 5.0);
    // Starting at 50, the ramp lasts 0.05 and covers 2.5 + 1.25 = 3.75, the same as (100² - 50²) /
    // 2000.
    EXPECT_DOUBLE_EQ(rampDistance(50, 100, 1000), 50 * 0.05 + 0.5 * 1000 * 0.0025);
}

struct SplitCase
{
    const char* name;
    PlanSegment seg;
    // The first three are expected phase lengths, not accelerations or times.
    double accel, cruise, decel, cruiseSpeed;
};

class ProfileTable : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(ProfileTable, SplitsIntoPhases)
{
    // planTrapezoid writes its results into the segment, and the parameter is const, so the test
    // works on a copy.
    PlanSegment s = GetParam().seg;
    testing::internal::CaptureStdout();
    BkG97Maker::planTrapezoid(s);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(s.accelLength, GetParam().accel, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.cruiseLength, GetParam().cruise, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.decelLength, GetParam().decel, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.cruiseSpeed, GetParam().cruiseSpeed, 1e-9) << GetParam().name;
}

// With an acceleration of 1000, a ramp between 0 and 100 takes 100² / 2000 = 5 units, and the
// cases vary the length around that. The trapezoid has 12 units, two ramps use 10, and 2 remain
// for cruising. At 6 units both ramps no longer fit, so the peak drops to about 77.5 and each ramp
// takes 3. At 4 units even the single ramp to the exit speed does not fit, and all three phase
// lengths are 0.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTable,
    ::testing::Values(
        // 0 -> 100 needs exactly 5: one ramp whose cruise speed is the exit speed
        SplitCase{"single ramp up", profile(0, 100, 300, 5.0), 5.0, 0, 0, 100},
        SplitCase{"single ramp down", profile(100, 0, 300, 5.0), 0, 0, 5.0, 0},
        SplitCase{"cruise only", profile(100, 100, 100, 7.0), 0, 7.0, 0, 100},
        SplitCase{"accelerate then cruise", profile(0, 100, 100, 8.0), 5.0, 3.0, 0, 100},
        SplitCase{"cruise then decelerate", profile(100, 0, 100, 8.0), 0, 3.0, 5.0, 100},
        SplitCase{"trapezoid", profile(0, 0, 100, 12.0), 5.0, 2.0, 5.0, 100},
        // 2 A L + vi^2 + ve^2 = 2*1000*6 + 0 + 0 -> vc = sqrt(6000)
        SplitCase{"triangle", profile(0, 0, 100, 6.0), 3.0, 0, 3.0, std::sqrt(6000.0)},
        SplitCase{"too short to reach the exit", profile(0, 100, 100, 4.0), 0, 0, 0, 100}));

TEST(ProfileSplit, ImpossibleRampPrintsTheWarning)
{
    PlanSegment s = profile(0, 100, 100, 4.0);
    testing::internal::CaptureStdout();
    BkG97Maker::planTrapezoid(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Zoid warning: length < La, vi=0.000,vc=100.000,ve=100.000,length=4.000,La=5.000\n");
}

TEST(JunctionTable, PrintsOneLinePerDegree)
{
    auto planner = manualPlanner(6000.0, 1500.0);
    testing::internal::CaptureStdout();
    planner->printJunctionFeeds();
    const std::string out = testing::internal::GetCapturedStdout();
    // Both ends, 0 and 180 degrees, are printed, which makes 181 lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 181);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "angle:   0\u00b0\uff0c Connect Feed: 3000.000\n");
    EXPECT_NE(out.find("angle:  90\u00b0\uff0c Connect Feed: 180.000\n"), std::string::npos);
    EXPECT_NE(out.find("angle: 180\u00b0\uff0c Connect Feed: 90.000\n"), std::string::npos);
}


// The look-ahead passes as they were first written: every unfixed segment's entry bound computed
// again from the newest back, and every reach through its root. The planner's passes must leave
// the queue exactly as these do.
void referenceReplan(const BkG97Maker& planner, std::vector<PlanSegment>& segments, const PlanSegment& seg)
{
    // The caller passes the queue as it stood before the line, plus the new segment; the planner
    // itself serves only for the two corner limits.
    segments.push_back(seg);
    const std::size_t b = segments.size() - 1;
    PlanSegment& last = segments[b];
    // The newest segment must end at rest, since more lines may never come.
    last.exitSpeed = 0;
    last.junctionSpeed = b >= 1 ? std::min(planner.junctionFeed(segments[b - 1], last),
                                           planner.turningFeed(segments[b - 1], last))
                                : 0.0;
    std::size_t start = 0;
    double d = 0;
    // Walks from the newest segment to the oldest; testing before decrementing lets the unsigned
    // index reach 0 without wrapping. Here d is the highest speed at which the following segment
    // may be entered.
    for (std::size_t i = b + 1; i-- > 0;) {
        PlanSegment& s = segments[i];
        // A fixed segment and those before it keep their entry bounds. The forward pass still
        // begins at this one, because its exit sets the entry speed of the next.
        if (s.fixed) {
            start = i;
            break;
        }
        // The highest entry speed from which the segment can still brake to d. With d = 0, an
        // acceleration of 5,400,000 and a length of 10 it is sqrt(108,000,000), about 10392.
        const double root = d * d + 2.0 * s.pathAccel * s.length;
        s.maxEntry = root > 0 ? std::sqrt(root) : 0.0;
        d = std::min(s.junctionSpeed, s.maxEntry);
    }
    // A lone segment has no junction to plan, so it starts and ends at rest.
    if (b == 0) {
        last.entrySpeed = last.exitSpeed = last.previousExit = 0;
        return;
    }
    // Stops before the last segment: each step needs a following one, and the last keeps its exit
    // speed of 0.
    for (std::size_t i = start; i < b; ++i) {
        PlanSegment& s = segments[i];
        PlanSegment& next = segments[i + 1];
        // One tick of travel at the entry speed is held back before acceleration counts. If the
        // segment is shorter than that, it gains no speed and can only keep its entry speed.
        const double rest = s.length - s.entrySpeed * kTick;
        const double reach =
            rest < 0 ? s.entrySpeed : std::sqrt(s.entrySpeed * s.entrySpeed + 2.0 * s.pathAccel * rest);
        // The exit obeys the corner, the braking distance of the segments behind it, the speed
        // that can be reached from the entry, and the segment's own feed.
        s.exitSpeed = std::min({next.junctionSpeed, next.maxEntry, reach, s.nominalFeed});
        next.entrySpeed = s.exitSpeed;
        // Two passes in a row with the same exit settle the segment. The old value has to be
        // compared before it is overwritten below.
        if (std::fabs(s.exitSpeed - s.previousExit) < 1e-5)
            s.fixed = true;
        s.previousExit = s.exitSpeed;
    }
}

bool sameBits(double a, double b)
{
    // Stricter than ==: 0.0 and -0.0 count as different, while NaNs with equal bits count as the
    // same.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field, doubles bit for bit.
::testing::AssertionResult sameSegment(const PlanSegment& a, const PlanSegment& b)
{
    // Both arrays must list the fields in the same order, since a failure reports only the index.
    const double fa[] = {a.length, a.pathAccel, a.nominalFeed, a.entrySpeed, a.cruiseSpeed, a.exitSpeed,
                         a.accelLength, a.cruiseLength, a.decelLength, a.previousExit, a.maxEntry, a.junctionSpeed};
    const double fb[] = {b.length, b.pathAccel, b.nominalFeed, b.entrySpeed, b.cruiseSpeed, b.exitSpeed,
                         b.accelLength, b.cruiseLength, b.decelLength, b.previousExit, b.maxEntry, b.junctionSpeed};
    for (std::size_t k = 0; k < std::size(fa); ++k)
        if (!sameBits(fa[k], fb[k]))
            return ::testing::AssertionFailure() << "field " << k << ": " << fa[k] << " != " << fb[k];
    for (int k = 0; k < kAxes; ++k)
        if (!sameBits(a.end[k], b.end[k]) || !sameBits(a.direction[k], b.direction[k]))
            return ::testing::AssertionFailure() << "axis " << k;
    if (a.lineNumber != b.lineNumber || a.limitingAxis != b.limitingAxis || a.fixed != b.fixed)
        return ::testing::AssertionFailure() << "line, limiting axis or fixed flag";
    return ::testing::AssertionSuccess();
}

struct ReplanCase
{
    const char* name;
    // A plain function pointer, so the table can use lambdas as long as they capture nothing.
    Program (*program)();
    int passEvery; // lines between the interpolation passes, which measure the front anew
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const ReplanCase& c, std::ostream* out)
{
    *out << c.name;
}

// Moves given as offsets, repeated: equal lengths and corners make ties of the speed bounds.
Program repeatedMoves(const std::vector<std::array<double, 3>>& moves, int count, int feed)
{
    Program program;
    double x = 0, y = 0, z = 0;
    char buffer[120];
    for (int n = 1; n <= count; ++n) {
        // n starts at 1, so with several moves the second one comes first: the reversal program
        // begins with -0.2 and then returns to 0. The list must not be empty, as the remainder
        // would divide by zero.
        const auto& m = moves[static_cast<std::size_t>(n) % moves.size()];
        x += m[0];
        y += m[1];
        z += m[2];
        std::snprintf(buffer, sizeof buffer, "N%dG1X%.4fY%.4fZ%.4fF%d\n", n, x, y, z, feed);
        program.lines.emplace_back(buffer);
    }
    // Only the lines are filled in; ends and feeds stay empty, which is enough for a comparison of
    // queues.
    return program;
}

class ReplanAgreement : public ::testing::TestWithParam<ReplanCase>
{
};

// The first difference between the planner's queue and the reference's after each line, or "".
std::string firstDifference(BkG97Maker& planner, const Program& program, int passEvery)
{
    int sinceLastPass = 0;
    std::vector<char> buffer(21000);
    for (const std::string& line : program.lines) {
        // Each line starts again from the planner's own queue, so a reported difference arose at
        // that line and was not carried along from an earlier one.
        std::vector<PlanSegment> expected = planner.segments();
        const std::size_t before = expected.size();
        // A result of 1 means the line was not taken because blocks are waiting; they are fetched,
        // thrown away, and the line is offered again.
        while (planner.addLine(line.c_str(), false, 1.0) == 1)
            while (planner.getBlocks(buffer.data(), 20000) > 0) {
            }
        const std::vector<PlanSegment> queued = planner.segments();
        // A line that is too short adds nothing; the queue must then equal the copy taken before
        // it.
        if (queued.size() == before + 1) {
            // The new segment as built, before the passes set its speeds.
            PlanSegment seg = queued.back();
            // Clears what the planner's passes have already set, so the reference has to work
            // these speeds out itself instead of inheriting them.
            seg.entrySpeed = seg.maxEntry = seg.junctionSpeed = 0;
            referenceReplan(planner, expected, seg);
        }
        // Equal lengths are needed before the loop below may index both queues together.
        if (queued.size() != expected.size())
            return "queue length after " + line;
        for (std::size_t i = 0; i < queued.size(); ++i)
            if (const auto same = sameSegment(queued[i], expected[i]); !same)
                return "segment " + std::to_string(i) + " after " + line + same.message();
        if (++sinceLastPass == passEvery) {
            // A pass may change the front of the queue, which gives the next line a different
            // starting state to replan from.
            planner.runPass();
            sinceLastPass = 0;
        }
    }
    return "";
}

TEST_P(ReplanAgreement, QueueIsTheFirstPassesQueue)
{
    const ReplanCase& c = GetParam();
    auto planner = manualPlanner();
    testing::internal::CaptureStdout(); // too short lines and profile warnings
    const std::string difference = firstDifference(*planner, c.program(), c.passEvery);
    testing::internal::GetCapturedStdout();
    // Compared only after the capture has ended, as the failure text would otherwise be swallowed
    // with the planner's output.
    EXPECT_EQ(difference, "");
}

// The programs mix smooth paths, random corners with fixed seeds, and repeated moves whose equal
// bounds make the minimum a tie. Running the passes at different intervals varies how long the
// queue grows between them. The case names become part of the test names, which is why they use
// underscores instead of spaces.
INSTANTIATE_TEST_SUITE_P(
    Programs, ReplanAgreement,
    ::testing::Values(
        ReplanCase{"smooth_every_line", [] { return smoothProgram(3000); }, 1},
        ReplanCase{"smooth_every_32_lines", [] { return smoothProgram(3000); }, 32},
        ReplanCase{"corners_every_line", [] { return generateProgram(1500, 2024, 0.2); }, 1},
        ReplanCase{"corners_every_7_lines", [] { return generateProgram(1500, 5, 0.4); }, 7},
        ReplanCase{"collinear_equal_moves", [] { return repeatedMoves({{0.05, 0, 0}}, 2000, 2400); }, 5},
        ReplanCase{"reversals", [] { return repeatedMoves({{0.2, 0, 0}, {-0.2, 0, 0}}, 1000, 1200); }, 3},
        ReplanCase{"right_angle_staircase", [] { return repeatedMoves({{0.1, 0, 0}, {0, 0.1, 0}}, 2000, 3000); }, 4},
        ReplanCase{"short_moves_f200",
                   [] { return repeatedMoves({{0.3, 0.1, 0}, {0.1, 0.3, 0.01}, {-0.2, 0.2, 0}}, 1500, 200); }, 1},
        ReplanCase{"too_short_and_long_moves",
                   [] { return repeatedMoves({{0.0004, 0, 0}, {5, 0, 0}, {0.0003, 0.0003, 0}, {0, 0.02, 0}}, 1500, 3000); },
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
