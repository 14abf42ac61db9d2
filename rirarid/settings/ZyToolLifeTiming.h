#pragma once
// The one place tool-life counting takes its time from, so tests can step it.
#include "machinestore/ZyRIRAridGlobal.h"
#include <functional>

namespace ZyCNC {
namespace timing {

// The minute tick of tool-life counting.
constexpr int kDefaultToolMinuteMs = 60000;

ZY_RIRARID_EXPORT int toolMinuteMs();
// ms <= 0 restores the default.
ZY_RIRARID_EXPORT void setToolMinuteMs(int ms);

// Monotonic milliseconds of the counting clock.
using Clock = std::function<qint64()>;
ZY_RIRARID_EXPORT qint64 toolClockMs();
// An empty clock restores the steady clock.
ZY_RIRARID_EXPORT void setToolClock(Clock clock);

} // namespace timing
} // namespace ZyCNC
