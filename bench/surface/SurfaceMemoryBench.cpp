// The closest-point surface's memory and queries against CGAL's AABB_tree with its distance tree,
// on a closed wavy torus of 100k, 1M and 4M triangles. Memory: each side in a fresh process of
// its own makes the torus (our mesh with its topology, CGAL's triangles), sets the peak back to
// what is resident, builds everything its first closest-point query needs (our broad-phase grid
// and nearest-face tree; CGAL's box tree and accelerate_distance_queries) and answers that
// query; the peak and what stays are both counted above the resident size before the build,
// ratio = ours / CGAL's.
// Queries: 10,000 random points near the torus, alternating rounds of each side, both warm.
#include "common/ProcessMemory.h"
#include "mesh/Mesh.h"
#include "surface/DynamicSurface.h"
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalTriangles = std::vector<K::Triangle_3>;
using CgalTree = CGAL::AABB_tree<
    CGAL::AABB_traits<K, CGAL::AABB_triangle_primitive<K, CgalTriangles::const_iterator>>>;

constexpr int kSurfaceMemoryQueries = 10000;

// 2 * nu * nv triangles; nu * nv = faces / 2 at the benchmark's sizes.
struct SurfaceMemoryTorus
{
    SurfaceMemoryTorus(int nu, int nv)
    {
        std::vector<core::Point3f> pts;
        pts.reserve(size_t(nu) * size_t(nv));
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
                const double r = 0.4 + 0.02 * std::sin(7 * u) * std::cos(5 * v);
                pts.emplace_back(float((1 + r * std::cos(v)) * std::cos(u)), float((1 + r * std::cos(v)) * std::sin(u)),
                                 float(r * std::sin(v)));
            }
        auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                idx.insert(idx.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        corners = std::move(pts);
    }
    std::vector<core::Point3f> corners;
    std::vector<int> idx;
};

bool surfaceMemoryGrid(long faces, int &nu, int &nv)
{
    switch (faces) {
    case 100000:
        nu = 250, nv = 200;
        return true;
    case 1000000:
        nu = 1000, nv = 500;
        return true;
    case 4000000:
        nu = 2000, nv = 1000;
        return true;
    default:
        return false;
    }
}

// The mesh as an edit read leaves it, its topology built: the surface's average-edge walk reads
// the face links, and an unbuilt mesh would fault in its own link arrays there (40 MB at 1M).
std::unique_ptr<core::Mesh> surfaceMemoryMesh(const SurfaceMemoryTorus &t)
{
    auto mesh = std::make_unique<core::Mesh>();
    mesh->addVertex(t.corners);
    mesh->addFace(t.idx);
    mesh->dirtyTopology();
    return mesh;
}

CgalTriangles surfaceMemoryTriangles(const SurfaceMemoryTorus &t)
{
    CgalTriangles out;
    out.reserve(t.idx.size() / 3);
    auto p = [&](size_t i) {
        const core::Point3f &q = t.corners[size_t(t.idx[i])];
        return K::Point_3(q[0], q[1], q[2]);
    };
    for (size_t f = 0; f < t.idx.size(); f += 3)
        out.emplace_back(p(f), p(f + 1), p(f + 2));
    return out;
}

std::vector<core::Point3d> surfaceMemoryPoints()
{
    std::mt19937 rng(8383);
    std::uniform_real_distribution<double> x(-1.5, 1.5), z(-0.5, 0.5);
    std::vector<core::Point3d> out;
    for (int q = 0; q < kSurfaceMemoryQueries; ++q)
        out.emplace_back(x(rng), x(rng), z(rng));
    return out;
}

// The child run, started by BM_SurfaceMemory with ZY_SURFACE_MEMORY_CHILD set to "ours <faces>"
// or "cgal <faces>"; it writes the peak and what stays, then ends before the benchmarks run.
[[maybe_unused]] const bool surfaceMemoryChild = [] {
    const char *mode = std::getenv("ZY_SURFACE_MEMORY_CHILD");
    if (!mode)
        return false;
    const bool ours = std::strncmp(mode, "ours ", 5) == 0, cgal = std::strncmp(mode, "cgal ", 5) == 0;
    int nu = 0, nv = 0;
    if ((!ours && !cgal) || !surfaceMemoryGrid(std::strtol(mode + 5, nullptr, 10), nu, nv))
        _exit(2);
    std::unique_ptr<core::Mesh> mesh;
    CgalTriangles triangles;
    {
        const SurfaceMemoryTorus torus(nu, nv);
        if (ours)
            mesh = surfaceMemoryMesh(torus);
        else
            triangles = surfaceMemoryTriangles(torus);
    }
    if (!benchmem::resetPeak())
        _exit(3); // what the build adds would be hidden
    const double before = benchmem::residentBytes("VmRSS:");
    const core::Point3d p(0.3, 1.1, 0.05);
    double found = 0;
    DynamicSurface *surface = nullptr;
    CgalTree *tree = nullptr;
    if (ours) {
        surface = new DynamicSurface(mesh.get(), true, false);
        surface->updateBroadPhase();
        std::uint64_t face = 0;
        found = surface->nearestTriangle(p, face);
    } else {
        tree = new CgalTree(triangles.begin(), triangles.end());
        tree->accelerate_distance_queries();
        found = tree->squared_distance(K::Point_3(p[0], p[1], p[2]));
    }
    benchmark::DoNotOptimize(found);
    benchmem::reportPeakAndKept(before);
    _exit(0);
}();

void BM_SurfaceMemory(benchmark::State &state)
{
    benchmem::peakRow(state, "ZY_SURFACE_MEMORY_CHILD", long(state.range(0)));
}

double surfaceMemoryMs(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Both sides built and warmed by one query before the rounds.
void BM_SurfaceClosestPoint(benchmark::State &state)
{
    static const SurfaceMemoryTorus *torus = new SurfaceMemoryTorus(1000, 500);
    static core::Mesh *mesh = surfaceMemoryMesh(*torus).release();
    static const CgalTriangles *triangles = new CgalTriangles(surfaceMemoryTriangles(*torus));
    static DynamicSurface *surface = [] {
        auto *s = new DynamicSurface(mesh, true, false);
        s->updateBroadPhase();
        std::uint64_t face = 0;
        s->nearestTriangle(core::Point3d(0, 0, 0), face);
        return s;
    }();
    static CgalTree *tree = [] {
        auto *t = new CgalTree(triangles->begin(), triangles->end());
        t->accelerate_distance_queries();
        t->closest_point(K::Point_3(0, 0, 0));
        return t;
    }();
    static const std::vector<core::Point3d> points = surfaceMemoryPoints();
    double bestOurs = 1e300, bestCgal = 1e300, sumOurs = 0, sumCgal = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        sumOurs = 0;
        for (const core::Point3d &p : points) {
            std::uint64_t face = 0;
            sumOurs += surface->nearestTriangle(p, face);
        }
        const double a = surfaceMemoryMs(t0);
        const auto t1 = std::chrono::steady_clock::now();
        sumCgal = 0;
        for (const core::Point3d &p : points)
            sumCgal += std::sqrt(tree->squared_distance(K::Point_3(p[0], p[1], p[2])));
        const double b = surfaceMemoryMs(t1);
        bestOurs = std::min(bestOurs, a);
        bestCgal = std::min(bestCgal, b);
        state.SetIterationTime(a / 1000.0);
    }
    state.counters["ours_ms"] = bestOurs;
    state.counters["cgal_ms"] = bestCgal;
    state.counters["ratio"] = bestOurs / bestCgal;
    // The mean distances agree to float rounding of the torus.
    state.counters["ours_mean"] = sumOurs / kSurfaceMemoryQueries;
    state.counters["cgal_mean"] = sumCgal / kSurfaceMemoryQueries;
}

} // namespace

BENCHMARK(BM_SurfaceMemory)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(1);
BENCHMARK(BM_SurfaceClosestPoint)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
