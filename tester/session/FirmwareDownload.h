#pragma once
// The tester's firmware download object: the image in the suite's XModem sender, the port list of
// boot-loader ports, and the suite's download thread, owned here and always joined. Statuses come
// from the thread through a queued connection (the thread never waits for them to be shown) and
// leave as statusChanged on this thread; a join delivers those still on their way.

#include "ZyFirmwareImage.h"
#include "ZyFlushFirmwareThread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tester {

extern const char kConnectedCnc[];  // "当前已连接的CNC", entry 0 of the port list

class FirmwareDownload : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxListedPorts = 50;

    explicit FirmwareDownload(QObject *parent = nullptr);
    // Ends a running download and waits for its thread.
    ~FirmwareDownload() override;

    // Entry 0 and the device paths of the boot-loader ports present now.
    static QStringList portList();

    enum class Load { Ok, Busy, NotAFile, Empty, TooLarge, NoKey, ReadFailed, WriteFailed };
    // An enciphered image (".bin2fs") taken as it is, or a plain one (".bin") enciphered with key and
    // saved beside it as path + "2fs". Zero bytes fill the image up to a multiple of 1024.
    Load loadImage(const QString &path, bool plain, const QByteArray &key);
    bool hasImage() const;
    int imageLength() const;
    QString imageSha256() const;  // lower-case hex of the image that would be sent

    enum class Start { Started, NoImage, Busy, NoPort, NotBootLoaderPort, NotConnected, BootRefused, Declined };
    struct Controller {
        std::function<bool()> isConnected;
        std::function<bool()> requestBootLoader;  // sends "$boot=1"; false when refused
    };
    // portText: kConnectedCnc (restart the connected controller into its boot loader and search for
    // it) or a boot-loader port's device path. confirm sees the image's SHA-256 before anything is sent.
    Start start(const QString &portText, const Controller &controller,
                const std::function<bool(const QString &sha256)> &confirm);

    bool isBusy() const;
    // Ends a running download at its next step and waits for the thread; statuses it sends on the way
    // are still delivered.
    void abort();
    // Waits for a finished download's thread (the last status has been shown).
    void join();

signals:
    void statusChanged(FlushStatus status, int number);

private slots:
    void onThreadStatus(FlushStatus status, int number);

private:
    void waitForThread();

    std::shared_ptr<BrnModem::XModemBrn> m_modem;
    std::unique_ptr<ZyCNC::ZyFlushFirmwareThread> m_thread;
    QByteArray m_sha256;
};

} // namespace tester
