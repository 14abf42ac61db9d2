// Calibration end to end on the simulated machine: the driver on the simulated bus, the controller
// with its motion layer on the geometric model, the shipped macro files and sequence, and the
// harness in the job page's place.
#include "CalibrationHarness.h"
#include "CalibrationTestSupport.h"
#include "ZySim/SimBus.h"
#include "ZySim/SimProtocol.h"
#include "ZySimMotion/CalibrationModel.h"
#include "ZySimMotion/SimMachine.h"
#include "zytest/TempProgramFolder.h"

#include <Tarn/DriverEnvironment.h>
#include <Tarn/UsbBackend.h>

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Runs this thread's event loop in short slices until the condition holds. A plain sleep would
// stall a calibration, because the harness gets probe results, save events and script retries
// through this loop. The condition is tested before the clock, so one that already holds succeeds
// whatever the limit.
bool spinUntil(const std::function<bool()> &pred, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

// Connecting is left to start rather than SetUp, so that a test can first change the model it runs
// against. The record is shared by engine, harness and test: what the engine measures is what the
// harness saves and the test compares.
class CalibrationSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *f : {"config/zycnc4X.config", "config/zycnc5x.config", "config/sequence.ini"})
            ASSERT_TRUE(folder.copyResource(QLatin1String(f))) << f;
        // The program folder, time scale and backend are process-wide, so they are set before the
        // driver is created and put back in TearDown for the next test.
        ZyCNCLib::setProgramFolder(folder.path().toStdString());
        ZyCNCLib::setDriverTimeScale(0.01);
        backend = ZyCNCLib::makeSimulatedBackend(bus);
        ZyCNCLib::setProcessUsbBackend(backend);

    }

    void start(int axis)
    {
        machine = ZySim::makeMachine(ZySim::Controller::makeSerial(1));
        // Set before the connection, so that readRecord brings the same axis count back; the check
        // on record->Axis below relies on it.
        machine->protocol->setValue("rev21", std::to_string(axis)); // Axis
        machine->protocol->attachMotion(model.machine(), 100.0);
        bus.plug(machine->controller);
        driver = ZyCNCLib::InstansceCNC();
        ASSERT_TRUE(driver);
        record = std::make_shared<ZyCNC::ZyMachineData>();
        harness = std::make_unique<CalibrationHarness>(driver, record);
        // Registered before the port opens, so that the harness is in place for whatever the
        // driver reports from then on.
        driver->setCallBack(harness.get());
        ASSERT_EQ(driver->openPort(machine->controller->identity().serial.c_str(), nullptr), 1);
        // Parameters are read only once the controller reports free run. The runtime struct holds
        // just a pointer for its message, so every poll supplies a buffer.
        ASSERT_TRUE(spinUntil(
            [&] {
                _CNCRuntimeCoefs r;
                char m[CNC_RUNTIME_MSG_SIZE] = {};
                r.erMsg = m;
                driver->getRuntimeCoefs(&r);
                return r.workingStatus == CNC_FREE_RUN;
            },
            10000));
        ASSERT_TRUE(harness->readRecord());
        ASSERT_EQ(record->Axis, axis);
        // readRecord does not fill toolZ, so it gets a known start here.
        record->toolZ = 0.0f;
    }

    void TearDown() override
    {
        // The driver goes first, because its threads call into the harness; only then may the
        // harness and the simulated machine be destroyed. It is null when start failed early or
        // was not reached.
        if (driver) {
            driver->closePort();
            driver->setCallBack(nullptr);
            delete driver;
        }
        harness.reset();
        machine.reset();
        ZyCNCLib::setProcessUsbBackend(nullptr);
        ZyCNCLib::setDriverTimeScale(1.0);
        ZyCNCLib::setProgramFolder(std::string());
    }

    std::vector<std::string> programLines() const { return machine->controller->lines(ZySim::kEpProgram); }

    zytest::TempProgramFolder folder;
    ZySim::CalibrationModel model = trueMachine();
    ZySim::Bus bus;
    std::shared_ptr<ZyCNCLib::UsbBackend> backend;
    std::unique_ptr<ZySim::Machine> machine;
    ZyCNCLib::CTarn *driver = nullptr;
    std::shared_ptr<ZyCNC::ZyMachineData> record;
    std::unique_ptr<CalibrationHarness> harness;
};

TEST_F(CalibrationSim, FullCalibrationEndsWithTheModelsValues)
{
    start(4);
    harness->adjust.startAdjust(driver, record, 0);
    // Both conditions are needed: finished is set by the harness after the last save and the
    // report, while the idle state belongs to the engine.
    ASSERT_TRUE(spinUntil([&] { return harness->finished && harness->adjust.isAdjustIdle(); }, 120000))
        << "probe results " << harness->probeResults << ", saves " << harness->saves << ", errors "
        << harness->driverErrors;
    EXPECT_TRUE(harness->messages.empty());
    EXPECT_EQ(harness->driverErrors.load(), 0);
    EXPECT_EQ(harness->saves, 3); // after ringNoTool, after adjustRing, at the end
    EXPECT_TRUE(harness->finalWriteOk);

    // Computed after the run, from the tool and jig step that the record ended with.
    const auto e = model.expected(record->AdjustToolId, record->JigStep);
    const ZyCNC::ZyMachineData &r = *record;
    EXPECT_NEAR(r.algz, e.algz, 2e-3);
    EXPECT_NEAR(r.toolZ, e.toolZ, 2e-3);
    EXPECT_NEAR(r.RingX, e.RingX, 2e-3);
    EXPECT_NEAR(r.RingY, e.RingY, 2e-3);
    EXPECT_NEAR(r.RingZ, e.RingZ, 2e-3);
    EXPECT_NEAR(r.JigX, e.JigX, 2e-3);
    EXPECT_NEAR(r.JigY, e.JigY, 2e-3);
    EXPECT_NEAR(r.JigZ, e.JigZ, 2e-3);
    EXPECT_NEAR(r.JigA, e.JigA, 2e-3);
    EXPECT_NEAR(r.JigB, e.JigB, 2e-3);
    EXPECT_NEAR(r.HRot, e.HRot, 2e-3);

    // The report file, whole.
    ASSERT_FALSE(harness->reportPath.isEmpty());
    QFile report(harness->reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), harness->adjust.getAdjustReport().join(QString()).toUtf8());
    EXPECT_TRUE(QFileInfo(harness->reportPath).fileName().startsWith(QLatin1String("AdjustData")));

    // The controller holds the calibrated values and ended homed.
    ASSERT_TRUE(spinUntil([&] { return harness->scripts > 0 && !programLines().empty() &&
                                       programLines().back() == "G28.2X0Y0Z0A0"; },
                          20000));
    // A missing key becomes nan, which fails EXPECT_NEAR instead of passing for a number.
    auto value = [&](const char *key) { return std::stod(machine->protocol->value(key).value_or("nan")); };
    EXPECT_NEAR(value("tlcox"), e.RingX, 2e-3);
    EXPECT_NEAR(value("rev12"), e.JigX, 2e-3);
    // The stored origin is the sum of two measured values, hence the wider tolerance.
    EXPECT_NEAR(value("g54x"), e.RingX + e.JigX, 3e-3);
    EXPECT_NEAR(value("g54a"), e.JigA, 2e-3);
    EXPECT_NEAR(value("g54z"), e.JigZ, 2e-3);
    // Every probe move went out in the driver's form, one at a time.
    const auto lines = programLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("G91 G38.", 0) == 0; }) >= harness->probeResults.load(),
              true);
}

TEST_F(CalibrationSim, CappedRingIsAbandonedAndHomed)
{
    // Must come before start, which hands the model's machine to the motion layer.
    model.ringCapped = true;
    start(4);
    harness->adjust.startAdjust(driver, record, 1);
    ASSERT_TRUE(spinUntil([&] { return !harness->messages.empty(); }, 60000));
    // The whole list is compared, so a second message would fail as well.
    EXPECT_EQ(harness->messages, std::vector<int>({20001}));
    EXPECT_TRUE(harness->adjust.isAdjustIdle());
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto l = programLines();
            return !l.empty() && l.back().rfind("g28.2", 0) == 0;
        },
        20000));
    // Without a save event the harness writes no parameters, so the abandoned run leaves the
    // controller's values as they were.
    EXPECT_EQ(harness->saves, 0);
}
