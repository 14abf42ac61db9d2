/*
 * Scales waits by one process-wide factor, atomic so that it can change while another thread reads
 * it.
 */
#include "ZyFirmwareTiming.h"

#include <atomic>
#include <cmath>

namespace ZyCNC {
namespace firmwareTiming {

namespace {
std::atomic<double> g_scale{1.0};
}

// Zero, negative and NaN scales all fall back to 1.
void setTimeScale(double scale) { g_scale = scale > 0.0 ? scale : 1.0; }

double timeScale() { return g_scale; }

std::chrono::milliseconds scaled(std::chrono::milliseconds duration)
{
    // Rounds up and keeps at least 1 ms: 8000 ms at 0.0001 is 0.8, so 1 ms.
    const double ms = std::ceil(double(duration.count()) * g_scale.load());
    return std::chrono::milliseconds(static_cast<long long>(ms < 1.0 ? 1.0 : ms));
}

}  // namespace firmwareTiming
}  // namespace ZyCNC
