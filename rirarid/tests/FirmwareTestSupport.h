#pragma once
// Shared pieces of the firmware tests: the test packaging key, a pty pair, hex helpers and a
// download run against the simulated boot loader that records every status.

#include "BootLoaderPort.h"
#include "XModemBrn.h"
#include "ZyFirmwareTiming.h"
#include "ZyFlushFirmwareThread.h"
#include "ZySim/SimBootLoader.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace FirmwareTest {

// Never a real controller's key.
constexpr char kTestKey[] = "ZyTest-Key-0001!";

inline QByteArray testKey() { return QByteArray(kTestKey, 16); }

inline std::vector<std::uint8_t> fromHex(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

inline std::string toHex(const std::uint8_t* p, std::size_t n)
{
    return QByteArray(reinterpret_cast<const char*>(p), int(n)).toHex().toStdString();
}

inline std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = std::uint8_t(gen());
    return v;
}

// A pty pair: the test writes on the master what a device would send; the port opens the slave.
// A spare slave descriptor keeps the line up while the port is closed.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            return;
        slave_ = name;
        spare_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (spare_ >= 0 && ::tcgetattr(spare_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(spare_, TCSANOW, &tio);
        }
    }
    ~Pty()
    {
        if (spare_ >= 0)
            ::close(spare_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool valid() const { return master_ >= 0 && spare_ >= 0; }
    QString slave() const { return QString::fromStdString(slave_); }
    void send(const std::string& bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What the port wrote, up to n bytes, waiting up to a second.
    std::string take(std::size_t n) const
    {
        std::string out;
        for (int i = 0; i < 1000 && out.size() < n; ++i) {
            char buf[4096];
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
            const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0)
                out.append(buf, std::size_t(got));
            else
                ::usleep(1000);
        }
        return out;
    }

    // Packet mode: the device side also learns of every flush of the port's queues.
    bool setPacketMode() const
    {
        int on = 1;
        return ::ioctl(master_, TIOCPKT, &on) == 0;
    }
    // In packet mode: what reaches the device, waiting up to a second for n bytes, then whatever
    // else waits; flushes collects the flush flags seen on the way (TIOCPKT_FLUSHREAD, ..WRITE).
    std::string takePackets(std::size_t n, int& flushes) const
    {
        std::string out;
        flushes = 0;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        for (int i = 0; i < 1000; ++i) {
            char buf[4096];
            const ssize_t got = ::read(master_, buf, sizeof buf);
            if (got <= 0) {
                if (out.size() >= n)
                    break;  // and nothing more is waiting
                ::usleep(1000);
            } else if (buf[0] == TIOCPKT_DATA) {
                out.append(buf + 1, std::size_t(got - 1));
            } else {
                flushes |= buf[0];
            }
        }
        return out;
    }

private:
    int master_ = -1;
    int spare_ = -1;
    std::string slave_;
};

struct StatusRecord {
    FlushStatus status;
    int num;
    bool operator==(const StatusRecord& o) const { return status == o.status && num == o.num; }
};

inline std::ostream& operator<<(std::ostream& os, const StatusRecord& r)
{
    return os << "(" << int(r.status) << "," << r.num << ")";
}

// Fast waits for every firmware test; the simulated boot loaders are what the port finder lists.
class FirmwareFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZyCNC::firmwareTiming::setTimeScale(0.02);  // "C" within 160 ms, the search within 2.4 s
        ZySim::installSimulatedPorts();
    }
    void TearDown() override
    {
        ZySim::uninstallSimulatedPorts();
        ZyCNC::firmwareTiming::setTimeScale(1.0);
    }

    static ZySim::BootLoaderKnobs fastKnobs()
    {
        ZySim::BootLoaderKnobs k;
        k.startInterval = std::chrono::milliseconds(20);
        k.restartAfter = std::chrono::milliseconds(300);
        return k;
    }

    // Runs one download of image to the boot loader and returns every status it sent.
    std::vector<StatusRecord> download(const std::vector<std::uint8_t>& image, const QStringList& known = {},
                                       const QString& port = QString())
    {
        auto modem = std::make_shared<BrnModem::XModemBrn>();
        modem->setData(image.data(), std::uint32_t(image.size()));
        ZyCNC::ZyFlushFirmwareThread thread(0, modem);
        thread.setKnownPorts(known);
        thread.setPortName(port);
        std::vector<StatusRecord> out;
        QMutex mutex;
        QObject::connect(&thread, &ZyCNC::ZyFlushFirmwareThread::signalFlushStatus, &thread,
                         [&](FlushStatus s, int n) {
                             QMutexLocker lock(&mutex);
                             out.push_back({s, n});
                         },
                         Qt::DirectConnection);
        thread.start();
        EXPECT_TRUE(thread.wait(60000));
        return out;
    }

    static std::vector<std::uint8_t> frameOf(std::uint8_t number, const std::uint8_t* block)
    {
        std::vector<std::uint8_t> f(BrnModem::kFrameSize);
        BrnModem::XModemBrn::buildFrame(number, block, f.data());
        return f;
    }
};

// The frames of an image, each sent once, then EOT.
inline std::vector<std::uint8_t> cleanTranscript(const std::vector<std::uint8_t>& image)
{
    std::vector<std::uint8_t> out;
    std::uint8_t frame[BrnModem::kFrameSize];
    for (std::size_t off = 0, n = 0; off < image.size(); off += BrnModem::kBlockSize, ++n) {
        BrnModem::XModemBrn::buildFrame(std::uint8_t(n), image.data() + off, frame);
        out.insert(out.end(), frame, frame + BrnModem::kFrameSize);
    }
    out.push_back(BrnModem::kEot);
    return out;
}

}  // namespace FirmwareTest
