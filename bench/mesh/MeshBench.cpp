// Normal and full updates of core::Mesh on large grids, at one thread and at all threads,
// against the half-edge kernel's own normal update on the same grid in the same run; the
// normals from small sizes up, where the threads start to pay; and the update of a mesh of
// ten faces, which must cost the same at all threads as at one.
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

// A strip of n faces: what the suite's small meshes look like.
std::shared_ptr<core::Mesh> strip(int faces)
{
    auto m = std::make_shared<core::Mesh>();
    const int columns = faces / 2 + 1;
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < columns; ++i) {
        points.emplace_back(float(i), 0.0f, 0.0f);
        points.emplace_back(float(i), 1.0f, 0.1f * float(i % 2));
    }
    for (int i = 0; i + 1 < columns; ++i) {
        const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        corners.insert(corners.end(), {a, c, b, b, c, d});
    }
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

void BM_ZySmallDirtyMesh55(benchmark::State &state)
{
    auto m = strip(int(state.range(0)));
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

// The normals from small to mid sizes, at one thread and at all: where the threads start to
// pay sets MeshKernels::parallelFrom. Below it both rows run the same one-thread loops.
void crossover(benchmark::internal::Benchmark *b)
{
    for (long faces = 1L << 8; faces <= 1L << 18; faces <<= 1)
        for (long threads : {1L, 0L})
            b->Args({faces, threads});
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_ZyVertexNormals)->Apply(sizes);
BENCHMARK(BM_ZyVertexNormals)->Name("BM_ZyVertexNormalsCrossover")->Apply(crossover);
BENCHMARK(BM_ZySmallDirtyMesh55)->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZyDirtyMesh55)->Apply(sizes);
BENCHMARK(BM_OpenMeshUpdateNormals)->Args({1L << 20, 1})->Args({1L << 22, 1})->Unit(benchmark::kMillisecond);
