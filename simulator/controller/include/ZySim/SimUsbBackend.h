#pragma once
// The simulated controllers as the driver sees USB: a UsbBackend on a simulated bus. A program
// that runs without a machine plugs its controllers and installs this backend before its first
// driver object.

#include "Tarn/UsbBackend.h"

#include <memory>

namespace ZySim {
class Bus;
}

namespace ZyCNCLib {

// The controllers of bus, with their arrival and removal events, as devices of a USB stack.
std::shared_ptr<UsbBackend> makeSimulatedBackend(ZySim::Bus& bus);

// The environment variable that runs a program on the simulated bus instead of USB: unset,
// empty or "0" means real USB; a number n from 1 to 16 plugs n simulated controllers into
// the default bus; any other value plugs one.
constexpr const char* CNC_SIMULATOR_ENV = "ZYCNC_SIMULATOR";
constexpr const char* CNC_SIMULATOR_SPEED_ENV = "ZYCNC_SIM_SPEED";  // how fast they run (above 0)

}  // namespace ZyCNCLib

namespace ZySim {

// With CNC_SIMULATOR_ENV set: plugs the standard machines the default bus still lacks (at the
// speed of CNC_SIMULATOR_SPEED_ENV, kStandardMachineSpeed otherwise; they stay for the life of
// the process) and returns the backend of the default bus. Null without the variable. Offered to
// the driver as its default backend when this library loads.
std::shared_ptr<ZyCNCLib::UsbBackend> simulatedBackendFromEnvironment();

// The same, installed as the process's USB; false (and real USB) without the variable.
bool installSimulatedBackendFromEnvironment();

}  // namespace ZySim
