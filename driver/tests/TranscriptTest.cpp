// Golden transcripts of what the controller received: the resume preamble, a tool change and the
// end of a job for each kind of stop. Program lines (N...) and planner blocks are left out, room
// requests and the end sequence's version request are left out and counted; the immediate
// endpoint's commands follow under their own heading. ZY_UPDATE_GOLDEN=1 rewrites them.

#include "Brannok.h"
#include "JobFixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

class Transcript : public TarnTest::SimulatedJob {
protected:
    void start(double fv)
    {
        SimulatedJob::start(fv);
        controller->clearTranscript();
    }
    // untilProgramLine: stop at the first program line that starts with it.
    std::string received(const std::string& untilProgramLine = std::string())
    {
        std::string out;
        versionRequestsLeftOut = 0;
        roomRequestsLeftOut = 0;
        for (const std::string& l : controller->lines(ZySim::kEpProgram)) {
            if (!untilProgramLine.empty() && l.rfind(untilProgramLine, 0) == 0)
                break;
            if (std::getenv("ZY_DUMP_ALL"))
                std::fprintf(stderr, "[%s]\n", l.substr(0, 60).c_str());
            if (l.rfind("N", 0) == 0 || l.find("G97") != std::string::npos)
                continue;
            if (TarnTest::isRoomRequest(l)) {
                ++roomRequestsLeftOut;
                continue;
            }
            // The end sequence's firmware-version request, which marks where fresh reports begin:
            // a stop on the caller's thread sends its own lines on either side of it.
            if (l == "{\"fv\":n}") {
                ++versionRequestsLeftOut;
                continue;
            }
            out += l + "\n";
        }
        out += "-- immediate\n";
        for (const std::string& l : controller->lines(ZySim::kEpImmediate))
            out += (l == "\x18" ? std::string("<CAN>") : l) + "\n";
        return out;
    }
    void expectGolden(const std::string& name, const std::string& text)
    {
        const std::string path = std::string(TARN_GOLDEN_DIR) + "/" + name + ".txt";
        if (std::getenv("ZY_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        EXPECT_EQ(text, TarnTest::readFile(path)) << name;
    }
    int versionRequestsLeftOut = 0;  // by the last received(): a stop's end sequence sends one
    int roomRequestsLeftOut = 0;     // by the last received(): the job's start and each batch send one
    std::string longJob(int moves)
    {
        std::string s = "G1Z-1F300\n";
        for (int i = 0; i < moves; ++i)
            s += std::string("G1X") + (i % 2 ? "20" : "0") + "\n";
        return s + "M30\n";
    }

};

TEST_F(Transcript, ResumePreamble)
{
    start(1999.5);
    ASSERT_TRUE(driver->startNcFile(program("G1X1Y2F300\nM3S9000\nM8\nG1Z-1\nG1X5\nM30\n").c_str(), 4));
    ASSERT_TRUE(jobEnded());
    expectGolden("resume_preamble", received("N4"));
}

TEST_F(Transcript, ToolChange)
{
    start(1999.5);
    ASSERT_TRUE(driver->changeTool(2, nullptr));
    expectGolden("tool_change", received());
}

TEST_F(Transcript, NormalEnd)
{
    start(2000.0);
    ASSERT_TRUE(driver->startNcFile(program("G1X1F3000\nG1X2\nM30\n").c_str(), 0));
    ASSERT_TRUE(jobEnded());
    expectGolden("end_normal_2000", received());
    // A program that ran out needs no stop: its one request marks where reports after its last lines begin.
    EXPECT_EQ(versionRequestsLeftOut, 1);
    EXPECT_GE(roomRequestsLeftOut, 2);
}

struct StopCase {
    const char* name;
    double fv;
    int kind;  // 0 operator, 1 door, 2 air, 3 controller error
};

class TranscriptStop : public Transcript, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TranscriptStop, EndsWithTheEndSequence)
{
    const StopCase c = GetParam();
    start(c.fv);
    ASSERT_TRUE(driver->startNcFile(program(longJob(400)).c_str(), 0));
    ASSERT_TRUE(waitUntil([&] { return protocol->motion()->status().stat == ZySim::CtrlState::Run; }));
    // A short raw program is all sent (state 3) as soon as the controller has taken it.
    ASSERT_TRUE(waitUntil([&] { return driver->machiningState() == 2 || driver->machiningState() == 3; }));
    // Once it is all sent, the job asks for a report after its last lines: that request is not the stop's.
    if (c.fv < 2000) {
        ASSERT_TRUE(waitUntil([&] {
            const auto sent = controller->lines(ZySim::kEpProgram);
            return std::find(sent.begin(), sent.end(), "{\"fv\":n}") != sent.end();
        }));
    }
    controller->clearTranscript();
    switch (c.kind) {
    case 0: driver->stopNc(); break;
    case 1: protocol->setInput(2, 0); break;
    case 2: protocol->setInput(1, 0); break;
    default: protocol->raiseError(213, "spindle"); break;
    }
    ASSERT_TRUE(jobEnded());
    if (std::getenv("ZY_DUMP_ALL"))
        for (const auto& l : TarnTest::logTexts(operationLog()))
            if (l.find("SendCmd:{") == std::string::npos && l.find("SendCmd:N") == std::string::npos)
                std::fprintf(stderr, "%s\n", l.c_str());
    expectGolden(std::string("stop_") + c.name, received());
    EXPECT_EQ(versionRequestsLeftOut, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TranscriptStop,
                         ::testing::Values(StopCase{"operator_1999", 1999.5, 0}, StopCase{"operator_2000", 2000.0, 0},
                                           StopCase{"door_2000", 2000.0, 1}, StopCase{"air_2000", 2000.0, 2},
                                           StopCase{"error_2000", 2000.0, 3}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });
