#pragma once
// The controller's line and JSON protocol on top of the simulated device: a parameter store
// keyed by the full keys, answers to sets and requests (alone or inside "r"), status reports
// "sr" after the set-up line, states, inputs, firmware version, machine identity, error reports,
// the immediate commands, and modes for slow, silent and dropped replies.

#include "ZySim/SimController.h"
#include "ZySimMotion/MachineTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZySim {

class SimMachine;

class Protocol {
public:
    enum class ReplyForm { InsideR, Alone };

    // Takes over the controller's line handling until destroyed.
    explicit Protocol(std::shared_ptr<Controller> controller);
    ~Protocol();
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    const std::shared_ptr<Controller>& controller() const;

    // Parameter store: values as the controller writes them ("11.000", "4", "0x1a2b").
    void setValue(const std::string& fullKey, const std::string& text);
    void setNumber(const std::string& fullKey, double value);  // written with three decimals
    std::optional<std::string> value(const std::string& fullKey) const;
    void removeValue(const std::string& fullKey);  // the controller no longer knows the key

    // Live state, reported in "sr" and answered on request.
    void setState(int stat);
    void setInput(int index, int value);  // ss i1 .. i5
    void setFirmwareVersion(double fv);
    void setMachinePosition(double x, double y, double z, double a, double b);
    void setFreeSpace(int rx, int qr);
    void setProgramLine(int line, int n);
    void setMachineId(const std::uint8_t id[32]);
    // Sends {"er":{"st":code,"msg":"text"}} at once and keeps the code.
    void raiseError(int code, const std::string& message);

    // Reports every interval (scaled) once the set-up line has arrived.
    void setReportInterval(std::chrono::milliseconds interval);
    void setTimeScale(double scale);
    bool isReporting() const;
    int reportsSent() const;
    // Program lines that came while the receive buffer had no room for them (each counted once,
    // however often it is offered again): a host that sent more than the buffer had free.
    int roomRefusals() const;

    // Replies.
    void setReplyForm(ReplyForm form);
    void setReplyDelay(std::chrono::milliseconds delay);
    void setSilent(bool silent);
    void dropReplies(int count);  // the next count replies are lost
    // While set, parameter writes are neither stored nor answered (requests still are): every
    // write of the parameter table fails.
    void setRefuseWrites(bool refuse);
    int repliesSent() const;

    // Immediate commands seen on 0x02.
    int stopsReceived() const;   // "!%"
    int resetsReceived() const;  // 0x18

    // Stepper driver registers reached through udd0/udd1/udd2 (109 written, 111 answered).
    std::uint32_t stepperRegister(int reg) const;
    void setStepperRegister(int reg, std::uint32_t value);

    // Plugs in the motion layer: G-code lines on 0x01 run on a simulated machine whose time goes
    // `speed` times as fast as real time (reports every 100 ms of simulated time); a full receive
    // buffer holds the host's writes back; status reports, er and prb lines come from the machine.
    // Once attached, setState is ignored, and inputs, errors and firmware go to the machine.
    void attachMotion(const MachineConfig& config, double speed);
    SimMachine* motion() const;  // null until attached
    void setMotionSpeed(double speed);

    // "$boot=1" on 0x01: the controller leaves the bus to start its boot loader, then the handler
    // runs (on the host's writing thread, outside all locks).
    using BootHandler = std::function<void()>;
    void setBootHandler(BootHandler handler);
    int bootRequests() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A controller with its protocol, plugged into a bus.
struct Machine {
    std::shared_ptr<Controller> controller;
    std::unique_ptr<Protocol> protocol;
};
std::unique_ptr<Machine> makeMachine(const std::string& serial);

// How much faster than real time a plugged-in simulated machine runs unless told otherwise.
constexpr double kStandardMachineSpeed = 10.0;
// The machine the suite's programs plug in when they run without one: the standard machine with
// its motion layer, `speed` times as fast as real time, reporting every 100 ms of its own time
// but never more than once per real millisecond (faster, a fast machine floods the link before
// its parameters are read). Every program sees the same machine: firmware, moves and positions.
// It keeps no records in memory (a transcript file can still be set). Tool 1 is in its clamp at
// power-up (its holder empty) and its parameter tllst says so.
std::unique_ptr<Machine> makeStandardMachine(const std::string& serial, double speed);

}  // namespace ZySim
