/*
 * Runs the ZyMesh edits (edge collapse, edge and face split, edge flip, face and vertex removal)
 * and the STL export on small meshes. An accepted edit is judged by its counts, its wiring and
 * often its winding and normals; a refused one must answer false or -1 and leave the snapshot as
 * it was. Ids are positions in the lists, so removing an element hands its id to the last one, and
 * ids have to be looked up again after such an edit. faceInSecondSlot supplies the border edge
 * with its face in f[1] that several tests start from.
 */
#include "ZyMeshFixtures.h"
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using zyfix::P;

namespace {

// Comparing the three numbers together shows how an edit shifts them as a set, and PrintTo makes a
// mismatch readable in the test output.
struct Counts
{
    int v, e, f;
    bool operator==(const Counts &o) const { return v == o.v && e == o.e && f == o.f; }
};

Counts counts(const ZyMesh &m)
{
    return {m.getVNum(), m.getENum(), m.getFNum()};
}

void PrintTo(const Counts &c, std::ostream *os)
{
    *os << "V" << c.v << " E" << c.e << " F" << c.f;
}

// A border edge 0-2 keeping its only face in f[1]: collapsing 1 into 0 hands face 1's
// side to the edge 0-2 in the slot the removed face held.
std::shared_ptr<ZyMesh> faceInSecondSlot()
{
    // Collapsing 1 into 0 removes face 0, so face 1 takes id 0 and the last vertex, 3, takes id 1.
    // Vertex 2 keeps its id, which is why the edge can still be looked up as 0-2. That edge now
    // has f = (-1, 0).
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    EXPECT_TRUE(m->collapseE(1, 0));
    EXPECT_INVARIANTS(*m);
    const int e = m->getCommonE(0, 2);
    EXPECT_EQ(m->getE(e).f[0], -1);
    EXPECT_EQ(m->getE(e).f[1], 0);
    return m;
}

// Collapse

TEST(ZyCollapseTest, InnerEdgeOfAClosedMesh)
{
    // An inner collapse removes one vertex, three edges and two faces: 6, 12, 8 becomes 5, 9, 6.
    // As 1 - 3 + 2 = 0, the Euler number of the closed surface stays 2. Given an edge, the call
    // keeps the end with the smaller id and its point, here vertex 0.
    auto m = zyfix::octahedron();
    ASSERT_TRUE(m->collapseE(m->getCommonE(0, 1)));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{5, 9, 6}));
    EXPECT_TRUE(m->isClosure());
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    EXPECT_EQ(m->getV(0).p, P(0, 0, 1));
}

TEST(ZyCollapseTest, BorderEdgeRemovesOneFace)
{
    // In collapseE(1, 0) the first vertex goes and the second stays. On a border one vertex, two
    // edges and one face disappear, so 4, 5, 2 becomes 3, 3, 1.
    auto m = zyfix::square();
    ASSERT_TRUE(m->collapseE(1, 0));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{3, 3, 1}));
    // The edge from the kept vertex to the removed face's third corner now has face 1 only.
    for (const ZyEdge &e : m->getEList())
        EXPECT_EQ(e.getValidFNum(), 1);
}

TEST(ZyCollapseTest, EdgeOfALoneTriangleLeavesAnEdgeWithoutFaces)
{
    // The triangle's two other edges merge into one, and that edge is kept although no face uses
    // it any longer.
    auto m = zyfix::triangle();
    ASSERT_TRUE(m->collapseE(0));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{2, 1, 0}));
    EXPECT_EQ(m->getE(0).getValidFNum(), 0);
}

TEST(ZyCollapseTest, EdgeWithoutFacesHandsTheEdgesOver)
{
    // The chain 0-1-2 is wired by hand because it has no faces to derive edges from. Each link has
    // to be entered twice, in the edge's v and in the nbE of both its ends, or the mesh breaks its
    // invariants before the collapse is even tried.
    ZyMesh m;
    m.addV({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    m.appendE(ZyEdge());
    m.getE(0).id = 0;
    m.getE(0).set2V(0, 1);
    m.appendE(ZyEdge());
    m.getE(1).id = 1;
    m.getE(1).set2V(1, 2);
    m.getV(0).addNbE(0);
    m.getV(1).addNbE(0);
    m.getV(1).addNbE(1);
    m.getV(2).addNbE(1);
    EXPECT_INVARIANTS(m);
    ASSERT_TRUE(m.collapseE(1, 0));
    EXPECT_INVARIANTS(m);
    EXPECT_EQ(counts(m), (Counts{2, 1, 0}));
    // The former last vertex 2 now carries id 1 and the edge runs from 0 to it.
    EXPECT_EQ(m.getV(1).p, P(2, 0, 0));
    // Edge 0 is the former edge 1: the collapsed edge went, the last one took its id, and its end
    // 1 was redirected to 0.
    EXPECT_TRUE(m.getE(0).containV(0));
    EXPECT_TRUE(m.getE(0).containV(1));
}

TEST(ZyCollapseTest, ByEdgeKeepsTheSmallerIdAndRenumbersTheLast)
{
    auto m = zyfix::grid(2, 2);
    // The point is copied beforehand because id 8 no longer exists afterwards: vertex 4 is removed
    // and the last of the nine vertices moves into its place.
    const P lastPoint = m->getV(8).p;
    // Vertices 1 and 4: an inner edge between a border vertex and the centre.
    ASSERT_TRUE(m->collapseE(m->getCommonE(1, 4)));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getV(1).p, P(1, 0, 0.1f * std::sin(7.0f)));
    EXPECT_EQ(m->getV(4).p, lastPoint);
    EXPECT_EQ(zyfix::euler(*m), 1);
}

TEST(ZyCollapseTest, UnjoinedVerticesAreRefused)
{
    // Vertices 0 and 3 lie across the shared edge 1-2 with no edge between them, and a vertex is
    // not joined to itself. Both calls have to be turned down before anything is written.
    auto m = zyfix::square();
    const auto before = zyfix::snapshot(*m);
    EXPECT_FALSE(m->collapseE(3, 0));
    EXPECT_FALSE(m->collapseE(0, 0));
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

// make builds a fresh mesh for the case, and edit passes on the answer of the call under test,
// which has to be false.
struct BadCollapse
{
    const char *name;
    std::function<std::shared_ptr<ZyMesh>()> make;
    std::function<bool(ZyMesh &)> edit;
};

void PrintTo(const BadCollapse &c, std::ostream *os)
{
    *os << c.name;
}

class ZyCollapseRefusalTest : public ::testing::TestWithParam<BadCollapse>
{
};

TEST_P(ZyCollapseRefusalTest, ChangesNothing)
{
    auto m = GetParam().make();
    const auto before = zyfix::snapshot(*m);
    EXPECT_FALSE(GetParam().edit(*m));
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

// The square has 4 vertices and 5 edges, so ids 4 and 5 are the first ones past the end. The case
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Bad, ZyCollapseRefusalTest,
    ::testing::Values(
        BadCollapse{"EdgeIdIsCount", zyfix::square, [](ZyMesh &m) { return m.collapseE(5); }},
        BadCollapse{"NegativeEdge", zyfix::square, [](ZyMesh &m) { return m.collapseE(-1); }},
        BadCollapse{"VertexIdIsCount", zyfix::square, [](ZyMesh &m) { return m.collapseE(4, 0); }},
        // Every edge of a tetrahedron closes a second pair of faces over the far corners.
        BadCollapse{"TetrahedronEdge", zyfix::tetrahedron, [](ZyMesh &m) { return m.collapseE(0); }},
        // The ends share the neighbour 2, which is no far corner of the edge's faces.
        BadCollapse{"SharedNeighbourOffTheEdge",
                    [] {
                        // Edge 0-1 has only the face {0, 1, 3}, with far corner 3. Moving 1 onto 0
                        // would turn {1, 2, 3} into {0, 2, 3}, the same three corners as the
                        // existing {0, 3, 2}.
                        return zyfix::make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}},
                                           {{0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
                    },
                    [](ZyMesh &m) { return m.collapseE(1, 0); }},
        // An inner edge between two border vertices would pinch the surface.
        BadCollapse{"InnerEdgeJoiningBorders", [] { return zyfix::grid(2, 1); },
                    [](ZyMesh &m) { return m.collapseE(m.getCommonE(1, 4)); }}),
    [](const ::testing::TestParamInfo<BadCollapse> &info) { return std::string(info.param.name); });

// Edge split

TEST(ZySplitETest, BorderEdgeWithItsFaceFirst)
{
    // Splitting a border edge adds one vertex, two edges and one face: 3, 3, 1 becomes 4, 5, 2.
    // The first appended edge, id 3, is the second half of the split edge. It takes the new face 1
    // in the slot where the old half has its face, and the other slot stays -1.
    auto m = zyfix::triangle();
    const int e = m->getCommonE(0, 1);
    const int w = m->splitE(e, P(0.5f, 0, 0));
    EXPECT_EQ(w, 3);
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{4, 5, 2}));
    const ZyEdge &n = m->getE(3);
    EXPECT_EQ(n.f[0], 1);
    EXPECT_EQ(n.f[1], -1);
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    for (const ZyFace &f : m->getFList())
        EXPECT_EQ(f.norm, P(0, 0, 1));
}

TEST(ZySplitETest, EdgeWithoutFacesAppendsOneEdge)
{
    auto m = zyfix::triangle();
    // The collapse leaves a single edge without faces. With no face to divide, splitting it only
    // appends the second half, and the new vertex lists both halves.
    ASSERT_TRUE(m->collapseE(0));
    const int w = m->addV(P(3, 3, 3));
    ASSERT_TRUE(m->splitE(0, w));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getENum(), 2);
    EXPECT_EQ(m->getV(w).nbE, std::vector<int>({0, 1}));
    EXPECT_EQ(m->getE(1).getValidFNum(), 0);
}

TEST(ZySplitETest, InnerEdgeKeepsEveryNormalOnItsSide)
{
    // An inner split adds one vertex, three edges and two faces, so 4, 5, 2 becomes 5, 8, 4. All
    // pieces lie in the plane z = 0, so a normal other than (0, 0, 1) would mean that a new face
    // is wound the wrong way.
    auto m = zyfix::square();
    m->splitE(m->getCommonE(1, 2), P(0.5f, 0.5f, 0));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{5, 8, 4}));
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    for (const ZyFace &f : m->getFList())
        EXPECT_EQ(f.norm, P(0, 0, 1));
}

TEST(ZySplitETest, NewFacesStoreTheirEdgesCornerToCorner)
{
    // Both placements of a border face are tried, since a split has to work from f[0] and from
    // f[1].
    for (bool secondSlot : {false, true}) {
        auto m = secondSlot ? faceInSecondSlot() : zyfix::square();
        // New edges are appended at the end, so counting down from the old last id splits each
        // original edge once and leaves the new ones alone.
        for (int e = m->getENum() - 1; e >= 0; --e)
            m->splitE(e, (m->getV(m->getE(e).v[0]).p + m->getV(m->getE(e).v[1]).p) * 0.5f);
        EXPECT_INVARIANTS(*m);
        // The rule is that e[i] joins v[i] to the next corner, wrapping round, so e[2] joins v[2]
        // to v[0].
        for (const ZyFace &f : m->getFList())
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(f.e[i], m->getCommonE(f.v[i], f.v[(i + 1) % 3])) << f.id << " " << i;
    }
}

TEST(ZySplitETest, FaceSplitAfterEdgeSplitWiresEveryEdge)
{
    auto m = zyfix::square();
    m->splitE(m->getCommonE(1, 2), P(0.5f, 0.5f, 0));
    // Faces 2 and 3 are the two that the edge split appended. Splitting face 2 keeps its id for
    // one of the pieces and appends the others, so id 3 still names the face meant for the second
    // pass.
    for (int f = 2; f < 4; ++f) {
        const ZyFace &face = m->getF(f);
        const P c = (m->getV(face.v[0]).p + m->getV(face.v[1]).p + m->getV(face.v[2]).p) / 3.0f;
        ASSERT_NE(m->splitF(f, c), -1);
        EXPECT_INVARIANTS(*m);
    }
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
}

struct BadSplit
{
    const char *name;
    std::function<bool(ZyMesh &)> edit;
};

void PrintTo(const BadSplit &c, std::ostream *os)
{
    *os << c.name;
}

class ZySplitRefusalTest : public ::testing::TestWithParam<BadSplit>
{
};

TEST_P(ZySplitRefusalTest, ChangesNothing)
{
    // The extra point becomes vertex 4, which belongs to no edge or face. That makes 4 a usable id
    // and 5 the first invalid one, so each case is refused for the reason in its name.
    auto m = zyfix::square();
    m->addV(P(9, 9, 9));
    const auto before = zyfix::snapshot(*m);
    EXPECT_FALSE(GetParam().edit(*m));
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

// splitE and splitF answer true or false when given a vertex id, but the new vertex's id or -1
// when given a point, hence the comparison with -1. In JoinedToACorner, vertex 3 is no corner of
// face 0 but already has edges to its corners 1 and 2, so a split would join the same vertices
// twice.
INSTANTIATE_TEST_SUITE_P(
    Bad, ZySplitRefusalTest,
    ::testing::Values(
        BadSplit{"EdgeIdIsCount", [](ZyMesh &m) { return m.splitE(5, 4); }},
        BadSplit{"VertexIdIsCount", [](ZyMesh &m) { return m.splitE(0, 5); }},
        BadSplit{"VertexOfTheEdge", [](ZyMesh &m) { return m.splitE(m.getCommonE(1, 2), 1); }},
        BadSplit{"FarCornerOfTheEdge", [](ZyMesh &m) { return m.splitE(m.getCommonE(1, 2), 3); }},
        BadSplit{"PointOnMissingEdge", [](ZyMesh &m) { return m.splitE(-1, P()) != -1; }},
        BadSplit{"FaceIdIsCount", [](ZyMesh &m) { return m.splitF(2, 4); }},
        BadSplit{"CornerOfTheFace", [](ZyMesh &m) { return m.splitF(0, 2); }},
        BadSplit{"JoinedToACorner", [](ZyMesh &m) { return m.splitF(0, 3); }},
        BadSplit{"PointInMissingFace", [](ZyMesh &m) { return m.splitF(7, P()) != -1; }}),
    [](const ::testing::TestParamInfo<BadSplit> &info) { return std::string(info.param.name); });

// Face split

TEST(ZySplitFTest, AppendsThreeEdgesAndTwoFaces)
{
    // The face itself becomes one of the three pieces with w as its last corner, so only two faces
    // are appended, along with one edge to each corner: 3, 3, 1 becomes 4, 6, 3.
    auto m = zyfix::triangle();
    const int w = m->splitF(0, P(0.25f, 0.25f, 0));
    EXPECT_EQ(w, 3);
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{4, 6, 3}));
    EXPECT_EQ(m->getF(0).v[2], w);
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    for (const ZyFace &f : m->getFList())
        EXPECT_EQ(f.norm, P(0, 0, 1));
}

TEST(ZySplitFTest, FlippedFaceIsSplitByItsEdgeEnds)
{
    auto m = zyfix::square();
    // flip exchanges v[0] and v[2] but leaves e alone, so an edge's index no longer tells which
    // corners it joins: e[0] now lies between v[1] and v[2]. The split has to match edges by their
    // ends, and the new vertex must get exactly one edge to each corner.
    m->getF(1).flip();
    const int w = m->splitF(1, P(0.6f, 0.6f, 0));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getV(w).nbE.size(), 3u);
}

// Edge flip

TEST(ZyFlipTest, ShorterDiagonalIsTaken)
{
    // The diagonal 1-2 is longer than 0-3.
    auto m = zyfix::make({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1.5f, 1.5f, 0}}, {{0, 1, 2}, {2, 1, 3}});
    // The diagonal 1-2 measures about 2.83 and 0-3 about 2.12. swapE only accepts a flip that
    // shortens the edge, so the same call on the result is refused.
    ASSERT_TRUE(m->swapE(m->getCommonE(1, 2)));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getCommonE(1, 2), -1);
    EXPECT_NE(m->getCommonE(0, 3), -1);
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    for (const ZyFace &f : m->getFList()) {
        EXPECT_EQ(f.norm, P(0, 0, 1));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.e[i], m->getCommonE(f.v[i], f.v[(i + 1) % 3]));
    }
    // Flipping back would lengthen the diagonal.
    EXPECT_FALSE(m->swapE(m->getCommonE(0, 3)));
}

struct BadFlip
{
    const char *name;
    std::vector<P> points;
    std::vector<zyfix::Tri> tris;
    int a, b;
};

void PrintTo(const BadFlip &c, std::ostream *os)
{
    *os << c.name;
}

class ZyFlipRefusalTest : public ::testing::TestWithParam<BadFlip>
{
};

TEST_P(ZyFlipRefusalTest, ChangesNothing)
{
    const BadFlip &c = GetParam();
    auto m = zyfix::make(c.points, c.tris);
    const auto before = zyfix::snapshot(*m);
    // A negative a is passed on as the edge id itself, which is how a case can ask for an edge
    // that does not exist.
    const int e = c.a < 0 ? c.a : m->getCommonE(c.a, c.b);
    EXPECT_FALSE(m->swapE(e));
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

// Border has one face at edge 0-1, so there is no second corner to flip to. EqualDiagonals shows
// that the new diagonal must be strictly shorter. In DiagonalExists the third face already uses
// edge 0-3, and in NotConvex the new diagonal has length 2 against 2.5; both would pass on length
// alone, so another check has to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Bad, ZyFlipRefusalTest,
    ::testing::Values(
        BadFlip{"Border", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}, 0, 1},
        BadFlip{"EqualDiagonals", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}, 1, 2},
        BadFlip{"DiagonalExists",
                {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1.5f, 1.5f, 0}, {0.5f, 0.5f, -3}},
                {{0, 1, 2}, {2, 1, 3}, {0, 3, 4}},
                1,
                2},
        // 0 lies inside the triangle 2, 3, 1: the shorter diagonal 2-3 would leave the pair.
        BadFlip{"NotConvex",
                {{-0.5f, 0, 0}, {-3, 0, 0}, {0, 1, 0}, {0, -1, 0}},
                {{0, 2, 1}, {1, 3, 0}},
                0,
                1},
        BadFlip{"MissingEdge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, -1, 0}),
    [](const ::testing::TestParamInfo<BadFlip> &info) { return std::string(info.param.name); });

// Removal

TEST(ZyRemoveTest, OnlyFaceWithAndWithoutItsVertices)
{
    // Edges left without a face go in both cases. The second argument decides only whether corners
    // that end up isolated go as well.
    auto m = zyfix::triangle();
    ASSERT_TRUE(m->removeF(0, true));
    EXPECT_EQ(counts(*m), (Counts{0, 0, 0}));
    auto k = zyfix::triangle();
    ASSERT_TRUE(k->removeF(0, false));
    EXPECT_INVARIANTS(*k);
    EXPECT_EQ(counts(*k), (Counts{3, 0, 0}));
    for (const ZyVertex &v : k->getVList())
        EXPECT_TRUE(v.isIsolated());
}

TEST(ZyRemoveTest, OneOfTwoFacesKeepsTheSharedEdgeInTheFirstSlot)
{
    // Face 1 takes vertex 3 and its two outer edges with it, while edge 1-2 stays because face 0
    // still uses it.
    auto m = zyfix::square();
    ASSERT_TRUE(m->removeF(1, true));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{3, 3, 1}));
    const int shared = m->getCommonE(1, 2);
    ASSERT_NE(shared, -1);
    EXPECT_EQ(m->getE(shared).f[0], 0);
    EXPECT_EQ(m->getE(shared).f[1], -1);
}

TEST(ZyRemoveTest, FirstFaceGivesItsIdToTheLast)
{
    auto m = zyfix::square();
    ASSERT_TRUE(m->removeF(0, true));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{3, 3, 1}));
    // Vertex 0 went; the former last vertex 3 now has its id.
    EXPECT_EQ(m->getV(0).p, P(1, 1, 0));
    EXPECT_TRUE(m->getF(0).containV(0));
    // This includes the formerly shared edge: its remaining face has to end up in the first slot
    // and under its new id 0.
    for (const ZyEdge &e : m->getEList())
        EXPECT_EQ(e.f[0], 0);
}

TEST(ZyRemoveTest, KeptVertexStaysIsolated)
{
    // The set names corners to keep even when they become isolated. Removing face 0 afterwards
    // drops 1 and 2 and keeps 0; vertex 3 survives without being named, since only the removed
    // face's own corners are considered. That leaves two vertices.
    auto m = zyfix::square();
    ASSERT_TRUE(m->removeF(1, std::set<int>{3}));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getVNum(), 4);
    EXPECT_TRUE(m->getV(3).isIsolated());
    ASSERT_TRUE(m->removeF(0, std::set<int>{0}));
    EXPECT_EQ(counts(*m), (Counts{2, 0, 0}));
}

TEST(ZyRemoveTest, InvalidFaceChangesNothing)
{
    auto m = zyfix::square();
    const auto before = zyfix::snapshot(*m);
    EXPECT_FALSE(m->removeF(2, true));
    EXPECT_FALSE(m->removeF(-1, std::set<int>()));
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

TEST(ZyRemoveTest, IsolatedVertices)
{
    // False means that nothing was removed, whether no vertex is isolated, the given one is in
    // use, or the id does not exist.
    auto m = zyfix::square();
    EXPECT_FALSE(m->removeIsolatedV());
    EXPECT_FALSE(m->removeIsolatedV(1));
    EXPECT_FALSE(m->removeIsolatedV(9));
    EXPECT_FALSE(ZyMesh().removeIsolatedV());
    m->addV(P(7, 7, 7));
    m->addV(P(8, 8, 8));
    // An isolated vertex in front of the others: the last one takes its place.
    ASSERT_TRUE(m->removeF(0, false));
    ASSERT_TRUE(m->removeIsolatedV(0));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getV(0).p, P(8, 8, 8));
    // Vertices 0 and 4 are both isolated now, so one call has to cope with ids shifting while it
    // removes several: of five vertices, three remain.
    EXPECT_TRUE(m->removeIsolatedV());
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getVNum(), 3);
    for (const ZyVertex &v : m->getVList())
        EXPECT_FALSE(v.isIsolated());
}

// The mended faults: each on the smallest mesh that shows it.

TEST(ZyFaultTest, FanWalkStartsFromTheFaceOfABorderEdge)
{
    // Vertex 0 lies on a border edge with f = (-1, 0). A walk that took f[0] as its start would
    // begin at no face at all.
    auto m = faceInSecondSlot();
    std::vector<int> fan;
    ASSERT_TRUE(m->getNbF(0, fan, true));
    EXPECT_EQ(fan, std::vector<int>({0}));
}

TEST(ZyFaultTest, FanWalkOfAVertexWithBorderEdgesInBothSlots)
{
    auto m = faceInSecondSlot();
    // Splitting the border edge whose face sits in f[1] makes n with f = (-1, Fd).
    const int w = m->splitE(m->getCommonE(0, 2), P(0.5f, 0.5f, 0));
    EXPECT_INVARIANTS(*m);
    // The ordered walk and the plain query must find the same faces at each vertex. Only the walk
    // is sorted, as its order depends on where it starts, so the plain query has to answer in
    // ascending ids.
    for (int v = 0; v < m->getVNum(); ++v) {
        std::vector<int> fan, around;
        ASSERT_TRUE(m->getNbF(v, fan, true));
        m->getNbF(v, around, false);
        std::sort(fan.begin(), fan.end());
        EXPECT_EQ(fan, around) << v << " split at " << w;
    }
}

TEST(ZyFaultTest, EdgeLosingItsOnlyFaceFromTheSecondSlotIsRemoved)
{
    // Whether an edge has lost its last face must be judged from both slots. Here the only face
    // sits in f[1], and nothing may remain once it is gone.
    auto m = faceInSecondSlot();
    ASSERT_TRUE(m->removeF(0, true));
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(counts(*m), (Counts{0, 0, 0}));
}

TEST(ZyFaultTest, IsolatedVertexNormalIsZero)
{
    ZyMesh m;
    // Without faces there is nothing to average, and the point lies off the origin so that a
    // position returned as the normal would show.
    m.addV(P(3, 0, 4));
    EXPECT_EQ(m.getVNorm(0), P(0, 0, 0));
}

// STL export

TEST(ZyExportTest, TetrahedronGoldenBytes)
{
    // The folder is declared before the files that are opened in it, so the files are closed first
    // when the test ends and the folder can then be deleted.
    QTemporaryDir dir;
    const QString path = dir.filePath("tetra.stl");
    ASSERT_TRUE(zyfix::tetrahedron()->exportSTL(path));
    QFile written(path), golden(QString(ZY_ZYMESH_DATA_DIR) + "/zymesh_tetra.stl");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Binary STL has an 80-byte header and a 4-byte count, then 50 bytes per triangle, so four
    // triangles give 284 bytes.
    EXPECT_EQ(bytes.size(), 84 + 50 * 4);
    EXPECT_EQ(bytes, golden.readAll());
}

TEST(ZyExportTest, StoredNormalIsWrittenAndEmptyMeshGivesHeaderOnly)
{
    QTemporaryDir dir;
    auto m = zyfix::triangle();
    // This normal neither has unit length nor fits the triangle, so recomputing or normalising it
    // during export would change the bytes.
    m->getF(0).norm = P(0.5f, 0.25f, 2.0f);
    ASSERT_TRUE(m->exportSTL(dir.filePath("one.stl")));
    QFile one(dir.filePath("one.stl"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    const QByteArray bytes = one.readAll();
    ASSERT_EQ(bytes.size(), 134);
    float n[3];
    // The first triangle's normal starts right after the 84 leading bytes. Copying the bytes
    // avoids reading floats through a pointer into a character buffer.
    memcpy(n, bytes.constData() + 84, sizeof n);
    EXPECT_EQ(n[0], 0.5f);
    EXPECT_EQ(n[2], 2.0f);

    ASSERT_TRUE(ZyMesh().exportSTL(dir.filePath("empty.stl")));
    QFile empty(dir.filePath("empty.stl"));
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    const QByteArray head = empty.readAll();
    ASSERT_EQ(head.size(), 84);
    // Bytes 80 to 83 hold the triangle count, which is zero here.
    EXPECT_EQ(head.mid(80), QByteArray(4, '\0'));
}

TEST(ZyExportTest, MissingFolderFails)
{
    QTemporaryDir dir;
    // The export does not create folders: a path it cannot open is reported as false.
    EXPECT_FALSE(zyfix::triangle()->exportSTL(dir.filePath("no/such/folder/x.stl")));
}

} // namespace
