/*
 * Checks a triangle mesh whose edits keep triangle indices, and the assist surface that puts a
 * search grid over such a mesh. The connectivity tests compare the mesh tables with std::map
 * tables or small hand-counted cases. The nearest-triangle tests take a mesh from one of the
 * makers, derive probe points from it and compare nearestTriangle with two slower routes: a
 * growing-box search over the same grid and a scan of the entered triangles. updateBroadPhase has
 * to return true before those helpers run, since they reach into the triangle grid it builds.
 */
#include "SurfaceGridFixtures.h"
#include "TriMeshFixtures.h"
#include "surface/AssistSurface.h"
#include "surface/CollisionTests.h"
#include "surface/NearestFaceTree.h"
#include "surface/NearestSearch.h"
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <set>

using namespace surfgridtest;

namespace {

using AssistTri = NonDestructiveTriMesh::Triangle;
using AssistEdgeKey = std::pair<std::uint64_t, std::uint64_t>;

// Puts the smaller index first, so an edge has one key whichever way a triangle runs along it: (5,
// 2) and (2, 5) both give {2, 5}.
AssistEdgeKey assistEdgeKey(std::uint64_t a, std::uint64_t b)
{
    return {std::min(a, b), std::max(a, b)};
}

// Random triangles over 30 vertices, with (a, b, a), (a, a, b) and removed ones mixed in,
// against an edge table built by brute force.
TEST(NonDestructiveTriMesh, ConnectivityEqualsBruteForceEdgeTable)
{
    // The standard fixes the output of mt19937 for a given seed, so each run sees the same
    // triangles.
    std::mt19937 rng(21);
    std::vector<AssistTri> tris;
    for (int i = 0; i < 120; ++i) {
        // The rules below can overlap: i = 81 matches both of the first two, which turns the
        // triangle into (a, a, a). Random draws may also repeat a corner by themselves, so later
        // code tests the corners and not i.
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
    // Corners stay below 30, so vertices 30 to 39 belong to no triangle. The count must still be
    // 40 after the triangles are assigned.
    m.resizeVertices(40);
    m.assignTriangles(tris);

    std::map<AssistEdgeKey, std::vector<std::uint64_t>> table;
    std::map<std::uint64_t, std::vector<std::uint64_t>> atVertex;
    for (std::uint64_t i = 0; i < tris.size(); ++i) {
        const AssistTri &t = tris[i];
        // A triangle with a repeated corner adds no edges and appears in no vertex list, but it
        // still uses up its index i.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        // Triangles are visited in rising order and the lists are later compared as whole vectors,
        // so the mesh has to list its triangles in rising order too.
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
        // Look the key up with count first: operator[] would insert an empty list for a missing
        // edge and hide the mismatch.
        ASSERT_TRUE(table.count(key));
        EXPECT_EQ(m.edgeTriangles[e], table[key]);
        // The border flag follows parity, not "exactly one triangle": an edge with 1 or 3
        // triangles is on the border, one with 2 or 4 is not.
        EXPECT_EQ(m.edgeOnBorder[e], table[key].size() % 2 == 1);
    }
    for (std::uint64_t i = 0; i < tris.size(); ++i) {
        const AssistTri &t = tris[i];
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        // Edge slot j runs from corner j to corner j + 1, wrapping round, so slot 2 joins corners
        // 2 and 0. The stored direction is free, hence the sorted key on both sides.
        for (int j = 0; j < 3; ++j) {
            const auto &ends = m.edges[m.triangleEdges[i][j]];
            EXPECT_EQ(assistEdgeKey(ends[0], ends[1]), assistEdgeKey(t[j], t[(j + 1) % 3]));
        }
    }
    // For the unused vertices operator[] makes an empty list here, which is just what the mesh
    // must hold for them.
    for (std::uint64_t v = 0; v < m.vertexCount(); ++v)
        EXPECT_EQ(m.vertexTriangles[v], atVertex[v]) << v;
}

TEST(NonDestructiveTriMesh, AppendAndDropKeepIndices)
{
    NonDestructiveTriMesh m;
    m.assignTriangles({{0, 1, 2}, {0, 2, 3}});
    // Two triangles have six sides; they share 0-2, which leaves five edges.
    EXPECT_EQ(m.edgeCount(), 5u);
    EXPECT_EQ(m.vertexTriangles[1].size(), 1u);
    EXPECT_EQ(m.vertexEdges[1].size(), 2u);
    // Corner 4 lies past the last vertex, so the vertex list grows from four to five. The new
    // triangle also uses edge 1-2, which then has two triangles and leaves the border.
    const auto t = m.appendTriangle({2, 1, 4});
    EXPECT_EQ(t, 2u);
    EXPECT_EQ(m.vertexCount(), 5u);
    EXPECT_FALSE(m.edgeOnBorder[m.edgeBetween(1, 2)]);
    // Dropping overwrites the slot with (0, 0, 0) instead of erasing it, so the triangle at index
    // 2 stays there. Edge 0-1 had no other triangle, and edgeBetween answers edgeCount() when
    // there is no such edge.
    m.dropTriangle(0);
    EXPECT_EQ(m.triangles[0], (AssistTri{0, 0, 0}));
    EXPECT_EQ(m.edgeBetween(0, 1), m.edgeCount());
    EXPECT_EQ(m.triangleWithCorners(2, 1, 4), 2u);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> map;
    // Compacting closes the gap at slot 0. Triangles 1 and 2 become 0 and 1, and the map lists
    // (old, new) pairs, so its second entry is (2, 1).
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
    // The empty box is inverted, with its low corner above its high one, so no point lies inside
    // it.
    s.vertexBox(4, lo, hi);
    EXPECT_EQ(lo, Point3d(1e-4, 1e-4, 1e-4));
    EXPECT_EQ(hi, Point3d(-1e-4, -1e-4, -1e-4));
    // Index 9 is past the five positions and must also give an inverted box.
    s.vertexBox(9, lo, hi);
    EXPECT_GT(lo[0], hi[0]);
    ASSERT_TRUE(s.updateBroadPhase());
    std::vector<std::uint64_t> found;
    // This box encloses all five positions, so 3 and 4 can only be absent because no triangle uses
    // them.
    s.assistPhase()->queryVertices(Point3d(-5, -5, -5), Point3d(5, 5, 5), found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 1, 2}));
    // lo and hi still hold the inverted box here, so the check passes only if edgeBox writes a
    // proper one.
    s.edgeBox(0, lo, hi);
    EXPECT_LT(lo[0], hi[0]);
}

TEST(AssistSurface, SharedEdgeBoxMeetsAllFiveEdges)
{
    AssistSurface s({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    // The shared edge is the square's diagonal, so its box spans the whole square and touches the
    // four sides as well as the diagonal itself.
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
    // No triangles at all, two with a repeated corner each, and one in the form a dropped triangle
    // has: none of them yields an edge.
    const std::vector<std::vector<AssistTri>> cases = {{}, {{0, 0, 1}, {1, 1, 2}}, {{0, 0, 0}}};
    for (const auto &tris : cases) {
        AssistSurface s(positions, tris, true, false);
        EXPECT_FALSE(s.updateBroadPhase());
        // Starts at 0 so that the check below proves the search wrote its "none found" index, the
        // largest 64-bit value. The distance that goes with it is 1e30.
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
        // Each triangle owns three vertices. Every seventh repeats its first corner: i = 7 gives
        // (21, 22, 21).
        tris.push_back({3 * i, 3 * i + 1, i % 7 == 0 ? 3 * i : 3 * i + 2});
    }
    AssistSurface s(positions, tris, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    for (int q = 0; q < 40; ++q) {
        const Point3d p = randomPoint(rng, -2, 6);
        double best = 1e30;
        // Comparing corners 0 and 2 is enough here, as that is the only kind of degenerate
        // triangle built above.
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

// The growing-box search over the triangle grid that nearestTriangle answered with before its
// tree: the same triangle, ties included, and the same distance.
double assistGrowingNearest(BasicAssistSurface &s, const Point3d &p, std::uint64_t &triangle)
{
    auto *grid = dynamic_cast<AssistGrid *>(s.assistPhase());
    // The first callback collects the triangles the grid lists for a box; the second measures one
    // of them exactly, and returns false without writing d when a corner repeats.
    return surfacesearch::nearestInGrid(
        p, s.proximityEpsilon, grid->triangleGrid,
        [grid](const Point3d &lo, const Point3d &hi, std::vector<std::uint64_t> &out) {
            grid->queryTriangles(lo, hi, out);
        },
        [&s, &p](std::uint64_t id, double &d) {
            const auto &c = s.connectivity().triangles[id];
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
                return false;
            ccd::pointTriangleDistance(p, s.positions[c[0]], s.positions[c[1]], s.positions[c[2]], d);
            return true;
        },
        triangle);
}

// The distances to every usable triangle the grid holds, by looking at each of them.
std::vector<double> assistBruteDistances(const BasicAssistSurface &s, const Point3d &p)
{
    const CellGrid &grid = dynamic_cast<AssistGrid *>(s.assistPhase())->triangleGrid;
    std::vector<double> out;
    for (std::uint64_t t = 0; t < grid.elementCount(); ++t) {
        const auto &c = s.connectivity().triangles[t];
        // A triangle taken out of the grid is still in the connectivity, so it has to be skipped
        // here or the scan would find triangles the search cannot see.
        if (!grid.isEntered(t) || c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        double d;
        ccd::pointTriangleDistance(p, s.positions[c[0]], s.positions[c[1]], s.positions[c[2]], d);
        out.push_back(d);
    }
    return out;
}

// Returns how many points several triangles are exactly equally near to.
int expectAssistNearestAgrees(BasicAssistSurface &s, const std::vector<Point3d> &points)
{
    int ties = 0;
    for (const Point3d &p : points) {
        std::uint64_t expectedTriangle = 0, triangle = 0;
        const double expected = assistGrowingNearest(s, p, expectedTriangle);
        const double got = s.nearestTriangle(p, triangle);
        // The two searches must match bit for bit, index included, while the plain scan is only
        // held to 1e-9.
        EXPECT_EQ(got, expected) << p[0] << " " << p[1] << " " << p[2];
        EXPECT_EQ(triangle, expectedTriangle) << p[0] << " " << p[1] << " " << p[2];
        const std::vector<double> all = assistBruteDistances(s, p);
        // Nothing at 1e30 or beyond counts as found.
        EXPECT_NEAR(got, all.empty() ? 1e30 : std::min(1e30, *std::min_element(all.begin(), all.end())), 1e-9);
        // Adds one per probe, however many triangles tie: a point above an inner vertex of the
        // flat grid is equally near to six triangles and still counts once.
        ties += std::count(all.begin(), all.end(), got) > 1;
    }
    return ties;
}

// Corners, edge midpoints, centres and points straight above and below them (equally near to
// every triangle around on a flat grid), random points and far-off ones, one beyond 1e30.
std::vector<Point3d> assistProbePoints(const BasicAssistSurface &s, std::mt19937 &rng, double lo, double hi)
{
    std::vector<Point3d> out;
    const auto &tris = s.connectivity().triangles;
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const auto &c = tris[t];
        const Point3d a = s.positions[c[0]], b = s.positions[c[1]], d = s.positions[c[2]];
        const Point3d up(0, 0, 0.25);
        // A corner, the middle of a side, the centre, a point above the corner and one below the
        // middle of another side. The middle of an inner side is equally near to the two triangles
        // that share it.
        out.insert(out.end(), {a, (a + b) * 0.5, (a + b + d) / 3.0, a + up, (b + d) * 0.5 - up});
    }
    for (int i = 0; i < 40; ++i)
        out.push_back(randomPoint(rng, lo, hi));
    // The last point lies about 3e30 away from these meshes, so the search must report 1e30, the
    // same cap expectAssistNearestAgrees puts on the scanned minimum.
    out.insert(out.end(), {Point3d(1e4, -3e3, 7), Point3d(-1e7, 1e7, 1e7), Point3d(0.5, 0.5, 1e5), Point3d(3e30, 0, 1)});
    return out;
}

// Each triangle holds three indices into positions. The makers return the struct by value, so a
// test owns its mesh data.
struct AssistMeshData
{
    std::vector<Point3d> positions;
    std::vector<AssistTri> triangles;
};

// Random triangles with (a, a, b), (a, b, a) and (a, a, a) ones mixed in.
AssistMeshData assistSoup(std::uint32_t seed, std::uint64_t n)
{
    std::mt19937 rng(seed);
    AssistMeshData m;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Point3d a = randomPoint(rng, 0, 4);
        for (int k = 0; k < 3; ++k)
            m.positions.push_back(a + randomPoint(rng, -0.5, 0.5));
        AssistTri t{3 * i, 3 * i + 1, 3 * i + 2};
        // Rules can meet here as well: i = 14 matches the first two, so both other corners become
        // 42 and the triangle is (42, 42, 42).
        if (i % 7 == 0)
            t[1] = t[0];
        if (i % 11 == 3)
            t[2] = t[0];
        if (i % 13 == 5)
            t = {3 * i, 3 * i, 3 * i};
        m.triangles.push_back(t);
    }
    return m;
}

// An n x n vertex grid in z = 0, two triangles a square.
AssistMeshData assistFlatGrid(std::uint64_t n)
{
    AssistMeshData m;
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j)
            m.positions.push_back(Point3d(double(i), double(j), 0));
    // Written as i + 1 < n because n - 1 would wrap round to a huge unsigned number for n = 0.
    for (std::uint64_t i = 0; i + 1 < n; ++i)
        for (std::uint64_t j = 0; j + 1 < n; ++j) {
            // Vertex (i, j) has index i * n + j. With n = 9 the first square has a = 0, b = 1, c =
            // 9, d = 10 and gives (0, 9, 1) and (1, 9, 10), which share the diagonal 1-9 and both
            // face +z.
            const std::uint64_t a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            m.triangles.push_back({a, c, b});
            m.triangles.push_back({b, c, d});
        }
    return m;
}

AssistMeshData assistSphere()
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(12, 16, 2.0f, points, corners);
    AssistMeshData m;
    for (const Point3f &q : points)
        m.positions.push_back(Point3d(q[0], q[1], q[2]));
    // corners is a flat list with three entries per triangle, so its size has to be a multiple of
    // three.
    for (std::size_t i = 0; i < corners.size(); i += 3)
        m.triangles.push_back({std::uint64_t(corners[i]), std::uint64_t(corners[i + 1]), std::uint64_t(corners[i + 2])});
    return m;
}

// One mesh for the parameterised test. The mesh is built only when its test calls the function,
// and minTies makes sure a mesh meant to have ties really exercises the tie rule.
struct AssistNearestCase
{
    const char *name;
    std::function<AssistMeshData()> mesh;
    int minTies;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const AssistNearestCase &c, std::ostream *os)
{
    *os << c.name;
}

class AssistSurfaceNearest : public ::testing::TestWithParam<AssistNearestCase>
{
};

TEST_P(AssistSurfaceNearest, AgreesWithGrowingGridSearchAndBruteForce)
{
    std::mt19937 rng(83);
    const AssistMeshData m = GetParam().mesh();
    AssistSurface s(m.positions, m.triangles, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    EXPECT_GE(expectAssistNearestAgrees(s, assistProbePoints(s, rng, -2, 8)), GetParam().minTies);
}

// The flat grid has 128 triangles, 43 of which supply five probes each, and at least 20 probes
// must tie. The names become part of the test names, so they may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Meshes, AssistSurfaceNearest,
    ::testing::Values(AssistNearestCase{"RandomSoupWithDegenerateTriangles", [] { return assistSoup(19, 180); }, 0},
                      AssistNearestCase{"FlatGridFullOfTies", [] { return assistFlatGrid(9); }, 20},
                      AssistNearestCase{"Sphere", assistSphere, 0},
                      AssistNearestCase{"OneTriangle",
                                        [] {
                                            return AssistMeshData{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
                                        },
                                        0}),
    [](const ::testing::TestParamInfo<AssistNearestCase> &info) { return std::string(info.param.name); });

// Moved vertices, taken-out and re-entered triangles reach the search through the grid, before
// and after enough of them gather for the tree to be rebuilt; a new grid starts it over.
TEST(AssistSurface, NearestTriangleFollowsGridEdits)
{
    std::mt19937 rng(41);
    const AssistMeshData m = assistFlatGrid(8);
    AssistSurface s(m.positions, m.triangles, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    // The probes are taken once, before any edit, so later rounds search from the old corner
    // places even where vertices have moved.
    const auto points = assistProbePoints(s, rng, -2, 9);
    expectAssistNearestAgrees(s, points);
    std::uniform_int_distribution<std::uint64_t> pickVertex(0, m.positions.size() - 1);
    const std::uint64_t triangles = m.triangles.size();
    // Marks the triangles taken out so far, so that only those are entered again.
    std::vector<bool> out(triangles, false);
    // Few edits stay beside the tree; many make it rebuild.
    const int editsPerRound[] = {6, 12, 40, 40, 5, 40};
    for (int round = 0; round < 6; ++round) {
        for (int e = 0; e < editsPerRound[round]; ++e) {
            // There are 98 triangles and 13 shares no factor with 98, so one round never picks a
            // triangle twice; entering again needs a removal from an earlier round. In the last
            // round e = 23 gives (485 + 299) % 98 = 0, the triangle the very first edit took out.
            const std::uint64_t t = std::uint64_t(round * 97 + e * 13) % triangles;
            if (e % 3 == 0) {
                s.assistPhase()->removeTriangle(t);
                out[t] = true;
            } else if (e % 3 == 1) {
                const std::uint64_t v = pickVertex(rng);
                // Move the point first: updateVertex receives only the index, so it has to find
                // the new position already stored.
                s.positions[v] += randomPoint(rng, -0.3, 0.3);
                s.updateVertex(v);
            } else if (out[t]) {
                // The box is worked out afresh, since corners may have moved while the triangle
                // was out of the grid.
                Point3d lo, hi;
                s.triangleBox(t, lo, hi);
                s.assistPhase()->addTriangle(t, lo, hi);
                out[t] = false;
            }
        }
        expectAssistNearestAgrees(s, points);
    }
    // Edits went into the old grid. The helpers fetch the grid anew on each call, so this last
    // comparison runs on the rebuilt one.
    ASSERT_TRUE(s.updateBroadPhase());
    expectAssistNearestAgrees(s, points);
}

// The tree alone picks, of equally near triangles, the one the grid's query lists first.
TEST(NearestFaceTree, FirstInQueryOrderIsTheFirstTheGridReports)
{
    const AssistMeshData m = assistFlatGrid(6);
    AssistSurface s(m.positions, m.triangles, true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    CellGrid &grid = dynamic_cast<AssistGrid *>(s.assistPhase())->triangleGrid;
    std::mt19937 rng(5);
    for (int q = 0; q < 30; ++q) {
        const Point3d c = randomPoint(rng, -1, 6);
        const Point3d r(0.6, 0.6, 0.6);
        std::vector<std::uint64_t> listed;
        grid.query(c - r, c + r, listed);
        // With fewer than two triangles there is no order to test.
        if (listed.size() < 2)
            continue;
        // Leaves out the first third, so the answer is not simply the head of the full list: of 7
        // listed, indices 2 to 6 remain and listed[2] must win. Shuffling makes sure the order
        // comes from the grid and not from the input.
        std::vector<std::uint64_t> some(listed.begin() + std::ptrdiff_t(listed.size() / 3), listed.end());
        std::shuffle(some.begin(), some.end(), rng);
        EXPECT_EQ(NearestFaceTree::firstInQueryOrder(grid, c - r, c + r, some), listed[listed.size() / 3]);
    }
}

// Built from either kind of mesh, the surfaces give the same answers.
TEST(AssistSurface, NearestTriangleFromMeshAgreesWithGrowingGridSearch)
{
    std::mt19937 rng(7);
    std::vector<Point3f> points;
    std::vector<int> corners;
    uvSphere(10, 12, 1.5f, points, corners);
    auto mesh = meshOf(points, corners);
    // The surface gets a plain pointer, so the local mesh has to outlive it.
    AssistSurface s(mesh.get(), true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    expectAssistNearestAgrees(s, assistProbePoints(s, rng, -3, 3));
}

// TriAssistSurface passes through the same helpers, which take the common BasicAssistSurface. At
// least one probe must tie, so the choice among equals is tested here too.
TEST(TriAssistSurface, NearestTriangleAgreesWithGrowingGridSearch)
{
    std::mt19937 rng(9);
    auto mesh = trimeshtest::triGrid(8);
    TriAssistSurface s(mesh.get(), true, false);
    ASSERT_TRUE(s.updateBroadPhase());
    EXPECT_GT(expectAssistNearestAgrees(s, assistProbePoints(s, rng, -1, 8)), 0);
}

} // namespace
