/*
 * Reads the steady clock for Timer; the constructor fixes the tick length and then starts the
 * timer at the current tick.
 */
#include "foundation/Timer.h"
#include <chrono>

namespace core {

using Clock = std::chrono::steady_clock;

Timer::Timer()
    : m_secondsPerTick(static_cast<double>(Clock::period::num) / Clock::period::den)
{
    setStartTick();
}

Timer::~Timer() = default;

Timer *Timer::instance()
{
    static Timer timer;
    return &timer;
}

Timer::Tick Timer::tick() const
{
    return static_cast<Tick>(Clock::now().time_since_epoch().count());
}

} // namespace core
