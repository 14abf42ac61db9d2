// The runtime update of 16 job pages with all their panels, one report each, in CPU time per
// report, against the driver's report period of 100 ms (the ratio shows the share of one core a
// machine's reports take).
#include "foundation/ProgramFolder.h"
#include "jobpage/ZyRIRArid.h"
#include "jobpage/ZyRIRAridImple.h"
#include <Tarn/DriverEnvironment.h>
#include <Tarn/UsbBackend.h>
#include <ZySim/SimBus.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kPages = 16;
constexpr double kReportPeriodSeconds = 0.1;

QApplication &application()
{
    static int argc = 1;
    static char name[] = "JobPageRuntimeBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Sixteen pages on a bus without controllers: their connections fail at once (short waits),
// and every page has its panels, settings window and tool list as in the product.
struct Pages
{
    QTemporaryDir folder;
    ZySim::Bus bus;
    std::vector<std::unique_ptr<ZyCNC::ZyRIRArid>> pages;

    Pages()
    {
        application();
        core::setProgramFolder(folder.path());
        ZyCNCLib::setProgramFolder(folder.path().toStdString());
        ZyCNCLib::setDriverTimeScale(0.001);
        ZyCNCLib::setProcessUsbBackend(ZyCNCLib::makeSimulatedBackend(bus));
        for (int i = 0; i < kPages; ++i) {
            auto record = std::make_shared<ZyCNC::ZyMachineData>();
            record->ID = i + 1;
            record->MID = QStringLiteral("bench%1").arg(i);
            pages.push_back(std::make_unique<ZyCNC::ZyRIRArid>(record));
            auto *d = pages.back()->implementation();
            d->workInfo.lineCount = 1000000;
            d->lastLine = -1;
            d->savedLine = 0;
        }
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_UpdateRuntime16Pages(benchmark::State &state)
{
    static Pages pages;
    _CNCRuntimeCoefs report;
    report.workingStatus = CNC_WORKING;
    report.stat = CM_RUN;
    report.fv = 1000.0;
    report.spdRs = 18000.0;
    report.currentTool = 2;
    int line = 1;
    std::int64_t reports = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        report.line = line++;  // an advance of one line: a resume write every 11 reports
        report.mpo.x = line * 0.001;
        report.pos.x = line * 0.001;
        for (auto &page : pages.pages)
            page->implementation()->updateRuntime(&report);
        reports += kPages;
    }
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.SetItemsProcessed(reports);
    const double perReport = reports ? cpuSeconds / double(reports) : 0.0;
    state.counters["cpu_us_per_report"] = perReport * 1e6;
    state.counters["ratio_to_report_period"] = perReport / kReportPeriodSeconds;
}
BENCHMARK(BM_UpdateRuntime16Pages)->Unit(benchmark::kMicrosecond);

}  // namespace
