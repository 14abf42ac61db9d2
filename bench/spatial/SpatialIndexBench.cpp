// The kd-tree's build and segment picks on grids of 1e5 to 2e6 triangles, against trying every
// triangle in the same run; nanoflann's build over the triangle centres as a build yardstick;
// per-space rebuilds at 1, 2 and all threads against one whole-mesh rebuild.
#include "../mesh/MeshGrids.h"
#include "spatial/KdTree.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/SpacePartition.h"
#include <benchmark/benchmark.h>
#include <nanoflann.hpp>
#include <omp.h>
#include <random>
#include <vector>

namespace {

using namespace meshbench;
using core::Point3;

// Times kd-tree builds, segment picks and per-space rebuilds on wavy grids, with nanoflann and a
// loop over all faces as yardsticks. The wave stays within -3 and 3, while the pick segments run
// from z = 10 to -10. Both pick benchmarks draw their segments from the same seeded generator and
// report items per second, so their rates compare despite different counts. The space rebuild
// registers its space map and sets the dirty code before it calls build(), then withdraws the map
// and restores the thread limit.
float benchWave(int i, int j)
{
    return 3.0f * std::sin(0.05f * float(i)) * std::cos(0.07f * float(j));
}

core::Mesh &benchGrid(long faces)
{
    return *zyGrid(faces, benchWave);
}

std::vector<std::pair<Point3<double>, Point3<double>>> benchSegments(core::Mesh &mesh, int count)
{
    const core::Box3<float> &box = mesh.getBoundingBox();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(box.min[0], box.max[0]), y(box.min[1], box.max[1]);
    std::vector<std::pair<Point3<double>, Point3<double>>> out;
    // Braced lists evaluate left to right, so the sequence is fixed: on the same mesh, the 10
    // brute-force segments equal the first 10 of the 1000 used for the kd-tree.
    for (int i = 0; i < count; ++i)
        out.push_back({{x(rng), y(rng), 10.0}, {x(rng), y(rng), -10.0}});
    return out;
}

void BM_KdTreeBuild(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(state.range(0));
    core::KdTree tree(&mesh);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.build());
    state.counters["triangles"] = double(tree.triangles().size());
}

// The adaptor through which nanoflann reads the points. The index keeps a reference to it, so the
// cloud must outlive the tree.
struct CentreCloud
{
    std::vector<Point3<float>> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][int(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box &) const
    {
        // False tells nanoflann to compute the bounding box itself, which makes that part of the
        // measured build.
        return false;
    }
};
using CentreTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, CentreCloud>, CentreCloud, 3, size_t>;

void BM_NanoflannCentresBuild(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(state.range(0));
    CentreCloud cloud;
    for (const core::TFace &f : mesh.face)
        cloud.points.push_back((f.P(0) + f.P(1) + f.P(2)) / 3.0f);
    for (auto _ : state) {
        // Created inside the loop, so allocating and freeing the index count as well. Leaves hold
        // at most 4 points.
        CentreTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(4));
        tree.buildIndex();
        benchmark::ClobberMemory();
    }
}

void BM_KdTreePick(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(state.range(0));
    core::KdTree tree(&mesh);
    tree.build();
    const auto segments = benchSegments(mesh, 1000);
    std::vector<core::KdTreeHit> hits;
    for (auto _ : state)
        for (const auto &s : segments) {
            // Clearing keeps the capacity, so later picks seldom pay for allocation.
            hits.clear();
            tree.intersect(s.first, s.second, hits);
            benchmark::DoNotOptimize(hits.data());
        }
    state.SetItemsProcessed(state.iterations() * long(segments.size()));
}

// The same picks by trying every triangle.
void BM_BruteForcePick(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(state.range(0));
    const auto segments = benchSegments(mesh, 10);
    long found = 0;
    for (auto _ : state)
        for (const auto &s : segments) {
            const Point3<double> d = s.second - s.first;
            for (const core::TFace &f : mesh.face) {
                const Point3<double> a(f.P(0)), e1 = Point3<double>(f.P(1)) - a, e2 = Point3<double>(f.P(2)) - a;
                // Solves a + u*e1 + v*e2 = s.first + t*d with cross (^) and dot (*) products. For
                // a = 0, e1 = (1,0,0), e2 = (0,1,0) and a segment from (0.25,0.25,10) to
                // (0.25,0.25,-10), det is 20, u and v are 0.25 and t is 0.5: a hit.
                const Point3<double> p = d ^ e2;
                const double det = p * e1;
                // A segment parallel to the plane or a triangle without area would divide by about
                // zero. Using the absolute value keeps triangles facing either way.
                if (std::fabs(det) < 1e-12)
                    continue;
                const Point3<double> r = s.first - a, q = r ^ e1;
                const double u = (p * r) / det, v = (q * d) / det, t = (q * e2) / det;
                // The bounds are inclusive, so a hit on a shared edge can count for both
                // triangles.
                found += (u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1) ? 1 : 0;
            }
        }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * long(segments.size()));
}

// 16 spaces over runs of faces, rebuilt all (code 2) with the given threads; 0: all.
void BM_SpaceRebuild(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(1000000);
    mesh.addPara("BridgeId", 901);
    auto map = std::make_shared<SpaceMap>();
    const int faces = int(mesh.face.size());
    for (int s = 0; s < 16; ++s) {
        auto space = std::make_shared<SpaceInfo>();
        space->id = s;
        space->mesh = &mesh;
        // Each run ends where the next begins, so each face lands in exactly one space; 1,000,000
        // faces give 62,500 per space. Ascending order makes the end hint fit.
        for (int f = s * faces / 16; f < (s + 1) * faces / 16; ++f)
            space->faceSet.insert(space->faceSet.end(), f);
        (*map)[s] = space;
    }
    SpacePartition::SetSpaceMap("901", map);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(state.range(0) > 0 ? int(state.range(0)) : omp_get_num_procs());
    KdTreeSpace spaces(&mesh);
    mesh.addPara("__DirtySpaceKdTree__", 1);
    spaces.build();
    for (auto _ : state) {
        // Set again before each build, so an iteration does not depend on what the previous one
        // left in this parameter. The first build, with code 1, stays untimed.
        mesh.addPara("__DirtySpaceKdTree__", 2);
        spaces.build();
    }
    omp_set_num_threads(previous);
    SpacePartition::SetSpaceMap("901", nullptr);
    mesh.removePara("BridgeId");
}

void BM_WholeMeshRebuild(benchmark::State &state)
{
    core::Mesh &mesh = benchGrid(1000000);
    core::KdTree tree(&mesh);
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.build());
}

} // namespace

BENCHMARK(BM_KdTreeBuild)->Arg(100000)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NanoflannCentresBuild)->Arg(100000)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KdTreePick)->Arg(100000)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForcePick)->Arg(100000)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond);
// Wall time is needed because CPU time of the main thread would miss the work of the other OpenMP
// threads.
BENCHMARK(BM_SpaceRebuild)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeMeshRebuild)->Unit(benchmark::kMillisecond);
