#pragma once
// Values and records of the simulated machine: the controller states and error codes it reports,
// what a status report is built from, and the configuration of the machine it stands in for.
// The numeric values are the controller's own; the driver keeps its copy of the same numbers.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZySim {

constexpr int kAxes = 5;  // X Y Z A B: millimetres for X Y Z, degrees for A B
enum Axis : int { AxisX = 0, AxisY = 1, AxisZ = 2, AxisA = 3, AxisB = 4 };
using AxisValues = std::array<double, kAxes>;
char axisLetter(int axis);

// Controller states as reported in "stat".
enum class CtrlState : int {
    Initializing = 0,
    Ready = 1,
    Alarm = 2,
    ProgramStop = 3,
    ProgramEnd = 4,
    Run = 5,
    Hold = 6,
    Probe = 7,
    Cycle = 8,
    Homing = 9,
    Jog = 10,
    Shutdown = 11,
    ToolChange = 12,
    Spindle = 13,
    CutterAligning = 14,
};
const char* ctrlStateName(CtrlState state);

// Error codes reported in "er st".
namespace ErrorCode {
// Line errors: the line is dropped, nothing else changes.
constexpr int Unrecognized = 100;      // unknown letter, G or M number
constexpr int Malformed = 101;         // bad number, stray character, repeated word, open comment
constexpr int LineTooLong = 102;
constexpr int FeedNotSet = 103;        // G1 or probe move before any F
constexpr int BadParameter = 104;      // missing or out-of-range word value
constexpr int NotThisFirmware = 105;   // G97 and G100-G109 below firmware 2000
// Controller faults (180 and up). All of them but the two warnings raise ALARM.
constexpr int LimitHitMin = 180;       // + axis (X Y Z A B C): 180..185
constexpr int LimitHitMax = 186;       // + axis: 186..191
constexpr int Warning201 = 201;        // warnings: reported only, motion goes on
constexpr int Warning202 = 202;
constexpr int AlreadyAlarm = 203;      // a line arrived while in ALARM
constexpr int SpindleFault = 213;
constexpr int SoftLimitMin = 221;      // + axis: 221..226
constexpr int SoftLimitMax = 227;      // + axis: 227..232
constexpr int HomingFailed = 233;      // + axis: 233..238
bool isWarning(int code);
// Default message text of a code ("" for unknown codes).
std::string defaultMessage(int code);
}  // namespace ErrorCode

// One "er" record: the link layer turns it into an er line with st and msg.
struct ErrorRecord {
    int code = 0;
    std::string message;
    int line = 0;  // program line being executed (or received) when it happened
    int refusedLine = -1;  // N of the line dropped for this error; -1 when no numbered line was
};

// The result of the last probe move: contact flag and machine position where the move ended.
struct ProbeRecord {
    int contact = 0;
    AxisValues position{};
};

// Something the controller reports by itself, in the order it happened.
struct MachineEvent {
    enum class Kind { Error, Probe };
    Kind kind = Kind::Error;
    ErrorRecord error;  // Kind::Error
    ProbeRecord probe;  // Kind::Probe
    std::int64_t timeUs = 0;
};

// A snapshot of everything a status report carries.
struct MachineStatus {
    CtrlState stat = CtrlState::Ready;
    int line = 0;          // N of the line being executed (the last one executed when idle)
    int n = 0;             // N of the last line received
    double vel = 0.0;      // path velocity, units per minute
    double feed = 0.0;     // programmed feed, units per minute
    int hold = 0;          // 1 while motion is held (feed hold or door interlock)
    AxisValues mpo{};      // machine position
    AxisValues pos{};      // work position: mpo minus the active work offset, Z also minus the active tool length
    int rx = 0;            // free bytes in the receive buffer
    int qr = 0;            // free places in the planner queue
    double spindleSpeed = 0.0;  // actual speed (0 while stopped)
    int spindleState = 0;       // 0 off, 1 clockwise, 2 counter-clockwise
    bool mist = false;
    bool flood = false;
    std::array<int, 5> inputs{};  // i1 air sufficient, i2 door closed, i3, i4, i5 vacuum running
    ProbeRecord probe;
    bool clampClosed = true;
    int toolInSpindle = 0;  // physical tool held by the clamp (0 none)
    int selectedTool = 0;   // last T word below 100
    int toolOffsetH = 0;    // active G43 H (0: G49)
    double toolOffset = 0.0;
    int workCoordinate = 54;
    bool absolute = true;
    std::array<bool, kAxes> homed{};
    double firmwareVersion = 0.0;
    ErrorRecord lastError;
    std::int64_t timeUs = 0;  // simulated time since construction
    int droppedTools = 0;     // tools released away from an empty holder
    // Counts the flushes of both buffers (stop "!%", "%" in a hold, alarm, reset). A link layer that
    // holds back a write for want of room can see from it that the machine dropped everything since.
    std::uint64_t flushGeneration = 0;
    // Time the machine stood with nothing to run between a finished G97 block and the next one:
    // the host did not keep the queue of a block stream filled.
    std::int64_t starvedUs = 0;
};

// Where a probe move stops. contact() gets the probe point (the tip of the clamped tool, or the
// spindle nose without a tool, in machine coordinates) and returns the coordinate on the surface's
// axis at which that point touches the surface, or NaN when the surface is not there.
struct ProbeSurface {
    int axis = AxisZ;
    int direction = -1;  // the move direction that meets it: -1 toward minus, +1 toward plus
    std::function<double(const AxisValues& tip)> contact;

    static ProbeSurface plane(int axis, int direction, double at);
    // Z seen from above: h(x, y) is the height, NaN where there is nothing.
    static ProbeSurface heightField(std::function<double(double x, double y)> h);
    // A flat round top of the given radius at height z (a tool-length aligner, a calibration disc).
    static ProbeSurface disc(double cx, double cy, double radius, double z);
};

struct Tool {
    int id = 0;            // 0: no tool
    double length = 0.0;   // from the spindle nose to the tip
};

// A holder of the tool rack, in machine coordinates: the clamp takes or leaves the tool when it is
// within the tolerances of (x, y, gripZ).
struct ToolHolder {
    double x = 0.0;
    double y = 0.0;
    double gripZ = 0.0;
    Tool tool;
};

struct MachineConfig {
    double firmwareVersion = 2000.0;
    int receiveBufferBytes = 32768;   // what rx reports when empty
    int plannerQueuePlaces = 48;      // what qr reports when empty
    int maxLineLength = 512;          // longer lines are refused
    int maxEvents = 256;              // the oldest event is dropped beyond this
    double bootTimeMs = 0.0;          // INITIALIZING after power-up and reset
    AxisValues maxVelocity{3000.0, 3000.0, 3000.0, 3000.0, 3000.0};  // units per minute; G0 runs at it
    double homingFeed = 1500.0;
    AxisValues homePosition{};
    AxisValues startPosition{};
    bool softLimits = false;
    AxisValues travelMin{-1e9, -1e9, -1e9, -1e9, -1e9};
    AxisValues travelMax{1e9, 1e9, 1e9, 1e9, 1e9};
    std::vector<ProbeSurface> probeSurfaces;
    std::vector<ToolHolder> rack;
    Tool spindleTool;                 // tool in the clamp at power-up
    double holderToleranceXY = 0.5;
    double holderToleranceZ = 0.5;
    bool doorInterlock = true;        // door open: nothing executes, a move in progress is held
    bool clampNeedsAir = true;        // the clamp does not open without air pressure
    std::array<int, 5> inputs{1, 1, 0, 1, 1};  // i4 reads 1 at rest

    // A machine laid out like the driver's default parameters: four holders with tools 1 to 4
    // beside the calibration ring, the tool-length aligner, an empty clamp, firmware 2000.
    static MachineConfig standard();
};

}  // namespace ZySim
