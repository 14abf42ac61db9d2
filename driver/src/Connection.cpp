// Opening and closing the connection to one controller, plugging and unplugging, and reset.

#include "Brannok.h"
#include "foundation/ThreadSignalStack.h"

#include <algorithm>
#include <cstring>

namespace ZyCNCLib {

namespace {

bool controllerEvent(unsigned long long event, const CNCDeviceBroadcast* header)
{
    if (event != CNC_DEVICE_ARRIVAL && event != CNC_DEVICE_REMOVE_COMPLETE)
        return false;
    if (!header || header->deviceType != CNC_DEVICE_TYPE_INTERFACE)
        return false;
    const std::string path(header->devicePath, strnlen(header->devicePath, sizeof header->devicePath));
    return path.find("#VID_4670&PID_4359#") != std::string::npos;
}

bool pathNames(const CNCDeviceBroadcast* header, const std::string& id)
{
    const std::string path(header->devicePath, strnlen(header->devicePath, sizeof header->devicePath));
    return !id.empty() && path.find(id) != std::string::npos;
}

}  // namespace

int Brannok::openPort(const char* id, char* idOut)
{
    log_->write("调用连接CNC端口操作\n");
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(openCloseMutex_);
        if (portOpen_.load())
            return -4;
        char serial[UsbLink::kSerialSize] = {};
        const int opened = id ? link_->openBySerial(id) : link_->openFirst(serial);
        if (!opened)
            return -1;
        const std::string idText = id ? std::string(id, strnlen(id, UsbLink::kSerialSize - 1)) : std::string(serial);
        portOpen_ = true;
        closedForGone_ = false;

        const std::string name = fileNamePart(idText);
        const std::string operationPath = makeTempPath(false, "Operation_" + name + ".log");
        log_->setPath(operationPath);
        {
            std::lock_guard<std::mutex> logLock(log_->lock());
            trimLogFile(operationPath);
        }
        const std::string receivePath = makeTempPath(false, "Receive_" + name + ".log");
        trimLogFile(receivePath);
        receiveLog_.open(receivePath);
        // Jobs killed midway leave their prepared programs; the traces are as large as their jobs.
        pruneJobFiles();

        setWorkingState(CNC_Initializing);
        setMachiningState(0);
        receiveState_ = 1;
        bytesHandled_ = 0;
        {
            std::lock_guard<std::mutex> data(dataMutex_);
            room_ = RoomCount();
            programBytes_ = 0;
        }
        receiveThread_ = std::thread([this] { core::useOwnSignalStack(); receiveLoop(); });
        statusThread_ = std::thread([this] { core::useOwnSignalStack(); statusLoop(); });
        log_->write("CNC端口连接成功\n");
        link_->setLog(log_);
        if (idOut) {
            std::memset(idOut, 0, UsbLink::kSerialSize);
            std::memcpy(idOut, idText.data(), std::min<std::size_t>(idText.size(), UsbLink::kSerialSize - 1));
        }
        {
            std::lock_guard<std::mutex> idLock(idMutex_);
            rememberedId_ = idText;
        }
        // Claimed before the lock goes, so that a close waits for this read to end.
        reading = startExchange(1);
    }
    // The parameter read runs on the caller's thread; a close meanwhile ends it.
    driverSleep(std::chrono::milliseconds(100));
    if (reading)
        readSequence();
    driverSleep(std::chrono::milliseconds(100));
    return 1;
}

int Brannok::closePort() { return shutPort(true); }

int Brannok::shutPort(bool present)
{
    std::lock_guard<std::mutex> lock(openCloseMutex_);
    return shutLocked(present);
}

// On the machining thread, once its job has ended: a controller that left the bus with no
// removal notice (or one still on its way) would otherwise keep the port and its threads. A
// close already on its way does the work, and waits for this thread.
void Brannok::closeForLostDevice()
{
    if (!link_->deviceGone())
        return;
    std::unique_lock<std::mutex> lock(openCloseMutex_, std::defer_lock);
    while (!lock.try_lock()) {
        if (closing_.load())
            return;
        driverSleep(std::chrono::milliseconds(1));
    }
    if (!portOpen_.load() || closing_.load())
        return;
    log_->write("控制器已不在总线上,关闭端口\n");
    closedForGone_ = true;
    shutLocked(false);
}

int Brannok::shutLocked(bool present)
{
    if (!portOpen_.load())
        return 0;
    log_->write("调用关闭端口操作\n");
    closing_ = true;
    // A job (or a start on its way) ends as a lost port and is waited for before anything else:
    // nothing of it goes out, and nothing of it calls back, once the link closes.
    if (machiningState() != 0) {
        endJob(6);
        while (machiningState() != 0)
            driverSleep(std::chrono::milliseconds(1));
    }
    // A tool change on a caller's thread ends too: its waits give up on a closing port.
    while (toolChanging_.load())
        driverSleep(std::chrono::milliseconds(1));
    if (present)
        stopJob(true);
    else
        log_->write("此时端口已不在系统\n");
    link_->close();
    portOpen_ = false;

    int steps = 0;
    if (receiveState_.load() == 1)
        receiveState_ = 2;
    while (receiveState_.load() != 0) {
        driverSleep(std::chrono::milliseconds(5));
        ++steps;
    }
    if (receiveThread_.joinable())
        receiveThread_.join();
    if (statusThread_.joinable())
        statusThread_.join();
    // A parameter exchange on another thread ends as soon as it sees the port closed.
    while (exchange_.load() == 1 || exchange_.load() == 2)
        driverSleep(std::chrono::milliseconds(1));
    joinWorkers();
    // The job and the script end on their own once the port is gone (a job as a lost port).
    joinJobThreads();

    withCallback([](Tarn_IF* cb) { cb->onConnectionChanged(false); });
    log_->write("CNC端口关闭\n");
    closing_ = false;
    return steps;
}

int Brannok::onPortEvent(unsigned long long event, const CNCDeviceBroadcast* header)
{
    log_->write("发生插拔消息\n");
    if (!controllerEvent(event, header))
        return 0;
    const std::string id = rememberedId();
    if (event == CNC_DEVICE_ARRIVAL) {
        if (portOpen_.load())
            return 2;
        if (!pathNames(header, id))
            return 0;
        log_->write("尝试端口自动重连\n");
        openPort(id.c_str(), nullptr);
        return 1;
    }
    log_->write("设备被拔出\n");
    if (portOpen_.load() && pathNames(header, id)) {
        shutPort(false);
        return -1;
    }
    // Closed already when its controller was found gone: this is that controller's removal.
    if (pathNames(header, id) && closedForGone_.exchange(false))
        return -1;
    return 0;
}

bool Brannok::resetCnc()
{
    log_->write("手工点击复位\n");
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        runtime_.erSt = 0;
    }
    stopJob(true);
    log_->write("发送复位指令\n");
    sendImmediate("\x18\n");
    shutPort(false);
    return true;
}

}  // namespace ZyCNCLib
