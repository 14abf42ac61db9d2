#pragma once
// Records and states exchanged between the machine driver and its callers. The field order is
// part of the interface: the driver and the CNC user-interface library share this header.

#include "Tarn/TarnGlobal.h"

#include <cstddef>

// ---------------------------------------------------------------------------------------------
// Positions: millimetres for X, Y, Z; degrees for the rotary axes A and B.
struct _CNCPOS {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// Size of the message buffer every holder of a runtime record gives its copy.
constexpr std::size_t CNC_RUNTIME_MSG_SIZE = 256;

// Status snapshot the driver keeps live and hands out.
struct _CNCRuntimeCoefs {
    double fv = 0.0;               // firmware version: below 2000 raw G-code, from 2000 planned blocks
    int stat = 0;                  // cmCombinedState
    int workingStatus = 0;         // WorkingStatus
    unsigned char toolChanging = 0;
    _CNCPOS mpo;                   // machine position
    _CNCPOS pos;                   // work position (mpo - g54)
    int qr = 0;                    // free places in the controller's planner queue
    int rx = 0;                    // free bytes in the controller's receive buffer
    _CNCPOS g54;
    _CNCPOS g55;
    int erSt = 0;                  // controller error code, 0 none
    char* erMsg = nullptr;         // points to a CNC_RUNTIME_MSG_SIZE buffer owned by the holder
    int line = 0;                  // program line being executed
    int n = 0;                     // last program line received
    double vel = 0.0;
    double feed = 0.0;
    int hold = 0;
    int i1 = 0;                    // air pressure sufficient
    int i2 = 0;                    // safety door closed
    int i3 = 0;
    int i4 = 0;
    int i5 = 0;                    // vacuum cleaner running
    double spdRs = 0.0;            // spindle speed
    int spdTp = 0;                 // spindle state
    int prbE = 0;                  // probe contact of the last probe move
    _CNCPOS prb;
    int currentTool = 0;
    double toolLength = 0.0;
    double udd1 = 0.0;
    double udd2 = 0.0;
    double runTimeEstimate = 0.0;  // milliseconds; 0 when no program is loaded
};

typedef struct _PrbRlt {
    char axis = 0;     // axis letter as written in the script line
    int flag = 0;      // non-zero: contact
    double result = 0.0;
    double feed = 0.0;
    _CNCPOS pos;       // machine position when the probe move ended
} CNCPrbResult;

// One tool holder of the magazine, relative to the calibration ring.
struct _CNCCutterSlot {
    double x = 0.0;
    double y = 0.0;
    double reserved = 0.0;
};

constexpr int CNC_CUTTER_SLOTS = 16;
constexpr int CNC_LIMIT_AXES = 6;  // X Y Z A B C

// The machine's controller parameters, exchanged whole. The defaults are the driver's.
struct _CNCMachineParams {
    _CNCMachineParams();

    double SpindleDiameter;
    double SpindleLength;
    double CaliRingInnerDiameter;
    double CaliRingOuterDiameter;
    double CaliRingHeight;
    double CaliStickDiameter;
    _CNCCutterSlot Cutter[CNC_CUTTER_SLOTS];
    double CaliDiscStickDiameter;
    double CaliDiscInnerSideLen;
    double CaliDiscSideOffset;
    double CutterAlignerX;
    double CutterAlignerY;
    double FastProbeSpeed;
    double SlowProbeSpeed;
    double TotalToolSum;
    double CaliRingX;
    double CaliRingY;
    double CaliRingZ;
    double CutterBackoff;
    double CaliDiscCenterX;
    double CaliDiscCenterY;
    double CaliDiscCenterZ;
    _CNCPOS g54;
    int CaliStickToolNumber;
    int ReservedCutterNo;
    double FastToolChangeFeed;
    double SlowToolChangeFeed;
    double FastToolChangeDown;
    double CutterAlignerAbsZ;
    double LastCutterLength;
    int LastCutterNo;
    double AngleComp;
    int Axis;
    int EnableAngleComp;
    int EnableYComp;
    double YAxisOffset;
    int DisableDoorProtect;
    int DisableVacuumCleaner;
    double AngleCoef;
    double MoxueOffset;
    int MachineModelNo;
    double AirPresureProtectTime;  // seconds
    double VelocityMax[CNC_LIMIT_AXES];
    double AccelMax[CNC_LIMIT_AXES];
    double JunctionAccel;
    double JunctionDec;
    double MinToolLength;
};

inline _CNCMachineParams::_CNCMachineParams()
    : SpindleDiameter(11.0), SpindleLength(22.0), CaliRingInnerDiameter(7.0), CaliRingOuterDiameter(15.0),
      CaliRingHeight(1.0), CaliStickDiameter(4.0), Cutter{{6.5, 57.0, 0.0}, {6.5, 70.0, 0.0}, {-6.5, 70.0, 0.0}, {-6.5, 57.0, 0.0}},
      CaliDiscStickDiameter(6.0), CaliDiscInnerSideLen(66.0), CaliDiscSideOffset(86.0), CutterAlignerX(1.0),
      CutterAlignerY(-25.0), FastProbeSpeed(300.0), SlowProbeSpeed(50.0), TotalToolSum(4.0),
      CaliRingX(double(6.82f)), CaliRingY(double(45.616f)), CaliRingZ(double(-56.132f)), CutterBackoff(3.0),
      CaliDiscCenterX(94.498), CaliDiscCenterY(28.15), CaliDiscCenterZ(-81.175), g54(), CaliStickToolNumber(4),
      ReservedCutterNo(4), FastToolChangeFeed(300.0), SlowToolChangeFeed(50.0), FastToolChangeDown(28.0),
      CutterAlignerAbsZ(-53.965), LastCutterLength(0.0), LastCutterNo(0), AngleComp(0.0), Axis(1),
      EnableAngleComp(1), EnableYComp(1), YAxisOffset(0.0), DisableDoorProtect(0), DisableVacuumCleaner(0),
      AngleCoef(0.5), MoxueOffset(0.0), MachineModelNo(0), AirPresureProtectTime(6.0),
      VelocityMax{3000.0, 3000.0, 3000.0, 3000.0, 3000.0, 3000.0},
      AccelMax{1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0}, JunctionAccel(100000.0), JunctionDec(0.03),
      MinToolLength(0.0)
{
}

// Controller state, as reported in "stat".
enum cmCombinedState {
    CM_INITIALIZING = 0,
    CM_READY = 1,
    CM_ALARM = 2,
    CM_PROGRAM_STOP = 3,
    CM_PROGRAM_END = 4,
    CM_RUN = 5,
    CM_HOLD = 6,
    CM_PROBE = 7,
    CM_CYCLE = 8,
    CM_HOMING = 9,
    CM_JOG = 10,
    CM_SHUTDOWN = 11,
    CM_TOOL_CHANGE = 12,
    CM_SPINDLE = 13,
    CM_CUTTER_ALIGNING = 14,
};

// The driver's working state.
enum WorkingStatus {
    CNC_FREE_RUN = 0,          // idle; single commands are accepted
    CNC_AUTO_CALIBRATION = 1,  // a G-code script runs
    CNC_WORKING = 2,           // a job runs
    CNC_PAUSING = 3,           // never entered
    CNC_EMAGENCY = 4,          // a stop is in progress
    CNC_Initializing = 5,      // from construction and openPort until the first parameter read
};

// Error codes the driver reports through Tarn_IF::onError.
enum CNCError {
    CNC_SYS_ERR_NOERR = 0,
    CNC_SYS_ERR_TIME_OUT = 1,
    CNC_SYS_ERR_TC_FAILURE = 2,
    CNC_SYS_ERR_PORT = 3,
    CNC_SYS_ERR_COEF = 4,
    CNC_SYS_ERR_EMG = 5,
    CNC_SYS_ERR_READ_COEF = 6,
    CNC_SYS_ERR_WRITE_COEF = 7,
    CNC_SYS_ERR_TOOL_LENGTH = 8,
    CNC_SYS_ERR_CLAMP = 9,
    CNC_SYS_ERR_RELEASE = 10,
    CNC_SYS_ERR_Limit_Hit_X_MIN = 180,
    CNC_SYS_ERR_Limit_Hit_Y_MIN = 181,
    CNC_SYS_ERR_Limit_Hit_Z_MIN = 182,
    CNC_SYS_ERR_Limit_Hit_A_MIN = 183,
    CNC_SYS_ERR_Limit_Hit_B_MIN = 184,
    CNC_SYS_ERR_Limit_Hit_C_MIN = 185,
    CNC_SYS_ERR_Limit_Hit_X_MAX = 186,
    CNC_SYS_ERR_Limit_Hit_Y_MAX = 187,
    CNC_SYS_ERR_Limit_Hit_Z_MAX = 188,
    CNC_SYS_ERR_Limit_Hit_A_MAX = 189,
    CNC_SYS_ERR_Limit_Hit_B_MAX = 190,
    CNC_SYS_ERR_Limit_Hit_C_MAX = 191,
    CNC_SYS_ERR_ALREADY_ALARM = 203,
    CNC_SYS_ERR_SPINDLE = 213,
    CNC_SYS_ERR_Soft_limit_X_min = 221,
    CNC_SYS_ERR_Soft_limit_Y_min = 222,
    CNC_SYS_ERR_Soft_limit_Z_min = 223,
    CNC_SYS_ERR_Soft_limit_A_min = 224,
    CNC_SYS_ERR_Soft_limit_B_min = 225,
    CNC_SYS_ERR_Soft_limit_C_min = 226,
    CNC_SYS_ERR_Soft_limit_X_max = 227,
    CNC_SYS_ERR_Soft_limit_Y_max = 228,
    CNC_SYS_ERR_Soft_limit_Z_max = 229,
    CNC_SYS_ERR_Soft_limit_A_max = 230,
    CNC_SYS_ERR_Soft_limit_B_max = 231,
    CNC_SYS_ERR_Soft_limit_C_max = 232,
    CNC_SYS_ERR_HOMING_FAILED_X = 233,
    CNC_SYS_ERR_HOMING_FAILED_Y = 234,
    CNC_SYS_ERR_HOMING_FAILED_Z = 235,
    CNC_SYS_ERR_HOMING_FAILED_A = 236,
    CNC_SYS_ERR_HOMING_FAILED_B = 237,
    CNC_SYS_ERR_HOMING_FAILED_C = 238,
};

// Why the driver ended a job, as Tarn_IF::onJobEnd reports it (the machining thread's end state).
// Only CNC_JOB_END_PROGRAM is the end of the work: the program ran out and the controller finished it.
enum CNCJobEnd {
    CNC_JOB_END_PROGRAM = 5,
    CNC_JOB_END_PORT = 6,         // lost port, failed send or wait
    CNC_JOB_END_DOOR = 7,         // the door stayed open
    CNC_JOB_END_AIR = 10,         // low air pressure for the protect time
    CNC_JOB_END_STOP = 11,        // the caller's stop
    CNC_JOB_END_TOOL_CHANGE = 12,
    CNC_JOB_END_ERROR = 13,       // the controller reported an error, whether passed to onError or not
    CNC_JOB_END_VACUUM = 14,      // the vacuum cleaner stayed off
    CNC_JOB_END_HELD = 15,        // a start refused: the controller holds its motion and did not resume
};

// What the operator is told of a job's end (Tarn_IF::onJobEndInfo).
struct CNCJobEndInfo {
    int reason = 0;  // CNCJobEnd
    int line = 0;    // the program line the job stopped at (the prepared numbering), 0 when none
    int column = 0;  // a line the planner cannot read: where its reading stops (1 the first character), else 0
    char text[CNC_RUNTIME_MSG_SIZE] = {};  // the controller's own text for its refusal, or the line the
                                           // planner cannot read; empty otherwise
    // The line as the operator finds it in the file, 0 when the end names none: its number in the
    // file (comment and blank lines counted), its text as written (shortened when long, UTF-8)
    // and, for a line the planner cannot read, the character reading stops at (1 the first).
    int fileLine = 0;
    int fileColumn = 0;
    char fileText[CNC_RUNTIME_MSG_SIZE] = {};
};

namespace ZyCNCLib {
// True for the 43 codes the driver passes to onError.
TARN_EXPORT bool isReportedCNCError(int code);
}  // namespace ZyCNCLib
