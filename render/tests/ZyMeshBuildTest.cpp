/*
 * Checks how ZyMesh builds and repairs its vertex, edge and face lists, and how its neighbour
 * queries read them. Tests take a small mesh from zyfix, change or query it, and compare the
 * result with known indices, a snapshot taken beforehand, or the shared invariant check. Faces and
 * edges refer to vertices by index, so much of the work lies in keeping those links in step.
 * Lookups with no answer give -1, false or a default value, depending on the method.
 */
#include "ZyMeshFixtures.h"
#include "renderers/ZyMeshRender.h"
#include <gtest/gtest.h>
#include <cfloat>

using zyfix::P;

namespace {

// One triple of corner indices that addF has to refuse on the square mesh; name labels the case in
// the test output.
struct RefusedFace
{
    const char *name;
    int a, b, c;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedFace. Without it a failure would print the struct as raw bytes.
void PrintTo(const RefusedFace &c, std::ostream *os)
{
    *os << c.name;
}

class ZyAddFRefusalTest : public ::testing::TestWithParam<RefusedFace>
{
};

TEST_P(ZyAddFRefusalTest, ChangesNothing)
{
    auto m = zyfix::square();
    const auto before = zyfix::snapshot(*m);
    const RefusedFace &c = GetParam();
    // The square has vertices 0 to 3, so 4 is just past the end, and edge 1-2 already has its two
    // faces. The snapshot proves that a refusal leaves no half-made edge behind.
    EXPECT_EQ(m->addF(c.a, c.b, c.c), -1);
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

INSTANTIATE_TEST_SUITE_P(
    Bad, ZyAddFRefusalTest,
    ::testing::Values(RefusedFace{"RepeatedCorner", 0, 0, 1}, RefusedFace{"CornerIsCount", 0, 1, 4},
                      RefusedFace{"NegativeCorner", -1, 1, 2},
                      RefusedFace{"ThirdFaceOnEdge", 1, 2, 0}),
    [](const ::testing::TestParamInfo<RefusedFace> &info) { return std::string(info.param.name); });

TEST(ZyMeshBuildTest, TwoFacesShareOneEdge)
{
    auto m = zyfix::square();
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(m->getENum(), 5);
    const int shared = m->getCommonE(1, 2);
    ASSERT_NE(shared, -1);
    // An edge is found from either direction, whichever way it was first created.
    EXPECT_EQ(m->getCommonE(2, 1), shared);
    EXPECT_EQ(m->getE(shared).f[0], 0);
    EXPECT_EQ(m->getE(shared).f[1], 1);
    EXPECT_EQ(m->getCommonE(0, 3), -1);
    // Each face's edges run corner to corner.
    for (const ZyFace &f : m->getFList())
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.e[i], m->getCommonE(f.v[i], f.v[(i + 1) % 3]));
    EXPECT_EQ(m->getF(0).norm, P(0, 0, 1));
}

TEST(ZyMeshBuildTest, CollinearCornersGiveZeroNormal)
{
    // The cross product of collinear sides is zero. Dividing by its length would give NaN, which
    // compares unequal even to itself, so the zero vector has to be kept.
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
    EXPECT_EQ(m->getF(0).norm, P());
}

TEST(ZyMeshBuildTest, AdjustFaceNormalFollowsTheReferenceFaces)
{
    // The second face runs through the shared edge 1-2 the same way as the first.
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
    const P n1 = m->getF(1).norm;
    // The list names the faces that may turn, and the unlisted ones serve as reference. Both faces
    // run from 1 to 2, so face 1 is reversed from 1, 2, 3 to 3, 2, 1 and its normal changes sign.
    m->adjustFaceNormal({1});
    EXPECT_EQ(m->getF(1).v[0], 3);
    EXPECT_EQ(m->getF(1).v[1], 2);
    EXPECT_EQ(m->getF(1).v[2], 1);
    EXPECT_EQ(m->getF(1).norm, -n1);
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));

    auto k = zyfix::make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
    // With the roles swapped face 0 turns to match face 1, so the result depends on which faces
    // are listed and not on a preferred direction.
    k->adjustFaceNormal({0});
    EXPECT_EQ(k->getF(0).v[0], 2);
    EXPECT_EQ(k->getF(0).v[2], 0);
    EXPECT_INVARIANTS(*k);
}

TEST(ZyMeshBuildTest, AdjustFaceNormalWithoutReferenceOrListChangesNothing)
{
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
    const auto before = zyfix::snapshot(*m);
    // Naming both faces, one of them twice, leaves no reference to follow, so nothing may turn.
    m->adjustFaceNormal({0, 1, 1});
    EXPECT_EQ(zyfix::snapshot(*m), before);
    m->adjustFaceNormal({});
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

TEST(ZyMeshBuildTest, AdjustFaceNormalLeavesAnotherPieceAlone)
{
    auto m = zyfix::make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                         {{0, 1, 2}, {3, 5, 4}});
    const auto before = zyfix::snapshot(*m);
    // Face 1 points the opposite way to face 0 but shares no edge with it, so no reference
    // direction can reach it.
    m->adjustFaceNormal({1});
    EXPECT_EQ(zyfix::snapshot(*m), before);
}

TEST(ZyMeshBuildTest, AdjustFaceNormalPropagatesThroughFlippedFaces)
{
    // A strip whose last two faces both run against the first.
    auto m = zyfix::grid(3, 1);
    m->getF(4).flip();
    m->getF(5).flip();
    m->getF(3).flip();
    ASSERT_FALSE(zyfix::consistentlyOriented(*m));
    // Faces 0 to 2 are unlisted and act as reference. Checking z as well as consistency matters,
    // because a strip turned over completely would be consistent too.
    m->adjustFaceNormal({3, 4, 5});
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    for (const ZyFace &f : m->getFList())
        EXPECT_GT(f.norm[2], 0.0f);
}

TEST(ZyMeshBuildTest, AppendMeshRebuildsEdgesAndSkipsRefusedFaces)
{
    ZyMesh other;
    other.addV({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}});
    other.getV(0).outputFlag = 3;
    other.appendF(ZyFace());
    other.getF(0).set3V(0, 1, 2);
    other.appendF(ZyFace());
    // Filling in corners with set3V after appendF allows the repeated corner that addF refuses,
    // which gives appendMesh a face to skip.
    other.getF(1).set3V(1, 1, 3);
    other.appendF(ZyFace());
    other.getF(2).set3V(2, 1, 3);
    auto m = zyfix::triangle();
    m->appendMesh(other);
    EXPECT_INVARIANTS(*m);
    // The triangle brings 3 vertices, 1 face and 3 edges; other adds 5 vertices, 2 accepted faces
    // and the 5 edges they need. Corner indices shift by 3, so corner 2 of the last face becomes
    // 5. Vertex flags are not carried over.
    EXPECT_EQ(m->getVNum(), 8);
    EXPECT_EQ(m->getFNum(), 3);
    EXPECT_EQ(m->getENum(), 8);
    EXPECT_EQ(m->getV(3).outputFlag, 0);
    EXPECT_EQ(m->getF(2).v[0], 5);
}

TEST(ZyMeshBuildTest, ClearDataEmptiesTheListsOnly)
{
    auto m = zyfix::square();
    m->setHasOutputFlag(true);
    m->clearData();
    EXPECT_TRUE(m->isEmpty());
    EXPECT_EQ(m->getENum(), 0);
    EXPECT_EQ(m->getFNum(), 0);
    EXPECT_TRUE(m->getHasOutputFlag());
}

TEST(ZyMeshBuildTest, BoundingBoxFollowsTheVertices)
{
    auto m = zyfix::square();
    m->dirtyMesh(ZyMesh::DirtyBox);
    EXPECT_EQ(m->getBoundingBox().max, P(1, 1, 0));
    // The corner at (1, 1, 0) moves to (0.5, 0.5, 0.25). The box has to shrink here, so one that
    // was merely extended by the new positions would fail.
    for (int i = 0; i < m->getVNum(); ++i)
        m->setV(i, m->getV(i).p * 0.5f + P(0, 0, 0.25f));
    m->dirtyMesh(ZyMesh::DirtyBox);
    EXPECT_EQ(m->getBoundingBox().min, P(0, 0, 0.25f));
    EXPECT_EQ(m->getBoundingBox().max, P(0.5f, 0.5f, 0.25f));
    EXPECT_FALSE(m->setV(4, P()));
    EXPECT_FALSE(m->setV(-1, P()));

    // With no vertex to lower it, min stays at FLT_MAX, and such a box counts as null.
    ZyMesh empty;
    empty.dirtyBounding();
    EXPECT_EQ(empty.bbox().min, P(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_TRUE(empty.bbox().isNull());
}

TEST(ZyMeshBuildTest, DirtyMeshRenderBitReachesTheRenderObject)
{
    ZyMesh m;
    auto render = std::static_pointer_cast<core::ZyMeshRender>(m.render());
    // The count is read first because the render object may already have been marked dirty; the
    // test relies on the difference alone.
    const int before = render->dirtyRenderCount();
    m.dirtyMesh(ZyMesh::DirtyBox | ZyMesh::DirtyTree);
    EXPECT_EQ(render->dirtyRenderCount(), before);
    m.dirtyMesh(ZyMesh::DirtyRender);
    EXPECT_EQ(render->dirtyRenderCount(), before + 1);
    EXPECT_TRUE(render->isRenderDirty());
}

TEST(ZyMeshBuildTest, DirtyMeshInvalidatesTheBound)
{
    auto m = zyfix::square();
    m->getBoundingBox();
    ASSERT_TRUE(m->boundValid());
    // Even a call without any bit set drops the cached bound. It is computed again before the next
    // call, so the second check does not pass on a leftover state.
    m->dirtyMesh(0);
    EXPECT_FALSE(m->boundValid());
    m->getBoundingBox();
    m->dirtyMesh(ZyMesh::DirtyTree);
    EXPECT_FALSE(m->boundValid());
}

TEST(ZyMeshBuildTest, ReserveMemoryTakesVerticesFacesEdges)
{
    ZyMesh m;
    m.reserveMemory(10, 20, 30);
    EXPECT_GE(m.getVList().capacity(), 10u);
    EXPECT_GE(m.getFList().capacity(), 20u);
    EXPECT_GE(m.getEList().capacity(), 30u);
    // Face and edge sizes are easy to swap in the call. A swap would reserve at least 30 faces and
    // fail here.
    EXPECT_LT(m.getFList().capacity(), 30u);
}

// Queries

TEST(ZyMeshQueryTest, BorderTests)
{
    auto m = zyfix::square();
    const int shared = m->getCommonE(1, 2);
    EXPECT_FALSE(m->isBorderE(shared));
    EXPECT_TRUE(m->isBorderE(m->getCommonE(0, 1)));
    // Indices out of range answer false, as do inner elements and the isolated vertex 4 below. A
    // false result therefore does not prove that the element exists.
    EXPECT_FALSE(m->isBorderE(-1));
    EXPECT_FALSE(m->isBorderE(5));
    EXPECT_TRUE(m->isBorderF(0));
    EXPECT_FALSE(m->isBorderF(2));
    EXPECT_TRUE(m->isBorderV(1));
    EXPECT_FALSE(m->isClosure());
    EXPECT_TRUE(zyfix::tetrahedron()->isClosure());
    EXPECT_FALSE(zyfix::tetrahedron()->isBorderV(0));
    m->addV(P(5, 5, 5));
    EXPECT_FALSE(m->isBorderV(4));
    EXPECT_FALSE(m->isBorderV(9));
}

TEST(ZyMeshQueryTest, CommonElements)
{
    auto m = zyfix::square();
    const int e01 = m->getCommonE(0, 1), e12 = m->getCommonE(1, 2), e13 = m->getCommonE(1, 3);
    EXPECT_EQ(m->getCommonV(e01, e12), 1);
    EXPECT_EQ(m->getCommonF(e01, e12), 0);
    EXPECT_EQ(m->getCommonF(e12, e13), 1);
    // These two edges meet at vertex 1 but lie in different faces, so sharing a vertex is not
    // enough.
    EXPECT_EQ(m->getCommonF(e01, e13), -1);
    EXPECT_EQ(m->getCommonV(e01, m->getCommonE(2, 3)), -1);
}

TEST(ZyMeshQueryTest, NeighbourVerticesInEdgeOrder)
{
    auto m = zyfix::square();
    // The 42 shows that a successful call replaces the list, while the failed call below leaves
    // the earlier result in place.
    std::vector<int> list{42};
    EXPECT_TRUE(m->getNbV(1, list, false));
    EXPECT_EQ(list, std::vector<int>({0, 2, 3}));
    EXPECT_FALSE(m->getNbV(4, list, false));
    EXPECT_EQ(list, std::vector<int>({0, 2, 3}));
}

TEST(ZyMeshQueryTest, UnorderedFacesReplaceTheList)
{
    auto m = zyfix::octahedron();
    std::vector<int> list{42};
    EXPECT_TRUE(m->getNbF(0, list, false));
    EXPECT_EQ(list, std::vector<int>({0, 1, 2, 3}));
    EXPECT_FALSE(m->getNbF(6, list, false));
}

TEST(ZyMeshQueryTest, OrderedFanOfAnInnerVertexListsEveryFaceOnce)
{
    auto m = zyfix::octahedron();
    std::vector<int> fan;
    ASSERT_TRUE(m->getNbF(1, fan, true));
    ASSERT_EQ(fan.size(), 4u);
    const ZyEdge &start = m->getE(m->getV(1).nbE[0]);
    // The walk begins at the vertex's first edge, with that edge's second face ahead of its first.
    // Around an inner vertex the fan is closed, which is why the loop below wraps from the last
    // face to the first.
    EXPECT_EQ(fan[0], start.f[1]);
    EXPECT_EQ(fan[1], start.f[0]);
    // Consecutive faces share an edge at the vertex.
    for (size_t i = 0; i < fan.size(); ++i) {
        const ZyFace &a = m->getF(fan[i]), &b = m->getF(fan[(i + 1) % fan.size()]);
        int shared = 0;
        for (int e : a.e)
            shared += b.containE(e) ? 1 : 0;
        EXPECT_EQ(shared, 1);
    }
    std::vector<int> sorted = fan;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

TEST(ZyMeshQueryTest, OrderedFanOfABorderVertexRunsBorderToBorder)
{
    auto m = zyfix::grid(2, 2);
    std::vector<int> fan{-7};
    // Vertex 1 sits on the lower border; its faces are 0, 2 and 3.
    ASSERT_TRUE(m->getNbF(1, fan, true));
    // Face 3 lies between 0 and 2, so the fan differs from index order. The ordered form appends,
    // hence the -7 still in front, whereas the unordered one replaces the list.
    EXPECT_EQ(fan, std::vector<int>({-7, 0, 3, 2}));
    ZyMesh isolated;
    isolated.addV(P());
    EXPECT_FALSE(isolated.getNbF(0, fan, true));
}

TEST(ZyMeshQueryTest, FacesNextToAFace)
{
    auto m = zyfix::square();
    std::vector<int> list;
    EXPECT_TRUE(m->getNbF2(0, list));
    // The result has one entry per edge of the face, with -1 where no neighbour lies across. Face
    // 0 has two border edges and face 1 behind the third.
    EXPECT_EQ(std::count(list.begin(), list.end(), -1), 2);
    EXPECT_EQ(std::count(list.begin(), list.end(), 1), 1);
    list.clear();
    EXPECT_TRUE(zyfix::tetrahedron()->getNbF2(3, list));
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, std::vector<int>({0, 1, 2}));
    EXPECT_FALSE(m->getNbF2(2, list));
}

TEST(ZyMeshQueryTest, VertexNormalIsTheMeanFaceNormal)
{
    auto m = zyfix::tetrahedron();
    const P n = m->getVNorm(0);
    // Three components of 1/√3, about 0.577, give length 1, so the mean is expected to be
    // normalised.
    const float c = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(n[0], -c, 1e-6f);
    EXPECT_NEAR(n[1], -c, 1e-6f);
    EXPECT_NEAR(n[2], -c, 1e-6f);
    EXPECT_EQ(m->getVNorm(4), P());
}

TEST(ZyMeshQueryTest, VertexWithoutFacesHasNoNormal)
{
    ZyMesh m;
    // The position is deliberately not zero: normalising it by mistake would give (0.6, 0, 0.8)
    // instead of the zero vector.
    m.addV(P(3, 0, 4));
    m.addV(P(0, 0, 0));
    EXPECT_EQ(m.getVNorm(0), P());
    EXPECT_EQ(m.getVNorm(1), P());
}

TEST(ZyMeshQueryTest, AverageEdgeLength)
{
    auto m = zyfix::square();
    // Four sides of length 1 and one diagonal of √2 make about 5.414 over 5 edges, or 1.083. The
    // shared diagonal counts once, not once per face.
    EXPECT_NEAR(m->getAverEdgeLength(), (4.0 + std::sqrt(2.0)) / 5.0, 1e-6);
    EXPECT_EQ(ZyMesh().getAverEdgeLength(), 0.0);
}

TEST(ZyMeshQueryTest, EmptyLooksAtVerticesOnly)
{
    ZyMesh m;
    m.addV(P());
    // Loose points are enough to make a mesh non-empty, so code that needs faces has to check
    // getFNum.
    EXPECT_FALSE(m.isEmpty());
    EXPECT_EQ(m.getFNum(), 0);
}

} // namespace
