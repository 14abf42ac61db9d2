/*
 * Moves bytes between the driver and the controller over USB. A reader thread fills a ring from
 * the report endpoint, takeLine cuts the ring into lines for its caller, and write sends directly
 * on the calling thread. openMutex_ keeps opening and closing apart, writeMutex_ holds off a close
 * during a write, and ringMutex_ covers the ring and its counters. Closing clears open_, joins the
 * reader and only then frees the handle, because the reader uses the handle without a lock.
 */
#include "UsbLink.h"
#include "foundation/ThreadSignalStack.h"

#include "DriverLog.h"
#include "Tarn/DriverEnvironment.h"

#include <algorithm>
#include <cstring>

namespace ZyCNCLib {

UsbLink::UsbLink(std::shared_ptr<UsbBackend> backend) : backend_(std::move(backend)) {}

UsbLink::~UsbLink() { close(); }

void UsbLink::setLog(std::shared_ptr<DriverLog> log)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ = std::move(log);
}

void UsbLink::log(const std::string& text)
{
    std::shared_ptr<DriverLog> log;
    {
        // Only the pointer is taken under the lock, so a slow write does not hold up setLog, and a
        // replaced log lives until its line is out.
        std::lock_guard<std::mutex> lock(logMutex_);
        log = log_;
    }
    if (log)
        log->write(text);
}

int UsbLink::openBySerial(const char* serial)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    closeLocked();
    if (!serial || !backend_ || backend_->init() != UsbCode::Success)
        return 0;
    std::vector<std::shared_ptr<UsbDevice>> devices;
    if (backend_->deviceList(devices) < 0)
        return 0;
    for (const auto& dev : devices) {
        const UsbDeviceDescriptor d = dev->descriptor();
        if (d.vendorId != CNC_USB_VENDOR || d.productId != CNC_USB_PRODUCT)
            continue;
        std::unique_ptr<UsbDeviceHandle> handle;
        if (dev->open(handle) != UsbCode::Success || !handle)
            continue;
        char text[256] = {};
        const int n = handle->stringAscii(d.serialIndex, text, static_cast<int>(sizeof text));
        if (n >= 0 && std::strcmp(text, serial) == 0)
            return openHandle(std::move(handle));
        // Not this one: its handle closes here and the search goes on.
    }
    return 0;
}

// serialOut, if given, needs room for kSerialSize bytes, since the whole zero-padded buffer is
// copied; on failure it stays as it was.
int UsbLink::openFirst(char* serialOut)
{
    std::lock_guard<std::mutex> lock(openMutex_);
    closeLocked();
    if (!backend_ || backend_->init() != UsbCode::Success)
        return 0;
    std::unique_ptr<UsbDeviceHandle> handle;
    if (backend_->openByIds(CNC_USB_VENDOR, CNC_USB_PRODUCT, handle) != UsbCode::Success || !handle)
        return 0;
    char text[kSerialSize] = {};
    if (handle->stringAscii(3, text, kSerialSize) < 0)
        return 0;
    if (serialOut)
        std::memcpy(serialOut, text, kSerialSize);
    return openHandle(std::move(handle));
}

// Takes over the handle, resets the ring and starts the reader. Called with openMutex_ held and
// after closeLocked, so that reader_ is not joinable; assigning over a running thread would end
// the process.
int UsbLink::openHandle(std::unique_ptr<UsbDeviceHandle> handle)
{
    const int mps = handle->maxPacketSize(CNC_EP_REPORT);
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        handle_ = std::move(handle);
        // A packet size larger than the ring would leave readerLoop with a capacity of 0 for good,
        // and a size of 0 would be divided by, so 64 is used instead.
        packetSize_ = mps > 0 && mps <= static_cast<int>(kRingSize) ? mps : 64;
    }
    {
        std::lock_guard<std::mutex> lock(ringMutex_);
        writeIndex_ = readIndex_ = fill_ = 0;
        lineLength_ = 0;
        arrivedTotal_ = takenTotal_ = readsEnded_ = readsEmptied_ = readsIdle_ = 0;
    }
    deviceGone_ = false;
    open_ = 1;
    handle_->claimInterface(0);  // a refused claim shows as failing transfers
    // Running from here on, not from the thread's first step: a loaded machine can start it late,
    // and a wait that finds it not running takes it for a reader that has ended.
    readerRunning_ = true;
    reader_ = std::thread([this] { core::useOwnSignalStack(); readerLoop(); });
    return 1;
}

void UsbLink::close()
{
    std::lock_guard<std::mutex> lock(openMutex_);
    closeLocked();
}

// Callers hold openMutex_. open_ goes to 0 before the join and before writeMutex_ is taken,
// because readerLoop and a write in progress both watch it to know when to end.
void UsbLink::closeLocked()
{
    open_ = 0;
    if (reader_.joinable())
        reader_.join();
    {
        // Waits for a write in progress: the handle goes only when nobody uses it.
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (handle_) {
            handle_->releaseInterface(0);
            handle_.reset();
        }
    }
    std::lock_guard<std::mutex> lock(ringMutex_);
    writeIndex_ = readIndex_ = fill_ = 0;
    lineLength_ = 0;
}

void UsbLink::readerLoop()
{
    log("Serial port thread start.\n");
    std::uint8_t buf[kRingSize];
    while (open_.load()) {
        std::uint32_t freeSpace;
        {
            std::lock_guard<std::mutex> lock(ringMutex_);
            freeSpace = kRingSize - fill_;
        }
        // Whole packets only: a buffer that ends inside a packet would overflow.
        const int capacity = static_cast<int>(freeSpace) / packetSize_ * packetSize_;
        // With 200 bytes free and 64-byte packets capacity is 192; with 50 free it is 0, and the
        // reader waits for takeLine to make room.
        if (capacity == 0) {
            driverSleep(std::chrono::microseconds(100));
            continue;
        }
        int got = 0;
        bool idle = false;
        const int goOn = read(buf, capacity, &got, &idle);
        {
            // A read counts as ended together with its bytes: whoever sees it ended finds them.
            std::lock_guard<std::mutex> lock(ringMutex_);
            if (got > 0) {
                const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(got), kRingSize - fill_);
                // The copy is split at the end of the ring: in a ring of 1024 with writeIndex_ at
                // 1000, 64 bytes go as 24 to the end and 40 to the start. Without a wrap the
                // second length is 0.
                const std::uint32_t first = std::min(n, kRingSize - writeIndex_);
                std::memcpy(ring_ + writeIndex_, buf, first);
                std::memcpy(ring_, buf + first, n - first);
                writeIndex_ = (writeIndex_ + n) % kRingSize;
                fill_ += n;
                arrivedTotal_ += n;
            }
            ++readsEnded_;
            if (got < capacity)
                ++readsEmptied_;
            if (idle && got == 0)
                ++readsIdle_;
        }
        if (got > 0)
            bytesArrived_.notify_all();
        if (!goOn)
            break;
    }
    readerRunning_ = false;
    log("Serial port thread stop.\n");
}

// Does one bulk transfer and returns whether the reader should go on. Bytes can come with a
// time-out or an error too, so readerLoop stores them before it looks at the result.
int UsbLink::read(std::uint8_t* dst, int capacity, int* got, bool* idle)
{
    *got = 0;
    const int rc = handle_->bulkTransfer(CNC_EP_REPORT, dst, capacity, got, kReadPollMs);
    switch (rc) {
    case UsbCode::Success:
        return 1;
    case UsbCode::Timeout:  // our own poll interval
        *idle = true;
        return 1;
    case UsbCode::Pipe:
        log("read usb LIBUSB_ERROR_PIPE\n");
        if (handle_->clearHalt(CNC_EP_REPORT) != UsbCode::Success) {
            log("read usb clear halt failure\n");
            return 0;
        }
        return 1;
    case UsbCode::Overflow:
        log("read usb LIBUSB_ERROR_OVERFLOW\n");
        return 0;
    case UsbCode::Busy:
        log("read usb LIBUSB_ERROR_BUSY\n");
        return 1;
    case UsbCode::NoDevice:
        log("read usb LIBUSB_ERROR_NO_DEVICE\n");
        deviceGone_ = true;
        return 0;
    default:
        log(formatText("read usb LIBUSB_ERROR_OTHERS,id=%d\n", rc));
        return 0;
    }
}

// Returns 1 only when all count bytes went out; after a failed transfer, sent still tells how many
// did. Retries continue behind the bytes already counted. writeMutex_ is held throughout, so
// writes from several threads do not mix.
int UsbLink::write(const std::uint8_t* data, int count, int* sent, std::uint8_t endpoint)
{
    if (count <= 0 || !data || !sent)
        return 0;
    *sent = 0;
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (!open_.load() || !handle_)
        return 0;
    int total = 0;
    int result = 0;
    const unsigned timeoutMs =
        std::max<unsigned>(1, static_cast<unsigned>(driverScaled(kWriteTimeout).count() / 1000));
    for (int attempt = 0; attempt < kWriteAttempts && open_.load(); ++attempt) {
        // One attempt waits up to the write time-out in short transfers, so that a close ends it.
        // A time-out that came before its transfer's time ends the attempt as it is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int rc;
        for (;;) {
            const auto begun = std::chrono::steady_clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - begun);
            // The slice is what is left of the attempt, kept between 1 and kReadPollMs. At the
            // deadline left is 0, which libusb would take as no time limit.
            const unsigned slice = static_cast<unsigned>(std::clamp<long long>(left.count(), 1, kReadPollMs));
            int moved = 0;
            // The stack does not write through the pointer of an OUT transfer.
            rc = handle_->bulkTransfer(endpoint, const_cast<std::uint8_t*>(data) + total, count - total, &moved,
                                       slice);
            total += std::clamp(moved, 0, count - total);
            const auto now = std::chrono::steady_clock::now();
            // Another slice follows only after a time-out that used its full time, with bytes
            // left, the link open and the deadline ahead.
            if (rc != UsbCode::Timeout || total >= count || !open_.load() || now >= deadline ||
                now - begun < std::chrono::milliseconds(slice))
                break;
        }
        bool stop = false;
        // Checked before the byte count, so a lost device gives 0 even if the last bytes were
        // counted.
        if (rc == UsbCode::NoDevice) {
            log("Write usb LIBUSB_ERROR_NO_DEVICE\n");
            deviceGone_ = true;
            result = 0;
            stop = true;
        } else if (total >= count) {
            result = 1;
            break;
        } else {
            switch (rc) {
            case UsbCode::Success:
                stop = true;
                break;
            case UsbCode::Pipe:
                log("Write usb LIBUSB_ERROR_PIPE\n");
                if (handle_->clearHalt(endpoint) != UsbCode::Success) {
                    log("Write usb clear halt failure\n");
                    stop = true;
                }
                break;
            case UsbCode::Overflow:
                log("Write usb LIBUSB_ERROR_OVERFLOW\n");
                break;
            case UsbCode::Timeout:
                log(formatText("Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = %d,Wrote=%d,toWrite=%d\n",
                               kWriteAttempts - 1 - attempt, total, count - total));
                break;
            case UsbCode::Busy:
                log("Write usb LIBUSB_ERROR_BUSY\n");
                break;
            default:
                log(formatText("Write usb LIBUSB_ERROR_OTHERS,id=%d\n", rc));
                stop = true;
                break;
            }
        }
        driverSleep(kRetryPause);
        if (stop)
            break;
    }
    *sent = total;
    return result;
}

// Takes bytes up to the next newline, which is dropped; false means that the ring ran empty first.
// The part read so far stays in line and lineLength_ counts it, so the next call must pass the
// same buffer, unchanged.
bool UsbLink::takeLine(char* line, std::size_t capacity, std::size_t* length)
{
    if (!line || capacity == 0)
        return false;
    std::lock_guard<std::mutex> lock(ringMutex_);
    lineLength_ = std::min(lineLength_, capacity - 1);
    while (fill_ > 0) {
        const char c = static_cast<char>(ring_[readIndex_]);
        readIndex_ = (readIndex_ + 1) % kRingSize;
        --fill_;
        ++takenTotal_;
        if (c == '\n') {
            line[lineLength_] = '\0';
            if (length)
                *length = lineLength_;
            lineLength_ = 0;
            return true;
        }
        // With a capacity of 8 a line keeps its first 7 characters; the rest is taken and dropped
        // up to the newline, so the next line begins at its own first byte.
        if (lineLength_ + 1 < capacity)
            line[lineLength_++] = c;
    }
    return false;
}

std::uint64_t UsbLink::bytesArrived() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return arrivedTotal_;
}

std::uint64_t UsbLink::readsEnded() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return readsEnded_;
}

std::uint64_t UsbLink::readsEmptied() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return readsEmptied_;
}

std::uint64_t UsbLink::readsIdle() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return readsIdle_;
}

// Counts newlines and dropped characters too, so on an open link it equals bytesArrived once the
// ring is empty.
std::uint64_t UsbLink::bytesTaken() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return takenTotal_;
}

void UsbLink::waitForBytes(std::chrono::microseconds timeout)
{
    std::unique_lock<std::mutex> lock(ringMutex_);
    // Bytes already in the ring end the wait at once. takeLine empties the ring when it finds no
    // newline, so a partial line it keeps does not. A return may also be the time-out: the caller
    // just tries takeLine again.
    bytesArrived_.wait_for(lock, timeout, [this] { return fill_ > 0; });
}

std::uint32_t UsbLink::ringFill() const
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    return fill_;
}

}  // namespace ZyCNCLib
