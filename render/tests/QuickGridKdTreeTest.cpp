// The quick grid and the kd-tree answer the same rays on the same meshes, for both mesh kinds.
#include "SurfaceGridFixtures.h"
#include "TriMeshFixtures.h"
#include "spatial/KdTree.h"
#include "spatial/QuickGridFilter.h"
#include "spatial/TriKdTree.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <random>

using namespace surfgridtest;

namespace {

// Common form for the two hit types, reduced to what both indexes report: the face and the point.
struct GridKdRayHit
{
    std::uint64_t face;
    Point3d point;
};

// Face order by face index, so that two indexes' answers compare element by element.
std::vector<GridKdRayHit> gridKdSorted(std::vector<GridKdRayHit> hits)
{
    std::sort(hits.begin(), hits.end(), [](const GridKdRayHit &a, const GridKdRayHit &b) { return a.face < b.face; });
    return hits;
}

// Both indexes of one mesh; each answers the ray from origin along direction, as far as the grid looks.
struct GridKdPair
{
    std::function<std::vector<GridKdRayHit>(const Point3d &, const Point3d &)> grid;
    std::function<std::vector<GridKdRayHit>(const Point3d &, const Point3d &)> kd;
    std::shared_ptr<void> keep; // the mesh and the indexes
};

// Wraps both indexes in callables of one signature, so a single test body serves each combination
// of mesh and index types.
template <class Grid, class Kd, class MeshT>
GridKdPair gridKdPairOf(const std::shared_ptr<MeshT> &mesh)
{
    auto grid = std::make_shared<Grid>(mesh.get());
    auto kd = std::make_shared<Kd>(mesh.get());
    EXPECT_TRUE(grid->build());
    kd->build();
    GridKdPair pair;
    pair.grid = [grid](const Point3d &o, const Point3d &dir) {
        const double oo[3] = {o[0], o[1], o[2]}, dd[3] = {dir[0], dir[1], dir[2]};
        std::vector<SurfaceHit> hits;
        grid->intersectRay(oo, dd, hits);
        std::vector<GridKdRayHit> out;
        for (const SurfaceHit &h : hits)
            out.push_back({h.face, h.point});
        return out;
    };
    // The kd-tree takes a segment, so the ray is cut off 1000 direction lengths from its origin.
    // The test passes unit directions and origins within 3 of zero on each axis, which puts the
    // end far beyond these small meshes.
    pair.kd = [kd](const Point3d &o, const Point3d &dir) {
        const Point3d e = o + dir * 1000.0;
        std::vector<core::KdTreeHit> hits;
        kd->intersect(core::Point3<double>(o[0], o[1], o[2]), core::Point3<double>(e[0], e[1], e[2]), hits);
        std::vector<GridKdRayHit> out;
        for (const core::KdTreeHit &h : hits)
            out.push_back({h.faceIndex, Point3d(h.point[0], h.point[1], h.point[2])});
        return out;
    };
    // The lambdas own the grid and the tree, but those were built from a raw mesh pointer, so the
    // mesh needs an owner as well. The shared_ptr<void> still destroys the tuple correctly,
    // because the deleter is fixed when it is created.
    pair.keep = std::make_shared<std::tuple<std::shared_ptr<MeshT>, std::shared_ptr<Grid>, std::shared_ptr<Kd>>>(
        mesh, grid, kd);
    return pair;
}

struct GridKdCase
{
    const char *name;
    // A factory rather than a finished pair, so meshes and indexes are built when the test runs
    // and a failed build is reported there.
    std::function<GridKdPair()> make;
    double targetLo, targetHi; // the rays aim at points of this cube, so most of them cross the mesh
};

// Uses the same sphere arguments as gridKdMeshSphere, so both mesh kinds are tested on the same
// shape.
std::shared_ptr<core::CTriMesh> gridKdTriSphere()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(10, 14, 2.0f, points, corners);
    return trimeshtest::buildTri(points, corners);
}

std::shared_ptr<core::Mesh> gridKdMeshSphere()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(10, 14, 2.0f, points, corners);
    return meshOf(points, corners);
}

class QuickGridAgainstKdTree : public ::testing::TestWithParam<GridKdCase>
{
};

TEST_P(QuickGridAgainstKdTree, RaysCrossTheSameFacesAtTheSamePoints)
{
    GridKdPair pair = GetParam().make();
    std::mt19937 rng(11);
    int crossings = 0;
    for (int q = 0; q < 80; ++q) {
        const Point3d o = randomPoint(rng, -3, 3);
        Point3d dir = randomPoint(rng, GetParam().targetLo, GetParam().targetHi) - o;
        // A target that nearly coincides with the origin gives no reliable direction and would
        // bring the division below close to zero.
        if (dir.norm() < 1e-3)
            continue;
        dir = dir / dir.norm();
        const auto grid = gridKdSorted(pair.grid(o, dir));
        const auto kd = gridKdSorted(pair.kd(o, dir));
        // Sizes must match before the loop, which indexes both lists with the same i. That pairs
        // the hits properly because both are sorted by face.
        ASSERT_EQ(grid.size(), kd.size()) << "ray " << q;
        for (size_t i = 0; i < grid.size(); ++i) {
            EXPECT_EQ(grid[i].face, kd[i].face) << "ray " << q;
            EXPECT_LT((grid[i].point - kd[i].point).norm(), 1e-5) << "ray " << q;
        }
        crossings += int(grid.size());
    }
    // Two empty answers also agree, so a minimum number of crossings over the 80 rays shows that
    // real hits were compared.
    EXPECT_GT(crossings, 60);
}

// The last argument turns each case's name into the test suffix. GoogleTest requires these to be
// unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Meshes, QuickGridAgainstKdTree,
    ::testing::Values(GridKdCase{"MeshSphere", [] { return gridKdPairOf<QuickGridFilter, core::KdTree>(gridKdMeshSphere()); }, -1.5, 1.5},
                      GridKdCase{"TriMeshSphere",
                                 [] { return gridKdPairOf<TriQuickGridFilter, core::TriKdTree>(gridKdTriSphere()); }, -1.5, 1.5},
                      GridKdCase{"TriMeshCube", [] {
                                     return gridKdPairOf<TriQuickGridFilter, core::TriKdTree>(trimeshtest::triCube());
                                 }, 0.1, 0.9}),
    [](const ::testing::TestParamInfo<GridKdCase> &info) { return std::string(info.param.name); });

} // namespace
