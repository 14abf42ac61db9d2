/*
 * Runs one firmware download on its own thread and reports its progress by signal. run picks a
 * port, copies the image, opens the port, waits for the start character, sends the blocks and ends
 * the transmission; the first step to fail decides the final status. The port name and the known
 * ports have to be set before the thread starts, since run reads them without a lock. An abort is
 * an atomic flag polled between steps, so a blocking read or write finishes first.
 */
#include "ZyFlushFirmwareThread.h"
#include "foundation/ThreadSignalStack.h"

#include "BootLoaderPort.h"
#include "ZyFirmwareTiming.h"

#include <QDebug>

#include <chrono>

bool isFinalFlushStatus(FlushStatus status)
{
    return status == Done || status == PortOpenFailure || status == DownloadFailure || status == FirmwareError;
}

QString flushStatusText(FlushStatus status)
{
    // There is no default case; a value outside the enumeration gets the empty text below.
    switch (status) {
    case Waiting:
        return QStringLiteral("Waiting for signal");
    case Starting:
        return QStringLiteral("Starting now");
    case Downloading:
        return QStringLiteral("Downloading...");
    case Done:
        return QStringLiteral("Done");
    case PortOpenFailure:
        return QStringLiteral("PORT Open failure");
    case Retry:
        return QStringLiteral("retry");
    case DownloadFailure:
        return QStringLiteral("download failure");
    case FindingSerial:
        return QStringLiteral("Finding Serial..");
    case FirmwareError:
        return QStringLiteral("Firmware Error");
    }
    return QString();
}

void registerFlushStatusType() { qRegisterMetaType<FlushStatus>("FlushStatus"); }

namespace ZyCNC {

namespace {

using Clock = std::chrono::steady_clock;

// A boot loader that keeps sending "C" after the first frame is not allowed to stall a reply for ever.
constexpr int kMaxIgnoredStarts = 64;

}  // namespace

ZyFlushFirmwareThread::ZyFlushFirmwareThread(int portNumber, std::shared_ptr<BrnModem::XModemBrn> modem,
                                             QObject* parent)
    : QThread(parent), portNumber_(portNumber), modem_(std::move(modem))
{
    // Done before any signal can be emitted, because a queued connection can only carry a
    // registered type.
    registerFlushStatusType();
}

// The thread uses the members, so it must have ended before they go. The wait lasts as long as the
// step in progress.
ZyFlushFirmwareThread::~ZyFlushFirmwareThread()
{
    requestAbort();
    wait();
}

void ZyFlushFirmwareThread::setPortName(const QString& port) { portName_ = port; }

void ZyFlushFirmwareThread::setKnownPorts(const QStringList& ports) { knownPorts_ = ports; }

void ZyFlushFirmwareThread::requestAbort() { abort_ = true; }

// Sleeps in slices of at most 10 ms so that an abort is noticed quickly. Returns false only when
// aborted.
bool ZyFlushFirmwareThread::sleepMs(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!abort_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return true;
        QThread::msleep(unsigned(std::min<long long>(left, 10)));
    }
    return false;
}

bool ZyFlushFirmwareThread::findPort(QString& port)
{
    // A fixed number is looked up once, without waiting for the port to appear and without
    // testPort.
    if (portNumber_ != 0) {
        for (const QString& p : bootLoaderPorts())
            if (SerialPort::numberOfName(p) == portNumber_) {
                port = p;
                return true;
            }
        return false;
    }
    report(FindingSerial, 0);
    const auto deadline = Clock::now() + firmwareTiming::scaled(std::chrono::milliseconds(kSearchMs));
    // The body runs before the deadline is looked at, so even a very short scaled search makes one
    // attempt.
    do {
        bool ambiguous = false;
        QString candidate;
        if (findBootLoaderPort(knownPorts_, candidate, &ambiguous)) {
            // A candidate that fails the test is not given up: the next pass, about 100 ms later,
            // may find it ready.
            if (modem_->testPort(candidate)) {
                port = candidate;
                return true;
            }
        } else if (ambiguous) {
            qDebug() << "Firmware download: more than one new boot-loader port; none is trusted.";
            return false;
        }
        if (!sleepMs(100))
            return false;
    } while (Clock::now() < deadline);
    return false;
}

bool ZyFlushFirmwareThread::waitForStart()
{
    const auto deadline = Clock::now() + firmwareTiming::scaled(std::chrono::milliseconds(kStartWaitMs));
    while (!abort_) {
        std::uint8_t b = 0;
        // A failed read and any other byte both just lead to another try. The deadline is checked
        // after the read, so the wait can overrun by one read.
        if (modem_->readBytes(&b, 1) && b == BrnModem::kStart)
            return true;
        if (Clock::now() > deadline)
            return false;
    }
    return false;
}

// firstReplySeen is only read here; sendBlocks sets it after the first ACK or NAK. From then on a
// start character is returned like any other byte, and sendBlocks treats it as an unexpected
// reply.
int ZyFlushFirmwareThread::readReply(bool& firstReplySeen)
{
    for (int ignored = 0; ignored <= kMaxIgnoredStarts && !abort_; ++ignored) {
        std::uint8_t b = 0;
        if (!modem_->readBytes(&b, 1))
            return -1;
        // A start character queued before the first frame arrived is no reply to it.
        if (b == BrnModem::kStart && !firstReplySeen)
            continue;
        return b;
    }
    return -1;
}

// buildFrame takes a full 1024 bytes at each offset, so the image length must be a multiple of
// that; run checks this first. Only a NAK causes a resend, up to kSendsPerBlock sends in all;
// silence or any other byte ends the download.
bool ZyFlushFirmwareThread::sendBlocks(const std::vector<std::uint8_t>& image)
{
    std::uint8_t frame[BrnModem::kFrameSize];
    int refusals = 0;
    bool firstReplySeen = false;
    // Numbering starts at 0 and wraps in 8 bits: block 255 is followed by number 0 again.
    std::uint8_t number = 0;
    for (std::size_t offset = 0; offset < image.size(); offset += BrnModem::kBlockSize, ++number) {
        BrnModem::XModemBrn::buildFrame(number, image.data() + offset, frame);
        bool acknowledged = false;
        for (int send = 0; send < kSendsPerBlock && !acknowledged; ++send) {
            if (abort_)
                return false;
            modem_->writeBytes(frame, BrnModem::kFrameSize);
            const int reply = readReply(firstReplySeen);
            if (reply == BrnModem::kAck) {
                firstReplySeen = true;
                acknowledged = true;
                // Reports the bytes acknowledged so far: 1024 after the first block, 2048 after
                // the second.
                report(Downloading, int(offset + BrnModem::kBlockSize));
            } else if (reply == BrnModem::kNak) {
                firstReplySeen = true;
                // Counts NAKs over the whole image, not per block, and reports the count before
                // this one: the first retry carries 0.
                report(Retry, refusals++);
            } else {
                qDebug() << "Firmware download: block" << (offset / BrnModem::kBlockSize)
                         << (reply < 0 ? "got no reply" : "got an unexpected reply");
                return false;
            }
        }
        if (!acknowledged) {
            qDebug() << "Firmware download: block" << (offset / BrnModem::kBlockSize) << "refused"
                     << kSendsPerBlock << "times";
            return false;
        }
    }
    return true;
}

void ZyFlushFirmwareThread::run()
{
    core::useOwnSignalStack();
    report(Waiting, 0);
    QString port = portName_;
    if (port.isEmpty() && !findPort(port)) {
        report(PortOpenFailure, 0);
        return;
    }
    // One copy serves the whole download, so a setData during it does not change what is sent.
    const std::vector<std::uint8_t> image = modem_->data();
    // An abort before this point reports PortOpenFailure; a later one ends in DownloadFailure.
    if (abort_ || !modem_->openPort(port)) {
        report(PortOpenFailure, 0);
        return;
    }
    // The port is closed before the final status, so that an upload started on it finds the modem free.
    auto finish = [this](FlushStatus status) {
        modem_->closePort();
        report(status, 0);
    };
    if (image.empty() || image.size() % BrnModem::kBlockSize != 0) {
        finish(FirmwareError);
        return;
    }
    // The second Waiting carries the image size, the total against which the Downloading counts
    // can be measured.
    report(Waiting, int(image.size()));
    if (!waitForStart()) {
        finish(DownloadFailure);
        return;
    }
    report(Starting, 0);
    if (!sendBlocks(image)) {
        finish(DownloadFailure);
        return;
    }
    finish(endTransmission() ? Done : DownloadFailure);
}

bool ZyFlushFirmwareThread::endTransmission()
{
    // The boot loader commits the image only on an EOT it acknowledges: anything else is no flash.
    const std::uint8_t eot = BrnModem::kEot;
    // More lenient than sendBlocks: silence or a wrong byte leads to another EOT, until the sends
    // are used up.
    for (int send = 0; send < kEotSends; ++send) {
        if (abort_)
            return false;
        modem_->writeBytes(&eot, 1);
        std::uint8_t confirm = 0;
        if (!modem_->readBytes(&confirm, 1))
            qDebug() << "Firmware download: end of transmission unconfirmed";
        else if (confirm == BrnModem::kAck)
            return true;
        else
            qDebug() << "Firmware download: end of transmission answered with" << int(confirm);
    }
    qDebug() << "Firmware download: end of transmission not acknowledged after" << kEotSends << "sends";
    return false;
}

}  // namespace ZyCNC
