// The nearest-vertex indexes and the mesh projector against references measured in the same
// run: nanoflann and ANN used directly, brute force over all points, and the brute-force
// projection over all faces. "vs_<ref>" is the time per operation over the reference's.
#include "dental/AnnSearch.h"
#include "dental/MeshProjector.h"
#include "dental/SmartAnn.h"
#include "mesh/Mesh.h"
#include <ANN/ANN.h>
#include <benchmark/benchmark.h>
#include <nanoflann.hpp>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>

namespace {

using P = core::Point3<float>;
using Clock = std::chrono::steady_clock;
// kK also sizes the fixed result arrays handed to nanoflann and ANN, so no search here may ask for
// more than kK neighbours.
constexpr int kPoints = 100000;
constexpr int kQueries = 2000;
constexpr int kK = 8;

// The fixed seed gives the same cloud on each run of a build, with coordinates from -10 up to 10.
// The order in which the three draws are evaluated is left to the compiler, so another one may
// swap coordinates.
std::vector<P> cloud(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-10, 10);
    std::vector<P> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(u(rng), u(rng), u(rng));
    return out;
}

// Built on the first call and kept until exit, so trees and adaptors may hold its address.
const std::vector<P> &points()
{
    static const std::vector<P> p = cloud(kPoints, 1u);
    return p;
}

// Another seed than that of points(), so the queries are not simply the first points of the
// indexed cloud.
const std::vector<P> &queries()
{
    static const std::vector<P> q = cloud(kQueries, 2u);
    return q;
}

// Seconds per call of f, the best of three runs of n calls.
double secondsPer(int n, const std::function<void(int)> &f)
{
    // Starts above any real time, so the first run replaces it. f is called 3 * n times in all,
    // with i going from 0 to n - 1 in each run, so whatever it captures must stand being used
    // again.
    double best = 1e30;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            f(i);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() / n);
    }
    return best;
}

// Lets nanoflann read the points in place: it holds only a pointer, so the vector must outlive the
// trees built over it and must not be resized meanwhile.
struct Cloud
{
    const std::vector<P> *p;
    size_t kdtree_get_point_count() const { return p->size(); }
    float kdtree_get_pt(size_t i, size_t d) const { return (*p)[i][int(d)]; }
    // False tells nanoflann to work out the bounding box from the points itself.
    template <class B> bool kdtree_get_bbox(B &) const { return false; }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3, size_t>;

// Measured on the first call and remembered, so the benchmarks that divide by it share one figure.
// It times 20 queries in three runs, each filling a fresh list of 100,000 distances, and that
// allocation is part of the time.
double bruteForceQuery()
{
    static const double s = secondsPer(20, [](int i) {
        const P &q = queries()[size_t(i)];
        std::vector<std::pair<float, int>> d;
        d.reserve(points().size());
        for (size_t j = 0; j < points().size(); ++j)
            d.emplace_back((points()[j] - q).squaredNorm(), int(j));
        // Only the first kK pairs are put in order; pairs compare by distance first and then by
        // index, so equal distances go to the lower index.
        std::partial_sort(d.begin(), d.begin() + kK, d.end());
        benchmark::DoNotOptimize(d.data());
    });
    return s;
}

double nanoflannQuery()
{
    // The tree is made inside the initializer but before secondsPer starts, so the remembered
    // figure holds queries only. The adaptor c is declared ahead of the tree because the tree
    // refers to it.
    static const double s = [] {
        Cloud c{&points()};
        Tree tree(3, c, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        return secondsPer(kQueries, [&](int i) {
            size_t idx[kK];
            float dist[kK];
            // The address of the first coordinate stands for the whole point, which relies on x, y
            // and z lying next to each other as floats.
            tree.knnSearch(&queries()[size_t(i)][0], kK, idx, dist);
            benchmark::DoNotOptimize(idx);
        });
    }();
    return s;
}

double annQuery()
{
    // ANN wants its own point array, so the cloud is copied into one first. The tree refers to
    // that array instead of copying it, so pa is released only after the last query.
    static const double s = [] {
        ANNpointArray pa = annAllocPts(kPoints, 3);
        for (int i = 0; i < kPoints; ++i)
            for (int c = 0; c < 3; ++c)
                pa[i][c] = points()[size_t(i)][c];
        ANNkd_tree tree(pa, kPoints, 3, 1);
        ANNpoint q = annAllocPt(3);
        // Copying the query into ANN's own point is inside the timed call, as a user of ANN would
        // have to pay for it too.
        const double t = secondsPer(kQueries, [&](int i) {
            ANNidx idx[kK];
            ANNdist dist[kK];
            for (int c = 0; c < 3; ++c)
                q[c] = queries()[size_t(i)][c];
            // An error bound of 0.0 asks for the exact neighbours, which keeps the comparison with
            // an exact search fair.
            tree.annkSearch(q, kK, idx, dist, 0.0);
            benchmark::DoNotOptimize(idx);
        });
        annDeallocPt(q);
        annDeallocPts(pa);
        return t;
    }();
    return s;
}

void SmartAnnQuery8(benchmark::State &state)
{
    SmartAnn index;
    index.build(points());
    std::vector<int> idx;
    std::vector<float> dist;
    size_t i = 0;
    for (auto _ : state) {
        // The library picks the number of iterations, so the index wraps round after kQueries.
        index.search(queries()[i++ % kQueries], kK, idx, dist);
        benchmark::DoNotOptimize(idx.data());
    }
    // Timed again with secondsPer, not taken from the loop above, so that both sides of the ratios
    // below are measured the same way.
    const double mine = secondsPer(kQueries, [&](int j) { index.search(queries()[size_t(j)], kK, idx, dist); });
    state.counters["vs_nanoflann"] = mine / nanoflannQuery();
    state.counters["vs_brute_force"] = mine / bruteForceQuery();
}

// 10,000 random queries per round of each kind: 0 the nearest point, 1 the eight nearest, 2 every
// point within 0.6 (about eleven), SmartAnn into the caller's reused lists and nanoflann's tree
// over the same points asked directly, in seven alternating rounds; each side's figure is its
// fastest round.
void SmartAnnVsNanoflann(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const unsigned k = kind == 0 ? 1u : unsigned(kK);
    const float radius = 0.6f;
    // Static, so the three kinds ask the same 10,000 queries.
    static const std::vector<P> many = cloud(10000, 3u);
    SmartAnn index;
    index.build(points());
    Cloud c{&points()};
    Tree tree(3, c, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    std::vector<int> idx;
    std::vector<float> dist;
    std::vector<std::pair<int, float>> found;
    std::vector<std::pair<size_t, float>> matches;
    size_t oursFound = 0, theirsFound = 0;
    auto ours = [&] {
        size_t n = 0;
        // Sums the counts the searches return. With 100,000 points to choose from, nanoflann's
        // side comes to 10,000 for kind 0 and 80,000 for kind 1, which this sum must match.
        for (const P &q : many)
            n += size_t(kind == 2 ? index.searchRadius(q, radius, found) : index.search(q, k, idx, dist));
        return n;
    };
    auto theirs = [&] {
        size_t n = 0;
        for (const P &q : many) {
            if (kind == 2) {
                // nanoflann's L2 metric works in squared distances, so the radius goes in squared,
                // 0.36 for 0.6, while SmartAnn above takes it plain. At 12.5 points per unit
                // volume, a ball of that radius holds about 11.3 points.
                n += tree.radiusSearch(&q[0], radius * radius, matches, nanoflann::SearchParams());
                continue;
            }
            size_t i[kK];
            float d[kK];
            n += tree.knnSearch(&q[0], k, i, d);
            benchmark::DoNotOptimize(i);
        }
        return n;
    };
    double mine = 1e30, ref = 1e30;
    for (auto _ : state)
        for (int round = 0; round < 7; ++round) {
            auto t0 = Clock::now();
            oursFound = ours();
            mine = std::min(mine, std::chrono::duration<double>(Clock::now() - t0).count());
            t0 = Clock::now();
            theirsFound = theirs();
            ref = std::min(ref, std::chrono::duration<double>(Clock::now() - t0).count());
        }
    // Compares the totals of the last round only: equal sums show that as many neighbours were
    // found, not that they are the same ones.
    if (oursFound != theirsFound)
        state.SkipWithError("the two found different counts");
    state.counters["ours_ms"] = mine * 1e3;
    state.counters["nanoflann_ms"] = ref * 1e3;
    state.counters["ratio"] = mine / ref;
    state.counters["found"] = double(oursFound);
}

void AnnSearchQuery8(benchmark::State &state)
{
    core::AnnSearch index;
    index.build(points());
    std::vector<int> idx;
    std::vector<float> dist;
    size_t i = 0;
    for (auto _ : state) {
        index.search(queries()[i++ % kQueries], kK, idx, dist);
        benchmark::DoNotOptimize(idx.data());
    }
    const double mine = secondsPer(kQueries, [&](int j) { index.search(queries()[size_t(j)], kK, idx, dist); });
    state.counters["vs_ann"] = mine / annQuery();
    state.counters["vs_brute_force"] = mine / bruteForceQuery();
}

// SmartAnn's build over 100k points against nanoflann's tree built over the same points, in seven
// alternating rounds after one warm-up build of each; each side's figure is its fastest round.
// SmartAnn keeps a snapshot of the points, so its build includes that copy.
void SmartAnnBuild(benchmark::State &state)
{
    Cloud c{&points()};
    auto ours = [] {
        SmartAnn index;
        index.build(points());
        // The index is destroyed before the lambda returns, so freeing it is part of the time; the
        // same holds for the tree in theirs.
        return index.size();
    };
    // nanoflann's constructor builds the tree.
    auto theirs = [&] {
        Tree tree(3, c, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        return size_t(tree.size(tree));
    };
    benchmark::DoNotOptimize(ours());
    benchmark::DoNotOptimize(theirs());
    double mine = 1e30, ref = 1e30;
    for (auto _ : state)
        for (int round = 0; round < 7; ++round) {
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(ours());
            mine = std::min(mine, std::chrono::duration<double>(Clock::now() - t0).count());
            t0 = Clock::now();
            benchmark::DoNotOptimize(theirs());
            ref = std::min(ref, std::chrono::duration<double>(Clock::now() - t0).count());
        }
    state.counters["ours_ms"] = mine * 1e3;
    state.counters["nanoflann_ms"] = ref * 1e3;
    state.counters["ratio"] = mine / ref;
}

void AnnSearchBuild(benchmark::State &state)
{
    for (auto _ : state) {
        core::AnnSearch index;
        index.build(points());
    }
    // Three runs of three builds each, apart from the loop above, whose time is the one the
    // library reports.
    const double mine = secondsPer(3, [](int) { core::AnnSearch index; index.build(points()); });
    // Allocating, filling and freeing ANN's point array count towards the reference along with the
    // tree.
    const double ref = secondsPer(3, [](int) {
        ANNpointArray pa = annAllocPts(kPoints, 3);
        for (int i = 0; i < kPoints; ++i)
            for (int c = 0; c < 3; ++c)
                pa[i][c] = points()[size_t(i)][c];
        { ANNkd_tree tree(pa, kPoints, 3, 1); }
        // The tree's own block has closed by now, so it is gone before the points it refers to.
        annDeallocPts(pa);
    });
    state.counters["vs_ann"] = mine / ref;
}

// A wavy grid of about 10^5 faces.
std::shared_ptr<core::Mesh> wavyGrid(std::vector<P> &pts, std::vector<int> &corners)
{
    const int n = 224; // 2 * 224^2 = 100,352 faces
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            pts.emplace_back(float(i), float(j), 2.0f * std::sin(0.1f * i) * std::cos(0.13f * j));
    // Matches the order in which the points were added, row by row with 225 to a row: at(3, 2) is
    // 453.
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    // Each cell gives two triangles that share a diagonal and turn the same way; the first cell
    // gives 0, 1, 226 and 0, 226, 225.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            corners.insert(corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                           at(i + 1, j + 1), at(i, j + 1)});
    auto m = std::make_shared<core::Mesh>();
    m->addVertex(pts);
    m->addFace(corners);
    m->dirtyMesh(0x37);
    return m;
}

void ProjectorProject(benchmark::State &state)
{
    std::vector<P> pts;
    std::vector<int> corners;
    auto mesh = wavyGrid(pts, corners);
    core::MeshProjector projector(mesh.get());
    std::mt19937 rng(5u);
    // Keeps the queries at least one cell inside the grid, which spans 0 to 224, and at heights on
    // both sides of the surface, which stays within -2 and 2.
    std::uniform_real_distribution<float> u(1, 223), h(-3, 3);
    std::vector<P> q;
    for (int i = 0; i < 500; ++i)
        q.emplace_back(u(rng), u(rng), h(rng));
    P out;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(projector.project(q[i++ % q.size()], out));
    const double mine = secondsPer(int(q.size()), [&](int j) { projector.project(q[size_t(j)], out); });
    // Only five queries per run, as each one visits all 100,352 faces. It works on pts and
    // corners, the same lists the mesh was filled from.
    const double ref = secondsPer(5, [&](int j) {
        float best = 1e11f;
        int face = -1;
        for (size_t f = 0; f + 2 < corners.size(); f += 3) {
            P foot;
            float d = 0;
            // d is looked at only when projectToFace returns true; on equal distances the earlier
            // face stays.
            if (core::MeshProjector::projectToFace(q[size_t(j)],
                                                   {pts[size_t(corners[f])], pts[size_t(corners[f + 1])],
                                                    pts[size_t(corners[f + 2])]},
                                                   foot, d)
                && d < best) {
                best = d;
                face = int(f / 3);
            }
        }
        benchmark::DoNotOptimize(face);
    });
    state.counters["vs_brute_force"] = mine / ref;
}

} // namespace

// One iteration is enough, since the function runs its own seven rounds.
BENCHMARK(SmartAnnBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnSearchBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(SmartAnnQuery8);
// 0: k = 1, 1: k = 8, 2: radius; ratio = SmartAnn / nanoflann.
BENCHMARK(SmartAnnVsNanoflann)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(AnnSearchQuery8);
BENCHMARK(ProjectorProject);
BENCHMARK_MAIN();
