#pragma once
// The seam under the USB link: a real USB stack (libusb) for machines, or the simulated
// controller for tests and for running without a machine.

#include "Tarn/TarnGlobal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZySim {
class Bus;
}

namespace ZyCNCLib {

// Result codes, with the values libusb uses.
namespace UsbCode {
constexpr int Success = 0;
constexpr int Io = -1;
constexpr int InvalidParam = -2;
constexpr int Access = -3;
constexpr int NoDevice = -4;
constexpr int NotFound = -5;
constexpr int Busy = -6;
constexpr int Timeout = -7;
constexpr int Overflow = -8;
constexpr int Pipe = -9;
constexpr int Interrupted = -10;
constexpr int NoMemory = -11;
constexpr int NotSupported = -12;
constexpr int Other = -99;
}  // namespace UsbCode

constexpr std::uint16_t CNC_USB_VENDOR = 0x4670;
constexpr std::uint16_t CNC_USB_PRODUCT = 0x4359;
constexpr std::uint8_t CNC_EP_PROGRAM = 0x01;
constexpr std::uint8_t CNC_EP_IMMEDIATE = 0x02;
constexpr std::uint8_t CNC_EP_REPORT = 0x81;

struct UsbDeviceDescriptor {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialIndex = 0;
};

// An opened device; closed by its destructor, which must not run while a transfer of the
// handle is in progress.
class TARN_EXPORT UsbDeviceHandle {
public:
    virtual ~UsbDeviceHandle() = default;
    virtual int claimInterface(int number) = 0;
    virtual int releaseInterface(int number) = 0;
    // timeoutMs 0 waits for ever. transferred is set in every case.
    virtual int bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred,
                             unsigned timeoutMs) = 0;
    virtual int clearHalt(std::uint8_t endpoint) = 0;
    // A string descriptor as ASCII into out (at most capacity bytes with the terminator);
    // returns its length or a negative code.
    virtual int stringAscii(std::uint8_t index, char* out, int capacity) = 0;
    virtual UsbDeviceDescriptor descriptor() = 0;
    virtual int maxPacketSize(std::uint8_t endpoint) = 0;
};

// One entry of the system device list.
class TARN_EXPORT UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual UsbDeviceDescriptor descriptor() = 0;
    virtual int open(std::unique_ptr<UsbDeviceHandle>& out) = 0;
    // Bus position for the hot-plug device path.
    virtual std::string location() = 0;
};

class TARN_EXPORT UsbBackend {
public:
    // arrived: arrival (true) or removal (false) of a device with these ids and serial text
    // (empty when it could not be read).
    using HotplugFn = std::function<void(bool arrived, std::uint16_t vendorId, std::uint16_t productId,
                                         const std::string& serial, const std::string& location)>;

    virtual ~UsbBackend() = default;
    virtual int init() = 0;   // idempotent
    virtual void exit() = 0;  // handles still open keep working until closed
    virtual int deviceList(std::vector<std::shared_ptr<UsbDevice>>& out) = 0;
    virtual int openByIds(std::uint16_t vendorId, std::uint16_t productId, std::unique_ptr<UsbDeviceHandle>& out) = 0;
    // Events for controllers (vendor 0x4670, product 0x4359). stopHotplug returns once fn is
    // no longer called.
    virtual bool startHotplug(HotplugFn fn) = 0;
    virtual void stopHotplug() = 0;
};

TARN_EXPORT std::shared_ptr<UsbBackend> makeLibusbBackend();
TARN_EXPORT std::shared_ptr<UsbBackend> makeSimulatedBackend(ZySim::Bus& bus);

// The environment variable that runs the driver on the simulated bus instead of USB: unset,
// empty or "0" means real USB; a number n from 1 to 16 plugs n simulated controllers into
// the default simulated bus; any other value plugs one.
constexpr const char* CNC_SIMULATOR_ENV = "ZYCNC_SIMULATOR";
constexpr const char* CNC_SIMULATOR_SPEED_ENV = "ZYCNC_SIM_SPEED";  // how fast they run (above 0)

// The backend every driver object made from now on uses (chosen from the environment on first
// use). Tests replace it before they make driver objects.
TARN_EXPORT std::shared_ptr<UsbBackend> processUsbBackend();
TARN_EXPORT void setProcessUsbBackend(std::shared_ptr<UsbBackend> backend);

}  // namespace ZyCNCLib
