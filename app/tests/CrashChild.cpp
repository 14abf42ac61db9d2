// Installs the product's crash handler and run log in the folder given, then fails as asked:
// segv, abort, fpe, fatal (a qFatal through the run log) or overflow-driver (a stack overflow on
// a thread of the driver, in its callback, against a simulated machine).
#include "CrashDump.h"
#include "RunLog.h"
#include "SimulatedMachines.h"
#include "Tarn/CTarn.h"
#include "Tarn/DriverEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {
volatile int g_zero = 0;

int deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (g_zero)
        return frame[0];
    return deeper(depth + 1) + frame[0];
}

// Runs into a stack overflow on the first status report, which a driver thread delivers.
class Overflowing : public Tarn_IF
{
public:
    explicit Overflowing(std::thread::id main) : main_(main) {}
    void onMessage(const char *, int) override {}
    void onRuntime(_CNCRuntimeCoefs *) override
    {
        if (std::this_thread::get_id() != main_)
            g_zero = deeper(1);
    }
    void onError(CNCError) override {}
    void onProbeResult(const CNCPrbResult *) override {}
    void onConnectionChanged(bool) override {}
    void onIoChanged(int, bool) override {}

private:
    std::thread::id main_;
};

int overflowOnADriverThread(const QDir &folder)
{
    ::setenv("ZYCNC_SIMULATOR", "1", 1);
    ZyCNCLib::setProgramFolder(folder.path().toStdString());
    ZyCNCApp::SimulatorSettings settings;
    settings.machines = 1;
    folder.mkpath("Temp");
    ZyCNCApp::plugSimulatedMachines(settings, folder.filePath("Temp"));
    char id[33] = {};
    if (!ZyCNCLib::EnumConnectedCNCIndex(0, id))
        return 5;
    Overflowing callback(std::this_thread::get_id());
    std::unique_ptr<ZyCNCLib::CTarn> driver(ZyCNCLib::InstansceCNC());
    driver->setCallBack(&callback);
    if (driver->openPort(id, nullptr) != 1)
        return 6;
    std::this_thread::sleep_for(std::chrono::seconds(60)); // the crash ends the process first
    return 7;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!ZyCNCApp::installCrashHandler(folder.filePath("dmp")))
        return 3;
    const char *mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "fpe") == 0) {
        std::raise(SIGFPE);
    } else if (std::strcmp(mode, "fatal") == 0) {
        folder.mkpath("Temp");
        if (!ZyCNCApp::openSessionLog(ZyCNCApp::sessionLogPath(folder.filePath("Temp"), QDateTime::currentDateTime())))
            return 4;
        qFatal("the end %d", 42);
    } else if (std::strcmp(mode, "overflow-driver") == 0) {
        return overflowOnADriverThread(folder);
    }
    return g_zero;
}
