// Writing and reading a .um file of about a million vertices, against a raw fwrite and fread of
// the same number of bytes in the same run (the format's own cost over the disk's).
#include "MeshGrids.h"
#include "mesh/UMFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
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

void BM_SaveUM(benchmark::State &state)
{
    auto &m = meshbench::zyGrid(kFaces);
    for (auto _ : state)
        if (core::SaveUM(files().um.constData(), m.get(), nullptr) != 0)
            state.SkipWithError("SaveUM failed");
    state.SetBytesProcessed(state.iterations() * umBytes());
}

void BM_RawWrite(benchmark::State &state)
{
    const std::vector<char> data(static_cast<size_t>(umBytes()), 'x');
    for (auto _ : state) {
        FILE *f = std::fopen(files().raw.constData(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * umBytes());
}

void BM_LoadUM(benchmark::State &state)
{
    umBytes();
    for (auto _ : state) {
        core::Mesh mesh;
        if (core::LoadUM(files().um.constData(), &mesh, nullptr) != 0)
            state.SkipWithError("LoadUM failed");
        benchmark::DoNotOptimize(mesh.numVertex());
    }
    state.SetBytesProcessed(state.iterations() * umBytes());
}

void BM_RawRead(benchmark::State &state)
{
    std::vector<char> data(static_cast<size_t>(umBytes()));
    {
        FILE *f = std::fopen(files().raw.constData(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        FILE *f = std::fopen(files().raw.constData(), "rb");
        benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * umBytes());
}

} // namespace

BENCHMARK(BM_SaveUM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
