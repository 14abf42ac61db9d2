// The USB backend on the simulated bus: the driver sees simulated controllers exactly as it
// sees devices of the real USB stack.

#include "ZySim/SimUsbBackend.h"

#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/MachineTypes.h"
#include "Tarn/CNCTypes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// The simulated machine reports the same states and codes the driver knows: any drift fails here.
#define ZY_SAME_STATE(d, s) static_assert(int(d) == int(ZySim::CtrlState::s), #d)
ZY_SAME_STATE(CM_INITIALIZING, Initializing);
ZY_SAME_STATE(CM_READY, Ready);
ZY_SAME_STATE(CM_ALARM, Alarm);
ZY_SAME_STATE(CM_PROGRAM_STOP, ProgramStop);
ZY_SAME_STATE(CM_PROGRAM_END, ProgramEnd);
ZY_SAME_STATE(CM_RUN, Run);
ZY_SAME_STATE(CM_HOLD, Hold);
ZY_SAME_STATE(CM_PROBE, Probe);
ZY_SAME_STATE(CM_CYCLE, Cycle);
ZY_SAME_STATE(CM_HOMING, Homing);
ZY_SAME_STATE(CM_JOG, Jog);
ZY_SAME_STATE(CM_SHUTDOWN, Shutdown);
ZY_SAME_STATE(CM_TOOL_CHANGE, ToolChange);
ZY_SAME_STATE(CM_SPINDLE, Spindle);
ZY_SAME_STATE(CM_CUTTER_ALIGNING, CutterAligning);
#undef ZY_SAME_STATE
// The codes for limit hits, soft limits and homing are compared for the X axis only. A change to
// the code of another axis passes these checks.
static_assert(CNC_SYS_ERR_Limit_Hit_X_MIN == ZySim::ErrorCode::LimitHitMin, "limit min");
static_assert(CNC_SYS_ERR_Limit_Hit_X_MAX == ZySim::ErrorCode::LimitHitMax, "limit max");
static_assert(CNC_SYS_ERR_ALREADY_ALARM == ZySim::ErrorCode::AlreadyAlarm, "already alarm");
static_assert(CNC_SYS_ERR_SPINDLE == ZySim::ErrorCode::SpindleFault, "spindle");
static_assert(CNC_SYS_ERR_Soft_limit_X_min == ZySim::ErrorCode::SoftLimitMin, "soft min");
static_assert(CNC_SYS_ERR_Soft_limit_X_max == ZySim::ErrorCode::SoftLimitMax, "soft max");
static_assert(CNC_SYS_ERR_HOMING_FAILED_X == ZySim::ErrorCode::HomingFailed, "homing");

namespace ZyCNCLib {

namespace {

// The switch has no default on purpose to keep: with switch warnings on, a status added to the
// enum without a case here is reported when compiling. The return after the switch only catches a
// value outside the listed ones.
int usbCodeOf(ZySim::Status s)
{
    using ZySim::Status;
    switch (s) {
    case Status::Ok: return UsbCode::Success;
    case Status::Timeout: return UsbCode::Timeout;
    case Status::Pipe: return UsbCode::Pipe;
    case Status::Overflow: return UsbCode::Overflow;
    case Status::NoDevice: return UsbCode::NoDevice;
    case Status::Busy: return UsbCode::Busy;
    case Status::Io: return UsbCode::Io;
    case Status::Access: return UsbCode::Access;
    case Status::NotFound: return UsbCode::NotFound;
    case Status::Other: return UsbCode::Other;
    }
    return UsbCode::Other;
}

// Both the listed device and the opened handle build their descriptor here, so one identity gives
// the same answer before and after opening. The three string fields hold indexes, not text; the
// text is fetched by passing such an index to stringAscii on an open handle.
UsbDeviceDescriptor simDescriptor(const ZySim::Identity& id)
{
    UsbDeviceDescriptor d;
    d.vendorId = id.vendorId;
    d.productId = id.productId;
    d.manufacturerIndex = ZySim::kStringManufacturer;
    d.productIndex = ZySim::kStringProduct;
    d.serialIndex = ZySim::kStringSerial;
    return d;
}

// Sole owner of the simulated handle, so destroying this object closes the simulated one too.
class SimHandle : public UsbDeviceHandle {
public:
    explicit SimHandle(std::unique_ptr<ZySim::DeviceHandle> h) : h_(std::move(h)) {}

    int claimInterface(int number) override { return usbCodeOf(h_->claimInterface(number)); }
    int releaseInterface(int number) override { return usbCodeOf(h_->releaseInterface(number)); }

    int bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred,
                     unsigned timeoutMs) override
    {
        const auto timeout = std::chrono::milliseconds(timeoutMs);
        // Bit 7 of a USB endpoint address is the direction: 0x81 & 0x80 is non-zero and reads into
        // data, while 0x01 gives zero and writes from it.
        const ZySim::TransferResult r = (endpoint & 0x80) ? h_->bulkIn(endpoint, data, length, timeout)
                                                          : h_->bulkOut(endpoint, data, length, timeout);
        // The count is stored whatever the status is, because a failed transfer can have moved
        // bytes. A write of 300 that times out after 256 must report 256, or the caller would send
        // those bytes twice. A null pointer means the caller does not want the count.
        if (transferred)
            *transferred = r.transferred;
        return usbCodeOf(r.status);
    }

    int clearHalt(std::uint8_t endpoint) override { return usbCodeOf(h_->clearHalt(endpoint)); }

    // One int carries two kinds of result: the text length without the terminator, or a code when
    // nothing was copied.
    int stringAscii(std::uint8_t index, char* out, int capacity) override
    {
        // This must come before the size arithmetic below: with a capacity of 0, capacity - 1 is
        // -1, which becomes a huge size_t and would let the copy run past the buffer.
        if (!out || capacity <= 0)
            return UsbCode::InvalidParam;
        std::string s;
        const ZySim::Status st = h_->stringDescriptor(index, s);
        if (st != ZySim::Status::Ok)
            return usbCodeOf(st);
        // One byte is kept for the terminator. A capacity of 33 takes a 32-character serial whole;
        // a capacity of 10 takes its first 9 characters and returns 9, with no sign that the text
        // was cut.
        const std::size_t n = std::min(s.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(out, s.data(), n);
        out[n] = '\0';
        return static_cast<int>(n);
    }

    UsbDeviceDescriptor descriptor() override { return simDescriptor(h_->controller()->identity()); }
    int maxPacketSize(std::uint8_t) override { return ZySim::kMaxPacket; }

private:
    std::unique_ptr<ZySim::DeviceHandle> h_;
};

// Shares ownership of the controller, so an entry from an older list stays valid after the
// controller has left the bus; opening it then fails with a code.
class SimDevice : public UsbDevice {
public:
    SimDevice(std::shared_ptr<ZySim::Controller> c, int position) : c_(std::move(c)), position_(position) {}
    UsbDeviceDescriptor descriptor() override { return simDescriptor(c_->identity()); }
    int open(std::unique_ptr<UsbDeviceHandle>& out) override
    {
        ZySim::Status st;
        auto h = c_->open(st);
        // The status is read only when no handle came back, and out is left as it was in that
        // case.
        if (!h)
            return usbCodeOf(st);
        out = std::make_unique<SimHandle>(std::move(h));
        return UsbCode::Success;
    }
    // The number is the place in the list this object came from, not a lasting name. With two
    // controllers, unplugging the first turns the second from sim-1 into sim-0 in the next list.
    std::string location() override { return "sim-" + std::to_string(position_); }

private:
    std::shared_ptr<ZySim::Controller> c_;
    int position_;
};

// Keeps a reference to the bus, which must outlive this object because even the destructor may
// call it to remove the listener.
class SimulatedBackend : public UsbBackend {
public:
    explicit SimulatedBackend(ZySim::Bus& bus) : bus_(bus) {}
    ~SimulatedBackend() override { stopHotplug(); }

    int init() override { return UsbCode::Success; }
    void exit() override { stopHotplug(); }

    int deviceList(std::vector<std::shared_ptr<UsbDevice>>& out) override
    {
        out.clear();
        int position = 0;
        for (const auto& c : bus_.devices())
            out.push_back(std::make_shared<SimDevice>(c, position++));
        return static_cast<int>(out.size());
    }

    int openByIds(std::uint16_t vendorId, std::uint16_t productId, std::unique_ptr<UsbDeviceHandle>& out) override
    {
        std::vector<std::shared_ptr<UsbDevice>> list;
        deviceList(list);
        for (const auto& d : list) {
            const UsbDeviceDescriptor desc = d->descriptor();
            // The search ends at the first match even if that device cannot be opened: its code is
            // returned and a second controller with the same ids is not tried.
            if (desc.vendorId == vendorId && desc.productId == productId)
                return d->open(out);  // the first match only
        }
        return UsbCode::NotFound;
    }

    bool startHotplug(HotplugFn fn) override
    {
        // The lock keeps the removal, the new registration and listener_ in step when start and
        // stop run on different threads. A listener_ of 0 means none is registered, and a second
        // start replaces the earlier callback, so one backend never has two.
        std::lock_guard<std::mutex> lock(mutex_);
        if (listener_ != 0)
            bus_.removeListener(listener_);
        // The callback is captured by value and the lambda does not use this backend object.
        // Events are filtered by the driver's own ids, whereas deviceList returns every device on
        // the bus.
        listener_ = bus_.addListener([fn](bool arrived, const ZySim::Identity& id) {
            if (id.vendorId == CNC_USB_VENDOR && id.productId == CNC_USB_PRODUCT)
                fn(arrived, id.vendorId, id.productId, id.serial, "sim");
        });
        return true;
    }

    void stopHotplug() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listener_ != 0) {
            bus_.removeListener(listener_);
            listener_ = 0;
        }
    }

private:
    ZySim::Bus& bus_;
    std::mutex mutex_;
    int listener_ = 0;
};

}  // namespace

std::shared_ptr<UsbBackend> makeSimulatedBackend(ZySim::Bus& bus) { return std::make_shared<SimulatedBackend>(bus); }

}  // namespace ZyCNCLib

namespace ZySim {

// Returns null when the variable is unset, empty or exactly "0", which leaves the choice of
// backend to the caller. Any other text gives a simulated backend.
std::shared_ptr<ZyCNCLib::UsbBackend> simulatedBackendFromEnvironment()
{
    const char* v = std::getenv(ZyCNCLib::CNC_SIMULATOR_ENV);
    if (!v || !*v || std::strcmp(v, "0") == 0)
        return nullptr;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    // Text that is not a whole number from 1 to 16 counts as 1 instead of being refused: "3" gives
    // 3, while "yes", "3x", "17" and "00" each give 1.
    if (end == v || *end != '\0' || n < 1 || n > 16)
        n = 1;
    Bus& bus = Bus::defaultBus();
    // A program that has not plugged its own gets the machines ZyCNC plugs, at the same speed.
    const char* speedText = std::getenv(ZyCNCLib::CNC_SIMULATOR_SPEED_ENV);
    double speed = speedText ? std::strtod(speedText, &end) : 0.0;
    // The null test comes first, so the text is never compared with an end pointer left over from
    // the parse above. Writing !(speed > 0.0) also rejects NaN, which speed <= 0.0 would let
    // through.
    if (!speedText || end == speedText || *end != '\0' || !(speed > 0.0))
        speed = kStandardMachineSpeed;
    // The machines stay for the life of the process, as plugged-in controllers do.
    static auto* machines = new std::vector<std::unique_ptr<Machine>>;
    // Devices already on the bus count towards n. With two plugged and n = 4, machines 3 and 4 are
    // added; with four plugged, none. A repeated call therefore does not add a second set.
    for (long i = static_cast<long>(bus.devices().size()) + 1; i <= n; ++i) {
        machines->push_back(makeStandardMachine(Controller::makeSerial(static_cast<unsigned>(i)), speed));
        bus.plug(machines->back()->controller);
    }
    return ZyCNCLib::makeSimulatedBackend(bus);
}

// On false the process backend has not been touched.
bool installSimulatedBackendFromEnvironment()
{
    auto backend = simulatedBackendFromEnvironment();
    if (!backend)
        return false;
    ZyCNCLib::setProcessUsbBackend(std::move(backend));
    return true;
}

namespace {

// Loaded with the library, before any driver object of the process is made.
const bool kSimulatorOfferedToTheDriver =
    (ZyCNCLib::offerDefaultUsbBackend(&simulatedBackendFromEnvironment), true);

}  // namespace

}  // namespace ZySim
