// Build time, size and depth of both OBB hierarchies over random triangle soups; both builds on a
// closed 1,000,000-triangle mesh against CGAL's AABB_tree build of the same triangles, in
// alternating rounds (fastest round of each, ratio = ours / CGAL's), ours on all threads and on
// one; and the separation and clearance queries against the brute-force loop over all triangle
// pairs measured in the same run (reported as vs_brute, query time over brute-force time).
#include "mesh/Mesh.h"
#include "spatial/OBBModel.h"
#include "spatial/ObbTree.h"
#include "spatial/Proximity.h"
#include <benchmark/benchmark.h>
#include <omp.h>
#ifdef ZY_OBB_BENCH_CGAL
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times two OBB hierarchies on generated meshes: random soups with fixed seeds, so runs repeat,
// and, with ZY_OBB_BENCH_CGAL defined, one torus shared by the comparison rows. Meshes and tree
// objects are made outside the timed loops. The trees are given raw mesh pointers, so the mesh is
// held for the whole function. Build benchmarks call build() repeatedly on one object and read
// their counters from the last build. The query benchmark builds both models, measures brute force
// once, and uses that distance as the basis of its clearance tolerance.
std::shared_ptr<core::Mesh> obbBenchSoup(int n, unsigned seed, float offset = 0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    // The cube root keeps the density constant as n grows: 1000 triangles get a half-width of 10,
    // and 1,000,000 get 100.
    const float extent = 10.0f * std::cbrt(float(n) / 1000.0f);
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    points.reserve(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        const core::Point3f c(u(rng) * extent + offset, u(rng) * extent, u(rng) * extent);
        for (int k = 0; k < 3; ++k) {
            // The index must be taken before the point is pushed. No vertex is shared, so triangle
            // i owns vertices 3i to 3i + 2.
            corners.push_back(int(points.size()));
            points.push_back(c + core::Point3f(u(rng), u(rng), u(rng)));
        }
    }
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

template <typename Nodes>
int obbBenchDepth(const Nodes &nodes)
{
    // An explicit stack of node and depth replaces recursion. The root is node 0 at depth 1, so a
    // tree of one leaf reports 1; the node array must not be empty.
    std::vector<std::pair<int, int>> todo{{0, 1}};
    int depth = 0;
    while (!todo.empty()) {
        const auto [b, d] = todo.back();
        todo.pop_back();
        depth = std::max(depth, d);
        const int c = nodes[size_t(b)].firstChild;
        // A negative firstChild marks a leaf. Otherwise the two children lie next to each other,
        // which is why c + 1 needs no link of its own.
        if (c >= 0) {
            todo.push_back({c, d + 1});
            todo.push_back({c + 1, d + 1});
        }
    }
    return depth;
}

void BM_OBBModelBuild(benchmark::State &state)
{
    auto mesh = obbBenchSoup(int(state.range(0)), 1);
    core::OBBModel model(mesh.get());
    for (auto _ : state)
        model.build();
    state.counters["depth"] = obbBenchDepth(model.nodes());
    state.counters["bytes"] = double(model.memoryUse());
}

void BM_ObbTreeBuild(benchmark::State &state)
{
    auto mesh = obbBenchSoup(int(state.range(0)), 1);
    pv::ObbTree tree(mesh.get());
    for (auto _ : state)
        tree.build();
    state.counters["depth"] = obbBenchDepth(tree.nodes());
    // Counts the elements in use, not the reserved capacity of the two arrays.
    state.counters["bytes"] = double(tree.nodes().size() * sizeof(pv::ObbTree::Node) +
                                     tree.triangles().size() * sizeof(pv::ObbTree::TriangleRef));
}

BENCHMARK(BM_OBBModelBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObbTreeBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#ifdef ZY_OBB_BENCH_CGAL
using ObbCgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using ObbCgalTriangles = std::vector<ObbCgalKernel::Triangle_3>;
using ObbCgalTree = CGAL::AABB_tree<
    CGAL::AABB_traits<ObbCgalKernel, CGAL::AABB_triangle_primitive<ObbCgalKernel, ObbCgalTriangles::const_iterator>>>;

// A closed, bumpy torus: rings x segments quads, two triangles each, shared vertices.
struct ObbBenchClosedMesh
{
    ObbBenchClosedMesh(int rings, int segments)
    {
        std::vector<core::Point3f> grid;
        grid.reserve(size_t(rings) * size_t(segments));
        for (int r = 0; r < rings; ++r) {
            const double a = 2 * M_PI * r / rings, ca = std::cos(a), sa = std::sin(a);
            for (int s = 0; s < segments; ++s) {
                const double b = 2 * M_PI * s / segments;
                // The tube radius stays between 0.32 and 0.38, so w is at least 0.62 and the
                // surface keeps clear of the axis. Whole multiples of a and b make the bumps match
                // where the rings and segments wrap.
                const double tube = 0.35 + 0.03 * std::sin(5 * a + 3 * b);
                const double w = 1 + tube * std::cos(b);
                grid.emplace_back(float(w * ca), float(w * sa), float(tube * std::sin(b)));
            }
        }
        std::vector<int> faces;
        faces.reserve(size_t(rings) * size_t(segments) * 6);
        for (int r = 0; r < rings; ++r) {
            // The last ring joins the first by index, 999 to 0 for 1000 rings, so the seam has no
            // duplicate vertices.
            const int r1 = (r + 1) % rings;
            for (int s = 0; s < segments; ++s) {
                const int s1 = (s + 1) % segments;
                const int q[4] = {r * segments + s, r1 * segments + s, r1 * segments + s1, r * segments + s1};
                // Both halves share the diagonal q[0] to q[2] and keep the same winding. 1000
                // rings of 500 quads give 1,000,000 triangles.
                faces.insert(faces.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
            }
        }
        mesh.addVertex(grid);
        mesh.addFace(faces);
        triangles.reserve(faces.size() / 3);
        auto corner = [&](size_t i) {
            // Reads the same floats that went into the mesh. Widening them to double is exact, so
            // both sides build over identical coordinates.
            const core::Point3f &p = grid[size_t(faces[i])];
            return ObbCgalKernel::Point_3(p[0], p[1], p[2]);
        };
        for (size_t i = 0; i < faces.size(); i += 3)
            triangles.emplace_back(corner(i), corner(i + 1), corner(i + 2));
    }

    core::Mesh mesh;
    // CGAL's primitives refer to these triangles through iterators, so the vector must not change
    // while a tree over it exists.
    ObbCgalTriangles triangles;
};

// The first call pays for generating the mesh; callers make it before their timed loop, and later
// rows reuse the same data.
ObbBenchClosedMesh &obbBenchClosedMesh()
{
    static ObbBenchClosedMesh *data = new ObbBenchClosedMesh(1000, 500); // kept to the end of the run
    return *data;
}

double obbBenchMsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The OpenMP threads of our builds for one row: range(0), 0 for all; CGAL's build is serial.
struct ObbBenchThreads
{
    explicit ObbBenchThreads(int threads) : saved(omp_get_max_threads())
    {
        if (threads > 0)
            omp_set_num_threads(threads);
    }
    // Restores the saved limit, so a one-thread row does not slow the benchmarks that run after
    // it.
    ~ObbBenchThreads() { omp_set_num_threads(saved); }
    int saved;
};

// One round of ours and one of CGAL's per iteration; the fastest of each and their ratio. Each
// side frees one tree in its time: our build() lets the previous build's arrays go first, CGAL's
// tree goes at the end of its block.
template <class Build>
void obbBenchAgainstCgal(benchmark::State &state, Build &&ours)
{
    // Must stay alive through the loop, as its destructor ends the thread limit. The counter below
    // then shows the limit in force.
    const ObbBenchThreads threads(int(state.range(0)));
    state.counters["threads"] = omp_get_max_threads();
    const ObbCgalTriangles &triangles = obbBenchClosedMesh().triangles;
    double bestOurs = 1e300, bestCgal = 1e300;
    size_t cgalSize = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours();
        const double a = obbBenchMsSince(t0);
        const auto t1 = std::chrono::steady_clock::now();
        {
            ObbCgalTree tree(triangles.begin(), triangles.end());
            // The constructor only takes in the primitives; the explicit call builds the hierarchy
            // inside the timed block instead of at a first query.
            tree.build();
            cgalSize = tree.size();
        }
        const double b = obbBenchMsSince(t1);
        bestOurs = std::min(bestOurs, a);
        bestCgal = std::min(bestCgal, b);
        // The library expects seconds. Only our time is passed on, so the row's reported time
        // leaves CGAL's half of the round out.
        state.SetIterationTime(a / 1000.0);
    }
    state.counters["ours_ms"] = bestOurs;
    state.counters["cgal_ms"] = bestCgal;
    // Below 1 means ours is faster: 80 ms against 100 ms gives 0.8.
    state.counters["ratio"] = bestOurs / bestCgal;
    state.counters["cgal_primitives"] = double(cgalSize);
}

void BM_OBBModelBuildVsCgal(benchmark::State &state)
{
    core::OBBModel model(&obbBenchClosedMesh().mesh);
    obbBenchAgainstCgal(state, [&model] { model.build(); });
    state.counters["faces"] = model.numFaces();
}

void BM_ObbTreeBuildVsCgal(benchmark::State &state)
{
    pv::ObbTree tree(&obbBenchClosedMesh().mesh);
    obbBenchAgainstCgal(state, [&tree] { tree.build(); });
    state.counters["faces"] = double(tree.triangles().size());
}

// Ours on all threads (0) and on one.
void obbBenchCgalRows(benchmark::internal::Benchmark *b)
{
    // Manual time is needed for SetIterationTime to count, and the fixed count gives each row
    // three alternating rounds.
    b->ArgName("threads")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OBBModelBuildVsCgal)->Apply(obbBenchCgalRows);
BENCHMARK(BM_ObbTreeBuildVsCgal)->Apply(obbBenchCgalRows);
#endif

double obbBenchBrute(core::OBBModel &a, core::OBBModel &b)
{
    // Stays at 1e300 if either model has no faces. Otherwise each pair is tested, 1,000,000 calls
    // for two models of 1000 triangles. P and Q are filled in by the call but not used here.
    double best = 1e300;
    double p[3][3], q[3][3], P[3], Q[3];
    for (const auto &fa : a.faces()) {
        a.corners(fa, p);
        for (const auto &fb : b.faces()) {
            b.corners(fb, q);
            best = std::min(best, core::proxTriangleDistance(p, q, P, Q));
        }
    }
    return best;
}

// range(0): triangles per model; range(1): 0 separation, 1 clearance; range(2): queue size.
void BM_ObbDistanceQuery(benchmark::State &state)
{
    const int n = int(state.range(0));
    // The shift along x keeps the soups apart. At n = 1000 the first ends at or before x = 11 and
    // the second starts at or after 14, so the distance is not zero.
    auto m1 = obbBenchSoup(n, 2), m2 = obbBenchSoup(n, 3, 25.0f * std::cbrt(float(n) / 1000.0f));
    core::OBBModel a(m1.get()), b(m2.get());
    a.build();
    b.build();
    // Identity rotation and zero translation leave both models in mesh coordinates, where the
    // brute-force distance was measured.
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, O[3] = {0, 0, 0};
    const auto t0 = std::chrono::steady_clock::now();
    const double brute = obbBenchBrute(a, b);
    const double bruteSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int boxTests = 0, triangleTests = 0;
    const auto q0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (state.range(1) == 0) {
            core::OBB_SeparationResult r;
            core::OBB_Separation(&r, I, O, &a, I, O, &b, 0, 0, int(state.range(2)));
            boxTests = r.box_tests;
            triangleTests = r.triangle_tests;
            benchmark::DoNotOptimize(r.distance);
        } else {
            core::OBB_ClearanceResult r;
            // The tolerance lies 1% above the brute-force distance: 3 becomes 3.03. Few pairs can
            // then be close enough, which makes a yes hard to reach early.
            core::OBB_Clearance(&r, I, O, &a, I, O, &b, brute * 1.01, int(state.range(2)));
            boxTests = r.box_tests;
            triangleTests = r.triangle_tests;
            benchmark::DoNotOptimize(r.within_tolerance);
        }
    }
    // Averages over all iterations, while brute force was timed in a single pass.
    const double querySeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - q0).count() / double(state.iterations());
    // These are the counts of the last query; each iteration repeats the same query on the same
    // models.
    state.counters["box_tests"] = boxTests;
    state.counters["triangle_tests"] = triangleTests;
    state.counters["vs_brute"] = querySeconds / bruteSeconds;
}

BENCHMARK(BM_ObbDistanceQuery)
    ->ArgsProduct({{200, 1000}, {0, 1}, {0, 64}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
