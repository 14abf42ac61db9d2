#pragma once
// The one place the firmware download takes its long waits from (the port search and the wait
// for the boot loader's start character), so tests can shorten them. The serial port's own
// per-byte time-outs are the device's and are never scaled.

#include "ZyFirmwareGlobal.h"

#include <chrono>

namespace ZyCNC {
namespace firmwareTiming {

// A scale below 1 shortens the waits; 1 (the default) keeps the system's times.
ZY_FIRMWARE_EXPORT void setTimeScale(double scale);
ZY_FIRMWARE_EXPORT double timeScale();
ZY_FIRMWARE_EXPORT std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

}  // namespace firmwareTiming
}  // namespace ZyCNC
