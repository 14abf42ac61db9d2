#pragma once
// The motion layer of the simulated controller: takes complete received lines, executes them in
// simulated time and holds everything a status report shows. It knows nothing of USB: the link
// layer hands it lines, advances its clock and turns its status and events into report lines.
//
// Lines go into a bounded receive buffer (rx counts its free bytes) and from there, in order, into
// a bounded planner queue (qr counts its free places) as places free up; a line that does not fit
// into the receive buffer is refused with Busy and must be offered again later (back-pressure).
// The control lines "!" (feed hold), "~" (resume), "%" (flush while held), "!%" (stop at once and
// flush) and the reset character 0x18 act at once, without queueing.
//
// How it behaves where a controller has a choice:
// - Moves run at constant speed (no acceleration): G1 takes distance / F, G0 and every move are
//   capped per axis by maxVelocity, G4 P takes P seconds, G97 takes D milliseconds exactly.
// - A line's targets are worked out when it starts, from where the machine then stands, so a move
//   after a probe or homing starts from where that ended. G97 targets are absolute work coordinates
//   (active G54..G59 offset, plus the G43 tool length on Z) whatever G90/G91 say.
// - stat: RUN while a line executes (PROBE for G38.x, HOMING for G28.2), HOLD while held,
//   PROGRAM_STOP after motion ran out or at M0, PROGRAM_END after M2/M30 (G102), READY after
//   power-up and reset, ALARM after a controller error. Lines that only switch modes, the spindle
//   or coolant do not change an idle state.
// - M2/M30 stop spindle and coolant and restore G90 and G54; the G43 tool length stays in force.
// - An opened door (with doorInterlock) holds whatever is queued and stops the spindle; closing it
//   is not enough, "~" resumes. "~" is ignored while the door is open.
// - An alarm flushes both buffers and stops the spindle; lines are then refused with 203 (reported
//   once per alarm) until a line with M2/M30, which clears it, or a reset.
// - G38.1 and G38.2 move alike: both stop at the first surface met and neither raises an alarm
//   without contact; the probe event carries the flag and the machine position where it stopped.
// - A line that cannot be read is dropped with an error event (codes 100 to 105) and changes no
//   modal state; what follows it runs as usual.
//
// Every public member is thread-safe.

#include "ZySimMotion/MachineTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZySim {

namespace motion {
class MachineCore;
}

enum class LineOutcome {
    Accepted,   // stored (or acted on, for a control line)
    Busy,       // the receive buffer has no room for it now; nothing was stored
    Rejected,   // not stored; an error event says why
};

class SimMachine {
public:
    explicit SimMachine(MachineConfig config = MachineConfig());
    ~SimMachine();
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    // One complete line without its line feed (a trailing carriage return is ignored).
    LineOutcome receiveLine(const std::string& line);
    // Whether a line of that many characters (without its line feed) fits into the receive buffer now.
    bool canAccept(std::size_t lineLength) const;

    // Lets simulated time pass.
    void advanceMicros(std::int64_t micros);
    void advance(double milliseconds);
    // Advances until nothing is left to execute, or until the limit has passed, or until progress
    // waits for something outside (a hold, an alarm, a stall, the door). Returns the time passed.
    std::int64_t runUntilIdle(std::int64_t limitMicros);

    MachineStatus status() const;
    std::vector<MachineEvent> takeEvents();
    int droppedEvents() const;

    // Tool lengths for G43 H (1..kMaxToolOffsets), as the parameter table writes them.
    static constexpr int kMaxToolOffsets = 99;
    bool setToolLength(int h, double length);
    double toolLength(int h) const;
    // The H number whose length a parameter key holds: tlt1l..tlt5l are H1..H5, ut0l, ut1l, ... are
    // H6, H7, ...; -1 for any other key.
    static int toolOffsetForKey(const std::string& key);
    // Work offsets G54 to G59.
    bool setWorkOffset(int g, const AxisValues& offset);
    AxisValues workOffset(int g) const;

    // Inputs and faults.
    void setAirPressure(bool sufficient);  // i1
    void setDoorClosed(bool closed);        // i2; opening it holds motion (see doorInterlock)
    void setVacuumRunning(bool running);    // i5
    void setInput(int index, int value);    // 1..5
    // A controller error in the middle of whatever runs. Warnings (201, 202) are only reported;
    // every other code stops motion at once, flushes both buffers, stops the spindle and raises
    // ALARM. An empty message takes the code's default text.
    void injectError(int code, const std::string& message = std::string());
    // A stalled controller lets time pass without executing anything; state stays as it was.
    void setStalled(bool stalled);

    // The rack and the probing world can change while it runs.
    void setRack(const std::vector<ToolHolder>& rack);
    std::vector<ToolHolder> rack() const;
    void setProbeSurfaces(const std::vector<ProbeSurface>& surfaces);
    void setFirmwareVersion(double fv);
    // Axis speed limit in units per minute (G0 runs at it, nothing runs faster); ignored unless positive.
    void setAxisMaxVelocity(int axis, double unitsPerMinute);
    MachineConfig config() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<motion::MachineCore> core_;
};

}  // namespace ZySim
