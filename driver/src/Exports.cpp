/*
 * Entry points that create a driver object and find controllers attached to the computer. USB
 * devices and serial ports are looked up by index, so a caller walks them by raising it; the list
 * is read anew on each call and no position is kept in between. ListenPortEvent goes another way
 * and draws the serial number from the path in a device notice.
 */
#include "Brannok.h"
#include "UsbSystem.h"

#include <QSerialPortInfo>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace ZyCNCLib {

CTarn* InstansceCNC() { return new Brannok(); }

bool InitCNCIniterface() { return initUsb(); }

bool ExitCNCIniterface() { return exitUsb(); }

bool EnumConnectedCNCIndex(int index, char* id)
{
    auto backend = initialisedUsbBackend();
    std::vector<std::shared_ptr<UsbDevice>> devices;
    // The index counts all USB devices, not controllers alone, so false for a foreign device does
    // not mean the list has ended.
    if (index < 0 || backend->deviceList(devices) < 0 || index >= static_cast<int>(devices.size()))
        return false;
    const auto& dev = devices[static_cast<std::size_t>(index)];
    const UsbDeviceDescriptor d = dev->descriptor();
    if (d.vendorId != CNC_USB_VENDOR || d.productId != CNC_USB_PRODUCT)
        return false;
    std::unique_ptr<UsbDeviceHandle> handle;
    if (dev->open(handle) != UsbCode::Success || !handle)
        return false;
    char serial[UsbLink::kSerialSize] = {};
    char vendor[256] = {};
    char product[256] = {};
    handle->stringAscii(d.serialIndex, serial, sizeof serial);
    handle->stringAscii(d.manufacturerIndex, vendor, sizeof vendor);
    handle->stringAscii(d.productIndex, product, sizeof product);
    // The whole buffer is copied, so id needs room for kSerialSize bytes.
    if (id)
        std::memcpy(id, serial, sizeof serial);
    // A debugger trace: the run log has it, the terminal does not.
    qDebug("enum index = %d,vender=%s,product=%s,id=%s", index, vendor, product, serial);
    return true;
}

int EnumCNCByIndex(int, wchar_t*, wchar_t*) { return -1; }

bool EnumSerialPort(int index, wchar_t* out)
{
    if (!out || index < 0)
        return false;
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    // Sorted so that an index means the same port between calls while the set of ports stays the
    // same; the order is by text, ttyUSB10 before ttyUSB2.
    names.sort();
    if (index >= names.size())
        return false;
    const std::wstring name = names.at(index).toStdWString();
    const std::size_t n = std::min<std::size_t>(name.size(), CNC_SERIAL_PORT_NAME_SIZE - 1);
    std::copy_n(name.data(), n, out);
    out[n] = L'\0';
    return true;
}

bool ListenPortSet(PortEventSink* sink) { return setPortEventSink(sink); }

int ListenPortEvent(unsigned long long event, unsigned long long data, char* id)
{
    if (event != CNC_DEVICE_ARRIVAL && event != CNC_DEVICE_REMOVE_COMPLETE)
        return 0;
    const auto* header = reinterpret_cast<const CNCDeviceBroadcast*>(static_cast<std::uintptr_t>(data));
    if (!header || header->deviceType != CNC_DEVICE_TYPE_INTERFACE)
        return 0;
    // The array may be filled to its end without a terminator, hence the bounded length.
    const std::string path(header->devicePath, strnlen(header->devicePath, sizeof header->devicePath));
    if (path.find("#VID_4670&PID_4359#") == std::string::npos)
        return 0;
    // In x#VID_4670&PID_4359#S#y the second and third # enclose S, the serial number.
    const auto first = path.find('#');
    const auto second = path.find('#', first + 1);
    const auto third = second == std::string::npos ? std::string::npos : path.find('#', second + 1);
    if (third == std::string::npos)
        return 0;
    const std::string serial = path.substr(second + 1, third - second - 1);
    if (serial.size() != 32 || serial.find("46704359") == std::string::npos)
        return 0;
    if (id) {
        // id needs 33 bytes: 32 characters and the terminator.
        std::memcpy(id, serial.data(), 32);
        id[32] = '\0';
    }
    return event == CNC_DEVICE_ARRIVAL ? 1 : -1;
}

}  // namespace ZyCNCLib
