// Controller lines as the driver receives them: the bytes arrive on the report endpoint in
// pieces, go through the link's ring, come out as lines and the JSON ones reach the parameter
// table; an error report is read as JSON. Input: one byte that picks the pieces, then the bytes
// the controller sends.
#include "ErrorReport.h"
#include "FuzzSupport.h"
#include "ParamTable.h"
#include "Tarn/CNCTypes.h"
#include "Tarn/UsbBackend.h"
#include "UsbLink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using namespace ZyCNCLib;

namespace {

struct Feed
{
    Feed(const std::uint8_t* data, std::size_t size, std::uint8_t seed) : bytes(data, data + size), chunker(seed) {}

    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    zyfuzz::Chunker chunker;
    std::atomic<bool> drained{false};  // everything went out and was put into the ring
};

// A controller whose report endpoint sends the feed, then nothing.
class FeedHandle : public UsbDeviceHandle
{
public:
    explicit FeedHandle(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    int claimInterface(int) override { return UsbCode::Success; }
    int releaseInterface(int) override { return UsbCode::Success; }
    int bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred, unsigned) override
    {
        *transferred = 0;
        if (endpoint != CNC_EP_REPORT) {
            *transferred = length;
            return UsbCode::Success;
        }
        {
            std::lock_guard<std::mutex> lock(feed_->mutex);
            const std::size_t left = feed_->bytes.size() - feed_->pos;
            if (left > 0) {
                const std::size_t n = std::min<std::size_t>(feed_->chunker.next(left), std::size_t(length));
                std::memcpy(data, feed_->bytes.data() + feed_->pos, n);
                feed_->pos += n;
                *transferred = int(n);
                return UsbCode::Success;
            }
        }
        // The reader calls again only after it stored the last piece.
        feed_->drained = true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return UsbCode::Timeout;
    }
    int clearHalt(std::uint8_t) override { return UsbCode::Success; }
    int stringAscii(std::uint8_t, char* out, int capacity) override
    {
        const char serial[] = "FUZZ0001";
        const int n = std::min<int>(int(sizeof serial), capacity);
        std::memcpy(out, serial, std::size_t(n));
        out[n - 1] = '\0';
        return n - 1;
    }
    UsbDeviceDescriptor descriptor() override { return {CNC_USB_VENDOR, CNC_USB_PRODUCT, 1, 2, 3}; }
    int maxPacketSize(std::uint8_t) override { return 64; }

private:
    std::shared_ptr<Feed> feed_;
};

class FeedBackend : public UsbBackend
{
public:
    explicit FeedBackend(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    int init() override { return UsbCode::Success; }
    void exit() override {}
    int deviceList(std::vector<std::shared_ptr<UsbDevice>>& out) override
    {
        out.clear();
        return UsbCode::Success;
    }
    int openByIds(std::uint16_t, std::uint16_t, std::unique_ptr<UsbDeviceHandle>& out) override
    {
        out = std::make_unique<FeedHandle>(feed_);
        return UsbCode::Success;
    }
    bool startHotplug(HotplugFn) override { return false; }
    void stopHotplug() override {}

private:
    std::shared_ptr<Feed> feed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    auto feed = std::make_shared<Feed>(data + 1, size - 1, data[0]);
    UsbLink link(std::make_shared<FeedBackend>(feed));
    char serial[UsbLink::kSerialSize] = {};
    zyfuzz::require(link.openFirst(serial) == 1, "the link opens");

    _CNCRuntimeCoefs runtime{};
    char message[CNC_RUNTIME_MSG_SIZE] = {};
    runtime.erMsg = message;
    _CNCMachineParams params{};
    std::uint32_t idWords[8] = {};
    std::mutex dataLock;
    ParamTable table(runtime, message, params, idWords, dataLock);

    char line[512];  // the receive thread's line buffer
    for (;;) {
        std::size_t length = 0;
        if (link.takeLine(line, sizeof line, &length)) {
            zyfuzz::require(length < sizeof line && line[length] == '\0', "a line is terminated inside its buffer");
            // As the receive thread does: the table only for a balanced object, the error report
            // read as JSON.
            if (balancedObject(line, length)) {
                ErrorReport report;
                if (readErrorReport(line, length, report))
                    zyfuzz::require(report.line >= -1, "a refused line is a line or none");
                table.storeLine(line);
            }
            continue;
        }
        if (feed->drained && link.ringFill() == 0)
            break;
        std::this_thread::yield();
    }
    zyfuzz::require(message[CNC_RUNTIME_MSG_SIZE - 1] == '\0', "the message text stays terminated");
    link.close();
    return 0;
}
