// The template filler: every placeholder on the worked record, both axis forms, and the words it
// must leave alone.
#include "StoreTestSupport.h"
#include "calibration/ZyAutoAlignParser.h"

#include <QLocale>

using ZyCNC::ZyAutoAlignParser;
using ZyCNC::ZyMachineData;

namespace {

// The record of the worked example.
std::shared_ptr<ZyMachineData> workedRecord(int axis)
{
    // MACHINEX has no field of its own here: the table below expects RingX + JigX, 9.59 + 107.148
    // = 116.738. Changing either value changes those expectations and the golden files as well.
    auto r = std::make_shared<ZyMachineData>();
    r->RingX = 9.59f;
    r->RingY = 54.949f;
    r->algx = -1.0f;
    r->algy = -26.0f;
    r->algz = -57.521f;
    r->JigX = 107.148f;
    r->JigY = 27.735f;
    r->JigZ = -85.106f;
    r->JigA = 0.0f;
    r->JigB = 0.0f;
    r->SafeX = 30.0f;
    r->SafeY = 5.0f;
    r->toolZ = 0.0f;
    r->AdjustToolId = 3;
    r->Axis = axis;
    return r;
}

// Every placeholder once, in table order, each on a line of its own and named.
const char *kAllWords = "01 HOMECODE|\n"
                        "02 HOMETWOCODE|\n"
                        "03 INVERTAXIS|\n"
                        "04 ZEROAXIS|\n"
                        "05 BZERO|\n"
                        "06 ADJUSTX|\n"
                        "07 ADJUSTY|\n"
                        "08 RINGX|\n"
                        "09 RINGY|\n"
                        "10 RINGZ|\n"
                        "11 MACHINEX|\n"
                        "12 MACHINEY|\n"
                        "13 MACHINEZ|\n"
                        "14 ADJUSTA|\n"
                        "15 ADJUSTB|\n"
                        "16 HOMESAFE|\n"
                        "17 TOOLZ|\n"
                        "18 ADTOOLID|\n";

QString fill(const QString &text, int axis)
{
    // Each call builds a new parser, so no fill can depend on what an earlier one left behind.
    return ZyAutoAlignParser().fillTemplate(text, workedRecord(axis));
}

} // namespace

class AutoAlignParserTest : public StoreFolderTest {};

TEST_F(AutoAlignParserTest, WorkedRecordFourAxesMatchesGolden)
{
    // The comparison is on UTF-8 bytes, so a changed space or line break fails it just as a wrong
    // number does.
    EXPECT_EQ(fill(QLatin1String(kAllWords), 4).toUtf8(), golden("calibration/filled_4axis.txt"));
}

TEST_F(AutoAlignParserTest, WorkedRecordFiveAxesMatchesGolden)
{
    EXPECT_EQ(fill(QLatin1String(kAllWords), 5).toUtf8(), golden("calibration/filled_5axis.txt"));
}

TEST_F(AutoAlignParserTest, OtherAxisCountsGiveTheFourAxisForms)
{
    // Only an axis count of 5 has its own forms; counts below, between and above the two known
    // ones must fall back to the four-axis text.
    for (int axis : {0, 3, 6})
        EXPECT_EQ(fill(QLatin1String(kAllWords), axis), fill(QLatin1String(kAllWords), 4)) << axis;
}

TEST_F(AutoAlignParserTest, NumbersStayInTheCLocaleWhateverTheApplicationLocale)
{
    const QLocale before;
    // German writes a decimal comma, which a machine would not read as the number meant. The old
    // default is put back before the check, so a failure cannot leak the locale into later tests.
    // RINGZ shows algz, -57.521; the record leaves RingZ unset.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = fill(QStringLiteral("RINGX RINGZ"), 4);
    QLocale::setDefault(before);
    EXPECT_EQ(text, QStringLiteral("X9.590 Z-57.521"));
}

struct FillCase
{
    const char *name;
    const char *in;
    const char *out;
};

// Failure messages name the case.
inline void PrintTo(const FillCase &c, std::ostream *os) { *os << c.name; }

class FillWords : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillWords, Fills)
{
    EXPECT_EQ(fill(QString::fromUtf8(GetParam().in), 4), QString::fromUtf8(GetParam().out));
}

// Matching is by substring, not by whole word: RINGXX fills its first five letters and keeps the
// last X, giving X9.590X. Lower case follows a rule per word: homecode fills alone, ringx fills
// when RINGX also occurs, and toolz stays even beside TOOLZ. HOMETWOCODE stays as it is when the
// text has no HOMECODE.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillWords,
    ::testing::Values(
        FillCase{"NoPlaceholders", "G90 G1 X1 F100\nM30\n", "G90 G1 X1 F100\nM30\n"},
        FillCase{"Empty", "", ""},
        FillCase{"HomeTwoWithoutHome", "HOMETWOCODE\n", "HOMETWOCODE\n"},
        FillCase{"HomeCodeInLowerCase", "homecode",
                 "G90 G53 G1 Z0 F1000\nG90 G53 G1 Y0 F1000\nG90 G53 G1 X0 F1000\nG90 G53 G1 A0 F1000\n"},
        FillCase{"LowerCaseRingAloneStays", "ringx", "ringx"},
        FillCase{"LowerCaseRingGoesWithUpper", "RINGX ringx", "X9.590 X9.590"},
        FillCase{"ToolWordsOnlyUpperCase", "TOOLZ toolz ADTOOLID adtoolid", "Z0.000 toolz T3 adtoolid"},
        FillCase{"EveryOccurrence", "MACHINEX MACHINEX\nMACHINEX", "X116.738 X116.738\nX116.738"},
        FillCase{"MisspeltStays", "RINGXX MACHINE_X", "X9.590X MACHINE_X"}),
    [](const ::testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });

TEST_F(AutoAlignParserTest, NullRecordGivesEmptyText)
{
    // A null record gives an empty text, not the unfilled template, so no raw placeholder can be
    // taken for G-code.
    EXPECT_TRUE(ZyAutoAlignParser().fillTemplate(QStringLiteral("RINGX"), nullptr).isEmpty());
}

TEST_F(AutoAlignParserTest, HomeCodes)
{
    ZyAutoAlignParser p;
    EXPECT_EQ(p.getHomeCode(workedRecord(4)), QStringLiteral("G28.2 X0Y0Z0A0\n"));
    EXPECT_EQ(p.getHomeCode(workedRecord(5)), QStringLiteral("G28.2 X0Y0Z0A0B0\n"));
    // Z is raised first on both machine forms. With five axes A follows directly after Z and B
    // comes last, while the four-axis form in the table above ends with A, so the order of these
    // lines is part of the contract.
    EXPECT_EQ(p.getMoveHomeCode(workedRecord(5)),
              QStringLiteral("G90 G53 G1 Z0 F1000\nG90 G53 G1 A0 F1000\nG90 G53 G1 Y0 F1000\n"
                             "G90 G53 G1 X0 F1000\nG90 G53 G1 B0 F1000\n"));
}
