#include "SurfaceGridFixtures.h"
#include "TriMeshFixtures.h"
#include "surface/BroadPhase.h"
#include "surface/CollisionTests.h"
#include "surface/DynamicSurface.h"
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
        const Point3d a = randomPoint(rng, 0, 5);
        for (int k = 0; k < 3; ++k) {
            const Point3d p = a + randomPoint(rng, -0.7, 0.7);
            points.push_back({float(p[0]), float(p[1]), float(p[2])});
            corners.push_back(3 * i + k);
        }
        if (i % 11 == 3)
            corners[size_t(3 * i + 1)] = 3 * i;
        if (i % 13 == 5)
            corners[size_t(3 * i + 2)] = 3 * i;
    }
    auto mesh = meshOf(points, corners);
    // The mesh keeps the edge length it had while deleted faces wait for compaction.
    mesh->getAverEdgeLength(true);
    for (int i = 7; i < n; i += 17)
        mesh->deleteFace(&mesh->face[size_t(i)]);
    return mesh;
}

std::vector<std::uint64_t> dynamicCorners(const DynamicSurface &s, std::uint64_t f)
{
    std::vector<std::uint64_t> v(3);
    s.faceVertices(f, v.data());
    return v;
}

std::uint64_t boxedFaces(const core::Mesh &m)
{
    return std::uint64_t(m.numFace());
}

TEST(DynamicSurface, NearestTriangleEqualsBruteForce)
{
    std::mt19937 rng(11);
    auto mesh = dynamicSoup(rng, 150);
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    for (int q = 0; q < 60; ++q) {
        const Point3d p = randomPoint(rng, -3, 8);
        double best = 1e30;
        for (std::uint64_t f = 0; f < boxedFaces(*mesh); ++f) {
            const auto v = dynamicCorners(surface, f);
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
            if (v[0] == v[1])
                continue;
            std::sort(v.begin(), v.end());
            const Point3d pa = surface.vertexPosition(v[0]), pb = surface.vertexPosition(v[1]),
                          pc = surface.vertexPosition(v[2]);
            if (ccd::segmentTriangleIntersect(a, b, pa, pb, pc, false, false))
                expected.insert(f);
            if (ccd::segmentTriangleIntersect(a, b, pa, pb, pc, true, false))
                ++expectedCount;
        }
        std::vector<SurfaceHit> hits;
        surface.query()->intersectSegment(a, b, hits);
        std::set<std::uint64_t> got;
        for (const SurfaceHit &h : hits) {
            got.insert(h.face);
            EXPECT_NEAR(h.segmentWeights[0] + h.segmentWeights[1], 1.0, 1e-9);
        }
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
    EXPECT_NEAR(hits[0].faceWeights[0], 0.6, 1e-12);
    EXPECT_NEAR(hits[0].faceWeights[1], 0.2, 1e-12);
    EXPECT_NEAR(hits[0].faceWeights[2], 0.2, 1e-12);
    EXPECT_NEAR(hits[0].point[0], 0.2, 1e-12);
    EXPECT_NEAR(hits[0].segmentWeights[1], 0.5, 1e-12);
    // The track's removal takes the face out of the grid.
    track.removeTriangle(0);
    track.query()->intersectSegment(Point3d(0.2, 0.2, -1), Point3d(0.2, 0.2, 1), hits);
    EXPECT_TRUE(hits.empty());
    ASSERT_EQ(track.changes().size(), 1u);
    EXPECT_EQ(track.changes()[0].kind, 1);
}

// Only faces with two equal corners: the search grows to cover the grid and gives up.
TEST(DynamicSurface, NearestTriangleWithoutUsableFaceEndsWithNone)
{
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 0, 1, 1, 2, 1, 2, 3, 3});
    DynamicSurface surface(mesh.get(), true, false);
    ASSERT_TRUE(surface.updateBroadPhase());
    for (const Point3d &p : {Point3d(0.5, 0.5, 0), Point3d(-1e6, 3, 1e6)}) {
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
    EXPECT_EQ(hits.size(), 2u);
    std::uint64_t face = kNoSurfaceFace;
    EXPECT_NEAR(surface.nearestTriangle(Point3d(0.2, 0.2, -0.5), face), 0.5, 1e-6);
    EXPECT_LT(face, 4u);
}

TEST(DynamicSurface, WithoutCollisionSafetyThereIsNoBroadPhase)
{
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    DynamicSurface surface(mesh.get(), false, false);
    EXPECT_EQ(surface.broadPhase(), nullptr);
    EXPECT_EQ(surface.query(), nullptr);
    EXPECT_FALSE(surface.updateBroadPhase());
}

} // namespace
