// The USB backend for real controllers, on libusb-1.0.

#include "Tarn/UsbBackend.h"
#include "foundation/ThreadSignalStack.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ZyCNCLib {

namespace {

// The libusb context lives while the backend or any handle or device made from it needs it.
struct Context {
    // Stays null until libusb_init succeeds, which is how the destructor knows whether there is a
    // context to exit.
    libusb_context* ctx = nullptr;
    ~Context()
    {
        if (ctx)
            libusb_exit(ctx);
    }
};

// Fills in identifiers and string indexes, not the strings themselves; if the read fails, the
// result keeps its default values.
UsbDeviceDescriptor describe(libusb_device* dev)
{
    UsbDeviceDescriptor d;
    libusb_device_descriptor raw{};
    if (libusb_get_device_descriptor(dev, &raw) == LIBUSB_SUCCESS) {
        d.vendorId = raw.idVendor;
        d.productId = raw.idProduct;
        d.manufacturerIndex = raw.iManufacturer;
        d.productIndex = raw.iProduct;
        d.serialIndex = raw.iSerialNumber;
    }
    return d;
}

// Joins bus number and device address, so address 12 on bus 3 gives "3-12". The host assigns the
// address when a device is attached, so a replugged device can get another location.
std::string locate(libusb_device* dev)
{
    return std::to_string(libusb_get_bus_number(dev)) + "-" + std::to_string(libusb_get_device_address(dev));
}

int readString(libusb_device_handle* h, std::uint8_t index, char* out, int capacity)
{
    if (!out || capacity <= 0)
        return UsbCode::InvalidParam;
    // Emptied before anything can fail, so with a usable buffer the caller has a terminated string
    // even when an error is returned.
    out[0] = '\0';
    // Index 0 is how a USB descriptor says that it has no such string.
    if (index == 0)
        return UsbCode::NotFound;
    unsigned char buf[256];
    const int n = libusb_get_string_descriptor_ascii(h, index, buf, sizeof buf);
    if (n < 0)
        return n;
    // Leaves room for the terminator: 12 characters read into a capacity of 8 give len 7, the NUL
    // at out[7] and a return value of 7. A cut string is not reported as an error.
    const int len = std::min(n, capacity - 1);
    std::memcpy(out, buf, static_cast<std::size_t>(len));
    out[len] = '\0';
    return len;
}

// Owns an open libusb handle. The destructor body closes it before the member ctx_ is released, so
// libusb_exit cannot run ahead of libusb_close.
class LibusbHandle : public UsbDeviceHandle {
public:
    LibusbHandle(std::shared_ptr<Context> ctx, libusb_device_handle* h) : ctx_(std::move(ctx)), h_(h) {}
    ~LibusbHandle() override { libusb_close(h_); }

    int claimInterface(int number) override { return libusb_claim_interface(h_, number); }
    int releaseInterface(int number) override { return libusb_release_interface(h_, number); }
    int bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred,
                     unsigned timeoutMs) override
    {
        // The count is passed on whatever rc says, because a transfer that times out may already
        // have moved part of the data.
        int moved = 0;
        const int rc = libusb_bulk_transfer(h_, endpoint, data, length, &moved, timeoutMs);
        if (transferred)
            *transferred = moved;
        return rc;
    }
    int clearHalt(std::uint8_t endpoint) override { return libusb_clear_halt(h_, endpoint); }
    int stringAscii(std::uint8_t index, char* out, int capacity) override { return readString(h_, index, out, capacity); }
    UsbDeviceDescriptor descriptor() override { return describe(libusb_get_device(h_)); }
    int maxPacketSize(std::uint8_t endpoint) override { return libusb_get_max_packet_size(libusb_get_device(h_), endpoint); }

private:
    std::shared_ptr<Context> ctx_;
    libusb_device_handle* h_;
};

class LibusbDevice : public UsbDevice {
public:
    // Takes its own reference, so the device outlives the list it was found in; the destructor
    // gives it back.
    LibusbDevice(std::shared_ptr<Context> ctx, libusb_device* dev) : ctx_(std::move(ctx)), dev_(libusb_ref_device(dev)) {}
    ~LibusbDevice() override { libusb_unref_device(dev_); }

    UsbDeviceDescriptor descriptor() override { return describe(dev_); }
    int open(std::unique_ptr<UsbDeviceHandle>& out) override
    {
        libusb_device_handle* h = nullptr;
        const int rc = libusb_open(dev_, &h);
        if (rc != LIBUSB_SUCCESS)
            return rc;
        // The handle shares the context, so it stays usable after this device object or the
        // backend is gone. On a failed open, out is left untouched.
        out = std::make_unique<LibusbHandle>(ctx_, h);
        return UsbCode::Success;
    }
    std::string location() override { return locate(dev_); }

private:
    std::shared_ptr<Context> ctx_;
    libusb_device* dev_;
};

// Creates the context on first need and shares it with the devices and handles it gives out.
// Hotplug callbacks only queue events; a separate thread identifies the devices and calls the
// listener.
class LibusbBackend : public UsbBackend {
public:
    ~LibusbBackend() override { stopHotplug(); }

    int init() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return initLocked();
    }

    void exit() override
    {
        // Comes before mutex_ is taken: startHotplug locks hotplugControl_ and then mutex_ through
        // context(), and the opposite order here could deadlock.
        stopHotplug();
        std::lock_guard<std::mutex> lock(mutex_);
        // Drops only the backend's share. libusb_exit waits for the last device or handle, and a
        // later call that needs a context creates a new one.
        ctx_.reset();
    }

    int deviceList(std::vector<std::shared_ptr<UsbDevice>>& out) override
    {
        out.clear();
        auto ctx = context();
        if (!ctx)
            return UsbCode::Other;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx->ctx, &list);
        if (n < 0)
            return static_cast<int>(n);
        for (ssize_t i = 0; i < n; ++i)
            out.push_back(std::make_shared<LibusbDevice>(ctx, list[i]));
        // The 1 also drops the list's reference on each device; those in out live on by the
        // reference each LibusbDevice took.
        libusb_free_device_list(list, 1);
        return static_cast<int>(n);
    }

    int openByIds(std::uint16_t vendorId, std::uint16_t productId, std::unique_ptr<UsbDeviceHandle>& out) override
    {
        auto ctx = context();
        if (!ctx)
            return UsbCode::Other;
        // libusb signals failure here only by null, so a device that is absent and one that could
        // not be opened both come back as NotFound.
        libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx->ctx, vendorId, productId);
        if (!h)
            return UsbCode::NotFound;
        out = std::make_unique<LibusbHandle>(ctx, h);
        return UsbCode::Success;
    }

    bool startHotplug(HotplugFn fn) override
    {
        // Called before hotplugControl_ is locked, since stopHotplug takes that same non-recursive
        // mutex. A start that then fails has still ended the earlier watch.
        stopHotplug();
        std::lock_guard<std::mutex> control(hotplugControl_);
        auto ctx = context();
        if (!ctx || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
            return false;
        std::lock_guard<std::mutex> lock(hotplugMutex_);
        fn_ = std::move(fn);
        hotCtx_ = ctx;
        stop_ = false;
        // With no flags set, devices already attached are not announced; eventLoop lists them for
        // itself.
        const int rc = libusb_hotplug_register_callback(
            ctx->ctx, static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), CNC_USB_VENDOR, CNC_USB_PRODUCT, LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBackend::onHotplug,
            this, &callback_);
        if (rc != LIBUSB_SUCCESS) {
            hotCtx_.reset();
            fn_ = nullptr;
            return false;
        }
        // Started last: eventLoop reads hotCtx_ and fn_ without a lock, relying on their being set
        // before it runs and cleared only after it is joined.
        thread_ = std::thread([this] { core::useOwnSignalStack(); eventLoop(); });
        return true;
    }

    // Must not be called from the hotplug listener, which runs on the very thread joined here.
    // Without a running watch it returns at once.
    void stopHotplug() override
    {
        // One start or stop at a time; the event thread never takes this lock.
        std::lock_guard<std::mutex> control(hotplugControl_);
        std::thread events;
        {
            std::lock_guard<std::mutex> lock(hotplugMutex_);
            if (!hotCtx_)
                return;
            stop_ = true;
            libusb_hotplug_deregister_callback(hotCtx_->ctx, callback_);
            // Wakes the event thread from its wait, so the join need not sit out the timeout.
            libusb_interrupt_event_handler(hotCtx_->ctx);
            events = std::move(thread_);
        }
        // Joined outside the lock: the thread may be delivering an event into a lock of the caller's.
        if (events.joinable())
            events.join();
        std::lock_guard<std::mutex> lock(hotplugMutex_);
        // With the thread joined, the references still held by the map and by undelivered events
        // are released while hotCtx_ keeps the context alive.
        for (auto& [dev, known] : serials_)
            libusb_unref_device(dev);
        serials_.clear();
        for (auto& e : pending_)
            libusb_unref_device(e.dev);
        pending_.clear();
        fn_ = nullptr;
        hotCtx_.reset();
    }

private:
    // An event on its way to the event thread; dev carries a reference that eventLoop must release
    // or hand to serials_.
    struct Pending {
        libusb_device* dev;
        bool arrived;
    };
    // What is remembered of an attached controller, because its serial can no longer be read once
    // it is unplugged.
    struct Known {
        UsbDeviceDescriptor desc;
        std::string serial;
        std::string location;
    };

    // The caller holds mutex_. A repeated call succeeds without doing anything.
    int initLocked()
    {
        if (ctx_)
            return UsbCode::Success;
        auto c = std::make_shared<Context>();
        const int rc = libusb_init(&c->ctx);
        if (rc != LIBUSB_SUCCESS) {
            // Keeps the destructor of the discarded Context from exiting a context that was never
            // set up.
            c->ctx = nullptr;
            return rc;
        }
        ctx_ = c;
        return UsbCode::Success;
    }

    std::shared_ptr<Context> context()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        initLocked();
        return ctx_;
    }

    // Runs inside libusb's event handling: only queue the device; descriptors are read later.
    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* self)
    {
        auto* b = static_cast<LibusbBackend*>(self);
        std::lock_guard<std::mutex> lock(b->pendingMutex_);
        // The reference keeps dev valid after the callback returns, until the event thread has
        // dealt with it.
        b->pending_.push_back({libusb_ref_device(dev), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
        // Zero keeps the callback registered; libusb deregisters one that returns 1.
        return 0;
    }

    void eventLoop()
    {
        // Remember the controllers already attached, so that their removal names them.
        {
            libusb_device** list = nullptr;
            const ssize_t n = libusb_get_device_list(hotCtx_->ctx, &list);
            for (ssize_t i = 0; i < n; ++i) {
                const UsbDeviceDescriptor d = describe(list[i]);
                if (d.vendorId == CNC_USB_VENDOR && d.productId == CNC_USB_PRODUCT)
                    serials_[libusb_ref_device(list[i])] = identify(list[i]);
            }
            if (n >= 0)
                libusb_free_device_list(list, 1);
        }
        while (!stop_) {
            // At most 100 ms per wait, after which stop_ is looked at again.
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(hotCtx_->ctx, &tv, nullptr);
            std::deque<Pending> batch;
            {
                std::lock_guard<std::mutex> lock(pendingMutex_);
                // Swapped out so that the slow opens and the listener run without pendingMutex_,
                // which onHotplug needs.
                batch.swap(pending_);
            }
            for (const Pending& p : batch) {
                if (p.arrived) {
                    Known k = identify(p.dev);
                    auto it = serials_.find(p.dev);
                    if (it != serials_.end()) {
                        it->second = k;
                        // The map already holds a reference for this key, so the queued one is
                        // surplus; for a new key the queued reference becomes the map's.
                        libusb_unref_device(p.dev);
                    } else {
                        serials_[p.dev] = k;
                    }
                    fn_(true, k.desc.vendorId, k.desc.productId, k.serial, k.location);
                } else {
                    // A fallback without a serial, for a device that was never recorded; a
                    // remembered entry replaces it.
                    Known k{describe(p.dev), std::string(), locate(p.dev)};
                    auto it = serials_.find(p.dev);
                    if (it != serials_.end()) {
                        k = it->second;
                        // Two references end on removal: the map's here and the queued event's
                        // below.
                        libusb_unref_device(it->first);
                        serials_.erase(it);
                    }
                    libusb_unref_device(p.dev);
                    fn_(false, k.desc.vendorId, k.desc.productId, k.serial, k.location);
                }
            }
        }
    }

    Known identify(libusb_device* dev)
    {
        Known k{describe(dev), std::string(), locate(dev)};
        libusb_device_handle* h = nullptr;
        // The serial needs an open device. If opening or reading fails, it stays empty and the
        // rest is still returned.
        if (libusb_open(dev, &h) == LIBUSB_SUCCESS) {
            char text[256];
            if (readString(h, k.desc.serialIndex, text, sizeof text) >= 0)
                k.serial = text;
            libusb_close(h);
        }
        return k;
    }

    std::mutex mutex_;
    std::shared_ptr<Context> ctx_;

    std::mutex hotplugControl_;
    std::mutex hotplugMutex_;
    // Non-null marks a running watch; callback_ has meaning only then.
    std::shared_ptr<Context> hotCtx_;
    libusb_hotplug_callback_handle callback_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    HotplugFn fn_;
    std::mutex pendingMutex_;
    std::deque<Pending> pending_;
    std::map<libusb_device*, Known> serials_;  // each key holds a reference
};

}  // namespace

// Does not touch libusb yet; the context is created by init() or by the first call that needs one.
std::shared_ptr<UsbBackend> makeLibusbBackend() { return std::make_shared<LibusbBackend>(); }

}  // namespace ZyCNCLib
