// Receive buffer and planner queue (rx, qr), control lines, errors and injected faults.

#include "MachineTestUtil.h"

#include <cmath>
#include <cstdio>
#include <random>

using namespace ZySim;
using namespace ZySim::test;

namespace {

MachineConfig smallBuffers() {
    MachineConfig c;
    c.receiveBufferBytes = 256;
    c.plannerQueuePlaces = 4;
    c.maxLineLength = 100;
    return c;
}

// Accepted lines go to the planner queue while it has a place and wait in the receive buffer after
// that. qr counts free places and rx free bytes; a waiting line costs its length plus one for the
// line feed.
TEST(Buffers, FreeSpaceShrinksAsLinesQueueAndGrowsAsTheyRun) {
    SimMachine m(smallBuffers());
    EXPECT_EQ(m.status().rx, 256);
    EXPECT_EQ(m.status().qr, 4);
    // Each line is 40 mm at 2400 mm/min, one second; its text is 14 characters, 15 bytes with the line feed.
    auto lineFor = [](int i) {
        char buf[32];
        // Odd lines go to X40 and even ones to X00, so each is a 40 mm move; the padded line
        // number keeps the length at 14.
        std::snprintf(buf, sizeof buf, "N%03dG1X%sF2400", i, i % 2 == 0 ? "00" : "40");
        return std::string(buf);
    };
    ASSERT_EQ(lineFor(1).size(), 14u);
    int sent = 0;
    for (; sent < 4; ++sent) ASSERT_EQ(m.receiveLine(lineFor(sent + 1)), LineOutcome::Accepted);
    EXPECT_EQ(m.status().qr, 0);
    EXPECT_EQ(m.status().rx, 256);  // the queue took them all
    // The loop ends at the first refusal. 256 / 15 = 17 lines fit, leaving 256 - 255 = 1 byte
    // free, and with the four in the queue that makes 21 sent.
    while (m.receiveLine(lineFor(sent + 1)) == LineOutcome::Accepted) {
        ++sent;
        EXPECT_EQ(m.status().rx, 256 - 15 * (sent - 4));
    }
    EXPECT_EQ(sent, 4 + 256 / 15);
    EXPECT_FALSE(m.canAccept(14));
    EXPECT_EQ(m.status().n, sent);  // a refused line is not received
    const int rxFull = m.status().rx;
    EXPECT_LT(rxFull, 15);

    m.advance(1000);  // one line done: one place frees, one line moves up from the buffer
    EXPECT_EQ(m.status().qr, 0);
    // The line that moved up gives back its bytes: 1 + 15 = 16, enough for one more line.
    EXPECT_EQ(m.status().rx, rxFull + 15);
    EXPECT_EQ(m.status().line, 2);
    EXPECT_TRUE(m.canAccept(14));
    ASSERT_EQ(m.receiveLine(lineFor(++sent)), LineOutcome::Accepted);

    // 22 lines have been sent and one is done. Another 18 s finish 18 more, and the three left
    // occupy three of the four places.
    m.advance(1000.0 * (sent - 4));
    EXPECT_EQ(m.status().rx, 256);
    EXPECT_EQ(m.status().qr, 1);  // three lines left, one of them running
    m.runUntilIdle(kLimit);
    EXPECT_EQ(m.status().qr, 4);
    EXPECT_EQ(m.status().line, sent);
    EXPECT_EQ(errorCodes(m), std::vector<int>());
}

// Control lines act on receipt, with no time advanced and no buffer space needed; otherwise a
// machine with a full buffer could not be held or flushed.
TEST(Buffers, ControlLinesBypassAFullBuffer) {
    SimMachine m(smallBuffers());
    // Refusals are expected, so the outcome is not checked. A line takes 12 bytes: 4 go to the
    // queue, 21 to the buffer, and the rest of the 40 are refused.
    for (int i = 0; i < 40; ++i) m.receiveLine("G1 X100 F60");
    ASSERT_FALSE(m.canAccept(11));
    ASSERT_EQ(m.receiveLine("!"), LineOutcome::Accepted);
    EXPECT_EQ(m.status().stat, CtrlState::Hold);
    ASSERT_EQ(m.receiveLine("~"), LineOutcome::Accepted);
    EXPECT_EQ(m.status().stat, CtrlState::Run);
    ASSERT_EQ(m.receiveLine("!%"), LineOutcome::Accepted);
    EXPECT_EQ(m.status().rx, 256);
    EXPECT_EQ(m.status().qr, 4);
}

// 10 mm/s for 200 ms gives 2 mm. The 5 s in hold move nothing, and after the resume the other 8 mm
// need just 800 ms.
TEST(Control, FeedHoldPausesAndResumeContinues) {
    SimMachine m;
    feed(m, {"G1 X10 F600"});
    m.advance(200);
    feed(m, {"!"});
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Hold);
    EXPECT_EQ(s.hold, 1);
    EXPECT_EQ(s.vel, 0.0);
    m.advance(5000);
    EXPECT_NEAR(m.status().mpo[AxisX], 2.0, 1e-9);
    feed(m, {"~"});
    EXPECT_EQ(m.runUntilIdle(kLimit), 800 * kMs);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 10.0);
}

TEST(Control, ControlLinesByState) {
    // stat is read right after the control line, before more time passes; xAfterRun shows whether
    // the move survived.
    struct Case {
        const char* name;
        std::vector<std::string> before;  // sent, then 200 ms pass
        std::string control;
        CtrlState stat;
        double xAfterRun;  // after running until idle
    };
    // In the held case the ! arrives before any time passes, so the flush leaves X at 0. In the
    // last row the move ran 200 ms at 1 mm/s before !%, hence 0.2.
    const std::vector<Case> cases = {
        {"hold when idle is ignored", {}, "!", CtrlState::Ready, 0.0},
        {"flush outside a hold is ignored", {"G1 X1 F60"}, "%", CtrlState::Run, 1.0},
        {"flush in a hold", {"G1 X1 F60", "!"}, "%", CtrlState::ProgramStop, 0.0},
        {"resume after a program stop", {"M0", "G1 X1 F60"}, "~", CtrlState::Run, 1.0},
        {"resume when nothing waits", {}, "~", CtrlState::Ready, 0.0},
        {"spaces around", {"G1 X1 F60"}, " !% ", CtrlState::ProgramStop, 0.2},
    };
    for (const Case& c : cases) {
        SimMachine m;
        feed(m, c.before);
        m.advance(200);
        ASSERT_EQ(m.receiveLine(c.control), LineOutcome::Accepted) << c.name;
        EXPECT_EQ(m.status().stat, c.stat) << c.name;
        m.runUntilIdle(kLimit);
        EXPECT_NEAR(m.status().mpo[AxisX], c.xAfterRun, 1e-9) << c.name;
    }
}

// With doorInterlock off, the open door shows as 0 in inputs[1] while move and spindle carry on: 1
// mm/s for 500 ms gives 0.5.
TEST(Faults, DoorWithoutInterlockChangesOnlyTheInput) {
    MachineConfig c;
    c.doorInterlock = false;
    SimMachine m(c);
    feed(m, {"M3 S9000", "G1 X1 F60"});
    m.setDoorClosed(false);
    m.advance(500);
    const MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Run);
    EXPECT_EQ(s.inputs[1], 0);
    EXPECT_DOUBLE_EQ(s.spindleSpeed, 9000.0);
    EXPECT_NEAR(s.mpo[AxisX], 0.5, 1e-9);
}

// The queued M30 is dropped along with the moves, which is why the state is ProgramStop and not
// ProgramEnd. X stays at the 5 mm reached after 500 ms.
TEST(Control, StopFlushesEverythingAtOnce) {
    SimMachine m;
    feed(m, {"M3 S10000", "G1 X10 F600", "G1 Y10", "M30"});
    m.advance(500);
    feed(m, {"!%"});
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
    EXPECT_EQ(s.qr, 48);
    m.advance(5000);
    s = m.status();
    expectPosition(s.mpo, {5, 0, 0, 0, 0});
    // Lines after the stop run as usual.
    feed(m, {"G90 G53 G0 Z0", "G90 G53 G0 X0Y0", "M30"});
    m.runUntilIdle(kLimit);
    s = m.status();
    expectPosition(s.mpo, {0, 0, 0, 0, 0});
    EXPECT_EQ(s.stat, CtrlState::ProgramEnd);
}

// Reset clears the alarm, stops the spindle and returns from G91 to absolute, but keeps the
// position: 100 ms at 10 mm/s is 1 mm.
TEST(Control, ResetReturnsToReady) {
    SimMachine m;
    feed(m, {"G91", "M3 S9000", "G1 X10 F600"});
    m.advance(100);
    m.injectError(ErrorCode::LimitHitMax);
    ASSERT_EQ(m.status().stat, CtrlState::Alarm);
    ASSERT_EQ(m.receiveLine("\x18"), LineOutcome::Accepted);
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Ready);
    EXPECT_EQ(s.spindleState, 0);
    EXPECT_TRUE(s.absolute);
    EXPECT_NEAR(s.mpo[AxisX], 1.0, 1e-9);  // the machine stays where it stopped
}

// outcome tells whether the machine took the line, code what it reported. A line with bad content
// is still Accepted; in the table below only the overlong one is Rejected.
struct BadLine {
    std::string line;
    int code;
    LineOutcome outcome;
};

TEST(Errors, MalformedAndUnknownLinesAreReportedAndDropped) {
    const std::vector<BadLine> cases = {
        {"G1 X", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G1 X1..2 F100", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G1 X1,5 F100", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G1 Xnan F100", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G0 X1e5", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"G0 X0x10", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G0 X1 X2", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G0 X1 (open", ErrorCode::Malformed, LineOutcome::Accepted},
        {"G0 X1\x01", ErrorCode::Malformed, LineOutcome::Accepted},
        {"{\"xvm\":n}", ErrorCode::Malformed, LineOutcome::Accepted},
        {"Q5", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"G2 X1 Y1 I1", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"G38.3 Z-1 F10", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"G20", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"M99", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"M3.5", ErrorCode::Unrecognized, LineOutcome::Accepted},
        {"G1 X1", ErrorCode::FeedNotSet, LineOutcome::Accepted},
        {"G38.2 Z-1", ErrorCode::FeedNotSet, LineOutcome::Accepted},
        {"G1 X1 F-5", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G4", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G4 P-1", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G43", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G43 H100", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G97 X1", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G38.2 X1 Y1 F10", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G4 P1 G28.2 X0", ErrorCode::Malformed, LineOutcome::Accepted},
        {"T105", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"S-1", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"N-3 G0 X1", ErrorCode::BadParameter, LineOutcome::Accepted},
        {"G0 X1" + std::string(600, ' '), ErrorCode::LineTooLong, LineOutcome::Rejected},
    };
    // One machine serves all rows, so anything a dropped line left behind would show later. The
    // F100 of the malformed rows must not be kept, or G1 X1 further down would not report
    // FeedNotSet.
    SimMachine m;
    for (const BadLine& c : cases) {
        EXPECT_EQ(m.receiveLine(c.line), c.outcome) << c.line;
        m.runUntilIdle(kLimit);
        const std::vector<MachineEvent> events = m.takeEvents();
        // ASSERT, not EXPECT, because the next lines read events[0].
        ASSERT_EQ(events.size(), 1u) << c.line;
        EXPECT_EQ(events[0].error.code, c.code) << c.line;
        EXPECT_FALSE(events[0].error.message.empty());
        const MachineStatus s = m.status();
        expectPosition(s.mpo, {0, 0, 0, 0, 0}, c.line);
        EXPECT_EQ(s.stat, CtrlState::Ready) << c.line;
        EXPECT_EQ(s.qr, 48);
    }
    // The machine still works and the failed lines changed no modal state.
    feed(m, {"G0 X1"});
    m.runUntilIdle(kLimit);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 1.0);
    EXPECT_TRUE(m.status().absolute);
}

// A known G17 stands before the G2, so the message must pick the word that failed. The error is
// there without advancing time, and it carries the N of its line.
TEST(Errors, MessageNamesTheOffendingWord) {
    SimMachine m;
    feed(m, {"N12 G17 G2 X1"});
    const std::vector<MachineEvent> events = m.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error.message, "unrecognized command: G2");
    EXPECT_EQ(events[0].error.line, 12);
}

// With firmwareVersion 1999.5 both G97 and G105 are refused, one error each, while M5 and G1 on
// the same machine still run.
TEST(Errors, BlockCodesNeedBlockFirmware) {
    MachineConfig c;
    c.firmwareVersion = 1999.5;
    SimMachine m(c);
    feed(m, {"N1G97X0.1D1.0", "G105", "M5", "G1 X1 F60"});
    m.runUntilIdle(kLimit);
    EXPECT_EQ(errorCodes(m), (std::vector<int>{ErrorCode::NotThisFirmware, ErrorCode::NotThisFirmware}));
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 1.0);
    EXPECT_DOUBLE_EQ(m.status().firmwareVersion, 1999.5);
}

// The open door holds the move 3 mm in and stops the spindle. Closing it is not enough: both
// restart on a ~ sent with the door closed, and the 7 mm left take 700 ms.
TEST(Faults, DoorOpenedMidJobHoldsMotionUntilClosedAndResumed) {
    SimMachine m;
    feed(m, {"M3 S12000", "G1 X10 F600"});
    m.advance(300);
    m.setDoorClosed(false);
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Hold);
    EXPECT_EQ(s.inputs[1], 0);
    EXPECT_EQ(s.vel, 0.0);
    EXPECT_EQ(s.spindleSpeed, 0.0);
    m.advance(2000);
    EXPECT_NEAR(m.status().mpo[AxisX], 3.0, 1e-9);
    feed(m, {"~"});  // refused while the door is open
    m.advance(1000);
    EXPECT_NEAR(m.status().mpo[AxisX], 3.0, 1e-9);
    m.setDoorClosed(true);
    EXPECT_EQ(m.status().stat, CtrlState::Hold);
    EXPECT_EQ(m.status().spindleSpeed, 0.0);  // no restart without a resume
    feed(m, {"~"});
    s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Run);
    EXPECT_DOUBLE_EQ(s.spindleSpeed, 12000.0);
    EXPECT_EQ(m.runUntilIdle(kLimit), 700 * kMs);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 10.0);
}

// An open door leaves an idle machine Ready. The state turns to Hold once a line waits to move,
// and that line is kept until the door is closed and ~ arrives.
TEST(Faults, DoorOpenWhileIdleKeepsLinesWaiting) {
    SimMachine m;
    m.setDoorClosed(false);
    EXPECT_EQ(m.status().stat, CtrlState::Ready);
    feed(m, {"G0 X1"});
    m.advance(1000);
    EXPECT_EQ(m.status().stat, CtrlState::Hold);
    EXPECT_EQ(m.status().mpo[AxisX], 0.0);
    m.setDoorClosed(true);
    feed(m, {"~"});
    m.runUntilIdle(kLimit);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 1.0);
}

// Air is inputs[0] and vacuum inputs[4]; losing them sets those inputs to 0 and leaves the move
// running.
TEST(Faults, AirAndVacuumAreInputs) {
    SimMachine m;
    feed(m, {"G1 X1 F60"});
    m.setAirPressure(false);
    m.setVacuumRunning(false);
    m.advance(500);
    MachineStatus s = m.status();
    EXPECT_EQ(s.inputs[0], 0);
    EXPECT_EQ(s.inputs[4], 0);
    EXPECT_EQ(s.stat, CtrlState::Run);
    m.setAirPressure(true);
    m.setVacuumRunning(true);
    EXPECT_EQ(m.status().inputs, (std::array<int, 5>{1, 1, 0, 1, 1}));
}

TEST(Faults, InputFourReadsOneAtRest) {
    SimMachine m;
    EXPECT_EQ(m.status().inputs[3], 1);
}

// The host numbers every line in front of the source's own N: the first N is the line.
TEST(Lines, RepeatedLineNumberReportsTheFirst) {
    SimMachine m;
    feed(m, {"N7N120G1X2F600", "N8N121N3G1X3"});
    EXPECT_EQ(m.status().n, 8);
    m.advance(50);
    EXPECT_EQ(m.status().line, 7);
    m.runUntilIdle(kLimit);
    EXPECT_TRUE(errorCodes(m).empty());
    EXPECT_EQ(m.status().line, 8);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 3.0);
}

// The alarm stops the move at 2 mm, stops the spindle and empties the queue. Lines are dropped
// until M30 ends the alarm, so the G0 after it runs and the final state is ProgramStop.
TEST(Faults, ControllerErrorRaisesAlarmUntilProgramEnd) {
    SimMachine m;
    feed(m, {"M3 S10000", "N1G1X10F600", "N2G1Y10"});
    m.advance(200);
    m.injectError(ErrorCode::SpindleFault);
    MachineStatus s = m.status();
    EXPECT_EQ(s.stat, CtrlState::Alarm);
    EXPECT_EQ(s.spindleSpeed, 0.0);
    EXPECT_EQ(s.qr, 48);
    EXPECT_EQ(s.lastError.code, 213);
    std::vector<MachineEvent> events = m.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error.code, 213);
    EXPECT_EQ(events[0].error.message, "spindle fault");
    // The error carries the line being run when it was injected, not the last one received, which
    // was 2.
    EXPECT_EQ(events[0].error.line, 1);
    m.advance(1000);
    EXPECT_NEAR(m.status().mpo[AxisX], 2.0, 1e-9);

    // The alarm flushed the queue, so the counter is at least 1. Keeping the value shows at the
    // end that neither the dropped lines nor M30 raised it again.
    const std::uint64_t flushes = m.status().flushGeneration;
    EXPECT_GE(flushes, 1u);
    feed(m, {"G0 X0", "G0 X1", "G0 X2"});
    EXPECT_EQ(errorCodes(m), std::vector<int>{ErrorCode::AlreadyAlarm});  // once per alarm
    feed(m, {"M30", "G90 G53 G0 X0"});
    m.runUntilIdle(kLimit);
    s = m.status();
    EXPECT_EQ(s.stat, CtrlState::ProgramStop);
    EXPECT_EQ(s.mpo[AxisX], 0.0);
    EXPECT_EQ(s.flushGeneration, flushes);
}

TEST(Faults, ErrorCodesAndWhatTheyDo) {
    struct Case {
        int code;
        const char* message;
        CtrlState stat;
    };
    const std::vector<Case> cases = {
        {180, "X min limit switch hit", CtrlState::Alarm},
        {191, "C max limit switch hit", CtrlState::Alarm},
        {201, "warning 201", CtrlState::Run},
        {202, "warning 202", CtrlState::Run},
        {203, "already in alarm", CtrlState::Alarm},
        {213, "spindle fault", CtrlState::Alarm},
        {222, "Y below soft limit", CtrlState::Alarm},
        {228, "Y above soft limit", CtrlState::Alarm},
        {235, "Z homing failed", CtrlState::Alarm},
    };
    // Each code hits a fresh machine during a move: warnings 201 and 202 leave it running, the
    // others in the table raise an alarm.
    for (const Case& c : cases) {
        SimMachine m;
        feed(m, {"G1 X10 F600"});
        m.advance(100);
        m.injectError(c.code);
        const std::vector<MachineEvent> events = m.takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].error.message, c.message);
        EXPECT_EQ(m.status().stat, c.stat) << c.code;
    }
    SimMachine m;
    m.injectError(201, "custom text");
    EXPECT_EQ(m.takeEvents().at(0).error.message, "custom text");
}

// X5 is inside the travel and runs. Z1 exceeds the Z maximum of 0 and raises an alarm, so X0 is
// not run and X stays at 5. The error code is the base code plus the axis index.
TEST(Faults, SoftLimitsRefuseMovesOutsideTheTravel) {
    MachineConfig c;
    c.softLimits = true;
    c.travelMin = {-10, -10, -10, -10, -10};
    c.travelMax = {10, 10, 0, 10, 10};
    SimMachine m(c);
    feed(m, {"G0 X5", "G0 Z1", "G0 X0"});
    m.runUntilIdle(kLimit);
    EXPECT_EQ(errorCodes(m), std::vector<int>{ErrorCode::SoftLimitMax + AxisZ});
    EXPECT_EQ(m.status().stat, CtrlState::Alarm);
    EXPECT_DOUBLE_EQ(m.status().mpo[AxisX], 5.0);
}

// A stall freezes X at 1 while the state still says Run. runUntilIdle returns 0 instead of waiting
// for a move that cannot finish, and afterwards the remaining 9 mm take 900 ms.
TEST(Faults, StalledControllerFreezes) {
    SimMachine m;
    feed(m, {"G1 X10 F600"});
    m.advance(100);
    m.setStalled(true);
    m.advance(5000);
    MachineStatus s = m.status();
    EXPECT_NEAR(s.mpo[AxisX], 1.0, 1e-9);
    EXPECT_EQ(s.stat, CtrlState::Run);
    EXPECT_EQ(m.runUntilIdle(kLimit), 0);
    m.setStalled(false);
    EXPECT_EQ(m.runUntilIdle(kLimit), 900 * kMs);
}

// With room for three events, five errors push out the oldest two, Q0 and Q1, which are counted as
// dropped.
TEST(Events, QueueIsBounded) {
    MachineConfig c;
    c.maxEvents = 3;
    SimMachine m(c);
    for (int i = 0; i < 5; ++i) m.receiveLine("Q" + std::to_string(i));
    const std::vector<MachineEvent> events = m.takeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].error.message, "unrecognized command: Q2");
    EXPECT_EQ(m.droppedEvents(), 2);
    EXPECT_TRUE(m.takeEvents().empty());
}

}  // namespace

namespace {

// tlt1l to tlt5l give 1 to 5, and the ut rows give their number plus 6, so ut93l is 99. A number
// out of range or missing, a missing final l and other names give -1.
TEST(Keys, ToolLengthRowsMapToOffsets) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"tlt1l", 1}, {"tlt5l", 5}, {"ut0l", 6}, {"ut1l", 7}, {"ut93l", 99},
        {"tlt0l", -1}, {"tlt6l", -1}, {"ut94l", -1}, {"utl", -1}, {"tlt1", -1}, {"ut-1l", -1}, {"rev1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(SimMachine::toolOffsetForKey(c.first), c.second) << c.first;
}

// A bare quote or backslash copied from the line into the message would end or corrupt a JSON
// string built around it.
TEST(Errors, MessagesStaySafeInsideJsonStrings) {
    SimMachine m;
    feed(m, {"G0 X1 \"", "G0 X1 \\"});
    for (const MachineEvent& e : m.takeEvents()) {
        EXPECT_EQ(e.error.message.find_first_of("\"\\"), std::string::npos) << e.error.message;
    }
}

// At 600 mm/min the 10 mm rapid takes 1000 ms, which also shows that the negative value did not
// replace the cap.
TEST(Limits, AxisVelocityCapsMoves) {
    SimMachine m;
    m.setAxisMaxVelocity(AxisZ, 600.0);
    m.setAxisMaxVelocity(AxisZ, -1.0);  // ignored
    feed(m, {"G0 Z-10"});
    EXPECT_EQ(m.runUntilIdle(kLimit), 1000 * kMs);
}

}  // namespace

namespace {

// Every kind of line the driver writes on the program endpoint is understood.
TEST(Vocabulary, EveryLineTheDriverWritesIsUnderstood) {
    const std::vector<std::string> lines = {
        "M30", "G90 G53 G0 Z0", "G90 G53 G0 X0Y0", "G90 G53 G0 A0B0",
        "G53 G1 B10.000 F3000.0", "G1 B5.000 F3000.0", "G53 G1 A-3.000 F3000.0", "G1 A2.000 F3000.0",
        "M3S12000.000000", "M7", "M8", "G90 G54 G0 X0Y0",
        "G53 G1 X1.000 F3000.0", "G1 Y1.000 F3000.0", "G53 G1 Z-1.000 F3000.0", "G1 Z-2.000 F3000.0", "G0",
        "g28.2 x0y0z0a0", "g28.2 x0y0z0a0b0",
        "M3S12000", "M5", "M9", "T110", "G4 P0.5", "T111", "G4 P0.5",
        "G49", "G43H7", "G43H1", "G90G53G1X26.820Y20.616F300.0",
        "G91 G38.2 z-10.000 F100.000", "G91 G1 z0.500 F1000", "G54G90",
        "G91 G38.1 x5.000 F50.000", "G91 G1 x-0.500 F1000", "G54G90",
        "N1G1X1Y2F600", "N2M3S12500", "N3G0X5", "N4S12000", "N5G1X0.000Y-10.000F500", "N6M9",
        "G103S8000", "N12G97X1.23457Z-0.50000D1.0", "N12G97Y0.00031D1.0", "G105", "G109",
        "G100", "~", "!", "~", "M30",
    };
    SimMachine m;
    // Running each line to idle before reading errors ties those raised in execution to their line
    // too. The order matters, as state such as G91 carries over until the next G90.
    for (const std::string& l : lines) {
        ASSERT_EQ(m.receiveLine(l), LineOutcome::Accepted) << l;
        m.runUntilIdle(kLimit);
        EXPECT_EQ(errorCodes(m), std::vector<int>()) << l;
    }
    EXPECT_EQ(m.status().stat, CtrlState::ProgramEnd);
}

// Sizes out of range are replaced, not refused. The line length is cut to 255, which with its line
// feed just fills the 256-byte buffer, and a velocity of 0 becomes 3000.
TEST(Config, OutOfRangeSizesAreBounded) {
    MachineConfig c;
    c.receiveBufferBytes = 0;
    c.plannerQueuePlaces = -5;
    c.maxLineLength = 1 << 30;
    c.maxVelocity[AxisX] = 0.0;
    SimMachine m(c);
    const MachineConfig used = m.config();
    EXPECT_EQ(used.receiveBufferBytes, 256);
    EXPECT_EQ(used.plannerQueuePlaces, 1);
    EXPECT_EQ(used.maxLineLength, 255);
    EXPECT_EQ(used.maxVelocity[AxisX], 3000.0);
    EXPECT_EQ(m.status().rx, 256);
    EXPECT_EQ(m.status().qr, 1);
}

}  // namespace

namespace {

// Random lines from the G-code alphabet never crash the machine nor break its bounds.
TEST(Robustness, RandomLinesKeepEveryBound) {
    // The fixed seed makes a failure repeatable: mt19937 gives the same sequence on every
    // platform, while the standard distributions, not used here, may differ between libraries.
    std::mt19937 rng(20261215);
    const std::string alphabet = "GMTXYZABFSPHDN0123456789.-+ ()%;!~gxz\t\x01\x7f\"";
    MachineConfig c;
    c.receiveBufferBytes = 512;
    c.plannerQueuePlaces = 8;
    c.softLimits = true;
    c.probeSurfaces = {ProbeSurface::plane(AxisZ, -1, -50.0)};
    SimMachine m(c);
    for (int i = 0; i < 5000; ++i) {
        std::string line;
        const int len = int(rng() % 24);
        for (int k = 0; k < len; ++k) line += alphabet[rng() % alphabet.size()];
        m.receiveLine(line);
        // Time moves on one line in seven, by less than 200 ms, so lines pile up in between.
        if (i % 7 == 0) m.advanceMicros(std::int64_t(rng() % 200000));
        // A reset now and then brings the machine out of an alarm or hold, which could otherwise
        // keep the remaining lines from running.
        if (i % 997 == 0) m.receiveLine("\x18");
        const MachineStatus s = m.status();
        ASSERT_GE(s.rx, 0);
        ASSERT_LE(s.rx, 512);
        ASSERT_GE(s.qr, 0);
        ASSERT_LE(s.qr, 8);
        for (double v : s.mpo) ASSERT_TRUE(std::isfinite(v)) << line;
        ASSERT_GE(int(s.stat), 0);
        ASSERT_LE(int(s.stat), 14);
    }
    m.takeEvents();
}

}  // namespace
