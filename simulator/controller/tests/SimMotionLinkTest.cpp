// The controller with its motion layer plugged in: back-pressure on the program endpoint, writes
// held across a flush dropped, status reports and errors from the machine.

#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ZySim;
using namespace std::chrono_literals;

namespace {

class MotionLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = Controller::make(Controller::makeSerial(3));
        bus.plug(controller);
        protocol = std::make_unique<Protocol>(controller);
        MachineConfig config = MachineConfig::standard();
        config.receiveBufferBytes = 256;
        config.plannerQueuePlaces = 1;
        protocol->attachMotion(config, 1.0);
        Status st;
        handle = controller->open(st);
        ASSERT_EQ(st, Status::Ok);
    }
    void TearDown() override
    {
        handle.reset();
        protocol.reset();
    }
    TransferResult send(const std::string& text, std::uint8_t ep = kEpProgram)
    {
        return handle->bulkOut(ep, reinterpret_cast<const std::uint8_t*>(text.data()), int(text.size()), 30ms);
    }

    Bus bus;
    std::shared_ptr<Controller> controller;
    std::unique_ptr<Protocol> protocol;
    std::unique_ptr<DeviceHandle> handle;
};

}  // namespace

TEST_F(MotionLink, FullReceiveBufferHoldsTheWriteBackAndAFlushDropsIt)
{
    // Slow moves: the buffer fills and stays full.
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "N" + std::to_string(i) + "G1X" + std::to_string(i) + "F1\n";
    const TransferResult r = send(text);
    EXPECT_EQ(r.status, Status::Timeout);
    EXPECT_GT(r.transferred, 0);
    EXPECT_LT(r.transferred, int(text.size()));
    const std::size_t taken = controller->lines(kEpProgram).size();
    EXPECT_LT(taken, 40u);

    send("!%", kEpImmediate);
    // The rest of the held write is offered again; what was begun before the flush is gone.
    const TransferResult rest = send(text.substr(static_cast<std::size_t>(r.transferred)));
    EXPECT_EQ(rest.status, Status::Ok);  // the flush made room for all of it
    EXPECT_GE(protocol->motion()->status().flushGeneration, 1u);
    // The line begun before the flush does not come back glued to what follows it.
    const auto lines = controller->lines(kEpProgram);
    for (std::size_t i = taken; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find('N', 1), std::string::npos) << lines[i];
}

TEST_F(MotionLink, ControlLinesAndParametersReachTheMachine)
{
    ASSERT_EQ(send("{\"tlt2l\":12.5}\n").status, Status::Ok);
    ASSERT_EQ(send("{\"g54x\":5}\n").status, Status::Ok);
    ASSERT_EQ(send("{\"xvm\":600}\n").status, Status::Ok);
    EXPECT_DOUBLE_EQ(protocol->motion()->toolLength(2), 12.5);
    EXPECT_DOUBLE_EQ(protocol->motion()->workOffset(54)[0], 5.0);
    protocol->raiseError(213, "spindle \"stall\"");
    EXPECT_EQ(protocol->motion()->status().stat, CtrlState::Alarm);
    // The error report carries the escaped text. Reports are read as a byte stream: under load
    // several are queued and one read can end inside the error report.
    const std::string wanted = "{\"er\":{\"st\":213,\"msg\":\"spindle \\\"stall\\\"\"}}";
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::uint8_t buf[512];
        const TransferResult in = handle->bulkIn(kEpReport, buf, sizeof buf, 5ms);
        got.append(reinterpret_cast<char*>(buf), std::size_t(in.transferred));
    }
    EXPECT_NE(got.find(wanted), std::string::npos) << got.substr(got.size() > 2000 ? got.size() - 2000 : 0);
}
