/*
 * Runs UsbLink against a simulated controller on a simulated bus and checks what both ends saw.
 * LinkTest opens links with a log attached; its tests act on the controller end, by sending lines,
 * injecting faults or unplugging it, and then compare the lines taken from the ring, the
 * controller's transcript and handle counts, and the log file. ReadFaults and WriteFaults each run
 * one test body over a table of injected statuses with the outcome expected for them. SendTest
 * works one layer up and sends through a Brannok and its link. The link's reader has its own
 * thread, so most effects of it are polled for, and a fault has to be injected before the transfer
 * that is to meet it.
 */
#include "Brannok.h"
#include "DriverLog.h"
#include "TestSupport.h"
#include "UsbLink.h"

#include <algorithm>
#include <cstring>
#include <thread>

using namespace ZyCNCLib;
using namespace std::chrono_literals;
using TarnTest::waitUntil;
using ZySim::Fault;
using ZySim::Status;

namespace {

// The pointer goes into the string's own storage. A temporary made in the argument list lives to
// the end of the full expression, so it covers the call it is passed to but must not be kept
// beyond it.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

class LinkTest : public TarnTest::DriverTest {
protected:
    void SetUp() override
    {
        // The base goes first because it fills in backend, which openLink hands to the links it
        // makes.
        DriverTest::SetUp();
        log = std::make_shared<DriverLog>();
        logPath = folder.file("Operation_link.log");
        log->setPath(logPath);
    }

    // The log is attached before the open so that the reader's start line lands in it;
    // CloseWhileTheReaderWaitsInARead expects that line. A function that returns a value cannot
    // use ASSERT, so after a failed open the test is marked as failed but still gets a link, which
    // is then not open.
    std::unique_ptr<UsbLink> openLink(const std::shared_ptr<ZySim::Controller>& c)
    {
        auto link = std::make_unique<UsbLink>(backend);
        link->setLog(log);
        EXPECT_EQ(link->openBySerial(c->identity().serial.c_str()), 1);
        return link;
    }

    // Reads the file afresh on each call, so it can be polled while the reader is still logging.
    // The match is a case-sensitive substring ("read usb", "Write usb"), and the lines keep their
    // order in the file.
    std::vector<std::string> logged(const std::string& containing) const
    {
        std::vector<std::string> out;
        for (const auto& l : TarnTest::logTexts(logPath))
            if (l.find(containing) != std::string::npos)
                out.push_back(l);
        return out;
    }

    // Collects complete lines from the ring until count have arrived.
    std::vector<std::string> takeLines(UsbLink& link, std::size_t count, std::size_t capacity = 512)
    {
        std::vector<std::string> lines;
        std::vector<char> buf(capacity);
        // The result of the wait is dropped: on a time-out the caller gets the lines that did
        // come, and its comparison shows which are missing.
        waitUntil([&] {
            std::size_t n = 0;
            // Empties the ring before count is looked at, so more than count lines can come back.
            // A test that compares with an exact list thus also notices surplus lines that are
            // already there.
            while (link.takeLine(buf.data(), buf.size(), &n))
                lines.emplace_back(buf.data(), n);
            return lines.size() >= count;
        });
        return lines;
    }

    std::shared_ptr<DriverLog> log;
    std::string logPath;
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(LinkTest, OpenBySerialSkipsOtherControllersAndOtherDevices)
{
    ZySim::Identity mouse;
    mouse.vendorId = 0x046d;
    mouse.serial = "mouse";
    auto other = std::make_shared<ZySim::Controller>(mouse);
    bus.plug(other);
    auto first = plug(1);
    // The plug order matters for the counts below: first stands before second on the bus, so the
    // search has to try it, while the device with the other vendor id is passed over without being
    // opened.
    auto second = plug(2);

    auto link = openLink(second);
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(other->openCount(), 0);
    EXPECT_EQ(first->openCount(), 1);  // opened, found not matching, closed again
    EXPECT_EQ(first->openHandles(), 0);
    EXPECT_EQ(second->openHandles(), 1);
    EXPECT_TRUE(second->interfaceClaimed());
    EXPECT_TRUE(waitUntil([&] { return link->isReaderRunning(); }));
}

// Running from the moment the link is open, however late a loaded machine first runs its thread:
// a catch-up that looks at once must not take it for a reader that has ended. Each round opens
// afresh, and looks before the thread has had much of a chance to start.
TEST_F(LinkTest, ReaderCountsAsRunningFromTheOpenUntilTheClose)
{
    auto c = plug(1);
    for (int round = 0; round < 20; ++round) {
        UsbLink link(backend);
        ASSERT_EQ(link.openBySerial(c->identity().serial.c_str()), 1);
        EXPECT_TRUE(link.isReaderRunning()) << round;
        link.close();
        // Checked without polling: close() must not return while the reader still counts as
        // running.
        EXPECT_FALSE(link.isReaderRunning()) << round;
    }
}

TEST_F(LinkTest, OpenBySerialFailsForAnUnknownSerialAndSkipsControllersThatCannotBeOpened)
{
    auto locked = plug(1);
    locked->setOpenable(false);
    auto free = plug(2);
    UsbLink link(backend);
    EXPECT_EQ(link.openBySerial(ZySim::Controller::makeSerial(9).c_str()), 0);
    EXPECT_EQ(link.openBySerial(nullptr), 0);
    EXPECT_FALSE(link.isOpen());
    // This controller is on the bus, but its serial cannot be matched because it cannot be opened,
    // so the result is the same as for an unknown serial.
    EXPECT_EQ(link.openBySerial(ZySim::Controller::makeSerial(1).c_str()), 0);
    EXPECT_EQ(link.openBySerial(ZySim::Controller::makeSerial(2).c_str()), 1);
    // Exactly one handle after the earlier failed searches: a controller opened just to compare
    // its serial must be closed again.
    EXPECT_EQ(free->openHandles(), 1);
}

TEST_F(LinkTest, OpenFirstReturnsTheSerialOfTheFirstController)
{
    auto first = plug(4);
    plug(5);
    UsbLink link(backend);
    char serial[UsbLink::kSerialSize];
    // Filled with 'x' so that the comparison below also proves the terminator: without one written
    // by openFirst, the string would run on into the filler.
    std::memset(serial, 'x', sizeof serial);
    ASSERT_EQ(link.openFirst(serial), 1);
    EXPECT_EQ(std::string(serial), ZySim::Controller::makeSerial(4));
    // A second openFirst closes the link first.
    ASSERT_EQ(link.openFirst(serial), 1);
    // Opened twice but held once; a link that forgot its first handle would leave two here.
    EXPECT_EQ(first->openHandles(), 1);
    EXPECT_EQ(first->openCount(), 2);
}

TEST_F(LinkTest, OpenFirstFailsWithoutControllerOrWhenItsSerialCannotBeRead)
{
    UsbLink link(backend);
    char serial[UsbLink::kSerialSize] = {};
    EXPECT_EQ(link.openFirst(serial), 0);
    auto c = plug(1);
    c->setStringsReadable(false);
    EXPECT_EQ(link.openFirst(serial), 0);
    // A controller whose serial cannot be read must not stay open after the failed attempt.
    EXPECT_EQ(c->openHandles(), 0);
    EXPECT_FALSE(link.isOpen());
}

TEST_F(LinkTest, AnOverlongSerialIsCutTo32Characters)
{
    ZySim::Identity id;
    // Ten characters too many: the first 32 and a terminator fill the 33 bytes of kSerialSize, and
    // the rest is dropped.
    id.serial = ZySim::Controller::makeSerial(1) + "EXTRA-TEXT";
    bus.plug(std::make_shared<ZySim::Controller>(id));
    UsbLink link(backend);
    // Eight bytes more than the link may use; the first of them, at index kSerialSize, is checked
    // as a guard.
    char serial[UsbLink::kSerialSize + 8];
    std::memset(serial, 'x', sizeof serial);
    ASSERT_EQ(link.openFirst(serial), 1);
    EXPECT_EQ(std::string(serial), ZySim::Controller::makeSerial(1));
    EXPECT_EQ(serial[UsbLink::kSerialSize], 'x');  // nothing written beyond 33 bytes
}

TEST_F(LinkTest, ALinkIsReusableAfterClose)
{
    auto c = plug(1);
    auto link = openLink(c);
    link->close();
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(c->openHandles(), 0);
    ASSERT_EQ(link->openBySerial(c->identity().serial.c_str()), 1);
    // The line can arrive only if the second open has started a reader again, since close() ended
    // the first one.
    c->sendLine("again");
    EXPECT_EQ(takeLines(*link, 1), std::vector<std::string>{"again"});
}

// ---------------------------------------------------------------------------------------------
// Reading through the ring.

TEST_F(LinkTest, LinesPassThroughTheRingAcrossItsWrap)
{
    auto c = plug(1);
    auto link = openLink(c);
    std::vector<std::string> sent;
    for (int i = 0; i < 60; ++i) {
        // The padding of i * 3 % 70 characters varies the line length: none at i = 0, 69 at i =
        // 23, then 2 at i = 24. The end of the ring therefore meets the lines at differing places,
        // not at one fixed offset.
        std::string line = "{\"sr\":{\"line\":" + std::to_string(i) + ",\"pad\":\"" + std::string(std::size_t(i * 3 % 70), 'p') + "\"}}";
        sent.push_back(line);
        c->sendLine(line);
    }
    EXPECT_EQ(takeLines(*link, sent.size()), sent);
}

// The receive thread waits on the ring, not on a clock: the wait ends as the line comes in.
TEST_F(LinkTest, AWaitForBytesEndsWhenALineComesIn)
{
    auto c = plug(1);
    auto link = openLink(c);
    const std::string line = "{\"sr\":{\"line\":7}}";
    const auto begun = std::chrono::steady_clock::now();
    // The line may come in before the wait begins or during it, and both must end the wait: bytes
    // already in the ring count as well.
    std::thread sender([&] { c->sendLine(line); });
    link->waitForBytes(std::chrono::minutes(2));
    const auto waited = std::chrono::steady_clock::now() - begun;
    sender.join();
    // The bound lies far below the two minutes allowed and far above any normal delay, so a slow
    // machine passes while a wait that runs to its limit fails.
    EXPECT_LT(waited, std::chrono::minutes(1));
    EXPECT_EQ(takeLines(*link, 1), std::vector<std::string>{line});
}

TEST_F(LinkTest, AFullRingWaitsForTheConsumerAndLosesNothing)
{
    auto c = plug(1);
    auto link = openLink(c);
    std::string stream;
    std::vector<std::string> sent;
    for (int i = 0; i < 100; ++i) {
        // The letters repeat after 26 lines, but the number does not, so a lost, doubled or
        // swapped line shows in the comparison.
        sent.push_back(std::string(29, char('A' + i % 26)) + std::to_string(i));
        stream += sent.back() + "\n";
    }
    c->sendToHost(stream);  // about 3300 bytes, more than three rings
    // Nothing is taken until the ring is full to its last byte. What does not fit has to stay with
    // the controller, which the next check confirms, instead of being read and dropped.
    ASSERT_TRUE(waitUntil([&] { return link->ringFill() == UsbLink::kRingSize; }));
    EXPECT_GT(c->pendingToHost(), 0u);
    EXPECT_EQ(takeLines(*link, sent.size()), sent);
    EXPECT_TRUE(logged("LIBUSB_ERROR").empty());  // never a cut packet, never an overflow
}

TEST_F(LinkTest, LinesLongerThanTheBufferAreCutAndTheNextLineIsWhole)
{
    auto c = plug(1);
    auto link = openLink(c);
    c->sendLine(std::string(600, 'L'));
    c->sendLine("next");
    const auto lines = takeLines(*link, 2, 512);
    ASSERT_EQ(lines.size(), 2u);
    // A 512-byte buffer gives 511 characters of the line. The other 89 are skipped up to the
    // newline, so they do not turn up as a line of their own before "next".
    EXPECT_EQ(lines[0], std::string(511, 'L'));
    EXPECT_EQ(lines[1], "next");
}

// One status met by a read, and what the reader must do about it: log exactly these "read usb"
// lines in this order, then either go on delivering lines or end its thread.
struct ReadFaultCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    Status status;
    // How many of the next attempts to clear a halted endpoint fail; it matters for the pipe
    // cases.
    int clearHaltFailures;
    std::vector<std::string> log;
    bool readerGoesOn;
};

class ReadFaults : public LinkTest, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(ReadFaults, LogAndGoOnOrStop)
{
    const ReadFaultCase& p = GetParam();
    auto c = plug(1);
    auto link = openLink(c);
    ASSERT_TRUE(waitUntil([&] { return link->isReaderRunning(); }));
    // Set before the fault goes in, because the reader may already be reading and could try to
    // clear the halt at once.
    c->failNextClearHalt(ZySim::kEpReport, p.clearHaltFailures);
    c->injectFault(ZySim::kEpReport, {p.status, 0});
    if (p.readerGoesOn) {
        c->sendLine("after");
        EXPECT_EQ(takeLines(*link, 1), std::vector<std::string>{"after"});
        EXPECT_TRUE(link->isReaderRunning());
    } else {
        ASSERT_TRUE(waitUntil([&] { return !link->isReaderRunning(); }));
        EXPECT_TRUE(link->isOpen());  // formally still open
    }
    // The log line may land after the state checked above. The result of the wait is not needed,
    // since the comparison that follows prints the difference.
    waitUntil([&] { return logged("read usb") == p.log; });
    EXPECT_EQ(logged("read usb"), p.log);
}

// A halt that can be cleared, a busy endpoint and a time-out leave the reader running, and the
// time-out is not even logged. A failed clear, an overflow, a missing device and any other status
// tried here end it. The id in the last case is libusb's own code, -1 for an I/O error.
INSTANTIATE_TEST_SUITE_P(
    Link, ReadFaults,
    ::testing::Values(
        ReadFaultCase{"pipe", Status::Pipe, 0, {"read usb LIBUSB_ERROR_PIPE"}, true},
        ReadFaultCase{"pipeClearFails", Status::Pipe, 1, {"read usb LIBUSB_ERROR_PIPE", "read usb clear halt failure"}, false},
        ReadFaultCase{"overflow", Status::Overflow, 0, {"read usb LIBUSB_ERROR_OVERFLOW"}, false},
        ReadFaultCase{"busy", Status::Busy, 0, {"read usb LIBUSB_ERROR_BUSY"}, true},
        ReadFaultCase{"timeout", Status::Timeout, 0, {}, true},
        ReadFaultCase{"noDevice", Status::NoDevice, 0, {"read usb LIBUSB_ERROR_NO_DEVICE"}, false},
        ReadFaultCase{"other", Status::Io, 0, {"read usb LIBUSB_ERROR_OTHERS,id=-1"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Writing.

struct WriteFaultCase {
    const char* name;
    // Used up one per attempt, in order; attempts after the last one succeed. Each gives the
    // status, the bytes moved before it is reported and, optionally, whether the controller is
    // removed with it.
    std::vector<Fault> faults;
    int clearHaltFailures;
    int result;
    // The count the link reports, which is also expected when the write fails: bytes that went out
    // before the error are included.
    int sent;
    std::vector<std::string> log;
    std::size_t arrived;  // bytes in the controller's transcript
};

class WriteFaults : public LinkTest, public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(WriteFaults, RetriesAndReports)
{
    const WriteFaultCase& p = GetParam();
    auto c = plug(1);
    auto link = openLink(c);
    std::string data;
    for (int i = 0; i < 300; ++i)
        data.push_back(char('0' + i % 10));
    // Both the failing clears and the faults must be in place before write(), which works through
    // its attempts within the one call.
    c->failNextClearHalt(ZySim::kEpProgram, p.clearHaltFailures);
    for (const Fault& f : p.faults)
        c->injectFault(ZySim::kEpProgram, f);
    // Each attempt one transfer long: a time-out the controller reports then ends its attempt
    // however long a loaded machine takes to pass it back, as the cases count them.
    setDriverTimeScale(0.0001);
    // Starts at a value no write reports, so the check proves that write() has set it.
    int sent = -1;
    EXPECT_EQ(link->write(bytes(data), 300, &sent, CNC_EP_PROGRAM), p.result);
    EXPECT_EQ(sent, p.sent);
    // The log line may land after the write has returned.
    waitUntil([&] { return logged("Write usb") == p.log; });
    EXPECT_EQ(logged("Write usb"), p.log);
    // Compares content as well as length: a retry that began again from the start, or skipped
    // ahead, would break the run of digits or change the size.
    EXPECT_EQ(c->transcript(ZySim::kEpProgram), data.substr(0, p.arrived));
}

// A retry continues after the bytes already moved: with 256 of 300 sent, the second attempt
// carries 44. retrycnt is the number of attempts left, so five time-outs of 10 bytes log 4 down to
// 0 and end with 50 sent and 250 unsent. Once all 300 bytes have moved, a time-out counts as
// success and is not logged, but a missing device still fails the write. Overflow is retried here,
// unlike in the reader.
INSTANTIATE_TEST_SUITE_P(
    Link, WriteFaults,
    ::testing::Values(
        WriteFaultCase{"clean", {}, 0, 1, 300, {}, 300},
        WriteFaultCase{"shortWriteGoesOnFromWhereItStopped", {{Status::Timeout, 256}}, 0, 1, 300,
                       {"Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 4,Wrote=256,toWrite=44"}, 300},
        WriteFaultCase{"allBytesMovedCountsWhateverTheCode", {{Status::Timeout, 300}}, 0, 1, 300, {}, 300},
        WriteFaultCase{"pipeClearedThenRetried", {{Status::Pipe, 100}}, 0, 1, 300, {"Write usb LIBUSB_ERROR_PIPE"}, 300},
        WriteFaultCase{"pipeWhoseClearFails", {{Status::Pipe, 0}}, 1, 0, 0,
                       {"Write usb LIBUSB_ERROR_PIPE", "Write usb clear halt failure"}, 0},
        WriteFaultCase{"overflowRetried", {{Status::Overflow, 0}}, 0, 1, 300, {"Write usb LIBUSB_ERROR_OVERFLOW"}, 300},
        WriteFaultCase{"busyRetried", {{Status::Busy, 10}}, 0, 1, 300, {"Write usb LIBUSB_ERROR_BUSY"}, 300},
        WriteFaultCase{"removedDuringTheTransfer", {{Status::NoDevice, 120, true}}, 0, 0, 120,
                       {"Write usb LIBUSB_ERROR_NO_DEVICE"}, 120},
        WriteFaultCase{"goneAfterEveryByteStillFails", {{Status::NoDevice, 300}}, 0, 0, 300,
                       {"Write usb LIBUSB_ERROR_NO_DEVICE"}, 300},
        WriteFaultCase{"otherErrorEndsTheRetries", {{Status::Io, 50}}, 0, 0, 50, {"Write usb LIBUSB_ERROR_OTHERS,id=-1"}, 50},
        WriteFaultCase{"fiveTimeOutsGiveUp",
                       {{Status::Timeout, 10}, {Status::Timeout, 10}, {Status::Timeout, 10}, {Status::Timeout, 10}, {Status::Timeout, 10}},
                       0, 0, 50,
                       {"Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 4,Wrote=10,toWrite=290",
                        "Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 3,Wrote=20,toWrite=280",
                        "Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 2,Wrote=30,toWrite=270",
                        "Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 1,Wrote=40,toWrite=260",
                        "Write usb LIBUSB_ERROR_TIMEOUT,retrycnt = 0,Wrote=50,toWrite=250"},
                       50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, WritesGoToTheEndpointAskedFor)
{
    auto c = plug(1);
    auto link = openLink(c);
    int sent = 0;
    EXPECT_EQ(link->write(bytes("!%"), 2, &sent, CNC_EP_IMMEDIATE), 1);
    EXPECT_EQ(link->write(bytes("G0X1\n"), 5, &sent, CNC_EP_PROGRAM), 1);
    // Exact lists on both endpoints show that neither write also reached the other one.
    EXPECT_EQ(c->lines(ZySim::kEpImmediate), std::vector<std::string>{"!%"});
    EXPECT_EQ(c->lines(ZySim::kEpProgram), std::vector<std::string>{"G0X1"});
}

TEST_F(LinkTest, NothingIsWrittenForEmptyOrNullArgumentsOrAClosedLink)
{
    auto c = plug(1);
    UsbLink closed(backend);
    // Starts at 7 so that the 0 checked below proves that a refused write resets the count.
    int sent = 7;
    EXPECT_EQ(closed.write(bytes("M5\n"), 3, &sent, CNC_EP_PROGRAM), 0);
    EXPECT_EQ(sent, 0);
    auto link = openLink(c);
    // The link is open here, so the refusals come from the arguments alone: no length, no data, or
    // nowhere to put the count.
    EXPECT_EQ(link->write(bytes("M5\n"), 0, &sent, CNC_EP_PROGRAM), 0);
    EXPECT_EQ(link->write(nullptr, 3, &sent, CNC_EP_PROGRAM), 0);
    EXPECT_EQ(link->write(bytes("M5\n"), 3, nullptr, CNC_EP_PROGRAM), 0);
    EXPECT_EQ(c->transcript(ZySim::kEpProgram), "");
}

// ---------------------------------------------------------------------------------------------
// Closing and removal.

TEST_F(LinkTest, CloseWhileTheReaderWaitsInARead)
{
    auto c = plug(1);
    auto link = openLink(c);
    // Makes sure the reader really is inside a read; otherwise close() might get in before it and
    // the test would not show that a waiting read is ended.
    ASSERT_TRUE(waitUntil([&] { return c->blockedReads() > 0; }));
    link->close();
    EXPECT_FALSE(link->isReaderRunning());
    EXPECT_FALSE(link->isOpen());
    EXPECT_EQ(c->openHandles(), 0);
    EXPECT_EQ(c->misuseCount(), 0);  // the handle went only after the read had returned
    // Not polled: the stop line must already be in the log when close() returns.
    EXPECT_EQ(logged("Serial port thread"),
              (std::vector<std::string>{"Serial port thread start.", "Serial port thread stop."}));
}

TEST_F(LinkTest, RemovalWhileOpenEndsTheReaderCleanly)
{
    auto c = plug(1);
    auto link = openLink(c);
    ASSERT_TRUE(waitUntil([&] { return c->blockedReads() > 0; }));
    bus.unplug(c);
    ASSERT_TRUE(waitUntil([&] { return !link->isReaderRunning(); }));
    EXPECT_EQ(logged("read usb"), std::vector<std::string>{"read usb LIBUSB_ERROR_NO_DEVICE"});
    // Losing the device ends the reader but does not close the link; the handle is held until
    // close().
    EXPECT_TRUE(link->isOpen());
    int sent = 0;
    EXPECT_EQ(link->write(bytes("M5\n"), 3, &sent, CNC_EP_PROGRAM), 0);
    // A single line: a missing device ends the write at the first attempt, where a time-out would
    // be retried.
    EXPECT_EQ(logged("Write usb"), std::vector<std::string>{"Write usb LIBUSB_ERROR_NO_DEVICE"});
    link->close();
    EXPECT_EQ(c->openHandles(), 0);
    EXPECT_EQ(c->misuseCount(), 0);
}

TEST_F(LinkTest, BytesReadBeforeARemovalDuringTheReadAreKept)
{
    auto c = plug(1);
    auto link = openLink(c);
    ASSERT_TRUE(waitUntil([&] { return c->blockedReads() > 0; }));
    // Six bytes are exactly "part1\n": the read hands them over, reports the missing device and
    // takes the controller off the bus.
    c->injectFault(ZySim::kEpReport, {Status::NoDevice, 6, true});
    // The waiting read fails only with the bytes it moves: not before they are sent.
    EXPECT_FALSE(waitUntil([&] { return !c->isPlugged(); }, std::chrono::milliseconds(300)));
    // Of these ten bytes the first six arrive. The reader has to put them into the ring before it
    // acts on the error, or the complete line would be lost; "rest" does not come through.
    c->sendToHost("part1\nrest");
    EXPECT_EQ(takeLines(*link, 1), std::vector<std::string>{"part1"});
    ASSERT_TRUE(waitUntil([&] { return !link->isReaderRunning(); }));
    EXPECT_FALSE(c->isPlugged());
}

TEST_F(LinkTest, DestroyingAnOpenLinkClosesIt)
{
    auto c = plug(1);
    {
        // The inner block destroys the link while its reader is waiting in a read, so the
        // destructor has to end the read and release the handle as close() does.
        auto link = openLink(c);
        ASSERT_TRUE(waitUntil([&] { return c->blockedReads() > 0; }));
    }
    EXPECT_EQ(c->openHandles(), 0);
    EXPECT_EQ(c->misuseCount(), 0);
}

TEST_F(LinkTest, TwoLinksOnTwoControllersWorkIndependently)
{
    auto a = plug(1);
    auto b = plug(2);
    auto la = openLink(a);
    auto lb = openLink(b);
    a->sendLine("from-a");
    b->sendLine("from-b");
    int sent = 0;
    la->write(bytes("to-a\n"), 5, &sent, CNC_EP_PROGRAM);
    lb->write(bytes("to-b\n"), 5, &sent, CNC_EP_PROGRAM);
    EXPECT_EQ(takeLines(*la, 1), std::vector<std::string>{"from-a"});
    EXPECT_EQ(takeLines(*lb, 1), std::vector<std::string>{"from-b"});
    EXPECT_EQ(a->lines(ZySim::kEpProgram), std::vector<std::string>{"to-a"});
    EXPECT_EQ(b->lines(ZySim::kEpProgram), std::vector<std::string>{"to-b"});
    // Removing one controller must end its own link's reader and leave the other one delivering.
    bus.unplug(a);
    ASSERT_TRUE(waitUntil([&] { return !la->isReaderRunning(); }));
    b->sendLine("still-b");
    EXPECT_EQ(takeLines(*lb, 1), std::vector<std::string>{"still-b"});
}

// ---------------------------------------------------------------------------------------------
// The driver's three send operations.

class SendTest : public TarnTest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        c = plug(1);
        // Made after the base set-up, which installs the simulated bus as the process's USB: no
        // backend is passed in here, yet the link has to find c on that bus.
        cnc = std::make_unique<Brannok>();
        cnc->log().setPath(folder.file("Operation_send.log"));
        ASSERT_EQ(cnc->link().openBySerial(c->identity().serial.c_str()), 1);
    }
    void TearDown() override
    {
        // Destroyed before the base takes away the process's USB backend and program folder, so
        // the open link is closed while both are still set.
        cnc.reset();
        DriverTest::TearDown();
    }
    std::shared_ptr<ZySim::Controller> c;
    std::unique_ptr<Brannok> cnc;
};

TEST_F(SendTest, SendLineRefusesMoreThan255BytesAndLogsWhatItSent)
{
    EXPECT_TRUE(cnc->isPortOpen());
    // The newline counts towards the limit: 255 letters and a newline make 256 bytes and are
    // refused whole, while 254 and a newline make 255 and pass.
    EXPECT_FALSE(cnc->sendLine(std::string(255, 'G') + "\n"));
    EXPECT_EQ(c->transcript(ZySim::kEpProgram), "");
    EXPECT_TRUE(cnc->sendLine(std::string(254, 'G') + "\n"));
    EXPECT_TRUE(cnc->sendLine("G1X1\n"));
    EXPECT_EQ(c->lines(ZySim::kEpProgram).back(), "G1X1");
    const auto texts = TarnTest::logTexts(folder.file("Operation_send.log"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "SendCmd:G1X1");
    const std::string raw = TarnTest::readFile(folder.file("Operation_send.log"));
    // Looks at the raw file because logTexts cuts off the prefix and splits at newlines. The
    // command's own newline must not add an empty line to the log.
    const std::string tail = " :  SendCmd:G1X1\n";
    ASSERT_GE(raw.size(), tail.size());
    EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail);
}

TEST_F(SendTest, SendImmediateTakes255BytesOnTheImmediateEndpoint)
{
    // One byte over the limit is refused outright, not cut: the transcript below holds just the
    // 255 bytes of the second call.
    EXPECT_FALSE(cnc->sendImmediate(std::string(256, 'i')));
    EXPECT_TRUE(cnc->sendImmediate(std::string(255, 'i')));
    EXPECT_EQ(c->transcript(ZySim::kEpImmediate), std::string(255, 'i'));
    EXPECT_EQ(c->transcript(ZySim::kEpProgram), "");
}

TEST_F(SendTest, SendImmediateIsTrueOnceWrittenWhateverWentOut)
{
    // The write fails with no byte moved and the result is still true, so a caller cannot take
    // true from sendImmediate as proof of delivery.
    c->injectFault(ZySim::kEpImmediate, {Status::Io, 0});
    EXPECT_TRUE(cnc->sendImmediate("!%"));
    EXPECT_FALSE(cnc->sendLine(""));  // nothing to write is no success
}

TEST_F(SendTest, SendBlockHasNoLimitAndFailsOnAShortWrite)
{
    const std::string block(20000, 'b');
    EXPECT_TRUE(cnc->sendBlock(bytes(block), int(block.size())));
    EXPECT_EQ(c->transcript(ZySim::kEpProgram).size(), 20000u);
    // Moves 100 of the 20000 bytes and then fails with an error that is not retried. Part of the
    // block has then reached the controller although the result is false.
    c->injectFault(ZySim::kEpProgram, {Status::Io, 100});
    EXPECT_FALSE(cnc->sendBlock(bytes(block), int(block.size())));
}

TEST_F(SendTest, NothingIsSentWhenThePortIsClosed)
{
    // The controller stays plugged in, so the refusals below come from the closed link and not
    // from a missing device.
    cnc->link().close();
    EXPECT_FALSE(cnc->isPortOpen());
    EXPECT_FALSE(cnc->sendLine("M5\n"));
    EXPECT_FALSE(cnc->sendImmediate("!%"));
    EXPECT_FALSE(cnc->sendBlock(bytes("x"), 1));
    EXPECT_EQ(c->transcript(ZySim::kEpProgram), "");
}
