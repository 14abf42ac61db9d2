/*
 * Checks how NC program text is prepared for the machine and how its lines are judged before a job
 * starts. Source text goes through prepare, or through load for a file, and comes out as numbered,
 * upper-case lines without blanks or comments, optionally with X and Y compensated. The same pass
 * yields the line count, the time estimate and the context for a start line. Later tests take
 * prepared lines further: splitting them into planner pieces, finding the offset where the planner
 * stops, and mapping a prepared line and column back to the file's own text.
 */
#include "NcProgram.h"
#include "TestSupport.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <random>

using namespace ZyCNCLib;

namespace {

// Turns on the angle compensation alone, with the Y offset explicitly off, so that a changed
// coordinate in a test can only come from the rotation.
NcOptions rotated(double angle)
{
    NcOptions o;
    o.axis = 5;
    o.angleComp = true;
    o.angleDegrees = angle;
    o.yComp = false;
    return o;
}

}  // namespace

TEST(NcProgramPrepare, CleansCommentsBlanksAndEmptyLines)
{
    // The path is empty because prepare gets the text itself; only load needs a file.
    NcProgram p("", NcOptions());
    // Numbers go to lines that keep some text: the empty second line gets none, so the M3 line is
    // N2 although it is the third in the source. X1. also loses its bare decimal point.
    EXPECT_EQ(p.prepare("G1 X1. Y2 (move)\n\nM3S12500 ; spindle\n", 0), "N1G1X1Y2\nN2M3S12500\n");
    EXPECT_EQ(p.lineCount(), 2);
    // tabs are blanks as spaces are
    EXPECT_EQ(p.prepare("N10\tG1\tX1\n\t\nN20 M30\n", 0), "N1N10G1X1\nN2N20M30\n");
}

TEST(NcProgramPrepare, TextAfterTheLastLineFeedIsTheLastLine)
{
    NcProgram p("", NcOptions());
    // The carriage return goes with the blanks, and M30 gets a line feed in the output though the
    // source has none, so a consumer can rely on each prepared line ending in one.
    EXPECT_EQ(p.prepare("G1X1F100\r\nM30", 0), "N1G1X1F100\nN2M30\n");
    EXPECT_EQ(p.lineCount(), 2);
}

TEST(NcProgramPrepare, CompensationTable)
{
    struct Case {
        const char* source;
        NcOptions options;
        const char* lastLine;
    };
    NcOptions yOnly;
    yOnly.angleComp = false;
    yOnly.yComp = true;
    yOnly.yOffset = 1.5;
    // At 90 degrees the point X10 Y0 turns to X0.000 Y-10.000, but only after B150. After B100, on
    // a line with G53, or on one without X and Y, the words stay as written, without the three
    // decimals. The words keep their order in the line, so Y0X10 gives Y-10.000X0.000. The offset
    // alone turns Y4 into 4 + 1.5 = 5.500, and X2 is still rewritten as 2.000.
    const Case cases[] = {
        {"G0B150\nG1X10Y0F500\n", rotated(180 * 0.5), "N2G1X0.000Y-10.000F500"},
        {"G0B100\nG1X10Y0F500\n", rotated(90), "N2G1X10Y0F500"},
        {"G0B150\nG53G1X10Y0F500\n", rotated(90), "N2G53G1X10Y0F500"},
        {"G0B150\nG1Y0X10F500\n", rotated(90), "N2G1Y-10.000X0.000F500"},
        {"G0B150\nG1Z3F500\n", rotated(90), "N2G1Z3F500"},
        {"G0B150\nG1X2Y4\n", yOnly, "N2G1X2.000Y5.500"},
    };
    for (const Case& c : cases) {
        NcProgram p("", c.options);
        const std::string out = p.prepare(c.source, 0);
        // The search starts at size - 2 to step over the final line feed and stops at the one
        // before it. With a single line rfind gives npos, and npos + 1 wraps to 0, which takes the
        // whole text.
        const auto last = out.substr(out.rfind('\n', out.size() - 2) + 1);
        EXPECT_EQ(last, std::string(c.lastLine) + "\n") << c.source;
    }
}

TEST(NcProgramPrepare, RunTimeEstimate)
{
    NcProgram p("", NcOptions());
    // 30 mm at 600 mm/min take 3000 ms, and the second line keeps the feed for another 30 mm,
    // which makes 6000 ms.
    p.prepare("G1X30F600\nG1X60\n", 0);
    EXPECT_DOUBLE_EQ(p.estimateMs(), 6000.0);
    // The same moves with a T word in the second line cost 70000 ms more, although no M6 is there.
    p.prepare("G1X30F600\nT2G1X60\n", 0);
    EXPECT_DOUBLE_EQ(p.estimateMs(), 76000.0);
}

TEST(NcProgramPrepare, StartLineContextIsTheStateBeforeIt)
{
    NcProgram p("", NcOptions());
    p.prepare("G53G1X1Y2F300\nM3S9000T2M8\nG0Z5\n", 3);
    const NcContext& c = p.startContext();
    EXPECT_DOUBLE_EQ(c.x, 1.0);
    EXPECT_DOUBLE_EQ(c.mark[0], 1.0);
    EXPECT_DOUBLE_EQ(c.z, 0.0);
    EXPECT_EQ(c.t, 2);
    EXPECT_EQ(c.spindle, 1);
    EXPECT_EQ(c.flood, 1);
    EXPECT_EQ(c.motion, 1);
    EXPECT_DOUBLE_EQ(c.f, 300.0);
    EXPECT_EQ(c.wcs, 0);
}

// What reaches the planner and the controller of lines with comments, marks and names, and which
// T is a tool: the prepared text, and the tool a resume from the next line would put in.
struct CleanCase {
    const char* name;
    const char* source;
    const char* prepared;
    int tool;  // the start context's T after the source
};

// GoogleTest finds this overload through the argument's type and prints the case name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class NcProgramClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(NcProgramClean, PreparesTheLineAndReadsItsToolWord)
{
    const CleanCase& c = GetParam();
    NcProgram p("", NcOptions());
    EXPECT_EQ(p.prepare(c.source, 100), c.prepared);
    EXPECT_EQ(p.startContext().t, c.tool);
    // The driver's own reading of the prepared lines finds the same tool word.
    int found = 0;
    // The walk relies on each expected text ending in a line feed. Without one, find would give
    // npos, end + 1 would wrap to 0 and the loop would start over without end.
    for (std::size_t at = 0, end; at < std::string(c.prepared).size(); at = end + 1) {
        end = std::string(c.prepared).find('\n', at);
        const std::string line = std::string(c.prepared).substr(at, end - at);
        const std::size_t t = toolWordIn(line);
        // The offset is that of the letter T, so the number begins one character later, and atoi
        // reads 02 as 2. A later line overwrites an earlier find, as a later T replaces the tool
        // in the context.
        if (t != std::string::npos)
            found = std::atoi(line.c_str() + t + 1);
    }
    EXPECT_EQ(found, c.tool);
}

// The cases fix these rules. A semicolon outside parentheses ends the line, while one inside them
// is comment text. Parentheses nest, so "(a (b) c) X2" keeps X2, and an unclosed one swallows the
// rest of the line. A byte order mark is dropped at the start of a line but kept within one. T
// counts as a tool after a digit, as in M6T2, but not after a letter, as in ENDT3, nor inside a
// name. The case names become test names and so must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, NcProgramClean,
    ::testing::Values(
        CleanCase{"semicolon_comment", "G0 X2 ; plain\n", "N1G0X2\n", 0},
        CleanCase{"semicolon_comment_with_parentheses", "G0 X2 ; c (p) and more\n", "N1G0X2\n", 0},
        CleanCase{"semicolon_comment_with_a_command", "G0 X2 ;(x) command T5\n", "N1G0X2\n", 0},
        CleanCase{"parenthesis_comment_then_words", "G0 (a; b) X2\n", "N1G0X2\n", 0},
        CleanCase{"byte_order_mark", "\xEF\xBB\xBFG0 X1\nM30\n", "N1G0X1\nN2M30\n", 0},
        CleanCase{"byte_order_mark_alone_on_its_line", "\xEF\xBB\xBF\nG0X1\n", "N1G0X1\n", 0},
        CleanCase{"t_inside_an_o_name", "O<increment> sub\n", "N1O<INCREMENT>SUB\n", 0},
        CleanCase{"t_with_a_number_inside_a_name", "O<t2> call\n", "N1O<T2>CALL\n", 0},
        CleanCase{"t_inside_a_comment", "G0 X1 (tool T4)\n", "N1G0X1\n", 0},
        CleanCase{"t_inside_a_word", "M30 ENDT3\n", "N1M30ENDT3\n", 0},
        CleanCase{"tool_kept_past_a_name", "T2\nO<increment> sub\n", "N1T2\nN2O<INCREMENT>SUB\n", 2},
        CleanCase{"tool_then_change", "T2 M6\n", "N1T2M6\n", 2},
        CleanCase{"lower_case_tool", "t02\n", "N1T02\n", 2},
        CleanCase{"change_then_tool", "M6T2\n", "N1M6T2\n", 2},
        CleanCase{"tool_after_a_move", "G1X1T3\n", "N1G1X1T3\n", 3},
        CleanCase{"comment_holding_a_pair", "( Drilling hole at (61.045, 67.745) )\nG0X1\n", "N1G0X1\n", 0},
        CleanCase{"tool_inside_a_comment_holding_a_pair", "G0 X1 (tool (6mm) T3 M6)\n", "N1G0X1\n", 0},
        CleanCase{"words_after_a_comment_holding_a_pair", "G0 (a (b) c) X2\n", "N1G0X2\n", 0},
        CleanCase{"comment_left_open", "G0 X1 (a (b) T3\n", "N1G0X1\n", 0},
        CleanCase{"byte_order_mark_on_a_later_line", "G0X1\n\xEF\xBB\xBFG0X2\nM30\n", "N1G0X1\nN2G0X2\nN3M30\n", 0},
        CleanCase{"byte_order_mark_inside_a_line_stays", "G0X1\xEF\xBB\xBF\n", "N1G0X1\xEF\xBB\xBF\n", 0}),
    [](const ::testing::TestParamInfo<CleanCase>& i) { return std::string(i.param.name); });

class NcProgramFile : public TarnTest::DriverTest {};

TEST_F(NcProgramFile, LoadsStreamsFromTheStartLineAndRemovesItsTempFile)
{
    const std::string path = folder.file("p.NC");
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before load reads it.
    std::ofstream(path, std::ios::binary) << "G0X1\nG0X2\nG0X3\n";
    struct Case {
        int start;
        const char* first;
    };
    // A start line beyond the end does not fail: 5 in a program of three lines streams from the
    // first line, as 0 does.
    for (const Case c : {Case{0, "N1G0X1\n"}, Case{3, "N3G0X3\n"}, Case{5, "N1G0X1\n"}}) {
        std::string temp;
        {
            // The inner scope ends the program's life before the check below it; the temporary
            // file has to be there after load and go with the destructor.
            NcProgram p(path, NcOptions());
            ASSERT_EQ(p.load(c.start), 1);
            temp = p.tempPath();
            EXPECT_TRUE(std::filesystem::exists(temp));
            std::string line;
            ASSERT_TRUE(p.nextLine(line));
            EXPECT_EQ(line, c.first);
        }
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
    NcProgram missing(folder.file("none.NC"), NcOptions());
    EXPECT_EQ(missing.load(0), 0);
    // Creates a file of zero bytes. load answers 0 for it just as for a file that does not exist.
    std::ofstream(folder.file("empty.NC"), std::ios::binary);
    NcProgram empty(folder.file("empty.NC"), NcOptions());
    EXPECT_EQ(empty.load(0), 0);
}

TEST(NcProgramPrepare, LowerCaseLettersAreUpperCased)
{
    NcProgram p("", NcOptions());
    EXPECT_EQ(p.prepare("g0 x1 y2\ng1 z-1 f300 (cut here)\nt2 m6\nm30\n", 0), "N1G0X1Y2\nN2G1Z-1F300\nN3T2M6\nN4M30\n");
    // the estimate reads the upper-cased words: 30 mm at F600, then the tool change
    p.prepare("g1 x30 f600\nt2 g1 x60\n", 0);
    EXPECT_DOUBLE_EQ(p.estimateMs(), 3000.0 + 3000.0 + 70000.0);
}

// Numbers are read in single precision and compensated values written with three decimals; the
// preparation's own number reading and writing give what the standard conversions give.
TEST(NcProgramPrepare, NumbersReadAndWrittenAsTheStandardConversions)
{
    // The fixed seed repeats the same words in each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 rng(11);
    // Edge cases for the reader and the rounding: 16777217 is 2^24 + 1, which single precision
    // cannot hold and reads as 16777216, the values ending in 0.0005 sit near a rounding border at
    // three decimals, and a lone sign or point holds no number and counts as 0.
    std::vector<std::string> words = {"0", "-0.0001", "0.0005", "-0.0005", "5.", ".5", "-.5", "+3.25", "16777217",
                                      "0.1", "2.0000001", "123456.78901", "-99999.9995", "1234567890123456",
                                      "0.00000000000000000001", "-", "."};
    std::uniform_int_distribution<int> intDigits(0, 7), decimals(0, 8), digit(0, 9), sign(0, 3);
    for (int i = 0; i < 4000; ++i) {
        std::string w = sign(rng) == 0 ? "-" : "";
        for (int k = intDigits(rng); k > 0; --k)
            w += static_cast<char>('0' + digit(rng));
        const int d = decimals(rng);
        // The point is also forced when there is no integer digit yet, and the loop after it adds
        // at least one digit, so a generated word is always a number. With no decimals drawn, "12"
        // gets one more integer digit and no point, while an empty word becomes something like
        // ".7".
        if (d > 0 || w.empty() || w == "-")
            w += '.';
        for (int k = std::max(d, 1); k > 0; --k)
            w += static_cast<char>('0' + digit(rng));
        words.push_back(w);
    }
    NcOptions o;
    o.angleComp = true;
    o.angleDegrees = 0.0;  // X' = X exactly
    for (const std::string& w : words) {
        NcProgram p("", o);
        // B150 is needed for the coordinates to be rewritten at all; without it the word would
        // pass through as text and its number would not be tested.
        const std::string out = p.prepare("G0B150\nG1X" + w + "Y0\n", 0);
        const char* b = w.c_str();
        const char* e = b + w.size();
        // from_chars accepts a minus but no leading plus, so the plus is stepped over for the
        // reference value.
        if (*b == '+')
            ++b;
        float f = 0.0f;
        if (std::from_chars(b, e, f).ec != std::errc())
            f = 0.0f;
        char expected[64];
        // Adding the zero product matters for a word such as -0: negative zero plus zero is
        // positive zero, written 0.000. A small negative value such as -0.0001 is not zero and
        // still comes out as -0.000.
        const double x = static_cast<double>(f) * 1.0 + 0.0 * 0.0;  // as the rotation by 0 degrees
        // to_chars writes no terminating NUL, so the text is taken up to r.ptr.
        const auto r = std::to_chars(expected, expected + sizeof expected, x, std::chars_format::fixed, 3);
        EXPECT_EQ(out, "N1G0B150\nN2G1X" + std::string(expected, r.ptr) + "Y0.000\n") << w;
    }
}

// A program of several megabytes is read ahead on worker threads: the result is the one of
// reading it line by line on one thread.
TEST(NcProgramPrepare, ReadAheadGivesTheSameProgram)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-40.0, 40.0);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string source = "(big)\nG90 G54\nM3 S15000\n";
    char line[160];
    while (source.size() < 3u * 1024u * 1024u) {
        // The mix makes lines depend on earlier ones: words for X or Y alone, feeds and B angles
        // that stay in force, and tool changes. Comments, carriage returns and empty lines shift
        // the numbering against the source. The values 6 to 9 fall to the default, so full moves
        // are the most frequent kind.
        switch (kind(rng)) {
        case 0: std::snprintf(line, sizeof line, "G0 B%.3f\n", d(rng) * 5); break;
        case 1: std::snprintf(line, sizeof line, "G1 X%.4f F%d ; x only\n", d(rng), 600 + kind(rng) * 100); break;
        case 2: std::snprintf(line, sizeof line, "g1 y%.4f (y only)\n", d(rng)); break;
        // The order in which the arguments draw their random numbers is up to the compiler, so the
        // text can differ between builds. That does no harm, as both programs get the same string.
        case 3: std::snprintf(line, sizeof line, "G53 G1 X%.3f Y%.3f\n", d(rng), d(rng)); break;
        case 4: std::snprintf(line, sizeof line, "T%d M6\nM8\n", kind(rng) + 1); break;
        case 5: std::snprintf(line, sizeof line, "G1 Y%.4f X%.4f Z%.4f\r\n\n", d(rng), d(rng), d(rng) / 8); break;
        default: std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z%.4f A%.3f\n", d(rng), d(rng), d(rng) / 8, d(rng)); break;
        }
        source += line;
    }
    source += "M30";  // no line feed after the last line
    NcOptions o;
    o.axis = 5;
    o.angleComp = true;
    o.angleDegrees = 33.0;
    o.yComp = true;
    o.yOffset = 0.25;
    NcProgram serial("", o), ahead("", o);
    // Has to come before prepare, which does the reading.
    serial.setReadAhead(false);
    const int start = 40000;
    const std::string expected = serial.prepare(source, start);
    EXPECT_EQ(ahead.prepare(source, start), expected);
    // Makes sure that the start line lies inside the program; past the end, the contexts compared
    // below would not be those of a line in the middle.
    EXPECT_GT(serial.lineCount(), start);
    EXPECT_EQ(ahead.lineCount(), serial.lineCount());
    // Compared exactly, not within a tolerance: reading ahead must add up the times to the very
    // same double.
    EXPECT_EQ(ahead.estimateMs(), serial.estimateMs());
    const NcContext& a = ahead.startContext();
    const NcContext& b = serial.startContext();
    EXPECT_EQ(std::tie(a.x, a.y, a.z, a.a, a.b, a.f, a.s, a.t, a.spindle, a.mist, a.flood, a.motion, a.wcs),
              std::tie(b.x, b.y, b.z, b.a, b.b, b.f, b.s, b.t, b.spindle, b.mist, b.flood, b.motion, b.wcs));
}

// What the planner does not take of a line as it is handed to it: the offset of the word or
// character, -1 for a line it takes whole.
struct RefusalCase {
    const char* name;
    std::string line;
    // The offset counts from 0 and includes the N word: in N1G1X5O.000 the O is at 6. For a number
    // that cannot be read it is the offset of the word's letter, 4 for X in N1G1X1E39, since 1E39
    // is more than a float holds.
    int at;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PlannerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlannerRefusal, NamesWhereThePlannerStopsTakingTheLine)
{
    const RefusalCase& c = GetParam();
    // The length is passed along because a line may hold a NUL, where a length taken by strlen
    // would end too early.
    EXPECT_EQ(plannerRefusalAt(c.line.c_str(), c.line.size()), c.at) << c.line;
}

// What is taken depends on the rest of the line: H passes with G43 but not on a plain move, and S
// passes with M3 but not on a move without M. The NUL case gives its length of 12 because a string
// made from the literal alone would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlannerRefusal,
    ::testing::Values(
        RefusalCase{"move", "N1G1X5Y20F600\n", -1},
        RefusalCase{"letter_o_for_a_zero", "N1G1X5O.000Y20.000\n", 6},
        RefusalCase{"c_axis_on_a_move", "N1G0X1C20\n", 6},
        RefusalCase{"speed_on_a_move_without_m", "N1G1X1S100\n", 6},
        RefusalCase{"tool_length_with_g43", "N1G43H1Z5\n", -1},
        RefusalCase{"h_without_g43", "N1G1Z5H1\n", 6},
        RefusalCase{"exponent", "N1G1X1E3Y2\n", -1},
        RefusalCase{"exponent_past_a_float", "N1G1X1E39\n", 4},
        RefusalCase{"nan", "N1G1X-NANY2F100\n", 4},
        RefusalCase{"inf", "N1G0Z-INF\n", 4},
        RefusalCase{"infinite_feed", "N1F1E99\n", 2},
        RefusalCase{"nan_on_a_line_handed_back", "N1M3SNAN\n", 4},
        RefusalCase{"nul", std::string("N1G1X10\0Y20\n", 12), 7},
        RefusalCase{"arc_handed_back", "N1G2X1Y1I1\n", -1},
        RefusalCase{"dwell_is_no_move", "N1G4P1\n", -1},
        RefusalCase{"spindle", "N1M3S24000\n", -1},
        RefusalCase{"letter_without_number", "N1G1X\n", 4},
        RefusalCase{"piece_of_a_split_nan", "N3NNM8\n", 2}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A move with M or T words reaches the planner in its pieces.
TEST(PlannerPieces, AMixedLineGoesInItsPieces)
{
    // The order is not that of the line: the tool change goes first, then coolant and speed, then
    // the move, and the program end last. Each piece repeats the line number.
    EXPECT_EQ(plannerPieces("N1G1X1T2M6M8S100M30\n"),
              (std::vector<std::string>{"N1T2M6\n", "N1M8S100\n", "N1G1X1\n", "N1M30\n"}));
    EXPECT_EQ(plannerPieces("N1G1X1\n"), std::vector<std::string>{"N1G1X1\n"});
    // The letters N are taken out of the words and put behind the line number of both pieces. NAN
    // thus leaves X-A in the move, and even the M8 piece begins with N3NN.
    EXPECT_EQ(plannerPieces("N3G1X-NANY2F100M8\n"), (std::vector<std::string>{"N3NNM8\n", "N3NNG1X-AY2F100\n"}));
}

// Each prepared line knows its line in the file and its text as written; an end that names a
// prepared line is told as the file has it.
struct SourceCase {
    const char* name;
    std::string source;
    // Number of the prepared line, counted from 1 over the lines that keep text.
    int prepared;
    int column;  // where reading stops in the prepared line or piece named, 0 none
    const char* piece;
    int fileLine;
    std::string fileText;
    // Column in the file's line, counted from 1 in characters rather than bytes, or 0 if no column
    // was given.
    int fileColumn;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface rather than TestWithParam because DriverTest already brings the
// GoogleTest base class, and a second one would make it ambiguous.
class NcProgramSource : public TarnTest::DriverTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(NcProgramSource, EndNamesTheLineAsTheFileHasIt)
{
    const SourceCase& c = GetParam();
    const std::string path = folder.file("p.NC");
    std::ofstream(path, std::ios::binary) << c.source;
    NcProgram p(path, NcOptions());
    ASSERT_EQ(p.load(0), 1);
    CNCJobEndInfo info;
    info.line = c.prepared;
    info.column = c.column;
    std::strcpy(info.text, c.piece);
    // Reads line, column and text from the struct and fills the file fields of the same struct, so
    // the three inputs must be set first.
    p.describeEnd(info);
    EXPECT_EQ(info.fileLine, c.fileLine);
    EXPECT_EQ(std::string(info.fileText), c.fileText);
    EXPECT_EQ(info.fileColumn, c.fileColumn);
}

const std::string kCommented = "(head)\n\nG1X1F600\n; comment\nG54\n\n  g2 x1 y1 i1\r\nO<increment> sub\nM30";

// Columns are traced back character by character. In N2G1X5O.000 column 7 is the O, which is
// column 10 in "G1 (x) X5O.000". In the piece N4NNMS column 3 is the first loose N, which is the n
// at column 4 of "O<increment> sub". A two-byte letter counts as one column and a byte order mark
// as none. A long line is cut to 100 characters and an ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Lines, NcProgramSource,
    ::testing::Values(
        SourceCase{"refused_after_comments_and_blanks", kCommented, 3, 0, "", 7, "  g2 x1 y1 i1", 0},
        SourceCase{"line_with_no_text_of_its_own", kCommented, 1, 0, "", 3, "G1X1F600", 0},
        SourceCase{"last_line_without_a_feed", kCommented, 5, 0, "", 9, "M30", 0},
        SourceCase{"unread_line_whole", kCommented, 4, 3, "N4O<INCREMENT>SUB", 8, "O<increment> sub", 1},
        SourceCase{"unread_piece_of_a_split_line", kCommented, 4, 3, "N4NNMS", 8, "O<increment> sub", 4},
        SourceCase{"no_such_line", kCommented, 6, 0, "", 0, "", 0},
        SourceCase{"column_past_blanks_and_a_comment", "G0 Z5\nG1 (x) X5O.000 Y20.000\n", 2, 7, "N2G1X5O.000Y20.000", 2,
                   "G1 (x) X5O.000 Y20.000", 10},
        SourceCase{"column_in_characters", "(\xC3\xA9\xC3\xA9) G1 X#1\n", 1, 5, "N1G1X#1", 1,
                   "(\xC3\xA9\xC3\xA9) G1 X#1", 9},
        SourceCase{"nul_shown_as_its_picture", std::string("G1X1Y1F600\nG1 X10\0 Y20\nM30\n", 27), 2, 8, "N2G1X10", 2,
                   "G1 X10\xE2\x90\x80 Y20", 7},
        SourceCase{"byte_order_mark_is_no_character", "\xEF\xBB\xBFG1 X#1\n", 1, 5, "N1G1X#1", 1, "G1 X#1", 4},
        SourceCase{"long_line_shortened",
                   "G1 X1 (" + std::string(200, 'c') + ")\n", 1, 0, "", 1,
                   "G1 X1 (" + std::string(93, 'c') + "\xE2\x80\xA6",
                   0}),
    [](const ::testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.name); });

// The start's check finds what the job cannot run: a NUL on either path, and on the planned path
// what the planner does not take, in the pieces the machining thread hands it.
TEST_F(NcProgramFile, StartsCheckFindsTheLineTheJobCannotRun)
{
    struct Case {
        std::string source;
        bool planned;
        const char* line;
        std::size_t at;
    };
    // The same NaN is found at different places: with M8 the line is split and the piece N2NNM8,
    // handed over first, fails at 2, while without M8 the whole line fails at its X word, offset
    // 4.
    for (const Case& c : {Case{std::string("G1X1Y1F600\nG1 X10\0 Y20\nM30\n", 27), false, "N2G1X10", 7},
                          Case{std::string("G1X1Y1F600\nG1 X10\0 Y20\nM30\n", 27), true, "N2G1X10", 7},
                          Case{"G0 Z5\nG1 X-nan Y2 F100 M8\nM30\n", true, "N2NNM8\n", 2},
                          Case{"G0 Z5\nG1 X-nan Y2 F100\nM30\n", true, "N2G1X-NANY2F100\n", 4},
                          Case{"G0 Z5\nG1 X5O.000 Y20.000\nM30\n", true, "N2G1X5O.000Y20.000\n", 6}}) {
        const std::string path = folder.file("c.NC");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.source;
        NcProgram p(path, NcOptions());
        ASSERT_EQ(p.load(0), 1);
        std::string line;
        std::size_t at = 0;
        ASSERT_TRUE(firstUnreadLine(p, line, at, c.planned)) << c.source;
        // Both texts are cut at the first NUL, since the line found may go on behind it while the
        // expected literal ends there.
        EXPECT_EQ(line.substr(0, line.find('\0')), std::string(c.line).substr(0, std::string(c.line).find('\0')));
        EXPECT_EQ(at, c.at);
    }
    const std::string path = folder.file("ok.NC");
    // Looks like trouble but is valid: a tool word within nested comments, an exponent that fits a
    // float, a move split because of M8, and H together with G43.
    std::ofstream(path, std::ios::binary) << "G0 X1 (tool (6mm) T3 M6)\nG1 X1E3 Y2 F600 M8\nG43 H1 Z5\nM30\n";
    NcProgram p(path, NcOptions());
    ASSERT_EQ(p.load(0), 1);
    std::string line;
    std::size_t at = 0;
    EXPECT_FALSE(firstUnreadLine(p, line, at, true)) << line;
    EXPECT_FALSE(firstUnreadLine(p, line, at, false)) << line;
}

// The sample programs the suite ships pass the start's check on either path.
TEST_F(NcProgramFile, SampleProgramsPassTheStartsCheck)
{
    const std::filesystem::path samples = std::filesystem::path(TARN_GOLDEN_DIR) / "../../../resources/Samples";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        // The comparison is case-sensitive, so a sample named .nc would be skipped and then missed
        // in the count below.
        if (entry.path().extension() != ".NC")
            continue;
        NcProgram p(entry.path().string(), NcOptions());
        ASSERT_EQ(p.load(0), 1) << entry.path();
        std::string line;
        std::size_t at = 0;
        EXPECT_FALSE(firstUnreadLine(p, line, at, true)) << entry.path() << ": " << line;
        EXPECT_FALSE(firstUnreadLine(p, line, at, false)) << entry.path() << ": " << line;
        ++checked;
    }
    // Keeps the test from passing on a folder without programs. The number has to be changed when
    // a sample is added or removed.
    EXPECT_EQ(checked, 2);
}
