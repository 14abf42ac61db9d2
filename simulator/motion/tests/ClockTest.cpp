// Simulated time from the real clock with a time-scale factor.

#include "MachineTestUtil.h"
#include "ZySimMotion/SimClock.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace ZySim;
using namespace std::chrono;

namespace {

// Covers the conversion of real time to simulated time, first with hand-made time points, then
// with a running clock driving a machine. ScaledClock returns the microseconds since the previous
// query, so call order matters.
TEST(ScaledClock, ScalesRealTimeAndCarriesFractions) {
    const ScaledClock::TimePoint t0{};
    ScaledClock c(10.0);
    c.start(t0);
    EXPECT_EQ(c.elapsedMicros(t0 + milliseconds(1)), 10000);
    EXPECT_EQ(c.elapsedMicros(t0 + milliseconds(1)), 0);
    c.setScale(0.3, t0 + milliseconds(1));
    // Each 1 us step is worth 0.3 us; dropping fractions per call would total 0 instead of 3.
    std::int64_t total = 0;
    for (int i = 1; i <= 10; ++i) total += c.elapsedMicros(t0 + milliseconds(1) + microseconds(i));
    EXPECT_EQ(total, 3);
    // Time before a scale change keeps the old scale.
    ScaledClock d(2.0);
    d.start(t0);
    d.setScale(100.0, t0 + microseconds(5));
    // 5 us at scale 2 plus 1 us at scale 100 gives 10 + 100 = 110.
    EXPECT_EQ(d.elapsedMicros(t0 + microseconds(6)), 110);
}

TEST(ScaledClock, ScaleIsBounded) {
    EXPECT_EQ(ScaledClock(0.0).scale(), ScaledClock::kMinScale);
    EXPECT_EQ(ScaledClock(1e12).scale(), ScaledClock::kMaxScale);
    EXPECT_EQ(ScaledClock(NAN).scale(), 1.0);
}

TEST(MachineClock, AdvancesTheMachineUntilStopped) {
    SimMachine m;
    m.receiveLine("G4 P10");  // ten simulated seconds, 10 ms at scale 1000
    // Atomic because the callback runs while this thread sleeps in the polling loop.
    std::atomic<std::int64_t> ticked{0};
    MachineClock clock(m, 1000.0);
    clock.setOnTick([&](std::int64_t us) { ticked += us; });
    clock.start();
    const auto deadline = steady_clock::now() + seconds(20);
    while (m.status().stat == CtrlState::Run && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    clock.stop();
    EXPECT_FALSE(clock.running());
    const MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
    // A tick may overshoot the end of the dwell, hence a lower bound.
    EXPECT_GE(s.timeUs, 10 * 1000 * 1000);
    EXPECT_EQ(ticked.load(), s.timeUs);
    m.advance(0);
    EXPECT_EQ(m.status().timeUs, s.timeUs);  // nothing advances after stop
}

}  // namespace
