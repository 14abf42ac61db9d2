// Normal and full updates of core::Mesh on large grids, at one thread and at all threads,
// against the half-edge kernel's own normal update on the same grid in the same run.
#include "mesh/Mesh.h"
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>
#include <omp.h>
#include <cmath>
#include <map>
#include <memory>

namespace {

using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// A wavy grid of side n x n vertices: 2 (n - 1)^2 faces.
int sideFor(long faces)
{
    return int(std::lround(std::sqrt(double(faces) / 2.0))) + 1;
}

float height(int i, int j)
{
    return 0.1f * std::sin(0.05f * float(i)) * std::cos(0.07f * float(j));
}

std::shared_ptr<core::Mesh> &zyGrid(long faces)
{
    static std::map<long, std::shared_ptr<core::Mesh>> cache;
    auto &m = cache[faces];
    if (m)
        return m;
    m = std::make_shared<core::Mesh>();
    const int n = sideFor(faces);
    std::vector<core::Point3f> points;
    points.reserve(size_t(n) * size_t(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            points.emplace_back(float(i), float(j), height(i, j));
    m->addVertex(points);
    std::vector<int> corners;
    corners.reserve(size_t(n - 1) * size_t(n - 1) * 6);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    m->addFace(corners);
    return m;
}

OMesh &omGrid(long faces)
{
    static std::map<long, std::unique_ptr<OMesh>> cache;
    auto &m = cache[faces];
    if (m)
        return *m;
    m = std::make_unique<OMesh>();
    const int n = sideFor(faces);
    std::vector<OMesh::VertexHandle> v;
    v.reserve(size_t(n) * size_t(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            v.push_back(m->add_vertex(OMesh::Point(float(i), float(j), height(i, j))));
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            m->add_face(v[size_t(a)], v[size_t(c)], v[size_t(b)]);
            m->add_face(v[size_t(b)], v[size_t(c)], v[size_t(d)]);
        }
    m->request_face_normals();
    m->request_vertex_normals();
    return *m;
}

int threadsFor(const benchmark::State &state)
{
    return state.range(1) == 0 ? omp_get_num_procs() : int(state.range(1));
}

void BM_ZyVertexNormals(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0));
    omp_set_num_threads(threadsFor(state));
    for (auto _ : state)
        m->dirtyVertexFaceNormal();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ZyDirtyMesh55(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0));
    omp_set_num_threads(threadsFor(state));
    for (auto _ : state)
        m->dirtyMesh(55);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenMeshUpdateNormals(benchmark::State &state)
{
    OMesh &m = omGrid(state.range(0));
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
