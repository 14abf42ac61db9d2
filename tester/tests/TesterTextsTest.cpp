// The tester's formats: error rows, status and position texts, jog and spindle lines, stall
// encode and decode, id hex, the command history and the rates.

#include "TesterTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace tester;

namespace {

// One error code and the row text expected for it. The text is UTF-8 and goes through
// QString::fromUtf8() before the comparison, because some rows are Chinese.
struct RowCase {
    const char *name;
    int code;
    const char *row;
};
// The case shows by its name in the test list.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }


class ErrorRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ErrorRows, Text) { EXPECT_EQ(errorRow(GetParam().code), QString::fromUtf8(GetParam().row)); }

// Codes 180 to 185 are the minimum limits of the axes X to C and 186 to 191 the maximum limits, so
// the cases take both ends of each run and the codes just outside. A code within 0 to 255 that has
// no name shows as its number, right-aligned to three characters: 8 gives two spaces and "8", 10
// one space and "10". Below 0 and from 256 on there is one fixed text. The last argument names the
// cases, and GoogleTest needs those names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorRows,
    ::testing::Values(RowCase{"NoError", 0, "CNC_SYS_ERR_NOERR"}, RowCase{"Emergency", 5, "CNC_SYS_ERR_EMG"},
                      RowCase{"WriteCoef", 7, "CNC_SYS_ERR_WRITE_COEF"}, RowCase{"ToolLengthUnnamed", 8, "  8"},
                      RowCase{"ReleaseUnnamed", 10, " 10"}, RowCase{"BeforeLimits", 179, "179"},
                      RowCase{"LimitXMin", 180, "CNC_SYS_ERR_Limit_Hit_X_MIN"},
                      RowCase{"LimitCMin", 185, "CNC_SYS_ERR_Limit_Hit_C_MIN"},
                      RowCase{"LimitXMax", 186, "CNC_SYS_ERR_Limit_Hit_X_MAX"},
                      RowCase{"LimitCMax", 191, "CNC_SYS_ERR_Limit_Hit_C_MAX"}, RowCase{"AfterLimits", 192, "192"},
                      RowCase{"AlreadyAlarm", 203, "CNC_SYS_ERR_ALREADY_ALARM"},
                      RowCase{"Spindle", 213, "CNC_SYS_ERR_SPINDLE"}, RowCase{"BeforeSoft", 220, "220"},
                      RowCase{"SoftXMin", 221, "CNC_SYS_ERR_Soft_limit_X_min"},
                      RowCase{"SoftCMax", 232, "CNC_SYS_ERR_Soft_limit_C_max"},
                      RowCase{"HomingX", 233, "CNC_SYS_ERR_HOMING_FAILED_X"},
                      RowCase{"HomingC", 238, "CNC_SYS_ERR_HOMING_FAILED_C"}, RowCase{"AfterHoming", 239, "239"},
                      RowCase{"Last", 255, "255"}, RowCase{"Negative", -1, "未知错误码"},
                      RowCase{"PastTheTable", 256, "未知错误码"}, RowCase{"Huge", 1000000, "未知错误码"}),
    [](const ::testing::TestParamInfo<RowCase> &i) { return std::string(i.param.name); });

TEST(ErrorBox, CodeAndRow)
{
    // The two spaces before the second 8 belong to the padded row, while the number on the first
    // line has no padding.
    EXPECT_EQ(errorBoxText(8), QStringLiteral("发生错误号:8\n错误描述：  8"));
    EXPECT_EQ(errorBoxText(181), QStringLiteral("发生错误号:181\n错误描述：CNC_SYS_ERR_Limit_Hit_Y_MIN"));
    // A code past the table still shows its number, so the user can report it although the
    // description is only the general text.
    EXPECT_EQ(errorBoxText(300), QStringLiteral("发生错误号:300\n错误描述：未知错误码"));
}

TEST(IoAlarms, OnlyAlarmsOfTheThreeInputsShowABox)
{
    EXPECT_EQ(ioAlarmText(0, false), QStringLiteral("安全门被打开"));
    EXPECT_EQ(ioAlarmText(1, false), QStringLiteral("气压不足"));
    EXPECT_EQ(ioAlarmText(2, false), QStringLiteral("吸尘器没打开"));
    // The same input at level true gives no text, so an empty string means that there is nothing
    // to show.
    EXPECT_TRUE(ioAlarmText(0, true).isEmpty());
    // Input 3 has no alarm text, even at the level that raises an alarm on inputs 0 to 2.
    EXPECT_TRUE(ioAlarmText(3, false).isEmpty());
}

TEST(StatusTexts, StatusLine)
{
    // The values are chosen to show the rounding and the padding: 1234.6 rounds to 1235, 87 is
    // filled with zeros to 0087, and 4567 is right-aligned in seven characters. rx is filled to
    // five digits and qr to three.
    _CNCRuntimeCoefs r;
    r.vel = 1234.6;
    r.feed = 87.0;
    r.n = 4567;
    r.line = 4500;
    r.rx = 321;
    r.qr = 7;
    r.stat = 5;
    r.workingStatus = 2;
    // The names are passed in, so this test doesn't depend on the driver's own tables. The first
    // stands beside stat and the second beside workingStatus; of the two rates, 12 shows as nRate
    // and 345 as LineRate.
    const QString text = statusText(r, {QStringLiteral("RUN"), QStringLiteral("WORK")}, 12, 345);
    EXPECT_EQ(text, QStringLiteral("速率：1235，进给率：0087，接收：   4567，运行：   4500\r\nrx:00321，planer:007，stat: 5---RUN, "
                                   "nRate:  12\r\nCNC_State: 2---WORK，LineRate: 345 L/Sec"));
}

TEST(StatusTexts, StateNamesComeFromTheDriver)
{
    _CNCRuntimeCoefs r;
    r.stat = 99;  // no name
    r.workingStatus = 0;
    const StatusNames n = stateNames(r);
    // A state without a name gives an empty string and doesn't disturb the other name, which is
    // looked up from workingStatus.
    EXPECT_TRUE(n.controllerState.isEmpty());
    EXPECT_FALSE(n.workingState.isEmpty());
}

TEST(StatusTexts, FirmwareAndEstimate)
{
    _CNCRuntimeCoefs r;
    r.fv = 2001.5;
    // The estimate is in milliseconds and shows in minutes: 90000 / 60000 = 1.50.
    r.runTimeEstimate = 90000.0;
    EXPECT_EQ(firmwareText(r), QStringLiteral("固件版本：2001.50 时间估计：1.50分钟"));
}

TEST(StatusTexts, PositionPanel)
{
    _CNCPOS w{1.5, -2.25, 3.0, 45.0, -90.125};
    _CNCPOS m{101.5, 20.0, -30.0, 0.0, 12345.678};
    // The first four values of a row are left-aligned in 11 characters and the last in at least 8:
    // "1.500" gets six spaces after it, "-90.125" one. A longer value such as 12345.678 is written
    // whole and makes its row longer.
    EXPECT_EQ(positionText(w, m),
              QStringLiteral("\tX            Y             Z              A               B\n"
                             "工作   1.500      -2.250     3.000      45.000     -90.125 \n"
                             "机器   101.500    20.000     -30.000    0.000      12345.678"));
}

TEST(StatusTexts, LinkLines)
{
    EXPECT_EQ(linkedText(QStringLiteral("abc")), QStringLiteral("LINK CNCID = \"abc\""));
    // The returned error comes first and the last error second, on a line of its own that begins
    // with a space.
    EXPECT_EQ(linkFailedText(-1, 2), QStringLiteral("LINK CNC FAILED ERR = -1\n last err = 2"));
    EXPECT_EQ(rememberedLinkText(1, QStringLiteral("abc")), QStringLiteral("COM1  abc"));
}

// One call of jogLine() and the line it must give. The sign of the move comes from direction, so
// step is a plain distance and a negative one is refused.
struct JogCase {
    const char *name;
    char axis;
    int direction;
    double feed;
    double step;
    const char *line;  // empty: refused
};
// The case shows by its name in the test list.
void PrintTo(const JogCase &c, std::ostream *os) { *os << c.name; }


class JogLines : public ::testing::TestWithParam<JogCase> {};

TEST_P(JogLines, Line)
{
    const JogCase &c = GetParam();
    const QByteArray line = jogLine(c.axis, c.direction, c.feed, c.step);
    EXPECT_EQ(line, QByteArray(c.line));
    // Holds for accepted and refused cases alike: either nothing comes back or a whole line with
    // its line feed, so a caller can test isEmpty() before sending.
    EXPECT_TRUE(line.isEmpty() || line.endsWith("\n"));
}

// Every ordered comparison with NaN is false, so a check that only asks whether a value is too
// small or too large would let it through. The jog, spindle and stall tests feed it in for that
// reason.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The step is written with three decimals and the feed with one: direction -1 and step 2.5 give
// X-2.500. The two maxima themselves are accepted (1000.0 and 30000.0), one more than the feed
// maximum is refused, and zero is refused for both feed and step. Axis C has no jog line, although
// the error table has limits for it.
INSTANTIATE_TEST_SUITE_P(
    Table, JogLines,
    ::testing::Values(JogCase{"XMinus", 'X', -1, 800.0, 2.5, "G91 G1 X-2.500F800.0\n"},
                      JogCase{"BPlusDefaults", 'B', 1, 3000.0, 10.0, "G91 G1 B10.000F3000.0\n"},
                      JogCase{"Extremes", 'Z', -1, kMaxJogFeed, kMaxJogStep, "G91 G1 Z-1000.000F30000.0\n"},
                      JogCase{"SmallStep", 'A', 1, 1.0, 0.001, "G91 G1 A0.001F1.0\n"},
                      JogCase{"FeedNotANumber", 'X', 1, kNaN, 1.0, ""}, JogCase{"StepInfinite", 'Y', 1, 100.0, kInf, ""},
                      JogCase{"FeedZero", 'X', 1, 0.0, 1.0, ""}, JogCase{"FeedNegative", 'X', 1, -10.0, 1.0, ""},
                      JogCase{"FeedTooHigh", 'X', 1, kMaxJogFeed + 1, 1.0, ""},
                      JogCase{"StepNegative", 'X', 1, 100.0, -1.0, ""},
                      JogCase{"StepZero", 'X', -1, 100.0, 0.0, ""},
                      JogCase{"StepTooLarge", 'X', 1, 100.0, 1e30, ""}, JogCase{"NoSuchAxis", 'C', 1, 100.0, 1.0, ""}),
    [](const ::testing::TestParamInfo<JogCase> &i) { return std::string(i.param.name); });

TEST(SpindleLines, CheckedAndWhole)
{
    EXPECT_EQ(spindleOnLine(12000.0), QByteArray("M03S12000.0\n"));
    // The maximum is still allowed; one more gives an empty line, not a speed cut down to the
    // maximum.
    EXPECT_EQ(spindleOnLine(kMaxSpindleSpeed), QByteArray("M03S100000.0\n"));
    EXPECT_TRUE(spindleOnLine(kMaxSpindleSpeed + 1).isEmpty());
    EXPECT_TRUE(spindleOnLine(-1).isEmpty());
    EXPECT_TRUE(spindleOnLine(kNaN).isEmpty());
    // A value this large would also write some 300 digits into the line, so it must be refused
    // before it is formatted.
    EXPECT_TRUE(spindleOnLine(1e300).isEmpty());
}

TEST(EditNumbers, CLocaleAndZeroForText)
{
    EXPECT_FLOAT_EQ(editNumber(QStringLiteral("2.5")), 2.5f);
    EXPECT_FLOAT_EQ(editNumber(QStringLiteral(" 800 ")), 800.0f);
    // A decimal comma isn't read as 2 or as 25: the whole text counts as no number and gives 0,
    // whatever the system's locale. Blanks around a number are ignored.
    EXPECT_FLOAT_EQ(editNumber(QStringLiteral("2,5")), 0.0f);
    EXPECT_FLOAT_EQ(editNumber(QStringLiteral("abc")), 0.0f);
    EXPECT_EQ(startLineOf(QString()), 0);
    // The fraction is cut, not rounded: 12.9 starts at 12. Empty text, a negative number and one
    // too large for an int start at 0.
    EXPECT_EQ(startLineOf(QStringLiteral("12.9")), 12);
    EXPECT_EQ(startLineOf(QStringLiteral("-3")), 0);
    EXPECT_EQ(startLineOf(QStringLiteral("1e20")), 0);
}

TEST(ToolScripts, ToolNumberBlankM6)
{
    // The number is written without leading zeros, and 0 is a tool number like the others, not a
    // refusal.
    EXPECT_EQ(toolChangeScript(0), QByteArray("T0 M6\n"));
    EXPECT_EQ(toolChangeScript(11), QByteArray("T11 M6\n"));
}

TEST(CommandLines, TooLongIsRefusedNeverCut)
{
    EXPECT_EQ(commandLineBytes(QStringLiteral("G0 X1")), QByteArray("G0 X1\n"));
    // The longest line is 254 bytes with its line feed: 253 + 1 passes and 254 + 1 is refused. A
    // cut command could still be a valid one with another meaning, such as X1 in place of X100.
    EXPECT_EQ(commandLineBytes(QString(253, QLatin1Char('a'))).size(), 254);
    EXPECT_TRUE(commandLineBytes(QString(254, QLatin1Char('a'))).isEmpty());
    // Counted in bytes as sent: 84 three-byte characters plus the line feed is 253 bytes, 85 is too many.
    EXPECT_EQ(commandLineBytes(QString(84, QChar(0x4E2D))).size(), 253);
    // 85 * 3 + 1 = 256 bytes, although the text has only 85 characters; a limit counted in
    // characters would let it pass.
    EXPECT_TRUE(commandLineBytes(QString(85, QChar(0x4E2D))).isEmpty());
}

TEST(MachineIds, WordsMostSignificantDigitFirst)
{
    std::uint8_t id[32];
    // The factor 9 is odd, so the 32 bytes all differ even where the value wraps (31 * 9 + 1 = 280
    // becomes 24). A swapped or repeated byte therefore shows in the comparison.
    for (int i = 0; i < 32; ++i)
        id[i] = std::uint8_t(i * 9 + 1);
    const QString hex = idHex(id);
    ASSERT_EQ(hex.size(), 64);
    EXPECT_EQ(hex.left(8), QStringLiteral("1c130a01"));  // bytes 01 0a 13 1c: one word, low byte first
    std::uint8_t back[32] = {};
    ASSERT_TRUE(parseIdHex(hex, back));
    EXPECT_EQ(0, std::memcmp(id, back, 32));
    // Digits are written in lower case but read in both cases.
    ASSERT_TRUE(parseIdHex(hex.toUpper(), back));
    EXPECT_EQ(0, std::memcmp(id, back, 32));
}

TEST(MachineIds, AnythingButSixtyFourDigitsLeavesTheIdAlone)
{
    std::uint8_t id[32];
    // The known fill shows whether a refused text wrote anything. A parser that stored words as it
    // went would leave the first ones changed when the bad digit comes last.
    std::memset(id, 0x5A, sizeof id);
    const QString good(64, QLatin1Char('0'));
    // The first three texts have the wrong length. The last three are 64 characters long, so only
    // a check of each character refuses them; the blank and the "0x" are there because common
    // number parsers accept them as a prefix.
    for (const QString &bad : {QString(), good.left(63), good + QLatin1Char('0'), good.left(63) + QLatin1Char('g'),
                               QStringLiteral(" ") + good.left(63), good.left(62) + QStringLiteral("0x")}) {
        EXPECT_FALSE(parseIdHex(bad, id)) << bad.toStdString();
        for (std::uint8_t b : id)
            ASSERT_EQ(b, 0x5A);
    }
}

// One configuration and the register value it must give. The config is filled by position, in the
// order sgt, sedn, semax, seup, semin, seimin, sfilt, so a change in the order of StallConfig's
// fields changes the meaning of the table.
struct StallCase {
    const char *name;
    StallConfig config;
    std::uint32_t value;
};
// The case shows by its name in the test list.
void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }


class StallEncode : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallEncode, Bits)
{
    const StallCase &c = GetParam();
    EXPECT_EQ(encodeStallConfig(c.config), c.value);
    const QList<QByteArray> lines = stallConfigLines(c.config);
    ASSERT_EQ(lines.size(), 3);
    // The first line is the same for every configuration. The value then goes out in two decimal
    // halves of 16 bits, the low one in udd1 and the high one in udd2: 0x17FEF6F is sent as 0xEF6F
    // = 61295 and 0x17F = 383.
    EXPECT_EQ(lines[0], QByteArray("{\"udd0\":109}\n"));
    EXPECT_EQ(lines[1], "{\"udd1\":" + QByteArray::number(c.value & 0xFFFF) + "}\n");
    EXPECT_EQ(lines[2], "{\"udd2\":" + QByteArray::number(c.value >> 16) + "}\n");
}

// Each case sets one field to show its place: semin from bit 0, seup from bit 5, semax from bit 8,
// sedn from bit 13, seimin at bit 15, sgt from bit 16 and sfilt at bit 24. sgt is a seven-bit
// two's complement number, so -1 gives 0x7F and -64 gives 0x40. In FieldsMasked 7 is cut to 3 and
// 31 to 15; without the masks the extra bits would run into the neighbouring positions.
INSTANTIATE_TEST_SUITE_P(
    Table, StallEncode,
    ::testing::Values(StallCase{"AllZero", {}, 0u}, StallCase{"SgtMinusOne", {-1, 0, 0, 0, 0, false, false}, 0x7F0000u},
                      StallCase{"SgtMin", {-64, 0, 0, 0, 0, false, false}, 0x400000u},
                      StallCase{"SgtMax", {63, 0, 0, 0, 0, false, false}, 0x3F0000u},
                      StallCase{"Semin", {0, 0, 0, 0, 15, false, false}, 0xFu},
                      StallCase{"Seup", {0, 0, 0, 3, 0, false, false}, 0x60u},
                      StallCase{"Semax", {0, 0, 15, 0, 0, false, false}, 0xF00u},
                      StallCase{"Sedn", {0, 3, 0, 0, 0, false, false}, 0x6000u},
                      StallCase{"Seimin", {0, 0, 0, 0, 0, true, false}, 0x8000u},
                      StallCase{"Sfilt", {0, 0, 0, 0, 0, false, true}, 0x1000000u},
                      StallCase{"Everything", {-1, 3, 15, 3, 15, true, true}, 0x17FEF6Fu},
                      StallCase{"FieldsMasked", {0, 7, 31, 7, 31, false, false}, 0x6F6Fu}),
    [](const ::testing::TestParamInfo<StallCase> &i) { return std::string(i.param.name); });

TEST(StallDecode, DrvStatusLayout)
{
    // The low ten bits hold 0x2A = 42 and the bits from 16 on hold 3. Bit 12 is s2vsa, bit 24
    // stallGuard, bit 26 otpw and bit 31 stst. The flags expected to be false catch a neighbouring
    // bit read by mistake.
    const StallStatus s = decodeStallStatus(0x8103002Au | (1u << 12) | (1u << 26));
    EXPECT_EQ(s.sgResult, 42);
    EXPECT_EQ(s.csActual, 3);
    EXPECT_TRUE(s.s2vsa);
    EXPECT_FALSE(s.s2vsb);
    EXPECT_TRUE(s.stallGuard);
    EXPECT_TRUE(s.otpw);
    EXPECT_FALSE(s.ot);
    EXPECT_TRUE(s.stst);
    // With all bits set the numbers show their widths: 1023 is ten bits and 31 is five.
    const StallStatus all = decodeStallStatus(0xFFFFFFFFu);
    EXPECT_EQ(all.sgResult, 1023);
    EXPECT_EQ(all.csActual, 31);
    for (bool b : {all.s2vsa, all.s2vsb, all.stealth, all.fsactive, all.stallGuard, all.ot, all.otpw, all.s2ga,
                   all.s2gb, all.ola, all.olb, all.stst})
        EXPECT_TRUE(b);
    const StallStatus none = decodeStallStatus(0);
    EXPECT_FALSE(none.stst);
    EXPECT_EQ(none.sgResult, 0);
}

TEST(StallDecode, WordFromTheTwoAnswers)
{
    // The first answer is the low half and the second the high half, both with the fraction
    // dropped: 42.9 gives 0x002A and 33027.2 gives 0x8103.
    EXPECT_EQ(stallWord(42.9, 33027.2), 0x8103002Au);
    EXPECT_EQ(stallWord(0, 0), 0u);
    // NaN counts as 0, since converting it straight to an integer is undefined in C++. The other
    // half is still used: 1 << 16 = 65536.
    EXPECT_EQ(stallWord(kNaN, 1), 65536u);
    EXPECT_EQ(stallPollLines(), (QList<QByteArray>{"{\"udd0\":111}\n", "{\"udd1\":n}\n", "{\"udd2\":n}\n"}));
}

TEST(FeedSlider, EndsAndMiddle)
{
    // The slider holds the offset from 100 percent: 0 gives the factor 1.0 and 70 reads as 170%.
    // The lower end is 10 percent, so the slider can't bring the factor to 0.
    EXPECT_DOUBLE_EQ(feedOverrideOf(kSliderMin), 0.10);
    EXPECT_DOUBLE_EQ(feedOverrideOf(0), 1.0);
    EXPECT_DOUBLE_EQ(feedOverrideOf(kSliderMax), 1.90);
    EXPECT_EQ(feedLabelText(kSliderMin), QStringLiteral("速率调节:10%"));
    EXPECT_EQ(feedLabelText(70), QStringLiteral("速率调节:170%"));
}

TEST(History, HundredEntriesWrapAndBrowseClamps)
{
    CommandHistory h;
    EXPECT_TRUE(h.browse(-1).isNull());  // empty: nothing changes
    EXPECT_EQ(h.cursor(), 0);
    // A hundred entries fill the ring and bring the write index back to 0. L101 then replaces L1,
    // and slot 1 holds L2, now the oldest.
    for (int i = 1; i <= 100; ++i)
        h.add(QStringLiteral("L%1").arg(i));
    EXPECT_EQ(h.writeIndex(), 0);
    h.add(QStringLiteral("L101"));
    EXPECT_EQ(h.entry(0), QStringLiteral("L101"));
    EXPECT_EQ(h.entry(1), QStringLiteral("L2"));
    // Adding puts the cursor on the next free slot, so the first step back lands on the entry just
    // added.
    EXPECT_EQ(h.cursor(), 1);
    EXPECT_EQ(h.browse(-1), QStringLiteral("L101"));
    EXPECT_EQ(h.cursor(), 0);
    EXPECT_EQ(h.browse(-1), QStringLiteral("L101"));  // Up from 0 stays at 0
    EXPECT_EQ(h.cursor(), 0);
    // Browsing forward from the newest entry reaches the oldest, because the slots are read by
    // index and not by age.
    EXPECT_EQ(h.browse(1), QStringLiteral("L2"));
}

TEST(History, StoredWithoutTheLineFeed)
{
    CommandHistory h;
    h.add(QStringLiteral("G0 X1"));
    // After one entry the cursor is at 1; a step back reads slot 0. A null result tells the caller
    // to leave the edit field as it is.
    EXPECT_EQ(h.browse(-1), QStringLiteral("G0 X1"));
    EXPECT_TRUE(h.browse(1).isNull());  // the next entry is empty: the cursor stays
    EXPECT_EQ(h.cursor(), 0);
}

TEST(Rates, OncePerSecondTruncated)
{
    RateMeter m;
    // The first call only stores the time and the two counts as the starting point, so it gives no
    // rate.
    EXPECT_FALSE(m.update(10000, 100, 200));
    // 999 ms is too short. The starting point stays where it was, which is why the next call
    // measures from 10000 and from the counts 100 and 200, not from 900.
    EXPECT_FALSE(m.update(10999, 900, 900));
    EXPECT_EQ(m.lineRate(), 0);
    EXPECT_TRUE(m.update(11500, 250, 500));  // 150 lines and 300 received in 1.5 s
    EXPECT_EQ(m.lineRate(), 100);
    EXPECT_EQ(m.nRate(), 200);
    // Only 500 ms after the last result: the old rates stay readable, and the large counts passed
    // here are not kept.
    EXPECT_FALSE(m.update(12000, 1000, 1000));
    EXPECT_EQ(m.lineRate(), 100);
    EXPECT_TRUE(m.update(12500, 259, 500));  // 9.99 per second: truncated
    EXPECT_EQ(m.lineRate(), 9);
}

TEST(ProbeResults, OneLinePerResult)
{
    CNCPrbResult r;
    r.axis = 'Z';
    r.flag = 1;
    r.feed = 50.0;
    r.result = -12.34567;
    // A fixed time makes the text predictable; each part of the date and time is filled with zeros
    // to its full width.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // flag is written as "state", the feed has one decimal, and -12.34567 is rounded to -12.3457.
    EXPECT_EQ(probeResultLine(r, when),
              QByteArray("2026_03_04_05_06_07 :  axis = Z, state = 1, feed = 50.0,result = -12.3457\n"));
}

} // namespace
