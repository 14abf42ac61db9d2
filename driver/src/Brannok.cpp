#include "Brannok.h"

#include "UsbSystem.h"

namespace ZyCNCLib {

Brannok::Brannok(std::shared_ptr<UsbBackend> backend)
    : backend_(backend ? std::move(backend) : processUsbBackend()),
      log_(std::make_shared<DriverLog>()),
      link_(std::make_unique<UsbLink>(backend_)),
      table_(runtime_, runtimeMsg_, params_, idWords_, dataMutex_)
{
    runtime_.erMsg = runtimeMsg_;
    runtime_.workingStatus = CNC_Initializing;
}

Brannok::~Brannok()
{
    closePort();
    joinWorkers();
    joinJobThreads();
    link_->close();
}

bool Brannok::isPortOpen() { return link_ && link_->isOpen(); }

void Brannok::setCallBack(Tarn_IF* callback)
{
    if (callbackOf_ == this) {
        // From inside a callback: waiting for the callbacks in progress would wait for this one.
        // The new callback takes the next call; calls running on other threads finish.
        callback_ = callback;
        return;
    }
    // Waits for a callback in progress: once it returns with null, none runs or will run.
    std::unique_lock<std::shared_mutex> lock(callbackMutex_);
    callback_ = callback;
}

Tarn_IF* Brannok::callback() const
{
    return callback_.load();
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

std::string Brannok::rememberedId() const
{
    std::lock_guard<std::mutex> lock(idMutex_);
    return rememberedId_;
}

bool Brannok::reportError(int code)
{
    log_->writef("发生错误号:%d\n", code);
    if (!isReportedCNCError(code))
        return false;
    bool called = false;
    withCallback([&](Tarn_IF* cb) {
        cb->onError(static_cast<CNCError>(code));
        called = true;
    });
    if (called)
        log_->write("错误号报告成功\n");
    return called;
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
    char* own = out->erMsg;
    CopyCNCRuntime(out, &runtime_);
    if (!own)
        out->erMsg = nullptr;  // never the driver's own buffer: it is written under the lock only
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

bool Brannok::sendBlock(const std::uint8_t* data, int count, int* sent)
{
    *sent = 0;
    if (!isPortOpen())
        return false;
    return link_->write(data, count, sent, CNC_EP_PROGRAM) == 1 && *sent == count;
}

}  // namespace ZyCNCLib
