// The copies between a machine record and the controller's parameter record, row by row.
#include "jobpage/ZyDataMngr.h"
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using ZyCNC::ZyDataMngr;
using ZyCNC::ZyMachineData;
using ZyCNC::ZyToolRecord;
using P = _CNCMachineParams;
using M = ZyMachineData;

namespace {

// The kind of a row picks the sample values that `valuesOf` feeds through the copy; it has no
// effect on the copy itself.
enum class Kind { Real, Int, Switch };

// One pair of matching members, reached through setters and getters. Each passes a double,
// whatever the member's own type, so float, integer and switch members fit in one table and one
// test body serves them.
struct Row
{
    const char *name;
    // Has to suit both members: a fractional sample in an integer member would be cut off by the
    // setter's cast, and the comparison would then fail.
    Kind kind;
    std::function<void(P &, double)> setParam;
    std::function<double(const P &)> param;
    std::function<void(M &, double)> setField;
    std::function<double(const M &)> field;
};

// Builds a row from two member names. The setters cast the double to the member's own type through
// `decltype`. The parameter may be a nested member: `ZY_ROW(Real, G54X, g54.x)` writes `p.g54.x`
// and gets the name "G54X_g54.x".
#define ZY_ROW(kind, field, parameter)                                                                             \
    Row{#field "_" #parameter, Kind::kind,                                                                        \
        [](P &p, double v) { p.parameter = decltype(p.parameter)(v); },                                            \
        [](const P &p) { return double(p.parameter); },                                                            \
        [](M &m, double v) { m.field = decltype(m.field)(v); },                                                    \
        [](const M &m) { return double(m.field); }}

// Rows copied in both directions without anything derived on the way.
const Row kBothWays[] = {
    ZY_ROW(Real, JigX, CaliDiscCenterX),
    ZY_ROW(Real, JigY, CaliDiscCenterY),
    ZY_ROW(Real, ClipOffset, CutterBackoff),
    ZY_ROW(Real, RingX, CaliRingX),
    ZY_ROW(Real, RingY, CaliRingY),
    ZY_ROW(Real, RingZ, CaliRingZ),
    ZY_ROW(Real, algz, CutterAlignerAbsZ),
    ZY_ROW(Real, algx, CutterAlignerX),
    ZY_ROW(Real, algy, CutterAlignerY),
    ZY_ROW(Int, Axis, Axis),
    ZY_ROW(Real, HRot, AngleComp),
    ZY_ROW(Real, PinRadiu, CaliDiscStickDiameter),
    ZY_ROW(Real, ToolRadiu, CaliStickDiameter),
    ZY_ROW(Real, SlowToolChangeFeed, SlowToolChangeFeed),
    ZY_ROW(Real, FastToolChangeFeed, FastToolChangeFeed),
    ZY_ROW(Int, BackToolId, ReservedCutterNo),
    ZY_ROW(Int, AdjustToolId, CaliStickToolNumber),
    ZY_ROW(Real, JigInvertStep, CaliRingHeight),
    ZY_ROW(Switch, enableHComp, EnableAngleComp),
    ZY_ROW(Switch, EnableYComp, EnableYComp),
    ZY_ROW(Real, YOffset, YAxisOffset),
    ZY_ROW(Switch, DisableDoorProtect, DisableDoorProtect),
    ZY_ROW(Switch, disNePressureDectection, DisableVacuumCleaner),
    ZY_ROW(Real, AngleCoef, AngleCoef),
    ZY_ROW(Real, AirPresureProtectTime, AirPresureProtectTime),
    ZY_ROW(Real, MoxueOffset, MoxueOffset),
    ZY_ROW(Int, machineType, MachineModelNo),
    ZY_ROW(Real, SpindleDiameter, SpindleDiameter),
    ZY_ROW(Real, SpindleLength, SpindleLength),
    ZY_ROW(Real, CaliRingInnerDiameter, CaliRingInnerDiameter),
    ZY_ROW(Real, CaliRingOuterDiameter, CaliRingOuterDiameter),
    ZY_ROW(Real, CaliDiscInnerSideLen, CaliDiscInnerSideLen),
    ZY_ROW(Real, CaliDiscSideOffset, CaliDiscSideOffset),
    ZY_ROW(Real, FastProbeSpeed, FastProbeSpeed),
    ZY_ROW(Real, SlowProbeSpeed, SlowProbeSpeed),
    ZY_ROW(Real, LastCutterLength, LastCutterLength),
    ZY_ROW(Int, LastCutterNo, LastCutterNo),
};

// Rows the read copies whose write form is derived (tested one by one below).
const Row kReadOnly[] = {
    ZY_ROW(Real, ToolChangeFastDownLen, FastToolChangeDown),
    ZY_ROW(Real, G54X, g54.x),
    ZY_ROW(Real, G54Y, g54.y),
    ZY_ROW(Real, G54Z, g54.z),
    ZY_ROW(Real, G54A, g54.a),
    ZY_ROW(Real, JigA, g54.a),
    ZY_ROW(Real, G54B, g54.b),
    ZY_ROW(Real, JigB, g54.b),
    ZY_ROW(Real, JigZ, CaliDiscCenterZ),
};

#undef ZY_ROW

// Two different values per kind, so a member that merely keeps its default cannot pass both
// rounds. The real samples 12.375 and 0.75 have exact binary forms and survive a trip through a
// float unchanged. Both also lie above the 0.1 limits that the read applies to `AngleCoef` and the
// write to `JigZ`.
std::vector<double> valuesOf(Kind kind)
{
    switch (kind) {
    case Kind::Real:
        return {12.375, 0.75};
    case Kind::Int:
        return {7, 41};
    case Kind::Switch:
        return {1, 0};
    }
    // Reached only by a value outside the enum; the row tests would then loop over nothing.
    return {};
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised test, so
// the dot of a nested parameter is replaced: "G54X_g54.x" becomes "G54X_g54_x".
std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name = info.param.name;
    for (char &c : name)
        if (c == '.')
            c = '_';
    return name;
}

// Reading and writing have separate fixtures because they run over different tables: the read
// takes both, the write only the plain one.
class ReadRow : public ::testing::TestWithParam<Row>
{
};
class WriteRow : public ::testing::TestWithParam<Row>
{
};

} // namespace

TEST_P(ReadRow, ControllerValueReachesTheRecord)
{
    const Row &row = GetParam();
    for (double v : valuesOf(row.kind)) {
        // A new record and new parameters for each value keep the result of the first round from
        // passing as that of the second.
        auto record = std::make_shared<M>();
        P params;
        row.setParam(params, v);
        ZyDataMngr::copyMDataToUI(record, &params);
        EXPECT_DOUBLE_EQ(row.field(*record), v) << row.name << " = " << v;
    }
}

TEST_P(WriteRow, RecordValueReachesTheController)
{
    const Row &row = GetParam();
    for (double v : valuesOf(row.kind)) {
        auto record = std::make_shared<M>();
        P params;
        // Only this member is set and the rest of the record stays at its defaults, so the value
        // found in the parameter must have come from it.
        row.setField(*record, v);
        ZyDataMngr::copyUIDataToMData(record, &params);
        EXPECT_DOUBLE_EQ(row.param(params), v) << row.name << " = " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ReadRow, ::testing::ValuesIn(kBothWays), rowName);
INSTANTIATE_TEST_SUITE_P(ReadOnly, ReadRow, ::testing::ValuesIn(kReadOnly), rowName);
// `kReadOnly` is left out here because the write would not hand those values through. A `G54X` set
// in the record, for example, is replaced by a sum that includes `JigX` and `RingX` before it
// reaches `g54.x`.
INSTANTIATE_TEST_SUITE_P(BothWays, WriteRow, ::testing::ValuesIn(kBothWays), rowName);

TEST(DataMngr, DefaultParameterRecord)
{
    const P p = ZyDataMngr::defaultParams();
    EXPECT_EQ(p.SpindleDiameter, 11.0);
    EXPECT_EQ(p.Cutter[0].x, 6.5);
    EXPECT_EQ(p.Cutter[1].y, 70.0);
    EXPECT_EQ(p.Cutter[2].x, -6.5);
    EXPECT_EQ(p.Cutter[3].y, 57.0);
    for (int i = 4; i < CNC_CUTTER_SLOTS; ++i)
        EXPECT_EQ(p.Cutter[i].x + p.Cutter[i].y + p.Cutter[i].reserved, 0.0);
    // The expected value is widened from a float, since the double 6.82 and `double(6.82f)` differ
    // in their low digits and an exact comparison with 6.82 would fail.
    EXPECT_EQ(p.CaliRingX, double(6.82f));
    EXPECT_EQ(p.CaliRingZ, double(-56.132f));
    EXPECT_EQ(p.Axis, 1);
    EXPECT_EQ(p.AngleCoef, 0.5);
    // The three fields only a read fills.
    EXPECT_EQ(p.MoxueOffset, 0.0);
    EXPECT_EQ(p.MachineModelNo, 0);
    EXPECT_EQ(p.MinToolLength, 0.0);
    EXPECT_EQ(p.VelocityMax[5], 3000.0);
    // Compared with a plain double, unlike the ring position above: this default has not passed
    // through a float.
    EXPECT_EQ(p.JunctionDec, 0.03);
}

// Both directions must accept a null record and return without using it. `Axis` is set by hand so
// that a write which went on regardless would show.
TEST(DataMngr, EmptyRecordChangesNothing)
{
    P params;
    params.Axis = 5;
    ZyDataMngr::copyMDataToUI(nullptr, &params);
    ZyDataMngr::copyUIDataToMData(nullptr, &params);
    EXPECT_EQ(params.Axis, 5);
}

struct AngleCase
{
    const char *name;
    double parameter;
    float expected;
};
class AngleCoefRead : public ::testing::TestWithParam<AngleCase>
{
};
// The limit itself is kept: 0.1 reads as 0.1 and 0.8 as 0.8, while 0.05 and 0 are both replaced by
// 0.5. The replacement happens in the record.
TEST_P(AngleCoefRead, BelowOneTenthReadsAsHalf)
{
    auto record = std::make_shared<M>();
    P params;
    params.AngleCoef = GetParam().parameter;
    ZyDataMngr::copyMDataToUI(record, &params);
    EXPECT_FLOAT_EQ(record->AngleCoef, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, AngleCoefRead,
                         ::testing::Values(AngleCase{"Small", 0.05, 0.5f}, AngleCase{"Tenth", 0.1, 0.1f},
                                           AngleCase{"Zero", 0.0, 0.5f}, AngleCase{"Large", 0.8, 0.8f}),
                         [](const auto &info) { return std::string(info.param.name); });

struct JigZCase
{
    const char *name;
    float jigZ;
    // True if the record's value should replace the one in the parameters, false if the write
    // should skip it.
    bool written;
};
class JigZWrite : public ::testing::TestWithParam<JigZCase>
{
};
// The test goes by magnitude, so the sign does not matter: 0.05 and -0.09 leave -81.5 in place,
// while -0.11 and 0.1 overwrite it. A record whose `JigZ` is still about zero therefore cannot
// wipe out a position the parameters already hold.
TEST_P(JigZWrite, NearZeroKeepsTheControllersValue)
{
    auto record = std::make_shared<M>();
    record->JigZ = GetParam().jigZ;
    P params;
    params.CaliDiscCenterZ = -81.5;
    ZyDataMngr::copyUIDataToMData(record, &params);
    // The written value is a widened float, so the expectation is widened in the same way to
    // compare exactly.
    EXPECT_EQ(params.CaliDiscCenterZ, GetParam().written ? double(GetParam().jigZ) : -81.5);
}
INSTANTIATE_TEST_SUITE_P(Cases, JigZWrite,
                         ::testing::Values(JigZCase{"Plus005", 0.05f, false}, JigZCase{"Minus009", -0.09f, false},
                                           JigZCase{"Minus011", -0.11f, true}, JigZCase{"Tenth", 0.1f, true},
                                           JigZCase{"Measured", -85.106f, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The write takes the length from `RingZ` with its sign turned: -58.876 gives 58.876 * 0.5 =
// 29.438. The 99 in `ToolChangeFastDownLen` is there to prove that the record's own field is
// ignored.
TEST(DataMngr, FastDownIsHalfTheRingDepth)
{
    auto record = std::make_shared<M>();
    record->RingZ = -58.876f;
    record->ToolChangeFastDownLen = 99.0f;
    P params;
    ZyDataMngr::copyUIDataToMData(record, &params);
    EXPECT_EQ(params.FastToolChangeDown, double(58.876f * 0.5f));
    // The tolerance covers the gap between the decimal 29.438 and half of the nearest float to
    // 58.876.
    EXPECT_NEAR(params.FastToolChangeDown, 29.438, 1e-5);
}

TEST(DataMngr, ToolCountTruncatesTowardZeroAndWritesBack)
{
    // 4.9 tells truncation from rounding, which would give 5, and -1.5 tells it from rounding
    // down, which would give -2.
    for (auto [sum, count] : {std::pair{4.9, 4}, std::pair{-1.5, -1}, std::pair{16.0, 16}}) {
        auto record = std::make_shared<M>();
        P params;
        params.TotalToolSum = sum;
        ZyDataMngr::copyMDataToUI(record, &params);
        EXPECT_EQ(record->ToolCount, count) << sum;
    }
    auto record = std::make_shared<M>();
    record->ToolCount = 6;
    P params;
    ZyDataMngr::copyUIDataToMData(record, &params);
    EXPECT_EQ(params.TotalToolSum, 6.0);
}

// Slot i belongs to the tool with id i + 1. The read updates the position of a tool it finds by id
// and appends one for an id it does not find.
TEST(DataMngr, ReadFillsEverySlotsToolAndAddsTheMissingOnes)
{
    auto record = std::make_shared<M>();
    // Tools that a new record may already hold would upset the count and the fixed indexes used
    // below.
    record->tools.clear();
    // Ids 7 and 9 to 16 are left out so the read has to add them; 0 and 17 lie just outside the
    // range on either side.
    for (int id : {1, 2, 3, 4, 5, 6, 8, 0, 17}) {
        ZyToolRecord tool;
        tool.tId = id;
        tool.x = 100.0f + id;
        tool.currentTime = 30 + id;
        tool.lifeTime = 500;
        record->tools.push_back(tool);
    }
    P params;
    for (int i = 0; i < CNC_CUTTER_SLOTS; ++i) {
        // Each slot gets its own pair, so a shift by one would show: tool 3 must receive slot 2,
        // which is 2.25 and -2.5.
        params.Cutter[i].x = i + 0.25;
        params.Cutter[i].y = -i - 0.5;
    }
    ZyDataMngr::copyMDataToUI(record, &params);

    ASSERT_EQ(record->tools.size(), 9u + 9u); // ids 7 and 9 to 16 appended
    for (int id = 1; id <= 16; ++id) {
        // Looked up by id, because appended tools stand behind the original ones and the list is
        // not in id order.
        const auto it = std::find_if(record->tools.begin(), record->tools.end(),
                                     [id](const ZyToolRecord &t) { return t.tId == id; });
        ASSERT_NE(it, record->tools.end()) << id;
        EXPECT_FLOAT_EQ(it->x, float(id - 1 + 0.25)) << id;
        EXPECT_FLOAT_EQ(it->y, float(-(id - 1) - 0.5)) << id;
    }
    const auto seven = std::find_if(record->tools.begin(), record->tools.end(),
                                    [](const ZyToolRecord &t) { return t.tId == 7; });
    // An added tool gets its position from the slot and keeps the service times of a new
    // `ZyToolRecord`.
    EXPECT_EQ(seven->currentTime, ZyToolRecord().currentTime);
    EXPECT_EQ(seven->lifeTime, ZyToolRecord().lifeTime);
    EXPECT_EQ(record->tools[0].currentTime, 31); // a found tool keeps its service times
    // Ids outside 1 to 16 are not touched.
    EXPECT_FLOAT_EQ(record->tools[7].x, 100.0f);
    EXPECT_FLOAT_EQ(record->tools[8].x, 117.0f);
}

// Tools are written in list order to slot id - 1, so of the two tools with id 2 the second one
// stays in `Cutter[1]`, with 3.5 and 4.5.
TEST(DataMngr, WriteFillsSlotsFromToolsLaterDuplicateWins)
{
    auto record = std::make_shared<M>();
    record->tools.clear();
    auto add = [&](int id, float x, float y) {
        ZyToolRecord tool;
        tool.tId = id;
        tool.x = x;
        tool.y = y;
        record->tools.push_back(tool);
    };
    add(2, 1.5f, 2.5f);
    add(2, 3.5f, 4.5f);
    add(16, -7.25f, 8.25f);
    // Ids 0 and 17 would give the slot indexes -1 and 16, so the write has to skip them.
    add(0, 99.0f, 99.0f);
    add(17, 98.0f, 98.0f);
    P params;
    // An untouched parameter record, for comparison with the slots that no tool addresses.
    const P before;
    ZyDataMngr::copyUIDataToMData(record, &params);
    EXPECT_EQ(params.Cutter[1].x, 3.5);
    EXPECT_EQ(params.Cutter[1].y, 4.5);
    EXPECT_EQ(params.Cutter[15].x, -7.25);
    EXPECT_EQ(params.Cutter[15].y, 8.25);
    for (int i : {0, 2, 3, 4, 14}) { // slots without a tool keep their value
        EXPECT_EQ(params.Cutter[i].x, before.Cutter[i].x) << i;
        EXPECT_EQ(params.Cutter[i].y, before.Cutter[i].y) << i;
    }
}

// The write computes the work offset and stores it in the record as well as in the parameters, so
// it changes its source. X is `JigX` + `RingX`, and machine type 41 adds `MoxueOffset`: 100 + 5 +
// 2 = 107, against 105 for types 40 and 0. Y is 20 + 1.5 = 21.5 for all three types.
TEST(DataMngr, WriteDerivesWorkOffsets)
{
    for (auto [type, expected] : {std::pair{41, 107.0f}, std::pair{40, 105.0f}, std::pair{0, 105.0f}}) {
        auto record = std::make_shared<M>();
        record->machineType = type;
        record->JigX = 100.0f;
        record->RingX = 5.0f;
        record->MoxueOffset = 2.0f;
        record->JigY = 20.0f;
        record->RingY = 1.5f;
        record->JigZ = -80.0f;
        record->JigA = 3.0f;
        record->JigB = -4.0f;
        // A stale value that must be overwritten by `JigA`: both sides have to end at 3.
        record->G54A = 77.0f;
        P params;
        ZyDataMngr::copyUIDataToMData(record, &params);
        EXPECT_EQ(record->G54X, expected) << type;
        EXPECT_EQ(params.g54.x, double(expected)) << type;
        EXPECT_EQ(record->G54Y, 21.5f);
        EXPECT_EQ(params.g54.y, 21.5);
        EXPECT_EQ(record->G54Z, -80.0f);
        EXPECT_EQ(params.g54.z, -80.0);
        EXPECT_EQ(record->G54A, 3.0f);
        EXPECT_EQ(params.g54.a, 3.0);
        EXPECT_EQ(record->G54B, -4.0f);
        EXPECT_EQ(params.g54.b, -4.0);
    }
}

// The write changes members of the caller's structure one at a time and does not replace it as a
// whole. Whatever the record has no counterpart for, such as the speed and acceleration limits,
// must come out as it went in.
TEST(DataMngr, UnmappedParametersKeepTheCallersValues)
{
    auto record = std::make_shared<M>();
    P params;
    params.VelocityMax[2] = 1234.0;
    params.AccelMax[4] = 55.0;
    params.JunctionAccel = 1.0;
    params.JunctionDec = 2.0;
    params.MinToolLength = 3.0;
    params.Cutter[5].reserved = 4.0;
    ZyDataMngr::copyUIDataToMData(record, &params);
    EXPECT_EQ(params.VelocityMax[2], 1234.0);
    EXPECT_EQ(params.AccelMax[4], 55.0);
    EXPECT_EQ(params.JunctionAccel, 1.0);
    EXPECT_EQ(params.JunctionDec, 2.0);
    EXPECT_EQ(params.MinToolLength, 3.0);
    EXPECT_EQ(params.Cutter[5].reserved, 4.0);
}

// The counterpart for the read: the record is updated in place, so its identity, last file and
// other settings unknown to the parameters survive.
TEST(DataMngr, ReadLeavesUnmappedRecordFieldsAlone)
{
    auto record = std::make_shared<M>();
    record->ID = 12;
    record->MID = QStringLiteral("ABC");
    record->lastFile = QStringLiteral("/x/y.NC");
    record->FeedrateRate = 0.7f;
    record->SafeX = 11.0f;
    P params;
    ZyDataMngr::copyMDataToUI(record, &params);
    EXPECT_EQ(record->ID, 12);
    EXPECT_EQ(record->MID, QStringLiteral("ABC"));
    EXPECT_EQ(record->lastFile, QStringLiteral("/x/y.NC"));
    EXPECT_FLOAT_EQ(record->FeedrateRate, 0.7f);
    EXPECT_FLOAT_EQ(record->SafeX, 11.0f);
}
