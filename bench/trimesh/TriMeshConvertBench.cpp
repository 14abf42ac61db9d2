// Both conversions between core::Mesh and core::CTriMesh on grids of about a million faces and
// more, against building the same OpenMesh mesh directly with add_vertex/add_face from the
// arrays in the same run. "vs_direct" is the conversion's time over the direct build's.
#include "../mesh/MeshGrids.h"
#include "mesh/CTriMesh.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace {

using namespace meshbench;
using Clock = std::chrono::steady_clock;

// Heights stay within 0.1 of zero. The arrays and the mesh grid both use this function, so the
// conversions and the direct build work on the same kind of surface.
float wavy(int i, int j)
{
    return 0.1f * std::sin(0.05f * float(i)) * std::cos(0.07f * float(j));
}

// corners holds three indices into points per triangle.
struct Arrays
{
    std::vector<TriMeshF::Point> points;
    std::vector<int> corners;
};

// Empty points mark a size not yet built, so each size is generated once. Later inserts into a
// std::map leave its entries in place, so references already handed out stay valid.
const Arrays &arraysFor(long faces)
{
    static std::map<long, Arrays> cache;
    Arrays &a = cache[faces];
    if (a.points.empty())
        buildGrid(
            sideFor(faces), wavy, [&](float x, float y, float z) { a.points.emplace_back(x, y, z); },
            [&](int p, int q, int r) { a.corners.insert(a.corners.end(), {p, q, r}); });
    return a;
}

// The direct build with the same properties and normal update the conversion gives.
std::shared_ptr<core::CTriMesh> buildDirect(const Arrays &a)
{
    auto m = std::make_shared<core::CTriMesh>();
    // The middle argument is the edge count. Three per face is an upper bound, as neighbours share
    // edges: one quad has 6 corners, 5 edges and 2 faces.
    m->reserve(a.points.size(), a.corners.size(), a.corners.size() / 3);
    std::vector<OpenMesh::VertexHandle> v;
    v.reserve(a.points.size());
    for (const auto &p : a.points)
        v.push_back(m->add_vertex(p));
    // Handles are looked up by array index, so v must keep the order of points. The bound i + 2
    // skips an incomplete last triple.
    for (size_t i = 0; i + 2 < a.corners.size(); i += 3)
        m->add_face(v[size_t(a.corners[i])], v[size_t(a.corners[i + 1])], v[size_t(a.corners[i + 2])]);
    m->request_vertex_status();
    m->request_face_status();
    // The normal properties must exist before updateNormals can fill them.
    m->request_vertex_normals();
    m->request_face_normals();
    m->request_vertex_colors();
    m->updateNormals();
    return m;
}

// Seconds of the direct build, the best of three, measured once per size.
double directSeconds(long faces)
{
    static std::map<long, double> cache;
    auto it = cache.find(faces);
    if (it != cache.end())
        return it->second;
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        // With a cold cache the first round also generates the arrays; taking the best of three
        // drops that cost. The built mesh is released within the timed statement.
        benchmark::DoNotOptimize(buildDirect(arraysFor(faces)));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return cache[faces] = best;
}

template <typename Run>
void timed(benchmark::State &state, Run run)
{
    // Fetched before the loop, so the three reference builds are not timed in the row.
    const double reference = directSeconds(state.range(0));
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        run();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Mean time per run over the reference: 300 ms in 10 runs against 60 ms gives 0.5, half the
    // direct build's time.
    state.counters["vs_direct"] = total / double(state.iterations()) / reference;
}

void BM_DirectOpenMeshBuild(benchmark::State &state)
{
    const Arrays &a = arraysFor(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildDirect(a));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MeshToTriMesh(benchmark::State &state)
{
    auto &m = zyGrid(state.range(0), wavy);
    timed(state, [&] { benchmark::DoNotOptimize(m->toMesh()); });
}

void BM_TriMeshToMesh(benchmark::State &state)
{
    static std::map<long, std::shared_ptr<core::CTriMesh>> cache;
    // A reference into the map, so the assignment below fills the cache. The library may call this
    // function several times while it settles the iteration count, and the source mesh is then
    // reused.
    auto &tri = cache[state.range(0)];
    if (!tri)
        tri = buildDirect(arraysFor(state.range(0)));
    timed(state, [&] { benchmark::DoNotOptimize(tri->toMesh()); });
}

void sizes(benchmark::internal::Benchmark *b)
{
    // 1048576 and 4194304 faces, the same for all three rows so that they can be compared size by
    // size.
    b->Arg(1L << 20)->Arg(1L << 22)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_DirectOpenMeshBuild)->Apply(sizes);
BENCHMARK(BM_MeshToTriMesh)->Apply(sizes);
BENCHMARK(BM_TriMeshToMesh)->Apply(sizes);
