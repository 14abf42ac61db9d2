// The AABB tree filter's segment and ray queries, the dynamic and assist surfaces' nearest face and
// a whole build of each tree, on closed tori of 100k, 1M and 4M triangles, against CGAL's AABB_tree
// on the same triangles in the same run. The queries come in two sets (second argument): 0 spread
// through the torus's box, 1 near the surface (points within 0.02 of a random surface point, short
// segments from them). Each iteration runs one round of ours and one of CGAL's, alternating; the
// counters give the fastest round of each and ratio = ours / CGAL's; after the rounds every answer
// is checked against CGAL's and a row with any that differs fails. The build's memory is the peak
// resident size each build adds in a fresh process of its own, over the same mesh and triangles.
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

// Ten thousand segments (start, end), ray directions and points (the starts) of one query set.
struct AabbBenchQueries
{
    std::vector<std::array<double, 3>> starts, ends, directions;
};

// A wavy torus of 2 * nu * nv triangles, closed, with its two query sets.
struct AabbBenchData
{
    AabbBenchData(int nu, int nv)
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
        std::uniform_real_distribution<double> x(-1.5, 1.5), z(-0.5, 0.5), dir(-1, 1), unit(0, 1);
        auto direction = [&] {
            double d[3] = {dir(rng), dir(rng), dir(rng)};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            return std::array<double, 3>{d[0] / len, d[1] / len, d[2] / len};
        };
        AabbBenchQueries &box = sets[0], &near = sets[1];
        for (int q = 0; q < kAabbBenchQueries; ++q) {
            box.starts.push_back({x(rng), x(rng), z(rng)});
            box.ends.push_back({x(rng), x(rng), z(rng)});
            box.directions.push_back(direction());
        }
        std::uniform_int_distribution<std::size_t> face(0, triangles.size() - 1);
        for (int q = 0; q < kAabbBenchQueries; ++q) {
            const K::Triangle_3 &t = triangles[face(rng)];
            double a = unit(rng), b = unit(rng);
            if (a + b > 1)
                a = 1 - a, b = 1 - b;
            const auto off = direction();
            const double gap = 0.02 * unit(rng), len = 0.1 * unit(rng);
            std::array<double, 3> s;
            for (int k = 0; k < 3; ++k)
                s[k] = t[0][k] + a * (t[1][k] - t[0][k]) + b * (t[2][k] - t[0][k]) + gap * off[k];
            const auto v = direction();
            near.starts.push_back(s);
            near.ends.push_back({s[0] + len * v[0], s[1] + len * v[1], s[2] + len * v[2]});
            near.directions.push_back(v);
        }
    }

    core::Mesh mesh;
    CgalTriangles triangles;
    AabbBenchQueries sets[2];
};

// The torus sizes of the rows: 100k, 1M and 4M triangles.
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

struct AabbBenchTrees
{
    explicit AabbBenchTrees(AabbBenchData &data) : filter(&data.mesh), cgal(data.triangles.begin(), data.triangles.end())
    {
        cgal.build();
        cgal.accelerate_distance_queries();
    }
    AABBFilter filter;
    CgalTree cgal;
};

// One torus with the trees and surfaces its rows made, made at the first row of its size. The rows
// run size by size, so a new size frees the last one's: the 4M torus never stays beside the others.
struct AabbBenchSize
{
    long faces = 0;
    std::unique_ptr<AabbBenchData> data;
    std::unique_ptr<AabbBenchTrees> trees;
    std::unique_ptr<DynamicSurface> dynamicSurface;
    std::unique_ptr<AssistSurface> assistSurface;

    AabbBenchTrees &treesMade()
    {
        if (!trees)
            trees.reset(new AabbBenchTrees(*data));
        return *trees;
    }
};

AabbBenchSize &aabbBenchSize(long faces)
{
    static AabbBenchSize *size = new AabbBenchSize;  // kept to the end: no teardown after Qt's
    if (size->faces != faces) {
        size->assistSurface.reset();
        size->dynamicSurface.reset();
        size->trees.reset();
        size->data.reset();
        int nu = 0, nv = 0;
        aabbBenchGrid(faces, nu, nv);
        size->data.reset(new AabbBenchData(nu, nv));
        size->faces = faces;
    }
    return *size;
}

double aabbBenchMs(const std::function<void()> &round)
{
    const auto t0 = std::chrono::steady_clock::now();
    round();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Alternates rounds of ours and CGAL's; reports the fastest of each and their ratio. check, run
// once after the rounds and outside them, counts the queries whose answers differ.
void aabbBenchCompare(benchmark::State &state, const std::function<std::size_t()> &ours,
                      const std::function<std::size_t()> &cgal, const std::function<std::size_t()> &check = {})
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
    const std::size_t differ = check ? check() : std::size_t(answersOurs != answersCgal);
    state.counters["differ"] = double(differ);
    if (differ)
        state.SkipWithError("answers differ from CGAL's");
}

// The same squared distance up to the rounding of the two computations; a ray is searched as a
// segment 1000 units long, whose hit parameter carries that length's rounding (about 1e-9 here).
bool aabbBenchSame(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance * (1 + std::max(std::abs(a), std::abs(b)));
}

// The rows' torus, trees and query set: range(0) faces, range(1) the set.
struct AabbBenchRow
{
    explicit AabbBenchRow(benchmark::State &state)
        : size(aabbBenchSize(long(state.range(0)))), d(*size.data), t(size.treesMade()), q(d.sets[state.range(1)])
    {
    }
    AabbBenchSize &size;
    AabbBenchData &d;
    AabbBenchTrees &t;
    const AabbBenchQueries &q;
};

K::Point_3 cgalPoint(const std::array<double, 3> &p)
{
    return K::Point_3(p[0], p[1], p[2]);
}

// CGAL's first crossing of the ray from origin; its squared distance from origin, -1 for none (or
// a crossing along a face, which the torus's random queries do not meet).
double cgalRayHit(const CgalTree &tree, const K::Point_3 &origin, const K::Ray_3 &ray)
{
    const auto hit = tree.first_intersection(ray);
    if (!hit)
        return -1;
    if (const K::Point_3 *p = boost::get<K::Point_3>(&hit->first))
        return CGAL::squared_distance(origin, *p);
    return 0;
}

void BM_RayFirstHit(benchmark::State &state)
{
    AabbBenchRow r(state);
    auto ours = [&](int i, SurfaceHit &hit) {
        const auto &s = r.q.starts[i], &v = r.q.directions[i];
        const double ray[6] = {s[0], s[1], s[2], v[0], v[1], v[2]};
        return r.t.filter.intersectRayNearest(ray, hit);
    };
    auto cgal = [&](int i) {
        const auto &v = r.q.directions[i];
        const K::Point_3 s = cgalPoint(r.q.starts[i]);
        return cgalRayHit(r.t.cgal, s, K::Ray_3(s, K::Vector_3(v[0], v[1], v[2])));
    };
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                SurfaceHit hit;
                n += ours(i, hit);
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                const auto &s = r.q.starts[i], &v = r.q.directions[i];
                const K::Ray_3 ray(K::Point_3(s[0], s[1], s[2]), K::Vector_3(v[0], v[1], v[2]));
                n += bool(r.t.cgal.first_intersection(ray));
            }
            return n;
        },
        [&] {
            std::size_t differ = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                SurfaceHit hit;
                const bool found = ours(i, hit);
                const double expected = cgal(i);
                differ += found != (expected >= 0) || (found && !aabbBenchSame(hit.distanceSquared, expected, 1e-6));
            }
            return differ;
        });
}

// CGAL's nearest crossing of a segment: the first along the ray from its start, within its length.
void BM_SegmentNearest(benchmark::State &state)
{
    AabbBenchRow r(state);
    auto cgal = [&](int i) {
        const K::Point_3 ps = cgalPoint(r.q.starts[i]), pe = cgalPoint(r.q.ends[i]);
        const double d = cgalRayHit(r.t.cgal, ps, K::Ray_3(ps, pe));
        return d <= CGAL::squared_distance(ps, pe) ? d : -1;
    };
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                SurfaceHit hit;
                n += r.t.filter.intersectNearest(r.q.starts[i].data(), r.q.ends[i].data(), hit, false);
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                const auto &s = r.q.starts[i], &e = r.q.ends[i];
                const K::Point_3 ps(s[0], s[1], s[2]), pe(e[0], e[1], e[2]);
                const auto hit = r.t.cgal.first_intersection(K::Ray_3(ps, pe));
                if (!hit)
                    continue;
                if (const K::Point_3 *p = boost::get<K::Point_3>(&hit->first))
                    n += CGAL::squared_distance(ps, *p) <= CGAL::squared_distance(ps, pe);
                else
                    ++n;
            }
            return n;
        },
        [&] {
            std::size_t differ = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                SurfaceHit hit;
                const bool found = r.t.filter.intersectNearest(r.q.starts[i].data(), r.q.ends[i].data(), hit, false);
                const double expected = cgal(i);
                differ += found != (expected >= 0) || (found && !aabbBenchSame(hit.distanceSquared, expected));
            }
            return differ;
        });
}

void BM_SegmentAny(benchmark::State &state)
{
    AabbBenchRow r(state);
    auto ours = [&](int i) {
        SurfaceHit hit;
        return r.t.filter.intersectFirst(r.q.starts[i].data(), r.q.ends[i].data(), hit, false);
    };
    auto cgal = [&](int i) {
        return r.t.cgal.do_intersect(K::Segment_3(cgalPoint(r.q.starts[i]), cgalPoint(r.q.ends[i])));
    };
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                n += ours(i);
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                n += cgal(i);
            return n;
        },
        [&] {
            std::size_t differ = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                differ += ours(i) != cgal(i);
            return differ;
        });
}

void BM_SegmentAll(benchmark::State &state)
{
    AabbBenchRow r(state);
    using CgalHits = std::vector<CgalTree::Intersection_and_primitive_id<K::Segment_3>::Type>;
    auto ours = [&](int i, std::vector<SurfaceHit> &hits) {
        hits.clear();
        r.t.filter.intersect(r.q.starts[i].data(), r.q.ends[i].data(), hits, false);
        return hits.size();
    };
    auto cgal = [&](int i, CgalHits &hits) {
        hits.clear();
        r.t.cgal.all_intersections(K::Segment_3(cgalPoint(r.q.starts[i]), cgalPoint(r.q.ends[i])),
                                   std::back_inserter(hits));
        return hits.size();
    };
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            std::vector<SurfaceHit> hits;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                n += ours(i, hits);
            return n;
        },
        [&] {
            std::size_t n = 0;
            CgalHits hits;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                n += cgal(i, hits);
            return n;
        },
        [&] {
            // The same faces crossed, compared as sorted lists of face indices.
            std::size_t differ = 0;
            std::vector<SurfaceHit> hits;
            CgalHits cgalHits;
            std::vector<std::size_t> a, b;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                ours(i, hits);
                cgal(i, cgalHits);
                a.clear();
                b.clear();
                for (const SurfaceHit &h : hits)
                    a.push_back(h.face);
                for (const auto &h : cgalHits)
                    b.push_back(std::size_t(h.second - r.d.triangles.begin()));
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                differ += a != b;
            }
            return differ;
        });
}

// A whole build of each tree over the torus; ours also ranks every face by the node tree's
// split rule. CGAL's is its box tree alone, without the search tree for distance queries:
// rebuild() clears, inserts the primitives and builds. Run before the size's query rows make
// their trees, so only the torus stays beside the two built here.
void BM_Build(benchmark::State &state)
{
    auto &d = *aabbBenchSize(long(state.range(0))).data;
    AABBFilter filter(&d.mesh);
    CgalTree cgal;
    aabbBenchCompare(
        state, [&] { return std::size_t(filter.build()); },
        [&] {
            cgal.rebuild(d.triangles.begin(), d.triangles.end());
            return std::size_t(cgal.size() > 0);
        });
}

// Both surfaces build their search tree at the first query, as CGAL's is built before the rounds.
// One surface of the size at a time: the other is freed first.
template <class Surface, class Other>
Surface &closestPointSurface(std::unique_ptr<Surface> &kept, std::unique_ptr<Other> &other, core::Mesh &mesh)
{
    other.reset();
    if (!kept)
        kept.reset(new Surface(&mesh, true, false));
    return *kept;
}

// One round of the nearest-face queries on each side; the count of those that found a face. The
// check compares each query's least distance with CGAL's.
template <class Surface>
void closestPointRow(benchmark::State &state, AabbBenchRow &r, Surface &surface)
{
    {
        surface.updateBroadPhase();
        std::uint64_t face = 0;
        surface.nearestTriangle(core::Point3d(0, 0, 0), face);
    }
    auto ours = [&](int i, std::uint64_t &face) {
        const auto &p = r.q.starts[i];
        return surface.nearestTriangle(core::Point3d(p[0], p[1], p[2]), face);
    };
    auto cgal = [&](int i) { return r.t.cgal.closest_point_and_primitive(cgalPoint(r.q.starts[i])); };
    aabbBenchCompare(
        state,
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                std::uint64_t face = 0;
                ours(i, face);
                n += face != kNoSurfaceFace;
            }
            return n;
        },
        [&] {
            std::size_t n = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i)
                n += cgal(i).second != r.d.triangles.end();
            return n;
        },
        [&] {
            std::size_t differ = 0;
            for (int i = 0; i < kAabbBenchQueries; ++i) {
                std::uint64_t face = 0;
                const double distance = ours(i, face);
                const double expected = std::sqrt(CGAL::squared_distance(cgalPoint(r.q.starts[i]), cgal(i).first));
                differ += face == kNoSurfaceFace || std::abs(distance - expected) > 1e-6;
            }
            return differ;
        });
}

void BM_ClosestPoint(benchmark::State &state)
{
    AabbBenchRow r(state);
    closestPointRow(state, r, closestPointSurface(r.size.dynamicSurface, r.size.assistSurface, r.d.mesh));
}

// The assist surface's nearest triangle, over its own copy of the mesh and its triangle grid.
void BM_AssistClosestPoint(benchmark::State &state)
{
    AabbBenchRow r(state);
    closestPointRow(state, r, closestPointSurface(r.size.assistSurface, r.size.dynamicSurface, r.d.mesh));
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

// Size by size, so that one torus is alive at a time; the build first, before the trees the
// query rows keep.
[[maybe_unused]] const bool aabbBenchRegistered = [] {
    using Row = void (*)(benchmark::State &);
    const std::pair<const char *, Row> rows[] = {{"BM_RayFirstHit", BM_RayFirstHit},
                                                  {"BM_SegmentNearest", BM_SegmentNearest},
                                                  {"BM_SegmentAny", BM_SegmentAny},
                                                  {"BM_SegmentAll", BM_SegmentAll},
                                                  {"BM_ClosestPoint", BM_ClosestPoint},
                                                  {"BM_AssistClosestPoint", BM_AssistClosestPoint}};
    for (const long faces : {100000L, 1000000L, 4000000L}) {
        benchmark::RegisterBenchmark("BM_Build", BM_Build)
            ->Arg(faces)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const auto &row : rows)
            for (const long set : {0L, 1L})
                benchmark::RegisterBenchmark(row.first, row.second)
                    ->Args({faces, set})
                    ->Iterations(3)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
    }
    for (const long faces : {100000L, 1000000L, 4000000L})
        benchmark::RegisterBenchmark("BM_BuildMemory", BM_BuildMemory)->Arg(faces)->Iterations(1);
    return true;
}();
