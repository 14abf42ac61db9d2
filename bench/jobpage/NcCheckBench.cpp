// The NC file check of a generated 50 MB program against a plain chunked read of the same file
// in the same run; the check reports its time as a ratio to the read and the peak resident
// memory it reached (the check streams the file: it never holds it whole).
#include "jobpage/ZyNCCycleParser.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr qint64 kTargetBytes = 50LL << 20;

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "NcCheckBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A five-axis program with the CAM station's header, segment titles and the end at the bottom.
const QString &program()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = QDir(dir.path()).filePath(QStringLiteral("big.NC"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        out.write("(Head1:NCVer=2)\n(Head2:ZyCAMVer=3.1 Date=2024-05-06)\n"
                  "(Head3:OrderId=1 Batch=2 Machine=P5 Material=Z Thick=14 Clamp=C ClampDir=X)\n");
        QByteArray block;
        qint64 written = 0;
        for (int segment = 0; written < kTargetBytes; ++segment) {
            block = "(ROUGH " + QByteArray::number(segment) + ")\n";
            for (int i = 0; i < 2000; ++i)
                block += "G1 X" + QByteArray::number(i % 97 * 0.125, 'f', 3) + " Y" +
                         QByteArray::number(i % 31 * 0.5, 'f', 3) + " Z-1.250 A" +
                         QByteArray::number(i % 40 - 20) + " B" + QByteArray::number(i % 360) + " F1800\n";
            written += out.write(block);
        }
        out.write("M30\n");
        return file;
    }();
    return path;
}

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Copies the file in 1 MiB chunks into one buffer kept from call to call, so that the anchor is
// the copy alone, without a fresh 1 MiB array for every chunk.
double plainReadSeconds(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    qint64 total = 0;
    if (file.open(QIODevice::ReadOnly)) {
        static std::vector<char> chunk(1 << 20);
        for (qint64 got; (got = file.read(chunk.data(), qint64(chunk.size()))) > 0;)
            total += got;
    }
    benchmark::DoNotOptimize(total);
    return clock.nsecsElapsed() / 1e9;
}

double checkSeconds(ZyCNC::ZyNCCycleParser &parser, const QString &path, bool &ok)
{
    QEventLoop loop;
    QObject::connect(&parser, &ZyCNC::ZyNCCycleParser::parseResultSignal, &loop,
                     [&](QString, bool result, QString, QString) {
                         ok = result;
                         loop.quit();
                     });
    QElapsedTimer clock;
    clock.start();
    parser.parse(path, 5, QStringLiteral("C"), QStringLiteral("X"));
    loop.exec();
    return clock.nsecsElapsed() / 1e9;
}

void BM_NcCheck(benchmark::State &state)
{
    application();
    const QString path = program();
    ZyCNC::ZyNCCycleParser parser;
    double checkTotal = 0, readTotal = 0;
    long peak = 0;
    const long before = peakResidentKiB();
    for (auto _ : state) {
        state.PauseTiming();
        readTotal += plainReadSeconds(path);
        resetPeakResident();
        const long base = peakResidentKiB();
        state.ResumeTiming();
        bool ok = false;
        checkTotal += checkSeconds(parser, path, ok);
        state.PauseTiming();
        peak = std::max(peak, peakResidentKiB() - base);
        if (!ok)
            state.SkipWithError("the check failed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    state.counters["ratio_to_plain_read"] = readTotal > 0 ? checkTotal / readTotal : 0;
    state.counters["peak_rss_growth_MiB"] = peak / 1024.0;
    state.counters["rss_before_MiB"] = before / 1024.0;
}

void BM_PlainRead(benchmark::State &state)
{
    const QString path = program();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainReadSeconds(path));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

} // namespace

BENCHMARK(BM_NcCheck)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
