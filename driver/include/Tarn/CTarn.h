#pragma once
// The machine driver's interface: the driver object (one per controller), the callback the
// caller implements, and the exported free functions.

#include "Tarn/CNCTypes.h"
#include "Tarn/TarnGlobal.h"

#include <cstdint>

// Device-change events, as the hot-plug listener delivers them.
constexpr unsigned long long CNC_DEVICE_ARRIVAL = 0x8000;
constexpr unsigned long long CNC_DEVICE_REMOVE_COMPLETE = 0x8004;
constexpr unsigned int CNC_DEVICE_TYPE_INTERFACE = 5;
constexpr int CNC_DEVICE_PATH_SIZE = 256;

// What a device-change event carries: the device type and the device path
// "usb#VID_4670&PID_4359#<serial>#<bus>-<address>".
struct CNCDeviceBroadcast {
    unsigned int deviceType = 0;
    char devicePath[CNC_DEVICE_PATH_SIZE] = {};
};

// The caller's callback. Every call comes from a driver thread (or, where documented, the
// caller's own thread) and must return quickly; it must not close or reset the same driver.
class TARN_EXPORT Tarn_IF {
public:
    virtual void onMessage(const char* line, int length) = 0;
    virtual void onRuntime(_CNCRuntimeCoefs* snapshot) = 0;
    virtual void onError(CNCError code) = 0;
    virtual void onProbeResult(const CNCPrbResult* result) = 0;
    virtual void onConnectionChanged(bool connected) = 0;
    virtual void onIoChanged(int io, bool state) = 0;
    // Once per job the machining thread ran, with its CNCJobEnd, after a report of the line the
    // job got to and before the working state leaves CNC_WORKING: every report at rest after a
    // job comes after its end.
    virtual void onJobEnd(int reason) { (void)reason; }
    // The same end with what the operator is told of it; the driver calls only this one, whose
    // default passes the reason on to onJobEnd. It comes also, from the caller's thread, for a
    // start refused because the planner cannot read a line of the program (reason
    // CNC_JOB_END_ERROR, with that line), before anything of the program went out.
    virtual void onJobEndInfo(const CNCJobEndInfo& info) { onJobEnd(info.reason); }
    virtual ~Tarn_IF() = default;
};

namespace ZyCNCLib {

// One driver object per controller, made by InstansceCNC. Deleting it through this interface
// closes its port first.
class TARN_EXPORT CTarn {
public:
    CTarn() = default;
    CTarn(const CTarn&) = default;
    CTarn(CTarn&&) = default;
    CTarn& operator=(const CTarn&) = default;
    CTarn& operator=(CTarn&&) = default;

    virtual int openPort(const char* id, char* idOut) = 0;                                       // 0
    virtual int closePort() = 0;                                                                 // 1
    virtual bool isPortOpen() = 0;                                                               // 2
    virtual int onPortEvent(unsigned long long event, const CNCDeviceBroadcast* header) = 0;     // 3
    virtual void setCallBack(Tarn_IF* callback) = 0;                                             // 4
    virtual void getWorkPosition(_CNCPOS* out) = 0;                                              // 5
    virtual void getMachinePosition(_CNCPOS* out) = 0;                                           // 6
    virtual void getRuntimeCoefs(_CNCRuntimeCoefs* out) = 0;                                     // 7
    virtual int getNcLineCount() = 0;                                                            // 8
    virtual int getNcTextLength() = 0;                                                           // 9
    virtual bool getNcText(wchar_t* out) = 0;                                                    // 10
    virtual bool writeMachineData(const _CNCMachineParams* params) = 0;                          // 11
    virtual bool readMachineData(_CNCMachineParams* out) = 0;                                    // 12
    virtual bool refreshMachineData() = 0;                                                       // 13
    virtual bool writeMachineId(const char id[32]) = 0;                                          // 14
    virtual bool readMachineId(char id[32]) = 0;                                                 // 15
    virtual void setFeedOverride(double factor) = 0;                                             // 16
    virtual bool startNcFile(const wchar_t* path, int startLine) = 0;                            // 17
    virtual bool sendCommand(const char* line) = 0;                                              // 18
    virtual int runScene(int scene) = 0;                                                         // 19
    virtual bool runGCodeScript(const char* script) = 0;                                         // 20
    virtual bool homeAll() = 0;                                                                  // 21
    virtual bool pauseNc() = 0;                                                                  // 22
    virtual bool resumeNc() = 0;                                                                 // 23
    virtual bool stopNc() = 0;                                                                   // 24
    virtual bool resetCnc() = 0;                                                                 // 25
    virtual bool reserved26() = 0;                                                               // 26
    virtual bool spindleOn(int rpm) = 0;                                                         // 27
    virtual bool spindleOff() = 0;                                                               // 28
    virtual bool changeTool(int tool, double* lengthOut) = 0;                                    // 29
    virtual bool mistOn() = 0;                                                                   // 30
    virtual bool floodOn() = 0;                                                                  // 31
    virtual bool coolantOff() = 0;                                                               // 32
    virtual bool openToolClamp() = 0;                                                            // 33
    virtual bool closeToolClamp() = 0;                                                           // 34
    virtual void setAirPressureCheck(int enabled) = 0;                                           // 35
    virtual int reserved36(void* unused) = 0;                                                    // 36
    virtual ~CTarn() = default;
};

// Receives the device-change events registered with ListenPortSet, on the driver's hot-plug
// thread; header is valid during the call only.
class TARN_EXPORT PortEventSink {
public:
    virtual void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast* header) = 0;
    virtual ~PortEventSink() = default;
};

TARN_EXPORT CTarn* InstansceCNC();
TARN_EXPORT bool InitCNCIniterface();
TARN_EXPORT bool ExitCNCIniterface();
// id: 33 bytes.
TARN_EXPORT bool EnumConnectedCNCIndex(int index, char* id);
TARN_EXPORT int EnumCNCByIndex(int index, wchar_t* a, wchar_t* b);
// out: at least CNC_SERIAL_PORT_NAME_SIZE wide characters.
constexpr int CNC_SERIAL_PORT_NAME_SIZE = 80;
TARN_EXPORT bool EnumSerialPort(int index, wchar_t* out);
// Registers the sink for controller arrival and removal; a null sink withdraws the
// registration (returns once the sink is no longer called).
TARN_EXPORT bool ListenPortSet(PortEventSink* sink);
// data: the address of the event's CNCDeviceBroadcast. id: 33 bytes.
TARN_EXPORT int ListenPortEvent(unsigned long long event, unsigned long long data, char* id);
TARN_EXPORT void CopyCNCRuntime(_CNCRuntimeCoefs* dst, const _CNCRuntimeCoefs* src);
TARN_EXPORT void PositionCopy(const _CNCPOS* from, _CNCPOS* to);
TARN_EXPORT void positionOffset(_CNCPOS* out, const _CNCPOS* a, const _CNCPOS* b);
// out: 30 bytes.
TARN_EXPORT bool getCMStateString(cmCombinedState state, char* out);
TARN_EXPORT bool getCNCWorkingStateString(WorkingStatus state, char* out);

}  // namespace ZyCNCLib
