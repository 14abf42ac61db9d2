#pragma once
// Process-wide USB state: the chosen backend, the initialisation flag shared by
// InitCNCIniterface and ExitCNCIniterface, and the hot-plug listener behind ListenPortSet.

#include "Tarn/CTarn.h"
#include "Tarn/UsbBackend.h"

#include <memory>
#include <string>

namespace ZyCNCLib {

// The backend with the process-wide flag set (initialised on first need).
std::shared_ptr<UsbBackend> initialisedUsbBackend();
bool initUsb();
bool exitUsb();

// Builds "usb#VID_4670&PID_4359#<serial>#<location>" into header (bounded).
void makeDeviceBroadcast(CNCDeviceBroadcast& header, std::uint16_t vendorId, std::uint16_t productId,
                         const std::string& serial, const std::string& location);

bool setPortEventSink(PortEventSink* sink);

}  // namespace ZyCNCLib
