/*
 * Picks the boot loader's port out of the serial ports that the current finder lists. The finder
 * is process-wide state behind a mutex, and a null one stands for the system's. enumBootLoaderPort
 * does the matching; bootLoaderPorts calls it with rising indexes until it gives -1, and the
 * searches by name and by difference build on that list. Nothing is cached, so each of these calls
 * takes a fresh listing and indexes hold only while the devices stay the same.
 */
#include "BootLoaderPort.h"

#include <QDir>
#include <QMutex>
#include <QSerialPortInfo>

namespace ZyCNC {

const char kBootLoaderSerialText[] = "00000000001A";

namespace {

class SystemFinder : public SerialPortFinder {
public:
    QList<SerialPortEntry> ports() const override
    {
        QList<SerialPortEntry> out;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            SerialPortEntry e;
            e.portName = info.portName();
            e.systemLocation = info.systemLocation();
            e.description = info.description();
            e.serialNumber = info.serialNumber();
            e.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
            e.vendorId = info.vendorIdentifier();
            e.productId = info.productIdentifier();
            out.append(e);
        }
        return out;
    }
};

QMutex g_finderMutex;
std::shared_ptr<SerialPortFinder> g_finder;

bool hasBootLoaderIds(const SerialPortEntry& e)
{
    return e.hasIds && e.vendorId == kBootLoaderVendorId && e.productId == kBootLoaderProductId;
}

QString devicePath(const QString& name) { return name.startsWith('/') ? name : QDir("/dev").filePath(name); }

}  // namespace

std::shared_ptr<SerialPortFinder> systemSerialPortFinder()
{
    // Built once on first use and shared, so repeated calls give the same object.
    static const auto finder = std::make_shared<SystemFinder>();
    return finder;
}

std::shared_ptr<SerialPortFinder> setSerialPortFinder(std::shared_ptr<SerialPortFinder> finder)
{
    QMutexLocker lock(&g_finderMutex);
    // After the swap the parameter holds the previous finder, which may be null, and that goes
    // back to the caller.
    std::swap(g_finder, finder);
    return finder;
}

std::shared_ptr<SerialPortFinder> serialPortFinder()
{
    QMutexLocker lock(&g_finderMutex);
    return g_finder ? g_finder : systemSerialPortFinder();
}

QStringList bootLoaderPorts()
{
    QStringList out;
    QString instance, friendly;
    for (int i = 0;; ++i) {
        const int r = enumBootLoaderPort(i, instance, friendly);
        if (r < 0)
            break;
        // A 0 only skips that device, since boot-loader instances may follow it; a path listed
        // twice is kept once.
        if (r == 1 && !out.contains(friendly))
            out.append(friendly);
    }
    return out;
}

}  // namespace ZyCNC

using namespace ZyCNC;

int enumBootLoaderPort(int index, QString& instanceName, QString& friendlyName)
{
    if (index < 0)
        return -1;
    int n = 0;
    for (const SerialPortEntry& e : serialPortFinder()->ports()) {
        if (!hasBootLoaderIds(e))
            continue;
        // Only devices with matching ids are counted. With ports A (other ids), B and C (both
        // matching), index 1 skips A uncounted, passes B as 0 and stops at C.
        if (n++ != index)
            continue;
        const QString location = e.systemLocation.isEmpty() && !e.portName.isEmpty() ? devicePath(e.portName)
                                                                                      : e.systemLocation;
        // The serial number only has to contain the text, not equal it. The outputs are left
        // untouched here.
        if (!e.serialNumber.contains(QLatin1String(kBootLoaderSerialText)) || location.isEmpty())
            return 0;
        instanceName = e.serialNumber.left(32);
        friendlyName = location;
        return 1;
    }
    return -1;
}

bool findBootLoaderPort(const QStringList& known, QString& port, bool* ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    QStringList fresh;
    for (const QString& p : bootLoaderPorts())
        if (!known.contains(p))
            fresh.append(p);
    if (fresh.size() > 1 && ambiguous)
        *ambiguous = true;
    // Without exactly one new port, port keeps its old value, so the caller cannot pick up a
    // guess.
    if (fresh.size() != 1)
        return false;
    port = fresh.first();
    return true;
}

bool isBootLoaderPort(const QString& name)
{
    // The name gets the same /dev prefix as the listed paths, so "ttyACM0" matches "/dev/ttyACM0".
    return !name.isEmpty() && bootLoaderPorts().contains(devicePath(name));
}

bool enumComPortName(int index, QString& name)
{
    const QList<SerialPortEntry> ports = serialPortFinder()->ports();
    if (index < 0 || index >= ports.size())
        return false;
    const SerialPortEntry& e = ports.at(index);
    name = e.systemLocation.isEmpty() ? devicePath(e.portName) : e.systemLocation;
    return true;
}
