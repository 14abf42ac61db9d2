// Exports, settings, the interpolation thread's life and the CSV file.

#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace bk;
using namespace bk::test;

namespace {

// Exercises the planner from outside: creating and deleting it, starting and stopping its
// interpolation thread, changing its settings and opening its CSV file. The thread tests build a
// planner with an immediate ticker and let the real thread run, while the settings tests use a
// planner without a thread, so the queue they inspect changes only through their own calls.
// Planner messages go to stdout, which is captured for the whole process, so one capture has to be
// read back before the next one starts.
TEST(Exports, DeleteIgnoresNull)
{
    deleteBkNURBS(nullptr);
}

TEST(Exports, PlannerStreamsALineThroughItsOwnThread)
{
    CBkNURBS* planner = InstanceBkNURBS();
    ASSERT_NE(planner, nullptr);
    loadLimits(*planner);
    EXPECT_EQ(planner->addLine("N3 G1 X2 Y-1 F3000\n", false, 1.0), 0);
    // 0 means the flush is done; 1 would mean that a batch of blocks waits to be fetched first.
    EXPECT_EQ(planner->flush(), 0);
    std::vector<ReplayedBlock> blocks;
    // Blocks carry only the axes that move, so the replay needs the start position, here all
    // zeros, to rebuild full positions.
    ASSERT_TRUE(replay(takeAllText(*planner), Axes{}, blocks));
    ASSERT_FALSE(blocks.empty());
    EXPECT_NEAR(blocks.back().position[0], 2.0, kStepX);
    EXPECT_NEAR(blocks.back().position[1], -1.0, kStepX);
    EXPECT_EQ(blocks.back().line, 3);
    EXPECT_EQ(planner->stop(), 0);
    deleteBkNURBS(planner);
}

TEST(Lifecycle, ThreadAnnouncesItsStartAndEnd)
{
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the planner before the output is read, so text printed by the
        // destructor would be captured too.
        BkG97Maker planner(BkG97Maker::Options{Ticker::immediate(), true});
        planner.stop();
        EXPECT_FALSE(planner.running());
    }
    std::fflush(stdout);
    // The exact match also proves that stop() followed by the destructor yields one start and one
    // end message, not two.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "enter Interplation Thread\nexit Interplation Thread\n");
}

TEST(Lifecycle, StopRightAfterCreationEndsTheThread)
{
    testing::internal::CaptureStdout();
    // Stopping can hit the thread before, during or after its start; fifty rounds give the
    // different timings a chance to occur.
    for (int k = 0; k < 50; ++k) {
        BkG97Maker planner(BkG97Maker::Options{Ticker::immediate(), true});
        EXPECT_EQ(planner.stop(), 0);
        EXPECT_FALSE(planner.running());
        EXPECT_EQ(planner.stop(), 0); // the second stop returns at once
    }
    for (int k = 0; k < 50; ++k) {
        CBkNURBS* planner = InstanceBkNURBS();
        deleteBkNURBS(planner); // stops and joins before freeing
    }
    testing::internal::GetCapturedStdout();
}

TEST(Lifecycle, FlushRightAfterCreationRunsTheQueue)
{
    testing::internal::CaptureStdout();
    BkG97Maker planner(BkG97Maker::Options{Ticker::immediate(), true});
    loadLimits(planner);
    planner.addLine("G1 X1 F6000\n", false, 1.0);
    planner.flush();
    // Holds only if flush() waits for the thread to work off the queue; a flush that merely woke
    // it could return with the segment still there.
    EXPECT_TRUE(planner.segments().empty());
    EXPECT_DOUBLE_EQ(planner.lastInterpolatedPoint()[0], 1.0);
    planner.stop();
    testing::internal::GetCapturedStdout();
}

TEST(Lifecycle, AfterStopLinesAreTakenButNothingRuns)
{
    testing::internal::CaptureStdout();
    BkG97Maker planner(BkG97Maker::Options{Ticker::immediate(), true});
    loadLimits(planner);
    planner.stop();
    EXPECT_EQ(planner.addLine("G1 X1 F600\n", false, 1.0), 0);
    EXPECT_EQ(planner.flush(), 0);
    // The line is still parsed and queued, but flush() returns 0 without running it, so the
    // segment stays and no block is produced.
    EXPECT_EQ(planner.segments().size(), 1u);
    EXPECT_EQ(planner.waitingBlocks(), 0u);
    testing::internal::GetCapturedStdout();
}

class Settings : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so offsets and tool length set in one
    // test do not reach the next.
    std::unique_ptr<BkG97Maker> planner = manualPlanner();
};

TEST_F(Settings, AxisLimitWritesDerivedFieldsIntoTheCallersRecord)
{
    BkAxisLimit limit{3000, 3000, 0, 1500, 205000, 0};
    EXPECT_EQ(planner->setAxisLimit(&limit, 2), 0);
    EXPECT_DOUBLE_EQ(limit.accelPerMin2, 1500.0 * 3600.0);
    // This is a*t*t/2 for a tick of 1/60000 min: 1500 per s² is 5,400,000 per min², which gives
    // 0.00075 units.
    EXPECT_DOUBLE_EQ(limit.tickDistance, 0.5 * 1500.0 * 3600.0 / 60000.0 / 60000.0);
    EXPECT_DOUBLE_EQ(planner->axisLimit(2).accelPerMin2, limit.accelPerMin2);
    EXPECT_DOUBLE_EQ(planner->axisLimit(2).maxVelocity, 3000.0);

    BkAxisLimit outside{1, 1, 0, 1, 1, 0};
    // An axis index outside the range still returns 0, so the caller can tell only from the
    // derived fields, which stay untouched.
    EXPECT_EQ(planner->setAxisLimit(&outside, 6), 0);
    EXPECT_EQ(planner->setAxisLimit(&outside, -1), 0);
    EXPECT_EQ(outside.accelPerMin2, 0.0);
}

TEST_F(Settings, MachinePositionIsTakenIntoWorkCoordinates)
{
    const double offset[6] = {10, 20, 30, 40, 50, 0};
    planner->setToolLength(5);
    planner->setWorkOffset(offset);
    const double machine[5] = {11, 22, 33, 44, 55};
    planner->setMachinePosition(machine);
    const double* p = planner->plannerPosition();
    EXPECT_DOUBLE_EQ(p[0], 1);
    EXPECT_DOUBLE_EQ(p[1], 2);
    // The tool length is taken off Z alone, on top of the work offset: 33 - 30 - 5 = -2.
    EXPECT_DOUBLE_EQ(p[2], 33 - 30 - 5);
    EXPECT_DOUBLE_EQ(p[3], 4);
    EXPECT_DOUBLE_EQ(p[4], 5);
    EXPECT_DOUBLE_EQ(planner->lastInterpolatedPoint()[2], -2);
}

TEST_F(Settings, NewWorkOffsetKeepsTheMachinePosition)
{
    const double machine[5] = {100, 50, -20, 0, 0};
    planner->setMachinePosition(machine);
    const double offset[6] = {60, 10, -5, 0, 0, 0};
    planner->setWorkOffset(offset);
    // The machine stays at X100, so the new offset of 60 turns the work position into 100 - 60 =
    // 40.
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 40);
    // A G53 move to the old machine position moves nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(planner->addLine("G53 G1 X100 Y50 Z-20 F600\n", false, 1.0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "too short line 0.00000\n");
    EXPECT_TRUE(planner->segments().empty());
}

TEST_F(Settings, LongerToolLowersThePlannerZ)
{
    planner->setToolLength(0);
    const double before = planner->plannerPosition()[2];
    planner->setToolLength(5);
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[2], before - 5);
    EXPECT_DOUBLE_EQ(planner->toolLength(), 5);
    // the machine Z stays: a G53 move to machine Z 0 is no motion
    testing::internal::CaptureStdout();
    planner->addLine("G53 G0 Z0\n", false, 1.0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(planner->segments().empty());
}

TEST_F(Settings, ResetRefillsTheSourcePointLog)
{
    planner->addLine("G1 X1 F600\n", false, 1.0);
    const double machine[5] = {7, 8, 9, 0, 0};
    planner->setMachinePosition(machine);
    const auto points = planner->sourcePoints();
    // The point logged for the G1 line is gone: setting the position restarts the log with that
    // position as its only entry.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0][0], 7);
    EXPECT_DOUBLE_EQ(points[0][2], 9);
}

class CsvFile : public ::testing::Test
{
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        // A fresh folder of its own: a name from the seed and the fixture's address repeats in
        // every process of a run, and in runs side by side.
        std::string pattern = (std::filesystem::temp_directory_path() / "bkcsv-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(CsvFile, ReplacesAnExistingFile)
{
    const auto path = dir / "lastoutG97FILE.CSV";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the file is opened again.
    std::ofstream(path) << "old content\n";
    FILE* f = CreateCSVFile(path.wstring().c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::ftell(f), 0);
    std::fputs("N1G97X1.00000D1.0\n", f);
    // Switching from writing to reading on one stream needs a reposition in between; the read also
    // shows that the file is open for both.
    std::rewind(f);
    char row[64] = {};
    ASSERT_NE(std::fgets(row, sizeof row, f), nullptr);
    EXPECT_STREQ(row, "N1G97X1.00000D1.0\n");
    std::fclose(f);
}

TEST_F(CsvFile, WideNamesBecomeUtf8)
{
    const std::wstring path = dir.wstring() + L"/Spur\u00e4\u4e2d.csv";
    FILE* f = CreateCSVFile(path.c_str());
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The u8 literal names the file independently of the wide conversion under test, so a name
    // written in another encoding is not found.
    EXPECT_TRUE(std::filesystem::exists(dir / u8"Spur\u00e4\u4e2d.csv"));
}

TEST_F(CsvFile, UnopenablePathGivesNull)
{
    // A missing folder is not created on the way; like a null or empty name, it gives a null
    // result.
    EXPECT_EQ(CreateCSVFile((dir / "missing" / "x.csv").wstring().c_str()), nullptr);
    EXPECT_EQ(CreateCSVFile(nullptr), nullptr);
    EXPECT_EQ(CreateCSVFile(L""), nullptr);
}

} // namespace
