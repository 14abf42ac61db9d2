#pragma once
// The driver object behind ZyCNCLib::CTarn: one per controller, all of its state its own.

#include "DriverLog.h"
#include "Tarn/CTarn.h"
#include "Tarn/UsbBackend.h"
#include "UsbLink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZyCNCLib {

class Brannok : public CTarn {
public:
    // backend null: the process's backend.
    explicit Brannok(std::shared_ptr<UsbBackend> backend = nullptr);
    ~Brannok() override;

    int openPort(const char* id, char* idOut) override;
    int closePort() override;
    bool isPortOpen() override;
    int onPortEvent(unsigned long long event, const CNCDeviceBroadcast* header) override;
    void setCallBack(Tarn_IF* callback) override;
    void getWorkPosition(_CNCPOS* out) override;
    void getMachinePosition(_CNCPOS* out) override;
    void getRuntimeCoefs(_CNCRuntimeCoefs* out) override;
    int getNcLineCount() override;
    int getNcTextLength() override;
    bool getNcText(wchar_t* out) override;
    bool writeMachineData(const _CNCMachineParams* params) override;
    bool readMachineData(_CNCMachineParams* out) override;
    bool refreshMachineData() override;
    bool writeMachineId(const char id[32]) override;
    bool readMachineId(char id[32]) override;
    void setFeedOverride(double factor) override;
    bool startNcFile(const wchar_t* path, int startLine) override;
    bool sendCommand(const char* line) override;
    int runScene(int scene) override;
    bool runGCodeScript(const char* script) override;
    bool homeAll() override;
    bool pauseNc() override;
    bool resumeNc() override;
    bool stopNc() override;
    bool resetCnc() override;
    bool reserved26() override { return true; }
    bool spindleOn(int rpm) override;
    bool spindleOff() override;
    bool changeTool(int tool, double* lengthOut) override;
    bool mistOn() override;
    bool floodOn() override;
    bool coolantOff() override;
    bool openToolClamp() override;
    bool closeToolClamp() override;
    void setAirPressureCheck(int enabled) override;
    int reserved36(void*) override { return 0; }

    // The three send operations: false without writing while the port is not open.
    static constexpr std::size_t kMaxLine = 255;
    bool sendLine(const std::string& text);       // 0x01, at most 255 bytes, logged
    bool sendImmediate(const std::string& text);  // 0x02, at most 255 bytes
    bool sendBlock(const std::uint8_t* data, int count);  // 0x01, any size

    UsbLink& link() { return *link_; }
    DriverLog& log() { return *log_; }
    Tarn_IF* callback() const;
    int workingState() const;
    void setWorkingState(int state);

private:
    std::shared_ptr<UsbBackend> backend_;
    std::shared_ptr<DriverLog> log_;
    std::unique_ptr<UsbLink> link_;

    mutable std::mutex dataMutex_;  // runtime record, parameters, feed override
    _CNCRuntimeCoefs runtime_;
    char runtimeMsg_[CNC_RUNTIME_MSG_SIZE] = {};
    _CNCMachineParams params_;
    std::uint8_t machineId_[32] = {};
    double feedOverride_ = 1.0;

    mutable std::mutex callbackMutex_;
    Tarn_IF* callback_ = nullptr;
    std::atomic<bool> airCheck_{true};

    mutable std::mutex workingMutex_;
    std::mutex machiningMutex_;
    int machiningState_ = 0;
    std::wstring rememberedId_;
};

}  // namespace ZyCNCLib
