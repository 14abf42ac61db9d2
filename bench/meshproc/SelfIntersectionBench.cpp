// The self-intersection search on two crossing tori of 10^5 faces each, in parallel against
// sequentially on the same mesh in the same run. "vs_sequential" is the parallel search's time
// over the sequential one's.
#include "meshproc/ObjectFilter.h"
#include "meshproc/CleanFilter.h"
#include "mesh/Mesh.h"
#include <benchmark/benchmark.h>
#include <omp.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using SiClock = std::chrono::steady_clock;

// Builds the mesh on the first call and hands out the same one afterwards, so the sequential and
// parallel searches work on identical input.
core::Mesh &siBenchMesh()
{
    static std::shared_ptr<core::Mesh> mesh;
    if (mesh)
        return *mesh;
    auto torus = [](float shift) {
        ObjectFilter filter(8);
        filter.addPara("hSubdiv", 400);
        filter.addPara("vSubdiv", 125);
        auto m = filter.createMesh();
        // Moves the torus along x only; with shifts of 0 and 1.5 the two surfaces cross instead of
        // coinciding.
        for (size_t i = 0; i < m->getVertexList().size(); ++i)
            m->getVertexList()[i].P()[0] += shift;
        return m;
    };
    mesh = torus(0.0f);
    auto second = torus(1.5f);
    core::Mesh::appendMesh(*mesh, *second);
    return *mesh;
}

double siSequentialSeconds()
{
    // The static runs the three rounds once and keeps the fastest as the reference for later
    // calls.
    static const double seconds = [] {
        double best = 1e30;
        std::vector<core::TFace *> list;
        for (int i = 0; i < 3; ++i) {
            const auto start = SiClock::now();
            // siBenchMesh() is called inside the timed span, so the mesh should exist beforehand;
            // BM_SelfIntersectionsParallel fetches it first.
            core::CleanFilter::SelfIntersections(siBenchMesh(), list, false);
            best = std::min(best, std::chrono::duration<double>(SiClock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void BM_SelfIntersections(benchmark::State &state)
{
    core::Mesh &m = siBenchMesh();
    std::vector<core::TFace *> list;
    for (auto _ : state)
        benchmark::DoNotOptimize(core::CleanFilter::SelfIntersections(m, list, false));
    state.SetItemsProcessed(state.iterations() * long(m.numFace()));
    state.counters["faces"] = double(m.numFace());
    state.counters["listed"] = double(list.size());
}

void BM_SelfIntersectionsParallel(benchmark::State &state)
{
    core::Mesh &m = siBenchMesh();
    // Taken before the loop, so the sequential rounds stay out of the benchmark's own time.
    const double reference = siSequentialSeconds();
    std::vector<core::TFace *> list;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = SiClock::now();
        benchmark::DoNotOptimize(core::CleanFilter::SelfIntersectionsParallel(m, list));
        total += std::chrono::duration<double>(SiClock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * long(m.numFace()));
    state.counters["listed"] = double(list.size());
    state.counters["threads"] = double(omp_get_max_threads());
    // Mean parallel time over the best sequential time: 2 s in 10 iterations against 0.8 s gives
    // 0.25, and a value below 1 means the parallel search is faster.
    state.counters["vs_sequential"] = total / double(state.iterations()) / reference;
}

} // namespace

BENCHMARK(BM_SelfIntersections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfIntersectionsParallel)->Unit(benchmark::kMillisecond);
