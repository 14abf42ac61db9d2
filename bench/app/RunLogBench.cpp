// The run log's message handler with 8 threads logging at once, against the same lines written
// with plain fprintf on an unbuffered stream, measured in the same run. Reported as a ratio.
#include "RunLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Together 8 × 5000 = 40000 lines for each writer in every round.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 5000;

// Time runs from before the first thread starts until the last has joined, so starting the threads
// is included. They call the same write object at once, so it must bear concurrent calls. Joining
// before the return keeps the captured reference valid.
template <typename Write>
double wallSeconds(Write write)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&write, t] {
            for (int i = 0; i < kLinesPerThread; ++i)
                write(t, i);
        });
    for (auto &t : threads)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RunLogEightThreads(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString text = QStringLiteral("send line N%1 G1 X12.345 Y-23.456 Z-40.125 F1800");
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Opening, closing and removing the log lie outside the timed part, and each round begins
        // with a new file.
        ZyCNCApp::openSessionLog(QDir(dir.path()).filePath("bench.log"));
        ours += wallSeconds([&text](int, int i) {
            ZyCNCApp::sessionLogHandler(QtDebugMsg, QMessageLogContext(), text.arg(i));
        });
        ZyCNCApp::closeSessionLog();
        QFile::remove(QDir(dir.path()).filePath("bench.log"));

        FILE *plain = std::fopen(QFile::encodeName(QDir(dir.path()).filePath("plain.log")).constData(), "w");
        // Must come before the first write to the stream. Unbuffered, the lines are not gathered
        // in memory, which would make the reference look faster.
        std::setvbuf(plain, nullptr, _IONBF, 0);
        reference += wallSeconds([&text, plain](int, int i) {
            const QByteArray time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLocal8Bit();
            std::fprintf(plain, "%s\tDEBUG\t%s\n", time.constData(), text.arg(i).toLocal8Bit().constData());
        });
        std::fclose(plain);
    }
    // A ratio of 2.0 means the handler took twice as long as fprintf.
    state.counters["handler_vs_fprintf"] = reference > 0 ? ours / reference : 0.0;
    // Three rounds make 120000 lines; written in 1.5 s, that is 80000 per second.
    state.counters["lines_per_s"] = ours > 0 ? double(state.iterations()) * kThreads * kLinesPerThread / ours : 0.0;
}
// Real time is used because the work happens in other threads, which the main thread's CPU time
// would miss.
BENCHMARK(RunLogEightThreads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
