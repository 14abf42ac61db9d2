/*
 * Checks a timer that counts ticks and turns them into seconds and smaller units through its
 * seconds-per-tick factor. Elapsed times run from a start tick, which can be moved and is copied
 * on assignment. Upper time limits are loose, so a busy machine does not fail them.
 */
#include "foundation/Timer.h"
#include <gtest/gtest.h>
#include <thread>

using core::Timer;

TEST(Timer, FreshTimerIsSmallAndNotNegative)
{
    Timer t;
    const double s = t.time_s();
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 1.0);
    EXPECT_GT(t.getSecondsPerTick(), 0.0);
}

TEST(Timer, DeltasScaleByUnitAndMayBeNegative)
{
    Timer t;
    // Adding 0.5 rounds to the nearest tick; a quotient just under a whole number would otherwise
    // lose one.
    const Timer::Tick perSecond = static_cast<Timer::Tick>(1.0 / t.getSecondsPerTick() + 0.5);
    EXPECT_DOUBLE_EQ(t.delta_s(0, perSecond), 1.0);
    EXPECT_DOUBLE_EQ(t.delta_m(0, perSecond), 1000.0);
    EXPECT_DOUBLE_EQ(t.delta_u(0, perSecond), 1e6);
    EXPECT_DOUBLE_EQ(t.delta_n(0, perSecond), 1e9);
    EXPECT_DOUBLE_EQ(t.delta_s(perSecond, 0), -1.0);
}

TEST(Timer, StartTickFromEarlierTick)
{
    Timer t;
    // Moving the start back by 0.25 s makes at least 250 ms appear elapsed without sleeping.
    const Timer::Tick earlier = t.tick() - static_cast<Timer::Tick>(0.25 / t.getSecondsPerTick());
    t.setStartTick(earlier);
    EXPECT_EQ(t.getStartTick(), earlier);
    EXPECT_GE(t.time_m(), 250.0);
    EXPECT_LT(t.time_m(), 250.0 + 1000.0);
    Timer copy;
    copy = t;
    EXPECT_EQ(copy.getStartTick(), earlier);
}

TEST(Timer, TicksNeverGoBack)
{
    Timer t;
    Timer::Tick last = t.tick();
    for (int i = 0; i < 1000; ++i) {
        const Timer::Tick now = t.tick();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Timer, OneProcessWideInstanceAcrossThreads)
{
    Timer *seen[4] = {};
    std::thread a([&] { seen[0] = Timer::instance(); });
    std::thread b([&] { seen[1] = Timer::instance(); });
    // Both threads are joined before seen is read, so the slots need no lock.
    a.join();
    b.join();
    seen[2] = Timer::instance();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
}
