#include "SurfaceGridFixtures.h"
#include "surface/AssistSurface.h"
#include "surface/CollisionTests.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace surfgridtest;

namespace {

using AssistTri = NonDestructiveTriMesh::Triangle;
using AssistEdgeKey = std::pair<std::uint64_t, std::uint64_t>;

AssistEdgeKey assistEdgeKey(std::uint64_t a, std::uint64_t b)
{
    return {std::min(a, b), std::max(a, b)};
}

// Random triangles over 30 vertices, with (a, b, a), (a, a, b) and removed ones mixed in,
// against an edge table built by brute force.
TEST(NonDestructiveTriMesh, ConnectivityEqualsBruteForceEdgeTable)
{
    std::mt19937 rng(21);
    std::vector<AssistTri> tris;
    for (int i = 0; i < 120; ++i) {
        AssistTri t{rng() % 30, rng() % 30, rng() % 30};
        if (i % 9 == 0)
            t[2] = t[0];
        if (i % 10 == 1)
            t[1] = t[0];
        if (i % 23 == 2)
            t = {0, 0, 0};
        tris.push_back(t);
    }
    NonDestructiveTriMesh m;
    m.resizeVertices(40);
    m.assignTriangles(tris);

    std::map<AssistEdgeKey, std::vector<std::uint64_t>> table;
    std::map<std::uint64_t, std::vector<std::uint64_t>> atVertex;
    for (std::uint64_t i = 0; i < tris.size(); ++i) {
        const AssistTri &t = tris[i];
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        for (int j = 0; j < 3; ++j) {
            table[assistEdgeKey(t[j], t[(j + 1) % 3])].push_back(i);
            atVertex[t[j]].push_back(i);
        }
    }
    EXPECT_EQ(m.vertexCount(), 40u);
    ASSERT_EQ(m.edgeCount(), table.size());
    for (std::uint64_t e = 0; e < m.edgeCount(); ++e) {
        const AssistEdgeKey key = assistEdgeKey(m.edges[e][0], m.edges[e][1]);
        ASSERT_NE(key.first, key.second);
        ASSERT_TRUE(table.count(key));
        EXPECT_EQ(m.edgeTriangles[e], table[key]);
        EXPECT_EQ(m.edgeOnBorder[e], table[key].size() % 2 == 1);
    }
    for (std::uint64_t i = 0; i < tris.size(); ++i) {
        const AssistTri &t = tris[i];
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        for (int j = 0; j < 3; ++j) {
            const auto &ends = m.edges[m.triangleEdges[i][j]];
            EXPECT_EQ(assistEdgeKey(ends[0], ends[1]), assistEdgeKey(t[j], t[(j + 1) % 3]));
        }
    }
    for (std::uint64_t v = 0; v < m.vertexCount(); ++v)
        EXPECT_EQ(m.vertexTriangles[v], atVertex[v]) << v;
}

TEST(NonDestructiveTriMesh, AppendAndDropKeepIndices)
{
    NonDestructiveTriMesh m;
    m.assignTriangles({{0, 1, 2}, {0, 2, 3}});
    EXPECT_EQ(m.edgeCount(), 5u);
    EXPECT_EQ(m.vertexTriangles[1].size(), 1u);
    EXPECT_EQ(m.vertexEdges[1].size(), 2u);
    const auto t = m.appendTriangle({2, 1, 4});
    EXPECT_EQ(t, 2u);
    EXPECT_EQ(m.vertexCount(), 5u);
    EXPECT_FALSE(m.edgeOnBorder[m.edgeBetween(1, 2)]);
    m.dropTriangle(0);
    EXPECT_EQ(m.triangles[0], (AssistTri{0, 0, 0}));
    EXPECT_EQ(m.edgeBetween(0, 1), m.edgeCount());
    EXPECT_EQ(m.triangleWithCorners(2, 1, 4), 2u);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> map;
    m.compact(&map);
    EXPECT_EQ(m.triangleCount(), 2u);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[1], std::make_pair(std::uint64_t(2), std::uint64_t(1)));
}

// A trailing vertex that no triangle uses keeps its slot and gets the empty box.
TEST(AssistSurface, UnusedVerticesHaveTheEmptyBoxAndAreNeverReported)
{
    const std::vector<Point3d> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0}};
    AssistSurface s(positions, {{0, 1, 2}}, true, false);
    EXPECT_EQ(s.connectivity().vertexCount(), positions.size());
    Point3d lo, hi;
    s.vertexBox(4, lo, hi);
    EXPECT_EQ(lo, Point3d(1e-4, 1e-4, 1e-4));
    EXPECT_EQ(hi, Point3d(-1e-4, -1e-4, -1e-4));
    s.vertexBox(9, lo, hi);
    EXPECT_GT(lo[0], hi[0]);
    ASSERT_TRUE(s.updateBroadPhase());
    std::vector<std::uint64_t> found;
    s.assistPhase()->queryVertices(Point3d(-5, -5, -5), Point3d(5, 5, 5), found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 1, 2}));
    s.edgeBox(0, lo, hi);
    EXPECT_LT(lo[0], hi[0]);
}

TEST(AssistSurface, SharedEdgeBoxMeetsAllFiveEdges)
{
    AssistSurface s({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    const auto shared = s.connectivity().edgeBetween(0, 2);
    Point3d lo, hi;
    s.edgeBox(shared, lo, hi);
    std::vector<std::uint64_t> found;
    s.assistPhase()->queryEdges(lo, hi, found);
    EXPECT_EQ(found.size(), 5u);
    EXPECT_EQ(s.updateVertex(0), 3u);
}

// No edge of any length: no cell size, so no grid is built and no search can run on.
TEST(AssistSurface, WithoutUsableEdgesTheGridsStayEmptyAndTheSearchEnds)
{
    const std::vector<Point3d> positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<std::vector<AssistTri>> cases = {{}, {{0, 0, 1}, {1, 1, 2}}, {{0, 0, 0}}};
    for (const auto &tris : cases) {
        AssistSurface s(positions, tris, true, false);
        EXPECT_FALSE(s.updateBroadPhase());
        std::uint64_t t = 0;
        EXPECT_EQ(s.nearestTriangle(Point3d(0.5, 0.5, 0.5), t), 1e30);
        EXPECT_EQ(t, std::numeric_limits<std::uint64_t>::max());
    }
}

TEST(AssistSurface, NearestTriangleEqualsBruteForce)
{
    std::mt19937 rng(8);
    std::vector<Point3d> positions;
    std::vector<AssistTri> tris;
    for (std::uint64_t i = 0; i < 80; ++i) {
        const Point3d a = randomPoint(rng, 0, 4);
        for (int k = 0; k < 3; ++k)
            positions.push_back(a + randomPoint(rng, -0.5, 0.5));
        tris.push_back({3 * i, 3 * i + 1, i % 7 == 0 ? 3 * i : 3 * i + 2});
    }
    AssistSurface s(positions, tris, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    for (int q = 0; q < 40; ++q) {
        const Point3d p = randomPoint(rng, -2, 6);
        double best = 1e30;
        for (const AssistTri &t : tris)
            if (t[0] != t[2]) {
                double d;
                ccd::pointTriangleDistance(p, positions[t[0]], positions[t[1]], positions[t[2]], d);
                best = std::min(best, d);
            }
        std::uint64_t t;
        EXPECT_DOUBLE_EQ(s.nearestTriangle(p, t), best);
    }
}

} // namespace
