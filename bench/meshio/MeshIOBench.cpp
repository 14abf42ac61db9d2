// openMesh with the default read control on a grid of about 2 M facets as binary STL, binary
// PLY and .um, against OpenMesh's read_mesh and a raw fread of the same file in the same run.
// Each openMesh result carries its time as ratios: vs_fread and (STL, PLY) vs_openmesh, OpenMesh's
// read_mesh timed beside it in every iteration.
// BM_OpenMeshReadMeshWork reads with a control that asks only for what read_mesh does too.
// BM_Reader times the readers alone (MeshFileImporter::openMesh into a new mesh: binary STL,
// binary PLY and an ASCII STL of a smaller grid) against OpenMesh's read_mesh of the same file,
// each pair measured side by side in every iteration (vs_openmesh). Run with
// --benchmark_repetitions=3 or more: the ratios' min and median are the figures.
#include "MeshGrids.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/MeshIO.h"

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr long kFaces = 1L << 21;
constexpr long kAsciiFaces = 1L << 18;
const char *const kFormats[] = {"stl", "ply", "um"};

// An ASCII STL of its own grid: every facet with its normal and three corners.
void writeAsciiStl(core::Mesh &mesh, const QString &path)
{
    FILE *f = std::fopen(path.toUtf8().constData(), "wb");
    if (!f)
        return;
    std::fputs("solid grid\n", f);
    for (auto &face : mesh.getFaceList()) {
        std::fputs("  facet normal 0 0 1\n    outer loop\n", f);
        for (int j = 0; j < 3; ++j)
            std::fprintf(f, "      vertex %g %g %g\n", double(face.P(j)[0]), double(face.P(j)[1]),
                         double(face.P(j)[2]));
        std::fputs("    endloop\n  endfacet\n", f);
    }
    std::fputs("endsolid grid\n", f);
    std::fclose(f);
}

struct Files
{
    Files()
    {
        auto &grid = meshbench::zyGrid(kFaces);
        for (int i = 0; i < 3; ++i)
            core::MeshIO::writeMesh(*grid, path(i), nullptr);
        writeAsciiStl(*meshbench::zyGrid(kAsciiFaces), asciiStl());
    }
    QTemporaryDir dir;
    QString path(int format) const { return QDir(dir.path()).filePath(QStringLiteral("grid.") + kFormats[format]); }
    QString asciiStl() const { return QDir(dir.path()).filePath(QStringLiteral("ascii.stl")); }
};

const Files &files()
{
    static const Files f;
    return f;
}

// Milliseconds of the fastest of three runs.
double bestOfThree(const std::function<void()> &run)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void rawRead(int format)
{
    const QByteArray path = files().path(format).toUtf8();
    std::vector<char> data(size_t(QFileInfo(files().path(format)).size()));
    FILE *f = std::fopen(path.constData(), "rb");
    benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
}

bool openMeshRead(int format)
{
    meshbench::OMesh mesh;
    OpenMesh::IO::Options options;
    return OpenMesh::IO::read_mesh(mesh, files().path(format).toStdString(), options);
}

// The work of read_mesh alone: duplicate vertices merged (STL) and the adjacency built. The
// default control also removes duplicate faces and makes normals, box and split normals.
core::MeshIO::ReadControl readMeshWork()
{
    core::MeshIO::ReadControl control;
    control.removeDuplicateVertex = true;
    control.dirtyTopology = true;
    return control;
}

double msOf(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

// OpenMesh's read_mesh and ours side by side in every iteration, so that a load that comes and
// goes weighs on both alike.
void timeOpenMesh(benchmark::State &state, const core::MeshIO::ReadControl &control)
{
    const int format = int(state.range(0));
    state.SetLabel(kFormats[format]);
    const double fread = bestOfThree([format] { rawRead(format); });
    // Both once untimed: the first large allocations of a run pay the kernel's page compaction.
    if (format < 2)
        openMeshRead(format);
    core::MeshIO::openMesh(files().path(format), control, false);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        if (format < 2)
            reference += msOf([format] { openMeshRead(format); });
        ours += msOf([&] {
            auto mesh = core::MeshIO::openMesh(files().path(format), control, false);
            if (!mesh || mesh->numFace() == 0)
                state.SkipWithError("openMesh failed");
        });
    }
    const double each = ours / double(state.iterations());
    state.counters["vs_fread"] = each / fread;
    if (reference > 0)
        state.counters["vs_openmesh"] = ours / reference;
    state.SetBytesProcessed(state.iterations() * QFileInfo(files().path(format)).size());
}

void BM_OpenMesh(benchmark::State &state)
{
    timeOpenMesh(state, core::MeshIO::ReadControl::defaultControl());
}

void BM_OpenMeshReadMeshWork(benchmark::State &state)
{
    timeOpenMesh(state, readMeshWork());
}

// Reader cases: binary STL, binary PLY, ASCII STL.
QString readerPath(int which)
{
    return which == 2 ? files().asciiStl() : files().path(which);
}

void BM_Reader(benchmark::State &state)
{
    const int which = int(state.range(0));
    const char *const labels[] = {"stl binary", "ply binary", "stl ascii"};
    state.SetLabel(labels[which]);
    const QString path = readerPath(which);
    const QByteArray utf8 = path.toUtf8();
    double ours = 0, reference = 0;
    // Both once untimed: the first large allocations of a run pay the kernel's page compaction.
    {
        core::Mesh warm;
        warm.addPara("UseProgress", false);
        core::MeshFileImporter::openMesh(warm, utf8.constData());
        meshbench::OMesh warmReference;
        OpenMesh::IO::Options options;
        OpenMesh::IO::read_mesh(warmReference, path.toStdString(), options);
    }
    for (auto _ : state) {
        ours += msOf([&] {
            core::Mesh mesh;
            mesh.addPara("UseProgress", false);
            if (core::MeshFileImporter::openMesh(mesh, utf8.constData()) != 0 || mesh.numFace() == 0)
                state.SkipWithError("the reader failed");
        });
        reference += msOf([&] {
            meshbench::OMesh mesh;
            OpenMesh::IO::Options options;
            if (!OpenMesh::IO::read_mesh(mesh, path.toStdString(), options))
                state.SkipWithError("read_mesh failed");
        });
    }
    state.counters["vs_openmesh"] = reference > 0 ? ours / reference : 0;
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_OpenMeshReadMesh(benchmark::State &state)
{
    const int format = int(state.range(0));
    state.SetLabel(kFormats[format]);
    for (auto _ : state)
        if (!openMeshRead(format))
            state.SkipWithError("read_mesh failed");
    state.SetBytesProcessed(state.iterations() * QFileInfo(files().path(format)).size());
}

void BM_RawRead(benchmark::State &state)
{
    const int format = int(state.range(0));
    state.SetLabel(kFormats[format]);
    for (auto _ : state)
        rawRead(format);
    state.SetBytesProcessed(state.iterations() * QFileInfo(files().path(format)).size());
}

} // namespace

BENCHMARK(BM_OpenMesh)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenMeshReadMeshWork)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Reader)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenMeshReadMesh)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
