// Listing a folder of 20,000 NC files in the file dialog (its listing thread, then the table
// filled on the GUI thread), against QDir::entryInfoList of the same folder in the same run.
// Run with --benchmark_repetitions=3 or more: the ratio's min and median are the figures.
#include "panels/Zy3DFileDialog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

constexpr int kFiles = 20000;

QApplication &application()
{
    static int argc = 1;
    static char name[] = "FileDialogBench";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

const QString &folder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        for (int i = 0; i < kFiles; ++i) {
            QFile f(QDir(dir.path()).filePath(QStringLiteral("part%1.NC").arg(i, 5, 10, QLatin1Char('0'))));
            if (f.open(QIODevice::WriteOnly))
                f.write("M30\n");
        }
        return dir.path();
    }();
    return path;
}

double entryInfoListMs(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const QFileInfoList list = QDir(path).entryInfoList({QStringLiteral("*.NC")}, QDir::Files, QDir::Name);
    benchmark::DoNotOptimize(list.size());
    return clock.nsecsElapsed() / 1e6;
}

// Runs the GUI thread's events until done() holds or limitMs pass. Between events the thread
// sleeps, as under the dialog's own event loop: a loop that polls would take a core from the
// listing threads while they work.
bool runEventsUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    QTimer wake; // ends each wait in time for the limit check
    wake.start(20);
    while (!done()) {
        if (limit.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool listingsIdle(const Zy3DFileDialog &dialog)
{
    for (const FindAllFolderThread *thread : dialog.findChildren<FindAllFolderThread *>())
        if (thread->isBusy())
            return false;
    return true;
}

// Every file has its row with the texts of its last column.
bool tableFilled(const QTableWidget *table)
{
    const QTableWidgetItem *last = table->rowCount() == kFiles ? table->item(kFiles - 1, 3) : nullptr;
    return last && !last->text().isEmpty();
}

// The listing's time, from setDirectory until the table holds every file, as a ratio to
// QDir::entryInfoList of the same folder measured beside it (vs_entryInfoList).
void BM_FileDialogListing(benchmark::State &state)
{
    application();
    Zy3DFileDialog dialog;
    dialog.setNameFilters({QStringLiteral("*.NC")});
    QTableWidget *table = dialog.findChild<QTableWidget *>(QStringLiteral("FileTableWidget"));
    const QString path = folder();
    QTemporaryDir empty;
    double listing = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dialog.setDirectory(empty.path());
        runEventsUntil([&] { return table->rowCount() == 0 && listingsIdle(dialog); }, 10000);
        reference += entryInfoListMs(path);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        dialog.setDirectory(path);
        const bool filled = runEventsUntil([&] { return tableFilled(table); }, 60000);
        listing += clock.nsecsElapsed() / 1e6;
        if (!filled)
            state.SkipWithError("the listing did not arrive");
    }
    state.counters["vs_entryInfoList"] = reference > 0 ? listing / reference : 0;
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_EntryInfoList(benchmark::State &state)
{
    const QString path = folder();
    for (auto _ : state) {
        const QFileInfoList list = QDir(path).entryInfoList({QStringLiteral("*.NC")}, QDir::Files, QDir::Name);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

BENCHMARK(BM_FileDialogListing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EntryInfoList)->Unit(benchmark::kMillisecond);
