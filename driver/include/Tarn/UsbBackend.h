#pragma once
// The seam under the USB link: a real USB stack (libusb) for machines; the simulator offers its
// controllers through the same interface for tests and for running without a machine.

#include "Tarn/TarnGlobal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The backend every driver object made from now on uses: the one a program installed before its
// first driver object (the simulated one, without a machine), else the offered default, else
// libusb. Tests replace it before they make driver objects; null chooses again on next use.
TARN_EXPORT std::shared_ptr<UsbBackend> processUsbBackend();
TARN_EXPORT void setProcessUsbBackend(std::shared_ptr<UsbBackend> backend);

// A default a library offers for processes that install none, asked on the first use after
// nothing was installed; an empty answer means libusb. The simulator offers its bus this way, so
// that whatever carries it runs without a machine when ZYCNC_SIMULATOR says so.
using UsbBackendSource = std::function<std::shared_ptr<UsbBackend>()>;
TARN_EXPORT void offerDefaultUsbBackend(UsbBackendSource source);

}  // namespace ZyCNCLib
