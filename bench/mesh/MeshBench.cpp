// Normal and full updates of core::Mesh on large grids, at one thread and at all threads,
// against the half-edge kernel's own normal update on the same grid in the same run.
#include "MeshGrids.h"
#include <benchmark/benchmark.h>
#include <omp.h>
#include <cmath>
#include <map>
#include <memory>

namespace {

using namespace meshbench;

float wavy(int i, int j)
{
    return 0.1f * std::sin(0.05f * float(i)) * std::cos(0.07f * float(j));
}

int threadsFor(const benchmark::State &state)
{
    return state.range(1) == 0 ? omp_get_num_procs() : int(state.range(1));
}

void BM_ZyVertexNormals(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0), wavy);
    omp_set_num_threads(threadsFor(state));
    for (auto _ : state)
        m->dirtyVertexFaceNormal();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ZyDirtyMesh55(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0), wavy);
    omp_set_num_threads(threadsFor(state));
    for (auto _ : state)
        m->dirtyMesh(55);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenMeshUpdateNormals(benchmark::State &state)
{
    OMesh &m = omGrid(state.range(0), wavy);
    for (auto _ : state)
        m.update_normals();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// (faces, threads): threads 0 means all.
void sizes(benchmark::internal::Benchmark *b)
{
    for (long faces : {1L << 20, 1L << 22})
        for (long threads : {1L, 0L})
            b->Args({faces, threads});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ZyVertexNormals)->Apply(sizes);
BENCHMARK(BM_ZyDirtyMesh55)->Apply(sizes);
BENCHMARK(BM_OpenMeshUpdateNormals)->Args({1L << 20, 1})->Args({1L << 22, 1})->Unit(benchmark::kMillisecond);
