/*
 * Models the device end of the USB link, with one mutex for all state and one condition variable
 * for everything that waits. A handle carries only a session number, which each transfer checks
 * against the current plug. Bytes from the host are recorded and split into lines, which go to the
 * handler or, on the program endpoint, to a gate that may hold the transfer back. Bytes for the
 * host queue in toHost_ until a read takes them. Handlers, gates and the bus are called with the
 * mutex released, because they may call back into the controller.
 */
#include "ZySim/SimController.h"

#include "BusCore.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace ZySim {

const char* statusName(Status s)
{
    switch (s) {
    case Status::Ok: return "Ok";
    case Status::Timeout: return "Timeout";
    case Status::Pipe: return "Pipe";
    case Status::Overflow: return "Overflow";
    case Status::NoDevice: return "NoDevice";
    case Status::Busy: return "Busy";
    case Status::Io: return "Io";
    case Status::Access: return "Access";
    case Status::NotFound: return "NotFound";
    case Status::Other: return "Other";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
DeviceHandle::DeviceHandle(std::shared_ptr<Controller> dev, std::uint64_t session)
    : dev_(std::move(dev)), session_(session)
{
}

DeviceHandle::~DeviceHandle() { dev_->closeSession(session_); }

Status DeviceHandle::claimInterface(int number) { return dev_->claim(session_, number, false); }
Status DeviceHandle::releaseInterface(int number) { return dev_->claim(session_, number, true); }

TransferResult DeviceHandle::bulkOut(std::uint8_t endpoint, const std::uint8_t* data, int length,
                                     std::chrono::milliseconds timeout)
{
    return dev_->out(session_, endpoint, data, length, timeout);
}

TransferResult DeviceHandle::bulkIn(std::uint8_t endpoint, std::uint8_t* data, int capacity,
                                    std::chrono::milliseconds timeout)
{
    return dev_->in(session_, endpoint, data, capacity, timeout);
}

Status DeviceHandle::clearHalt(std::uint8_t endpoint) { return dev_->clearHalt(session_, endpoint); }

Status DeviceHandle::stringDescriptor(std::uint8_t index, std::string& out)
{
    return dev_->stringDescriptor(session_, index, out);
}

// ---------------------------------------------------------------------------------------------
Controller::Controller(Identity identity) : identity_(std::move(identity))
{
    // Creates the three entries up front, so that clearHalt and the getters, which only look
    // entries up, find them before the first transfer.
    for (std::uint8_t ep : {kEpProgram, kEpImmediate, kEpReport})
        endpoints_[ep];
}

std::shared_ptr<Controller> Controller::make(const std::string& serial)
{
    Identity id;
    id.serial = serial;
    return std::make_shared<Controller>(id);
}

std::string Controller::makeSerial(unsigned n)
{
    char serial[40];
    // The prefix has 13 characters and the zero-padded number 19, which makes the 32 promised; n =
    // 7 ends in eighteen zeros and a 7. The buffer also has room for the terminating zero.
    std::snprintf(serial, sizeof serial, "ZYSIM46704359%019u", n);
    return serial;
}

bool Controller::isPlugged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

std::unique_ptr<DeviceHandle> Controller::open(Status& status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        status = Status::NoDevice;
        return nullptr;
    }
    if (!openable_) {
        status = Status::Access;
        return nullptr;
    }
    // Session numbers start at 1, which leaves 0 free to mean "nobody" in claimedBy_.
    const std::uint64_t session = nextSession_++;
    sessions_[session] = generation_;
    ++openCount_;
    status = Status::Ok;
    // The handle shares ownership, so the controller outlives its handles. shared_from_this needs
    // a controller that is already held by a shared_ptr, as make returns it.
    return std::unique_ptr<DeviceHandle>(new DeviceHandle(shared_from_this(), session));
}

bool Controller::sessionValid(std::uint64_t session) const
{
    // A session belongs to the plug it was opened in. One opened in generation 1 stays invalid
    // after a replug, because generation_ is then 2.
    auto it = sessions_.find(session);
    return plugged_ && it != sessions_.end() && it->second == generation_;
}

void Controller::closeSession(std::uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = inFlight_.find(session);
    // A read of this session is still waiting. Erasing the session below makes its wait condition
    // true, and the notify wakes it to end with Io.
    if (it != inFlight_.end() && it->second > 0)
        ++misuse_;
    sessions_.erase(session);
    if (claimedBy_ == session)
        claimedBy_ = 0;
    changed_.notify_all();
}

Status Controller::claim(std::uint64_t session, int number, bool release)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessionValid(session))
        return Status::NoDevice;
    if (number != 0)
        return Status::NotFound;
    // Releasing an interface the session does not hold also answers Ok, and leaves another
    // session's claim alone.
    if (release) {
        if (claimedBy_ == session)
            claimedBy_ = 0;
        return Status::Ok;
    }
    if (claimedBy_ != 0 && claimedBy_ != session)
        return Status::Busy;
    claimedBy_ = session;
    return Status::Ok;
}

Controller::~Controller()
{
    if (transcriptFile_)
        std::fclose(transcriptFile_);
}

void Controller::Text::append(const char* data, std::size_t n)
{
    constexpr std::size_t kPiece = 1 << 20;
    while (n > 0) {
        // Each piece reserves its full size at once and is never filled beyond it, so appending
        // does not reallocate. With 6 bytes left in the last piece, 10 new bytes are split into 6
        // there and 4 in a new one.
        if (pieces.empty() || pieces.back().size() >= kPiece) {
            pieces.emplace_back();
            pieces.back().reserve(kPiece);
        }
        const std::size_t take = std::min(n, kPiece - pieces.back().size());
        pieces.back().append(data, take);
        data += take;
        n -= take;
    }
}

std::string Controller::Text::whole() const
{
    std::size_t size = 0;
    for (const std::string& p : pieces)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (const std::string& p : pieces)
        out += p;
    return out;
}

void Controller::keepBytes(Endpoint& e, const char* data, std::size_t n)
{
    if (keepRecords_)
        e.transcript.append(data, n);
}

// A complete line: into the records, the count and the transcript file.
void Controller::arrived(std::uint8_t endpoint, const std::string& line)
{
    Endpoint& e = endpoints_[endpoint];
    // Counted even when no records are kept, because waitForLines goes by this number and not by
    // the stored lines.
    ++e.lineCount;
    if (keepRecords_) {
        e.lines.push_back(line);
        arrivals_.emplace_back(endpoint, line);
    }
    if (transcriptFile_) {
        std::fprintf(transcriptFile_, "%02x\t%s\n", endpoint, line.c_str());
        std::fflush(transcriptFile_);  // a killed host still leaves every line it sent
    }
}

bool Controller::setTranscriptFile(const std::string& path)
{
    // Opened before the lock is taken, so a slow file system does not hold up transfers. If
    // opening fails, the previous file is still closed and nothing more is written.
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    std::lock_guard<std::mutex> lock(mutex_);
    if (transcriptFile_)
        std::fclose(transcriptFile_);
    transcriptFile_ = file;
    return path.empty() || file != nullptr;
}

void Controller::splitLines(std::uint8_t endpoint, const std::uint8_t* data, int length,
                            std::vector<std::string>& complete)
{
    // The unfinished line is kept per endpoint from one transfer to the next: "G1 X" followed by
    // "1\n" gives the single line "G1 X1". Completed lines are only collected here, since the
    // caller holds the mutex and must deliver them after releasing it.
    Endpoint& e = endpoints_[endpoint];
    keepBytes(e, reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            arrived(endpoint, e.partial);
            complete.push_back(e.partial);
            e.partial.clear();
        } else if (e.partial.size() < kMaxLineLength) {
            e.partial.push_back(c);
        }
    }
    // Immediate commands act at once and need no line end.
    if (endpoint == kEpImmediate && !e.partial.empty()) {
        arrived(endpoint, e.partial);
        complete.push_back(e.partial);
        e.partial.clear();
    }
}

TransferResult Controller::out(std::uint64_t session, std::uint8_t endpoint, const std::uint8_t* data,
                               int length, std::chrono::milliseconds timeout)
{
    TransferResult result;
    std::vector<std::string> complete;
    LineHandler handler;
    bool unplugNow = false;
    bool gated = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sessionValid(session)) {
            // A session still on record but from an ended plug gets NoDevice; one that was closed
            // is no longer in the map and gets Io.
            result.status = sessions_.count(session) ? Status::NoDevice : Status::Io;
            return result;
        }
        if (endpoint != kEpProgram && endpoint != kEpImmediate) {
            result.status = Status::Io;
            return result;
        }
        if (length < 0 || (length > 0 && data == nullptr)) {
            result.status = Status::Io;
            return result;
        }
        Endpoint& e = endpoints_[endpoint];
        if (e.halted) {
            result.status = Status::Pipe;
            return result;
        }
        // A due fault keeps the transfer on the path below, since gatedOut does not look at
        // faults. Whether one is due is decided before this transfer's bytes count: with a fault
        // set for 100 and 90 taken, a transfer of 20 passes whole and the next one gets the fault.
        gated = lineGate_ && endpoint == kEpProgram && !e.faultDue();
        if (gated) {
            // Outside the lock: the gate may make the transfer wait.
        } else {
        int moved = length;
        if (e.faultDue()) {
            const Fault f = e.faults.front();
            e.faults.pop_front();
            // The bytes moved before the failure are processed like any others: they are recorded,
            // counted, and complete lines among them still reach the handler.
            moved = std::clamp(f.moveBytes, 0, length);
            result.status = f.status;
            if (f.status == Status::Pipe)
                e.halted = true;
            unplugNow = f.unplug;
        }
        splitLines(endpoint, data, moved, complete);
        e.taken += moved;
        result.transferred = moved;
        // Copied under the lock, so that the call below can run without it even if another thread
        // replaces the handler meanwhile.
        handler = lineHandler_;
        changed_.notify_all();
        }
    }
    if (gated)
        return gatedOut(session, endpoint, data, length, timeout);
    // Must run after the mutex is released: unplugging takes the bus mutex first and then this one
    // again.
    if (unplugNow)
        unplugSelf();
    if (handler)
        for (const std::string& line : complete)
            handler(endpoint, line);
    return result;
}

TransferResult Controller::in(std::uint64_t session, std::uint8_t endpoint, std::uint8_t* data,
                              int capacity, std::chrono::milliseconds timeout)
{
    TransferResult result;
    bool unplugNow = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!sessionValid(session)) {
            result.status = sessions_.count(session) ? Status::NoDevice : Status::Io;
            return result;
        }
        if (endpoint != kEpReport || capacity < 0 || (capacity > 0 && data == nullptr)) {
            result.status = Status::Io;
            return result;
        }
        // Lets closeSession see that a read is still waiting, and feeds blockedReads.
        ++inFlight_[session];
        Endpoint& e = endpoints_[kEpReport];
        // A fault that moves bytes before it fails waits for them: a read woken by the fault
        // alone would fail before the bytes the test sends next.
        auto faultReady = [&] {
            // If a fault is to move 10 bytes and only 4 are waiting, it is not ready: the read
            // returns those 4 as ordinary data and the fault stays queued.
            return e.faultDue() && toHost_.size() >= static_cast<std::size_t>(std::max(e.faults.front().moveBytes, 0));
        };
        // Every reason for a read to end must be listed here, and whoever brings one about must
        // notify changed_. Otherwise a read with timeout zero would sleep on.
        auto ready = [&] {
            return !sessionValid(session) || e.halted || faultReady() || !toHost_.empty();
        };
        bool woke = true;
        if (timeout.count() == 0)
            changed_.wait(lock, ready);
        else
            woke = changed_.wait_for(lock, timeout, ready);
        --inFlight_[session];

        auto take = [&](int n) {
            for (int i = 0; i < n; ++i) {
                data[i] = toHost_.front();
                toHost_.pop_front();
            }
            keepBytes(e, reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
            result.transferred = n;
        };
        // The order matters: an unplug wins over data still queued, and a halt wins over both
        // faults and data. After a timeout none of the other reasons holds.
        if (!sessionValid(session)) {
            result.status = sessions_.count(session) ? Status::NoDevice : Status::Io;
        } else if (!woke) {
            result.status = Status::Timeout;
        } else if (e.halted) {
            result.status = Status::Pipe;
        } else if (faultReady()) {
            const Fault f = e.faults.front();
            e.faults.pop_front();
            take(std::min({std::max(f.moveBytes, 0), capacity, static_cast<int>(toHost_.size())}));
            result.status = f.status;
            if (f.status == Status::Pipe)
                e.halted = true;
            unplugNow = f.unplug;
        } else {
            const int avail = static_cast<int>(toHost_.size());
            // With 150 bytes waiting, a capacity of 128 takes 128 and leaves 22 for the next read.
            // A capacity of 100 takes one packet of 64, reports Overflow and leaves 86.
            if (avail <= capacity || capacity % kMaxPacket == 0) {
                take(std::min(avail, capacity));
            } else {
                // The device sends whole packets: one that does not fit the rest of the buffer
                // overflows it.
                take(capacity / kMaxPacket * kMaxPacket);
                result.status = Status::Overflow;
            }
        }
        changed_.notify_all();
    }
    if (unplugNow)
        unplugSelf();
    return result;
}

Status Controller::clearHalt(std::uint64_t session, std::uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessionValid(session))
        return Status::NoDevice;
    auto it = endpoints_.find(endpoint);
    if (it == endpoints_.end())
        return Status::Io;
    // Each injected failure uses up one call and leaves the endpoint halted; after a count of 2,
    // the third call clears it.
    if (it->second.clearHaltFailures > 0) {
        --it->second.clearHaltFailures;
        return Status::Pipe;
    }
    it->second.halted = false;
    changed_.notify_all();
    return Status::Ok;
}

Status Controller::stringDescriptor(std::uint64_t session, std::uint8_t index, std::string& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sessionValid(session))
        return Status::NoDevice;
    if (!stringsReadable_)
        return Status::Io;
    switch (index) {
    case kStringManufacturer: out = identity_.manufacturer; return Status::Ok;
    case kStringProduct: out = identity_.product; return Status::Ok;
    case kStringSerial: out = identity_.serial; return Status::Ok;
    default: return Status::Pipe;
    }
}

void Controller::sendToHost(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes sent while unplugged or not answering are lost, not kept for later.
    if (!plugged_ || !answering_)
        return;
    toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
}

std::size_t Controller::pendingToHost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return toHost_.size();
}

void Controller::setLineHandler(LineHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineHandler_ = std::move(handler);
}

void Controller::setLineGate(LineGate gate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineGate_ = std::move(gate);
}

void Controller::dropPartial(std::uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_[endpoint].partial.clear();
}

// Writes to one endpoint come one at a time from the host, so the partial line can be worked on
// outside the lock while the gate decides.
TransferResult Controller::gatedOut(std::uint64_t session, std::uint8_t endpoint, const std::uint8_t* data,
                                    int length, std::chrono::milliseconds timeout)
{
    TransferResult result;
    LineGate gate;
    std::string partial;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gate = lineGate_;
        // Takes the unfinished line out for the length of this transfer; the swap at the end puts
        // back whatever is unfinished or refused by then.
        partial.swap(endpoints_[endpoint].partial);
    }
    // One deadline for the whole transfer, not for each line.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Offers the line until the gate takes it, trying again every 200 microseconds or so. The gate
    // is asked at least once before the deadline counts. With timeout zero, only acceptance or the
    // end of the session stops the loop.
    auto offer = [&](const std::string& line) {
        for (;;) {
            if (gate(endpoint, line))
                return Status::Ok;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!sessionValid(session))
                    return Status::NoDevice;
            }
            if (timeout.count() > 0 && std::chrono::steady_clock::now() >= deadline)
                return Status::Timeout;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    int i = 0;
    int accepted = 0;  // bytes taken into the transcript so far
    // Enters the bytes from the last mark up to upTo, so none is counted twice: record(3) and then
    // record(5) add 3 and 2 bytes.
    auto record = [&](int upTo) {
        std::lock_guard<std::mutex> lock(mutex_);
        Endpoint& e = endpoints_[endpoint];
        keepBytes(e, reinterpret_cast<const char*>(data) + accepted, static_cast<std::size_t>(upTo - accepted));
        e.taken += upTo - accepted;
        accepted = upTo;
    };
    for (; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\n') {
            if (partial.size() < kMaxLineLength)
                partial.push_back(c);
            continue;
        }
        const Status s = offer(partial);
        if (s != Status::Ok) {
            result.status = s;
            // The line feed of a refused line is left untaken while its text stays in partial. For
            // "G0\nG1\n" with G1 refused, 5 bytes count as moved; the host goes on with "\n",
            // which completes "G1" and offers it again.
            record(i);
            break;
        }
        // Comes before the line is counted, so that a test woken by waitForLines already finds its
        // bytes in the transcript.
        record(i + 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            arrived(endpoint, partial);
            // Per line only for a test waiting on lines: the host's reader waits on the same
            // condition, and waking it for each of thousands of blocks a second starves the rest.
            if (lineWaiters_ > 0)
                changed_.notify_all();
        }
        partial.clear();
    }
    // Only when the loop ran to its end: this adds what follows the last line feed. After a
    // refusal everything up to i is already recorded.
    if (i >= length)
        record(length);
    result.transferred = i;
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_[endpoint].partial.swap(partial);
    changed_.notify_all();
    return result;
}

std::string Controller::transcript(std::uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(endpoint);
    return it == endpoints_.end() ? std::string() : it->second.transcript.whole();
}

std::vector<std::string> Controller::lines(std::uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(endpoint);
    return it == endpoints_.end() ? std::vector<std::string>()
                                  : std::vector<std::string>(it->second.lines.begin(), it->second.lines.end());
}

bool Controller::waitForLines(std::uint8_t endpoint, std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // gatedOut reads this count under the same mutex to decide whether a line is worth a wake-up,
    // so it must be raised before the wait starts.
    ++lineWaiters_;
    // The count is a total since the start or the last clearTranscript, not of lines from now on;
    // if it is already reached, the call returns at once.
    const bool arrived = changed_.wait_for(lock, timeout, [&] {
        auto it = endpoints_.find(endpoint);
        return it != endpoints_.end() && it->second.lineCount >= count;
    });
    --lineWaiters_;
    return arrived;
}

std::vector<std::pair<std::uint8_t, std::string>> Controller::arrivals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {arrivals_.begin(), arrivals_.end()};
}

void Controller::clearTranscript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.clear();
    for (auto& [ep, e] : endpoints_) {
        e.transcript.pieces.clear();
        e.lines.clear();
        // Waits count from zero again. The bytes taken are not reset, because queued faults hold
        // their positions as absolute values of that counter.
        e.lineCount = 0;
    }
}

void Controller::setKeepRecords(bool keep)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Turning records off keeps those already made; clearTranscript removes them.
    keepRecords_ = keep;
}

int Controller::openCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openCount_;
}

int Controller::openHandles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles from an earlier plug are included until they are destroyed, since unplugging does
    // not erase sessions.
    return static_cast<int>(sessions_.size());
}

int Controller::blockedReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [session, count] : inFlight_)
        n += count;
    return n;
}

int Controller::misuseCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return misuse_;
}

bool Controller::interfaceClaimed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return claimedBy_ != 0;
}

void Controller::setOpenable(bool openable)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openable_ = openable;
}

void Controller::setStringsReadable(bool readable)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stringsReadable_ = readable;
}

void Controller::injectFault(std::uint8_t endpoint, Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Endpoint& e = endpoints_[endpoint];
    // Turns the distance into an absolute position: with 500 bytes taken, 100 becomes 600. Only
    // the front of the queue is examined, so a fault with a smaller position waits behind an
    // earlier one.
    fault.afterBytes += e.taken;
    e.faults.push_back(fault);
    changed_.notify_all();
}

void Controller::failNextClearHalt(std::uint8_t endpoint, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_[endpoint].clearHaltFailures += count;
}

void Controller::clearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [ep, e] : endpoints_) {
        e.faults.clear();
        e.clearHaltFailures = 0;
        e.halted = false;
    }
    // Open and string failures are lifted too, but a controller told not to answer stays that way.
    openable_ = true;
    stringsReadable_ = true;
}

long long Controller::bytesTaken(std::uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(endpoint);
    return it == endpoints_.end() ? 0 : it->second.taken;
}

bool Controller::isHalted(std::uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = endpoints_.find(endpoint);
    return it != endpoints_.end() && it->second.halted;
}

// Goes through the bus when there is one, so that its device list and listeners follow; otherwise
// it only changes the controller's own state. Call it without holding mutex_.
void Controller::unplugSelf()
{
    if (auto bus = bus_.lock())
        bus->unplug(shared_from_this());
    else
        detached();
}

void Controller::leaveBus() { unplugSelf(); }

void Controller::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = answering;
    if (!answering)
        toHost_.clear();
    changed_.notify_all();
}

bool Controller::isAnswering() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return answering_;
}

void Controller::attached(const std::shared_ptr<BusCore>& bus)
{
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = true;
    answering_ = true;
    // Makes every session of earlier plugs invalid at once. Queued faults, records and byte counts
    // carry over into the new plug, while unfinished lines, halts and unsent bytes do not.
    ++generation_;
    // Held weakly, because the bus owns its controllers through shared pointers and a strong link
    // back would form a cycle.
    bus_ = bus;
    toHost_.clear();
    for (auto& [ep, e] : endpoints_) {
        e.partial.clear();
        e.halted = false;
    }
    changed_.notify_all();
}

void Controller::detached()
{
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = false;
    bus_.reset();
    // Without this the interface would stay busy after a replug, since an old handle can no longer
    // release it: claim answers NoDevice first.
    claimedBy_ = 0;
    // Wakes blocked reads, which find their session invalid and end with NoDevice.
    changed_.notify_all();
}

}  // namespace ZySim
