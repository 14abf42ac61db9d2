/*
 * Pins down the driver's plain data and lookup functions without running a job: record defaults,
 * copying and subtracting, state names and the set of reported error codes. The last group builds
 * real driver objects but opens no port, so it sees only the state they start in. A runtime record
 * carries its message text as a bare pointer, so the tests supply the character arrays themselves
 * and check both the pointer and the text after each call.
 */
#include "Brannok.h"
#include "TestSupport.h"
#include "Tarn/CTarn.h"

#include <cstring>

using namespace ZyCNCLib;

TEST(MachineParams, DefaultsAreTheDriversValues)
{
    // A const object without an initializer compiles only if the type supplies its own defaults,
    // so nothing here depends on leftover memory.
    const _CNCMachineParams p;
    const struct {
        const char* name;
        // Integers and flags are widened to double so that one table and one loop can hold every
        // row; small whole numbers convert exactly.
        double value, expected;
    } rows[] = {
        {"SpindleDiameter", p.SpindleDiameter, 11.0},
        {"SpindleLength", p.SpindleLength, 22.0},
        {"CaliRingInnerDiameter", p.CaliRingInnerDiameter, 7.0},
        {"CaliRingOuterDiameter", p.CaliRingOuterDiameter, 15.0},
        {"CaliRingHeight", p.CaliRingHeight, 1.0},
        {"CaliStickDiameter", p.CaliStickDiameter, 4.0},
        {"Cutter0.x", p.Cutter[0].x, 6.5},
        {"Cutter0.y", p.Cutter[0].y, 57.0},
        {"Cutter1.y", p.Cutter[1].y, 70.0},
        {"Cutter2.x", p.Cutter[2].x, -6.5},
        {"Cutter3.y", p.Cutter[3].y, 57.0},
        {"Cutter4.x", p.Cutter[4].x, 0.0},
        {"Cutter15.y", p.Cutter[15].y, 0.0},
        {"CaliDiscStickDiameter", p.CaliDiscStickDiameter, 6.0},
        {"CaliDiscInnerSideLen", p.CaliDiscInnerSideLen, 66.0},
        {"CaliDiscSideOffset", p.CaliDiscSideOffset, 86.0},
        {"CutterAlignerX", p.CutterAlignerX, 1.0},
        {"CutterAlignerY", p.CutterAlignerY, -25.0},
        {"FastProbeSpeed", p.FastProbeSpeed, 300.0},
        {"SlowProbeSpeed", p.SlowProbeSpeed, 50.0},
        {"TotalToolSum", p.TotalToolSum, 4.0},
        {"CaliRingX", p.CaliRingX, static_cast<double>(6.82f)},
        {"CaliRingY", p.CaliRingY, static_cast<double>(45.616f)},
        {"CaliRingZ", p.CaliRingZ, static_cast<double>(-56.132f)},
        {"CutterBackoff", p.CutterBackoff, 3.0},
        {"CaliDiscCenterX", p.CaliDiscCenterX, 94.498},
        {"CaliDiscCenterY", p.CaliDiscCenterY, 28.15},
        {"CaliDiscCenterZ", p.CaliDiscCenterZ, -81.175},
        {"g54.b", p.g54.b, 0.0},
        {"CaliStickToolNumber", double(p.CaliStickToolNumber), 4},
        {"ReservedCutterNo", double(p.ReservedCutterNo), 4},
        {"FastToolChangeFeed", p.FastToolChangeFeed, 300.0},
        {"SlowToolChangeFeed", p.SlowToolChangeFeed, 50.0},
        {"FastToolChangeDown", p.FastToolChangeDown, 28.0},
        {"CutterAlignerAbsZ", p.CutterAlignerAbsZ, -53.965},
        {"LastCutterLength", p.LastCutterLength, 0.0},
        {"LastCutterNo", double(p.LastCutterNo), 0},
        {"AngleComp", p.AngleComp, 0.0},
        {"Axis", double(p.Axis), 1},
        {"EnableAngleComp", double(p.EnableAngleComp), 1},
        {"EnableYComp", double(p.EnableYComp), 1},
        {"YAxisOffset", p.YAxisOffset, 0.0},
        {"DisableDoorProtect", double(p.DisableDoorProtect), 0},
        {"DisableVacuumCleaner", double(p.DisableVacuumCleaner), 0},
        {"AngleCoef", p.AngleCoef, 0.5},
        {"MoxueOffset", p.MoxueOffset, 0.0},
        {"MachineModelNo", double(p.MachineModelNo), 0},
        {"AirPresureProtectTime", p.AirPresureProtectTime, 6.0},
        {"VelocityMax[0]", p.VelocityMax[0], 3000.0},
        {"VelocityMax[5]", p.VelocityMax[5], 3000.0},
        {"AccelMax[0]", p.AccelMax[0], 1000.0},
        {"AccelMax[5]", p.AccelMax[5], 1000.0},
        {"JunctionAccel", p.JunctionAccel, 100000.0},
        {"JunctionDec", p.JunctionDec, 0.03},
        {"MinToolLength", p.MinToolLength, 0.0},
    };
    // The comparison is exact on purpose. A tolerance would hide the difference between 6.82f and
    // 6.82, which is less than a millionth.
    for (const auto& r : rows)
        EXPECT_EQ(r.value, r.expected) << r.name;
    EXPECT_NE(p.CaliRingX, 6.82);  // widened from single precision
}

TEST(RuntimeRecord, DefaultIsAllZeroWithoutBuffer)
{
    const _CNCRuntimeCoefs r;
    // Null means that no text buffer is attached. CopyCNCRuntime treats such a destination
    // differently from one that has its own buffer.
    EXPECT_EQ(r.erMsg, nullptr);
    EXPECT_EQ(r.workingStatus, 0);
    EXPECT_EQ(r.mpo.x, 0.0);
    EXPECT_EQ(r.runTimeEstimate, 0.0);
}

TEST(CopyCNCRuntime, KeepsTheDestinationsBufferAndCopiesTheText)
{
    char srcText[CNC_RUNTIME_MSG_SIZE] = "spindle";
    // The old text is one character longer than "spindle", so a copy that forgot the terminator
    // would show up as "spindlet".
    char dstText[CNC_RUNTIME_MSG_SIZE] = "old text";
    _CNCRuntimeCoefs src;
    src.erMsg = srcText;
    src.erSt = 213;
    src.mpo.z = -12.5;
    _CNCRuntimeCoefs dst;
    dst.erMsg = dstText;
    CopyCNCRuntime(&dst, &src);
    // Assigning the whole record would replace this pointer with the source's. The destination
    // must keep its own array while the other fields are overwritten.
    EXPECT_EQ(dst.erMsg, dstText);
    EXPECT_STREQ(dstText, "spindle");
    EXPECT_EQ(dst.erSt, 213);
    EXPECT_EQ(dst.mpo.z, -12.5);

    // An empty message has to overwrite the previous one; if it were skipped, "spindle" would
    // still be there.
    srcText[0] = '\0';
    CopyCNCRuntime(&dst, &src);
    EXPECT_STREQ(dstText, "");
}

TEST(CopyCNCRuntime, WithoutABufferTheDestinationSharesTheSources)
{
    char srcText[CNC_RUNTIME_MSG_SIZE] = "x";
    _CNCRuntimeCoefs src;
    src.erMsg = srcText;
    _CNCRuntimeCoefs dst;
    CopyCNCRuntime(&dst, &src);
    // Only the pointer is handed over here, so the destination's text is valid only as long as the
    // source's array lives.
    EXPECT_EQ(dst.erMsg, srcText);
}

TEST(CopyCNCRuntime, NullPointersChangeNothingAndAnUnterminatedTextStaysBounded)
{
    char dstText[CNC_RUNTIME_MSG_SIZE] = "keep";
    _CNCRuntimeCoefs dst;
    dst.erMsg = dstText;
    dst.line = 7;
    CopyCNCRuntime(&dst, nullptr);
    // The filled record is now the source and the destination is null. The two checks below cover
    // both calls.
    CopyCNCRuntime(nullptr, &dst);
    EXPECT_EQ(dst.line, 7);
    EXPECT_STREQ(dstText, "keep");

    char full[CNC_RUNTIME_MSG_SIZE];
    std::memset(full, 'm', sizeof full);  // no terminator at all
    _CNCRuntimeCoefs src;
    src.erMsg = full;
    CopyCNCRuntime(&dst, &src);
    // The copy stops one character short of the buffer size and ends the text itself. Without that
    // terminator, strlen would run past the array.
    EXPECT_EQ(std::strlen(dstText), CNC_RUNTIME_MSG_SIZE - 1);

    // A source record without text counts as an empty message: the destination's buffer stays
    // attached and is cleared, whereas a null record leaves it untouched.
    src.erMsg = nullptr;
    CopyCNCRuntime(&dst, &src);
    EXPECT_EQ(dst.erMsg, dstText);
    EXPECT_STREQ(dstText, "");
}

TEST(Positions, CopyAndOffset)
{
    const _CNCPOS a{1, 2, 3, 4, 5};
    const _CNCPOS b{0.5, -1, 3, 10, 0};
    _CNCPOS c;
    PositionCopy(&a, &c);
    EXPECT_EQ(c.b, 5);
    // The result is the second argument minus the third, axis by axis: x is 1 - 0.5 = 0.5, y is 2
    // - (-1) = 3 and a is 4 - 10 = -6.
    positionOffset(&c, &a, &b);
    EXPECT_EQ(c.x, 0.5);
    EXPECT_EQ(c.y, 3);
    EXPECT_EQ(c.z, 0);
    EXPECT_EQ(c.a, -6);
    EXPECT_EQ(c.b, 5);
}

TEST(StateNames, ControllerAndWorkingStates)
{
    const struct {
        int value;
        const char* name;
    } cm[] = {{0, "INITIALIZING"}, {1, "READY"}, {2, "ALARM"}, {3, "PROGRAM_STOP"}, {4, "PROGRAM_END"},
              {5, "RUN"}, {6, "HOLD"}, {7, "PROBE"}, {8, "CYCLE"}, {9, "HOMING"}, {10, "JOG"},
              {11, "SHUTDOWN"}, {12, "TOOL_CHANGE"}, {13, "SPINDLE"}, {14, "CUTTER_ALIGNING"}};
    // The name functions take no buffer size, so the caller must provide enough room. The longest
    // name here, CNC_AUTO_CALIBRATION, needs 21 bytes with its terminator.
    char out[30];
    for (const auto& r : cm) {
        // Stops the test on failure, because a refused value leaves the buffer unwritten and the
        // comparison would read the previous name, or uninitialized memory in the first round.
        ASSERT_TRUE(getCMStateString(static_cast<cmCombinedState>(r.value), out));
        EXPECT_STREQ(out, r.name);
    }
    const struct {
        int value;
        const char* name;
    } ws[] = {{0, "CNC_FREE_RUN"}, {1, "CNC_AUTO_CALIBRATION"}, {2, "CNC_WORKING"},
              {3, "CNC_PAUSING"}, {4, "CNC_EMAGENCY"}, {5, "CNC_Initializing"}};
    for (const auto& r : ws) {
        ASSERT_TRUE(getCNCWorkingStateString(static_cast<WorkingStatus>(r.value), out));
        EXPECT_STREQ(out, r.name);
    }
}

TEST(StateNames, OutOfRangeOrNullLeavesTheBufferAlone)
{
    char out[30] = "untouched";
    // 15 and 6 are the first values past the two tables above, and -1 lies just below them, so
    // both ends of each range are tried.
    EXPECT_FALSE(getCMStateString(static_cast<cmCombinedState>(15), out));
    EXPECT_FALSE(getCMStateString(static_cast<cmCombinedState>(-1), out));
    EXPECT_FALSE(getCNCWorkingStateString(static_cast<WorkingStatus>(6), out));
    EXPECT_FALSE(getCNCWorkingStateString(static_cast<WorkingStatus>(-1), out));
    EXPECT_STREQ(out, "untouched");
    // The state is a valid one, so only the null buffer can cause the refusal.
    EXPECT_FALSE(getCMStateString(CM_RUN, nullptr));
}

TEST(ErrorCodes, TheDriverReportsExactly43Codes)
{
    int count = 0;
    for (int code = -10; code < 1000; ++code)
        count += isReportedCNCError(code) ? 1 : 0;
    EXPECT_EQ(count, 43);
    // The count alone would miss a set of the right size with the wrong members. These samples sit
    // beside accepted codes: 179 is refused and 180 accepted, and 203 is accepted between 202 and
    // 204.
    for (int code : {-1, 11, 179, 192, 201, 202, 204, 212, 214, 220, 239})
        EXPECT_FALSE(isReportedCNCError(code)) << code;
    for (int code : {0, 1, 10, 180, 191, 203, 213, 221, 238})
        EXPECT_TRUE(isReportedCNCError(code)) << code;
}

namespace {
// The registration test only compares addresses, so the bodies can stay empty; they exist because
// an object needs every pure virtual method defined.
class NullCallback : public Tarn_IF {
public:
    void onMessage(const char*, int) override {}
    void onRuntime(_CNCRuntimeCoefs*) override {}
    void onError(CNCError) override {}
    void onProbeResult(const CNCPrbResult*) override {}
    void onConnectionChanged(bool) override {}
    void onIoChanged(int, bool) override {}
};
}  // namespace

class DriverObject : public TarnTest::DriverTest {};

TEST_F(DriverObject, ANewObjectIsInitialisingWithNothingOpen)
{
    CTarn* cnc = InstansceCNC();
    ASSERT_NE(cnc, nullptr);
    _CNCRuntimeCoefs r;
    char text[CNC_RUNTIME_MSG_SIZE] = "stale";
    // With its own buffer attached, the record must come back with the same pointer and "stale"
    // replaced by an empty text.
    r.erMsg = text;
    cnc->getRuntimeCoefs(&r);
    EXPECT_EQ(r.workingStatus, CNC_Initializing);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(r.erMsg, text);
    EXPECT_FALSE(cnc->isPortOpen());
    EXPECT_TRUE(cnc->reserved26());
    EXPECT_EQ(cnc->reserved36(nullptr), 0);
    delete cnc;  // through the interface: the object closes and frees its own members
}

TEST_F(DriverObject, NullCallbackWithdrawsTheRegistration)
{
    Brannok cnc;
    NullCallback a, b;
    cnc.setCallBack(&a);
    EXPECT_EQ(cnc.callback(), &a);
    // Null is a real value for the setter, not ignored input: it clears the stored pointer, and a
    // later registration still takes effect.
    cnc.setCallBack(nullptr);
    EXPECT_EQ(cnc.callback(), nullptr);
    cnc.setCallBack(&b);
    EXPECT_EQ(cnc.callback(), &b);
}

TEST_F(DriverObject, PositionGettersIgnoreNullAndStartAtZero)
{
    Brannok cnc;
    // Starting from 9 proves that the getter wrote the zero.
    _CNCPOS p{9, 9, 9, 9, 9};
    cnc.getWorkPosition(&p);
    EXPECT_EQ(p.x, 0.0);
    // The null calls have no result to compare; they pass by returning normally.
    cnc.getWorkPosition(nullptr);
    cnc.getMachinePosition(nullptr);
    cnc.getRuntimeCoefs(nullptr);
}
