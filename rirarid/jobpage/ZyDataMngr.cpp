/*
 * Moves machine settings between the float fields of the machine record and the double fields of
 * the controller's parameter record. A read fills the machine record and makes sure tools 1 to
 * CNC_CUTTER_SLOTS are present; a write goes the other way into parameters the caller supplies,
 * and fields it does not assign stay as they were. The two are not exact mirrors: a write derives
 * the G54 offsets and FastToolChangeDown from other fields, so a change made directly to the
 * record's G54 fields or ToolChangeFastDownLen does not reach the parameters. With a null record
 * or null parameters neither copy does anything.
 */
#include "jobpage/ZyDataMngr.h"
#include <QtDebug>
#include <cmath>

namespace ZyCNC {

namespace {

// A float keeps about seven significant digits, so a value read and written back can differ
// slightly from the controller's: 1234.56789 returns as about 1234.56787.
float narrow(double v) { return float(v); }
double widen(float v) { return double(v); }

// The record's tool with that id, null when there is none (the first from the list's start).
ZyToolRecord *toolById(ZyMachineData &record, int id)
{
    for (ZyToolRecord &tool : record.tools)
        if (tool.tId == id)
            return &tool;
    return nullptr;
}

} // namespace

_CNCMachineParams ZyDataMngr::defaultParams()
{
    // The parameter record's own constructor carries the defaults; MoxueOffset, MachineModelNo
    // and MinToolLength stay 0 until a read fills them.
    return _CNCMachineParams();
}

void ZyDataMngr::copyMDataToUI(std::shared_ptr<ZyMachineData> record, const _CNCMachineParams *params)
{
    if (!record || !params)
        return;
    ZyMachineData &m = *record;
    const _CNCMachineParams &p = *params;

    qDebug("%s: 1, jigx %.3f", Q_FUNC_INFO, double(m.JigX));
    m.JigX = narrow(p.CaliDiscCenterX);
    qDebug("%s: 2, jigx %.3f", Q_FUNC_INFO, double(m.JigX));
    m.JigY = narrow(p.CaliDiscCenterY);
    m.JigZ = narrow(p.CaliDiscCenterZ);
    m.ClipOffset = narrow(p.CutterBackoff);
    m.RingX = narrow(p.CaliRingX);
    m.RingY = narrow(p.CaliRingY);
    m.RingZ = narrow(p.CaliRingZ);
    m.ToolChangeFastDownLen = narrow(p.FastToolChangeDown);
    m.algz = narrow(p.CutterAlignerAbsZ);
    m.algx = narrow(p.CutterAlignerX);
    m.algy = narrow(p.CutterAlignerY);
    m.Axis = p.Axis;
    m.HRot = narrow(p.AngleComp);
    m.PinRadiu = narrow(p.CaliDiscStickDiameter);
    m.ToolRadiu = narrow(p.CaliStickDiameter);
    m.SlowToolChangeFeed = narrow(p.SlowToolChangeFeed);
    m.FastToolChangeFeed = narrow(p.FastToolChangeFeed);
    m.BackToolId = p.ReservedCutterNo;
    m.AdjustToolId = p.CaliStickToolNumber;
    // The parameter record holds the count as a double; the fraction is dropped, so 12.9 becomes
    // 12.
    m.ToolCount = int(std::trunc(p.TotalToolSum));
    qDebug("read tools:[%f]", p.TotalToolSum);
    for (int i = 0; i < CNC_CUTTER_SLOTS; ++i) {
        // Cutter is indexed from 0 and tool ids start at 1, so slot 0 is tool 1. A tool already in
        // the record gets a new position and keeps its other fields, a missing one is added, and
        // tools with ids above the slot count are left alone.
        if (ZyToolRecord *tool = toolById(m, i + 1)) {
            tool->x = narrow(p.Cutter[i].x);
            tool->y = narrow(p.Cutter[i].y);
            qDebug("tool x:[%f], id:[%i]", double(tool->x), tool->tId);
        } else {
            ZyToolRecord added;
            added.tId = i + 1;
            added.x = narrow(p.Cutter[i].x);
            added.y = narrow(p.Cutter[i].y);
            m.tools.push_back(added);
            qDebug("current tool id:[%i]", added.tId);
        }
    }
    m.G54X = narrow(p.g54.x);
    m.G54Y = narrow(p.g54.y);
    m.G54Z = narrow(p.g54.z);
    m.G54A = narrow(p.g54.a);
    // The jig angles have no parameter of their own: JigA and JigB are read from G54 A and B, and
    // a write sends them back through the same two fields.
    m.JigA = narrow(p.g54.a);
    m.G54B = narrow(p.g54.b);
    m.JigB = narrow(p.g54.b);
    m.JigInvertStep = narrow(p.CaliRingHeight);
    // Any nonzero flag counts as on, and a write sends back exactly 1 or 0.
    m.enableHComp = p.EnableAngleComp != 0;
    m.EnableYComp = p.EnableYComp != 0;
    m.YOffset = narrow(p.YAxisOffset);
    m.DisableDoorProtect = p.DisableDoorProtect != 0;
    m.disNePressureDectection = p.DisableVacuumCleaner != 0;
    qDebug("get rotate compansate value:[%f], read data:[%f]", double(m.AngleCoef), p.AngleCoef);
    // Anything below 0.1, zero and negative values included, is replaced with 0.5: 0.05 becomes
    // 0.5, while 0.1 itself is kept. A write copies the record's value as it stands, so the
    // replacement then goes into the parameters too.
    m.AngleCoef = p.AngleCoef < 0.1 ? 0.5f : narrow(p.AngleCoef);
    m.AirPresureProtectTime = narrow(p.AirPresureProtectTime);
    m.MoxueOffset = narrow(p.MoxueOffset);
    m.machineType = p.MachineModelNo;
    m.SpindleDiameter = narrow(p.SpindleDiameter);
    m.SpindleLength = narrow(p.SpindleLength);
    m.CaliRingInnerDiameter = narrow(p.CaliRingInnerDiameter);
    m.CaliRingOuterDiameter = narrow(p.CaliRingOuterDiameter);
    m.CaliDiscInnerSideLen = narrow(p.CaliDiscInnerSideLen);
    m.CaliDiscSideOffset = narrow(p.CaliDiscSideOffset);
    m.FastProbeSpeed = narrow(p.FastProbeSpeed);
    m.SlowProbeSpeed = narrow(p.SlowProbeSpeed);
    m.LastCutterLength = narrow(p.LastCutterLength);
    m.LastCutterNo = p.LastCutterNo;
}

void ZyDataMngr::copyUIDataToMData(std::shared_ptr<ZyMachineData> record, _CNCMachineParams *params)
{
    if (!record || !params)
        return;
    ZyMachineData &m = *record;
    _CNCMachineParams &p = *params;

    qDebug("%s: 1, jigx %.3f, jigy %.3f", Q_FUNC_INFO, p.CaliDiscCenterX, p.CaliDiscCenterY);
    p.CaliDiscCenterX = widen(m.JigX);
    p.CaliDiscCenterY = widen(m.JigY);
    qDebug("%s: 2, jigx %.3f, jigy %.3f", Q_FUNC_INFO, p.CaliDiscCenterX, p.CaliDiscCenterY);
    p.CutterBackoff = widen(m.ClipOffset);
    qDebug("rest value:[%f]", p.CutterBackoff);
    // A disc centre Z this close to 0 was never measured: keep the controller's.
    if (std::fabs(widen(m.JigZ)) > 0.1)
        p.CaliDiscCenterZ = widen(m.JigZ);
    p.CaliRingX = widen(m.RingX);
    p.CaliRingY = widen(m.RingY);
    p.CaliRingZ = widen(m.RingZ);
    // Derived on each write as half the size of RingZ, whatever its sign: a RingZ of -80 gives 40.
    // The ToolChangeFastDownLen filled by a read is not used here.
    p.FastToolChangeDown = widen(std::fabs(m.RingZ) * 0.5f);
    p.CutterAlignerAbsZ = widen(m.algz);
    p.CutterAlignerX = widen(m.algx);
    p.CutterAlignerY = widen(m.algy);
    p.Axis = m.Axis;
    p.AngleComp = widen(m.HRot);
    p.CaliDiscStickDiameter = widen(m.PinRadiu);
    p.CaliStickDiameter = widen(m.ToolRadiu);
    p.FastToolChangeFeed = widen(m.FastToolChangeFeed);
    p.SlowToolChangeFeed = widen(m.SlowToolChangeFeed);
    p.ReservedCutterNo = m.BackToolId;
    p.CaliStickToolNumber = m.AdjustToolId;
    p.TotalToolSum = double(m.ToolCount);
    for (const ZyToolRecord &tool : m.tools) {
        // The id less one becomes the array index, so ids outside 1 to CNC_CUTTER_SLOTS must be
        // skipped or the write would land outside Cutter. Slots with no tool in the record keep
        // the position they had.
        if (tool.tId < 1 || tool.tId > CNC_CUTTER_SLOTS)
            continue;
        p.Cutter[tool.tId - 1].x = widen(tool.x);
        p.Cutter[tool.tId - 1].y = widen(tool.y);
    }
    p.MachineModelNo = m.machineType;
    // The work offset is the disc centre plus the ring position, and type 41 adds MoxueOffset.
    // With JigX 100, RingX 5.5 and MoxueOffset 0.25, type 41 gets 105.75 and the other types
    // 105.5.
    m.G54X = m.machineType == 41 ? m.JigX + m.RingX + m.MoxueOffset : m.JigX + m.RingX;
    m.G54Y = m.JigY + m.RingY;
    m.G54Z = m.JigZ;
    m.G54A = m.JigA;
    m.G54B = m.JigB;
    // These read the record's G54 fields, so they must come after the assignments above; moved
    // earlier they would send the offsets of the previous read or write.
    p.g54.x = widen(m.G54X);
    p.g54.y = widen(m.G54Y);
    p.g54.z = widen(m.G54Z);
    qDebug("current saved g54 value:[%f]", p.g54.z);
    p.g54.a = widen(m.G54A);
    p.g54.b = widen(m.G54B);
    p.CaliRingHeight = widen(m.JigInvertStep);
    p.EnableAngleComp = m.enableHComp ? 1 : 0;
    p.EnableYComp = m.EnableYComp ? 1 : 0;
    p.YAxisOffset = widen(m.YOffset);
    p.DisableDoorProtect = m.DisableDoorProtect ? 1 : 0;
    p.DisableVacuumCleaner = m.disNePressureDectection ? 1 : 0;
    p.AngleCoef = widen(m.AngleCoef);
    p.MoxueOffset = widen(m.MoxueOffset);
    p.AirPresureProtectTime = widen(m.AirPresureProtectTime);
    qDebug("[%f]", p.AngleCoef);
    p.SpindleDiameter = widen(m.SpindleDiameter);
    p.SpindleLength = widen(m.SpindleLength);
    p.CaliRingInnerDiameter = widen(m.CaliRingInnerDiameter);
    p.CaliRingOuterDiameter = widen(m.CaliRingOuterDiameter);
    p.CaliDiscInnerSideLen = widen(m.CaliDiscInnerSideLen);
    p.CaliDiscSideOffset = widen(m.CaliDiscSideOffset);
    p.FastProbeSpeed = widen(m.FastProbeSpeed);
    p.SlowProbeSpeed = widen(m.SlowProbeSpeed);
    p.LastCutterLength = widen(m.LastCutterLength);
    p.LastCutterNo = m.LastCutterNo;
}

} // namespace ZyCNC
