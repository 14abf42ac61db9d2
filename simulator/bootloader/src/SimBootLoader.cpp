#include "ZySim/SimBootLoader.h"
#include "foundation/ThreadSignalStack.h"

#include "BootLoaderPort.h"
#include "SerialPort.h"
#include "XModemBrn.h"
#include "ZyAes.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace ZySim {

namespace {

using Clock = std::chrono::steady_clock;

// One pty pair: the master the boot loader serves, and a spare slave descriptor that keeps the
// line up while the host has the port closed.
struct Pty {
    int master = -1;
    int spare = -1;
    std::string slave;

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0)
            return false;
        char name[128] = {};
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
            close();
            return false;
        }
        slave = name;
        spare = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (spare < 0) {
            close();
            return false;
        }
        // Raw from the start: no echo or translation of what the boot loader sends before the host opens.
        termios tio{};
        if (::tcgetattr(spare, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(spare, TCSANOW, &tio);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    void close()
    {
        if (spare >= 0)
            ::close(spare);
        if (master >= 0)
            ::close(master);
        spare = master = -1;
    }
};

void writeAll(int fd, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n > 0) {
            p += n;
            length -= std::size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 10);
        }
    }
}

}  // namespace

struct BootLoader::Impl {
    std::string key;
    BootLoaderKnobs knobs;
    Pty pty;
    Pty second;
    int busyFd = -1;
    Clock::time_point started;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stop = false;
    bool running = false;
    State state = State::WaitStart;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> image;  // enciphered, as it arrived
    std::vector<std::uint8_t> committed;
    std::map<int, int> naksGiven;
    int frames = 0, naks = 0, eots = 0, starts = 0;
    bool lineError = false;
    bool commitDue = false;  // the EOT is acknowledged; the commit follows on the boot loader's thread
    CommitHandler onCommit;
    std::thread thread;

    // Taking in what reached the pty and answering it, and sending a due start character, run on
    // this thread and also on the host's own read of the port: a device answers whether or not a
    // thread of the host's machine is given its turn, and the host's wait for the answer starts
    // only after its read began. Guards the fields below and the master descriptor while served.
    std::mutex serving;
    Clock::time_point nextStart;
    Clock::time_point lastTurn;
    bool noiseSent = false;

    bool takeLineError(const std::string& device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (device != pty.slave || !lineError)
            return false;
        lineError = false;
        return true;
    }

    void setState(State s)
    {
        state = s;
        changed.notify_all();
    }

    // Under mutex.
    int blockIndex() const { return int(image.size() / BrnModem::kBlockSize); }

    void reply(std::uint8_t b) { writeAll(pty.master, &b, 1); }

    void handleFrame()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++frames;
        const int index = blockIndex();
        const std::uint8_t expected = std::uint8_t(index);
        const std::uint8_t* data = frame.data() + 3;
        const std::uint16_t crc = BrnModem::XModemBrn::crc16(data, BrnModem::kBlockSize);
        const bool crcOk = frame[BrnModem::kBlockSize + 3] == std::uint8_t(crc >> 8) &&
                           frame[BrnModem::kBlockSize + 4] == std::uint8_t(crc & 0xff);
        const bool framed = frame[0] == BrnModem::kStx && frame[2] == std::uint8_t(255 - frame[1]) && crcOk;
        const bool fresh = framed && frame[1] == expected;
        const bool repeat = framed && index > 0 && frame[1] == std::uint8_t(index - 1);
        const int extra = frames == 1 ? knobs.extraStarts : 0;
        const auto delay = knobs.ackDelay;
        std::uint8_t answer = BrnModem::kAck;
        auto odd = knobs.oddReplyForBlock.find(index);
        const auto nakIt = knobs.naksForBlock.find(index);
        const int naksWanted = nakIt != knobs.naksForBlock.end() ? nakIt->second : knobs.naksPerBlock;
        if (odd != knobs.oddReplyForBlock.end()) {
            answer = odd->second;
            knobs.oddReplyForBlock.erase(odd);
        } else if (fresh && naksGiven[index] < naksWanted) {
            ++naksGiven[index];
            answer = BrnModem::kNak;
        } else if (fresh) {
            image.insert(image.end(), data, data + BrnModem::kBlockSize);
        } else if (!repeat) {
            answer = BrnModem::kNak;
        }
        if (answer == BrnModem::kNak)
            ++naks;
        if (knobs.lineErrorAtBlock == index)
            lineError = true;
        setState(State::AfterBlocks);
        lock.unlock();
        for (int i = 0; i < extra; ++i)
            reply(BrnModem::kStart);
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        reply(answer);
    }

    void commit()
    {
        CommitHandler handler;
        std::vector<std::uint8_t> plain;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state == State::Committed)
                return;  // an EOT acknowledged again before the first commit
            plain = image;
            ZyAes128 aes;
            aes.setKey(reinterpret_cast<const std::uint8_t*>(key.data()));
            const std::uint8_t zero[16] = {};
            for (std::size_t off = 0; off + BrnModem::kBlockSize <= plain.size(); off += BrnModem::kBlockSize)
                aes.decrypt(plain.data() + off, plain.data() + off, BrnModem::kBlockSize, zero, 1);
            committed = plain;
            setState(State::Committed);
            handler = onCommit;
        }
        if (handler)
            handler(plain);
    }

    void take(std::uint8_t b)
    {
        State s;
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(b);
            s = state;
        }
        if (s == State::Committed)
            return;
        if (s == State::Frame) {
            frame.push_back(b);
            if (frame.size() == BrnModem::kFrameSize)
                handleFrame();
            return;
        }
        if (b == BrnModem::kStx) {
            frame.assign(1, b);
            std::lock_guard<std::mutex> lock(mutex);
            setState(State::Frame);
        } else if (b == BrnModem::kEot) {
            std::unique_lock<std::mutex> lock(mutex);
            ++eots;
            if (eots <= knobs.eotNaks) {
                // Not the end yet: the boot loader waits for the EOT again.
                ++naks;
                lock.unlock();
                reply(BrnModem::kNak);
                return;
            }
            if (knobs.ackEot) {
                // The ACK and its line error together, under the lock the line-error probe takes:
                // the host sees both or neither.
                reply(BrnModem::kAck);
                if (knobs.lineErrorOnEotAck)
                    lineError = true;
            }
            commitDue = true;
        }
    }

    // Under serving.
    void startIfDue(Clock::time_point now)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state != State::WaitStart)
                return;
        }
        if (now < nextStart)
            return;
        // Once only: noise holding ACK or NAK after a later start would land where the sender,
        // already sending, waits for its first frame's answer.
        if (!knobs.noise.empty() && !noiseSent) {
            writeAll(pty.master, knobs.noise.data(), knobs.noise.size());
            noiseSent = true;
        }
        if (!knobs.noStart) {
            reply(BrnModem::kStart);
            std::lock_guard<std::mutex> lock(mutex);
            ++starts;
        }
        nextStart = now + knobs.startInterval;
    }

    // Under serving: takes in and answers whatever waits on the pty; true when anything did.
    bool takeArrived()
    {
        std::uint8_t buf[4096];
        bool got = false;
        for (;;) {
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                take(buf[i]);
            got = true;
        }
        // The sender's silence starts once it has the answer, not when the bytes were read:
        // a late turn of this thread is no silence of the sender.
        if (got)
            lastTurn = Clock::now();
        return got;
    }

    // The host's read of the port: the boot loader takes its turn first. A boot loader told to
    // answer late answers on its own thread's time.
    void serveHostTurn()
    {
        if (knobs.ackDelay.count() > 0)
            return;
        std::lock_guard<std::mutex> guard(serving);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop || !running)
                return;
        }
        startIfDue(Clock::now());
        takeArrived();
    }

    void run()
    {
        std::uint8_t buf[4096];
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    break;
            }
            if (knobs.threadHold)
                knobs.threadHold();
            const auto now = Clock::now();
            {
                std::lock_guard<std::mutex> guard(serving);
                startIfDue(now);
            }
            pollfd pfd{pty.master, POLLIN, 0};
            ::poll(&pfd, 1, 20);
            bool due = false;
            {
                std::lock_guard<std::mutex> guard(serving);
                if (!takeArrived()) {
                    // Silence is judged only once a read found nothing: bytes already waiting are
                    // none; and from the time before the wait, against the last turn of either side.
                    std::lock_guard<std::mutex> lock(mutex);
                    if (state == State::Frame && now - lastTurn > std::chrono::seconds(1)) {
                        // A frame cut short: wait for the next one.
                        frame.clear();
                        setState(image.empty() ? State::WaitStart : State::AfterBlocks);
                    } else if (state == State::AfterBlocks && now - lastTurn > knobs.restartAfter) {
                        // The sender gave up: the boot loader starts over and asks for a new transfer.
                        image.clear();
                        setState(State::WaitStart);
                        nextStart = Clock::now();
                    }
                }
                std::lock_guard<std::mutex> lock(mutex);
                due = commitDue;
                commitDue = false;
            }
            if (due)
                commit();
            if (second.master >= 0)
                while (::read(second.master, buf, sizeof buf) > 0) {
                }
        }
    }
};

namespace {

std::mutex g_registryMutex;
std::vector<std::weak_ptr<BootLoader::Impl>>& registry()
{
    static std::vector<std::weak_ptr<BootLoader::Impl>> r;
    return r;
}

bool listed(const BootLoader::Impl& impl)
{
    std::lock_guard<std::mutex> lock(impl.mutex);
    return impl.running && !impl.knobs.portMissing && impl.state != BootLoader::State::Committed &&
           Clock::now() >= impl.started + impl.knobs.portDelay;
}

ZyCNC::SerialPortEntry entryFor(const std::string& path)
{
    ZyCNC::SerialPortEntry e;
    e.systemLocation = QString::fromStdString(path);
    e.portName = e.systemLocation.section('/', -1);
    if (e.systemLocation.startsWith(QLatin1String("/dev/pts/")))
        e.portName = QStringLiteral("pts") + e.portName;
    e.description = QStringLiteral("ZyCNC boot loader");
    e.serialNumber = QString::fromLatin1(BootLoader::kSerial);
    e.hasIds = true;
    e.vendorId = ZyCNC::kBootLoaderVendorId;
    e.productId = ZyCNC::kBootLoaderProductId;
    return e;
}

class SimulatedFinder : public ZyCNC::SerialPortFinder {
public:
    QList<ZyCNC::SerialPortEntry> ports() const override
    {
        QList<ZyCNC::SerialPortEntry> out;
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (const auto& w : registry()) {
            auto impl = w.lock();
            if (!impl || !listed(*impl))
                continue;
            out.append(entryFor(impl->pty.slave));
            if (impl->second.master >= 0)
                out.append(entryFor(impl->second.slave));
        }
        return out;
    }
};

std::shared_ptr<ZyCNC::SerialPortFinder> g_installed;

}  // namespace

BootLoader::BootLoader(const std::string& key, BootLoaderKnobs knobs) : impl_(std::make_shared<Impl>())
{
    impl_->key = key;
    impl_->key.resize(16, '\0');
    impl_->knobs = std::move(knobs);
}

BootLoader::~BootLoader() { stop(); }

bool BootLoader::start()
{
    if (impl_->running)
        return true;
    if (!impl_->pty.open())
        return false;
    if (impl_->knobs.twoPorts && !impl_->second.open()) {
        impl_->pty.close();
        return false;
    }
    if (impl_->knobs.portBusy) {
        impl_->busyFd = ::open(impl_->pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (impl_->busyFd >= 0)
            ::flock(impl_->busyFd, LOCK_EX | LOCK_NB);
    }
    impl_->started = Clock::now();
    impl_->nextStart = impl_->lastTurn = impl_->started;
    impl_->stop = false;
    impl_->running = true;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        registry().push_back(impl_);
    }
    impl_->thread = std::thread([impl = impl_] { core::useOwnSignalStack(); impl->run(); });
    return true;
}

void BootLoader::stop()
{
    if (!impl_->running)
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
    }
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id())
            impl_->thread.detach();
        else
            impl_->thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto& r = registry();
        r.erase(std::remove_if(r.begin(), r.end(),
                               [this](const auto& w) { return w.expired() || w.lock() == impl_; }),
                r.end());
    }
    // No host's turn is using the pty while it closes.
    std::lock_guard<std::mutex> guard(impl_->serving);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->running = false;
    if (impl_->busyFd >= 0)
        ::close(impl_->busyFd);
    impl_->busyFd = -1;
    impl_->pty.close();
    impl_->second.close();
}

std::string BootLoader::devicePath() const { return impl_->pty.slave; }
std::string BootLoader::secondDevicePath() const { return impl_->second.slave; }

void BootLoader::setCommitHandler(CommitHandler handler)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->onCommit = std::move(handler);
}

BootLoader::State BootLoader::state() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->state;
}

std::vector<std::uint8_t> BootLoader::received() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

std::vector<std::uint8_t> BootLoader::committedImage() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->committed;
}

int BootLoader::framesReceived() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->frames;
}

int BootLoader::naksSent() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->naks;
}

int BootLoader::eotsReceived() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->eots;
}

int BootLoader::startsSent() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->starts;
}

bool BootLoader::waitForState(State state, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->state == state; });
}

bool BootLoader::isListed() const { return listed(*impl_); }

bool BootLoader::takeLineError(const std::string& device) { return impl_->takeLineError(device); }

void installSimulatedPorts()
{
    if (!g_installed)
        g_installed = std::make_shared<SimulatedFinder>();
    ZyCNC::setSerialPortFinder(g_installed);
    // Asked before every read of a port: the boot loader on it takes its turn, then any line error.
    SerialPort::setLineErrorProbe([](const QString& device) {
        const std::string path = device.toStdString();
        std::shared_ptr<BootLoader::Impl> served;
        {
            std::lock_guard<std::mutex> lock(g_registryMutex);
            for (const auto& w : registry()) {
                auto impl = w.lock();
                if (impl && impl->pty.slave == path) {
                    served = std::move(impl);
                    break;
                }
            }
        }
        if (!served)
            return false;
        served->serveHostTurn();
        return served->takeLineError(path);
    });
}

void uninstallSimulatedPorts()
{
    ZyCNC::setSerialPortFinder(nullptr);
    SerialPort::setLineErrorProbe(nullptr);
}

}  // namespace ZySim
