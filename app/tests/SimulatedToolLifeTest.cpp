// The tool life of the suite's simulated machine: a crown job counts against the tool in its
// clamp, as on a machine that has milled before.
#include "SimulatedMachines.h"

#include "zytest/TempProgramFolder.h"

#include "ZySim/SimBus.h"
#include "machinestore/ZyMachineData.h"
#include "settings/ZyToolLifeTiming.h"
#include "settings/ZyToolServiceLifeWidget.h"

#include <QDir>
#include <QFile>

#include <Tarn/CTarn.h>
#include <Tarn/DriverEnvironment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace ZyCNCApp;

namespace {

// Runs while the globals are initialised, before any test body, so whatever reads the variable
// later finds it set. setenv returns 0 on success, and its last argument of 1 replaces an
// inherited value.
const bool kSimulatedToolMachines = ::setenv("ZYCNC_SIMULATOR", "1", 1) == 0;

// The empty bodies only satisfy the callback interface. The test polls getRuntimeCoefs() itself,
// so no result depends on these calls.
class SilentReports : public Tarn_IF
{
public:
    void onMessage(const char *, int) override {}
    void onRuntime(_CNCRuntimeCoefs *) override {}
    void onError(CNCError) override {}
    void onProbeResult(const CNCPrbResult *) override {}
    void onConnectionChanged(bool) override {}
    void onIoChanged(int, bool) override {}
};

} // namespace

TEST(SimulatedToolLife, ACrownJobCountsAgainstTheToolInTheSimulatedMachinesClamp)
{
    ASSERT_TRUE(kSimulatedToolMachines);
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ZyCNCLib::setProgramFolder(folder.path().toStdString());
    SimulatorSettings settings;
    settings.machines = 1;
    settings.speed = 1000.0;
    // The machine has to be on the bus before EnumConnectedCNCIndex looks for index 0 below.
    plugSimulatedMachines(settings, folder.filePath("Temp"));
    ASSERT_EQ(ZySim::Bus::defaultBus().devices().size(), 1u);

    // Every report the test takes is a minute of the tool clock.
    qint64 nowMs = 0;
    // The lambda holds a reference to the local nowMs, hence the empty Clock set near the end of
    // the test.
    ZyCNC::timing::setToolClock([&nowMs] { return nowMs; });
    auto record = std::make_shared<ZyCNC::ZyMachineData>();
    record->MID = QStringLiteral("toollife");
    ZyCNC::ZyToolServiceLifeWidget list;
    list.setMachineData(record);

    // Locals are destroyed in reverse order: declared before the driver, this object outlives the
    // pointer given to setCallBack.
    SilentReports reports;
    char id[33] = {};
    ASSERT_TRUE(ZyCNCLib::EnumConnectedCNCIndex(0, id));
    std::unique_ptr<ZyCNCLib::CTarn> driver(ZyCNCLib::InstansceCNC());
    driver->setCallBack(&reports);
    ASSERT_EQ(driver->openPort(id, nullptr), 1);
    _CNCRuntimeCoefs r;
    // The clock moves on before the list sees the report, so two reports in a row are 60000 ms
    // apart for the list, however quickly they were polled.
    auto take = [&] {
        driver->getRuntimeCoefs(&r);
        nowMs += 60000;
        list.updateStatus(&r);
        return r.workingStatus;
    };
    // The condition is tried before the deadline, so one that already holds passes at any limit.
    // With take() inside, each try also adds a tool minute: ten tries are ten minutes of tool
    // time.
    const auto until = [&](auto done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(until([&] { return take() == CNC_FREE_RUN; }, std::chrono::seconds(30)));
    EXPECT_EQ(r.currentTool, 1) << "the controller names the tool in its clamp";

    const QString crown = QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath("Samples/Crown.NC");
    ASSERT_TRUE(QFile::exists(crown));
    const std::wstring wide = crown.toStdWString();
    ASSERT_TRUE(driver->startNcFile(wide.c_str(), 0));
    // Working must be seen first. Just after the start the machine may still report free run, and
    // the next wait would then end before any milling.
    ASSERT_TRUE(until([&] { return take() == CNC_WORKING; }, std::chrono::seconds(30)));
    ASSERT_TRUE(until([&] { return take() == CNC_FREE_RUN; }, std::chrono::seconds(120)));
    driver->closePort();
    driver->setCallBack(nullptr);
    ZyCNC::timing::setToolClock(ZyCNC::timing::Clock());
    ZyCNCLib::setProgramFolder(std::string());

    // Stays -1 when no record has tId 1, so a missing tool fails the check below just as an unused
    // one with 0 does.
    int used = -1;
    for (const ZyCNC::ZyToolRecord &tool : record->tools)
        if (tool.tId == 1)
            used = tool.currentTime;
    EXPECT_GT(used, 0) << "tool 1 counted no minutes";
}
