// The service tester's lines on a controller with its motion layer: jogs, zero moves and the
// spindle run without errors, the switches are answered, and udd0/udd1/udd2 reach the stepper
// drivers' registers.

#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/SimMachine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ZySim;
using namespace std::chrono_literals;

namespace {

// Each test gets its own bus, controller and protocol with a motion layer. Lines go in through the
// USB handle as a host would send them, while results are read both from the report endpoint and
// directly from the protocol and its motion layer.
class TesterLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = Controller::make(Controller::makeSerial(5));
        bus.plug(controller);
        protocol = std::make_unique<Protocol>(controller);
        protocol->attachMotion(MachineConfig::standard(), 1000.0);
        Status st;
        handle = controller->open(st);
        ASSERT_EQ(st, Status::Ok);
    }
    void TearDown() override
    {
        // The handle closes first and the protocol goes next, while the controller and the bus
        // they work on still exist.
        handle.reset();
        protocol.reset();
    }
    void send(const std::string& text)
    {
        const auto r = handle->bulkOut(kEpProgram, reinterpret_cast<const std::uint8_t*>(text.data()),
                                       int(text.size()), 500ms);
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // carries on.
        ASSERT_EQ(r.status, Status::Ok) << text;
    }
    // Everything the controller has sent so far.
    std::string received()
    {
        std::string out;
        std::uint8_t buf[kMaxPacket];
        for (;;) {
            // A read that brings nothing within 20 ms ends the collection, so a late answer needs
            // another call.
            const auto r = handle->bulkIn(kEpReport, buf, sizeof buf, 20ms);
            if (r.status != Status::Ok || r.transferred == 0)
                return out;
            out.append(reinterpret_cast<const char*>(buf), std::size_t(r.transferred));
        }
    }
    bool idleAt(double x)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            const MachineStatus st = protocol->motion()->status();
            // Both conditions are needed: stat can still show an idle state before a queued move
            // has started, and X alone can match while a line is running.
            if (st.stat != CtrlState::Run && std::abs(st.mpo[0] - x) < 1e-6)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    Bus bus;
    std::shared_ptr<Controller> controller;
    std::unique_ptr<Protocol> protocol;
    std::unique_ptr<DeviceHandle> handle;
};

}  // namespace

TEST_F(TesterLines, JogZeroAndSpindleLinesRunWithoutErrors)
{
    // G91 makes X an offset from where the machine stands: 0 - 2.5 = -2.5, then back to 0, then 7.
    send("G91 G1 X-2.500F800.0\n");
    ASSERT_TRUE(idleAt(-2.5));
    send("G91 G1 X2.500F800.0\n");
    ASSERT_TRUE(idleAt(0.0));
    send("G91 G1 X7.000F3000.0\n");
    ASSERT_TRUE(idleAt(7.0));
    for (const char* l : {"G90 G53 G0 Z0\n", "G90 G53 G0 X0Y0\n", "G90 G53 G0 A0B0\n", "G90 G54 G0 A0B0\n",
                          "G90 G54 G0 X0Y0\n", "G90 G54 G0 Z0\n"})
        send(l);
    ASSERT_TRUE(idleAt(0.0));
    send("M03S12000.0\n");
    ASSERT_TRUE(idleAt(0.0));
    EXPECT_DOUBLE_EQ(protocol->motion()->status().spindleSpeed, 12000.0);
    send("M5\n");
    ASSERT_TRUE(idleAt(0.0));
    EXPECT_EQ(protocol->motion()->status().spindleState, 0);
    // Nothing has read the report endpoint before this, so the one drain covers what all the lines
    // above produced.
    EXPECT_EQ(received().find("\"er\""), std::string::npos);
}

TEST_F(TesterLines, SwitchesAndTheMotorAlarmQueryAreAnswered)
{
    send("{\"hms\":0}\n");
    send("{\"rev26\":1}\n");
    send("{\"ej\":1}\n");
    send("$drv3\n");
    send("{\"rev26\":0}\n");
    // This counts lines received, not answers sent, so the answers are still polled for below.
    ASSERT_TRUE(controller->waitForLines(kEpProgram, 5, 1s));
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 2s;
    // The last request's answer ends the wait; the earlier rev26 answer carries 1 and cannot
    // match.
    while (std::chrono::steady_clock::now() < end && text.find("rev26\":0") == std::string::npos)
        text += received();
    for (const char* answer : {"{\"r\":{\"hms\":0}", "{\"r\":{\"rev26\":1}", "{\"r\":{\"ej\":1}",
                               "{\"r\":{\"drv3\":0}", "{\"r\":{\"rev26\":0}"})
        EXPECT_NE(text.find(answer), std::string::npos) << answer;
    EXPECT_EQ(text.find("\"er\""), std::string::npos);
    EXPECT_EQ(protocol->value("rev26"), "0");
}

TEST_F(TesterLines, Udd0SelectsTheStepperRegisterAndUdd1Udd2CarryItsHalves)
{
    send("{\"udd0\":109}\n");
    send("{\"udd1\":0}\n");
    send("{\"udd2\":127}\n");
    // udd1 holds the low 16 bits and udd2 the high ones: 127 is 0x7F, giving 0x7F0000.
    ASSERT_TRUE(controller->waitForLines(kEpProgram, 3, 1s));
    EXPECT_EQ(protocol->stepperRegister(109), 0x7F0000u);

    // Read back in halves, 0x002A is 42 and 0x8103 is 33027.
    protocol->setStepperRegister(111, 0x8103002Au);
    send("{\"udd0\":111}\n");
    send("{\"udd1\":n}\n");
    send("{\"udd2\":n}\n");
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end && text.find("udd2\":33027") == std::string::npos)
        text += received();
    EXPECT_NE(text.find("{\"r\":{\"udd1\":42}"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"r\":{\"udd2\":33027}"), std::string::npos) << text;
    // Reading does not write the configuration register.
    EXPECT_EQ(protocol->stepperRegister(109), 0x7F0000u);

    // Halves outside 16 bits are no value.
    send("{\"udd0\":109}\n");
    send("{\"udd1\":-5}\n");
    send("{\"udd2\":70000}\n");
    // The count runs from the start of the test: three groups of three lines.
    ASSERT_TRUE(controller->waitForLines(kEpProgram, 9, 1s));
    // The register held 0x7F0000 before, so 0 shows that the old halves do not survive.
    EXPECT_EQ(protocol->stepperRegister(109), 0u);
}
