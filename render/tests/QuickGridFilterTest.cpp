/*
 * Checks the quick grid filters by comparing their segment hits with a loop over all faces and by
 * small scenes with a known number of hits. The tests create a filter on a mesh, call build() and
 * then query it; a failed build leaves the filter dirty and its queries empty. Further cases cover
 * line and ray queries, removing and restoring a face, self-intersection search and the limit on
 * grid cells. Most meshes are a sphere from quickGridSphere, which can carry extra triangles.
 */
#include "SurfaceGridFixtures.h"
#include "TriMeshFixtures.h"
#include "spatial/QuickGridFilter.h"
#include "surface/BroadPhase.h"
#include "surface/CollisionTests.h"
#include <gtest/gtest.h>
#include <set>

using namespace surfgridtest;

namespace {

// extraCorners count from 0 within extraPoints and are shifted by the number of sphere vertices.
// The extras are appended last, which the self-intersection test uses to recognise them by index.
std::shared_ptr<core::Mesh> quickGridSphere(std::vector<Point3f> extraPoints = {}, std::vector<int> extraCorners = {})
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(12, 16, 2.0f, points, corners);
    const int base = int(points.size());
    points.insert(points.end(), extraPoints.begin(), extraPoints.end());
    for (int c : extraCorners)
        corners.push_back(base + c);
    return meshOf(points, corners);
}

// Reference answer without any grid. The corners are sorted by vertex index before the test, so
// the outcome does not depend on the corner at which a face starts or on its winding.
std::set<std::uint64_t> bruteSegmentFaces(core::Mesh &mesh, const Point3d &a, const Point3d &b)
{
    std::set<std::uint64_t> faces;
    for (std::uint64_t f = 0; f < mesh.face.size(); ++f) {
        std::uint64_t v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = std::uint64_t(mesh.face[f].V(j) - &mesh.vert[0]);
        std::sort(v, v + 3);
        Point3d p[3];
        for (int j = 0; j < 3; ++j) {
            const auto &q = mesh.vert[v[j]].P();
            p[j] = Point3d(q[0], q[1], q[2]);
        }
        if (ccd::segmentTriangleIntersect(a, b, p[0], p[1], p[2], false, false))
            faces.insert(f);
    }
    return faces;
}

TEST(QuickGridFilter, SegmentHitsEqualBruteForceSortedByDistance)
{
    auto mesh = quickGridSphere();
    QuickGridFilter grid(mesh.get());
    EXPECT_EQ(grid.getName(), QStringLiteral("QuickGrid"));
    EXPECT_EQ(grid.type(), 3);
    ASSERT_TRUE(grid.build());
    EXPECT_FALSE(grid.isDirty());
    std::mt19937 rng(4);
    for (int q = 0; q < 60; ++q) {
        const Point3d a = randomPoint(rng, -3, 3), b = randomPoint(rng, -3, 3);
        std::vector<SurfaceHit> hits;
        const double s[3] = {a[0], a[1], a[2]}, e[3] = {b[0], b[1], b[2]};
        // The return value has to agree with whether hits were stored. Hits come nearest first,
        // with squared distances measured from the start point a.
        const bool any = grid.intersect(s, e, hits, false);
        EXPECT_EQ(any, !hits.empty());
        std::set<std::uint64_t> got;
        for (size_t i = 0; i < hits.size(); ++i) {
            got.insert(hits[i].face);
            if (i > 0) {
                EXPECT_LE(hits[i - 1].distanceSquared, hits[i].distanceSquared);
            }
            EXPECT_NEAR(hits[i].distanceSquared, (hits[i].point - a).squaredNorm(), 1e-9);
            // The hit lies on the caller's segment, so the ray test finds it there too.
            EXPECT_NEAR(hits[i].ratio, hits[i].segmentWeights[1], 1e-5);
        }
        EXPECT_EQ(got, bruteSegmentFaces(*mesh, a, b));
    }
}

// The segment from z = 0 to 0.5 ends inside the sphere, so as a segment it hits nothing. With the
// last argument true it stands for the endless line and meets the surface on both sides, with
// ratio 0 in both hits. The ray looks forward only and finds one.
TEST(QuickGridFilter, LineThroughAShortSegmentHitsBothSides)
{
    auto mesh = quickGridSphere();
    QuickGridFilter grid(mesh.get());
    ASSERT_TRUE(grid.build());
    const double s[3] = {0.1, 0.05, 0.0}, e[3] = {0.1, 0.05, 0.5};
    std::vector<SurfaceHit> hits;
    EXPECT_FALSE(grid.intersect(s, e, hits, false));
    ASSERT_TRUE(grid.intersect(s, e, hits, true));
    EXPECT_EQ(hits.size(), 2u);
    for (const SurfaceHit &h : hits)
        EXPECT_EQ(h.ratio, 0.0);
    const double o[3] = {0.1, 0.05, 0.0}, dir[3] = {0, 0, 1};
    ASSERT_TRUE(grid.intersectRay(o, dir, hits));
    EXPECT_EQ(hits.size(), 1u);
}

// No usable average edge length (all corners of the one face coincide) or no faces: the build
// fails and stays dirty so that it is tried again.
TEST(QuickGridFilter, BuildWithoutUsableEdgesFailsAndStaysDirty)
{
    // The third mesh has one usable edge of length 1, but the two edges at the NaN corner have no
    // length, so an average over the three is not a number.
    const std::vector<std::shared_ptr<core::Mesh>> meshes = {
        meshOf({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2}), meshOf({{0, 0, 0}}, {}),
        meshOf({{0, 0, 0}, {1, 0, 0}, {std::nanf(""), 0, 1}}, {0, 1, 2})};
    for (const auto &mesh : meshes) {
        QuickGridFilter grid(mesh.get());
        EXPECT_FALSE(grid.build());
        EXPECT_TRUE(grid.isDirty());
        std::vector<SurfaceHit> hits;
        const double s[3] = {0, 0, -1}, e[3] = {0.2, 0.2, 1};
        EXPECT_FALSE(grid.intersect(s, e, hits, false));
    }
    // The same failure is expected of the filter for the other mesh kind; the fourth vertex
    // belongs to no face.
    auto tri = trimeshtest::buildTri({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {0, 1, 2});
    TriQuickGridFilter triGrid(tri.get());
    EXPECT_FALSE(triGrid.build());
    EXPECT_TRUE(triGrid.isDirty());
}

TEST(TriQuickGridFilter, SegmentAndFaceMaintenance)
{
    auto mesh = trimeshtest::triTetrahedron();
    TriQuickGridFilter grid(mesh.get());
    ASSERT_TRUE(grid.build());
    std::vector<SurfaceHit> hits;
    const double s[3] = {0.2, 0.2, -1}, e[3] = {0.2, 0.2, 2};
    ASSERT_TRUE(grid.intersect(s, e, hits, false));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].point[2], 0.0, 1e-6);
    // The segment runs from z = -1 to 2 and meets the bottom face at z = 0, one unit into a length
    // of 3.
    EXPECT_NEAR(hits[0].ratio, 1.0 / 3.0, 1e-6);
    const int bottom = int(hits[0].face);
    // Faces can leave and re-enter a built grid without another build(). The hits vector is reused
    // throughout, so the drop from 2 to 1 also shows that a query replaces earlier contents.
    grid.removeFace(bottom);
    ASSERT_TRUE(grid.intersect(s, e, hits, false));
    EXPECT_EQ(hits.size(), 1u);
    grid.updateFaces({bottom}, {bottom});
    ASSERT_TRUE(grid.intersect(s, e, hits, false));
    EXPECT_EQ(hits.size(), 2u);
}

TEST(QuickGridFilter, SelfIntersectionFindsAPlantedCrossingQuietly)
{
    auto clean = quickGridSphere();
    QuickGridFilter cleanGrid(clean.get());
    ASSERT_TRUE(cleanGrid.build());
    std::vector<EdgeTriangleHit> found;
    testing::internal::CaptureStdout();
    // Standard output is captured around the search because it must print nothing, whether or not
    // it finds something.
    cleanGrid.findSelfIntersections(false, found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(found.empty());

    // A triangle from inside the sphere to well outside it crosses the surface.
    auto planted = quickGridSphere({{0.3f, 0.1f, 0.2f}, {3.5f, 0.4f, 0.3f}, {3.4f, -0.5f, 0.1f}}, {0, 1, 2});
    QuickGridFilter grid(planted.get());
    ASSERT_TRUE(grid.build());
    testing::internal::CaptureStdout();
    grid.findSelfIntersections(false, found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(found.empty());
    // The planted triangle is the last face and owns the last three vertices. A genuine hit is
    // either a sphere edge through that face or one of its edges through the sphere, so each hit
    // must name the face or one of those vertices.
    const std::uint64_t plantedFace = planted->face.size() - 1;
    const std::uint64_t firstPlanted = planted->vert.size() - 3;
    for (const EdgeTriangleHit &h : found)
        EXPECT_TRUE(h.triangle == plantedFace || h.edgeVertices[0] >= firstPlanted ||
                    h.edgeVertices[1] >= firstPlanted);
}

// A long sloped strip: extent over edge length near 1000 along x, and cells in all three
// axes, so edge-sized cells would far exceed a few per face.
TEST(QuickGridFilter, DenseHeightfieldBuildsWithinTheCellBudget)
{
    // The strip has 999 * 7 = 6993 quads, each split along the diagonal from a to a + nx + 1,
    // which makes 13986 triangles.
    const int nx = 1000, ny = 8;
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            points.push_back({float(i), float(j), float(0.3 * i + 0.2 * std::sin(0.5 * i + j))});
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const int a = j * nx + i;
            corners.insert(corners.end(), {a, a + 1, a + nx + 1, a, a + nx + 1, a + nx});
        }
    auto mesh = meshOf(points, corners);
    QuickGridFilter grid(mesh.get());
    ASSERT_TRUE(grid.build());
    auto *broad = dynamic_cast<BroadPhaseGrid *>(grid.surface()->broadPhase());
    ASSERT_NE(broad, nullptr);
    const CellGrid &cells = broad->triangleGrid();
    EXPECT_LE(cells.cellCount(), CellGrid::cellBudget(mesh->face.size()));
    // The budget must not be met by merging everything along the long axis into a single cell.
    EXPECT_GT(cells.counts()[0], 1u);
    // Heights stay between about -0.2 and 300, so vertical segments from -10 to 400 pass right
    // through. The chosen x and y have unequal fractions, such as 0.3 and 0.4, which keeps them
    // off the grid lines and diagonals, so exactly one face is hit.
    for (double x : {10.3, 500.6, 998.2}) {
        const double s[3] = {x, 3.4, -10}, e[3] = {x, 3.4, 400};
        std::vector<SurfaceHit> hits;
        ASSERT_TRUE(grid.intersect(s, e, hits, false));
        EXPECT_EQ(hits.size(), 1u) << x;
    }
}

} // namespace
