// Memory of the whole read path of a binary STL of about 100k, 1M and 4M triangles (duplicate vertices
// merged, adjacency built) against OpenMesh's read_mesh of the same file. Each round reads once
// with ours and once with OpenMesh, each in a fresh process of this program, so that no heap,
// kept array or resident page of an earlier read is reused; the child resets its peak resident
// size (clear_refs 5) before the read. "*_rss_mb" is the growth of the peak resident size over the
// read (the smallest of the rounds), "*_kept_mb" the growth still resident after it with the mesh
// alive, once the heap has handed its free pages back (malloc_trim), "ours_above_kept_mb" the
// transient of ours over what it keeps, and ratio = ours / OpenMesh's peak. "ours_cached_mb" is the
// part of ours' kept figure that is freed large arrays held for reuse (resident until the kernel
// takes them back), which is not the mesh.
#include "MeshGrids.h"
#include "mesh/MeshContainers.h"
#include "mesh/MeshIO.h"
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

// A field of /proc/self/status in kB.
long rmStatusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// The peak resident size starts again from the current one.
bool rmResetPeak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

struct RmFile
{
    explicit RmFile(int wanted)
    {
        core::Mesh grid;
        std::vector<core::Point3f> points;
        std::vector<int> corners;
        meshbench::buildGrid(
            meshbench::sideFor(wanted), [](int i, int j) { return 0.01f * float((i * 7 + j * 3) % 11); },
            [&](float x, float y, float z) { points.emplace_back(x, y, z); },
            [&](int a, int b, int c) { corners.insert(corners.end(), {a, b, c}); });
        grid.addVertex(points);
        grid.addFace(corners);
        faces = grid.fn;
        core::MeshIO::writeMesh(grid, path, nullptr);
    }
    QTemporaryDir dir;
    QString path = QDir(dir.path()).filePath(QStringLiteral("read.stl"));
    int faces = 0;
};

struct RmRound
{
    long peakKb = 0;
    long keptKb = 0;
    long cachedKb = 0;
};

// The read in a fresh process, so that no heap, kept array or page of an earlier read is reused:
// the child reads once and prints the growth of its peak resident size and what it keeps, in kB.
const bool rmChild = [] {
    const char *which = std::getenv("ZY_READMEM_CHILD");
    const char *path = std::getenv("ZY_READMEM_PATH");
    if (!which || !path)
        return false;
    const long before = rmStatusKb("VmRSS:");
    rmResetPeak();
    size_t faces = 0;
    const bool defaults = std::strcmp(which, "ours-default") == 0;
    if (defaults || std::strcmp(which, "ours") == 0) {
        core::MeshIO::ReadControl control;
        control.removeDuplicateVertex = true;
        control.dirtyTopology = true;
        if (defaults)
            control = core::MeshIO::ReadControl::defaultControl();
        auto m = core::MeshIO::openMesh(QString::fromUtf8(path), control, false);
        faces = m ? size_t(m->fn) : 0;
        const long peak = rmStatusKb("VmHWM:") - before;
        malloc_trim(0);
        std::printf("%ld %ld %zu %ld\n", peak, rmStatusKb("VmRSS:") - before, faces,
                    long(core::keptLargeArrayBytes() >> 10));
    } else {
        meshbench::OMesh m;
        OpenMesh::IO::Options options;
        OpenMesh::IO::read_mesh(m, path, options);
        faces = m.n_faces();
        const long peak = rmStatusKb("VmHWM:") - before;
        malloc_trim(0);
        std::printf("%ld %ld %zu 0\n", peak, rmStatusKb("VmRSS:") - before, faces);
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

RmRound rmInChild(const char *which, const QString &path, size_t &faces)
{
    RmRound r;
    setenv("ZY_READMEM_CHILD", which, 1);
    setenv("ZY_READMEM_PATH", path.toUtf8().constData(), 1);
    // The shell's own /proc/self would be the shell: the path is read here.
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return r;
    FILE *p = popen(self, "r");
    unsetenv("ZY_READMEM_CHILD");
    unsetenv("ZY_READMEM_PATH");
    if (!p)
        return r;
    if (std::fscanf(p, "%ld %ld %zu %ld", &r.peakKb, &r.keptKb, &faces, &r.cachedKb) != 4)
        r.peakKb = 0;
    pclose(p);
    return r;
}

void BM_ReadPathMemoryFreshProcess(benchmark::State &state)
{
    static std::map<int, RmFile *> *files = new std::map<int, RmFile *>;
    RmFile *&file = (*files)[int(state.range(0))];
    if (!file)
        file = new RmFile(int(state.range(0)));
    RmRound ours{1L << 40, 0}, theirs{1L << 40, 0};
    size_t oursFaces = 0, theirFaces = 0;
    for (auto _ : state) {
        const RmRound a = rmInChild("ours", file->path, oursFaces);
        const RmRound b = rmInChild("openmesh", file->path, theirFaces);
        if (a.peakKb > 0 && a.peakKb < ours.peakKb)
            ours = a;
        if (b.peakKb > 0 && b.peakKb < theirs.peakKb)
            theirs = b;
    }
    if (ours.peakKb >= (1L << 40) || theirs.peakKb >= (1L << 40)) {
        state.SkipWithError("a child read gave no figures");
        return;
    }
    state.counters.insert({{"ours_rss_mb", double(ours.peakKb) / 1024.0},
                           {"openmesh_rss_mb", double(theirs.peakKb) / 1024.0},
                           {"ours_kept_mb", double(ours.keptKb) / 1024.0},
                           {"openmesh_kept_mb", double(theirs.keptKb) / 1024.0},
                           {"ratio", double(ours.peakKb) / double(theirs.peakKb)},
                           {"ours_above_kept_mb", double(ours.peakKb - ours.keptKb) / 1024.0},
                           {"ours_cached_mb", double(ours.cachedKb) / 1024.0},
                           {"ours_faces", double(oursFaces)},
                           {"openmesh_faces", double(theirFaces)}});
}

// Ours alone with the read control a program gets by default (the clean-up steps, normals, bounds,
// tree and render marks beside the merge and the adjacency), which OpenMesh's read has no match
// for: what stays resident above the finished mesh once the read is done.
void BM_ReadPathDefaultControlMemory(benchmark::State &state)
{
    static std::map<int, RmFile *> *files = new std::map<int, RmFile *>;
    RmFile *&file = (*files)[int(state.range(0))];
    if (!file)
        file = new RmFile(int(state.range(0)));
    RmRound ours{1L << 40, 0};
    size_t faces = 0;
    for (auto _ : state) {
        const RmRound a = rmInChild("ours-default", file->path, faces);
        if (a.peakKb > 0 && a.peakKb < ours.peakKb)
            ours = a;
    }
    if (ours.peakKb >= (1L << 40)) {
        state.SkipWithError("a child read gave no figures");
        return;
    }
    state.counters.insert({{"ours_rss_mb", double(ours.peakKb) / 1024.0},
                           {"ours_kept_mb", double(ours.keptKb) / 1024.0},
                           {"ours_above_kept_mb", double(ours.peakKb - ours.keptKb) / 1024.0},
                           {"ours_cached_mb", double(ours.cachedKb) / 1024.0},
                           {"ours_faces", double(faces)}});
}

BENCHMARK(BM_ReadPathMemoryFreshProcess)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPathDefaultControlMemory)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(3)->Unit(
    benchmark::kMillisecond);

} // namespace
