// The AABB tree filter's segment and ray queries and the dynamic and assist surfaces' nearest face
// on a closed 1,000,000-triangle torus, against CGAL's AABB_tree on the same triangles in the same
// run, and a whole build of each at 100k, 1M and 4M triangles. Each iteration runs one round of
// ours and one of CGAL's, alternating; the counters give the fastest round of each and
// ratio = ours / CGAL's. The build's memory is the peak resident size each build adds in a fresh
// process of its own, over the same mesh and triangles.
#include "common/ProcessMemory.h"
#include "mesh/Mesh.h"
#include "spatial/AABBFilter.h"
#include "surface/AssistSurface.h"
#include "surface/DynamicSurface.h"
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalTriangles = std::vector<K::Triangle_3>;
using CgalPrimitive = CGAL::AABB_triangle_primitive<K, CgalTriangles::const_iterator>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<K, CgalPrimitive>>;

constexpr int kAabbBenchQueries = 10000;

// A wavy torus of 2 * nu * nv triangles, closed; 2 * 1000 * 500 unless told.
struct AabbBenchData
{
    explicit AabbBenchData(int nu = 1000, int nv = 500)
    {
        std::vector<core::Point3f> pts;
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
                const double r = 0.4 + 0.02 * std::sin(7 * u) * std::cos(5 * v);
                pts.emplace_back(float((1 + r * std::cos(v)) * std::cos(u)), float((1 + r * std::cos(v)) * std::sin(u)),
                                 float(r * std::sin(v)));
            }
        std::vector<int> idx;
        auto at = [&](int i, int j) { return (i % nu) * nv + (j % nv); };
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                idx.insert(idx.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        mesh.addVertex(pts);
        mesh.addFace(idx);
        triangles.reserve(idx.size() / 3);
        for (std::size_t f = 0; f < idx.size(); f += 3) {
            auto p = [&](int k) {
                const core::Point3f &q = pts[std::size_t(idx[f + std::size_t(k)])];
                return K::Point_3(q[0], q[1], q[2]);
            };
            triangles.emplace_back(p(0), p(1), p(2));
        }
        std::mt19937 rng(8383);
        std::uniform_real_distribution<double> x(-1.5, 1.5), z(-0.5, 0.5), dir(-1, 1);
        for (int q = 0; q < kAabbBenchQueries; ++q) {
            starts.push_back({x(rng), x(rng), z(rng)});
            ends.push_back({x(rng), x(rng), z(rng)});
            double d[3] = {dir(rng), dir(rng), dir(rng)};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            directions.push_back({d[0] / len, d[1] / len, d[2] / len});
        }
    }

    core::Mesh mesh;
    CgalTriangles triangles;
    std::vector<std::array<double, 3>> starts, ends, directions;
};

// The torus sizes of the build rows: 100k, 1M and 4M triangles.
bool aabbBenchGrid(long faces, int &nu, int &nv)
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

AabbBenchData &aabbBenchData()
{
    static AabbBenchData *data = new AabbBenchData;  // kept to the end: no teardown after Qt's
    return *data;
}

// The torus of the given size; the 1M one is the queries' own.
AabbBenchData &aabbBenchData(long faces)
{
    if (faces == 1000000)
        return aabbBenchData();
    static std::map<long, std::unique_ptr<AabbBenchData>> *sized = new std::map<long, std::unique_ptr<AabbBenchData>>;
    auto &slot = (*sized)[faces];
    if (!slot) {
        int nu = 0, nv = 0;
        aabbBenchGrid(faces, nu, nv);
        slot.reset(new AabbBenchData(nu, nv));
    }
    return *slot;
}

double aabbBenchMs(const std::function<void()> &round)
{
    const auto t0 = std::chrono::steady_clock::now();
    round();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Alternates rounds of ours and CGAL's; reports the fastest of each and their ratio.
void aabbBenchCompare(benchmark::State &state, const std::function<std::size_t()> &ours,
                      const std::function<std::size_t()> &cgal)
{
    double bestOurs = 1e300, bestCgal = 1e300;
    std::size_t answersOurs = 0, answersCgal = 0;
    for (auto _ : state) {
        const double a = aabbBenchMs([&] { answersOurs = ours(); });
        const double b = aabbBenchMs([&] { answersCgal = cgal(); });
        bestOurs = std::min(bestOurs, a);
        bestCgal = std::min(bestCgal, b);
        state.SetIterationTime(a / 1000.0);
    }
    state.counters["ours_ms"] = bestOurs;
    state.counters["cgal_ms"] = bestCgal;
    state.counters["ratio"] = bestOurs / bestCgal;
    state.counters["ours_found"] = double(answersOurs);
    state.counters["cgal_found"] = double(answersCgal);
}

struct AabbBenchTrees
{
    AabbBenchTrees() : filter(&aabbBenchData().mesh), cgal(aabbBenchData().triangles.begin(), aabbBenchData().triangles.end())
    {
        cgal.build();
        cgal.accelerate_distance_queries();
    }
    AABBFilter filter;
    CgalTree cgal;
};

AabbBenchTrees &aabbBenchTrees()
{
    static AabbBenchTrees *trees = new AabbBenchTrees;
    return *trees;
}

void BM_RayFirstHit(benchmark::State &state)
{
    auto &d = aabbBenchData();
    auto &t = aabbBenchTrees();
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                const auto &s = d.starts[q], &v = d.directions[q];
                const double ray[6] = {s[0], s[1], s[2], v[0], v[1], v[2]};
                SurfaceHit hit;
                n += t.filter.intersectRayNearest(ray, hit);
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                const auto &s = d.starts[q], &v = d.directions[q];
                const K::Ray_3 ray(K::Point_3(s[0], s[1], s[2]), K::Vector_3(v[0], v[1], v[2]));
                n += bool(t.cgal.first_intersection(ray));
            }
            return n;
        });
}

// CGAL's nearest crossing of a segment: the first along the ray from its start, within its length.
void BM_SegmentNearest(benchmark::State &state)
{
    auto &d = aabbBenchData();
    auto &t = aabbBenchTrees();
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                SurfaceHit hit;
                n += t.filter.intersectNearest(d.starts[q].data(), d.ends[q].data(), hit, false);
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                const auto &s = d.starts[q], &e = d.ends[q];
                const K::Point_3 ps(s[0], s[1], s[2]), pe(e[0], e[1], e[2]);
                const auto hit = t.cgal.first_intersection(K::Ray_3(ps, pe));
                if (!hit)
                    continue;
                if (const K::Point_3 *p = boost::get<K::Point_3>(&hit->first))
                    n += CGAL::squared_distance(ps, *p) <= CGAL::squared_distance(ps, pe);
                else
                    ++n;
            }
            return n;
        });
}

void BM_SegmentAny(benchmark::State &state)
{
    auto &d = aabbBenchData();
    auto &t = aabbBenchTrees();
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                SurfaceHit hit;
                n += t.filter.intersectFirst(d.starts[q].data(), d.ends[q].data(), hit, false);
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                const auto &s = d.starts[q], &e = d.ends[q];
                n += t.cgal.do_intersect(K::Segment_3(K::Point_3(s[0], s[1], s[2]), K::Point_3(e[0], e[1], e[2])));
            }
            return n;
        });
}

void BM_SegmentAll(benchmark::State &state)
{
    auto &d = aabbBenchData();
    auto &t = aabbBenchTrees();
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            std::vector<SurfaceHit> hits;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                hits.clear();
                t.filter.intersect(d.starts[q].data(), d.ends[q].data(), hits, false);
                n += hits.size();
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            std::vector<CgalTree::Intersection_and_primitive_id<K::Segment_3>::Type> hits;
            for (int q = 0; q < kAabbBenchQueries; ++q) {
                const auto &s = d.starts[q], &e = d.ends[q];
                hits.clear();
                t.cgal.all_intersections(K::Segment_3(K::Point_3(s[0], s[1], s[2]), K::Point_3(e[0], e[1], e[2])),
                                         std::back_inserter(hits));
                n += hits.size();
            }
            return n;
        });
}

// A whole build of each tree over the torus; ours also ranks every face by the node tree's
// split rule. CGAL's is its box tree alone, without the search tree for distance queries:
// rebuild() clears, inserts the primitives and builds.
void BM_Build(benchmark::State &state)
{
    auto &d = aabbBenchData(long(state.range(0)));
    AABBFilter filter(&d.mesh);
    CgalTree cgal;
    aabbBenchCompare(
        state, [&] { return std::size_t(filter.build()); },
        [&] {
            cgal.rebuild(d.triangles.begin(), d.triangles.end());
            return std::size_t(cgal.size() > 0);
        });
}

// One round of the nearest-face queries; the count of those that found a face.
template <class Surface>
std::size_t closestPointRound(const Surface &surface)
{
    const auto &d = aabbBenchData();
    std::size_t n = 0;
    for (int q = 0; q < kAabbBenchQueries; ++q) {
        const auto &p = d.starts[q];
        std::uint64_t face = 0;
        surface.nearestTriangle(core::Point3d(p[0], p[1], p[2]), face);
        n += face != kNoSurfaceFace;
    }
    return n;
}

std::size_t cgalClosestPointRound()
{
    const auto &d = aabbBenchData();
    auto &t = aabbBenchTrees();
    std::size_t n = 0;
    for (int q = 0; q < kAabbBenchQueries; ++q) {
        const auto &p = d.starts[q];
        n += t.cgal.closest_point_and_primitive(K::Point_3(p[0], p[1], p[2])).second != d.triangles.end();
    }
    return n;
}

// Both surfaces build their search tree at the first query, as CGAL's is built before the rounds.
template <class Surface>
Surface *closestPointSurface()
{
    auto *s = new Surface(&aabbBenchData().mesh, true, false);
    s->updateBroadPhase();
    std::uint64_t face = 0;
    s->nearestTriangle(core::Point3d(0, 0, 0), face);
    return s;
}

void BM_ClosestPoint(benchmark::State &state)
{
    static DynamicSurface *surface = closestPointSurface<DynamicSurface>();
    aabbBenchCompare(state, [] { return closestPointRound(*surface); }, cgalClosestPointRound);
}

// The assist surface's nearest triangle, over its own copy of the mesh and its triangle grid.
void BM_AssistClosestPoint(benchmark::State &state)
{
    static AssistSurface *surface = closestPointSurface<AssistSurface>();
    aabbBenchCompare(state, [] { return closestPointRound(*surface); }, cgalClosestPointRound);
}

// A child run of this program, started by BM_BuildMemory with ZY_AABB_BENCH_BUILD_MEMORY set to
// "ours <faces>" or "cgal <faces>": it makes the torus, sets the peak back to what is resident,
// builds one tree and writes the peak and what stays, both above the resident size before the
// build, then ends before the benchmarks run.
[[maybe_unused]] const bool aabbBenchBuildMemoryChild = [] {
    const char *mode = std::getenv("ZY_AABB_BENCH_BUILD_MEMORY");
    if (!mode)
        return false;
    const bool ours = std::strncmp(mode, "ours ", 5) == 0, cgal = std::strncmp(mode, "cgal ", 5) == 0;
    const long faces = std::strtol(mode + 5, nullptr, 10);
    int nu = 0, nv = 0;
    if ((!ours && !cgal) || !aabbBenchGrid(faces, nu, nv))
        _exit(2);
    AabbBenchData data(nu, nv);
    if (!benchmem::resetPeak())
        _exit(3);  // the peak could not be set back: what the build adds would be hidden
    const double before = benchmem::residentBytes("VmRSS:");
    // One build on each side: the filter builds in its constructor.
    std::unique_ptr<AABBFilter> filter;
    std::unique_ptr<CgalTree> tree;
    if (ours) {
        filter = std::make_unique<AABBFilter>(&data.mesh);
    } else {
        tree = std::make_unique<CgalTree>();
        tree->rebuild(data.triangles.begin(), data.triangles.end());
    }
    benchmem::reportPeakAndKept(before);
    _exit(0);
}();

// The build's peak resident size, each side in a fresh process of its own on the same torus, and
// what it keeps when done.
void BM_BuildMemory(benchmark::State &state)
{
    benchmem::peakRow(state, "ZY_AABB_BENCH_BUILD_MEMORY", long(state.range(0)));
}

} // namespace

BENCHMARK(BM_RayFirstHit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentNearest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentAny)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentAll)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_ClosestPoint)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssistClosestPoint)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMemory)->Arg(100000)->Arg(1000000)->Arg(4000000)->Iterations(1);
