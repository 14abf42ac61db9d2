// Segment building, junction speeds, look-ahead passes and the profile split.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace bk;
using namespace bk::test;

namespace {

PlanSegment along(double dx, double dy, double feed = 3000.0)
{
    PlanSegment s;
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
    std::vector<PlanSegment> queued() const { return planner->segments(); }
};

TEST_F(Segments, CollinearJunctionsKeepTheFeed)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    planner->addLine("X20\n", false, 1.0);
    planner->addLine("X30\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[1].junctionSpeed, 3000.0);
    EXPECT_DOUBLE_EQ(s[2].junctionSpeed, 3000.0);
    EXPECT_EQ(s[0].junctionSpeed, 0.0);
}

TEST_F(Segments, FirstSegmentStartsAndEndsAtRest)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].entrySpeed, 0.0);
    EXPECT_EQ(s[0].exitSpeed, 0.0);
    EXPECT_FALSE(s[0].fixed);
}

TEST_F(Segments, ThreeFourMoveIsLimitedByY)
{
    planner->addLine("G1 X3 Y4 F3000\n", false, 1.0);
    const auto s = queued();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].limitingAxis, 1);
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
    EXPECT_DOUBLE_EQ(s[1].nominalFeed, 3000.0 / 0.8);
}

TEST_F(Segments, TooShortMoveLeavesThePositionAlone)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(planner->addSegment(1, std::array<double, 6>{0.0005, 0, 0, 0, 0, 0}.data(), 600.0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "too short line 0.00050\n");
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 0.0);
    EXPECT_TRUE(queued().empty());
}

TEST_F(Segments, SettledExitSpeedsBecomeFixedAndStayPut)
{
    planner->addLine("G1 X10 F3000\n", false, 1.0);
    planner->addLine("Y10\n", false, 1.0);
    auto s = queued();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[0].exitSpeed, 180.0, 1e-9);
    EXPECT_FALSE(s[0].fixed); // first forward pass: previous exit was 0
    planner->addLine("X0\n", false, 1.0);
    s = queued();
    EXPECT_TRUE(s[0].fixed);
    const double entry = s[1].entrySpeed;
    planner->addLine("Y0\n", false, 1.0);
    s = queued();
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
    planner->addLine("G1 X3 Y4.0001 F600\n", false, 1.0);
    testing::internal::GetCapturedStdout();
    std::rewind(trace);
    char row[200] = {};
    ASSERT_NE(std::fgets(row, sizeof row, trace), nullptr);
    EXPECT_STREQ(row, "  3.000,  4.000,  0.000,  0.000,  0.000,  5.000,  0.008\n");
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
    EXPECT_DOUBLE_EQ(rampDistance(50, 100, 1000), 50 * 0.05 + 0.5 * 1000 * 0.0025);
}

struct SplitCase
{
    const char* name;
    PlanSegment seg;
    double accel, cruise, decel, cruiseSpeed;
};

class ProfileTable : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(ProfileTable, SplitsIntoPhases)
{
    PlanSegment s = GetParam().seg;
    testing::internal::CaptureStdout();
    BkG97Maker::planTrapezoid(s);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(s.accelLength, GetParam().accel, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.cruiseLength, GetParam().cruise, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.decelLength, GetParam().decel, 1e-9) << GetParam().name;
    EXPECT_NEAR(s.cruiseSpeed, GetParam().cruiseSpeed, 1e-9) << GetParam().name;
}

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
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 181);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "angle:   0\u00b0\uff0c Connect Feed: 3000.000\n");
    EXPECT_NE(out.find("angle:  90\u00b0\uff0c Connect Feed: 180.000\n"), std::string::npos);
    EXPECT_NE(out.find("angle: 180\u00b0\uff0c Connect Feed: 90.000\n"), std::string::npos);
}

} // namespace
