// Probing against configured surfaces, homing, and the clamp with the tool rack.

#include "MachineTestUtil.h"

#include <cmath>
#include <cstdio>

using namespace ZySim;
using namespace ZySim::test;

namespace {

// Drains the machine's event queue and keeps the probe reports. Events of other kinds taken on the
// way are gone afterwards, so a second call sees just what happened since.
std::vector<MachineEvent> probeEvents(SimMachine& m) {
    std::vector<MachineEvent> out;
    for (const MachineEvent& e : m.takeEvents()) {
        if (e.kind == MachineEvent::Kind::Probe) out.push_back(e);
    }
    return out;
}

struct ProbeCase {
    const char* name;
    std::vector<ProbeSurface> surfaces;
    Tool tool;
    AxisValues start;
    std::string line;
    int contact;
    // Spindle position, not the tool tip, compared both with the probe report and with the machine
    // position after the run.
    AxisValues end;
    std::int64_t us;
};

TEST(Probe, StopsAtTheSurfaceOrRunsItsWholeDistance) {
    // Times follow from distance over feed: F60 is 1 mm/s, so 5 mm down to the plane take 5000 ms.
    // With a 20 mm tool the plane at -30 is met at spindle Z -10; the plane at -5 is already above
    // that tip, so the move runs its full 10 mm. The disc of radius 2 around (10, 10) catches (11,
    // 11), about 1.41 away, and misses (13, 10), 3 away.
    const std::vector<ProbeCase> cases = {
        {"plane below", {ProbeSurface::plane(AxisZ, -1, -5.0)}, {}, {0, 0, 0, 0, 0},
         "G91 G38.2 Z-10 F60", 1, {0, 0, -5, 0, 0}, 5000 * kMs},
        {"out of reach", {ProbeSurface::plane(AxisZ, -1, -5.0)}, {}, {0, 0, 0, 0, 0},
         "G91 G38.2 Z-3 F60", 0, {0, 0, -3, 0, 0}, 3000 * kMs},
        {"tool tip touches first", {ProbeSurface::plane(AxisZ, -1, -30.0)}, {1, 20.0}, {0, 0, 0, 0, 0},
         "G91 G38.1 z-15.000 F600.000", 1, {0, 0, -10, 0, 0}, 1000 * kMs},
        {"surface behind the tip", {ProbeSurface::plane(AxisZ, -1, -5.0)}, {1, 20.0}, {0, 0, 0, 0, 0},
         "G91 G38.2 Z-10 F600", 0, {0, 0, -10, 0, 0}, 1000 * kMs},
        {"wrong direction", {ProbeSurface::plane(AxisZ, -1, 5.0)}, {}, {0, 0, 0, 0, 0},
         "G91 G38.2 Z10 F600", 0, {0, 0, 10, 0, 0}, 1000 * kMs},
        {"side wall", {ProbeSurface::plane(AxisX, 1, 12.0), ProbeSurface::plane(AxisX, -1, -12.0)}, {},
         {2, 0, 0, 0, 0}, "G91 G38.1 X20 F100", 1, {12, 0, 0, 0, 0}, 6000 * kMs},
        {"nearest of two", {ProbeSurface::plane(AxisZ, -1, -8.0), ProbeSurface::plane(AxisZ, -1, -4.0)}, {},
         {0, 0, 0, 0, 0}, "G91 G38.2 Z-10 F60", 1, {0, 0, -4, 0, 0}, 4000 * kMs},
        {"absolute target", {ProbeSurface::plane(AxisZ, -1, -4.0)}, {}, {0, 0, 0, 0, 0},
         "G90 G38.2 Z-10 F60", 1, {0, 0, -4, 0, 0}, 4000 * kMs},
        {"disc from above", {ProbeSurface::disc(10, 10, 2, -7.5)}, {}, {11, 11, 0, 0, 0},
         "G91 G38.2 Z-10 F60", 1, {11, 11, -7.5, 0, 0}, 7500 * kMs},
        {"beside the disc", {ProbeSurface::disc(10, 10, 2, -7.5)}, {}, {13, 10, 0, 0, 0},
         "G91 G38.2 Z-10 F60", 0, {13, 10, -10, 0, 0}, 10000 * kMs},
        {"height field", {ProbeSurface::heightField([](double x, double y) { return -x - y; })}, {},
         {1, 2, 0, 0, 0}, "G91 G38.2 Z-10 F60", 1, {1, 2, -3, 0, 0}, 3000 * kMs},
        {"already touching", {ProbeSurface::plane(AxisZ, -1, 0.0)}, {}, {0, 0, 0, 0, 0},
         "G91 G38.2 Z-10 F60", 1, {0, 0, 0, 0, 0}, 0},
    };
    for (const ProbeCase& c : cases) {
        MachineConfig cfg;
        cfg.probeSurfaces = c.surfaces;
        cfg.spindleTool = c.tool;
        cfg.startPosition = c.start;
        SimMachine m(cfg);
        feed(m, {c.line});
        EXPECT_EQ(m.runUntilIdle(kLimit), c.us) << c.name;
        const MachineStatus s = m.status();
        EXPECT_EQ(s.probe.contact, c.contact) << c.name;
        expectPosition(s.probe.position, c.end, c.name);
        expectPosition(s.mpo, c.end, c.name);
        const std::vector<MachineEvent> events = probeEvents(m);
        // ASSERT rather than EXPECT, since the lines below index events[0]; a failure here ends
        // the whole test, not just this case.
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].probe.contact, c.contact) << c.name;
        EXPECT_EQ(events[0].timeUs, c.us) << c.name;
    }
}

TEST(Probe, ReportsStateWhileMovingAndRetreatsFromWhereItStopped) {
    MachineConfig cfg;
    cfg.probeSurfaces = {ProbeSurface::plane(AxisZ, -1, -5.0)};
    SimMachine m(cfg);
    // As the driver sends them: the probe, then the retreat and the mode reset in one write.
    feed(m, {"G91 G38.2 z-10.000 F60.000", "G91 G1 z0.500 F1000", "G54G90"});
    // advance() counts milliseconds. At 1 mm/s the tool has gone 1 mm of the 5 to the plane, so
    // the probe is still under way.
    m.advance(1000);
    EXPECT_EQ(m.status().stat, CtrlState::Probe);
    m.runUntilIdle(kLimit);
    const MachineStatus s = m.status();
    // The relative retreat must start from the contact point: -5 + 0.5 gives -4.5, whereas
    // counting from the programmed target would give -9.5.
    EXPECT_NEAR(s.mpo[AxisZ], -4.5, 1e-9);
    EXPECT_DOUBLE_EQ(s.probe.position[AxisZ], -5.0);
    EXPECT_TRUE(s.absolute);
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
}

TEST(Homing, MovesZFirstThenTheOthersAndMarksThemHomed) {
    MachineConfig cfg;
    cfg.startPosition = {5, -3, -10, 30, 7};
    SimMachine m(cfg);
    feed(m, {"g28.2 x0y0z0a0"});
    m.advance(200);
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Homing);
    expectPosition(s.mpo, {5, -3, -5, 30, 7});  // Z alone at 1500 mm/min
    // runUntilIdle() returns the time it ran itself, hence the 200 ms already advanced are taken
    // off. X and Y have 5 and 3 mm to go and finish within the 1200 ms of A.
    EXPECT_EQ(m.runUntilIdle(kLimit), (400 + 1200 - 200) * kMs);  // 10 mm of Z, then 30 degrees of A
    s = m.status();
    expectPosition(s.mpo, {0, 0, 0, 0, 7});
    EXPECT_EQ(s.homed, (std::array<bool, 5>{true, true, true, true, false}));
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
}

TEST(Homing, WithoutAxesHomesAll) {
    MachineConfig cfg;
    cfg.startPosition = {1, 1, 1, 1, 1};
    // A home of -2 for B shows that homing ends at the configured position and not at zero.
    cfg.homePosition = {0, 0, 0, 0, -2};
    SimMachine m(cfg);
    feed(m, {"G28.2"});
    m.runUntilIdle(kLimit);
    expectPosition(m.status().mpo, {0, 0, 0, 0, -2});
    EXPECT_EQ(m.status().homed, (std::array<bool, 5>{true, true, true, true, true}));
}

// The holder of tool n and the aligner of the standard machine, as the driver computes them.
struct Layout {
    // n counts from 1, the table from 0. For tool 2 the holder is at X 6.5 + 6.82 = 13.32 and Y 70
    // + 45.616 = 115.616. The offsets go through float first, so they carry float rounding.
    double hx(int n) const { return slots[n - 1][0] + double(6.82f); }
    double hy(int n) const { return slots[n - 1][1] + double(45.616f); }
    double slots[4][2] = {{6.5, 57.0}, {6.5, 70.0}, {-6.5, 70.0}, {-6.5, 57.0}};
    double ringZ = double(-56.132f);
    double alignerX = double(6.82f) + 1.0;
    double alignerY = double(45.616f) - 25.0;
    double alignerZ = -53.965;
};

std::string moveTo(char axis, double v, double feed) {
    char buf[64];
    // Machine coordinates at a given feed, rounded to three decimals: moveTo('X', 33.32, 300)
    // gives G90G53G1X33.320F300.0. Positions reached this way match the double values only to
    // about 0.001.
    std::snprintf(buf, sizeof buf, "G90G53G1%c%.3fF%.1f", axis, v, feed);
    return buf;
}

// The holder visits exactly as the driver writes them.
std::vector<std::string> holderApproach(const Layout& l, int n) {
    // Comes in from the side: for tool 2 X 33.32, Y 122.116, X 13.32 and last Y 115.616. There is
    // no Z move, so the caller must have the spindle high enough beforehand and lower it
    // afterwards.
    return {moveTo('X', l.hx(n) + 20, 300), moveTo('Y', l.hy(n) + 6.5, 300), moveTo('X', l.hx(n), 300),
            moveTo('Y', l.hy(n), 300)};
}
std::vector<std::string> holderLeave(const Layout& l, int n) {
    // Z goes up first so that the tool leaves the holder before anything moves sideways; then the
    // approach path is run backwards and on to the aligner.
    return {"G90 G53 G0 Z0", moveTo('Y', l.hy(n) + 6.5, 300), moveTo('X', l.hx(n) + 20, 300),
            moveTo('Y', l.alignerY, 300), moveTo('X', l.alignerX, 300)};
}

void run(SimMachine& m, const std::vector<std::string>& lines) {
    feed(m, lines);
    m.runUntilIdle(kLimit);
}

TEST(Rack, PickMeasureAndPutBackAsTheDriverDoes) {
    SimMachine m(MachineConfig::standard());
    const Layout l;
    // Pick tool 2.
    run(m, {"T110", "G4 P0.5"});
    EXPECT_FALSE(m.status().clampClosed);
    run(m, holderApproach(l, 2));
    // The clamp must be open before the descent to ringZ + 3, which is -53.132, where T111 then
    // grips the tool.
    run(m, {"T110", "G4 P0.5", moveTo('Z', l.ringZ + 28.0, 300), moveTo('Z', l.ringZ + 3.0, 50)});
    run(m, {"T111", "G4 P0.5"});
    EXPECT_EQ(m.status().toolInSpindle, 2);
    EXPECT_TRUE(m.status().clampClosed);
    EXPECT_EQ(m.rack()[1].tool.id, 0);
    run(m, holderLeave(l, 2));
    EXPECT_NEAR(m.status().mpo[AxisX], l.alignerX, 1e-3);  // written with three decimals
    EXPECT_NEAR(m.status().mpo[AxisY], l.alignerY, 1e-3);

    // Measure it on the aligner: fast probe, retreat, slow probe.
    m.takeEvents();
    // From Z 0 the target -58.965 lies 5 mm below the aligner at -53.965. A 21.5 mm tool touches
    // at -32.465, and after the 0.5 mm retreat the slow probe reaches down to -35.965, so it meets
    // the same height again.
    run(m, {"G91 G38.1 z-58.965 F300.000", "G91 G1 z0.500 F1000", "G54G90"});
    run(m, {"T111", "G4 P0.5", "G91 G38.1 z-4.000 F50.000", "G91 G1 z0.500 F1000", "G54G90"});
    const std::vector<MachineEvent> probes = probeEvents(m);
    ASSERT_EQ(probes.size(), 2u);
    for (const MachineEvent& e : probes) {
        EXPECT_EQ(e.probe.contact, 1);
        EXPECT_NEAR(e.probe.position[AxisZ] - l.alignerZ, 21.5, 1e-9);  // tool 2's length
    }
    // The limit is -46.132: with tool 2 the contact is at -32.465, with an empty spindle at
    // -53.965.
    EXPECT_GE(probes[1].probe.position[AxisZ], l.ringZ + 10);  // the driver's "a tool is clamped"

    // Put it back into its holder: the clamp opens there and the holder takes it.
    run(m, {"G90 G53 G0 Z0"});
    run(m, holderApproach(l, 2));
    run(m, {moveTo('Z', l.ringZ + 28.0, 300), moveTo('Z', l.ringZ + 3.0, 50), "T110", "G4 P0.5"});
    EXPECT_EQ(m.status().toolInSpindle, 0);
    EXPECT_EQ(m.rack()[1].tool.id, 2);
    run(m, holderLeave(l, 2));

    // Without a tool the spindle nose meets the aligner low: no tool clamped.
    m.takeEvents();
    run(m, {"T111", "G4 P0.5", "G91 G38.1 z-58.965 F300.000", "G91 G1 z0.500 F1000", "G54G90"});
    const std::vector<MachineEvent> empty = probeEvents(m);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_NEAR(empty[0].probe.position[AxisZ], l.alignerZ, 1e-9);
    EXPECT_LT(empty[0].probe.position[AxisZ], l.ringZ + 10);
    EXPECT_EQ(m.status().droppedTools, 0);
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

TEST(Rack, ClampNeedsAirAndDropsAToolAwayFromAHolder) {
    MachineConfig cfg = MachineConfig::standard();
    cfg.spindleTool = Tool{7, 20.0};
    SimMachine m(cfg);
    m.setAirPressure(false);
    run(m, {"T110"});
    EXPECT_TRUE(m.status().clampClosed);
    EXPECT_EQ(m.status().toolInSpindle, 7);
    m.setAirPressure(true);
    run(m, {"T110"});
    MachineStatus s = m.status();
    EXPECT_FALSE(s.clampClosed);
    EXPECT_EQ(s.toolInSpindle, 0);
    EXPECT_EQ(s.droppedTools, 1);
    // Closing above a holder, out of its grip height, takes nothing.
    const Layout l;
    // The approach changes X and Y only, so the spindle is still above the grip height when T111
    // closes.
    run(m, holderApproach(l, 1));
    run(m, {"T111"});
    EXPECT_EQ(m.status().toolInSpindle, 0);
    EXPECT_EQ(m.rack()[0].tool.id, 1);
}

TEST(Rack, ToolSelectIsOnlyRemembered) {
    SimMachine m(MachineConfig::standard());
    run(m, {"T3"});
    EXPECT_EQ(m.status().selectedTool, 3);
    EXPECT_EQ(m.status().toolInSpindle, 0);
}

}  // namespace
