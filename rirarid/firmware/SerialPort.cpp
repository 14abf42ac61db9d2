/*
 * Drives a tty through a non-blocking descriptor, with poll and deadlines supplying the time-outs.
 * Callers either read directly from the device or run readerLoop on a thread of their own, which
 * fills the ring that readLine and popByte empty. The buffer_ mutex guards the ring's count and
 * the time-outs, while readerMutex_ covers the start and end of the loop. The open_ flag goes up
 * last in open and comes down first in close, which waits for the loop before it releases the
 * descriptor.
 */
#include "SerialPort.h"

#include <QDebug>
#include <QDir>

#include <chrono>
#include <cstring>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_probeMutex;
// A local static is built on first use, so a probe can be set even while other globals are still
// being initialised.
SerialPort::LineErrorProbe& probe()
{
    static SerialPort::LineErrorProbe p;
    return p;
}

long long msUntil(Clock::time_point t)
{
    // The cast cuts off fractions, so less than one millisecond left counts as none. The result is
    // never negative, which poll would take as an endless wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left > 0 ? left : 0;
}

// B0 marks a rate that is not in the table; configure refuses it, because termios takes B0 as a
// request to hang up.
speed_t speedFor(std::uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

}  // namespace

SerialPort::SerialPort() : ring_(new std::uint8_t[kRingSize]), line_(new char[kLineSize]) {}

SerialPort::~SerialPort() { close(); }

void SerialPort::setLineErrorProbe(LineErrorProbe p)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    probe() = std::move(p);
}

QString SerialPort::deviceName() const { return device_; }

std::uint16_t SerialPort::numberOfName(const QString& name)
{
    // Walks back over the trailing digits: for "ttyACM12" i goes from 8 to 6 and "12" gives 12. A
    // name without digits, or a number above 65535, gives 0, the same as "ttyACM0".
    int i = name.size();
    while (i > 0 && name.at(i - 1).isDigit())
        --i;
    bool ok = false;
    const uint n = name.mid(i).toUInt(&ok);
    return ok && n <= 0xffff ? std::uint16_t(n) : 0;
}

bool SerialPort::open(const QString& name)
{
    if (open_)
        close();
    if (name.isEmpty())
        return false;
    const QString path = name.startsWith('/') ? name : QDir("/dev").filePath(name);
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a carrier and lets the transfer loops do their
    // own waiting in poll. O_NOCTTY keeps the tty from becoming the process's controlling
    // terminal.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // No sharing: the tty's exclusive mode, and a lock that also holds against root.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both values at zero a read returns at once with whatever is queued, so readFor alone
    // decides how long to wait.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    // The descriptor and path must be set before the next steps: lineErrorPending queries the one
    // and passes the other to the probe, and setTimeouts refuses to work without a descriptor.
    fd_ = fd;
    device_ = path;
    // Clearing the valid mark keeps the totals of a previously opened device from being compared
    // with this one's.
    counters_ = LineCounters();
    lineErrorPending();  // takes the counters' starting values
    if (!setDefaultTimeouts())
        return false;
    portNumber_ = numberOfName(name);
    {
        std::lock_guard<std::mutex> lock(buffer_);
        writeIndex_ = 0;
        readIndex_ = 0;
        count_ = 0;
    }
    // Raised only after the ring is empty, because readerLoop starts as soon as it sees the flag.
    open_ = true;
    return true;
}

void SerialPort::closeDevice()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);  // released before the descriptor goes
        ::close(fd_);
    }
    fd_ = -1;
}

// Must not be called from the thread that is running readerLoop, which would then wait for itself.
// The device path and port number stay readable afterwards.
int SerialPort::close()
{
    open_ = false;
    {
        // The reader loop ends within one bounded wait once the flag is down.
        std::unique_lock<std::mutex> lock(readerMutex_);
        // The descriptor must outlive the loop, which may still be polling or reading it.
        readerStopped_.wait(lock, [this] { return !readerRunning_.load(); });
    }
    closeDevice();
    std::lock_guard<std::mutex> lock(buffer_);
    writeIndex_ = 0;
    readIndex_ = 0;
    count_ = 0;
    // A half-collected line is forgotten too, so the next open starts with a whole one.
    lineLength_ = 0;
    droppingLine_ = false;
    return 0;
}

bool SerialPort::write(const void* buffer, std::uint32_t count, std::uint32_t* written)
{
    if (!open_ || count == 0 || !buffer || !written)
        return false;
    *written = 0;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // The time-outs are copied once, so a change made meanwhile applies from the next call. With
    // the defaults, 8 bytes get 100 * 8 + 100 = 900 ms; the 64-bit product cannot overflow.
    const Timeouts t = timeouts();
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::uint64_t(t.writeMultiplier) * count + t.writeConstant);
    while (*written < count) {
        // The driver may take only part of the data, so the loop goes on from what was accepted.
        // Callers have to compare written with count.
        const ssize_t n = ::write(fd_, p + *written, count - *written);
        if (n > 0) {
            *written += std::uint32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const long long left = msUntil(deadline);
        if (left == 0)
            break;  // a write time-out: success with fewer bytes
        pollfd pfd{fd_, POLLOUT, 0};
        if (::poll(&pfd, 1, int(left)) < 0 && errno != EINTR)
            return false;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return true;
}

// The driver's counters only add up, so an error shows as a difference from the last look. Each
// call stores the new totals and thereby uses the difference up: a second call reports nothing
// unless another error came in between.
bool SerialPort::lineErrorPending()
{
    if (fd_ < 0)
        return false;
    bool error = false;
    serial_icounter_struct ic{};
    if (::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
        // The first look after an open has nothing to compare with and only stores the totals.
        if (counters_.valid)
            error = ic.frame != counters_.frame || ic.overrun != counters_.overrun || ic.parity != counters_.parity ||
                    ic.brk != counters_.brk || ic.buf_overrun != counters_.bufOverrun;
        counters_ = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun, true};
    }
    LineErrorProbe check;
    {
        // Called outside the lock: a probe may take its time or set another probe.
        std::lock_guard<std::mutex> lock(g_probeMutex);
        check = probe();
    }
    if (check && check(device_))
        error = true;
    return error;
}

// Collects bytes until count is reached, the total time is over or the line falls silent after
// data. All three are successes; false means a device error. An intervalMs of 0 switches the gap
// limit off.
bool SerialPort::readFor(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* received, long long totalMs,
                         long long intervalMs)
{
    *received = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    while (*received < count) {
        const ssize_t n = ::read(fd_, buffer + *received, count - *received);
        if (n > 0) {
            *received += std::uint32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        long long wait = msUntil(deadline);
        // The gap limit applies only once a byte is there. With 300 ms left and an interval of
        // 100, the wait is 300 before the first byte and 100 after it.
        if (*received > 0 && intervalMs > 0)
            wait = std::min(wait, intervalMs);
        if (wait == 0)
            break;
        pollfd pfd{fd_, POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(wait));
        if (r < 0 && errno != EINTR)
            return false;
        if (r == 0 && *received > 0)
            break;  // the gap between two bytes ends the read
        if (pfd.revents & (POLLERR | POLLNVAL))
            return false;
        // While input is still queued, a hang-up does not end the read, so the last bytes are
        // fetched first.
        if ((pfd.revents & POLLHUP) && !(pfd.revents & POLLIN)) {
            // The other end is gone: nothing more comes; wait out the time-out as a silent line does.
            std::this_thread::sleep_for(std::chrono::milliseconds(msUntil(deadline)));
            break;
        }
    }
    return true;
}

bool SerialPort::read(void* buffer, std::uint32_t count, std::uint32_t* received)
{
    if (!open_ || count == 0 || !buffer || !received)
        return false;
    *received = 0;
    // A line error makes what came in worthless; what is on its way out (a frame, an EOT) stays.
    if (lineErrorPending()) {
        purgeInput();
        return false;
    }
    // With the defaults, a read of 8 bytes waits at most 100 * 8 + 50 = 850 ms in all.
    const Timeouts t = timeouts();
    if (!readFor(static_cast<std::uint8_t*>(buffer), count, received,
                 (long long)t.readMultiplier * count + t.readConstant, t.readInterval))
        return false;
    // An error that came with the bytes makes them worthless too.
    if (*received > 0 && lineErrorPending()) {
        *received = 0;
        purgeInput();
        return false;
    }
    return true;
}

bool SerialPort::purge()
{
    if (!open_ && fd_ < 0)
        return false;
    return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool SerialPort::purgeInput()
{
    // Output that is still queued goes on being sent, unlike with purge.
    return open_ && fd_ >= 0 && ::tcflush(fd_, TCIFLUSH) == 0;
}

// Any value outside the accepted sets fails the call, and a failure closes the port, so the caller
// has to open it again before going on.
bool SerialPort::configure(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                           std::uint8_t parityCheck)
{
    if (!open_)
        return false;
    termios tio{};
    bool ok = ::tcgetattr(fd_, &tio) == 0;
    const speed_t speed = speedFor(baud);
    if (ok && speed != B0)
        ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0;
    else
        ok = false;
    tcflag_t size = CS8;
    switch (byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: ok = false;
    }
    // The old framing bits go first, since the new ones are only added with OR.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    switch (parity) {
    case 0: break;
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    // CMSPAR fixes the parity bit instead of computing it: with PARODD it is one (mark), without
    // it zero (space).
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: ok = false;
    }
    if (stopBits == 1 || stopBits == 2)
        tio.c_cflag |= CSTOPB;  // termios has no one and a half: two is the nearest
    else if (stopBits != 0)
        ok = false;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK);
    // Only the lowest bit of parityCheck counts. Since IGNPAR and PARMRK are off, a byte that
    // fails the check arrives as zero rather than being dropped or marked.
    if (parityCheck & 1)
        tio.c_iflag |= INPCK;
    if (ok)
        ok = ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    if (!ok)
        close();
    return ok;
}

// The constants come before the multipliers here, the reverse of their order in Timeouts. The test
// is on the descriptor and not on open_, because open calls this before it raises the flag.
bool SerialPort::setTimeouts(std::uint32_t interval, std::uint32_t readConstant, std::uint32_t readMultiplier,
                             std::uint32_t writeConstant, std::uint32_t writeMultiplier)
{
    if (fd_ < 0) {
        close();
        return false;
    }
    std::lock_guard<std::mutex> lock(buffer_);
    timeouts_.readInterval = interval;
    timeouts_.readConstant = readConstant;
    timeouts_.readMultiplier = readMultiplier;
    timeouts_.writeConstant = writeConstant;
    timeouts_.writeMultiplier = writeMultiplier;
    return true;
}

bool SerialPort::setDefaultTimeouts()
{
    const Timeouts d;
    return setTimeouts(d.readInterval, d.readConstant, d.readMultiplier, d.writeConstant, d.writeMultiplier);
}

SerialPort::Timeouts SerialPort::timeouts() const
{
    std::lock_guard<std::mutex> lock(buffer_);
    return timeouts_;
}

std::uint32_t SerialPort::inputQueued() const
{
    // Counts what waits in the kernel's queue; bytes already moved to the ring are in
    // bufferedCount.
    int n = 0;
    if (!open_ || ::ioctl(fd_, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return std::uint32_t(n);
}

int SerialPort::readByte()
{
    std::uint8_t b = 0;
    std::uint32_t got = 0;
    // A closed port and a line error give -1 as well as a time-out does.
    if (!read(&b, 1, &got) || got != 1)
        return -1;
    return b;
}

void SerialPort::readerLoop()
{
    {
        // Test and set happen under one lock, so of two threads that arrive together only one
        // becomes the reader.
        std::lock_guard<std::mutex> lock(readerMutex_);
        if (readerRunning_ || !open_)
            return;
        readerRunning_ = true;
    }
    qDebug("Serial port thread start.");
    while (open_) {
        std::uint32_t count;
        {
            std::lock_guard<std::mutex> lock(buffer_);
            count = count_;
        }
        // A full ring stops the reading, and new bytes wait in the kernel's queue until a consumer
        // makes room.
        if (count >= kRingSize) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        const std::uint32_t w = writeIndex_;
        // One read fills only a contiguous stretch. With count 200 and w 4900 there are 4800 free
        // bytes, but n is cut to the 100 before the end of the array; the next pass goes on at
        // index 0.
        std::uint32_t n = kRingSize - count;
        if (n > kRingSize - w)
            n = kRingSize - w;
        std::uint32_t got = 0;
        // The read below runs without buffer_, so consumers are not held up. It writes only to
        // free slots, and its 100 ms limit bounds how long close has to wait.
        if (lineErrorPending()) {
            purgeInput();
        } else if (!readFor(ring_.get() + w, n, &got, 100, timeouts().readInterval)) {
            got = 0;
            // The pause keeps a device that fails at once from turning the loop into a busy one.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (got == 0)
            continue;
        std::lock_guard<std::mutex> lock(buffer_);
        writeIndex_ = (w + got) % kRingSize;
        // The bytes become visible to consumers only here, after they are in the ring.
        count_ += got;
    }
    qDebug("Serial port thread stop.");
    // Notified under the lock: a close that sees the flag may destroy the port at once.
    std::lock_guard<std::mutex> lock(readerMutex_);
    readerRunning_ = false;
    readerStopped_.notify_all();
}

// False means that no complete line is there yet. The ring is emptied on the way, and lineLength_
// remembers how much of the line is already in the caller's buffer. A carriage return is kept as
// part of the line.
bool SerialPort::readLine(char* buffer, std::uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return false;
    std::lock_guard<std::mutex> lock(buffer_);
    while (count_ > 0) {
        const std::uint8_t b = ring_[readIndex_];
        readIndex_ = (readIndex_ + 1) % kRingSize;
        --count_;
        // The dropping state outlasts the call, so the rest of an overlong line is skipped even
        // when it arrives later.
        if (droppingLine_) {
            if (b == '\n')
                droppingLine_ = false;
            continue;
        }
        if (b == '\n') {
            buffer[lineLength_] = '\0';
            lineLength_ = 0;
            return true;
        }
        // With a capacity of 8, seven characters fit; an eighth that is not a line feed drops the
        // line.
        if (lineLength_ + 1 >= capacity) {
            // No room for this byte and the terminating zero: the whole line goes.
            qDebug("Serial port: a line longer than %u bytes was dropped.", capacity - 1);
            lineLength_ = 0;
            droppingLine_ = true;
            continue;
        }
        buffer[lineLength_++] = char(b);
    }
    return false;
}

// Takes from the same ring as readLine, so a byte popped here is missing from the line. The index
// moves outside the lock, which relies on one consumer at a time.
bool SerialPort::popByte(std::uint8_t& byte)
{
    std::uint32_t count;
    {
        std::lock_guard<std::mutex> lock(buffer_);
        count = count_;
    }
    if (count == 0)
        return false;
    byte = ring_[readIndex_];
    readIndex_ = (readIndex_ + 1) % kRingSize;
    std::lock_guard<std::mutex> lock(buffer_);
    // Lowered only after the byte is copied, because this is what frees the slot for the reader.
    --count_;
    return true;
}

std::uint32_t SerialPort::bufferedCount() const
{
    std::lock_guard<std::mutex> lock(buffer_);
    return count_;
}
