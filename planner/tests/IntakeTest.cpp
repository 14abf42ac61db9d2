// Word reader, line intake and the M-code conversion.

#include "BkWordReader.h"
#include "PlannerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace bk;
using namespace bk::test;

namespace {

// Follows a program line from its characters to words, to controller text and to queued segments.
// The reader tests compare words and stopping places with hand-written tables and, on random
// lines, with strtof_l in the C locale. The Intake tests feed lines to addLine and look at three
// things: the return code (0 consumed, -1 handed back, 1 queue full and nothing read), the queued
// segments, and the modes and position kept. That state carries over from line to line, so the
// order of the calls within a test matters.
std::vector<std::pair<char, double>> words(const char* line)
{
    std::vector<std::pair<char, double>> out;
    WordReader reader(line);
    char letter = 0;
    double value = 0;
    // Collecting ends at the first false, so whatever stands behind a letter without a number is
    // lost: "X1 G Y2" gives X1 alone.
    while (reader.next(letter, value))
        out.emplace_back(letter, value);
    return out;
}

using Words = std::vector<std::pair<char, double>>;

struct ReaderCase
{
    const char* line;
    Words expected;
};

class WordReaderTable : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(WordReaderTable, ReadsWordsUntilReadingEnds)
{
    EXPECT_EQ(words(GetParam().line), GetParam().expected) << GetParam().line;
}

// In "G0X5" strtof would take 0X5 for a hexadecimal number, so the row expects 0 for G and then a
// separate X word. 123.45678 comes back as 123.45677947998047 because values are rounded to float
// before they are widened to double.
INSTANTIATE_TEST_SUITE_P(
    Lines, WordReaderTable,
    ::testing::Values(ReaderCase{"G0X5", {{'G', 0.0}, {'X', 5.0}}},
                      ReaderCase{"G0X10Y2", {{'G', 0.0}, {'X', 10.0}, {'Y', 2.0}}},
                      ReaderCase{"N12 G1  X-1.5 F600\n", {{'N', 12.0}, {'G', 1.0}, {'X', -1.5}, {'F', 600.0}}},
                      ReaderCase{"X1e2", {{'X', 100.0}}},
                      ReaderCase{"x10", {}},
                      ReaderCase{"X1\tY2", {{'X', 1.0}, {'Y', 2.0}}},
                      ReaderCase{"%", {}},
                      ReaderCase{"X1\rY2", {{'X', 1.0}}},
                      ReaderCase{"X1(comment)Y2", {{'X', 1.0}}},
                      ReaderCase{"X1 G Y2", {{'X', 1.0}}},
                      ReaderCase{"X1 ", {{'X', 1.0}}},
                      ReaderCase{"", {}},
                      ReaderCase{"X123.45678", {{'X', 123.45677947998047}}}));

struct UnreadCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    const char* line;
    int offset; // where reading stops before the line's end, -1 for none
};

class UnreadOffsetTable : public ::testing::TestWithParam<UnreadCase>
{
};

TEST_P(UnreadOffsetTable, NamesWhereReadingStops)
{
    EXPECT_EQ(BkUnreadOffset(GetParam().line), GetParam().offset) << GetParam().line;
}

// A letter without a readable number is itself the stopping place: in "N2G1X#1" the offset is 4,
// the X, not 5, the #. In "N3O100SUB" O100 still reads as a word, and S at 6 is the first that
// does not. A % or a line end is a regular end and gives -1.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnreadOffsetTable,
    ::testing::Values(UnreadCase{"words", "N1G1X1.5Y-2F300\n", -1}, UnreadCase{"blanks", "N1 G1\tX1 \r\n", -1},
                      UnreadCase{"empty", "", -1}, UnreadCase{"delimiter", "N1%\n", -1},
                      UnreadCase{"parameter", "N1#1=5\n", 2}, UnreadCase{"parameter_value", "N2G1X#1\n", 4},
                      UnreadCase{"o_word_sub", "N3O100SUB\n", 6}, UnreadCase{"lower_case", "N4x1\n", 2},
                      UnreadCase{"letter_alone", "N5G1X\n", 4}, UnreadCase{"block_delete", "/G1X1", 0}),
    [](const ::testing::TestParamInfo<UnreadCase>& i) { return std::string(i.param.name); });

TEST(WordReader, NumbersIgnoreTheProcessLocale)
{
    // A host program may have switched LC_NUMERIC to a comma locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string this pointer refers to.
    const std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first is not installed. With neither, the test still
    // runs, and a failure message says so.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const Words read = words("X1.5Y2");
    // The locale belongs to the whole process, so it is put back before anything is checked and
    // later tests see the old one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(read, (Words{{'X', 1.5}, {'Y', 2.0}})) << (switched ? "comma locale" : "no comma locale installed");
}

struct MCase
{
    const char* line;
    // In these rows the code is 100 plus the M number up to M30, and -1 where no such M word is
    // found.
    int code;
    const char* text;
};

class ConvertMCodeTable : public ::testing::TestWithParam<MCase>
{
};

TEST_P(ConvertMCodeTable, WritesControllerText)
{
    auto planner = manualPlanner();
    char out[100];
    // No row expects 7, so a conversion that leaves the code unwritten fails.
    int code = 7;
    // The return value is the length of the text, and only that many characters of the buffer are
    // compared.
    const int n = planner->convertMCode(out, GetParam().line, &code);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), GetParam().text);
}

// "M3 M5" shows that the last M word wins, and "M3 S8000" that a speed joins the M word's line.
// M30 writes the texts of M5 and M9 but keeps its own code, 130. Codes without text still give a
// newline.
INSTANTIATE_TEST_SUITE_P(Lines, ConvertMCodeTable,
                         ::testing::Values(MCase{"M0\n", 100, "G100\n"}, MCase{"M5\n", 105, "G105\n"},
                                           MCase{"M9", 109, "G109\n"}, MCase{"M10", 110, "\n"},
                                           MCase{"M29", 129, "\n"}, MCase{"M30\n", 130, "G105\nG109\n"},
                                           MCase{"M31", -1, "\n"}, MCase{"M99", -1, "\n"},
                                           MCase{"S12000\n", -1, "S12000\n"},
                                           MCase{"M3 S8000\n", 103, "G103S8000\n"},
                                           MCase{"M3 M5", 105, "G105\n"}, MCase{"N7 G0 X1", -1, "\n"},
                                           MCase{"S0", -1, "\n"}));

TEST(ConvertMCode, M30ReturnsTenCharacters)
{
    auto planner = manualPlanner();
    char out[100];
    int code = -1;
    // Two lines of five characters each, counting their newlines.
    EXPECT_EQ(planner->convertMCode(out, "M30\n", &code), 10);
    EXPECT_EQ(code, 130);
}

// ---- addLine ----

class Intake : public ::testing::Test
{
protected:
    // googletest builds a new fixture object for each test, so modes, feed and position never leak
    // from one test into the next.
    std::unique_ptr<BkG97Maker> planner = manualPlanner();

    int add(const char* line, double override = 1.0) { return planner->addLine(line, false, override); }
    std::vector<PlanSegment> queued() const { return planner->segments(); }
};

// G1 and F600 stay in force for the second line, and the override is applied per line: 600 * 0.5 =
// 300.
TEST_F(Intake, LinearFeedTimesOverride)
{
    EXPECT_EQ(add("G1 X10 F600\n"), 0);
    EXPECT_EQ(add("G1 X20\n", 0.5), 0);
    const auto segs = queued();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_DOUBLE_EQ(segs[0].nominalFeed, 600.0);
    EXPECT_DOUBLE_EQ(segs[1].nominalFeed, 300.0);
}

// At override 0.5 the programmed feed would give 300. The rapid is queued at 1500 instead, so it
// is scaled by the override but takes its speed from elsewhere.
TEST_F(Intake, RapidIgnoresTheFeedWord)
{
    EXPECT_EQ(add("G1 F600\n"), 0);
    EXPECT_EQ(add("G0 X10\n", 0.5), 0);
    const auto segs = queued();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_DOUBLE_EQ(segs[0].nominalFeed, 1500.0);
}

// The line still counts as a move of length 0 and is dropped with a message, but the new feed
// stays.
TEST_F(Intake, FeedAloneSetsTheFeedAndMovesNothing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(add("F500\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "too short line 0.00000\n");
    EXPECT_DOUBLE_EQ(planner->feed(), 500.0);
    EXPECT_TRUE(queued().empty());
}

TEST_F(Intake, LineNumberAloneIsConsumed)
{
    EXPECT_EQ(add("N12\n"), 0);
    EXPECT_EQ(planner->lineNumber(), 12);
    EXPECT_TRUE(queued().empty());
}

// A dropped move leaves the position at 2.0, so the second X0.0005 is measured from there again
// and is dropped too. The two do not add up to a move of 0.001.
TEST_F(Intake, IncrementalMovesAddUpButDroppedOnesDoNot)
{
    EXPECT_EQ(add("G91 G1 X1 F600\n"), 0);
    EXPECT_EQ(add("X1\n"), 0);
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 2.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(add("X0.0005\n"), 0);
    EXPECT_EQ(add("X0.0005\n"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 2.0);
    EXPECT_EQ(queued().size(), 2u);
}

// Planner positions are work coordinates, machine minus offset: 80 - 50 = 30. G53 X0 names machine
// zero, which is 0 - 50 = -50 in work coordinates.
TEST_F(Intake, MachineCoordinatesSubtractTheWorkOffset)
{
    const double machine[5] = {80, 0, 0, 0, 0};
    planner->setMachinePosition(machine);
    const double offset[6] = {50, 0, 0, 0, 0, 0};
    planner->setWorkOffset(offset);
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 30.0);
    EXPECT_EQ(add("G53 G0 X0\n"), 0);
    const auto segs = queued();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_DOUBLE_EQ(segs[0].end[0], -50.0);
}

// The offset puts the planner at -50, and the step of 1 ends at -49. Taking the offset off once
// more for G53 would end at -99.
TEST_F(Intake, MachineCoordinatesHaveNoEffectInIncrementalMode)
{
    const double offset[6] = {50, 0, 0, 0, 0, 0};
    planner->setWorkOffset(offset);
    EXPECT_EQ(add("G91 G53 G0 X1\n"), 0);
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], -50.0 + 1.0);
}

struct RefusalCase
{
    const char* line;
    const char* printed;
};

// Intake already derives from testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class Refusals : public Intake, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusals, AreHandedBackToTheCaller)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(add(GetParam().line), -1);
    // The whole output is compared, so rows with an empty text also require that the refusal
    // prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_TRUE(queued().empty());
}

// The message repeats the line as given and adds its own newline, hence two after "G17 X1\n" and
// one after "G-1 X1".
INSTANTIATE_TEST_SUITE_P(Lines, Refusals,
                         ::testing::Values(RefusalCase{"G0 X10 T1\n", ""}, RefusalCase{"M3\n", ""},
                                           RefusalCase{"G28 X0\n", ""}, RefusalCase{"G38.2 Z-5\n", ""},
                                           RefusalCase{"G17 X1\n", "Not supported command: G17 X1\n\n"},
                                           RefusalCase{"G-1 X1", "Not supported command: G-1 X1\n"}));

// Words take effect as they are read, and a refusal at T1 rolls nothing back: motion mode, G91 and
// F700 all stay. A caller that handles the refused line itself has to reckon with the changed
// modes.
TEST_F(Intake, RefusalKeepsEarlierModalChanges)
{
    EXPECT_EQ(add("G1 F700 G91 T1 X5\n"), -1);
    EXPECT_EQ(planner->motionMode(), 1);
    EXPECT_FALSE(planner->absolute());
    EXPECT_DOUBLE_EQ(planner->feed(), 700.0);
    EXPECT_EQ(add("G0 X10 T1\n"), -1);
    EXPECT_EQ(planner->motionMode(), 0);
}

// None of the other words here, such as H1, G4 or I1, alters the target or the feed: one segment
// to X3 at F900 remains.
TEST_F(Intake, IgnoredWordsAndGCodesMoveAsUsual)
{
    EXPECT_EQ(add("G54 G43 H1 G4 S1000 G1 X3 F900 I1 J2\n"), 0);
    const auto segs = queued();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_DOUBLE_EQ(segs[0].end[0], 3.0);
    EXPECT_DOUBLE_EQ(segs[0].nominalFeed, 900.0);
}

// A line that gives no words counts as consumed and returns 0, unlike a refused one.
TEST_F(Intake, LowerCaseReadsNothing)
{
    EXPECT_EQ(add("x10\n"), 0);
    EXPECT_TRUE(queued().empty());
}

TEST_F(Intake, FullBlockQueueRefusesWithoutReading)
{
    // Fill the block queue directly: one changing point per block.
    double p[kAxes] = {};
    // Counts waiting blocks and not points, because a point that changes nothing, like the first
    // one at 0, adds no block.
    for (int k = 0; planner->waitingBlocks() < static_cast<std::size_t>(kMaxWaitingBlocks); ++k) {
        p[0] = k * 0.01;
        planner->emitPoint(p);
    }
    // With 1 the caller is to offer the same line again later, so number, mode and feed must still
    // be as before. Once the blocks are taken, the same line goes through.
    EXPECT_EQ(add("G1 N99 X50 F100\n"), 1);
    EXPECT_EQ(planner->lineNumber(), 0);
    EXPECT_EQ(planner->motionMode(), 0);
    EXPECT_DOUBLE_EQ(planner->feed(), 3000.0);
    EXPECT_TRUE(queued().empty());
    takeAllText(*planner);
    EXPECT_EQ(add("G1 N99 X50 F100\n"), 0);
    EXPECT_EQ(queued().size(), 1u);
}

// A feed of 0 can never be timed; such moves are dropped and the planner stays put.
TEST_F(Intake, ZeroFeedMoveIsDropped)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(add("N5 G1 X10 F0\n"), 0);
    // F0 stays in force, so this line is dropped as well. Its length is 20, not 10, because the
    // planner never left 0.
    EXPECT_EQ(add("N6 X20\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "zero feed line 5, length 10.00000\nzero feed line 6, length 20.00000\n");
    EXPECT_TRUE(queued().empty());
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 0.0);
    EXPECT_EQ(add("N7 X20 F600\n"), 0);
    EXPECT_EQ(queued().size(), 1u);
}

// strtof accepts "nan" and "inf" as numbers, so these words read normally and the move is stopped
// only by the check of its target.
TEST_F(Intake, NonFiniteTargetIsDropped)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(add("N8 G1 Xnan F600\n"), 0);
    EXPECT_EQ(add("N9 G1 Xinf F600\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid target on line 8\ninvalid target on line 9\n");
    EXPECT_TRUE(queued().empty());
    EXPECT_DOUBLE_EQ(planner->plannerPosition()[0], 0.0);
}

// The planner is built directly and no limits are loaded into it, so no acceleration is known for
// X. The line is consumed all the same, and only its number is looked for in the message.
TEST(IntakeLimits, MissingAccelerationLimitDropsTheMove)
{
    BkG97Maker::Options options;
    options.startThread = false;
    BkG97Maker planner(options);
    testing::internal::CaptureStdout();
    EXPECT_EQ(planner.addLine("N3 G1 X10 F600\n", false, 1.0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("line 3"), std::string::npos);
    EXPECT_TRUE(planner.segments().empty());
}

} // namespace

// The offset passes plain numbers over by their syntax: it stops exactly where reading the values
// stops, on random lines of words, numbers in every form strtof takes, and characters that end
// reading.
TEST(UnreadOffset, StopsWhereReadingTheValuesStops)
{
    // Pieces join into longer forms, such as "1" and "E3" to 1E3, while E, P and X can also begin
    // a word of their own.
    static const char* const kPieces[] = {"G", "X", "Y", "N", "M", "T", "E", "P", "I", "1", "0", "25", "-", "+", ".",
                                          "e", "E3", "e-2", "0X", "0x1p3", "INF", "NAN", "INFINITY", " ", "\t", "%",
                                          "#", "<", "(", "\r", "a", "1.5", ".5", "5.", "-.", "+1e"};
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    for (int k = 0; k < 200000; ++k) {
        std::string line;
        for (int n = count(rng); n > 0; --n)
            line += kPieces[pick(rng)];
        // A third of the lines end in a newline, so both kinds of line end are met.
        if (k % 3 == 0)
            line += "\n";
        bk::WordReader reader(line.c_str());
        // Brings the reader's result into the form of BkUnreadOffset: -1 if all was read, else the
        // distance from the line's start.
        const int read = reader.readToEnd() ? -1 : static_cast<int>(reader.where() - line.c_str());
        ASSERT_EQ(BkUnreadOffset(line.c_str()), read) << '"' << line << '"';
    }
}

// Numbers are read as strtof reads them in the C locale, whatever their form: the words of random
// lines of plain decimals (long ones, ties of float rounding, tiny and huge ones) and other forms.
TEST(WordReader, ValuesAreStrtofs)
{
    std::mt19937 rng(97);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 24), form(0, 9);
    const auto number = [&] {
        // Half of the numbers get a minus and about a tenth a plus.
        std::string n = rng() % 2 ? "-" : (rng() % 5 ? "" : "+");
        const int k = form(rng);
        if (k == 0)
            return n + "16777217";  // between two floats: ties go to even
        // 1e-51 lies below the smallest float and becomes a zero that keeps its sign.
        if (k == 1)
            return n + "0." + std::string(50, '0') + "1";
        // 45 nines lie above the largest float and become infinity.
        if (k == 2)
            return n + std::string(45, '9');
        // Exponents run from 0 to 79, and from 1e39 on the value is infinite.
        if (k == 3)
            return n + "1e" + std::to_string(rng() % 80);
        for (int i = length(rng); i > 0; --i)
            n += static_cast<char>('0' + digit(rng));
        // The point lands in the back half or at the very end, never before the sign: with 8
        // characters at position 5 to 8.
        if (rng() % 2)
            n.insert(n.size() - rng() % n.size() / 2, ".");
        return n;
    };
    // A locale object of its own keeps the reference values independent of the process locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    for (int k = 0; k < 100000; ++k) {
        std::string line;
        for (int w = static_cast<int>(rng() % 6); w >= 0; --w)
            line += std::string(1, "XYZABFN"[rng() % 7]) + number();
        WordReader reader(line.c_str());
        // p walks the line beside the reader and always stands on the letter of the word to be
        // read next.
        const char* p = line.c_str();
        char letter = 0;
        double value = 0.0;
        while (reader.next(letter, value)) {
            ASSERT_EQ(letter, *p) << line;
            char* after = nullptr;
            float expected = 0.0f;
            if (p[1] == '0' && p[2] == 'X')  // G0X10: the 0 alone, never a hexadecimal number
                after = const_cast<char*>(p + 2);
            else
                expected = strtof_l(p + 1, &after, c);
            ASSERT_EQ(reader.where(), after) << line;
            // -0.0 equals 0.0, so a lost minus shows only in the sign bit.
            ASSERT_EQ(std::signbit(value), std::signbit(expected)) << line;
            // NaN is unequal even to itself and needs its own test.
            ASSERT_TRUE(value == static_cast<double>(expected) || (std::isnan(value) && std::isnan(expected))) << line;
            p = after;
        }
        // The call that finds no further word must not move the reading position.
        ASSERT_EQ(reader.where(), p) << line;
    }
    freelocale(c);
}

// Decimals of up to eight digits, as CAM programs write coordinates, are read as strtof reads
// them: every count of fraction digits up to twelve, the digit counts beside 2^24, leading and
// trailing zeros and both signs.
TEST(WordReader, ShortDecimalsAreStrtofs)
{
    std::mt19937 rng(24);
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    std::vector<std::string> numbers;
    // Floats hold every whole number up to 2^24 = 16777216, and 16777217 is the first that has to
    // be rounded.
    for (const unsigned long digits : {0ul, 1ul, 16777215ul, 16777216ul, 16777217ul, 33554431ul, 99999999ul})
        for (int fraction = 0; fraction <= 12; ++fraction)
            for (const char* sign : {"", "-", "+"}) {
                std::string n = std::to_string(digits);
                if (fraction > 0) {
                    // Pads with zeros until a digit is left before the point: 1 with three
                    // fraction digits becomes "0001" and then "0.001". 16777215 with two needs no
                    // padding and gives "167772.15".
                    n.insert(0, static_cast<std::size_t>(std::max(0, fraction + 1 - static_cast<int>(n.size()))), '0');
                    n.insert(n.size() - static_cast<std::size_t>(fraction), ".");
                }
                numbers.push_back(sign + n);
            }
    for (int k = 0; k < 300000; ++k) {
        // The random shift makes short numbers as common as long ones, from 0 up to 2^25 - 1.
        std::string n = std::to_string(rng() % (1u << (rng() % 26)));
        const int fraction = static_cast<int>(rng() % 12);
        // Half of the numbers get one leading zero more than they need.
        n.insert(0, static_cast<std::size_t>(std::max(0, fraction + 1 - static_cast<int>(n.size())) + rng() % 2), '0');
        if (fraction > 0)
            n.insert(n.size() - static_cast<std::size_t>(fraction), ".");
        // Behind a fraction these zeros leave the value alone, but without a point they multiply
        // it: "12" can become "1200".
        if (rng() % 4 == 0)
            n += std::string(rng() % 3, '0');
        numbers.push_back((rng() % 2 ? "-" : "") + n);
    }
    for (const std::string& number : numbers) {
        // The Y1 makes the number end at a following word and not at the end of the line.
        const std::string line = "X" + number + "Y1";
        WordReader reader(line.c_str());
        char letter = 0;
        double value = 0.0;
        ASSERT_TRUE(reader.next(letter, value)) << line;
        char* after = nullptr;
        const float expected = strtof_l(line.c_str() + 1, &after, c);
        ASSERT_EQ(reader.where(), after) << line;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << line;
        // Neither NaN nor infinity can arise from these digits, so plain equality is enough beside
        // the sign check.
        ASSERT_EQ(value, static_cast<double>(expected)) << line;
    }
    freelocale(c);
}
