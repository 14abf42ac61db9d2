// The geometric model of the calibration fixtures, probed on the motion layer: contact points of
// the aligner, the ring (top, bore, cap), the jig (tilted top, turned pocket) and the rack.
#include "MachineTestUtil.h"
#include "ZySimMotion/CalibrationModel.h"

#include <cmath>

namespace ZySim::test {
namespace {

// Checks the calibration fixtures' geometry by driving a simulated machine into them and comparing
// each stopping point with a value worked out from the same model. Every probing test builds a
// SimMachine from the model, sends a positioning move and a relative probe through probeAt, and
// reads the resulting record. Model changes therefore have to come before machine() is called. The
// last test runs no motion and compares derived values directly.
constexpr double kDeg = M_PI / 180.0;

// Moves there in machine coordinates, probes, returns where the probe stopped and its flag.
ProbeRecord probeAt(SimMachine& m, const AxisValues& from, const std::string& probe) {
    // G90 is restated on each call because the probe strings leave G91 active, which would turn
    // the next absolute move into a relative one. Four decimals limit the start point, so finer
    // offsets would show up against the 1e-6 tolerances on slanted or curved surfaces.
    char move[160];
    std::snprintf(move, sizeof move, "G90 G53 G1 X%.4f Y%.4f Z%.4f F3000", from[0], from[1], from[2]);
    feed(m, {move, probe});
    m.runUntilIdle(kLimit);
    ProbeRecord last;
    // Draining the queue keeps the last probe event; if none arrived, the caller gets a default
    // ProbeRecord.
    for (const MachineEvent& e : m.takeEvents())
        if (e.kind == MachineEvent::Kind::Probe) last = e.probe;
    return last;
}

class CalibrationModelTest : public ::testing::Test {
protected:
    CalibrationModel model;
    double jx() const { return model.ringX + model.jigDX; }
    double jy() const { return model.ringY + model.jigDY; }
};

TEST_F(CalibrationModelTest, AlignerAndRingTopMeetTheSpindleNose) {
    SimMachine m(model.machine());
    ProbeRecord p = probeAt(m, {model.ringX + model.alignerDX, model.ringY + model.alignerDY, 0}, "G91 G38.2 Z-60 F300");
    EXPECT_EQ(p.contact, 1);
    EXPECT_NEAR(p.position[AxisZ], model.alignerTopZ, 1e-6);
    p = probeAt(m, {model.ringX + 5.5, model.ringY, 0}, "G91 G38.2 Z-60 F300");
    EXPECT_EQ(p.contact, 1);
    EXPECT_NEAR(p.position[AxisZ], model.ringTopZ, 1e-6);
    // The bore is open...
    p = probeAt(m, {model.ringX, model.ringY, model.ringTopZ + 2}, "G91 G38.2 Z-4 F50");
    EXPECT_EQ(p.contact, 0);
    // ...and its wall is met sideways below the top.
    p = probeAt(m, {model.ringX, model.ringY + 1.0, model.ringTopZ - 1}, "G91 G38.2 X5 F50");
    EXPECT_EQ(p.contact, 1);
    // Starting 1.0 off centre in Y shortens the reach in X: with radius 3.5 the wall is met at
    // sqrt(12.25 - 1), about 3.354.
    EXPECT_NEAR(p.position[AxisX], model.ringX + std::sqrt(3.5 * 3.5 - 1.0), 1e-6);
}

TEST_F(CalibrationModelTest, CapCoversTheBore) {
    model.ringCapped = true;
    SimMachine m(model.machine());
    const ProbeRecord p = probeAt(m, {model.ringX, model.ringY, model.ringTopZ + 2}, "G91 G38.2 Z-4 F50");
    EXPECT_EQ(p.contact, 1);
    EXPECT_NEAR(p.position[AxisZ], model.ringTopZ + model.capThickness, 1e-6);
}

TEST_F(CalibrationModelTest, JigTopIsTiltedAboutItsCentre) {
    SimMachine m(model.machine());
    const double up = model.jigTopZ + 2;
    const ProbeRecord px = probeAt(m, {jx() + 16, jy(), up}, "G91 G38.2 Z-4 F50");
    const ProbeRecord py = probeAt(m, {jx(), jy() + 16, up}, "G91 G38.2 Z-4 F50");
    // The signs fix the tilt convention: positive B raises the +X side, positive A lowers the +Y
    // side.
    EXPECT_NEAR(px.position[AxisZ], model.jigTopZ + 16 * std::tan(model.jigTiltB * kDeg), 1e-6);
    EXPECT_NEAR(py.position[AxisZ], model.jigTopZ - 16 * std::tan(model.jigTiltA * kDeg), 1e-6);
    // The pocket floor lies below.
    const ProbeRecord floor = probeAt(m, {jx(), jy(), up}, "G91 G38.2 Z-20 F50");
    EXPECT_NEAR(floor.position[AxisZ], model.jigTopZ - model.jigPocketDepth, 1e-6);
}

TEST_F(CalibrationModelTest, PocketWallsAreTurned) {
    SimMachine m(model.machine());
    const double z = model.jigTopZ - 3;
    const double t = std::tan(model.jigTurn * kDeg), c = std::cos(model.jigTurn * kDeg);
    const ProbeRecord right = probeAt(m, {jx(), jy(), z}, "G91 G38.2 X20 F50");
    // A wall turned about the jig centre is met along the X axis at half width divided by the
    // cosine, slightly farther than the half width itself.
    EXPECT_NEAR(right.position[AxisX], jx() + model.jigPocketHalfWidth / c, 1e-6);
    const ProbeRecord top = probeAt(m, {jx() + 8, jy(), z}, "G91 G38.2 Y20 F50");
    // Starting 8 to the right moves the hit along the slanted wall, adding 8 * tan(turn).
    EXPECT_NEAR(top.position[AxisY], jy() + model.jigPocketHalfWidth / c + 8 * t, 1e-6);
}

TEST_F(CalibrationModelTest, ExpectedValuesFollowTheModel) {
    model.ringX = 7.0;
    model.jigTurn = 0.5;
    const auto e = model.expected(3, 5.0);
    EXPECT_DOUBLE_EQ(e.RingX, 7.0);
    // Tool numbers start at 1, so tool 3 reads toolLengths[2].
    EXPECT_DOUBLE_EQ(e.toolZ, model.alignerTopZ + model.toolLengths[2]);
    EXPECT_DOUBLE_EQ(e.JigZ, model.jigTopZ - 5.0);
    EXPECT_DOUBLE_EQ(e.HRot, -1.0);
    // The rack moves with the ring.
    const MachineConfig c = model.machine();
    ASSERT_EQ(c.rack.size(), 4u);
    EXPECT_DOUBLE_EQ(c.rack[0].x, 7.0 + 6.5);
    EXPECT_DOUBLE_EQ(c.rack[0].gripZ, model.ringTopZ + model.backoff);
}

}  // namespace
}  // namespace ZySim::test
