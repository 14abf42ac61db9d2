/*
 * Measures elapsed time as the difference of two tick counts scaled by the length of a tick. The
 * time_ methods run from the stored start tick to now, the delta_ methods between two given ticks,
 * and all of them go through delta_s.
 */
#pragma once
#include "foundation/RenderExport.h"
#include <cstdint>

namespace core {

// Elapsed time from a start tick, on the monotonic clock (ticks are nanoseconds).
class ZY_RENDER_EXPORT Timer
{
public:
    using Tick = std::int64_t;

    Timer();
    ~Timer();
    Timer(const Timer &) = default;
    Timer &operator=(const Timer &) = default;

    // The process-wide timer, made on the first call.
    static Timer *instance();

    Tick tick() const;
    void setStartTick() { m_startTick = tick(); }
    void setStartTick(Tick t) { m_startTick = t; }
    Tick getStartTick() const { return m_startTick; }
    double getSecondsPerTick() const { return m_secondsPerTick; }

    double time_s() const { return delta_s(m_startTick, tick()); }
    double time_m() const { return delta_m(m_startTick, tick()); }
    double time_u() const { return delta_u(m_startTick, tick()); }
    double time_n() const { return delta_n(m_startTick, tick()); }

    // Subtracts as integers before converting to double, so small differences between large ticks
    // stay exact. 1500000 ticks give 0.0015 here and 1.5 from delta_m.
    double delta_s(Tick t1, Tick t2) const { return static_cast<double>(t2 - t1) * m_secondsPerTick; }
    double delta_m(Tick t1, Tick t2) const { return delta_s(t1, t2) * 1e3; }
    double delta_u(Tick t1, Tick t2) const { return delta_s(t1, t2) * 1e6; }
    double delta_n(Tick t1, Tick t2) const { return delta_s(t1, t2) * 1e9; }

private:
    Tick m_startTick = 0;
    double m_secondsPerTick = 1.0;
};

} // namespace core
