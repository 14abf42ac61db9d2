// Duplicate-vertex merging and close-vertex clustering of a triangle soup against a plain sort
// and unique of the same positions, and one-ring walks over every vertex against the half-edge kernel's circulators.
// "OneRingsBesideOpenMesh" alternates a round of ours and one of OpenMesh's vertex-vertex
// circulator on the same grid; ratio = our fastest round over theirs. "callbacks_only_ms" hands
// the same neighbours to the same functor from a flat list, with no walk at all.
#include "MeshGrids.h"
#include "meshproc/CleanFilter.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace {

using namespace meshbench;

// A grid of n x n vertices stored as a soup: every triangle with its own three corners.
std::vector<core::Point3f> soupPositions(long vertices)
{
    const int n = int(std::sqrt(double(vertices) / 6.0)) + 2;
    std::vector<core::Point3f> p;
    p.reserve(size_t(vertices));
    for (int i = 0; i + 1 < n && long(p.size()) < vertices; ++i)
        for (int j = 0; j + 1 < n && long(p.size()) < vertices; ++j) {
            const core::Point3f a(float(i), float(j), 0), b(float(i + 1), float(j), 0), c(float(i), float(j + 1), 0),
                d(float(i + 1), float(j + 1), 0);
            for (const core::Point3f &q : {a, c, b, b, c, d})
                p.push_back(q);
        }
    return p;
}

void BM_RemoveDuplicateVertex(benchmark::State &state)
{
    const std::vector<core::Point3f> p = soupPositions(state.range(0));
    std::vector<int> corners(p.size() - p.size() % 3);
    for (size_t i = 0; i < corners.size(); ++i)
        corners[i] = int(i);
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_shared<core::Mesh>();
        m->addVertex(p);
        m->addFace(corners);
        state.ResumeTiming();
        benchmark::DoNotOptimize(m->removeDuplicateVertex(nullptr, false));
    }
    state.SetComplexityN(state.range(0));
}

void BM_SortUniquePositions(benchmark::State &state)
{
    const std::vector<core::Point3f> p = soupPositions(state.range(0));
    for (auto _ : state) {
        std::vector<core::Point3f> q = p;
        std::sort(q.begin(), q.end());
        benchmark::DoNotOptimize(std::unique(q.begin(), q.end()) - q.begin());
    }
    state.SetComplexityN(state.range(0));
}

// Clustering within a quarter of the grid step: every soup copy of a position joins its first.
void BM_ClusterVertex(benchmark::State &state)
{
    const std::vector<core::Point3f> p = soupPositions(state.range(0));
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(core::CleanFilter::ClusterVertex(*m, 0.25f));
    state.SetItemsProcessed(state.iterations() * long(p.size()));
}

void BM_ZyOneRings(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0));
    m->dirtyMesh(0x4);
    struct Count : core::VertexFunctor
    {
        bool apply(core::TVertex *) override { return ++n, true; }
        long n = 0;
    } count;
    for (auto _ : state) {
        for (core::TVertex &v : m->vert)
            core::Mesh::traverseOneRingVertex(&v, count);
        benchmark::DoNotOptimize(count.n);
    }
    state.SetItemsProcessed(state.iterations() * long(m->vert.size()));
}

void BM_OpenMeshOneRings(benchmark::State &state)
{
    OMesh &m = omGrid(state.range(0));
    for (auto _ : state) {
        long n = 0;
        for (auto vh : m.vertices())
            for (auto it = m.cvv_iter(vh); it.is_valid(); ++it)
                ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * long(m.n_vertices()));
}


void BM_OneRingsBesideOpenMesh(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0));
    m->dirtyMesh(0x4);
    OMesh &om = omGrid(state.range(0));
    struct Count : core::VertexFunctor
    {
        bool apply(core::TVertex *) override { return ++n, true; }
        long n = 0;
    } count;
    // The floor of any walk that calls a functor per neighbour.
    std::vector<core::TVertex *> flat;
    std::vector<int> starts{0};
    struct Keep : core::VertexFunctor
    {
        bool apply(core::TVertex *n) override { return list->push_back(n), true; }
        std::vector<core::TVertex *> *list = nullptr;
    } keep;
    keep.list = &flat;
    for (core::TVertex &v : m->vert) {
        core::Mesh::traverseOneRingVertex(&v, keep);
        starts.push_back(int(flat.size()));
    }
    core::VertexFunctor *callee = &count;
    benchmark::DoNotOptimize(callee);
    double ours = 1e30, theirs = 1e30, callbacksOnly = 1e30;
    long theirCount = 0;
    for (auto _ : state) {
        auto start0 = std::chrono::steady_clock::now();
        for (size_t v = 0; v + 1 < starts.size(); ++v)
            for (int k = starts[v]; k < starts[v + 1]; ++k)
                callee->apply(flat[size_t(k)]);
        callbacksOnly = std::min(callbacksOnly, std::chrono::duration<double>(std::chrono::steady_clock::now() - start0).count());
        count.n = 0;
        auto start = std::chrono::steady_clock::now();
        for (core::TVertex &v : m->vert)
            core::Mesh::traverseOneRingVertex(&v, count);
        const double a = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(count.n);
        start = std::chrono::steady_clock::now();
        long n = 0;
        for (auto vh : om.vertices())
            for (auto it = om.cvv_iter(vh); it.is_valid(); ++it)
                ++n;
        benchmark::DoNotOptimize(n);
        const double b = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        theirCount = n;
        ours = std::min(ours, a);
        theirs = std::min(theirs, b);
        state.SetIterationTime(a);
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["openmesh_ms"] = theirs * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["callbacks_only_ms"] = callbacksOnly * 1e3;
    state.counters["ours_neighbours"] = double(count.n);
    state.counters["openmesh_neighbours"] = double(theirCount);
}

} // namespace

BENCHMARK(BM_RemoveDuplicateVertex)->RangeMultiplier(4)->Range(3 << 14, 3 << 20)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortUniquePositions)->RangeMultiplier(4)->Range(3 << 14, 3 << 20)->Complexity(benchmark::oNLogN)->Unit(benchmark::kMillisecond);
// One million vertices: clustering beside the merge and the plain sort and unique.
BENCHMARK(BM_ClusterVertex)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveDuplicateVertex)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortUniquePositions)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZyOneRings)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshOneRings)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRingsBesideOpenMesh)->Arg(1 << 20)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
// A grid that stays in cache: the walks' own work, without the memory traffic.
BENCHMARK(BM_OneRingsBesideOpenMesh)->Arg(1 << 14)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
