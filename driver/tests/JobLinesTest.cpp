// The job's lines on the simulated controller: the start's check and the machining thread read
// every line alike, what is no program text is refused before motion, a raw job names its first
// refusal, an error report is read as JSON, and an end names the line as the file has it.

#include "Brannok.h"
#include "ErrorReport.h"
#include "JobFixture.h"

#include <algorithm>
#include <cstring>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

using JobText = TarnTest::SimulatedJob;

namespace {

// Lines of every kind the preparation and the planner meet: mixed lines, non-finite values, NUL
// bytes, comments holding pairs, exponents, words the planner drops.
std::vector<std::string> generatedLines()
{
    const char* values[] = {"1", "-2.5", "1E1", "-nan", "inf", "1e39", "5O.000"};
    const char* tails[] = {"", " M8", " S100 M3", " M30"};
    std::vector<std::string> lines;
    for (const char* v : values)
        for (const char* t : tails)
            lines.push_back(std::string("G1 X") + v + " Y2 F600" + t);
    lines.push_back(std::string("G1 X1\0 Y2 F600", 14));
    lines.push_back(std::string("G1 X1 Y2 F600 M8\0", 17));
    lines.push_back("G1 X1 (tool (6mm) T3 M6) Y2 F600");
    lines.push_back("( Drilling hole at (61.045, 67.745) ) G0 X3");
    lines.push_back("G1 X1 (a (b) c M8");
    lines.push_back("G43 H1 Z2");
    lines.push_back("G1 Z2 H1");
    lines.push_back("G1 X1 C2 F600");
    lines.push_back("G1 X1 S100 F600");
    lines.push_back("G1 X1E-1 Y2E0 F6E2 M9");
    return lines;
}

// The start's M30 and the driver's requests went out, nothing of the program.
bool nothingOfTheProgram(const std::vector<std::string>& sent)
{
    return std::all_of(sent.begin(), sent.end(), [](const std::string& l) { return l == "M30" || l[0] == '{'; });
}

}  // namespace

// For each line, the start either refuses the program before motion, naming the line, or the
// job runs to its end: the machining thread never meets a line the check let through.
TEST_F(JobText, StartsCheckAndMachiningThreadAgreeOnEveryLine)
{
    start(2000.0);
    int refused = 0, ran = 0;
    for (const std::string& line : generatedLines()) {
        SCOPED_TRACE(line);
        const std::wstring path = program("G0 Z5\n" + line + "\nM30\n");
        const std::size_t endsBefore = errors.jobEnds().size();
        controller->clearTranscript();
        if (!driver->startNcFile(path.c_str(), 0)) {
            ++refused;
            ASSERT_EQ(errors.jobEnds().size(), endsBefore + 1);
            const CNCJobEndInfo info = errors.jobEndInfos().back();
            EXPECT_EQ(info.reason, CNC_JOB_END_ERROR);
            EXPECT_EQ(info.line, 2);
            EXPECT_EQ(info.fileLine, 2);
            EXPECT_GT(info.column, 0);
            const auto sent = programLines();
            EXPECT_TRUE(nothingOfTheProgram(sent)) << ::testing::PrintToString(sent);
            continue;
        }
        ++ran;
        ASSERT_TRUE(jobEnded()) << driverDump();
        ASSERT_EQ(errors.jobEnds().size(), endsBefore + 1);
        EXPECT_EQ(errors.jobEnds().back(), CNC_JOB_END_PROGRAM) << driverDump();
    }
    // Both kinds are in the corpus.
    EXPECT_EQ(refused, 21);
    EXPECT_EQ(ran, 17);
}

// A NUL byte is no program text: the program is refused before motion, on either path.
class JobTextNul : public JobText, public ::testing::WithParamInterface<double> {};

TEST_P(JobTextNul, RefusesTheProgramNamingTheLine)
{
    start(GetParam());
    controller->clearTranscript();
    ASSERT_FALSE(driver->startNcFile(program(std::string("G1X1Y1F600\nG1 X10\0 Y20\nM30\n", 27)).c_str(), 0));
    ASSERT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_ERROR});
    const CNCJobEndInfo info = errors.jobEndInfos().at(0);
    EXPECT_EQ(info.line, 2);
    EXPECT_EQ(info.column, 8);
    EXPECT_EQ(info.fileLine, 2);
    EXPECT_EQ(info.fileColumn, 7);
    EXPECT_STREQ(info.fileText, "G1 X10\xE2\x90\x80 Y20");
    const auto sent = programLines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "M30"), 1);
    EXPECT_TRUE(nothingOfTheProgram(sent)) << ::testing::PrintToString(sent);
    EXPECT_NEAR(protocol->motion()->status().pos[0], 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Firmware, JobTextNul, ::testing::Values(1999.5, 2000.0));

// A tool word inside a comment that holds a pair of its own changes no tool on the raw path.
TEST_F(JobText, ToolInsideACommentHoldingAPairChangesNoTool)
{
    start(1999.5);
    ASSERT_TRUE(driver->startNcFile(program("G1 X1 F600\nG0 X2 (tool (6mm) T3 M6)\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 0);
    const auto sent = programLines();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "N2G0X2"), sent.end()) << ::testing::PrintToString(sent);
}

// The controller refuses many lines of one chunk: the job names the first of them, every time.
TEST_F(JobText, RawJobNamesItsFirstRefusal)
{
    start(1999.5);
    std::string source = "G1X1F600\n\n(refused next)\nG2X1Y1I1\n";
    for (int i = 2; i < 40; ++i)
        source += "G1X" + std::to_string(i) + "\nG2X" + std::to_string(i) + "Y1I1\n";
    source += "M30\n";
    const std::wstring path = program(source);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(driver->startNcFile(path.c_str(), 0));
        ASSERT_TRUE(jobEnded());
        ASSERT_EQ(errors.jobEnds().size(), static_cast<std::size_t>(run + 1));
        const CNCJobEndInfo info = errors.jobEndInfos().back();
        EXPECT_EQ(info.reason, CNC_JOB_END_ERROR);
        EXPECT_EQ(info.line, 2) << driverDump();
        EXPECT_EQ(info.fileLine, 4);
        EXPECT_STREQ(info.fileText, "G2X1Y1I1");
    }
}

// A report whose text holds a brace is a report: the job ends for it with its text.
TEST_F(JobText, ReportWithABraceInItsTextEndsTheJob)
{
    start(1999.5);
    std::string source = "G90 G54\nG1 Z-1 F600\n";
    for (int i = 0; i < 400; ++i)
        source += std::string("G1 X") + (i % 2 ? "10" : "0") + "\n";
    ASSERT_TRUE(driver->startNcFile(program(source + "M30\n").c_str(), 0));
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.line > 3;
    }));
    protocol->raiseError(100, "unrecognized command: {");
    ASSERT_TRUE(jobEnded());
    ASSERT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_ERROR});
    EXPECT_STREQ(errors.jobEndInfos().at(0).text, "unrecognized command: {");
}

// A planned start refused on a line the driver splits names the file's line and its own text,
// not the piece the driver made.
TEST_F(JobText, PlannedRefusalNamesTheFilesLine)
{
    start(2000.0);
    ASSERT_FALSE(driver->startNcFile(program("G1X1F600\n\n(sub)\nO<increment> sub\nM30\n").c_str(), 0));
    const CNCJobEndInfo info = errors.jobEndInfos().at(0);
    EXPECT_EQ(info.line, 2);
    EXPECT_STREQ(info.text, "N2NNMS");
    EXPECT_EQ(info.fileLine, 4);
    EXPECT_STREQ(info.fileText, "O<increment> sub");
    EXPECT_EQ(info.fileColumn, 4);
}

// The error report read as JSON: strings with their escapes, braces inside them no braces.
struct ReportCase {
    const char* name;
    const char* line;
    bool balanced, report;
    int code;
    const char* text;
    int refused;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ErrorReportLines : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ErrorReportLines, ReadAsJson)
{
    const ReportCase& c = GetParam();
    const std::size_t n = std::strlen(c.line);
    EXPECT_EQ(balancedObject(c.line, n), c.balanced);
    ErrorReport r;
    ASSERT_EQ(readErrorReport(c.line, n, r), c.report);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.line, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ErrorReportLines,
    ::testing::Values(
        ReportCase{"brace_in_the_text", R"({"er":{"st":100,"msg":"unrecognized command: {","ln":3}})", true, true, 100,
                   "unrecognized command: {", 3},
        ReportCase{"closing_brace_in_the_text", R"({"er":{"st":100,"msg":"}}","ln":3}})", true, true, 100, "}}", 3},
        ReportCase{"escapes", R"({"er":{"st":213,"msg":"a\u0009b\n\"c\"\\","ln":0}})", true, true, 213,
                   "a\tb\n\"c\"\\", 0},
        ReportCase{"text_before_the_code", R"({"er":{"msg":"x: {","st":7}})", true, true, 7, "x: {", -1},
        ReportCase{"no_line", R"({"er":{"st":213,"msg":"spindle"}})", true, true, 213, "spindle", -1},
        ReportCase{"wrong_types", R"({"er":{"st":"100","msg":5,"ln":-2}})", true, true, 0, "", -1},
        ReportCase{"er_not_an_object", R"({"er":3})", true, false, 0, "", -1},
        ReportCase{"er_inside_a_string", R"({"sr":{"msg":"\"er\":{"}})", true, false, 0, "", -1},
        ReportCase{"status_report", R"({"sr":{"line":12,"stat":5}})", true, false, 0, "", -1},
        ReportCase{"cut_short", R"({"er":{"st":100,"msg":"a")", false, false, 0, "", -1},
        ReportCase{"not_json", R"({"er":{st:100}})", true, false, 0, "", -1}),
    [](const ::testing::TestParamInfo<ReportCase>& i) { return std::string(i.param.name); });
