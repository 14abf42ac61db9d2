// The job path on whole programs: raw chunks arrive whole under load and after failed writes,
// lower-case, numbered and mixed lines run at both firmware levels, a very long move streams at
// once, and the refusals of tools and resume lines.

#include "Brannok.h"
#include "JobFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

namespace {

// Short G1 moves around a square, a program of `lines` lines ending with M30.
std::string shortMoves(int lines)
{
    std::string s = "G90 G54\nG1 Z-1 F6000\n";
    char line[96];
    for (int i = 0; i < lines - 3; ++i) {
        std::snprintf(line, sizeof line, "G1X%.3fY%.3fF6000.000\n", (i % 40) * 0.25 - 5.0, (i / 40 % 40) * 0.25 - 5.0);
        s += line;
    }
    return s + "M30\n";
}

std::string prepared(const std::string& source)
{
    NcProgram p("", NcOptions());
    return p.prepare(source, 0);
}

// The program lines a controller received (those the driver numbered), each with its line feed.
std::string programText(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        if (l.rfind("N", 0) == 0 && l.find("G97") == std::string::npos)
            out += l + "\n";
    return out;
}

}  // namespace

using JobPath = TarnTest::SimulatedJob;

// Several controllers at once, each streamed a long program by its own driver object, again and
// again: every controller receives the prepared program whole, byte for byte.
TEST_F(JobPath, SeveralDriversStreamLongProgramsWhole)
{
    constexpr int kMachines = 4;
    const std::string source = shortMoves(6000);
    const std::string expected = prepared(source);
    const std::wstring path = program(source);
    struct Machine {
        TarnTest::Errors errors;  // outlives the driver, which calls it until it is gone
        std::shared_ptr<ZySim::Controller> controller;
        std::unique_ptr<ZySim::Protocol> protocol;
        std::unique_ptr<Brannok> driver;
    };
    std::vector<std::unique_ptr<Machine>> machines;
    ZySim::MachineConfig config = ZySim::MachineConfig::standard();
    config.firmwareVersion = 1999.5;
    for (int i = 0; i < kMachines; ++i) {
        auto m = std::make_unique<Machine>();
        m->controller = plug(10 + i);
        m->protocol = std::make_unique<ZySim::Protocol>(m->controller);
        m->protocol->attachMotion(config, 200.0);
        m->driver = std::make_unique<Brannok>();
        m->driver->setCallBack(&m->errors);
        ASSERT_EQ(TarnTest::openForJobs(*m->driver, m->controller->identity().serial), 1);
        machines.push_back(std::move(m));
    }
    for (auto& m : machines)
        ASSERT_TRUE(waitUntil([&] {
            _CNCRuntimeCoefs r;
            m->driver->getRuntimeCoefs(&r);
            return m->driver->workingState() == CNC_FREE_RUN && r.fv == 1999.5;
        }));
    for (int round = 0; round < 2; ++round) {
        for (auto& m : machines) {
            m->controller->clearTranscript();
            ASSERT_TRUE(m->driver->startNcFile(path.c_str(), 0));
        }
        for (auto& m : machines)
            ASSERT_TRUE(waitUntil([&] { return m->driver->machiningState() == 0; }, std::chrono::seconds(60)));
        for (auto& m : machines) {
            EXPECT_EQ(programText(m->controller->lines(ZySim::kEpProgram)), expected) << "round " << round;
            EXPECT_TRUE(m->errors.get().empty());
        }
    }
    for (auto& m : machines) {
        m->driver->closePort();
        m->driver->setCallBack(nullptr);
    }
}

struct WriteFault {
    const char* name;
    ZySim::Fault fault;
    bool whole;       // the program arrives whole (resent) rather than ending the job
    int timeouts = 0;  // transfers after it that time out without moving a byte
    // The controller answers this late (in simulated time): the first chunk's room request is
    // asked again before the second chunk can go, and the fault meets that request.
    std::chrono::milliseconds replyDelay{0};
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class JobPathFault : public JobPath, public ::testing::WithParamInterface<WriteFault> {};

// A chunk write that fails part way is resent from its first byte that did not go out; one that
// moves nothing ends the job as a lost link with nothing of the program after it. A room request
// asked again goes the same way: whole, or the job ends.
TEST_P(JobPathFault, ChunkWriteFailingMidChunk)
{
    const WriteFault c = GetParam();
    start(1999.5);
    protocol->setReplyDelay(c.replyDelay);
    const std::string source = shortMoves(3000);
    const std::string expected = prepared(source);
    // A chunk is one transfer of at least 20000 bytes: the first transfer after 15000 bytes is
    // the second chunk, whenever this thread gets to run.
    const long long kFirstChunkIn = 15000;
    controller->injectFault(ZySim::kEpProgram, {c.fault.status, c.fault.moveBytes, c.fault.unplug, kFirstChunkIn});
    for (int k = 0; k < c.timeouts; ++k)
        controller->injectFault(ZySim::kEpProgram, {ZySim::Status::Timeout, 0, false, kFirstChunkIn});
    ASSERT_TRUE(driver->startNcFile(program(source).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const std::vector<std::string> lines = controller->lines(ZySim::kEpProgram);
    // A request sent in part runs into the line after it.
    for (const std::string& l : lines)
        if (l.find("\"rx\"") != std::string::npos || (!l.empty() && l.front() == '{' && l.back() != '}')) {
            EXPECT_TRUE(TarnTest::isRoomRequest(l)) << "a request in part: " << l;
        }
    const std::string got = programText(lines);
    if (c.whole) {
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(errors.get().empty());
    } else {
        // Whole lines of the first chunk, then nothing more.
        ASSERT_LT(got.size(), expected.size());
        EXPECT_EQ(got, expected.substr(0, got.size()));
        EXPECT_GT(got.size(), 15000u);
        EXPECT_LE(got.size(), 20100u);
        EXPECT_EQ(errors.get(), std::vector<int>{CNC_SYS_ERR_PORT});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JobPathFault,
    ::testing::Values(WriteFault{"short_write", {ZySim::Status::Other, 7777, false}, true},
                      // a loaded controller: every attempt of the write times out, the first part way
                      WriteFault{"write_timed_out", {ZySim::Status::Timeout, 4321, false}, true, 4},
                      WriteFault{"short_write_at_line_end", {ZySim::Status::Io, 1, false}, true},
                      WriteFault{"failed_write", {ZySim::Status::Other, 0, false}, false},
                      WriteFault{"short_room_request", {ZySim::Status::Other, 3, false}, true, 0, std::chrono::seconds(10)},
                      WriteFault{"failed_room_request", {ZySim::Status::Other, 0, false}, false, 0, std::chrono::seconds(10)}),
    [](const ::testing::TestParamInfo<WriteFault>& i) { return std::string(i.param.name); });

// A chunk write that stops inside the room request at its end: the request's tail goes next and
// its answer counts, so the next chunk gets its room and the job runs to its end.
TEST_F(JobPath, AChunkWriteStoppingInsideItsRoomRequestGoesOnToItsEnd)
{
    start(1999.5);
    const std::string source = shortMoves(3000);
    const std::string expected = prepared(source);
    // Chunks are whole lines up to at least 20000 bytes, then the request.
    const auto chunkEnd = [&](std::size_t from) {
        std::size_t at = from;
        while (at < expected.size() && at - from < 20000)
            at = expected.find('\n', at) + 1;
        return at;
    };
    const std::size_t second = chunkEnd(0);
    const int secondBytes = static_cast<int>(chunkEnd(second) - second + std::strlen(Brannok::kRoomRequest));
    controller->injectFault(ZySim::kEpProgram, {ZySim::Status::Other, secondBytes - 4, false, 15000});
    ASSERT_TRUE(driver->startNcFile(program(source).c_str(), 0));
    ASSERT_TRUE(jobEnded()) << driverDump();
    EXPECT_EQ(programText(controller->lines(ZySim::kEpProgram)), expected);
    EXPECT_TRUE(errors.get().empty());
}

// Programs as users write them, at both firmware levels: the machine ends at the program's end point.
struct ProgramCase {
    const char* name;
    double fv;
    const char* source;
    double x, y, z;
};

class JobPathProgram : public JobPath, public ::testing::WithParamInterface<ProgramCase> {
protected:
    // What the controller received: everything but room requests (counted) and runs of planner
    // blocks, each run shown as one line.
    std::string received()
    {
        std::string out;
        int blocks = 0;
        roomRequests = 0;
        for (const std::string& l : controller->lines(ZySim::kEpProgram)) {
            if (TarnTest::isRoomRequest(l)) {
                ++roomRequests;
                continue;
            }
            if (l.find("G97") != std::string::npos) {
                ++blocks;
                continue;
            }
            if (blocks > 0)
                out += "<G97 blocks>\n";
            blocks = 0;
            out += l + "\n";
        }
        if (blocks > 0)
            out += "<G97 blocks>\n";
        return out;
    }
    int roomRequests = 0;  // by the last received(): the job's start and each batch or chunk send one
};

TEST_P(JobPathProgram, RunsToItsEndPoint)
{
    const ProgramCase c = GetParam();
    start(c.fv);
    controller->clearTranscript();
    ASSERT_TRUE(driver->startNcFile(program(c.source).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const ZySim::MachineStatus st = protocol->motion()->status();
    // work coordinates: after the tool change Z carries the new tool's length
    EXPECT_NEAR(st.pos[0], c.x, 2e-3);
    EXPECT_NEAR(st.pos[1], c.y, 2e-3);
    EXPECT_NEAR(st.pos[2], c.z, 2e-3);
    EXPECT_EQ(errors.get(), std::vector<int>());
    const std::string path = std::string(TARN_GOLDEN_DIR) + "/program_" + c.name + ".txt";
    if (std::getenv("ZY_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << received();
    else
        EXPECT_EQ(received(), TarnTest::readFile(path));
    EXPECT_GE(roomRequests, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, JobPathProgram,
    ::testing::Values(
        ProgramCase{"lower_case_1999", 1999.5, "g90 g54\ng0 x5 y5\ng1 z-1 f600\ng1 x10 y7.5\nm30\n", 10, 7.5, -1},
        ProgramCase{"lower_case_2000", 2000.0, "g90 g54\ng0 x5 y5\ng1 z-1 f600\ng1 x10 y7.5\nm30\n", 10, 7.5, -1},
        ProgramCase{"numbered_1999", 1999.5, "N10 G90 G54\nN20 G0 X5 Y5\nN30 G1 Z-1 F600\nN40 G1 X8 Y6\nN50 M30\n", 8, 6, -1},
        ProgramCase{"numbered_2000", 2000.0, "N10 G90 G54\nN20 G0 X5 Y5\nN30 G1 Z-1 F600\nN40 G1 X8 Y6\nN50 M30\n", 8, 6, -1},
        ProgramCase{"mixed_1999", 1999.5,
                    "G90\nG54 X-5 Y-5 S5000 M3\nG1 Z-1 F600 M8\nG1 Y4 M9\nT2 G0 X3\nG1 X6 Y2 M5\nG0 Z0 M30\n", 6, 2, 0},
        ProgramCase{"mixed_2000", 2000.0,
                    "G90\nG54 X-5 Y-5 S5000 M3\nG1 Z-1 F600 M8\nG1 Y4 M9\nT2 G0 X3\nG1 X6 Y2 M5\nG0 Z0 M30\n", 6, 2, 0}),
    [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

// 100 m at F100 is more than 16 hours of blocks: they reach the controller from the start.
TEST_F(JobPath, HundredMetreMoveStreamsAtOnce)
{
    start(2000.0);
    controller->clearTranscript();
    ASSERT_TRUE(driver->startNcFile(program("G1X100000F100\nM30\n").c_str(), 0));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto l = controller->lines(ZySim::kEpProgram);
            return std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.find("G97") != std::string::npos; }) > 3000;
        },
        std::chrono::seconds(5)));  // planned in one go, the first block came after some 11 s
    ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().mpo[0] > 0.5; }));
    driver->stopNc();
    ASSERT_TRUE(jobEnded());
}

TEST_F(JobPath, ToolAboveTheRackIsRefused)
{
    start(1999.5);
    controller->clearTranscript();
    ASSERT_TRUE(driver->startNcFile(program("G1X1F3000\nT17\nG1X3\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto sent = programLines();
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "N3G1X3"), sent.end());
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 0);
    const auto e = errors.get();
    EXPECT_NE(std::find(e.begin(), e.end(), CNC_SYS_ERR_TC_FAILURE), e.end());
}

TEST_F(JobPath, ResumeBehindTheLastLineIsRefused)
{
    start(1999.5);
    const std::wstring path = program("G1X1F3000\nG1X2\nM30\n");
    controller->clearTranscript();
    EXPECT_FALSE(driver->startNcFile(path.c_str(), 4));
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
    EXPECT_EQ(driver->getNcLineCount(), 0);
    const auto sent = programLines();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("G90 G53", 0) == 0; }), 0);
    // the last line itself can be resumed
    EXPECT_TRUE(driver->startNcFile(path.c_str(), 3));
    EXPECT_TRUE(jobEnded());
}

// Each controller's planned job keeps its own trace.
TEST_F(JobPath, PlannerTraceIsPerController)
{
    start(2000.0);
    ASSERT_TRUE(driver->startNcFile(program("G1X1F3000\nG1X2\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const std::string trace = folder.file("Temp/lastoutG97FILE_" + controller->identity().serial + ".CSV");
    EXPECT_NE(TarnTest::readFile(trace).find("G97"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Temp/lastoutG97FILE.CSV")));
}

// The controller refuses a line and a tool change follows it: the job ends for the controller's
// error, which the log names, and not as a failed tool change.
class JobPathRefused : public JobPath, public ::testing::WithParamInterface<double> {};

TEST_P(JobPathRefused, RefusedLineEndsTheJobAsTheControllersError)
{
    start(GetParam());
    ASSERT_TRUE(driver->startNcFile(program("G1X1F600\nG2X1Y1I1\nT2\nG1X3\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    const auto e = errors.get();
    EXPECT_EQ(std::find(e.begin(), e.end(), CNC_SYS_ERR_TC_FAILURE), e.end());
    const auto log = TarnTest::logTexts(operationLog());
    EXPECT_NE(std::find(log.begin(), log.end(), "加工过程因返回错误而结束"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "加工过程因换刀失败而结束"), log.end());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("控制器返回错误:100,", 0) == 0;
    }));
    EXPECT_EQ(protocol->motion()->status().toolInSpindle, 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, JobPathRefused, ::testing::Values(1999.5, 2000.0));

// Tabs are blanks as spaces are: a program with a tab after each line number runs whole.
TEST_F(JobPath, TabsAfterLineNumbersRunThePlannedProgram)
{
    start(2000.0);
    ASSERT_TRUE(driver->startNcFile(program("N10\tG90 G54\nN20\tG1 Z-1 F600\nN30\tG1\tX4 Y3\nN40\tM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    const ZySim::MachineStatus st = protocol->motion()->status();
    EXPECT_NEAR(st.pos[0], 4.0, 2e-3);
    EXPECT_NEAR(st.pos[1], 3.0, 2e-3);
    EXPECT_NEAR(st.pos[2], -1.0, 2e-3);
}

// A program with a line the planner cannot read is refused at its start, before anything of it
// moves the machine: the caller is told the line and where reading stops, and the log names it.
struct UnreadProgram {
    const char* name;
    std::string (*source)();
    int line, column;
    const char* text;
    const char* logLine;
};

void PrintTo(const UnreadProgram& c, std::ostream* os) { *os << c.name; }

class JobPathUnread : public JobPath, public ::testing::WithParamInterface<UnreadProgram> {};

TEST_P(JobPathUnread, RefusesTheStartNamingTheLine)
{
    const UnreadProgram c = GetParam();
    start(2000.0);
    auto& told = keptCallback<TarnTest::ToldWhileHeld>(*driver);
    driver->setCallBack(&told);
    controller->clearTranscript();
    ASSERT_FALSE(driver->startNcFile(program(c.source()).c_str(), 0));
    EXPECT_EQ(driver->workingState(), CNC_FREE_RUN);
    EXPECT_EQ(driver->getNcLineCount(), 0);
    ASSERT_EQ(told.jobEnds(), std::vector<int>{CNC_JOB_END_ERROR});
    // Told while the start still held the job, in the refusal's end state.
    EXPECT_EQ(told.states(), std::vector<int>{13});
    const CNCJobEndInfo info = told.jobEndInfos().at(0);
    EXPECT_EQ(info.line, c.line);
    EXPECT_EQ(info.column, c.column);
    EXPECT_STREQ(info.text, c.text);
    const auto log = TarnTest::logTexts(operationLog());
    EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << ::testing::PrintToString(log);
    // The start's M30 went out and the driver's requests, nothing of the program, no block.
    const auto sent = programLines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "M30"), 1);
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const std::string& l) { return l == "M30" || l[0] == '{'; }))
        << ::testing::PrintToString(sent);
    EXPECT_NEAR(protocol->motion()->status().pos[0], 0.0, 1e-9);
    // The machine takes the next program.
    ASSERT_TRUE(driver->startNcFile(program("G1X1F600\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
}

std::string unreadAtLine40()
{
    std::string s = "G90 G54\nG1 Z-1 F600\n";
    for (int i = 3; i < 40; ++i)
        s += std::string("G1 X") + (i % 2 ? "10" : "0") + "\n";
    return s + "G1 X<5>\nG1 X3\nM30\n";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, JobPathUnread,
    ::testing::Values(
        UnreadProgram{"parameter", [] { return std::string("G1X1F600\n#1=3\nG1X3\nM30\n"); }, 2, 3, "N2#1=3",
                      "规划器无法读取程序行:N2#1=3,无法识别的字符'#',位置:3"},
        UnreadProgram{"parameter_value", [] { return std::string("G1X1F600\nG1X#1\nG1X3\nM30\n"); }, 2, 5, "N2G1X#1",
                      "规划器无法读取程序行:N2G1X#1,地址X后没有数值,位置:5"},
        UnreadProgram{"o_word", [] { return std::string("G1X1F600\nO100 SUB\nG1X3\nO100 ENDSUB\nM30\n"); }, 2, 7,
                      "N2O100SUB", "规划器无法读取程序行:N2O100SUB,地址S后没有数值,位置:7"},
        UnreadProgram{"line_40", unreadAtLine40, 40, 6, "N40G1X<5>", "规划器无法读取程序行:N40G1X<5>,地址X后没有数值,位置:6"},
        // A move with a tool word goes to the planner in pieces: the piece that cannot be read is named.
        UnreadProgram{"piece_of_a_tool_line", [] { return std::string("G1X1F600\nG1X2#3T2M6\nM30\n"); }, 2, 7,
                      "N2G1X2#3", "规划器无法读取程序行:N2G1X2#3,无法识别的字符'#',位置:7"}),
    [](const ::testing::TestParamInfo<UnreadProgram>& i) { return std::string(i.param.name); });

// The controller reports an error (one that does not raise an alarm) as a raw job's tool change
// begins: the job ends for it, and nothing of the change goes out after the job's stop.
TEST_F(JobPath, ControllerErrorEndsTheToolChange)
{
    start(1999.5);
    controller->clearTranscript();
    ASSERT_TRUE(driver->startNcFile(program("G1X1F600\nT2\nG1X3\nM30\n").c_str(), 0));
    ASSERT_TRUE(waitUntil([&] {
        const auto l = programLines();
        return std::find(l.begin(), l.end(), "G49") != l.end();
    }));
    controller->sendLine("{\"er\":{\"st\":100,\"msg\":\"unexpected '#'\"}}");
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_ERROR});
    const auto lines = programLines();
    const auto change = std::find(lines.begin(), lines.end(), "G49");
    const auto stop = std::find(change, lines.end(), "M30");
    ASSERT_NE(stop, lines.end());
    for (auto l = stop; l != lines.end(); ++l)
        EXPECT_TRUE(l->find("G38") == std::string::npos && l->find("T11") == std::string::npos &&
                    l->find("G90G53G1") == std::string::npos)
            << "tool change line after the stop: " << *l;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "N3G1X3"), lines.end());
}

// A raw job's end: the reports that follow its last chunk may still be ones the controller made
// before it took the chunk in, program stops at an early line. Only a report naming the job's last
// line as received lets the job end; a stale one from a longer job before it does not either.
struct StaleReports {
    const char* name;
    int line;  // line and last received line the stale reports carry
};

class JobPathStale : public JobPath, public ::testing::WithParamInterface<StaleReports> {};

TEST_P(JobPathStale, ProgramStopReportsMadeBeforeTheLastLinesDoNotEndTheJob)
{
    const int stale = GetParam().line;
    controller = plug(1);
    protocol = std::make_unique<ZySim::Protocol>(controller);
    protocol->setFirmwareVersion(1999.5);
    protocol->setTimeScale(0.01);
    for (int input : {1, 2, 5})
        protocol->setInput(input, 1);
    protocol->setFreeSpace(32768, 48);
    protocol->setState(CM_PROGRAM_STOP);
    protocol->setProgramLine(stale, stale);
    driver = std::make_unique<Brannok>();
    driver->setCallBack(&errors);
    ASSERT_EQ(TarnTest::openForJobs(*driver, controller->identity().serial), 1);
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return driver->workingState() == CNC_FREE_RUN && r.fv == 1999.5;
    }));
    std::string source;
    for (int i = 1; i < 34; ++i)
        source += "G1X" + std::to_string(i) + "F600\n";
    source += "M30\n";
    ASSERT_TRUE(driver->startNcFile(program(source).c_str(), 0));
    // The request behind the last lines goes out once the driver has taken them all as sent: the
    // lines alone can arrive before its job thread gets there on a loaded machine.
    ASSERT_TRUE(waitUntil([&] {
        const auto l = programLines();
        const auto last = std::find(l.begin(), l.end(), "N34M30");
        return std::find(last, l.end(), "{\"fv\":n}") != l.end();
    }));
    const int seen = errors.reports.load();
    ASSERT_TRUE(waitUntil([&] { return errors.reports.load() >= seen + 30; }));
    auto lines = programLines();
    EXPECT_EQ(std::count(std::find(lines.begin(), lines.end(), "N34M30"), lines.end(), "M30"), 0);
    EXPECT_EQ(driver->machiningState(), 3);
    // The controller takes the lines in and runs them out.
    protocol->setProgramLine(34, 34);
    protocol->setState(CM_PROGRAM_END);
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
}

INSTANTIATE_TEST_SUITE_P(Reports, JobPathStale,
                         ::testing::Values(StaleReports{"before_the_last_lines", 3}, StaleReports{"of_a_longer_job", 50}),
                         [](const ::testing::TestParamInfo<StaleReports>& i) { return std::string(i.param.name); });

class JobPathLostAnswer : public JobPath, public ::testing::WithParamInterface<double> {};

// A room request whose answer never comes leaves the room count a request behind, too little for a
// chunk however empty the controller: the driver asks again and the job runs whole to its end.
TEST_P(JobPathLostAnswer, RunsToItsEnd)
{
    start(GetParam());
    controller->clearTranscript();
    const std::string source = shortMoves(6000);
    protocol->dropReplies(1);  // the answer to the job's first room request
    ASSERT_TRUE(driver->startNcFile(program(source).c_str(), 0));
    ASSERT_TRUE(jobEnded());
    EXPECT_EQ(errors.get(), std::vector<int>());
    EXPECT_EQ(errors.jobEnds(), std::vector<int>{CNC_JOB_END_PROGRAM});
    if (GetParam() < 2000) {
        EXPECT_EQ(programText(controller->lines(ZySim::kEpProgram)), prepared(source));
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, JobPathLostAnswer, ::testing::Values(1999.5, 2000.0),
                         [](const ::testing::TestParamInfo<double>& i) { return std::string(i.param < 2000 ? "fv1999" : "fv2000"); });
