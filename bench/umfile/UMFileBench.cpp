// Writing and reading a .um file of about a million vertices, against a raw fwrite and fread of
// the same number of bytes in the same run (the format's own cost over the disk's). BM_SaveUM and
// BM_LoadUM (the mesh built included) carry their time as a ratio to the plain write or the
// hot-cache read measured beside them in every iteration. Run with --benchmark_repetitions=3 or
// more: the ratios' min and median are the figures.
#include "MeshGrids.h"
#include "mesh/UMFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr long kFaces = 1L << 21;  // about 1 M vertices

struct Files {
    QTemporaryDir dir;
    QByteArray um = QDir(dir.path()).filePath("grid.um").toUtf8();
    QByteArray raw = QDir(dir.path()).filePath("grid.raw").toUtf8();
};

Files &files()
{
    static Files f;
    return f;
}

qint64 umBytes()
{
    static const qint64 bytes = [] {
        core::SaveUM(files().um.constData(), meshbench::zyGrid(kFaces).get(), nullptr);
        return QFileInfo(QString::fromUtf8(files().um)).size();
    }();
    return bytes;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// This thread's CPU time, kernel time in its page faults included: on a loaded machine the wall
// time also holds the waits for a core.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A plain write of the same number of bytes, from a buffer already in memory.
double rawWriteMs(const std::vector<char> &data)
{
    QElapsedTimer t;
    t.start();
    FILE *f = std::fopen(files().raw.constData(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return msSince(t);
}

// A hot-cache read of the same number of bytes into a buffer already in memory.
double rawReadMs(std::vector<char> &data)
{
    QElapsedTimer t;
    t.start();
    FILE *f = std::fopen(files().raw.constData(), "rb");
    benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    return msSince(t);
}

void BM_SaveUM(benchmark::State &state)
{
    auto &m = meshbench::zyGrid(kFaces);
    const std::vector<char> data(static_cast<size_t>(umBytes()), 'x');
    double ours = 0, reference = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (core::SaveUM(files().um.constData(), m.get(), nullptr) != 0)
            state.SkipWithError("SaveUM failed");
        ours += msSince(t);
        reference += rawWriteMs(data);
    }
    state.counters["vs_raw_write"] = reference > 0 ? ours / reference : 0;
    state.SetBytesProcessed(state.iterations() * umBytes());
}

void BM_RawWrite(benchmark::State &state)
{
    const std::vector<char> data(static_cast<size_t>(umBytes()), 'x');
    for (auto _ : state)
        rawWriteMs(data);
    state.SetBytesProcessed(state.iterations() * umBytes());
}

// Besides the read, each iteration times the least any reader pays for this mesh: a new
// core::Mesh's containers for as many vertices and faces, made and set to their defaults.
void BM_LoadUM(benchmark::State &state)
{
    std::vector<char> data(static_cast<size_t>(umBytes()), 'x');
    rawWriteMs(data);
    auto &grid = meshbench::zyGrid(kFaces);
    // One load untimed, as the reference's file is read once before: the first large allocations
    // after the file was written pay the kernel's page compaction, once per run.
    {
        core::Mesh warm;
        core::LoadUM(files().um.constData(), &warm, nullptr);
    }
    double ours = 0, reference = 0, build = 0, oursCpu = 0, buildCpu = 0;
    for (auto _ : state) {
        {
            core::Mesh mesh;
            QElapsedTimer t;
            const double cpu = threadCpuMs();
            t.start();
            if (core::LoadUM(files().um.constData(), &mesh, nullptr) != 0)
                state.SkipWithError("LoadUM failed");
            ours += msSince(t);
            oursCpu += threadCpuMs() - cpu;
            benchmark::DoNotOptimize(mesh.numVertex());
        }
        {
            core::Mesh mesh;
            QElapsedTimer t;
            const double cpu = threadCpuMs();
            t.start();
            mesh.addVertex(grid->numVertex());
            mesh.addFace(grid->numFace());
            build += msSince(t);
            buildCpu += threadCpuMs() - cpu;
            benchmark::DoNotOptimize(mesh.numVertex());
        }
        reference += rawReadMs(data);
    }
    state.counters["vs_raw_read"] = reference > 0 ? ours / reference : 0;
    // The floor: the new mesh's containers alone, against the same read.
    state.counters["mesh_build_vs_raw_read"] = reference > 0 ? build / reference : 0;
    // Milliseconds per iteration, for reading the ratios on a loaded machine.
    const double n = double(state.iterations());
    state.counters["load_ms"] = ours / n;
    state.counters["raw_read_ms"] = reference / n;
    state.counters["mesh_build_ms"] = build / n;
    state.counters["load_cpu_ms"] = oursCpu / n;
    state.counters["mesh_build_cpu_ms"] = buildCpu / n;
    state.SetBytesProcessed(state.iterations() * umBytes());
}

void BM_RawRead(benchmark::State &state)
{
    std::vector<char> data(static_cast<size_t>(umBytes()));
    rawWriteMs(data);
    for (auto _ : state)
        rawReadMs(data);
    state.SetBytesProcessed(state.iterations() * umBytes());
}

} // namespace

BENCHMARK(BM_SaveUM)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
