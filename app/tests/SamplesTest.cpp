// The shipped sample programs on the simulated machine that ZyCNC plugs in without a controller:
// their header names what that machine reports, and the driver runs each to its end.
#include "SimulatedMachines.h"

#include "zytest/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include "ZySim/SimBus.h"
#include "jobpage/ZyNCCycleParser.h"
#include "machinestore/ZyMachineData.h"

#include <QSignalSpy>

#include <Tarn/CTarn.h>
#include <Tarn/DriverEnvironment.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace ZyCNCApp;

namespace {

// Set during static initialisation, so the variable is in place before any test runs. setenv
// returns 0 on success, and SetUp refuses to go on if it failed.
const bool kSimulated = ::setenv("ZYCNC_SIMULATOR", "1", 1) == 0;

// Collects the error codes the driver reports and ignores its other callbacks. The mutex allows a
// callback to add a code on one thread while the test copies the list on another.
class Reports : public Tarn_IF
{
public:
    void onMessage(const char *, int) override {}
    void onRuntime(_CNCRuntimeCoefs *) override {}
    void onError(CNCError code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(code);
    }
    void onProbeResult(const CNCPrbResult *) override {}
    void onConnectionChanged(bool) override {}
    void onIoChanged(int, bool) override {}
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }

private:
    std::mutex mutex;
    std::vector<int> errors;
};

// Polls every 5 ms until the condition holds or the time is up. The condition is tested before the
// clock, so it is evaluated at least once, even with a limit of zero.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QString sample(const QString &name) { return QDir(zytest::TempProgramFolder::builtProgramFolder()).filePath("Samples/" + name); }

// Returns the space separated fields of the third line, or an empty list if the file can't be
// opened or that line has another form. A file with fewer lines yields empty strings and fails the
// same check.
QStringList headFields(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (int i = 0; i < 3; ++i)
        lines << QString::fromUtf8(file.readLine()).trimmed();
    if (!lines[2].startsWith("(Head3:") || !lines[2].endsWith(')'))
        return {};
    // Cuts the 7 characters of "(Head3:" and the closing bracket: "(Head3:A=1 B=2)" has 15
    // characters, so mid(7, 7) leaves "A=1 B=2", which splits into two fields.
    return lines[2].mid(7, lines[2].size() - 8).split(' ');
}

class Sample : public ::testing::TestWithParam<const char *>
{
protected:
    // A failed assertion here skips the test body, while TearDown still runs. The steps depend on
    // each other: the program folder is set before the machine is plugged, and the machine must be
    // on the bus before it can be enumerated and opened.
    void SetUp() override
    {
        ASSERT_TRUE(kSimulated);
        ZyCNCLib::setProgramFolder(folder.path().toStdString());
        SimulatorSettings settings;
        settings.machines = 1;
        settings.speed = 1000.0;
        settings.transcript = "samples.txt";
        plugSimulatedMachines(settings, folder.filePath("Temp"));
        // Plugged once per process: each test gives it its own transcript.
        const auto devices = ZySim::Bus::defaultBus().devices();
        ASSERT_EQ(devices.size(), 1u);
        ASSERT_TRUE(devices[0]->setTranscriptFile(QFile::encodeName(folder.filePath("Temp/samples.txt")).toStdString()));
        char id[33] = {};
        ASSERT_TRUE(ZyCNCLib::EnumConnectedCNCIndex(0, id));
        driver.reset(ZyCNCLib::InstansceCNC());
        // Registered before the port is opened, so that errors during connecting are collected
        // too.
        driver->setCallBack(&reports);
        ASSERT_EQ(driver->openPort(id, nullptr), 1);
        // Every test starts from an idle controller; RunsToItsEndWithoutAnError builds on that.
        ASSERT_TRUE(waitUntil([&] { return state() == CNC_FREE_RUN; }, std::chrono::seconds(30)));
    }
    void TearDown() override
    {
        // The driver is still null if SetUp stopped before creating it.
        if (driver) {
            driver->closePort();
            driver->setCallBack(nullptr);
        }
        ZyCNCLib::setProgramFolder(std::string());
    }
    // Asks the driver for a new snapshot on each call, which is what makes it usable as a
    // waitUntil condition.
    int state()
    {
        _CNCRuntimeCoefs r;
        driver->getRuntimeCoefs(&r);
        return r.workingStatus;
    }

    zytest::TempProgramFolder folder;
    Reports reports;
    // Declared after reports and therefore destroyed before it, so the callback object outlives
    // the driver.
    std::unique_ptr<ZyCNCLib::CTarn> driver;
};

} // namespace

TEST_P(Sample, ItsHeaderNamesTheFourAxisMachineAndTheJigTheSimulatedIdentityReports)
{
    const QStringList fields = headFields(sample(QString::fromLatin1(GetParam()) + ".NC"));
    // The count is asserted first because the fixed indexes 2 and 5 below would otherwise reach
    // past the end of a shorter list.
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[2], QString("Machine=P4"));
    EXPECT_TRUE(fields[5].startsWith("Clamp="));
    char id[32] = {};
    ASSERT_TRUE(driver->readMachineId(id));
    // Byte 27 of the identity: 1 and 3 mean the full jig.
    ASSERT_TRUE(id[27] == 1 || id[27] == 3) << int(id[27]);
    EXPECT_EQ(fields[5], QString("Clamp=Full"));
    EXPECT_TRUE(QFile::exists(sample(QString::fromLatin1(GetParam()) + ".ncd")));
}

TEST_P(Sample, PassesTheNcCheckForTheDefaultRecordAndTheFullJig)
{
    const QString path = sample(QString::fromLatin1(GetParam()) + ".NC");
    ZyCNC::ZyNCCycleParser parser;
    QSignalSpy done(&parser, &ZyCNC::ZyNCCycleParser::parseResultSignal);
    // The default record is a four-axis machine; identity byte 27 = 1 is the full jig.
    const ZyCNC::ZyMachineData record;
    parser.parse(path, record.Axis, "Full", "");
    // wait() counts only signals that arrive while it is waiting, so the result has to come after
    // parse() has returned. It also runs the event loop, for up to 10 seconds.
    ASSERT_TRUE(done.wait(10000));
    // Argument 1 is the verdict; argument 3 is printed if it is false.
    EXPECT_TRUE(done[0][1].toBool()) << qPrintable(done[0][3].toString());
    // The trailing space makes the name match as a whole, so a longer name beginning with P4 would
    // not pass.
    EXPECT_TRUE(done[0][2].toString().contains("Machine=P4 "));
    EXPECT_FALSE(parser.cycleName(20).isEmpty());
}

TEST_P(Sample, RunsToItsEndWithoutAnError)
{
    const QString path = sample(QString::fromLatin1(GetParam()) + ".NC");
    ASSERT_TRUE(QFile::exists(path));
    const std::wstring wide = path.toStdWString();
    ASSERT_TRUE(driver->startNcFile(wide.c_str(), 0));
    // The state is still CNC_FREE_RUN from SetUp when the start is requested. Without first seeing
    // CNC_WORKING, the next wait could succeed at once, before the program had run.
    ASSERT_TRUE(waitUntil([&] { return state() == CNC_WORKING; }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return state() == CNC_FREE_RUN; }, std::chrono::seconds(120)));
    EXPECT_TRUE(reports.get().empty());
    // The program ends at the safe place, machine zero.
    ASSERT_TRUE(waitUntil([&] {
        _CNCPOS at;
        driver->getMachinePosition(&at);
        return std::fabs(at.x) < 1e-3 && std::fabs(at.y) < 1e-3 && std::fabs(at.z) < 1e-3;
    }, std::chrono::seconds(10)));
    // The transcript in Temp/ holds what the controller received: the program up to its last lines.
    const QByteArray transcript = folder.readFile("Temp/samples.txt");
    int lastNumber = 0;
    for (const QByteArray &line : transcript.split('\n'))
        if (line.startsWith("01\tN"))
            lastNumber = std::max(lastNumber, line.mid(4).split('G').first().toInt());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const int lines = file.readAll().count('\n');
    // Compares the highest block number received with nine tenths of the file's line count, in
    // whole numbers: 255 lines require at least 229.
    EXPECT_GE(lastNumber, lines * 9 / 10) << lines;
}

// The values are base names to which the tests add .NC or .ncd. They also serve as the suffix of
// the test names, as in Shipped/Sample.RunsToItsEndWithoutAnError/Crown, so a new one may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shipped, Sample, ::testing::Values("Crown", "Coping"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
