// Split normals of a million-vertex mesh against OpenMesh's normal update of the same grid, and
// the parallel vertex-connected separation against the serial edge-connected one on a million
// faces in 2 to 50 parts, at one thread and at all. "vs_update_normals" is the split's time over
// the normal update's; "vs_child" is SeparateMesh's time over SeparateChildComponent's on the
// same mesh at the same thread count, both measured in the same run. "SeparateManySmallParts"
// alternates rounds of the edge-connected separation and SeparateMesh on thousands of four-face
// pieces; ratio = the former's fastest round over the latter's, and us_per_part shows whether
// the edge-connected one stays linear in the number of parts.
#include "../mesh/MeshGrids.h"
#include "meshproc/MeshFilter.h"
#include "meshproc/NormalSplit.h"
#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <omp.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace meshbench;
using ProcClock = std::chrono::steady_clock;

// The separations log their stage times on every call.
const bool procQuietLog = (qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
                               if (type != QtDebugMsg && type != QtInfoMsg)
                                   fprintf(stderr, "%s\n", qPrintable(msg));
                           }),
                           true);

// Ridges every eight columns at 45 degrees: a crease at each ridge and valley line, flat between.
float procRidges(int, int j)
{
    const int k = j % 8;
    return float(k < 4 ? k : 8 - k);
}

// A 1000 x 1000 vertex grid: sideFor gives 1000 for 2 * 999^2 faces.
constexpr long kProcSplitFaces = 2L * 999 * 999;

template <typename Run>
double procBestSeconds(Run run)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = ProcClock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(ProcClock::now() - start).count());
    }
    return best;
}

double procUpdateNormalsSeconds()
{
    static const double seconds = procBestSeconds([] { omGrid(kProcSplitFaces, procRidges).update_normals(); });
    return seconds;
}

template <typename Run>
void procTimed(benchmark::State &state, double reference, const char *counter, Run run)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = ProcClock::now();
        run();
        total += std::chrono::duration<double>(ProcClock::now() - start).count();
    }
    state.counters[counter] = total / double(state.iterations()) / reference;
}

void BM_OpenMeshUpdateNormals(benchmark::State &state)
{
    OMesh &m = omGrid(kProcSplitFaces, procRidges);
    for (auto _ : state)
        m.update_normals();
    state.SetItemsProcessed(state.iterations() * long(m.n_vertices()));
}

void BM_NormalSplitDirty(benchmark::State &state)
{
    auto &m = zyGrid(kProcSplitFaces, procRidges);
    m->dirtyMesh(0x7);
    NormalSplit split(m.get());
    procTimed(state, procUpdateNormalsSeconds(), "vs_update_normals", [&] { split.dirty(); });
    state.SetItemsProcessed(state.iterations() * long(m->vert.size()));
    state.counters["split_vertices"] = double(split.getSplitNormalsMap().size());
}

// About a million faces in that many separate grids side by side.
std::shared_ptr<core::Mesh> &procPartsMesh(int parts)
{
    static std::map<int, std::shared_ptr<core::Mesh>> cache;
    auto &m = cache[parts];
    if (m)
        return m;
    const int n = sideFor(1000000L / parts);
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    for (int k = 0; k < parts; ++k) {
        const int base = int(points.size());
        const float dx = float(k * (n + 1));
        buildGrid(
            n, flat, [&](float x, float y, float z) { points.emplace_back(x + dx, y, z); },
            [&](int a, int b, int c) { corners.insert(corners.end(), {base + a, base + b, base + c}); });
    }
    m = std::make_shared<core::Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    m->dirtyMesh(0x7);
    return m;
}

// Sets the thread count for one benchmark and puts the previous one back.
struct ProcThreads
{
    int before = omp_get_max_threads();
    explicit ProcThreads(int n) { omp_set_num_threads(n); }
    ~ProcThreads() { omp_set_num_threads(before); }
};

using ProcSeparate = void (*)(core::Mesh *, core::MeshFilter::MeshList &);

double procSeparateOnce(ProcSeparate separate, core::Mesh *m)
{
    core::MeshFilter::MeshList parts;
    const auto start = ProcClock::now();
    separate(m, parts);
    const double seconds = std::chrono::duration<double>(ProcClock::now() - start).count();
    benchmark::DoNotOptimize(parts.data());
    return seconds;
}

double procChildSeconds(int parts, int threads)
{
    static std::map<std::pair<int, int>, double> cache;
    auto it = cache.find({parts, threads});
    if (it != cache.end())
        return it->second;
    core::Mesh *m = procPartsMesh(parts).get();
    return cache[{parts, threads}] =
               procBestSeconds([&] { procSeparateOnce(&core::MeshFilter::SeparateChildComponent, m); });
}

void procSeparateBench(benchmark::State &state, ProcSeparate separate, bool againstChild)
{
    const int parts = int(state.range(0));
    ProcThreads threads(int(state.range(1)));
    core::Mesh *m = procPartsMesh(parts).get();
    const double reference = againstChild ? procChildSeconds(parts, int(state.range(1))) : 0.0;
    double total = 0.0;
    size_t outputs = 0;
    for (auto _ : state) {
        core::MeshFilter::MeshList out;
        const auto start = ProcClock::now();
        separate(m, out);
        total += std::chrono::duration<double>(ProcClock::now() - start).count();
        outputs = out.size();
    }
    state.SetItemsProcessed(state.iterations() * long(m->numFace()));
    state.counters["parts"] = double(outputs);
    if (againstChild)
        state.counters["vs_child"] = total / double(state.iterations()) / reference;
}

void BM_SeparateChildComponent(benchmark::State &state)
{
    procSeparateBench(state, &core::MeshFilter::SeparateChildComponent, false);
}

void BM_SeparateMesh(benchmark::State &state)
{
    procSeparateBench(state, &core::MeshFilter::SeparateMesh, true);
}

void procPartCounts(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"parts", "threads"});
    for (int threads : {1, omp_get_max_threads()})
        for (int parts : {2, 10, 50})
            b->Args({parts, threads});
    b->Unit(benchmark::kMillisecond);
}


// count strips of four faces (2 x 3 vertices), each apart from the others.
std::shared_ptr<core::Mesh> procStrips(int count)
{
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    for (int k = 0; k < count; ++k) {
        const int base = int(points.size());
        const float x = float(k % 100) * 4.0f, y = float(k / 100) * 2.0f;
        for (int i = 0; i < 3; ++i) {
            points.emplace_back(x + float(i), y, 0.0f);
            points.emplace_back(x + float(i), y + 1.0f, 0.0f);
        }
        corners.insert(corners.end(), {base, base + 2, base + 1, base + 1, base + 2, base + 3, base + 2, base + 4,
                                       base + 3, base + 3, base + 4, base + 5});
    }
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    m->dirtyMesh(0x7);
    return m;
}

void BM_SeparateManySmallParts(benchmark::State &state)
{
    const int count = int(state.range(0));
    // One mesh each: SeparateMesh leaves two attributes behind that the other would copy.
    auto forChild = procStrips(count), forMesh = procStrips(count);
    double bestChild = 1e30, bestMesh = 1e30;
    size_t childParts = 0, meshParts = 0;
    for (auto _ : state) {
        core::MeshFilter::MeshList a, b;
        auto start = ProcClock::now();
        core::MeshFilter::SeparateChildComponent(forChild.get(), a);
        const double child = std::chrono::duration<double>(ProcClock::now() - start).count();
        start = ProcClock::now();
        core::MeshFilter::SeparateMesh(forMesh.get(), b);
        const double mesh = std::chrono::duration<double>(ProcClock::now() - start).count();
        bestChild = std::min(bestChild, child);
        bestMesh = std::min(bestMesh, mesh);
        childParts = a.size();
        meshParts = b.size();
        state.SetIterationTime(child);
    }
    state.counters["child_ms"] = bestChild * 1e3;
    state.counters["separate_mesh_ms"] = bestMesh * 1e3;
    state.counters["ratio"] = bestChild / bestMesh;
    state.counters["us_per_part"] = bestChild * 1e6 / double(count);
    state.counters["parts"] = double(childParts);
    state.counters["anchor_parts"] = double(meshParts);
}

} // namespace

BENCHMARK(BM_OpenMeshUpdateNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalSplitDirty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateChildComponent)->Apply(procPartCounts);
BENCHMARK(BM_SeparateMesh)->Apply(procPartCounts);
BENCHMARK(BM_SeparateManySmallParts)->ArgName("parts")->Arg(1000)->Arg(8000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
