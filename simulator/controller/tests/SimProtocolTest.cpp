#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace ZySim;
using namespace std::chrono_literals;

namespace {

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = makeMachine(Controller::makeSerial(1));
        bus.plug(machine->controller);
        Status st;
        handle = machine->controller->open(st);
        ASSERT_EQ(st, Status::Ok);
    }

    void send(const std::string& text, std::uint8_t ep = kEpProgram)
    {
        handle->bulkOut(ep, reinterpret_cast<const std::uint8_t*>(text.data()), int(text.size()), 0ms);
    }

    // Everything the controller sends until a line arrives or the wait ends.
    std::string receive(std::chrono::milliseconds wait = 2000ms)
    {
        std::uint8_t buf[1024];
        auto r = handle->bulkIn(kEpReport, buf, sizeof buf, wait);
        return std::string(reinterpret_cast<char*>(buf), std::size_t(r.transferred));
    }

    // The next whole line, however the controller's transfers cut what it sent: reports that come
    // on a timer may share a transfer with an answer.
    std::string nextLine()
    {
        for (int reads = 0; pending.find('\n') == std::string::npos && reads < 100; ++reads)
            pending += receive();
        const std::size_t end = pending.find('\n');
        if (end == std::string::npos)
            return std::exchange(pending, std::string());
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        return line;
    }

    Bus bus;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<DeviceHandle> handle;
    std::string pending;  // received beyond the last line nextLine gave
};

}  // namespace

TEST_F(ProtocolTest, AnswersRequestsAndSetsInsideR)
{
    send("{\"rev1\":n}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"rev1\":11.000},\"f\":[1,0,8]}\n");
    send("{\"tlcv1\":2.500}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"tlcv1\":2.500},\"f\":[1,0,8]}\n");
    EXPECT_EQ(machine->protocol->value("tlcv1"), std::string("2.500"));
    send("{\"mid3\":\"0x1a2b\"}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"mid3\":\"0x1a2b\"},\"f\":[1,0,8]}\n");
    send("{\"rev15\":n}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"rev15\":4},\"f\":[1,0,8]}\n");
}

TEST_F(ProtocolTest, AnswersAloneInTheOtherForm)
{
    machine->protocol->setReplyForm(Protocol::ReplyForm::Alone);
    send("{\"xjd\":n}\n");
    EXPECT_EQ(receive(), "{\"xjd\":0.030}\n");
}

TEST_F(ProtocolTest, UnknownKeysAndGCodeGetNoAnswer)
{
    machine->protocol->removeValue("rev1");
    send("{\"rev1\":n}\n");
    send("G1X1Y2F300\n");
    send("{\"nosuch\":1.000}\n");
    EXPECT_EQ(receive(30ms), "");
    EXPECT_EQ(machine->controller->lines(kEpProgram).size(), 3u);
}

TEST_F(ProtocolTest, StatusReportsStartWithTheSetUpLine)
{
    machine->protocol->setReportInterval(5ms);
    EXPECT_EQ(receive(30ms), "");
    machine->protocol->setProgramLine(12, 15);
    machine->protocol->setState(5);
    machine->protocol->setInput(2, 0);
    machine->protocol->setMachinePosition(1, -2, 3.5, 0, 90);
    send("{sr:{line:t,n:t,vel:t,feed:t,stat:t,mpox:t,mpoy:t,mpoz:t,mpoa:t,mpob:t,ssi1:t,ssi2:t,ssi3:t,ssi4:t,ssi5:t,rx:t,spdrs:t}}\n");
    EXPECT_EQ(nextLine(), "{\"r\":{\"sr\":true},\"f\":[1,0,8]}\n");
    EXPECT_TRUE(machine->protocol->isReporting());
    EXPECT_EQ(nextLine(),
              "{\"sr\":{\"line\":12,\"n\":15,\"vel\":0.000,\"feed\":0.000,\"stat\":5,\"mpox\":1.000,\"mpoy\":-2.000,"
              "\"mpoz\":3.500,\"mpoa\":0.000,\"mpob\":90.000,\"ssi1\":1,\"ssi2\":0,\"ssi3\":0,\"ssi4\":1,\"ssi5\":1,"
              "\"rx\":16000,\"spdrs\":0.000}}\n");
}

// The answer to the set-up line comes before the first report, also when a report is already
// due: the report thread must not send one between turning reports on and the answer.
TEST(ProtocolOrder, TheSetUpAnswerPrecedesEveryReport)
{
    for (int round = 0; round < 1000; ++round) {
        Bus bus;
        auto m = makeMachine(Controller::makeSerial(1));
        bus.plug(m->controller);
        Status st;
        auto h = m->controller->open(st);
        ASSERT_EQ(st, Status::Ok);
        m->protocol->setReportInterval(0ms);  // a report is due at every wake
        const std::string request = "{sr:{line:t,stat:t}}\n";
        h->bulkOut(kEpProgram, reinterpret_cast<const std::uint8_t*>(request.data()), int(request.size()), 0ms);
        std::string got;
        for (int reads = 0; got.find('\n') == std::string::npos && reads < 100; ++reads) {
            std::uint8_t buf[1024];
            auto r = h->bulkIn(kEpReport, buf, sizeof buf, 2000ms);
            got.append(reinterpret_cast<char*>(buf), std::size_t(r.transferred));
        }
        ASSERT_EQ(got.substr(0, got.find('\n') + 1), "{\"r\":{\"sr\":true},\"f\":[1,0,8]}\n") << "round " << round;
    }
}

// The machine the suite plugs when none is connected runs jobs of millions of blocks: it keeps
// none of them in memory, and still counts them for waitForLines and writes its transcript file.
TEST(StandardMachine, KeepsNoRecordsInMemoryButCountsLinesAndWritesTheTranscriptFile)
{
    char folder[] = "/tmp/zysim-records-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/transcript.txt";
    {
        Bus bus;
        auto m = makeStandardMachine(Controller::makeSerial(5), 10.0);
        bus.plug(m->controller);
        ASSERT_TRUE(m->controller->setTranscriptFile(path));
        Status st;
        auto h = m->controller->open(st);
        ASSERT_EQ(st, Status::Ok);
        auto send = [&](std::uint8_t ep, const std::string& text) {
            h->bulkOut(ep, reinterpret_cast<const std::uint8_t*>(text.data()), int(text.size()), 1000ms);
        };
        send(kEpProgram, "G90\nG91\n");  // through the motion layer's gate
        send(kEpImmediate, "!%");          // straight in
        EXPECT_TRUE(m->controller->waitForLines(kEpProgram, 2, 2000ms));
        EXPECT_TRUE(m->controller->waitForLines(kEpImmediate, 1, 2000ms));
        m->controller->sendLine("{\"r\":{}}");
        std::uint8_t buf[1024];
        EXPECT_GT(h->bulkIn(kEpReport, buf, sizeof buf, 2000ms).transferred, 0);
        for (std::uint8_t ep : {kEpProgram, kEpImmediate, kEpReport}) {
            EXPECT_TRUE(m->controller->lines(ep).empty()) << int(ep);
            EXPECT_TRUE(m->controller->transcript(ep).empty()) << int(ep);
        }
        EXPECT_TRUE(m->controller->arrivals().empty());
        ASSERT_TRUE(m->controller->setTranscriptFile(""));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "01\tG90\n01\tG91\n02\t!%\n");
    std::remove(path.c_str());
    ::rmdir(folder);
}

// The interval in force, not the one at construction, times the first report: a machine clock
// set faster after construction must not leave the host without reports for the old interval.
TEST_F(ProtocolTest, TheFirstReportKeepsAnIntervalSetAfterConstruction)
{
    machine->protocol->setReportInterval(std::chrono::hours(1));
    send("{sr:{line:t,stat:t}}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"sr\":true},\"f\":[1,0,8]}\n");
    // Past the default interval the construction started with: still an hour to go.
    EXPECT_EQ(receive(250ms), "");
    machine->protocol->setReportInterval(5ms);
    EXPECT_EQ(receive().rfind("{\"sr\":{", 0), 0u);
}

TEST_F(ProtocolTest, ErrorsAndImmediateCommands)
{
    machine->protocol->raiseError(213, "spindle");
    EXPECT_EQ(receive(), "{\"er\":{\"st\":213,\"msg\":\"spindle\"}}\n");
    send("!%", kEpImmediate);
    send("\x18\n", kEpImmediate);
    EXPECT_EQ(machine->protocol->stopsReceived(), 1);
    EXPECT_EQ(machine->protocol->resetsReceived(), 1);
    EXPECT_EQ(machine->protocol->value("erst"), std::string("0"));
}

TEST_F(ProtocolTest, SilentDroppedAndSlowReplies)
{
    machine->protocol->setSilent(true);
    send("{\"rev1\":n}\n");
    EXPECT_EQ(receive(30ms), "");
    machine->protocol->setSilent(false);
    machine->protocol->dropReplies(1);
    send("{\"rev2\":n}\n");
    EXPECT_EQ(receive(30ms), "");
    send("{\"rev2\":n}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"rev2\":22.000},\"f\":[1,0,8]}\n");
    machine->protocol->setReplyDelay(1000ms);
    machine->protocol->setTimeScale(0.01);
    send("{\"rev3\":n}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"rev3\":7.000},\"f\":[1,0,8]}\n");
    EXPECT_EQ(machine->protocol->repliesSent(), 2);
}

TEST_F(ProtocolTest, MachineIdentityWords)
{
    std::uint8_t id[32] = {};
    id[8] = 0x2b;
    id[9] = 0x1a;
    machine->protocol->setMachineId(id);
    EXPECT_EQ(machine->protocol->value("mid3"), std::string("0x1a2b"));
    EXPECT_EQ(machine->protocol->value("mid1"), std::string("0x0"));
}

// Byte 27 of the identity names the mounted jig; 1 is the full jig, so a simulated machine takes
// NC programs made for it without any set-up.
TEST_F(ProtocolTest, DefaultIdentityNamesTheFullJigInByte27)
{
    const auto mid7 = machine->protocol->value("mid7");
    ASSERT_TRUE(mid7.has_value());
    const unsigned long word = std::stoul(*mid7, nullptr, 16);
    EXPECT_EQ((word >> 24) & 0xffu, 1u);  // bytes 24..27, the lowest first
    for (const char* k : {"mid1", "mid2", "mid3", "mid4", "mid5", "mid6", "mid8"})
        EXPECT_EQ(machine->protocol->value(k), std::string("0x0")) << k;
}

TEST_F(ProtocolTest, RefusedWritesAreNeitherStoredNorAnswered)
{
    machine->protocol->setRefuseWrites(true);
    send("{\"tlcv1\":2.500}\n");
    EXPECT_EQ(receive(30ms), "");
    EXPECT_EQ(machine->protocol->value("tlcv1"), std::string("300.000"));
    send("{\"tlcv1\":n}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"tlcv1\":300.000},\"f\":[1,0,8]}\n");
    machine->protocol->setRefuseWrites(false);
    send("{\"tlcv1\":2.500}\n");
    EXPECT_EQ(receive(), "{\"r\":{\"tlcv1\":2.500},\"f\":[1,0,8]}\n");
}

// The suite's simulated machine has milled before: a tool is in its clamp and its controller
// names it, so the driver counts the tool life of a program without a tool change of its own.
TEST(StandardMachine, HoldsToolOneInItsClampAndNamesItInTllst)
{
    auto m = makeStandardMachine(Controller::makeSerial(6), 10.0);
    ASSERT_NE(m->protocol->motion(), nullptr);
    EXPECT_EQ(m->protocol->motion()->status().toolInSpindle, 1);
    EXPECT_EQ(m->protocol->value("tllst").value_or("?"), "1");
    const auto rack = m->protocol->motion()->rack();
    ASSERT_FALSE(rack.empty());
    EXPECT_EQ(rack.front().tool.id, 0) << "tool 1 is in the clamp, not in its holder";
}
