/*
 * Checks how a ZyMesh finds its border loops and how it gathers the faces or vertices reachable
 * from a seed without crossing a border. Borders are given as edges, faces or vertices, and the
 * same borders also drive submesh extraction. Expected ids follow from the fixture numbering: grid
 * vertices row by row, two faces to a quad. Many tests compare two independent routes to one
 * number, such as loop lengths against counted border edges, or a submesh against the region it
 * was cut from.
 */
#include "ZyMeshFixtures.h"
#include <gtest/gtest.h>
#include <functional>
#include <random>

using zyfix::P;

namespace {

// Every consecutive pair of a loop, the last back to the first, is a border edge.
void expectBorderLoop(const ZyMesh &m, const std::vector<int> &loop)
{
    // A fatal check here leaves the helper but not the calling test, which goes on with its next
    // loop.
    ASSERT_GE(loop.size(), 3u);
    for (size_t i = 0; i < loop.size(); ++i) {
        // The modulo closes the loop: with four vertices, index 3 is paired with index 0.
        const int e = m.getCommonE(loop[i], loop[(i + 1) % loop.size()]);
        // Fatal, because the next line would otherwise look up edge -1.
        ASSERT_NE(e, -1) << loop[i];
        EXPECT_TRUE(m.getE(e).isBorder());
    }
}

// A closed loop has as many edges as vertices, so this sum equals the border edge count when the
// loops together cover each border edge once.
size_t totalLength(const std::vector<std::vector<int>> &holes)
{
    size_t n = 0;
    for (const auto &h : holes)
        n += h.size();
    return n;
}

TEST(ZyHoleTest, ClosedMeshHasNone)
{
    std::vector<std::vector<int>> holes;
    EXPECT_FALSE(zyfix::octahedron()->findHoles(holes));
    EXPECT_TRUE(holes.empty());
    std::vector<int> loop;
    EXPECT_FALSE(zyfix::octahedron()->findHole(0, loop));
    // The octahedron has 6 vertices, so 99 names none and is refused just like a vertex without a
    // border.
    EXPECT_FALSE(zyfix::octahedron()->findHole(99, loop));
    EXPECT_TRUE(loop.empty());
}

TEST(ZyHoleTest, LoneTriangleStartsAtItsFirstEdge)
{
    std::vector<std::vector<int>> holes;
    ASSERT_TRUE(zyfix::triangle()->findHoles(holes));
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0], std::vector<int>({0, 1, 2}));
    // The 7 put in beforehand shows that findHole adds to the loop and does not clear it.
    std::vector<int> loop{7};
    ASSERT_TRUE(zyfix::triangle()->findHole(2, loop));
    ASSERT_TRUE(zyfix::triangle()->findHole(2, loop));
    // Appended twice, each time from the v[0] of the vertex's first border edge.
    EXPECT_EQ(loop, std::vector<int>({7, 1, 2, 0, 1, 2, 0}));
}

// The grid's outer border has 2 * (6 + 5) = 22 edges. Each removed face opens a loop of 3, and the
// two share no vertex, so three loops with 28 edges in total are expected.
TEST(ZyHoleTest, HolesMatchTheBorderEdgeCount)
{
    auto m = zyfix::grid(6, 5);
    // Cut two holes out of the inside.
    m->removeF(30, false);
    m->removeF(38, false);
    ASSERT_TRUE(checkInvariants(*m));
    std::vector<std::vector<int>> holes;
    ASSERT_TRUE(m->findHoles(holes));
    EXPECT_EQ(holes.size(), 3u);
    EXPECT_EQ(totalLength(holes), size_t(zyfix::borderEdgeCount(*m)));
    for (const auto &h : holes)
        expectBorderLoop(*m, h);
}

// Vertex 0 carries four border edges, two from each triangle. A walk arriving there has to leave
// by the edge of the same triangle, or the result would be one loop of six.
TEST(ZyHoleTest, LoopsTouchingAtAVertexComeOutApart)
{
    // Two triangles sharing only vertex 0.
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
                         {{0, 1, 2}, {0, 3, 4}});
    std::vector<std::vector<int>> holes;
    ASSERT_TRUE(m->findHoles(holes));
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_EQ(totalLength(holes), 6u);
    for (const auto &h : holes)
        expectBorderLoop(*m, h);
}

TEST(ZyHoleTest, PinchedBorderIsCutAtTheSharedVertex)
{
    // The border of faces 0 and 2 and that of face 1 meet at vertex 2; the walk from edge 0-1
    // enters face 1's loop at 2 first.
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {0, 1, 0}},
                         {{0, 1, 2}, {2, 3, 4}, {0, 2, 5}});
    ASSERT_TRUE(checkInvariants(*m));
    std::vector<std::vector<int>> holes;
    ASSERT_TRUE(m->findHoles(holes));
    ASSERT_EQ(holes.size(), 2u);
    // The walk 0, 1, 2, 3, 4 returns to 2, so 2, 3, 4 is split off and comes out first. What is
    // left goes on from 2 to 5 and closes at 0. The lengths 3 + 4 match the 7 border edges.
    EXPECT_EQ(holes[0], std::vector<int>({2, 3, 4}));
    EXPECT_EQ(holes[1], std::vector<int>({0, 1, 2, 5}));
    EXPECT_EQ(totalLength(holes), size_t(zyfix::borderEdgeCount(*m)));
}

TEST(ZyRegionTest, FacesInsideAnEdgeBorder)
{
    auto m = zyfix::grid(4, 4);
    // The edges round the quad (1,1)-(2,2) in the grid of 5 x 5 vertices.
    const int a = 6, b = 7, c = 12, d = 11;
    std::set<int> border{m->getCommonE(a, b), m->getCommonE(b, c), m->getCommonE(c, d),
                         m->getCommonE(d, a)};
    // The 99 must be gone afterwards: a successful search replaces what the set held.
    std::set<int> region{99};
    // The quad's diagonal is not part of the border, so the faces on both its sides lie inside and
    // either one will do as seed.
    const int seed = m->getE(m->getCommonE(a, c)).f[0];
    ASSERT_TRUE(m->findFacesInBorderE(border, seed, region));
    EXPECT_EQ(region.size(), 2u);
    auto sub = m->extractSubmeshInBorderE(border, seed);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getVNum(), 4);
    EXPECT_EQ(sub->getFNum(), 2);
    EXPECT_INVARIANTS(*sub);
    // Two faces have five edges between them. The diagonal is shared, which leaves the four sides.
    EXPECT_EQ(zyfix::borderEdgeCount(*sub), 4);
}

// A single edge encloses nothing, so the search covers whatever is connected. Faces 0 and 2 share
// edge 1-2 and are both found.
TEST(ZyRegionTest, OpenBorderReachesEveryFaceJoinedByEdges)
{
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {2, 0, 0}},
                         {{0, 1, 2}, {0, 3, 4}, {1, 5, 2}});
    std::set<int> region;
    ASSERT_TRUE(m->findFacesInBorderE({m->getCommonE(0, 1)}, 0, region));
    // Face 1 touches only at vertex 0.
    EXPECT_EQ(region, std::set<int>({0, 2}));
}

// A border face ends the search when it is reached, and a seed that is itself a border face does
// not spread. Face 2 has two edges on the outer border and its third on face 3, so barring face 3
// cuts it off as well.
TEST(ZyRegionTest, FaceBorderSeedIsAlone)
{
    auto m = zyfix::grid(2, 2);
    std::set<int> region;
    ASSERT_TRUE(m->findFacesInBorderF({3}, 3, region));
    EXPECT_EQ(region, std::set<int>({3}));
    // Face 2 is reached only through face 3's edges.
    ASSERT_TRUE(m->findFacesInBorderF({3}, 0, region));
    EXPECT_EQ(region, std::set<int>({0, 1, 4, 5, 6, 7}));
}

// With one vertex the loop has no pair of different neighbours, hence no edge to bar, and all 8
// faces are reached.
TEST(ZyRegionTest, OneVertexLoopHasNoBorderEdge)
{
    auto m = zyfix::grid(2, 2);
    std::set<int> region;
    ASSERT_TRUE(m->findFacesInBorderV({4}, 0, region));
    EXPECT_EQ(region.size(), 8u);
}

TEST(ZyRegionTest, VertexLoopBorder)
{
    auto m = zyfix::grid(4, 4);
    std::set<int> region;
    // Order matters here, unlike in the edge and face borders: each vertex is joined to the next
    // and the last to the first, giving edges 6-7, 7-12, 12-11 and 11-6.
    ASSERT_TRUE(m->findFacesInBorderV({6, 7, 12, 11}, m->getE(m->getCommonE(6, 12)).f[0], region));
    EXPECT_EQ(region.size(), 2u);
    // Any face of the region can serve as seed for the same border; this takes the one with the
    // lowest id.
    auto sub = m->extractSubmeshInBorderV({6, 7, 12, 11}, *region.begin());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getFNum(), 2);
}

TEST(ZyRegionTest, VerticesInsideABorder)
{
    auto m = zyfix::grid(4, 4);
    // The ring round the centre vertex 12.
    const std::set<int> ring{6, 7, 8, 11, 13, 16, 17, 18};
    std::set<int> region;
    ASSERT_TRUE(m->findVerticesInBorderV(ring, 12, region));
    EXPECT_EQ(region, std::set<int>({12}));
    ASSERT_TRUE(m->findVerticesInBorderV(ring, 0, region));
    // Of the 5 * 5 vertices, the 8 of the ring and the centre are left out. The ring itself does
    // not belong to the region on either side.
    EXPECT_EQ(region.size(), 25u - 9u);
    // A border seed spreads through the vertices beyond it.
    ASSERT_TRUE(m->findVerticesInBorderV(ring, 6, region));
    EXPECT_EQ(region.count(6), 1u);
    EXPECT_EQ(region.count(12), 1u);
    EXPECT_EQ(region.count(7), 0u);
}

TEST(ZyRegionTest, VerticesInsideEdgeAndFaceBorders)
{
    auto m = zyfix::grid(2, 2);
    std::set<int> region;
    std::set<int> around;
    for (int f = 0; f < m->getFNum(); ++f)
        around.insert(f);
    // With all faces in the border, no step leads away from the centre vertex and the seed stays
    // alone.
    ASSERT_TRUE(m->findVerticesInBorderF(around, 4, region));
    EXPECT_EQ(region, std::set<int>({4}));
    ASSERT_TRUE(m->findVerticesInBorderE({m->getCommonE(0, 1)}, 8, region));
    // Both ends of the barred edge drop out, leaving 9 - 2 = 7 vertices.
    EXPECT_EQ(region.size(), 7u);
}

// The whole call is stored, so one test body can serve searches whose borders differ in type.
struct EmptyBorderCase
{
    const char *name;
    std::function<bool(ZyMesh &, std::set<int> &)> call;
};

void PrintTo(const EmptyBorderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZyRegionRefusalTest : public ::testing::TestWithParam<EmptyBorderCase>
{
};

// A refusal must return false before touching the output; a successful search would have replaced
// the 42.
TEST_P(ZyRegionRefusalTest, LeavesTheOutputAlone)
{
    auto m = zyfix::grid(2, 2);
    std::set<int> region{42};
    EXPECT_FALSE(GetParam().call(*m, region));
    EXPECT_EQ(region, std::set<int>({42}));
}

// Each case has one fault: empty borders come with the good seed 0, bad seeds with a border that
// is not empty. grid(2, 2) has 8 faces and 9 vertices, so seeds 8 and 9 are one past the last.
INSTANTIATE_TEST_SUITE_P(
    Bad, ZyRegionRefusalTest,
    ::testing::Values(
        EmptyBorderCase{"FacesEmptyEdges", [](ZyMesh &m, std::set<int> &r) { return m.findFacesInBorderE({}, 0, r); }},
        EmptyBorderCase{"FacesSeedIsCount", [](ZyMesh &m, std::set<int> &r) { return m.findFacesInBorderE({0}, 8, r); }},
        EmptyBorderCase{"FacesEmptyFaces", [](ZyMesh &m, std::set<int> &r) { return m.findFacesInBorderF({}, 0, r); }},
        EmptyBorderCase{"FacesEmptyLoop", [](ZyMesh &m, std::set<int> &r) { return m.findFacesInBorderV({}, 0, r); }},
        EmptyBorderCase{"VerticesEmptyEdges", [](ZyMesh &m, std::set<int> &r) { return m.findVerticesInBorderE({}, 0, r); }},
        EmptyBorderCase{"VerticesSeedIsCount", [](ZyMesh &m, std::set<int> &r) { return m.findVerticesInBorderF({0}, 9, r); }},
        EmptyBorderCase{"VerticesEmptySet", [](ZyMesh &m, std::set<int> &r) { return m.findVerticesInBorderV({}, 0, r); }}),
    [](const ::testing::TestParamInfo<EmptyBorderCase> &info) { return std::string(info.param.name); });

// Extraction refuses the same inputs by returning a null pointer, not an empty mesh.
TEST(ZyRegionTest, EmptyBorderOrBadSeedGivesNoSubmesh)
{
    auto m = zyfix::grid(2, 2);
    EXPECT_FALSE(m->extractSubmeshInBorderF({}, 0));
    EXPECT_FALSE(m->extractSubmeshInBorderF({1}, m->getFNum()));
    EXPECT_FALSE(m->extractSubmeshInBorderE({}, 0));
    EXPECT_FALSE(m->extractSubmeshInBorderV({}, 0));
}

// Ids in a border that name no element are passed over, never read.
TEST(ZyRegionTest, BorderIdsOutsideTheMeshAreIgnored)
{
    auto m = zyfix::grid(2, 2);
    std::set<int> region;
    // Unlike an empty border this one is accepted, but it bars nothing, so the whole grid is
    // reached: 8 faces or, further down, 9 vertices.
    ASSERT_TRUE(m->findFacesInBorderE({-5, 1000000}, 0, region));
    EXPECT_EQ(region.size(), 8u);
    ASSERT_TRUE(m->findFacesInBorderF({-1, 1000000}, 0, region));
    EXPECT_EQ(region.size(), 8u);
    // Vertices 0 and 2 are real but lie two apart in the bottom row, so the closing pair 2-0 has
    // no edge either.
    ASSERT_TRUE(m->findFacesInBorderV({0, -3, 1000000, 2}, 0, region));
    EXPECT_EQ(region.size(), 8u);
    ASSERT_TRUE(m->findVerticesInBorderE({-1, 1000000}, 0, region));
    EXPECT_EQ(region.size(), 9u);
    ASSERT_TRUE(m->findVerticesInBorderF({-1, 1000000}, 0, region));
    EXPECT_EQ(region.size(), 9u);
    ASSERT_TRUE(m->findVerticesInBorderV({-1, 1000000}, 0, region));
    EXPECT_EQ(region.size(), 9u);
    auto sub = m->extractSubmeshInBorderF({1000000}, 0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getFNum(), 8);
}

// Random borders rarely enclose anything neat, which yields regions of irregular shape. The fixed
// seed makes the 20 rounds repeatable, and duplicate draws merge in the set, so a border may have
// fewer than 15 edges.
TEST(ZyRegionTest, SubmeshCountsTheDistinctVerticesOfItsFaces)
{
    auto m = zyfix::grid(5, 5);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::set<int> border;
        for (int i = 0; i < 15; ++i)
            border.insert(int(rng() % unsigned(m->getENum())));
        const int seed = int(rng() % unsigned(m->getFNum()));
        std::set<int> region;
        ASSERT_TRUE(m->findFacesInBorderE(border, seed, region));
        // The set counts a vertex shared by several faces once. A submesh that copied corners per
        // face would have more.
        std::set<int> used;
        for (int f : region)
            used.insert(std::begin(m->getF(f).v), std::end(m->getF(f).v));
        auto sub = m->extractSubmeshInBorderE(border, seed);
        ASSERT_TRUE(sub);
        EXPECT_EQ(size_t(sub->getVNum()), used.size());
        EXPECT_EQ(size_t(sub->getFNum()), region.size());
        EXPECT_INVARIANTS(*sub);
        std::vector<std::vector<int>> holes;
        // The return value is not needed, since the totals below also agree when there are no
        // holes.
        sub->findHoles(holes);
        EXPECT_EQ(totalLength(holes), size_t(zyfix::borderEdgeCount(*sub)));
    }
}

} // namespace
