// The quick grid: build time and allocated cells against extent over average edge length,
// box queries against a brute-force overlap loop on the same boxes, and the self-intersection
// search (tracing off) against testing every edge with every triangle.
#include "SurfaceGridFixtures.h"
#include "spatial/QuickGridFilter.h"
#include "surface/AssistSurface.h"
#include "surface/BroadPhase.h"
#include "surface/CellGrid.h"
#include "surface/CollisionTests.h"
#include <benchmark/benchmark.h>

using namespace surfgridtest;

namespace {

// A sloped strip nx vertices long and 8 wide: extent over edge length about nx.
std::shared_ptr<core::Mesh> benchStrip(int nx)
{
    // Eight vertices across give 7 rows of quads, so the strip has 14 * (nx - 1) triangles: 686
    // for nx = 50 and 13986 for nx = 1000.
    const int ny = 8;
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            points.push_back({float(i), float(j), float(0.3 * i)});
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            // Vertices are stored row by row. With nx = 50, i = 3, j = 2, a is 103 and the quad is
            // 103, 104, 154, 153, cut along 103-154 into two triangles of the same winding.
            const int a = j * nx + i;
            corners.insert(corners.end(), {a, a + 1, a + nx + 1, a, a + nx + 1, a + nx});
        }
    return meshOf(points, corners);
}

void BM_QuickGridBuild(benchmark::State &state)
{
    auto mesh = benchStrip(int(state.range(0)));
    // Done ahead of the loop, so the time of this call stays out of the build row.
    mesh->getAverEdgeLength(true);
    QuickGridFilter grid(mesh.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.build());
    // Read after the loop, so the cells are those of the last build. The cast gives null if the
    // surface holds another kind of broad phase, and the counter then reads 0.
    auto *broad = dynamic_cast<BroadPhaseGrid *>(grid.surface()->broadPhase());
    state.counters["cells"] = double(broad ? broad->triangleGrid().cellCount() : 0);
    state.counters["faces"] = double(mesh->face.size());
}
BENCHMARK(BM_QuickGridBuild)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// ids, lowers and uppers run in parallel, one entry per box. Each id equals its index, which is
// why the brute-force loop may push the index where the grid query works with ids.
struct BenchBoxes
{
    std::vector<std::uint64_t> ids;
    std::vector<Point3d> lowers, uppers, queries;
};

// Filled on first use and shared by both box rows. The fixed seed and the order of the draws
// decide the boxes and queries, so an added or moved draw changes the data behind both rows.
const BenchBoxes &benchBoxes()
{
    static const BenchBoxes boxes = [] {
        BenchBoxes b;
        std::mt19937 rng(1);
        for (std::uint64_t i = 0; i < 20000; ++i) {
            b.ids.push_back(i);
            b.lowers.push_back(randomPoint(rng, 0, 100));
            b.uppers.push_back(b.lowers.back() + randomPoint(rng, 0, 1));
        }
        for (int q = 0; q < 256; ++q)
            b.queries.push_back(randomPoint(rng, 0, 100));
        return b;
    }();
    return boxes;
}

void BM_GridBoxQuery(benchmark::State &state)
{
    const BenchBoxes &b = benchBoxes();
    CellGrid grid;
    // Built before the loop, so the row times queries alone.
    grid.build(b.ids, b.lowers, b.uppers, 1.0, 1e-4);
    std::vector<std::uint64_t> out;
    size_t q = 0;
    for (auto _ : state) {
        out.clear();
        // q keeps counting over the iterations and wraps after 256 queries: iteration 256 takes
        // query 0 again. The brute-force row steps the same way, so both see the same sequence.
        // Clearing out keeps its capacity, so later rounds seldom allocate.
        const Point3d &lo = b.queries[q++ % b.queries.size()];
        grid.query(lo, lo + Point3d(2, 2, 2), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GridBoxQuery);

void BM_BruteBoxOverlap(benchmark::State &state)
{
    const BenchBoxes &b = benchBoxes();
    std::vector<std::uint64_t> out;
    size_t q = 0;
    for (auto _ : state) {
        out.clear();
        const Point3d &lo = b.queries[q++ % b.queries.size()];
        // The same 2 x 2 x 2 box that the grid row asks for; change both together or the rows stop
        // being comparable.
        const Point3d hi = lo + Point3d(2, 2, 2);
        for (size_t i = 0; i < b.ids.size(); ++i)
            if (boxesOverlap(b.lowers[i], b.uppers[i], lo, hi))
                out.push_back(i);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BruteBoxOverlap);

std::shared_ptr<core::Mesh> benchPlantedSphere()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(10, 12, 2.0f, points, corners);
    // Taken before the insert, so base is the index of the first added vertex. The added triangle
    // has its own three vertices, one about 0.37 from the origin and two about 3.5 away, and
    // shares none with the sphere.
    const int base = int(points.size());
    points.insert(points.end(), {{0.3f, 0.1f, 0.2f}, {3.5f, 0.4f, 0.3f}, {3.4f, -0.5f, 0.1f}});
    corners.insert(corners.end(), {base, base + 1, base + 2});
    return meshOf(points, corners);
}

void BM_SelfIntersectionSearch(benchmark::State &state)
{
    auto mesh = benchPlantedSphere();
    QuickGridFilter grid(mesh.get());
    grid.build();
    std::vector<EdgeTriangleHit> hits;
    for (auto _ : state) {
        // Emptied each round, so the counter after the loop holds one search's hits and not their
        // sum.
        hits.clear();
        grid.findSelfIntersections(false, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
}
BENCHMARK(BM_SelfIntersectionSearch)->Unit(benchmark::kMicrosecond);

void BM_SelfIntersectionBrutePairs(benchmark::State &state)
{
    auto mesh = benchPlantedSphere();
    AssistSurface surface(mesh.get(), false, false);
    const NonDestructiveTriMesh &m = surface.connectivity();
    const auto &x = surface.positions;
    size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto &t : m.triangles)
            for (const auto &e : m.edges) {
                // An edge that shares a vertex with the triangle meets it there anyway, so it is
                // left out: edge {4, 7} is not tested against triangle {7, 8, 9}.
                if (e[0] == t[0] || e[0] == t[1] || e[0] == t[2] || e[1] == t[0] || e[1] == t[1] || e[1] == t[2])
                    continue;
                hits += ccd::segmentTriangleIntersect(x[e[0]], x[e[1]], x[t[0]], x[t[1]], x[t[2]], false, false);
            }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_SelfIntersectionBrutePairs)->Unit(benchmark::kMicrosecond);

} // namespace
