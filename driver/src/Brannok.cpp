#include "Brannok.h"

#include "UsbSystem.h"

namespace ZyCNCLib {

Brannok::Brannok(std::shared_ptr<UsbBackend> backend)
    : backend_(backend ? std::move(backend) : processUsbBackend()),
      log_(std::make_shared<DriverLog>()),
      link_(std::make_unique<UsbLink>(backend_))
{
    runtime_.erMsg = runtimeMsg_;
    runtime_.workingStatus = CNC_Initializing;
}

Brannok::~Brannok() { link_->close(); }

// ---------------------------------------------------------------------------------------------
// Connection (its lifecycle follows).
int Brannok::openPort(const char*, char*) { return -1; }
int Brannok::closePort() { return 0; }
int Brannok::onPortEvent(unsigned long long, const CNCDeviceBroadcast*) { return 0; }
bool Brannok::resetCnc() { return true; }

bool Brannok::isPortOpen() { return link_ && link_->isOpen(); }

void Brannok::setCallBack(Tarn_IF* callback)
{
    if (!callback)
        return;  // the registered callback stays
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = callback;
}

Tarn_IF* Brannok::callback() const
{
    std::lock_guard<std::mutex> lock(callbackMutex_);
    return callback_;
}

int Brannok::workingState() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return runtime_.workingStatus;
}

void Brannok::setWorkingState(int state)
{
    std::lock_guard<std::mutex> working(workingMutex_);
    std::lock_guard<std::mutex> lock(dataMutex_);
    runtime_.workingStatus = state;
    if (state == CNC_Initializing)
        runtime_.erSt = 0;
}

// ---------------------------------------------------------------------------------------------
// Positions and the runtime record.
void Brannok::getMachinePosition(_CNCPOS* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(dataMutex_);
    *out = runtime_.mpo;
}

void Brannok::getWorkPosition(_CNCPOS* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(dataMutex_);
    positionOffset(&runtime_.pos, &runtime_.mpo, &runtime_.g54);
    *out = runtime_.pos;
}

void Brannok::getRuntimeCoefs(_CNCRuntimeCoefs* out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(dataMutex_);
    positionOffset(&runtime_.pos, &runtime_.mpo, &runtime_.g54);
    runtime_.pos.z -= params_.LastCutterLength;
    CopyCNCRuntime(out, &runtime_);
}

void Brannok::setAirPressureCheck(int enabled) { airCheck_ = enabled != 0; }

// ---------------------------------------------------------------------------------------------
// Sending.
bool Brannok::sendLine(const std::string& text)
{
    if (!isPortOpen() || text.size() > kMaxLine)
        return false;
    int sent = 0;
    const int ok = link_->write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()),
                                &sent, CNC_EP_PROGRAM);
    log_->write("SendCmd:" + text);
    return ok == 1 && sent == static_cast<int>(text.size());
}

bool Brannok::sendImmediate(const std::string& text)
{
    if (!isPortOpen() || text.size() > kMaxLine)
        return false;
    int sent = 0;
    link_->write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()), &sent,
                 CNC_EP_IMMEDIATE);
    return true;
}

bool Brannok::sendBlock(const std::uint8_t* data, int count)
{
    if (!isPortOpen())
        return false;
    int sent = 0;
    return link_->write(data, count, &sent, CNC_EP_PROGRAM) == 1 && sent == count;
}

// ---------------------------------------------------------------------------------------------
// Operations of the parameter exchange, the job, scripts and machine commands. Until those
// arrive they refuse.
int Brannok::getNcLineCount() { return 0; }
int Brannok::getNcTextLength() { return 0; }
bool Brannok::getNcText(wchar_t*) { return false; }
bool Brannok::writeMachineData(const _CNCMachineParams*) { return false; }
bool Brannok::readMachineData(_CNCMachineParams*) { return false; }
bool Brannok::refreshMachineData() { return false; }
bool Brannok::writeMachineId(const char*) { return false; }
bool Brannok::readMachineId(char*) { return false; }
void Brannok::setFeedOverride(double) {}
bool Brannok::startNcFile(const wchar_t*, int) { return false; }
bool Brannok::sendCommand(const char*) { return false; }
int Brannok::runScene(int) { return 1; }
bool Brannok::runGCodeScript(const char*) { return false; }
bool Brannok::homeAll() { return false; }
bool Brannok::pauseNc() { return true; }
bool Brannok::resumeNc() { return false; }
bool Brannok::stopNc() { return true; }
bool Brannok::spindleOn(int) { return false; }
bool Brannok::spindleOff() { return false; }
bool Brannok::changeTool(int, double*) { return false; }
bool Brannok::mistOn() { return false; }
bool Brannok::floodOn() { return false; }
bool Brannok::coolantOff() { return false; }
bool Brannok::openToolClamp() { return false; }
bool Brannok::closeToolClamp() { return false; }

}  // namespace ZyCNCLib
