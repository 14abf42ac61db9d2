#pragma once
// The boot-loader download: finds the boot loader's serial port, waits for its start character
// and sends the image in XModem-1K frames, reporting each step as a FlushStatus.

#include "XModemBrn.h"
#include "ZyFirmwareGlobal.h"

#include <QMetaType>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

enum FlushStatus {
    Waiting = 0,
    Starting = 1,
    Downloading = 2,
    Done = 3,
    PortOpenFailure = 4,
    Retry = 5,
    DownloadFailure = 6,
    FindingSerial = 7,
    FirmwareError = 8,
};
Q_DECLARE_METATYPE(FlushStatus)

// Done, PortOpenFailure, DownloadFailure and FirmwareError: nothing is sent after them.
ZY_FIRMWARE_EXPORT bool isFinalFlushStatus(FlushStatus status);
// The status line shown for a status ("Waiting for signal", ..., "Firmware Error").
ZY_FIRMWARE_EXPORT QString flushStatusText(FlushStatus status);
// Registers the meta type "FlushStatus" (for queued connections); safe to call often.
ZY_FIRMWARE_EXPORT void registerFlushStatusType();

namespace ZyCNC {

class ZY_FIRMWARE_EXPORT ZyFlushFirmwareThread : public QThread {
    Q_OBJECT

public:
    static constexpr int kSearchMs = 120000;
    static constexpr int kStartWaitMs = 8000;
    static constexpr int kSendsPerBlock = 3;
    static constexpr int kEotSends = 3;

    // portNumber 0: find the boot-loader port; otherwise the boot-loader port whose device name
    // ends in that number.
    ZyFlushFirmwareThread(int portNumber, std::shared_ptr<BrnModem::XModemBrn> modem, QObject* parent = nullptr);
    ~ZyFlushFirmwareThread() override;

    // Download to this port at once, without searching (a boot loader already waiting).
    void setPortName(const QString& port);
    // The boot-loader ports present before the controller was asked to start its boot loader:
    // the search accepts only a port that is not among them.
    void setKnownPorts(const QStringList& ports);
    // Ends the download at its next step; the port is closed on the way out.
    void requestAbort();
    bool isAbortRequested() const { return abort_.load(); }

signals:
    void signalFlushStatus(FlushStatus status, int num);

protected:
    void run() override;

private:
    bool findPort(QString& port);
    bool waitForStart();
    // Sends every block; false when one failed.
    bool sendBlocks(const std::vector<std::uint8_t>& image);
    // One reply byte to a frame, or -1 for none.
    int readReply(bool& firstReplySeen);
    // Sends EOT until the boot loader acknowledges it, at most kEotSends times.
    bool endTransmission();
    bool sleepMs(int ms);
    void report(FlushStatus status, int num) { emit signalFlushStatus(status, num); }

    int portNumber_;
    std::shared_ptr<BrnModem::XModemBrn> modem_;
    QString portName_;
    QStringList knownPorts_;
    std::atomic<bool> abort_{false};
};

}  // namespace ZyCNC
