/*
 * Keeps the one USB backend of the process and passes its hot-plug events to a registered sink.
 * The backend is chosen on first request, and once initialised it stays so until exit or
 * replacement clears the flag. Events go from the backend's callback into a queue; a separate
 * thread takes them out, builds the header and calls the sink. The monitor is stopped before the
 * system mutex is taken, so a sink that asks for the backend during its call cannot block that
 * stop.
 */
#include "UsbSystem.h"
#include "foundation/ThreadSignalStack.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ZyCNCLib {

namespace {

// Delivers the backend's arrival and removal events to the registered sink on a thread of its
// own, so that a sink may open or close ports while a transfer or a plug is in progress.
class HotplugMonitor {
public:
    bool set(PortEventSink* sink, const std::shared_ptr<UsbBackend>& backend)
    {
        if (!sink) {
            stop();
            return true;
        }
        {
            // If the same backend is already being listened to, only the sink changes. Waiting for
            // deliver_ means a call into the old sink has ended before the new one is set, unless
            // set is called from that sink itself.
            std::lock_guard<std::recursive_mutex> delivering(deliver_);
            std::lock_guard<std::mutex> lock(mutex_);
            sink_ = sink;
            if (running_ && backend_ == backend)
                return true;
        }
        stop(true);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            backend_ = backend;
            running_ = true;
            // The generation is copied while the lock is held, so the thread keeps the number it
            // was started with and ends once stop raises it.
            thread_ = std::thread([this, generation = generation_] { core::useOwnSignalStack(); run(generation); });
        }
        // Outside our lock: the backend's event delivery takes it, under locks of its own.
        return backend->startHotplug([this](bool arrived, std::uint16_t vid, std::uint16_t pid,
                                            const std::string& serial, const std::string& location) {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({arrived, vid, pid, serial, location});
            changed_.notify_all();
        });
    }

    // keepSink: a restart for a new backend.
    void stop(bool keepSink = false)
    {
        std::shared_ptr<UsbBackend> backend;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            backend = backend_;
        }
        // Called without mutex_, because the event callback takes that mutex: a backend that waits
        // here for a running callback would otherwise never return.
        if (backend)
            backend->stopHotplug();
        std::thread t;
        {
            std::lock_guard<std::recursive_mutex> delivering(deliver_);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!keepSink)
                sink_ = nullptr;
            // A counter rather than a flag: a detached old thread still sees a different number
            // after set has started a new thread and running_ is true again.
            ++generation_;
            running_ = false;
            queue_.clear();
            backend_.reset();
            changed_.notify_all();
            // The thread is moved out so that the join below happens with no lock held; run needs
            // both mutexes to finish.
            t = std::move(thread_);
        }
        if (t.joinable()) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();  // called from the sink: the thread ends when the sink returns
            else
                t.join();
        }
    }

private:
    struct Event {
        bool arrived;
        std::uint16_t vid, pid;
        std::string serial, location;
    };

    void run(std::uint64_t generation)
    {
        for (;;) {
            Event e;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return generation_ != generation || !queue_.empty(); });
                if (generation_ != generation)
                    return;
                e = queue_.front();
                queue_.pop_front();
            }
            CNCDeviceBroadcast header;
            makeDeviceBroadcast(header, e.vid, e.pid, e.serial, e.location);
            // Same lock order as in set and stop: deliver_ first, then mutex_. The generation is
            // checked again because a stop may have come after the event left the queue, and the
            // sink must not be called then.
            std::lock_guard<std::recursive_mutex> delivering(deliver_);
            PortEventSink* sink;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (generation_ != generation)
                    return;
                sink = sink_;
            }
            if (sink)
                sink->onDeviceChange(e.arrived ? CNC_DEVICE_ARRIVAL : CNC_DEVICE_REMOVE_COMPLETE, &header);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Recursive, because the sink may call set or stop on this thread while run holds it.
    std::recursive_mutex deliver_;  // held while the sink runs
    std::deque<Event> queue_;
    PortEventSink* sink_ = nullptr;
    std::shared_ptr<UsbBackend> backend_;
    std::thread thread_;
    std::uint64_t generation_ = 0;  // a thread runs while its generation is current
    bool running_ = false;
};

struct UsbSystem {
    std::mutex mutex;
    std::shared_ptr<UsbBackend> backend;
    UsbBackendSource offered;  // asked when no backend was installed
    bool initialised = false;
    HotplugMonitor monitor;
};

// Never destroyed, so that threads still running at exit find it.
UsbSystem& usbSystem()
{
    static UsbSystem* s = new UsbSystem;
    return *s;
}

// Stops the hot-plug thread before the process's statics go.
struct MonitorShutdown {
    ~MonitorShutdown() { usbSystem().monitor.stop(); }
} monitorShutdown;

}  // namespace

std::shared_ptr<UsbBackend> processUsbBackend()
{
    UsbSystem& s = usbSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An offered source may return null; the libusb backend is then used instead. The choice is
    // kept for later calls.
    if (!s.backend && s.offered)
        s.backend = s.offered();
    if (!s.backend)
        s.backend = makeLibusbBackend();
    return s.backend;
}

void offerDefaultUsbBackend(UsbBackendSource source)
{
    UsbSystem& s = usbSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.offered = std::move(source);
}

void setProcessUsbBackend(std::shared_ptr<UsbBackend> backend)
{
    UsbSystem& s = usbSystem();
    s.monitor.stop();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.backend = std::move(backend);
    // The flag belongs to the previous backend, so the new one gets its own init on next use.
    s.initialised = false;
}

std::shared_ptr<UsbBackend> initialisedUsbBackend()
{
    auto backend = processUsbBackend();
    UsbSystem& s = usbSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A failed init leaves the flag false, so the next caller tries again.
    if (!s.initialised && backend->init() == UsbCode::Success)
        s.initialised = true;
    return backend;
}

bool initUsb()
{
    initialisedUsbBackend();
    return true;
}

bool exitUsb()
{
    auto backend = processUsbBackend();
    UsbSystem& s = usbSystem();
    s.monitor.stop();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initialised) {
        backend->exit();
        s.initialised = false;
    }
    return true;
}

void makeDeviceBroadcast(CNCDeviceBroadcast& header, std::uint16_t vendorId, std::uint16_t productId,
                         const std::string& serial, const std::string& location)
{
    header.deviceType = CNC_DEVICE_TYPE_INTERFACE;
    // Numbers are padded to four hex digits, so 0x12 becomes VID_0012. A text too long for
    // devicePath is cut and still terminated.
    std::snprintf(header.devicePath, sizeof header.devicePath, "usb#VID_%04X&PID_%04X#%s#%s", vendorId, productId,
                  serial.c_str(), location.c_str());
}

bool setPortEventSink(PortEventSink* sink)
{
    if (!sink) {
        usbSystem().monitor.stop();
        return true;
    }
    return usbSystem().monitor.set(sink, initialisedUsbBackend());
}

}  // namespace ZyCNCLib
