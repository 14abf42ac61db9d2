/*
 * Checks how controllers are found by index and opened, on the fixture's simulated bus, on a bus
 * set up from the environment variable, and on the libusb backend. Most calls go through the
 * exported functions, which use whichever USB backend is set for the process. The environment test
 * therefore changes that process-wide choice step by step, and the order of its calls matters. The
 * libusb test makes its own backend and skips itself where real hardware or a lacking USB stack
 * would change the result.
 */
#include "TestSupport.h"
#include "UsbLink.h"
#include "Tarn/CTarn.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace ZyCNCLib;

class Enumeration : public TarnTest::DriverTest {};

TEST_F(Enumeration, KeepsOnlyControllersThatCanBeOpened)
{
    plug(1);
    ZySim::Identity mouse;
    mouse.vendorId = 0x046d;
    mouse.productId = 0xc077;
    // The mouse gets a serial in the form of a controller's, so only its vendor and product
    // numbers can rule it out.
    mouse.serial = ZySim::Controller::makeSerial(8);
    bus.plug(std::make_shared<ZySim::Controller>(mouse));
    plug(2)->setOpenable(false);
    auto last = plug(3);

    // An index counts the devices on the bus, not the usable controllers. The mouse at 1 and the
    // controller at 2 that can't be opened keep their places, so controller 3 is found at index 3
    // and not at 1.
    const struct {
        int index;
        bool found;
        std::string id;
    } rows[] = {
        {0, true, ZySim::Controller::makeSerial(1)},
        {1, false, ""},
        {2, false, ""},
        {3, true, ZySim::Controller::makeSerial(3)},
        {4, false, ""},  // the number of devices
        {-1, false, ""},
    };
    for (const auto& r : rows) {
        // 32 characters and the terminating zero. The preset text shows that a failed call leaves
        // the caller's buffer alone.
        char id[33];
        std::strcpy(id, "untouched");
        EXPECT_EQ(EnumConnectedCNCIndex(r.index, id), r.found) << r.index;
        EXPECT_EQ(std::string(id), r.found ? r.id : std::string("untouched")) << r.index;
    }
    EXPECT_EQ(last->openHandles(), 0);  // closed again
}

TEST_F(Enumeration, TheIdIsCutTo32CharactersAndTerminated)
{
    ZySim::Identity id;
    id.serial = ZySim::Controller::makeSerial(1) + "0123456789";
    bus.plug(std::make_shared<ZySim::Controller>(id));
    char out[40];
    // The serial has 42 characters. With the buffer full of x, a write past the 33 bytes a caller
    // has to provide shows up at out[33].
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(EnumConnectedCNCIndex(0, out));
    EXPECT_EQ(std::string(out), ZySim::Controller::makeSerial(1));
    EXPECT_EQ(out[33], 'x');
}

TEST_F(Enumeration, FixedResultsOfTheOtherEnumerations)
{
    wchar_t a[8], b[8];
    EXPECT_EQ(EnumCNCByIndex(0, a, b), -1);
    EXPECT_FALSE(EnumSerialPort(0, nullptr));
    wchar_t port[CNC_SERIAL_PORT_NAME_SIZE];
    EXPECT_FALSE(EnumSerialPort(100000, port));
    EXPECT_FALSE(EnumSerialPort(-1, port));
    // Repeated calls succeed as well, so callers need not pair each start with exactly one exit.
    EXPECT_TRUE(InitCNCIniterface());
    EXPECT_TRUE(InitCNCIniterface());
    EXPECT_TRUE(ExitCNCIniterface());
    EXPECT_TRUE(ExitCNCIniterface());
}

TEST_F(Enumeration, TheEnvironmentVariablePlugsSimulatedControllersIntoTheDefaultBus)
{
    for (const char* off : {"", "0"}) {
        ::setenv(CNC_SIMULATOR_ENV, off, 1);
        EXPECT_EQ(ZySim::simulatedBackendFromEnvironment(), nullptr) << '"' << off << '"';
        EXPECT_FALSE(ZySim::installSimulatedBackendFromEnvironment()) << '"' << off << '"';
    }
    ::setenv(CNC_SIMULATOR_ENV, "2", 1);
    char id[33];
    // The driver itself knows nothing of the simulator: with nothing installed and nothing
    // offered it looks at real USB, whatever the variable says.
    offerDefaultUsbBackend(nullptr);
    setProcessUsbBackend(nullptr);
    // Real controllers may be attached to the machine running this, so the loop accepts any id
    // that doesn't begin with ZYSIM; rfind with position 0 tests just the beginning.
    for (int i = 0; EnumConnectedCNCIndex(i, id); ++i)
        EXPECT_NE(std::string(id).rfind("ZYSIM", 0), 0u) << id;
    // What the simulator offers when it loads: chosen again from the environment.
    offerDefaultUsbBackend(&ZySim::simulatedBackendFromEnvironment);
    // Clearing the process backend makes the next call choose again. Without it the real USB
    // backend chosen above would stay in use and the offer would have no effect.
    setProcessUsbBackend(nullptr);
    EXPECT_TRUE(EnumConnectedCNCIndex(0, id));
    EXPECT_EQ(std::string(id), ZySim::Controller::makeSerial(1));
    EXPECT_TRUE(EnumConnectedCNCIndex(1, id));
    EXPECT_EQ(std::string(id), ZySim::Controller::makeSerial(2));
    EXPECT_FALSE(EnumConnectedCNCIndex(2, id));
    // The value "2" set above gives two controllers, with serials 1 and 2.
    EXPECT_EQ(ZySim::Bus::defaultBus().devices().size(), 2u);

    // The simulated machines speak the protocol: a driver connects and reads its parameters.
    std::unique_ptr<CTarn> cnc(InstansceCNC());
    EXPECT_EQ(cnc->openPort(nullptr, id), 1);
    _CNCMachineParams params;
    EXPECT_TRUE(cnc->readMachineData(&params));
    _CNCRuntimeCoefs r;
    cnc->getRuntimeCoefs(&r);
    EXPECT_EQ(r.workingStatus, CNC_FREE_RUN);
    // The variable belongs to the whole process, so it is removed once the port is closed; tests
    // that run later would otherwise see it.
    cnc->closePort();
    ::unsetenv(CNC_SIMULATOR_ENV);
}

TEST(LibusbBackend, WithoutAControllerNothingOpens)
{
    auto usb = makeLibusbBackend();
    if (usb->init() != UsbCode::Success)
        GTEST_SKIP() << "no USB stack here";
    std::vector<std::shared_ptr<UsbDevice>> devices;
    ASSERT_GE(usb->deviceList(devices), 0);
    // An attached controller would really be opened by the calls below, so the test steps aside.
    for (const auto& d : devices)
        if (d->descriptor().vendorId == CNC_USB_VENDOR && d->descriptor().productId == CNC_USB_PRODUCT)
            GTEST_SKIP() << "a real controller is attached";
    UsbLink link(usb);
    char serial[UsbLink::kSerialSize];
    // 0 means that nothing was opened, both for the first controller found and for a given serial.
    EXPECT_EQ(link.openFirst(serial), 0);
    EXPECT_EQ(link.openBySerial("ZYSIM467043590000000000000000001"), 0);
    usb->exit();
}
