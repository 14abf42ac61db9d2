#pragma once
// The controller's serial boot loader on a pty: it sends "C" until the first frame, takes
// XModem-1K frames numbered from 0, answers ACK or NAK, and after EOT deciphers and commits the
// image. Its port is listed by the simulated port finder with the boot loader's USB ids, and a
// spare slave descriptor stays open so that the host may open and close the port freely.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZySim {

// Fault knobs; the defaults are a well-behaved boot loader.
struct BootLoaderKnobs {
    int naksPerBlock = 0;                          // every block is refused this often before its ACK
    std::map<int, int> naksForBlock;               // or per block (index from 0), taking precedence
    std::chrono::milliseconds ackDelay{0};         // before every reply
    std::map<int, std::uint8_t> oddReplyForBlock;  // this byte instead of the reply, once
    bool noStart = false;                          // never sends "C"
    int extraStarts = 0;                           // further "C"s queued before the first reply
    std::string noise;                             // sent once, before the first "C"
    std::chrono::milliseconds startInterval{500};  // between two "C"s
    std::chrono::milliseconds portDelay{0};        // the port is listed this late
    bool portMissing = false;                      // the port is never listed
    bool portBusy = false;                         // another program holds the port
    bool twoPorts = false;                         // a second boot-loader instance is listed too
    int lineErrorAtBlock = -1;                     // a line error is pending when this block's reply is read
    bool ackEot = true;                            // answers EOT with ACK
    int eotNaks = 0;                               // refuses this many EOTs (NAK) before the end
    bool lineErrorOnEotAck = false;                // the ACK to EOT comes with a line error
    std::chrono::milliseconds restartAfter{1000};  // silence after a broken-off transfer: wait for a new one
    std::function<void()> threadHold;              // runs on the boot loader's thread before each of its turns
};

class BootLoader {
public:
    enum class State { WaitStart, Frame, AfterBlocks, Committed };
    using CommitHandler = std::function<void(const std::vector<std::uint8_t>& image)>;

    static constexpr const char* kSerial = "ZYBL00000000001A";

    // key: the 16 key bytes the boot loader deciphers with.
    explicit BootLoader(const std::string& key, BootLoaderKnobs knobs = {});
    ~BootLoader();
    BootLoader(const BootLoader&) = delete;
    BootLoader& operator=(const BootLoader&) = delete;

    // Opens the pty and starts serving; false when no pty could be made.
    bool start();
    void stop();

    std::string devicePath() const;        // the slave side, as the host opens it
    std::string secondDevicePath() const;  // with twoPorts

    // Runs on the boot loader's thread after the image has been committed.
    void setCommitHandler(CommitHandler handler);

    State state() const;
    // What arrived, whole: every byte the host wrote.
    std::vector<std::uint8_t> received() const;
    std::vector<std::uint8_t> committedImage() const;  // deciphered
    int framesReceived() const;
    int naksSent() const;
    int eotsReceived() const;
    int startsSent() const;
    bool waitForState(State state, std::chrono::milliseconds limit) const;

    // For the port finder: whether the port is listed now, and whether a line error is pending on it
    // (taken by the call).
    bool isListed() const;
    bool takeLineError(const std::string& device);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Makes the firmware layer see the simulated boot loaders: installs a port finder that lists every
// started one, and a line-error probe for their ports. Undone by uninstall (or at exit).
void installSimulatedPorts();
void uninstallSimulatedPorts();

}  // namespace ZySim
