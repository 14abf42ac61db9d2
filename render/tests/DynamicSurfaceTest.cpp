/*
 * Runs the spatial queries of a surface (nearest face, segment hits) on small generated meshes and
 * compares them with answers worked out by slower means. Helpers build a mesh, a DynamicSurface,
 * SurfaceTrack or TriDynamicSurface wraps it, and updateBroadPhase has to succeed before a query
 * is made. The expected answer comes either from a plain loop over the faces or from a growing-box
 * search over the same grid, and for nearest faces both are used. The last tests leave the mesh
 * out and drive NearestFaceTree directly from a CellGrid, where sync has to follow a round of grid
 * edits before the tree is asked again. Generators have fixed seeds, so a failure repeats.
 */
#include "SurfaceGridFixtures.h"
#include "TriMeshFixtures.h"
#include "surface/BroadPhase.h"
#include "surface/CollisionTests.h"
#include "surface/DynamicSurface.h"
#include "surface/NearestFaceTree.h"
#include "surface/NearestSearch.h"
#include <gtest/gtest.h>
#include <set>

using namespace surfgridtest;

namespace {

// Random triangles, a few with two equal corners ((a, a, b) and (a, b, a)), and a few deleted.
std::shared_ptr<core::Mesh> dynamicSoup(std::mt19937 &rng, int n)
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i) {
        // The corners are random offsets from one anchor point, which keeps a triangle small next
        // to the spread of the soup, so box searches have something to leave out.
        const Point3d a = randomPoint(rng, 0, 5);
        for (int k = 0; k < 3; ++k) {
            const Point3d p = a + randomPoint(rng, -0.7, 0.7);
            points.push_back({float(p[0]), float(p[1]), float(p[2])});
            // Triangles share no points: face i owns points 3i, 3i+1 and 3i+2. The edits below
            // rely on this numbering.
            corners.push_back(3 * i + k);
        }
        // Faces 3, 14, 25 and so on become (3i, 3i, 3i+2); face 3 is (9, 9, 11).
        if (i % 11 == 3)
            corners[size_t(3 * i + 1)] = 3 * i;
        // Faces 5, 18, 31 and so on become (3i, 3i+1, 3i). Both conditions hold for i = 135, whose
        // three corners are then all 405.
        if (i % 13 == 5)
            corners[size_t(3 * i + 2)] = 3 * i;
    }
    auto mesh = meshOf(points, corners);
    // The mesh keeps the edge length it had while deleted faces wait for compaction.
    mesh->getAverEdgeLength(true);
    // Starts at face 7 and takes every 17th (7, 24, 41). The brute-force loops in the tests do not
    // ask whether a face is deleted; they leave out faces by their corners alone.
    for (int i = 7; i < n; i += 17)
        mesh->deleteFace(&mesh->face[size_t(i)]);
    return mesh;
}

std::vector<std::uint64_t> dynamicCorners(const DynamicSurface &s, std::uint64_t f)
{
    // faceVertices writes three ids through the pointer, so the vector needs its size before the
    // call.
    std::vector<std::uint64_t> v(3);
    s.faceVertices(f, v.data());
    return v;
}

std::uint64_t boxedFaces(const core::Mesh &m)
{
    // Used as the exclusive upper bound of the face ids that the reference loops visit.
    return std::uint64_t(m.numFace());
}

TEST(DynamicSurface, NearestTriangleEqualsBruteForce)
{
    std::mt19937 rng(11);
    auto mesh = dynamicSoup(rng, 150);
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    for (int q = 0; q < 60; ++q) {
        // The points are drawn from a wider range than the triangles' anchors, so some queries
        // start well outside the mesh.
        const Point3d p = randomPoint(rng, -3, 8);
        // 1e30 is also what nearestTriangle returns when it finds no face, so both sides would
        // agree on an empty result.
        double best = 1e30;
        for (std::uint64_t f = 0; f < boxedFaces(*mesh); ++f) {
            const auto v = dynamicCorners(surface, f);
            // Faces with equal corners do not count as candidates. nearestTriangle has to pass
            // over them too, or it could report a smaller distance than this loop.
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                continue;
            double d;
            ccd::pointTriangleDistance(p, surface.vertexPosition(v[0]), surface.vertexPosition(v[1]),
                                       surface.vertexPosition(v[2]), d);
            best = std::min(best, d);
        }
        std::uint64_t face = 0;
        EXPECT_DOUBLE_EQ(surface.nearestTriangle(p, face), best);
        const auto v = dynamicCorners(surface, face);
        // The face id is not compared with the loop's, since several faces may be equally near; it
        // only has to name a face with three distinct corners.
        EXPECT_TRUE(v[0] != v[1] && v[1] != v[2] && v[0] != v[2]);
    }
}

TEST(DynamicSurface, SegmentQueriesEqualBruteForce)
{
    std::mt19937 rng(5);
    auto mesh = dynamicSoup(rng, 200);
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    for (int q = 0; q < 80; ++q) {
        const Point3d a = randomPoint(rng, -1, 6), b = randomPoint(rng, -1, 6);
        std::set<std::uint64_t> expected;
        int expectedCount = 0;
        for (std::uint64_t f = 0; f < boxedFaces(*mesh); ++f) {
            auto v = dynamicCorners(surface, f);
            // Only a repeated first and second corner in stored order is left out here. A face
            // such as (15, 16, 15) still goes on to the intersection test, sorted to (15, 15, 16).
            if (v[0] == v[1])
                continue;
            // The surface evaluates a face with its vertices in ascending id order, as
            // WeightsFollowAscendingVertexOrder shows. The reference uses the same order so that
            // borderline cases are decided alike.
            std::sort(v.begin(), v.end());
            const Point3d pa = surface.vertexPosition(v[0]), pb = surface.vertexPosition(v[1]),
                          pc = surface.vertexPosition(v[2]);
            if (ccd::segmentTriangleIntersect(a, b, pa, pb, pc, false, false))
                expected.insert(f);
            // The hit count is compared with a different flag setting than the hit list, so
            // expectedCount need not equal expected.size().
            if (ccd::segmentTriangleIntersect(a, b, pa, pb, pc, true, false))
                ++expectedCount;
        }
        std::vector<SurfaceHit> hits;
        surface.query()->intersectSegment(a, b, hits);
        std::set<std::uint64_t> got;
        for (const SurfaceHit &h : hits) {
            got.insert(h.face);
            // The two segment weights are shares of the end points a and b, so they add up to one.
            EXPECT_NEAR(h.segmentWeights[0] + h.segmentWeights[1], 1.0, 1e-9);
        }
        // A set drops repeats; equal sizes mean that no face was reported twice, for instance once
        // for each grid cell it touches.
        EXPECT_EQ(got.size(), hits.size());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(surface.query()->countSegmentHits(a, b), expectedCount);
    }
}

TEST(DynamicSurface, WeightsFollowAscendingVertexOrder)
{
    // Stored as (2, 0, 1): ascending order is (0,0,0), (1,0,0), (0,1,0).
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 0, 1});
    SurfaceTrack track(mesh.get(), true, false);
    ASSERT_TRUE(track.updateBroadPhase());
    std::vector<SurfaceHit> hits;
    track.query()->intersectSegment(Point3d(0.2, 0.2, -1), Point3d(0.2, 0.2, 1), hits);
    ASSERT_EQ(hits.size(), 1u);
    // The hit (0.2, 0.2, 0) is 0.6 * (0,0,0) + 0.2 * (1,0,0) + 0.2 * (0,1,0). In stored order (2,
    // 0, 1) the weights would read 0.2, 0.6, 0.2, so a 0.6 in first place proves the ascending
    // order.
    EXPECT_NEAR(hits[0].faceWeights[0], 0.6, 1e-12);
    EXPECT_NEAR(hits[0].faceWeights[1], 0.2, 1e-12);
    EXPECT_NEAR(hits[0].faceWeights[2], 0.2, 1e-12);
    EXPECT_NEAR(hits[0].point[0], 0.2, 1e-12);
    // The segment runs from z = -1 to z = 1 and meets the plane z = 0 halfway.
    EXPECT_NEAR(hits[0].segmentWeights[1], 0.5, 1e-12);
    // The track's removal takes the face out of the grid.
    track.removeTriangle(0);
    // hits still holds the first query's result; an empty list afterwards shows that a query
    // replaces the content instead of appending to it.
    track.query()->intersectSegment(Point3d(0.2, 0.2, -1), Point3d(0.2, 0.2, 1), hits);
    EXPECT_TRUE(hits.empty());
    ASSERT_EQ(track.changes().size(), 1u);
    // The removal is the first entry in the change list, recorded with kind 1.
    EXPECT_EQ(track.changes()[0].kind, 1);
}

// Only faces with two equal corners: the search grows to cover the grid and gives up.
TEST(DynamicSurface, NearestTriangleWithoutUsableFaceEndsWithNone)
{
    // The faces are (0,0,1), (1,2,1) and (2,3,3), one for each pair of corners that can be equal.
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 0, 1, 1, 2, 1, 2, 3, 3});
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    for (const Point3d &p : {Point3d(0.5, 0.5, 0), Point3d(-1e6, 3, 1e6)}) {
        // Starts as a valid id, so kNoSurfaceFace below can only come from nearestTriangle writing
        // it.
        std::uint64_t face = 0;
        EXPECT_EQ(surface.nearestTriangle(p, face), 1e30);
        EXPECT_EQ(face, kNoSurfaceFace);
    }
}

TEST(TriDynamicSurface, SegmentHitsAndNearestFace)
{
    auto mesh = trimeshtest::triTetrahedron();
    TriDynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    std::vector<SurfaceHit> hits;
    surface.query()->intersectSegment(Point3d(0.2, 0.2, -1), Point3d(0.2, 0.2, 2), hits);
    // The line passes through the closed body, once in and once out.
    EXPECT_EQ(hits.size(), 2u);
    std::uint64_t face = kNoSurfaceFace;
    // The point lies 0.5 below the face in the plane z = 0.
    EXPECT_NEAR(surface.nearestTriangle(Point3d(0.2, 0.2, -0.5), face), 0.5, 1e-6);
    EXPECT_LT(face, 4u);
}

TEST(DynamicSurface, WithoutCollisionSafetyThereIsNoBroadPhase)
{
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // The second argument is what differs from the other tests: with false there is neither a
    // broad phase nor a query object, and updating reports failure. Callers have to expect null
    // here.
    DynamicSurface surface(mesh.get(), false, false);
    EXPECT_EQ(surface.broadPhase(), nullptr);
    EXPECT_EQ(surface.query(), nullptr);
    EXPECT_FALSE(surface.updateBroadPhase());
}


// The growing-box search over the grid that nearestTriangle answered with before its tree: the
// same face, ties included, and the same distance.
template <class Surface>
double gridGrowingNearest(Surface &s, const Point3d &p, std::uint64_t &face)
{
    // Needs a surface whose broad phase is a BroadPhaseGrid and has been updated. The first
    // callback lists the faces for a box, the second measures one face, and nearestInGrid writes
    // the winner to face.
    auto *grid = dynamic_cast<BroadPhaseGrid *>(s.broadPhase());
    return surfacesearch::nearestInGrid(
        p, s.proximityEpsilon, grid->triangleGrid(),
        [grid](const Point3d &lo, const Point3d &hi, std::vector<std::uint64_t> &out) {
            grid->queryTriangles(lo, hi, out);
        },
        [&s, &p](std::uint64_t id, double &d) {
            std::uint64_t v[3];
            s.faceVertices(id, v);
            // Returning false tells the search that this face is no candidate; d is then left
            // unset.
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                return false;
            ccd::pointTriangleDistance(p, s.vertexPosition(v[0]), s.vertexPosition(v[1]), s.vertexPosition(v[2]), d);
            return true;
        },
        face);
}

// The distance to every usable face the grid holds, by looking at each of them.
template <class Surface>
std::vector<double> bruteDistances(Surface &s, const Point3d &p)
{
    // Works on what the grid holds now, not on the mesh, so it follows removals and additions made
    // through a track.
    const CellGrid &grid = dynamic_cast<BroadPhaseGrid *>(s.broadPhase())->triangleGrid();
    std::vector<double> out;
    // elementCount bounds the ids and is not a count of present elements: an id below it may have
    // been erased, hence the isEntered test.
    for (std::uint64_t f = 0; f < grid.elementCount(); ++f) {
        std::uint64_t v[3];
        s.faceVertices(f, v);
        if (!grid.isEntered(f) || v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            continue;
        double d;
        ccd::pointTriangleDistance(p, s.vertexPosition(v[0]), s.vertexPosition(v[1]), s.vertexPosition(v[2]), d);
        out.push_back(d);
    }
    return out;
}

// Counts in ties the points whose nearest distance several faces reach exactly.
template <class Surface>
void expectNearestAgrees(Surface &s, const std::vector<Point3d> &points, int *ties = nullptr)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    for (const Point3d &p : points) {
        std::uint64_t expectedFace = 0, face = 0;
        const double expected = gridGrowingNearest(s, p, expectedFace);
        const double got = s.nearestTriangle(p, face);
        // Distance and face have to match the grid search exactly, without tolerance. A different
        // choice among equally near faces therefore fails as well.
        ASSERT_EQ(got, expected) << p[0] << " " << p[1] << " " << p[2];
        ASSERT_EQ(face, expectedFace) << p[0] << " " << p[1] << " " << p[2];
        const std::vector<double> all = bruteDistances(s, p);
        // A check independent of both searches. With no usable face in the grid the expected value
        // is 1e30.
        EXPECT_NEAR(got, all.empty() ? 1e30 : *std::min_element(all.begin(), all.end()), 1e-9);
        // The comparison is evaluated before the addition, so a point adds 0 or 1, however many
        // faces tie.
        if (ties)
            *ties += std::count(all.begin(), all.end(), got) > 1;
    }
}

// Points on and around a mesh: its vertices, edge midpoints, face centres, points straight
// above them (equally near to every face around), random points and far-off ones.
template <class Surface>
std::vector<Point3d> probePoints(const Surface &s, std::uint64_t faces, std::mt19937 &rng, double lo, double hi)
{
    // Gives five points for every third face, then 40 random and 3 distant ones. A plane grid with
    // n = 9 has 128 faces, so 43 of them are sampled and 5 * 43 + 40 + 3 = 258 points result.
    std::vector<Point3d> out;
    for (std::uint64_t f = 0; f < faces; f += 3) {
        std::uint64_t v[3];
        s.faceVertices(f, v);
        const Point3d a = s.vertexPosition(v[0]), b = s.vertexPosition(v[1]), c = s.vertexPosition(v[2]);
        const Point3d up(0, 0, 0.25);
        out.insert(out.end(), {a, (a + b) * 0.5, (a + b + c) / 3.0, a + up, (b + c) * 0.5 - up});
    }
    for (int i = 0; i < 40; ++i)
        out.push_back(randomPoint(rng, lo, hi));
    // These lie far beyond the meshes, so a search that grows its box from the point has a long
    // way to go.
    out.insert(out.end(), {Point3d(1e4, -3e3, 7), Point3d(-1e7, 1e7, 1e7), Point3d(0.5, 0.5, 1e5)});
    return out;
}

std::shared_ptr<core::Mesh> planeGrid(int n)
{
    // Makes n * n vertices at integer positions in the plane z = 0 and 2 * (n - 1) * (n - 1)
    // triangles, with vertex (i, j) at index i * n + j.
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            points.push_back({float(i), float(j), 0.0f});
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            // For n = 7 the first cell has a = 0, b = 1, c = 7, d = 8 and gives (0, 7, 1) and (1,
            // 7, 8). Both triangles wind the same way, with normals towards +z.
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    return meshOf(points, corners);
}

// Takes no arguments, so that its address can be used directly as the mesh of a NearestCase.
std::shared_ptr<core::Mesh> sphereMesh()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(12, 16, 2.0f, points, corners);
    return meshOf(points, corners);
}

// One mesh for the parameterised test. The mesh is kept as a plain function pointer, so it is
// built when the test runs, not when the cases are registered; a lambda used here must not capture
// anything.
struct NearestCase
{
    // Becomes the suffix of the test name, so it has to be unique and made of letters and digits.
    const char *name;
    std::shared_ptr<core::Mesh> (*mesh)();
};

class DynamicSurfaceNearest : public ::testing::TestWithParam<NearestCase>
{
};

TEST_P(DynamicSurfaceNearest, AgreesWithGrowingGridSearch)
{
    std::mt19937 rng(83);
    auto mesh = GetParam().mesh();
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    expectNearestAgrees(surface, probePoints(surface, boxedFaces(*mesh), rng, -2, 8));
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, DynamicSurfaceNearest,
    ::testing::Values(NearestCase{"RandomSoupWithDegenerateFaces",
                                  [] {
                                      // The generator lives inside the lambda because a capturing
                                      // lambda would not convert to the function pointer.
                                      std::mt19937 rng(19);
                                      return dynamicSoup(rng, 180);
                                  }},
                      NearestCase{"PlaneGrid", [] { return planeGrid(9); }},
                      NearestCase{"Sphere", sphereMesh},
                      NearestCase{"OneTriangle", [] { return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}); }}),
    [](const ::testing::TestParamInfo<NearestCase> &info) { return std::string(info.param.name); });

// On a flat grid many points are equally near to several faces: the grid's listing order
// decides, as it always did.
TEST(DynamicSurface, NearestTriangleBreaksTiesInGridOrder)
{
    std::mt19937 rng(3);
    auto mesh = planeGrid(7);
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    int ties = 0;
    expectNearestAgrees(surface, probePoints(surface, boxedFaces(*mesh), rng, -1, 7), &ties);
    // Makes sure the comparison met real ties. A sampled vertex inside the plane, for example,
    // belongs to six triangles, all at distance 0.
    EXPECT_GT(ties, 20);
}

// Removals, moved vertices and added faces reach the search through the grid, before and
// after enough of them gather for a rebuild.
TEST(DynamicSurface, NearestTriangleFollowsTrackEdits)
{
    std::mt19937 rng(41);
    auto mesh = sphereMesh();
    SurfaceTrack track(mesh.get(), true, false);
    ASSERT_TRUE(track.updateBroadPhase());
    // Taken once from the unedited sphere and used again after each round, so the same points
    // probe the changing surface.
    const auto points = probePoints(track, boxedFaces(*mesh), rng, -3, 3);
    expectNearestAgrees(track, points);
    // The distribution includes both ends, hence the minus one. No vertices are added later, so
    // the range stays valid.
    std::uniform_int_distribution<int> pickVertex(0, int(mesh->vert.size()) - 1);
    // Fixed before faces are added, so the removals below pick among the original faces only.
    const int faces = mesh->numFace();
    for (int round = 0; round < 6; ++round) {
        for (int e = 0; e < 40; ++e) {
            // Used by the removal branch alone. A round of 40 edits makes 14 removals, 13 vertex
            // moves and 13 additions.
            const int f = (round * 97 + e * 13) % faces;
            if (e % 3 == 0) {
                track.removeTriangle(std::uint64_t(f));
            } else if (e % 3 == 1) {
                const int v = pickVertex(rng);
                const Point3d shift = randomPoint(rng, -0.3, 0.3);
                auto &pos = mesh->vert[size_t(v)].P();
                for (int k = 0; k < 3; ++k)
                    pos[k] += float(shift[k]);
                // Moving a vertex changes the box of each face that uses it, and the track learns
                // of this only through updateTriangle. Missing one face would leave an outdated
                // box in the grid.
                for (int g = 0; g < mesh->numFace(); ++g) {
                    std::uint64_t c[3];
                    track.faceVertices(std::uint64_t(g), c);
                    if (c[0] == std::uint64_t(v) || c[1] == std::uint64_t(v) || c[2] == std::uint64_t(v))
                        track.updateTriangle(std::uint64_t(g));
                }
            } else {
                // The three picks may coincide, which adds faces that the searches have to skip.
                // The mesh gets the face first, because addTriangle is given its id, the last one.
                mesh->addFace(std::vector<int>{pickVertex(rng), pickVertex(rng), pickVertex(rng)});
                track.addTriangle(std::uint64_t(mesh->numFace() - 1));
            }
        }
        expectNearestAgrees(track, points);
    }
    // Faces moved far outside the gridded region, then enough edits for a rebuild: the covering
    // box of a query may now leave some of the tree out.
    auto &far = mesh->vert[5].P();
    // Stretches the faces around vertex 5; the loop below reports each of them to the track.
    far[0] += 40.0f;
    for (int g = 0; g < mesh->numFace(); ++g) {
        std::uint64_t c[3];
        track.faceVertices(std::uint64_t(g), c);
        if (c[0] == 5 || c[1] == 5 || c[2] == 5)
            track.updateTriangle(std::uint64_t(g));
    }
    // Nothing moves here. The updates only add to the number of edits the search has to take in.
    for (int g = 0; g < 200; ++g)
        track.updateTriangle(std::uint64_t(g));
    std::vector<Point3d> farPoints = points;
    // One point beside the moved vertex, one between it and the sphere, one on the opposite side
    // and one off to a corner.
    farPoints.insert(farPoints.end(), {Point3d(far[0], far[1], far[2]) + Point3d(0.5, 0, 0), Point3d(20, 0, 0),
                                       Point3d(-30, 1, 0), Point3d(3, 3, 3)});
    expectNearestAgrees(track, farPoints);
    // A broad phase created anew starts the search over.
    track.createBroadPhase();
    // The new broad phase has to be filled before the next query, as at the start.
    ASSERT_TRUE(track.updateBroadPhase());
    expectNearestAgrees(track, points);
}

TEST(TriDynamicSurface, NearestTriangleAgreesWithGrowingGridSearch)
{
    std::mt19937 rng(7);
    auto mesh = trimeshtest::triGrid(8);
    TriDynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    int ties = 0;
    // The same helpers work for both surface types, since they are templates over the surface.
    expectNearestAgrees(surface, probePoints(surface, mesh->n_faces(), rng, -1, 8), &ties);
    EXPECT_GT(ties, 0);
}


// The tree alone over a grid of random boxes (some twice, for ties), with query boxes that
// leave parts of the tree out, before and after single edits: the least distance and every id
// that reaches it, as a look at each entered element gives them.
// To the box centre: never nearer than the box; every id 3 mod 7 unusable.
auto nearestTreeCentreDistance(const CellGrid &grid, const Point3d &p)
{
    // Holds the grid by reference and the point by value, so the grid must outlive the callable.
    // As the centre lies inside the box, a tree may drop a box by its distance without losing a
    // result.
    return [&grid, p](std::uint64_t id, double &d) {
        d = ((grid.elementLower(id) + grid.elementUpper(id)) * 0.5 - p).norm();
        // Ids 3, 10, 17 and so on get a distance but are refused, so a search that ignored the
        // return value would be caught.
        return id % 7 != 3;
    };
}

void expectNearestEqualsBruteForce(const NearestFaceTree &tree, const CellGrid &grid, const Point3d &p,
                                   const Point3d &lo, const Point3d &hi)
{
    // Stays infinite when no usable element overlaps the query box, and the tree has to return the
    // same.
    double expected = std::numeric_limits<double>::infinity();
    std::vector<std::uint64_t> expectedTies;
    for (std::uint64_t id = 0; id < grid.elementCount(); ++id) {
        double d;
        // The order matters: the distance is taken last, only for elements that are present and
        // overlap the box.
        if (!grid.isEntered(id) || !boxesOverlap(grid.elementLower(id), grid.elementUpper(id), lo, hi) ||
            !nearestTreeCentreDistance(grid, p)(id, d))
            continue;
        // A smaller distance empties the list, and the next test then enters the id that set it.
        // Distances 3, 2, 2 for ids 0, 1, 2 leave the ids 1 and 2.
        if (d < expected)
            expectedTies.clear(), expected = d;
        if (d == expected)
            expectedTies.push_back(id);
    }
    std::vector<std::uint64_t> ties;
    EXPECT_EQ(tree.nearest(grid, p, lo, hi, nearestTreeCentreDistance(grid, p), ties), expected);
    // The tree may report ties in any order, while the loop collected them by ascending id.
    std::sort(ties.begin(), ties.end());
    EXPECT_EQ(ties, expectedTies);
}

// Element counts around one leaf's and two leaves' worth, random boxes and one box repeated
// (every split key equal), before and after edits that put ids beside the tree, one of them
// beyond the elements the tree was built over.
TEST(NearestFaceTree, SmallAndEqualBoxSetsEqualBruteForce)
{
    struct Case
    {
        std::uint64_t n;
        bool sameBox;
    };
    const Case cases[] = {{1, false}, {15, false}, {16, true}, {17, false}, {33, true}, {33, false}, {200, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << (c.sameBox ? " equal" : " random"));
        std::mt19937 rng(std::uint32_t(c.n));
        std::vector<std::uint64_t> ids;
        std::vector<Point3d> lowers, uppers;
        for (std::uint64_t i = 0; i < c.n; ++i) {
            // With equal boxes all usable ids tie. For n = 16 the ids 3 and 10 are refused, so 14
            // ties are expected from a query over everything in the first round.
            const Point3d lo = c.sameBox ? Point3d(1, 2, 3) : randomPoint(rng, 0, 10);
            ids.push_back(i);
            lowers.push_back(lo);
            uppers.push_back(lo + (c.sameBox ? Point3d(0.5, 0.5, 0.5) : randomPoint(rng, 0, 1.5)));
        }
        CellGrid grid;
        ASSERT_TRUE(grid.build(ids, lowers, uppers, 1.0, 1e-4));
        NearestFaceTree tree;
        for (int round = 0; round < 2; ++round) {
            // The first pass builds the tree from the grid; the second has to take in the edits
            // made at the end of the first.
            tree.sync(grid);
            for (int q = 0; q < 40; ++q) {
                const Point3d p = randomPoint(rng, -2, 12);
                // A box reaching 1000 units each way covers every element, while the box of side 3
                // below leaves many out.
                expectNearestEqualsBruteForce(tree, grid, p, p - Point3d(1e3, 1e3, 1e3), p + Point3d(1e3, 1e3, 1e3));
                const Point3d lo = randomPoint(rng, -2, 10);
                expectNearestEqualsBruteForce(tree, grid, p, lo, lo + Point3d(3, 3, 3));
            }
            grid.erase(0);
            // Id n + 5 lies past the ids 0 to n - 1 that the grid was built with.
            grid.insert(c.n + 5, Point3d(1, 2, 3), Point3d(2, 3, 4));
        }
        // The inserted element is still held beside the tree, so the second round did test the
        // path without a rebuild.
        EXPECT_GT(tree.sideCount(), 0u);
    }
}

TEST(NearestFaceTree, LeastDistanceAndTiesWithinTheQueryBoxEqualBruteForce)
{
    std::mt19937 rng(29);
    CellGrid grid;
    std::vector<std::uint64_t> ids;
    std::vector<Point3d> lowers, uppers;
    for (std::uint64_t i = 0; i < 400; ++i) {
        // Every tenth element repeats the box before it (9 repeats 8), which yields exact ties.
        // The first repeat comes at i = 9, so back() has an element to return.
        const Point3d lo = i % 10 == 9 ? lowers.back() : randomPoint(rng, 0, 20);
        const Point3d hi = i % 10 == 9 ? uppers.back() : lo + randomPoint(rng, 0, 1.5);
        ids.push_back(i);
        lowers.push_back(lo);
        uppers.push_back(hi);
    }
    ASSERT_TRUE(grid.build(ids, lowers, uppers, 1.0, 1e-4));
    NearestFaceTree tree;
    for (int round = 0; round < 3; ++round) {
        tree.sync(grid);
        for (int q = 0; q < 150; ++q) {
            const Point3d p = randomPoint(rng, -5, 25);
            const Point3d c = randomPoint(rng, -5, 25);
            // Every third query uses a box that covers the whole grid. The box is centred on c,
            // independently of p, so the query point often lies outside it.
            const double r = q % 3 == 0 ? 1e3 : std::uniform_real_distribution<double>(0.5, 8)(rng);
            expectNearestEqualsBruteForce(tree, grid, p, c - Point3d(r, r, r), c + Point3d(r, r, r));
        }
        for (int e = 0; e < 30; ++e) {
            // Ids run to 420 although the grid was built with 0 to 399, so erase meets ids that
            // are absent and reinsert enters new ones as well as replacing existing ones.
            const std::uint64_t id = std::uniform_int_distribution<std::uint64_t>(0, 420)(rng);
            if (e % 2)
                grid.erase(id);
            else {
                const Point3d lo = randomPoint(rng, 0, 20);
                grid.reinsert(id, lo, lo + randomPoint(rng, 0, 1.5));
            }
        }
    }
}

} // namespace
