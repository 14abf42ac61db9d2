#pragma once
// The simulated motion controller: a USB device model with the controller's identity, its three
// bulk endpoints, line splitting of everything it receives, a transcript per endpoint and fault
// injection on the link. It knows nothing of the driver; the driver's simulated backend adapts it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZySim {

class BusCore;

// Transfer outcomes, the same set a USB stack reports.
enum class Status { Ok, Timeout, Pipe, Overflow, NoDevice, Busy, Io, Access, NotFound, Other };

const char* statusName(Status s);

constexpr std::uint16_t kVendorId = 0x4670;
constexpr std::uint16_t kProductId = 0x4359;
constexpr std::uint8_t kEpProgram = 0x01;    // OUT: program text and command lines
constexpr std::uint8_t kEpImmediate = 0x02;  // OUT: immediate commands
constexpr std::uint8_t kEpReport = 0x81;     // IN: everything the controller sends
constexpr std::uint8_t kStringManufacturer = 1;
constexpr std::uint8_t kStringProduct = 2;
constexpr std::uint8_t kStringSerial = 3;
constexpr int kMaxPacket = 64;
// A received line longer than this is cut; the rest of it up to its line feed is dropped.
constexpr std::size_t kMaxLineLength = 4096;

struct Identity {
    std::uint16_t vendorId = kVendorId;
    std::uint16_t productId = kProductId;
    std::string manufacturer = "ZyCNC";
    std::string product = "ZyCNC Motion Controller";
    std::string serial;
};

struct TransferResult {
    Status status = Status::Ok;
    int transferred = 0;
};

// One injected fault, consumed by the next transfer on its endpoint.
struct Fault {
    Status status = Status::Other;
    int moveBytes = 0;     // bytes the transfer still moves before it fails (clipped to its length)
    bool unplug = false;   // the controller is pulled out during the transfer
    // OUT endpoints: the fault waits until the endpoint has taken this many more bytes, and goes
    // to the first transfer after them, however late the test that injected it runs.
    long long afterBytes = 0;
};

class Controller;

// An opened device, as a USB stack hands it out. Closed by its destructor.
class DeviceHandle {
public:
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    Status claimInterface(int number);
    Status releaseInterface(int number);
    // timeout zero waits for ever (as USB stacks do); the wait ends early on unplug.
    TransferResult bulkOut(std::uint8_t endpoint, const std::uint8_t* data, int length,
                           std::chrono::milliseconds timeout);
    TransferResult bulkIn(std::uint8_t endpoint, std::uint8_t* data, int capacity,
                          std::chrono::milliseconds timeout);
    Status clearHalt(std::uint8_t endpoint);
    Status stringDescriptor(std::uint8_t index, std::string& out);
    const std::shared_ptr<Controller>& controller() const { return dev_; }

private:
    friend class Controller;
    DeviceHandle(std::shared_ptr<Controller> dev, std::uint64_t session);
    std::shared_ptr<Controller> dev_;
    std::uint64_t session_;
};

class Controller : public std::enable_shared_from_this<Controller> {
public:
    using LineHandler = std::function<void(std::uint8_t endpoint, const std::string& line)>;

    explicit Controller(Identity identity);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    static std::shared_ptr<Controller> make(const std::string& serial);
    // A 32-character serial that contains "46704359", distinct for each n.
    static std::string makeSerial(unsigned n);

    const Identity& identity() const { return identity_; }
    bool isPlugged() const;

    // Host side.
    std::unique_ptr<DeviceHandle> open(Status& status);

    // Controller side: bytes towards the host on 0x81.
    void sendToHost(const std::string& bytes);
    void sendLine(const std::string& line) { sendToHost(line + "\n"); }
    std::size_t pendingToHost() const;

    // Called for every complete line received, on the host's writing thread, outside all locks.
    void setLineHandler(LineHandler handler);
    // For 0x01: like the handler, but the line may be refused for want of room (false): the transfer then
    // waits, as a device that NAKs its OUT packets, and ends with Timeout and the bytes moved so
    // far; the refused line is offered again with the next transfer. Takes the handler's place.
    using LineGate = std::function<bool(std::uint8_t endpoint, const std::string& line)>;
    void setLineGate(LineGate gate);
    // Forgets the unfinished line of an endpoint (the controller flushed its receive buffer).
    void dropPartial(std::uint8_t endpoint);

    // What arrived: the raw bytes per endpoint (0x81: what the host took), and the lines.
    std::string transcript(std::uint8_t endpoint) const;
    std::vector<std::string> lines(std::uint8_t endpoint) const;
    bool waitForLines(std::uint8_t endpoint, std::size_t count, std::chrono::milliseconds timeout) const;
    // Every complete line of every endpoint in the order it arrived: what came after a stop.
    std::vector<std::pair<std::uint8_t, std::string>> arrivals() const;
    void clearTranscript();
    // The records above are on by default, for tests. A machine that runs jobs of hours keeps none:
    // its memory would grow with every block, and the page faults of that growth stall the controller
    // long enough to run dry at high time scales. Counts for waitForLines and the transcript file
    // are kept either way.
    void setKeepRecords(bool keep);
    // Also appends every complete line to a file as "<endpoint in hex><TAB><line>", flushed line by
    // line; an empty path stops it. False when the file cannot be opened.
    bool setTranscriptFile(const std::string& path);

    // Bookkeeping for tests.
    int openCount() const;        // successful opens so far
    int openHandles() const;      // handles open right now
    int blockedReads() const;     // reads waiting for data right now
    int misuseCount() const;      // handles closed while a read of theirs was still waiting
    long long bytesTaken(std::uint8_t endpoint) const;  // moved by OUT transfers, records kept or not
    bool interfaceClaimed() const;

    // Fault injection.
    void setOpenable(bool openable);                 // false: open answers Access
    void setStringsReadable(bool readable);          // false: string descriptors answer Io
    void injectFault(std::uint8_t endpoint, Fault fault);
    void failNextClearHalt(std::uint8_t endpoint, int count = 1);
    void clearFaults();
    bool isHalted(std::uint8_t endpoint) const;

    // The controller goes off its bus by itself (it restarts into its boot loader).
    void leaveBus();
    // false: the controller stays on its bus but sends nothing more, as a hung firmware or a cable
    // that still enumerates: no report, reply or error reaches the host, and what waited to go is
    // lost; it still takes what the host writes. A plug-in starts it answering again.
    void setAnswering(bool answering);
    bool isAnswering() const;

private:
    friend class DeviceHandle;
    friend class BusCore;

    // Kept in pieces that never move once written: a transcript of hours of blocks grows without
    // copying what it holds, which would hold the controller up while its lock is taken.
    struct Text {
        std::deque<std::string> pieces;
        void append(const char* data, std::size_t n);
        std::string whole() const;
    };
    struct Endpoint {
        Text transcript;
        std::string partial;
        std::deque<std::string> lines;
        std::size_t lineCount = 0;  // also while no records are kept
        std::deque<Fault> faults;  // afterBytes made absolute: a count of `taken`
        long long taken = 0;       // bytes moved by OUT transfers
        int clearHaltFailures = 0;
        bool faultDue() const { return !faults.empty() && taken >= faults.front().afterBytes; }
        bool halted = false;
    };

    bool sessionValid(std::uint64_t session) const;  // under mutex_
    void closeSession(std::uint64_t session);
    Status claim(std::uint64_t session, int number, bool release);
    TransferResult out(std::uint64_t session, std::uint8_t endpoint, const std::uint8_t* data, int length,
                       std::chrono::milliseconds timeout);
    TransferResult in(std::uint64_t session, std::uint8_t endpoint, std::uint8_t* data, int capacity,
                      std::chrono::milliseconds timeout);
    Status clearHalt(std::uint64_t session, std::uint8_t endpoint);
    Status stringDescriptor(std::uint64_t session, std::uint8_t index, std::string& out);
    void splitLines(std::uint8_t endpoint, const std::uint8_t* data, int length,
                    std::vector<std::string>& complete);  // under mutex_
    TransferResult gatedOut(std::uint64_t session, std::uint8_t endpoint, const std::uint8_t* data, int length,
                            std::chrono::milliseconds timeout);
    void unplugSelf();
    void keepBytes(Endpoint& e, const char* data, std::size_t n);     // under mutex_
    void arrived(std::uint8_t endpoint, const std::string& line);  // under mutex_

    // Bus side, called by BusCore.
    void attached(const std::shared_ptr<BusCore>& bus);
    void detached();

    const Identity identity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int lineWaiters_ = 0;  // waitForLines calls waiting; a stream of lines wakes only them
    bool plugged_ = false;
    std::uint64_t generation_ = 0;      // grows with every plug; handles of an older plug are dead
    std::uint64_t nextSession_ = 1;
    std::map<std::uint64_t, std::uint64_t> sessions_;  // session -> generation
    std::uint64_t claimedBy_ = 0;
    int openCount_ = 0;
    int misuse_ = 0;
    bool openable_ = true;
    bool stringsReadable_ = true;
    bool answering_ = true;
    std::deque<std::uint8_t> toHost_;
    std::map<std::uint8_t, Endpoint> endpoints_;
    std::deque<std::pair<std::uint8_t, std::string>> arrivals_;
    std::map<std::uint64_t, int> inFlight_;  // blocking reads in progress per session
    LineHandler lineHandler_;
    LineGate lineGate_;
    std::weak_ptr<BusCore> bus_;
    std::FILE* transcriptFile_ = nullptr;
    bool keepRecords_ = true;
};

}  // namespace ZySim
