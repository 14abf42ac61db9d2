/*
 * Drives a simulated controller and its bus directly, with no motion layer or USB backend in
 * between. A typical test plugs a controller into a bus of its own, opens a handle, moves bytes as
 * the host would, and compares the transfer result with what the controller recorded. The
 * controller object is also the test's hand on the device side: it queues reports, injects faults
 * and changes whether the device answers or opens. Plugging has to come before opening, since an
 * unplugged controller gives no handle. Tests with a blocked read use a second thread and wait for
 * the controller to report that read before acting.
 */
#include "ZySim/SimBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <thread>

using namespace ZySim;
using namespace std::chrono_literals;

namespace {

// The pointer is valid only as long as the string. Passing a temporary works inside a single
// bulkOut call, because the temporary lives until the end of that full expression.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Members are destroyed in reverse order, so the handle closes before this reference to the
// controller is dropped.
struct Opened {
    std::shared_ptr<Controller> dev;
    std::unique_ptr<DeviceHandle> handle;
};

Opened plugAndOpen(Bus& bus, unsigned n)
{
    Opened o;
    o.dev = Controller::make(Controller::makeSerial(n));
    bus.plug(o.dev);
    Status st;
    o.handle = o.dev->open(st);
    // EXPECT is used because a fatal ASSERT returns without a value, which does not compile in a
    // function that returns Opened.
    EXPECT_EQ(st, Status::Ok);
    return o;
}

}  // namespace

TEST(SimController, SerialIs32CharactersWithTheVendorAndProductIds)
{
    // The smallest and largest unsigned values are included so that a number of one digit and one
    // of ten digits must both give 32 characters.
    for (unsigned n : {0u, 1u, 42u, 4294967295u}) {
        const std::string s = Controller::makeSerial(n);
        EXPECT_EQ(s.size(), 32u) << s;
        EXPECT_NE(s.find("46704359"), std::string::npos) << s;
    }
    EXPECT_NE(Controller::makeSerial(1), Controller::makeSerial(2));
}

TEST(SimController, IdentityStrings)
{
    Bus bus;
    auto o = plugAndOpen(bus, 7);
    std::string s;
    ASSERT_EQ(o.handle->stringDescriptor(kStringSerial, s), Status::Ok);
    EXPECT_EQ(s, Controller::makeSerial(7));
    ASSERT_EQ(o.handle->stringDescriptor(kStringManufacturer, s), Status::Ok);
    EXPECT_FALSE(s.empty());
    // No string exists at index 9, and the request fails as a stall. That differs from the Io
    // below, where a string that was readable a moment ago is blocked.
    EXPECT_EQ(o.handle->stringDescriptor(9, s), Status::Pipe);
    o.dev->setStringsReadable(false);
    EXPECT_EQ(o.handle->stringDescriptor(kStringSerial, s), Status::Io);
}

TEST(SimController, SplitsProgramLinesAcrossTransfersAndImmediateCommandsPerTransfer)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    std::vector<std::pair<int, std::string>> handled;
    o.dev->setLineHandler([&](std::uint8_t ep, const std::string& line) { handled.emplace_back(ep, line); });

    // Line ends, not transfer ends, split the program stream: "G1X1" and "Y2\n" join into G1X1Y2,
    // and "M3S1" and "2500\n" into M3S12500. The last part has no line feed, so it shows up in the
    // transcript but not among the lines.
    for (const std::string part : {"G1X1", "Y2\nM3S1", "2500\n", "tail-without-feed"})
        EXPECT_EQ(o.handle->bulkOut(kEpProgram, bytes(part), int(part.size()), 0ms).transferred, int(part.size()));
    const std::string bang = "!%";
    const std::string reset = "\x18\n";
    // On this endpoint each transfer is a command by itself, so "!%" counts without a line feed. A
    // line feed that is sent is dropped from the recorded line but kept in the transcript.
    o.handle->bulkOut(kEpImmediate, bytes(bang), 2, 0ms);
    o.handle->bulkOut(kEpImmediate, bytes(reset), 2, 0ms);

    EXPECT_EQ(o.dev->lines(kEpProgram), (std::vector<std::string>{"G1X1Y2", "M3S12500"}));
    EXPECT_EQ(o.dev->lines(kEpImmediate), (std::vector<std::string>{"!%", "\x18"}));
    EXPECT_EQ(o.dev->transcript(kEpProgram), "G1X1Y2\nM3S12500\ntail-without-feed");
    EXPECT_EQ(o.dev->transcript(kEpImmediate), "!%\x18\n");
    // Two program lines and two immediate commands; the unfinished tail must not reach the
    // handler.
    ASSERT_EQ(handled.size(), 4u);
    EXPECT_EQ(handled[0], std::make_pair(int(kEpProgram), std::string("G1X1Y2")));
    EXPECT_EQ(handled[3], std::make_pair(int(kEpImmediate), std::string("\x18")));
}

TEST(SimController, OverlongLineIsCut)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    // The 100 characters over the limit are discarded up to the line feed. If they were carried
    // over they would appear as a line of their own, giving three lines, or be glued to "ok".
    const std::string line = std::string(kMaxLineLength + 100, 'x') + "\nok\n";
    o.handle->bulkOut(kEpProgram, bytes(line), int(line.size()), 0ms);
    auto lines = o.dev->lines(kEpProgram);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), kMaxLineLength);
    EXPECT_EQ(lines[1], "ok");
}

TEST(SimController, ReadsWhatTheControllerSendsAndTimesOutWhenSilent)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    std::uint8_t buf[128];
    EXPECT_EQ(o.handle->bulkIn(kEpReport, buf, 128, 5ms).status, Status::Timeout);
    o.dev->sendLine("{\"r\":{\"rev1\":11.000}}");
    auto r = o.handle->bulkIn(kEpReport, buf, 128, 5ms);
    EXPECT_EQ(r.status, Status::Ok);
    // The buffer has no terminator, so the string is built from the transferred count. The line
    // feed was added by sendLine.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), std::size_t(r.transferred)), "{\"r\":{\"rev1\":11.000}}\n");
    EXPECT_EQ(o.dev->transcript(kEpReport), "{\"r\":{\"rev1\":11.000}}\n");
}

// A controller that stops answering stays on its bus and takes what the host writes, but nothing of
// it reaches the host, not even what waited to go; a plug-in makes it answer again.
TEST(SimController, AControllerThatStopsAnsweringStaysPluggedAndSendsNothing)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    std::uint8_t buf[128];
    o.dev->sendLine("waiting");
    o.dev->setAnswering(false);
    o.dev->sendLine("{\"sr\":{\"line\":7}}");
    EXPECT_TRUE(o.dev->isPlugged());
    EXPECT_FALSE(o.dev->isAnswering());
    // Zero covers both lines: the one queued before the controller went silent and the one sent
    // afterwards.
    EXPECT_EQ(o.dev->pendingToHost(), 0u);
    EXPECT_EQ(o.handle->bulkIn(kEpReport, buf, 128, 5ms).status, Status::Timeout);
    const std::uint8_t line[] = {'M', '5', '\n'};
    EXPECT_EQ(o.handle->bulkOut(kEpProgram, line, 3, 5ms).status, Status::Ok);
    EXPECT_EQ(o.dev->lines(kEpProgram), std::vector<std::string>{"M5"});

    // The unplug is needed first, because plugging a controller that is still attached is not a
    // new arrival. The handle opened earlier does not survive this, hence the second open below.
    ASSERT_TRUE(bus.unplug(o.dev));
    bus.plug(o.dev);
    EXPECT_TRUE(o.dev->isAnswering());
    Status st;
    auto again = o.dev->open(st);
    ASSERT_TRUE(again);
    o.dev->sendLine("back");
    const auto r = again->bulkIn(kEpReport, buf, 128, 5ms);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), std::size_t(r.transferred)), "back\n");
}

TEST(SimController, ABufferThatCutsAPacketOverflows)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    // With packets of 64 bytes, 200 bytes go out as 64, 64, 64 and 8.
    o.dev->sendToHost(std::string(200, 'a'));
    std::uint8_t buf[256];
    auto r = o.handle->bulkIn(kEpReport, buf, 100, 5ms);
    EXPECT_EQ(r.status, Status::Overflow);
    // The first packet fits into 100 bytes and leaves 36, too few for the next 64, so the read
    // stops with one packet delivered.
    EXPECT_EQ(r.transferred, 64);
    r = o.handle->bulkIn(kEpReport, buf, 128, 5ms);
    EXPECT_EQ(r.status, Status::Ok);
    // Two full packets show that the one that did not fit is still queued. Had it been lost, only
    // 64 + 8 = 72 bytes would be left for this read.
    EXPECT_EQ(r.transferred, 128);
    r = o.handle->bulkIn(kEpReport, buf, 256, 5ms);
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.transferred, 8);
}

TEST(SimController, FaultsAreConsumedOnePerTransfer)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    const std::string text(300, 'g');
    // Faults queue per endpoint and are used in the order they were injected. The number is how
    // many bytes the transfer takes before it fails.
    o.dev->injectFault(kEpProgram, {Status::Timeout, 256});
    o.dev->injectFault(kEpProgram, {Status::Busy, 0});
    auto r = o.handle->bulkOut(kEpProgram, bytes(text), 300, 0ms);
    EXPECT_EQ(r.status, Status::Timeout);
    EXPECT_EQ(r.transferred, 256);
    r = o.handle->bulkOut(kEpProgram, bytes(text), 44, 0ms);
    EXPECT_EQ(r.status, Status::Busy);
    EXPECT_EQ(r.transferred, 0);
    r = o.handle->bulkOut(kEpProgram, bytes(text), 44, 0ms);
    EXPECT_EQ(r.status, Status::Ok);
    // The three writes took 256, 0 and 44 bytes. A total of 300 shows that bytes accepted before a
    // fault are recorded and refused ones are not.
    EXPECT_EQ(o.dev->transcript(kEpProgram).size(), 300u);
}

TEST(SimController, PipeErrorHaltsTheEndpointUntilClearedAndClearHaltCanFail)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    const std::string text = "M5\n";
    o.dev->injectFault(kEpProgram, {Status::Pipe, 0});
    EXPECT_EQ(o.handle->bulkOut(kEpProgram, bytes(text), 3, 0ms).status, Status::Pipe);
    EXPECT_TRUE(o.dev->isHalted(kEpProgram));
    // Only one fault was injected, so this second Pipe comes from the halted endpoint itself.
    EXPECT_EQ(o.handle->bulkOut(kEpProgram, bytes(text), 3, 0ms).status, Status::Pipe);
    // The failure applies to one clearHalt call and leaves the endpoint halted; the next call
    // succeeds.
    o.dev->failNextClearHalt(kEpProgram);
    EXPECT_EQ(o.handle->clearHalt(kEpProgram), Status::Pipe);
    EXPECT_EQ(o.handle->clearHalt(kEpProgram), Status::Ok);
    EXPECT_EQ(o.handle->bulkOut(kEpProgram, bytes(text), 3, 0ms).status, Status::Ok);
    // Reads: same rule on 0x81.
    o.dev->injectFault(kEpReport, {Status::Pipe, 0});
    std::uint8_t buf[64];
    EXPECT_EQ(o.handle->bulkIn(kEpReport, buf, 64, 5ms).status, Status::Pipe);
    EXPECT_EQ(o.handle->bulkIn(kEpReport, buf, 64, 5ms).status, Status::Pipe);
    EXPECT_EQ(o.handle->clearHalt(kEpReport), Status::Ok);
    // A time-out is the good outcome here: the halt is gone and there is simply nothing to read.
    EXPECT_EQ(o.handle->bulkIn(kEpReport, buf, 64, 5ms).status, Status::Timeout);
}

TEST(SimController, RemovalDuringATransferUnplugsAndRaisesTheEvent)
{
    Bus bus;
    auto o = plugAndOpen(bus, 3);
    std::vector<std::pair<bool, std::string>> events;
    // The listener is added after the first plug, so that arrival is not recorded and the removal
    // is the first event.
    bus.addListener([&](bool arrived, const Identity& id) { events.emplace_back(arrived, id.serial); });

    const std::string text(100, 'z');
    // The third value makes the fault detach the controller as well: 40 of the 100 bytes are
    // taken, then the device is gone.
    o.dev->injectFault(kEpProgram, {Status::NoDevice, 40, true});
    auto r = o.handle->bulkOut(kEpProgram, bytes(text), 100, 0ms);
    EXPECT_EQ(r.status, Status::NoDevice);
    EXPECT_EQ(r.transferred, 40);
    EXPECT_FALSE(o.dev->isPlugged());
    EXPECT_TRUE(bus.devices().empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(false, Controller::makeSerial(3)));
    // The old handle stays dead after a new plug; a new open works.
    bus.plug(o.dev);
    EXPECT_EQ(o.handle->bulkOut(kEpProgram, bytes(text), 1, 0ms).status, Status::NoDevice);
    Status st;
    auto h2 = o.dev->open(st);
    EXPECT_EQ(st, Status::Ok);
    EXPECT_EQ(h2->bulkOut(kEpProgram, bytes(text), 1, 0ms).status, Status::Ok);
    // The second event is the arrival from the plug above; opening and writing raise none.
    EXPECT_EQ(events.size(), 2u);
}

TEST(SimController, UnplugWakesABlockedRead)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    std::atomic<int> status{-1};
    std::thread reader([&] {
        std::uint8_t buf[64];
        status = int(o.handle->bulkIn(kEpReport, buf, 64, 0ms).status);  // no time-out
    });
    // Waits until the read is really blocked. Unplugging earlier could let the read start on a
    // missing device and return the same status without ever being woken.
    while (o.dev->blockedReads() == 0)
        std::this_thread::yield();
    bus.unplug(o.dev);
    // The read has no time limit, so if the unplug failed to wake it the test would hang here.
    reader.join();
    EXPECT_EQ(status.load(), int(Status::NoDevice));
}

TEST(SimController, ClosingAHandleWhileItsReadBlocksCountsAsMisuse)
{
    Bus bus;
    auto o = plugAndOpen(bus, 1);
    std::atomic<int> status{-1};
    // The raw pointer is copied before the thread starts, so the reader never touches o.handle
    // while the main thread resets it.
    std::thread reader([&, h = o.handle.get()] {
        std::uint8_t buf[64];
        status = int(h->bulkIn(kEpReport, buf, 64, 2000ms).status);
    });
    while (o.dev->blockedReads() == 0)
        std::this_thread::yield();
    o.handle.reset();
    reader.join();
    EXPECT_EQ(o.dev->misuseCount(), 1);
    // Io rather than Timeout shows that closing the handle ended the read, not the 2000 ms limit.
    // That limit keeps the test from hanging if closing does not wake the reader.
    EXPECT_EQ(status.load(), int(Status::Io));
    EXPECT_EQ(o.dev->openHandles(), 0);
}

TEST(SimBus, DevicesInPlugOrderOpenRulesAndClaims)
{
    Bus bus;
    auto a = Controller::make(Controller::makeSerial(1));
    auto b = Controller::make(Controller::makeSerial(2));
    Identity mouse;
    mouse.vendorId = 0x046d;
    mouse.productId = 0xc077;
    // A device with foreign ids takes its place in the list like the others: the bus does not
    // filter, so its users must.
    auto other = std::make_shared<Controller>(mouse);
    bus.plug(a);
    bus.plug(other);
    bus.plug(b);
    // A repeated plug neither adds a second entry nor moves the first one to the end.
    bus.plug(a);  // already attached
    auto list = bus.devices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], other);
    EXPECT_EQ(list[2], b);
    EXPECT_EQ(bus.find(Controller::makeSerial(2)), b);

    Status st;
    b->setOpenable(false);
    EXPECT_EQ(b->open(st), nullptr);
    EXPECT_EQ(st, Status::Access);
    auto h1 = a->open(st);
    auto h2 = a->open(st);
    EXPECT_EQ(h1->claimInterface(0), Status::Ok);
    EXPECT_EQ(h2->claimInterface(0), Status::Busy);
    // Destroying the handle gives up its claim without a releaseInterface call, which is why h2
    // can claim the interface next.
    h1.reset();
    EXPECT_EQ(h2->claimInterface(0), Status::Ok);
    // openCount adds up successful opens and does not fall when a handle closes; openHandles
    // counts those still open.
    EXPECT_EQ(a->openCount(), 2);
    EXPECT_EQ(a->openHandles(), 1);
    EXPECT_TRUE(bus.unplug(Controller::makeSerial(1)));
    EXPECT_FALSE(bus.unplug(Controller::makeSerial(1)));
    EXPECT_EQ(a->open(st), nullptr);
    EXPECT_EQ(st, Status::NoDevice);
}

TEST(SimBus, RemovedListenerIsNeverCalledAgain)
{
    Bus bus;
    int calls = 0;
    int id = bus.addListener([&](bool, const Identity&) { ++calls; });
    auto a = Controller::make(Controller::makeSerial(1));
    bus.plug(a);
    bus.removeListener(id);
    bus.unplug(a);
    // The single call is the plug. The unplug comes after the removal and must not add another.
    EXPECT_EQ(calls, 1);
}

TEST(SimController, TranscriptFileHoldsEveryCompleteLineAsItArrives)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zysim-transcript-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/transcript.txt";
    Bus bus;
    auto o = plugAndOpen(bus, 3);
    ASSERT_TRUE(o.dev->setTranscriptFile(path));
    // One complete line and the start of another: "G1 Y" must stay out of the file until its line
    // feed arrives.
    const std::string program = "G1 X1\nG1 Y";
    o.handle->bulkOut(kEpProgram, bytes(program), int(program.size()), 100ms);
    o.handle->bulkOut(kEpImmediate, bytes("!%"), 2, 100ms);
    auto read = [&] {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[256];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    };
    // Read while the controller still has the file open: nothing waits for a close.
    EXPECT_EQ(read(), "01\tG1 X1\n02\t!%\n");
    ASSERT_TRUE(o.dev->setTranscriptFile(""));
    // These bytes complete the line G1 Y1, so an unchanged file means that recording has stopped,
    // not that no line ended.
    o.handle->bulkOut(kEpProgram, bytes("1\n"), 2, 100ms);
    EXPECT_EQ(read(), "01\tG1 X1\n02\t!%\n");
    // The folder "missing" was never created, so the file cannot be opened and the call reports
    // it.
    EXPECT_FALSE(o.dev->setTranscriptFile(std::string(folder) + "/missing/t.txt"));
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path.c_str());
    ::rmdir(folder);
}
