// Without a machine, a firmware upload's "$boot=1" finds a simulated boot loader when the
// packaging key is set.
#include "SimulatedMachines.h"

#include "firmware/BootLoaderPort.h"
#include "foundation/UApplication.h"
#include "zytest/TempProgramFolder.h"

#include "ZySim/SimBootLoader.h"
#include "ZySim/SimBus.h"

#include <QFile>
#include <QTest>

#include <Tarn/CTarn.h>
#include <Tarn/DriverEnvironment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace ZyCNCApp;

namespace {
// Runs during static initialization, so the variable is set before the application object or any
// test exists.
const bool kSimulated = ::setenv("ZYCNC_SIMULATOR", "1", 1) == 0;

template <typename Pred>
bool waitUntil(Pred pred, int ms)
{
    // Waits in steps of 10 ms with events being processed. The condition is asked once more after
    // the loop, so one that comes true in the last step still counts.
    for (int i = 0; i < ms / 10 && !pred(); ++i)
        QTest::qWait(10);
    return pred();
}
} // namespace

TEST(SimulatedBootLoader, BootCommandRestartsTheMachineIntoABootLoaderTheUploadFinds)
{
    ASSERT_TRUE(kSimulated);
    zytest::TempProgramFolder folder;
    ZyCNCLib::setProgramFolder(folder.path().toStdString());
    // The key has to be stored before the machines are plugged, as it decides whether they can
    // restart into a boot loader.
    ASSERT_TRUE(folder.writeFile("registry/firmware.ini", "[Firmware]\nPackagingKey=0123456789abcdef\n"));
    RegFilter::setStoreFolder(folder.filePath("registry"));
    SimulatorSettings settings;
    settings.machines = 1;
    settings.speed = 100.0;
    ASSERT_EQ(plugSimulatedMachines(settings, folder.filePath("Temp")), 1);
    // None yet, so the port found later must come from the boot command.
    EXPECT_TRUE(ZyCNC::bootLoaderPorts().isEmpty());

    char id[33] = {};
    ASSERT_TRUE(ZyCNCLib::EnumConnectedCNCIndex(0, id));
    std::unique_ptr<ZyCNCLib::CTarn> driver(ZyCNCLib::InstansceCNC());
    ASSERT_EQ(driver->openPort(id, nullptr), 1);
    // The command is sent only once the controller reports itself idle.
    ASSERT_TRUE(waitUntil([&] {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.workingStatus == CNC_FREE_RUN;
    }, 20000));
    ASSERT_TRUE(driver->sendCommand("$boot=1\n"));
    ASSERT_TRUE(waitUntil([] { return !ZyCNC::bootLoaderPorts().isEmpty(); }, 10000));
    // The restarted machine must have left the bus as a controller: either it is gone from the
    // list or it is unplugged.
    EXPECT_TRUE(ZySim::Bus::defaultBus().devices().empty() || !ZySim::Bus::defaultBus().devices()[0]->isPlugged());
    driver->closePort();
    // Both settings belong to the process and would otherwise still name this test's folder in
    // later tests.
    RegFilter::setStoreFolder(QString());
    ZyCNCLib::setProgramFolder(std::string());
}
