/*
 * Prepares a firmware image, picks the port and runs one download at a time on a worker thread.
 * The image sits in the modem object shared with that thread, and the modem's busy flag guards it:
 * loading and starting are refused while it is set. Thread statuses are queued to this object,
 * which clears the flag on a final one and passes each on. The finished thread object stays until
 * the next start, a join or an abort collects it.
 */
#include "FirmwareDownload.h"

#include "BootLoaderPort.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace tester {

const char kConnectedCnc[] = "当前已连接的CNC";

FirmwareDownload::FirmwareDownload(QObject *parent)
    : QObject(parent)
    , m_modem(std::make_shared<BrnModem::XModemBrn>())
{
    // Queued signals carry their arguments inside events, so Qt must know the status type before
    // the first connection.
    registerFlushStatusType();
}

FirmwareDownload::~FirmwareDownload() { abort(); }

QStringList FirmwareDownload::portList()
{
    QStringList list{QString::fromUtf8(kConnectedCnc)};
    QString name;
    // The limit counts the ports examined, not those listed; the scan also ends at the first index
    // that yields no name.
    for (int i = 0; i < kMaxListedPorts && enumComPortName(i, name); ++i)
        if (isBootLoaderPort(name))
            list << name;
    return list;
}

FirmwareDownload::Load FirmwareDownload::loadImage(const QString &path, bool plain, const QByteArray &key)
{
    // The running thread reads the same modem object, so its data must not be replaced under it.
    if (isBusy())
        return Load::Busy;
    QByteArray image;
    const auto source = plain ? ZyCNC::FirmwareSource::Plain : ZyCNC::FirmwareSource::Enciphered;
    switch (ZyCNC::packageFirmwareFile(path, key, image, source, 0x00)) {
    case ZyCNC::FirmwarePackaging::Ok:
        break;
    case ZyCNC::FirmwarePackaging::NotAFile:
    case ZyCNC::FirmwarePackaging::WrongSuffix:
        return Load::NotAFile;
    case ZyCNC::FirmwarePackaging::Empty:
        return Load::Empty;
    case ZyCNC::FirmwarePackaging::TooLarge:
        return Load::TooLarge;
    case ZyCNC::FirmwarePackaging::NoKey:
        return Load::NoKey;
    case ZyCNC::FirmwarePackaging::ReadFailed:
        return Load::ReadFailed;
    case ZyCNC::FirmwarePackaging::WriteFailed:
        return Load::WriteFailed;
    }
    if (!m_modem->setData(reinterpret_cast<const std::uint8_t *>(image.constData()), std::uint32_t(image.size())))
        return Load::ReadFailed;
    // Set only after the modem took the data. When packaging fails, the earlier image and its hash
    // both stay, so the hash still matches what would be sent.
    m_sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    return Load::Ok;
}

bool FirmwareDownload::hasImage() const { return m_modem->length() > 0; }

int FirmwareDownload::imageLength() const { return int(m_modem->length()); }

QString FirmwareDownload::imageSha256() const { return QString::fromLatin1(m_sha256.toHex()); }

bool FirmwareDownload::isBusy() const { return m_modem->isBusy(); }

FirmwareDownload::Start FirmwareDownload::start(const QString &portText, const Controller &controller,
                                                const std::function<bool(const QString &)> &confirm)
{
    if (!hasImage())
        return Start::NoImage;
    if (isBusy())
        return Start::Busy;
    const QString port = portText.trimmed();
    if (port.isEmpty())
        return Start::NoPort;
    const bool viaController = port == QString::fromUtf8(kConnectedCnc);
    // Only a port that is the boot loader's gets the image.
    if (!viaController && !isBootLoaderPort(port))
        return Start::NotBootLoaderPort;
    if (viaController && !(controller.isConnected && controller.isConnected()))
        return Start::NotConnected;
    // Asked after the checks but before the controller is restarted, so a refusal leaves the
    // machine as it was. An empty confirm function counts as consent.
    if (confirm && !confirm(imageSha256()))
        return Start::Declined;
    // Collects the previous thread before its pointer is replaced. This must precede
    // setBusy(true): a final status still queued from the old download would otherwise clear the
    // new one's flag.
    waitForThread();
    // Taken before the restart: the search accepts only a boot-loader port that was not there yet.
    const QStringList present = ZyCNC::bootLoaderPorts();
    if (viaController && !(controller.requestBootLoader && controller.requestBootLoader()))
        return Start::BootRefused;
    m_modem->setBusy(true);
    m_thread = std::make_unique<ZyCNC::ZyFlushFirmwareThread>(0, m_modem);
    if (viaController)
        m_thread->setKnownPorts(present);
    else
        m_thread->setPortName(port);
    // Queued, never blocking: the transfer keeps the boot loader's pace, which a busy dialog must not set.
    connect(m_thread.get(), &ZyCNC::ZyFlushFirmwareThread::signalFlushStatus, this, &FirmwareDownload::onThreadStatus,
            Qt::QueuedConnection);
    m_thread->start();
    return Start::Started;
}

void FirmwareDownload::onThreadStatus(FlushStatus status, int number)
{
    // Every final status ends the download, the image error included.
    if (isFinalFlushStatus(status))
        m_modem->setBusy(false);
    // Emitted after the flag is cleared, so a slot reacting to a final status already finds
    // isBusy() false.
    emit statusChanged(status, number);
}

void FirmwareDownload::waitForThread()
{
    if (!m_thread)
        return;
    // Blocking here cannot deadlock on the statuses, because the queued connection never makes the
    // thread wait for this one.
    m_thread->wait();
    // The statuses the thread sent and this thread has not shown yet, in their order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_thread.reset();
}

void FirmwareDownload::abort()
{
    if (m_thread)
        m_thread->requestAbort();
    waitForThread();
    // Covers a thread that ended without sending a final status; without it the object would stay
    // busy and refuse every later load and start.
    m_modem->setBusy(false);
}

// Requests no abort, so a call during a transfer blocks until that transfer ends by itself.
void FirmwareDownload::join() { waitForThread(); }

} // namespace tester
