/*
 * Checks that plugging and unplugging reach a registered PortEventSink, and that ListenPortEvent
 * turns such an event back into a serial number. ListenPortSet registers one sink, and passing
 * null withdraws it. Events can arrive while the test thread is running, so the sinks guard what
 * they record and the tests wait for a count before they look at it. The last test needs no bus:
 * it feeds hand-made headers to ListenPortEvent.
 */
#include "TestSupport.h"
#include "UsbSystem.h"
#include "Tarn/CTarn.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace ZyCNCLib;
using TarnTest::waitUntil;

namespace {

// Holds the header by value, so a recorded event can be examined after the callback has returned,
// whatever becomes of the pointer it was given.
struct Seen {
    unsigned long long event;
    CNCDeviceBroadcast header;
};

// The mutex covers the list in all three methods, because onDeviceChange may run while the test is
// asking for the count.
class RecordingSink : public PortEventSink {
public:
    void onDeviceChange(unsigned long long event, const CNCDeviceBroadcast* header) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({event, *header});
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    // Returns a copy made under the lock. An index that has not arrived yet throws, so callers
    // first wait for count().
    Seen at(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.at(i);
    }
    std::mutex mutex;
    std::vector<Seen> seen;
};

// ListenPortEvent takes the header's address as an integer. The number is only good while the
// header lives, which is why the tests keep their headers in named variables.
unsigned long long address(const CNCDeviceBroadcast& h) { return reinterpret_cast<std::uintptr_t>(&h); }

}  // namespace

class Hotplug : public TarnTest::DriverTest {
protected:
    void TearDown() override
    {
        // The sink is a member of this fixture, so it has to be withdrawn before the fixture is
        // destroyed; a late event would otherwise call a dead object.
        ListenPortSet(nullptr);
        DriverTest::TearDown();
    }
    RecordingSink sink;
};

TEST_F(Hotplug, ArrivalAndRemovalOfASimulatedControllerReachTheSink)
{
    ASSERT_TRUE(ListenPortSet(&sink));
    auto c = plug(5);
    bus.unplug(c);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
    const std::string serial = ZySim::Controller::makeSerial(5);
    const Seen arrival = sink.at(0);
    const Seen removal = sink.at(1);
    EXPECT_EQ(arrival.event, CNC_DEVICE_ARRIVAL);
    EXPECT_EQ(removal.event, CNC_DEVICE_REMOVE_COMPLETE);
    EXPECT_EQ(arrival.header.deviceType, CNC_DEVICE_TYPE_INTERFACE);
    // The fields are divided by '#', and the serial is the third. ListenPortEvent takes it from
    // there.
    EXPECT_EQ(std::string(arrival.header.devicePath), "usb#VID_4670&PID_4359#" + serial + "#sim");

    char id[33] = {};
    EXPECT_EQ(ListenPortEvent(arrival.event, address(arrival.header), id), 1);
    EXPECT_EQ(std::string(id), serial);
    // Clears the serial left by the arrival, so the check after the removal can't pass on the old
    // text.
    std::memset(id, 0, sizeof id);
    EXPECT_EQ(ListenPortEvent(removal.event, address(removal.header), id), -1);
    EXPECT_EQ(std::string(id), serial);
}

TEST_F(Hotplug, RemovalDuringATransferRaisesTheRemoval)
{
    ASSERT_TRUE(ListenPortSet(&sink));
    auto c = plug(1);
    ZySim::Status st;
    auto h = c->open(st);
    // Nothing calls unplug in this test. The transfer that runs into the NoDevice fault has to
    // raise the removal by itself, as the second event after the arrival.
    c->injectFault(ZySim::kEpProgram, {ZySim::Status::NoDevice, 3, true});
    const std::uint8_t data[] = {'M', '5', '\n', 'M'};
    h->bulkOut(ZySim::kEpProgram, data, 4, std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
    EXPECT_EQ(sink.at(1).event, CNC_DEVICE_REMOVE_COMPLETE);
}

TEST_F(Hotplug, OtherDevicesRaiseNothingAndAWithdrawnSinkHearsNothing)
{
    ASSERT_TRUE(ListenPortSet(&sink));
    ZySim::Identity mouse;
    // Only the vendor number is changed here, so that alone must be enough to keep the device from
    // raising an event.
    mouse.vendorId = 0x046d;
    bus.plug(std::make_shared<ZySim::Controller>(mouse));
    plug(1);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    ASSERT_TRUE(ListenPortSet(nullptr));
    plug(2);
    bus.unplug(ZySim::Controller::makeSerial(1));
    EXPECT_EQ(sink.count(), 1u);  // withdrawn synchronously: nothing can arrive any more
}

TEST_F(Hotplug, ASinkMayWithdrawItselfFromItsCallback)
{
    class SelfRemoving : public PortEventSink {
    public:
        void onDeviceChange(unsigned long long, const CNCDeviceBroadcast*) override
        {
            // Withdrawing normally means that no callback can follow, but a callback can't wait
            // for its own end. This call must therefore return here instead of blocking.
            ListenPortSet(nullptr);
            // Counted after the withdrawal, so the wait below also proves that ListenPortSet came
            // back.
            ++calls;
        }
        std::atomic<int> calls{0};
    } selfRemoving;
    ASSERT_TRUE(ListenPortSet(&selfRemoving));
    plug(1);
    ASSERT_TRUE(waitUntil([&] { return selfRemoving.calls.load() == 1; }));
    plug(2);
    // Controllers 1 and 2 are already plugged in, yet the new sink is expected to hear only of
    // number 3: registering does not replay earlier arrivals.
    ASSERT_TRUE(ListenPortSet(&sink));  // a new registration works afterwards
    plug(3);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    EXPECT_EQ(selfRemoving.calls.load(), 1);
}

TEST(ListenPortEvent, FiltersEventsAndSerialTexts)
{
    const std::string good = ZySim::Controller::makeSerial(1);
    // The rows with result 0 each differ from the arrival row in one respect, so each shows one
    // condition at work: the event, the device type, the product number, a serial of 31 or 33
    // characters, a serial of the right length without the vendor and product numbers in it, and a
    // missing '#' after the serial.
    const struct {
        const char* name;
        unsigned long long event;
        unsigned int type;
        std::string path;
        int result;
    } rows[] = {
        {"arrival", 0x8000, 5, "usb#VID_4670&PID_4359#" + good + "#1-4", 1},
        {"removal", 0x8004, 5, "usb#VID_4670&PID_4359#" + good + "#1-4", -1},
        {"otherEvent", 0x8001, 5, "usb#VID_4670&PID_4359#" + good + "#1-4", 0},
        {"otherType", 0x8000, 3, "usb#VID_4670&PID_4359#" + good + "#1-4", 0},
        {"otherDevice", 0x8000, 5, "usb#VID_4670&PID_4358#" + good + "#1-4", 0},
        {"serial31", 0x8000, 5, "usb#VID_4670&PID_4359#" + good.substr(1) + "#1-4", 0},
        {"serial33", 0x8000, 5, "usb#VID_4670&PID_4359#" + good + "0#1-4", 0},
        {"serialWithoutIds", 0x8000, 5, "usb#VID_4670&PID_4359#" + std::string(32, 'A') + "#1-4", 0},
        {"noThirdMark", 0x8000, 5, "usb#VID_4670&PID_4359#" + good, 0},
    };
    for (const auto& r : rows) {
        CNCDeviceBroadcast h;
        h.deviceType = r.type;
        std::snprintf(h.devicePath, sizeof h.devicePath, "%s", r.path.c_str());
        char id[33];
        std::strcpy(id, "untouched");
        EXPECT_EQ(ListenPortEvent(r.event, address(h), id), r.result) << r.name;
        // The serial is written for arrivals and removals alike; a refused event leaves the buffer
        // as it was.
        EXPECT_EQ(std::string(id), r.result ? good : std::string("untouched")) << r.name;
    }
    char id[33];
    // A zero address has to be refused before anything is read through it.
    EXPECT_EQ(ListenPortEvent(0x8000, 0, id), 0);

    CNCDeviceBroadcast unterminated;
    unterminated.deviceType = 5;
    // The whole array is filled with no terminating zero, so the search for the serial has to stop
    // at the array's size. The fields between the marks are empty, and the result is 0.
    std::memset(unterminated.devicePath, '#', sizeof unterminated.devicePath);
    EXPECT_EQ(ListenPortEvent(0x8000, address(unterminated), id), 0);
}
