// Motion in simulated time: positions, modal state, offsets and exact timing.

#include "MachineTestUtil.h"

using namespace ZySim;
using namespace ZySim::test;

namespace {

// Expected end state for a list of lines: mpo is the machine position and line the number of the
// last line run, which stays 0 when none of them carries an N.
struct MoveCase {
    const char* name;
    std::vector<std::string> lines;
    AxisValues mpo;
    CtrlState stat;
    int line;
};

class MoveTable : public ::testing::TestWithParam<MoveCase> {};

// A fresh machine per row keeps modal state from leaking. The empty error list matters as well,
// since a dropped line could still leave the machine where the row expects it.
TEST_P(MoveTable, EndsWhereTheLinesSay) {
    const MoveCase& c = GetParam();
    SimMachine m;
    feed(m, c.lines);
    m.runUntilIdle(kLimit);
    const MachineStatus s = m.status();
    expectPosition(s.mpo, c.mpo, c.name);
    EXPECT_EQ(s.stat, c.stat) << ctrlStateName(s.stat);
    EXPECT_EQ(s.line, c.line);
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MoveTable,
    ::testing::Values(
        MoveCase{"rapid", {"G0 X10 Y5"}, {10, 5, 0, 0, 0}, CtrlState::ProgramStop, 0},
        MoveCase{"incremental", {"G91", "G0 X1", "G0 X1", "G90 G0 Y2"}, {2, 2, 0, 0, 0}, CtrlState::ProgramStop, 0},
        MoveCase{"rotary", {"G0 A90 B-45"}, {0, 0, 0, 90, -45}, CtrlState::ProgramStop, 0},
        MoveCase{"lower case", {"g0 x3 z-1"}, {3, 0, -1, 0, 0}, CtrlState::ProgramStop, 0},
        MoveCase{"comments", {"N7 G0 X1 (to the side) Y2 ; done"}, {1, 2, 0, 0, 0}, CtrlState::ProgramStop, 7},
        MoveCase{"packed words", {"N3G0X5", "N4G1Y1.F100"}, {5, 1, 0, 0, 0}, CtrlState::ProgramStop, 4},
        MoveCase{"modal feed", {"G1 X1 F100", "Y1", "G0", "Z-1"}, {1, 1, -1, 0, 0}, CtrlState::ProgramStop, 0},
        MoveCase{"program end", {"G0 X1", "M30"}, {1, 0, 0, 0, 0}, CtrlState::ProgramEnd, 0},
        MoveCase{"end then more", {"M30", "N1G1X2F300"}, {2, 0, 0, 0, 0}, CtrlState::ProgramStop, 1},
        MoveCase{"modal only", {"G90", "G54G90", "F500"}, {0, 0, 0, 0, 0}, CtrlState::Ready, 0},
        MoveCase{"go home", {"G0 X5 Y5 Z-5", "G91 G28 Z2"}, {5, 5, 0, 0, 0}, CtrlState::ProgramStop, 0},
        MoveCase{"harmless modes", {"G17 G21 G40 G80 G94", "G0 X1"}, {1, 0, 0, 0, 0}, CtrlState::ProgramStop, 0}),
    [](const ::testing::TestParamInfo<MoveCase>& info) {
        // googletest accepts only letters, digits and underscores in parameter names, so "end then
        // more" becomes end_then_more.
        std::string n = info.param.name;
        for (char& ch : n) if (ch == ' ') ch = '_';
        return n;
    });

// Machine position is work position plus the active work offset, plus the tool length on Z: with
// G54 Z -30 and H1 of 25, work Z3 gives 3 - 30 + 25 = -2.
TEST(Modal, WorkOffsetsAndToolLengths) {
    SimMachine m;
    ASSERT_TRUE(m.setWorkOffset(54, {10, 20, -30, 0, 0}));
    ASSERT_TRUE(m.setWorkOffset(55, {-5, 0, 0, 0, 0}));
    ASSERT_TRUE(m.setToolLength(1, 25.0));
    struct Step {
        std::string line;
        AxisValues mpo;
        AxisValues pos;
    };
    // The steps share one machine, so each expectation builds on the rows above it. G55 has no Y
    // offset, so the unmoved machine Y 23 reads as work 23 there and as 3 once G54, with its Y
    // offset of 20, is back.
    const std::vector<Step> steps = {
        {"G54 G90 G0 X1 Y2 Z3", {11, 22, -27, 0, 0}, {1, 2, 3, 0, 0}},
        {"G43 H1 G0 Z3", {11, 22, -2, 0, 0}, {1, 2, 3, 0, 0}},
        {"G53 G0 X0", {0, 22, -2, 0, 0}, {-10, 2, 3, 0, 0}},
        {"G91 G0 Z-1", {0, 22, -3, 0, 0}, {-10, 2, 2, 0, 0}},
        {"G91 G53 G0 Y1", {0, 23, -3, 0, 0}, {-10, 3, 2, 0, 0}},  // G53 has no effect in G91
        {"G49 G90 G0 Z3", {0, 23, -27, 0, 0}, {-10, 3, 3, 0, 0}},
        {"G55 G0 X1", {-4, 23, -27, 0, 0}, {1, 23, -27, 0, 0}},
        {"G54 X1", {11, 23, -27, 0, 0}, {1, 3, 3, 0, 0}},
    };
    for (const Step& st : steps) {
        feed(m, {st.line});
        m.runUntilIdle(kLimit);
        const MachineStatus s = m.status();
        expectPosition(s.mpo, st.mpo, st.line + " mpo");
        expectPosition(s.pos, st.pos, st.line + " pos");
    }
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

// M30 drops G55 and G91, so X1 ends at machine 1 instead of 101, while Z0 ends at 10 because the
// length of H2 still applies.
TEST(Modal, ProgramEndRestoresAbsoluteAndG54ButKeepsTheToolOffset) {
    SimMachine m;
    m.setToolLength(2, 10.0);
    m.setWorkOffset(55, {100, 0, 0, 0, 0});
    feed(m, {"G43H2", "G55 G91", "M30", "G0 X1 Z0"});
    m.runUntilIdle(kLimit);
    const MachineStatus s = m.status();
    expectPosition(s.mpo, {1, 0, 10, 0, 0});
    EXPECT_TRUE(s.absolute);
    EXPECT_EQ(s.workCoordinate, 54);
    EXPECT_EQ(s.toolOffsetH, 2);
}

// 600 mm/min is 10 mm/s, so 10 mm take one second and half of it leaves X at 5.
TEST(Timing, LinearMoveTakesDistanceOverFeed) {
    SimMachine m;
    feed(m, {"G1 X10 F600"});
    m.advance(500);
    MachineStatus s = m.status();
    EXPECT_NEAR(s.mpo[AxisX], 5.0, 1e-9);
    EXPECT_EQ(s.stat, CtrlState::Run);
    EXPECT_NEAR(s.vel, 600.0, 1e-6);
    EXPECT_DOUBLE_EQ(s.feed, 600.0);
    // Stopping one microsecond short of the end shows that the move lasts its exact duration and
    // does not finish a step early.
    m.advanceMicros(500 * kMs - 1);
    EXPECT_EQ(m.status().stat, CtrlState::Run);
    m.advanceMicros(1);
    s = m.status();
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
    EXPECT_DOUBLE_EQ(s.mpo[AxisX], 10.0);
    EXPECT_EQ(s.vel, 0.0);
    EXPECT_EQ(s.timeUs, 1000 * kMs);
}

// F counts units per minute, P seconds and D milliseconds. The last row adds 10 mm at 600 (1 s), a
// dwell of 1 s and 10 mm at 1200 (0.5 s) to 2.5 s.
TEST(Timing, DurationsInSimulatedMicroseconds) {
    struct Case {
        std::vector<std::string> lines;
        std::int64_t us;
    };
    const std::vector<Case> cases = {
        {{"G1 X3 Y4 F300"}, 1000 * kMs},                 // 5 mm at 300 mm/min
        {{"G1 A45 F2700"}, 1000 * kMs},                  // degrees per minute
        {{"G0 X30"}, 600 * kMs},                          // rapid at the axis maximum of 3000
        {{"G1 X30 F6000"}, 600 * kMs},                    // a feed above the axis maximum is capped
        {{"G4 P0.5"}, 500 * kMs},
        {{"G4 P0"}, 0},
        {{"M3 S1000", "G4 P0.25", "M5"}, 250 * kMs},
        {{"N1G97X0.00100D1.0", "N1G97X0.00200D1.0", "N2G97X0.00300Y0.001D1.0"}, 3 * kMs},
        {{"N9G97Z-0.50000D2.5"}, 2500},
        {{"G1 X10 F600", "G4 P1", "G91 G1 X-10 F1200"}, 2500 * kMs},
    };
    for (const Case& c : cases) {
        SimMachine m;
        feed(m, c.lines);
        EXPECT_EQ(m.runUntilIdle(kLimit), c.us) << c.lines.front();
        EXPECT_EQ(errorCodes(m), std::vector<int>()) << c.lines.front();
    }
}

TEST(Timing, TimedBlocksFollowTheirDurationsAndLineNumbers) {
    SimMachine m;
    m.setWorkOffset(54, {1, 0, 0, 0, 0});
    feed(m, {"N5G97X0.10000D1.0", "N6G97X0.30000D2.0", "N6G97Y0.20000D1.0"});
    m.advance(0.5);
    MachineStatus s = m.status();
    EXPECT_NEAR(s.mpo[AxisX], 0.55, 1e-9);  // halfway to work X 0.1, machine X 1.1
    // line follows the block being run, while n is the number of the last line received.
    EXPECT_EQ(s.line, 5);
    EXPECT_EQ(s.n, 6);
    // Now 2 ms in, which is 1 ms into the 2 ms block from machine X 1.1 to 1.3, hence 1.2.
    m.advance(1.5);
    s = m.status();
    EXPECT_NEAR(s.mpo[AxisX], 1.2, 1e-9);
    EXPECT_EQ(s.line, 6);
    m.advance(2.0);
    s = m.status();
    expectPosition(s.mpo, {1.3, 0.2, 0, 0, 0});
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
    EXPECT_EQ(s.timeUs, 4 * kMs);
}

// The machine is kept across the steps. G105 brings the reported speed to 0, yet G104 without an S
// turns at 8000 again, so the programmed speed must outlive a stop.
TEST(Timing, BlockCodesSwitchSpindleAndCoolant) {
    struct Step {
        std::vector<std::string> lines;
        int spindleState;
        double spindleSpeed;
        bool coolant;
        CtrlState stat;
    };
    const std::vector<Step> steps = {
        {{"G103S8000", "G107", "G108"}, 1, 8000.0, true, CtrlState::Ready},
        {{"G105", "G109"}, 0, 0.0, false, CtrlState::Ready},
        {{"G104", "G1 X1 F60"}, 2, 8000.0, false, CtrlState::ProgramStop},
        {{"G102"}, 0, 0.0, false, CtrlState::ProgramEnd},
    };
    SimMachine m;
    for (const Step& st : steps) {
        feed(m, st.lines);
        m.runUntilIdle(kLimit);
        const MachineStatus s = m.status();
        EXPECT_EQ(s.spindleState, st.spindleState) << st.lines.front();
        EXPECT_DOUBLE_EQ(s.spindleSpeed, st.spindleSpeed) << st.lines.front();
        EXPECT_EQ(s.mist, st.coolant) << st.lines.front();
        EXPECT_EQ(s.flood, st.coolant) << st.lines.front();
        EXPECT_EQ(s.stat, st.stat) << st.lines.front();
    }
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

// 1 mm at 60 mm/min takes exactly the first 1000 ms, after which M0 holds back the next move
// however long the clock runs. That move carries no F and still takes one second, as the feed is
// modal.
TEST(Timing, ProgramStopWaitsForResume) {
    SimMachine m;
    feed(m, {"G1 X1 F60", "M0", "G1 X2"});
    m.advance(1000);
    EXPECT_EQ(m.status().stat, CtrlState::ProgramStop);
    m.advance(5000);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 1.0);
    feed(m, {"~"});
    EXPECT_EQ(m.runUntilIdle(kLimit), 1000 * kMs);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 2.0);
}

TEST(Reports, LineAndReceivedLineNumbers) {
    SimMachine m;
    feed(m, {"N1G1X1F60", "N2G1X2", "N3G1X3"});
    MachineStatus s = m.status();
    EXPECT_EQ(s.n, 3);
    // No simulated time has passed, so nothing has started; advance(0) below starts the first line
    // without moving the clock.
    EXPECT_EQ(s.line, 0);
    m.advance(0);
    EXPECT_EQ(m.status().line, 1);
    m.advance(1500);
    EXPECT_EQ(m.status().line, 2);
    m.runUntilIdle(kLimit);
    s = m.status();
    EXPECT_EQ(s.line, 3);
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
}

TEST(Reports, SpindleCoolantAndProgramEnd) {
    SimMachine m;
    feed(m, {"M3 S12000", "M7", "M8", "G1 X1 F100"});
    m.advance(100);
    MachineStatus s = m.status();
    EXPECT_EQ(s.spindleState, 1);
    EXPECT_DOUBLE_EQ(s.spindleSpeed, 12000.0);
    EXPECT_TRUE(s.mist && s.flood);
    // M30 has to stop the spindle that M3 has just started again; the coolant is already off
    // through M9.
    feed(m, {"M9", "M3S15000.000000", "M30"});
    m.runUntilIdle(kLimit);
    s = m.status();
    EXPECT_EQ(s.stat, CtrlState::ProgramEnd);
    EXPECT_EQ(s.spindleState, 0);
    EXPECT_EQ(s.spindleSpeed, 0.0);
    EXPECT_FALSE(s.mist || s.flood);
}

// Lines sent during boot are accepted and wait. The clock reaches 100 ms with X still at 0, and
// the 1 mm at 600 mm/min then takes another 100 ms.
TEST(Reports, BootTimeShowsInitializingAndKeepsLines) {
    MachineConfig c;
    c.bootTimeMs = 100;
    SimMachine m(c);
    feed(m, {"G1 X1 F600"});
    EXPECT_EQ(m.status().stat, CtrlState::Initializing);
    m.advance(100);
    EXPECT_EQ(m.status().mpo[AxisX], 0.0);
    EXPECT_EQ(m.runUntilIdle(kLimit), 100 * kMs);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 1.0);
}

}  // namespace
