#pragma once
// Finding the controller's boot-loader port: a USB serial device 0483:5740 whose serial number
// holds "00000000001A". The list of serial ports comes from an injectable finder (the system's
// over QSerialPortInfo, or a simulator's).

#include "ZyFirmwareGlobal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace ZyCNC {

constexpr quint16 kBootLoaderVendorId = 0x0483;
constexpr quint16 kBootLoaderProductId = 0x5740;
ZY_FIRMWARE_EXPORT extern const char kBootLoaderSerialText[];  // "00000000001A"

struct SerialPortEntry {
    QString portName;        // "ttyACM0"
    QString systemLocation;  // "/dev/ttyACM0"
    QString description;
    QString serialNumber;
    bool hasIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

class ZY_FIRMWARE_EXPORT SerialPortFinder {
public:
    virtual ~SerialPortFinder() = default;
    virtual QList<SerialPortEntry> ports() const = 0;
};

// The system's ports, through QSerialPortInfo.
ZY_FIRMWARE_EXPORT std::shared_ptr<SerialPortFinder> systemSerialPortFinder();
// Process-wide; null puts the system's back. Returns the finder that was installed before.
ZY_FIRMWARE_EXPORT std::shared_ptr<SerialPortFinder> setSerialPortFinder(std::shared_ptr<SerialPortFinder> finder);
ZY_FIRMWARE_EXPORT std::shared_ptr<SerialPortFinder> serialPortFinder();

// The device paths of every boot-loader instance listed now, in the finder's order.
ZY_FIRMWARE_EXPORT QStringList bootLoaderPorts();

}  // namespace ZyCNC

// The index-th device with the boot loader's ids: 1 when it is the boot loader's (its serial, at
// most 32 characters, and its device path copied out), 0 for another device with those ids or
// one without a port, -1 past the last one.
ZY_FIRMWARE_EXPORT int enumBootLoaderPort(int index, QString& instanceName, QString& friendlyName);
// A boot-loader port that is not among the known ones (taken before the controller was asked to
// start its boot loader). True with exactly one such port; with more it refuses and sets ambiguous.
ZY_FIRMWARE_EXPORT bool findBootLoaderPort(const QStringList& known, QString& port, bool* ambiguous = nullptr);
// True when name (a device path or a name under /dev) is a boot-loader instance's port.
ZY_FIRMWARE_EXPORT bool isBootLoaderPort(const QString& name);
// The device path of the index-th serial port; false past the last one.
ZY_FIRMWARE_EXPORT bool enumComPortName(int index, QString& name);
