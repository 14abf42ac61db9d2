#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>
#include <vector>

namespace ZyCNC {

// One place of the tool rack with its service times (minutes).
struct ZY_RIRARID_EXPORT ZyToolRecord
{
    int tId = -1;
    float x = 0.0f;
    float y = 0.0f;
    int currentTime = 0;
    int lifeTime = 100;
};

// The in-memory record of one machine, shared by pointer between the console, the job page,
// the settings pages, tool-life tracking and calibration. Plain public fields on purpose.
struct ZY_RIRARID_EXPORT ZyMachineData
{
    ZyMachineData();

    int ID = -1;
    int machineType = 0;
    QString MID = QStringLiteral("0");
    QString Name = QStringLiteral("ZyCNC");
    float algx = -1.0f;
    float algy = -26.0f;
    float algz = -57.521f;
    float RingZ = -58.876f;
    float RingX = 9.59f;
    float RingY = 54.949f;
    float JigX = 107.148f;
    float JigY = 27.735f;
    float JigZ = -85.106f;
    float JigA = 0.0f;
    float JigB = 0.0f;
    float HRot = 0.0f;
    float ClipOffset = 3.0f;
    float MoxueOffset = 25.0f;
    float toolZ = 0.0f; // memory only
    int Axis = 4;
    float SafeX = 30.0f;
    float SafeY = 5.0f;
    float JigStep = 5.0f;
    float JigInvertStep = 4.0f;
    float PinRadiu = 3.0f;
    float ToolRadiu = 1.9f;
    float FastToolChangeFeed = 1000.0f;
    float SlowToolChangeFeed = 400.0f;
    float ToolChangeFastDownLen = 10.0f;
    int BackToolId = 4;
    int AdjustToolId = 3;
    int ToolCount = 16;
    bool enableHComp = true;
    bool UseJigAdjust = false;
    bool enablePressureCheck = true; // memory only
    bool DisableDoorProtect = false;
    float G54X = 0.0f;
    float G54Y = 0.0f;
    float G54Z = 0.0f;
    float G54A = 0.0f;
    float G54B = 0.0f;
    float YOffset = 0.0f;
    bool EnableYComp = false;
    bool disNePressureDectection = false;
    std::vector<ZyToolRecord> tools;
    QString historyPath = QStringLiteral("");
    QString lastFile = QStringLiteral("");
    int lastLine = -1;
    QString sequelFileName; // null: nothing uses it, written empty
    float AngleCoef = 0.5f;
    float AirPresureProtectTime = 6.0f;
    float SpindleDiameter = 11.0f;
    float SpindleLength = 22.0f;
    float CaliRingInnerDiameter = 7.0f;
    float CaliRingOuterDiameter = 15.0f;
    float CaliDiscInnerSideLen = 66.0f;
    float CaliDiscSideOffset = 86.0f;
    float FastProbeSpeed = 500.0f;
    float SlowProbeSpeed = 50.0f;
    float LastCutterLength = 0.0f;
    int LastCutterNo = 0;
    bool EnableAdjustChecking = false;
    bool IsAdjustDataStandard = false;
    float StandardJigX = 0.0f;
    float StandardJigY = 0.0f;
    float StandardJigZ = 0.0f;
    float StandardJigOffset = 0.0f;
    bool EnableWorkFinishedMsg = true;
    float FeedrateRate = 1.0f;
};

} // namespace ZyCNC
