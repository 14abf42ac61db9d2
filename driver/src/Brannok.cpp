#include "Brannok.h"

#include "UsbSystem.h"

#include <algorithm>
#include <cstring>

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

// A controller found gone has no open port, even before its removal notice (if any) comes.
bool Brannok::isPortOpen() { return link_ && link_->isOpen() && !link_->deviceGone(); }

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
// Every write to the program endpoint counts its bytes. A write that ends with a room request
// gives the request its place in that count before it goes (the bytes counted ahead of it are the
// ones its answer follows), and takes it back when the request's last byte did not go out: only a
// whole request is answered, and what was left of it goes again with the rest of its write. That
// rest may be only the request's own tail, whose first bytes went with the write before.
int Brannok::writeProgram(const std::uint8_t* data, int count, int* sent, bool endsWithRequest)
{
    const std::uint64_t request = std::strlen(kRoomRequest);
    std::lock_guard<std::mutex> lock(programWriteMutex_);
    if (endsWithRequest) {
        std::lock_guard<std::mutex> data(dataMutex_);
        const std::uint64_t end = programBytes_.load() + static_cast<std::uint64_t>(count);
        room_.asked.push_back(end - std::min(end, request));
        room_.askedAtReport = statusReports_.load();
    }
    // Counted before the write: a room taken meanwhile already leaves these bytes out.
    programBytes_ += static_cast<std::uint64_t>(count);
    *sent = 0;
    const int ok = link_->write(data, count, sent, CNC_EP_PROGRAM);
    const int moved = std::clamp(*sent, 0, count);
    programBytes_ -= static_cast<std::uint64_t>(count - moved);
    if (moved > 0)
        programLineOpen_ = data[moved - 1] != '\n';
    if (endsWithRequest && moved < count) {
        std::lock_guard<std::mutex> data(dataMutex_);
        room_.asked.pop_back();
    }
    return ok;
}

bool Brannok::sendLine(const std::string& text)
{
    if (!isPortOpen() || text.size() > kMaxLine)
        return false;
    int sent = 0;
    const int ok = writeProgram(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()),
                                &sent, text == kRoomRequest);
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

bool Brannok::sendBlock(const std::uint8_t* data, int count, bool endsWithRequest)
{
    int sent = 0;
    return sendBlock(data, count, &sent, endsWithRequest);
}

bool Brannok::sendBlock(const std::uint8_t* data, int count, int* sent, bool endsWithRequest)
{
    *sent = 0;
    if (!isPortOpen())
        return false;
    return writeProgram(data, count, sent, endsWithRequest) == 1 && *sent == count;
}

}  // namespace ZyCNCLib
