/*
 * Checks the mesh records on their own (kind queries, edge lists, winding, normals) and then the
 * state a ZyMesh carries beside its elements: its render, its normal splitter and its output flag.
 * Record tests set ids by hand, since vertices, edges and faces refer to each other only by number
 * and need no mesh. The mesh tests fix what a copy or assignment takes over and what stays with
 * each object.
 */
#include "ZyMeshFixtures.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "renderers/ZyMeshRender.h"
#include <gtest/gtest.h>
#include <functional>

using zyfix::P;

namespace {

struct KindCase
{
    const char *name;
    std::function<std::unique_ptr<ZyObject>()> make;
    ObjectType_e own;
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZyKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(ZyKindTest, OwnKindAndObjectOnly)
{
    const KindCase &c = GetParam();
    // Held through the base type, so the answers have to come from the actual record's class.
    std::unique_ptr<ZyObject> o = c.make();
    EXPECT_EQ(o->GetObjectType(), c.own);
    EXPECT_TRUE(o->IsKindOf(OT_OBJECT));
    EXPECT_TRUE(o->IsKindOf(c.own));
    for (ObjectType_e t : {OT_MESH, OT_VERTEX, OT_EDGE, OT_FACE}) {
        if (t != c.own) {
            EXPECT_FALSE(o->IsKindOf(t)) << t;
        }
    }
    // A combined mask must not match, even for a vertex or an edge: sharing one bit with the mask
    // is not enough.
    EXPECT_FALSE(o->IsKindOf(ObjectType_e(OT_VERTEX | OT_EDGE)));
    // The plain object is left out because OT_OBJECT combined with itself is still OT_OBJECT,
    // which does match.
    if (c.own != OT_OBJECT) {
        EXPECT_FALSE(o->IsKindOf(ObjectType_e(c.own | OT_OBJECT)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ZyKindTest,
    ::testing::Values(KindCase{"Object", [] { return std::make_unique<ZyObject>(); }, OT_OBJECT},
                      KindCase{"Vertex", [] { return std::make_unique<ZyVertex>(); }, OT_VERTEX},
                      KindCase{"Edge", [] { return std::make_unique<ZyEdge>(); }, OT_EDGE},
                      KindCase{"Face", [] { return std::make_unique<ZyFace>(); }, OT_FACE},
                      KindCase{"Mesh", [] { return std::make_unique<ZyMesh>(); }, OT_MESH}),
    [](const ::testing::TestParamInfo<KindCase> &info) { return std::string(info.param.name); });

TEST(ZyElementsTest, NewRecordsNameNothing)
{
    ZyEdge e;
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.v[0], -1);
    EXPECT_EQ(e.v[1], -1);
    EXPECT_EQ(e.f[0], -1);
    EXPECT_EQ(e.f[1], -1);
    // One empty slot is enough to count as border, so an edge without any face is one too.
    EXPECT_TRUE(e.isBorder());
    EXPECT_EQ(e.getValidFNum(), 0);
    ZyFace f;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.v[i], -1);
        EXPECT_EQ(f.e[i], -1);
    }
    EXPECT_EQ(f.norm, P());
    ZyVertex v(P(1, 2, 3));
    EXPECT_EQ(v.id, -1);
    EXPECT_EQ(v.outputFlag, 0);
    EXPECT_TRUE(v.isIsolated());
}

TEST(ZyElementsTest, VertexEdgeList)
{
    // Adding a single id skips one already listed, but adding a vector appends it unchecked.
    // Replacing and removing act on the first match only, so {3, 3, 3} becomes {5, 3, 3} and then
    // {5, 3}; an id that is not listed changes nothing.
    ZyVertex v;
    v.addNbE(3);
    v.addNbE(3);
    EXPECT_EQ(v.nbE, std::vector<int>({3}));
    v.addNbE(std::vector<int>{3, 3});
    EXPECT_EQ(v.nbE, std::vector<int>({3, 3, 3}));
    EXPECT_TRUE(v.replaceNbE(3, 5));
    EXPECT_EQ(v.nbE, std::vector<int>({5, 3, 3}));
    EXPECT_FALSE(v.replaceNbE(9, 1));
    v.removeNbE(3);
    EXPECT_EQ(v.nbE, std::vector<int>({5, 3}));
    v.removeNbE(9);
    EXPECT_TRUE(v.isNbE(5));
    v.clearNbE();
    EXPECT_FALSE(v.containedE(5));
    EXPECT_TRUE(v.isIsolated());
}

TEST(ZyElementsTest, EdgeOthersAnswerMinusOneAndMinusTwo)
{
    ZyEdge e;
    e.set2V(4, 7);
    // With faces (-1, 2), the face opposite 2 is rightly -1, so -1 cannot also mean "not on this
    // edge"; getOtherF uses -2 for that. An empty slot can be looked up and filled like any other
    // value, and replaceF(-1, 5) makes this an inner edge.
    e.set2F(-1, 2);
    EXPECT_EQ(e.getOtherV(4), 7);
    EXPECT_EQ(e.getOtherV(7), 4);
    EXPECT_EQ(e.getOtherV(5), -1);
    EXPECT_EQ(e.getOtherF(2), -1);
    EXPECT_EQ(e.getOtherF(-1), 2);
    EXPECT_EQ(e.getOtherF(9), -2);
    EXPECT_EQ(e.getAnyValidF(), 2);
    EXPECT_EQ(e.getValidFNum(), 1);
    EXPECT_TRUE(e.isBorder());
    EXPECT_TRUE(e.replaceF(-1, 5));
    EXPECT_FALSE(e.isBorder());
    EXPECT_FALSE(e.replaceV(1, 2));
}

TEST(ZyElementsTest, FaceWindingQueries)
{
    ZyFace f;
    f.set3V(4, 5, 6);
    f.set3E(10, 11, 12);
    // The normal is brought to unit length when it is set, so (0, 0, 2) reads back as (0, 0, 1).
    f.setNorm(P(0, 0, 2));
    EXPECT_EQ(f.getNorm(), P(0, 0, 1));
    EXPECT_EQ(f.getOtherV(4, 6), 5);
    // 9 is no corner, which leaves both 5 and 6, and the first in corner order is given.
    EXPECT_EQ(f.getOtherV(4, 9), 5);
    EXPECT_EQ(f.getOtherE(10, 11), 12);
    int o1 = 0, o2 = 0;
    EXPECT_TRUE(f.getOther2V(6, o1, o2));
    EXPECT_EQ(o1, 4);
    EXPECT_EQ(o2, 5);
    // On failure the output arguments keep what the caller had in them.
    o1 = o2 = 99;
    EXPECT_FALSE(f.getOther2E(3, o1, o2));
    EXPECT_EQ(o1, 99);
    // The winding 4, 5, 6 wraps round, so 6 is followed by 4. The opposite direction and a foreign
    // vertex both answer false.
    EXPECT_TRUE(f.isCCW(6, 4));
    EXPECT_FALSE(f.isCCW(4, 6));
    EXPECT_FALSE(f.isCCW(4, 9));
    const ZyFace before = f;
    // Flipping swaps the outer corners and negates the normal but leaves the edges in place;
    // reverse then undoes it.
    f.flip();
    EXPECT_EQ(f.v[0], 6);
    EXPECT_EQ(f.v[2], 4);
    EXPECT_EQ(f.norm, P(0, 0, -1));
    EXPECT_EQ(f.e[0], 10);
    f.reverse();
    EXPECT_EQ(f.v[0], before.v[0]);
    EXPECT_EQ(f.norm, before.norm);
}

TEST(ZyElementsTest, ZeroNormalStaysZero)
{
    ZyFace f;
    // A zero vector has no direction, so it must stay zero instead of being divided by its length.
    f.setNorm(P(0, 0, 0));
    EXPECT_EQ(f.getNorm(), P());
}

TEST(ZyElementsTest, CrossObjectCarriesItsRecord)
{
    ZyEdge e;
    // The object holds the record's address, not a copy, so the record has to outlive it, also
    // after a move.
    ZyCrossObject c(P(1, 2, 3), &e);
    ZyCrossObject moved(std::move(c));
    EXPECT_EQ(moved.getCrossObject(), &e);
    EXPECT_EQ(moved.getCrossP(), P(1, 2, 3));
}

TEST(ZyMeshModelTest, NewMeshHasItsNameRenderAndSplitter)
{
    ZyMesh m;
    EXPECT_EQ(m.value("ClassName").toString(), "ZyMesh");
    auto render = std::dynamic_pointer_cast<core::ZyMeshRender>(m.render());
    ASSERT_TRUE(render);
    // The render and the splitter both point back to the mesh they belong to.
    EXPECT_EQ(render->mesh(), &m);
    EXPECT_EQ(render->mode().renderMethod, core::RM_VBO);
    ASSERT_TRUE(m.getNormalSplit());
    EXPECT_EQ(m.getNormalSplit()->getMesh(), &m);
    EXPECT_NEAR(m.getNormalSplit()->getFeatureAngle(), 30.0f, 1e-4f);
    EXPECT_FALSE(m.getHasOutputFlag());
    EXPECT_TRUE(m.isEmpty());
    // A mesh without edges has no border, so an empty one counts as closed.
    EXPECT_TRUE(m.isClosure());
}

TEST(ZyMeshModelTest, FeatureAngleWrapsIntoOneTurn)
{
    ZyMesh m;
    // Whole turns are added or taken off: -30 + 360 = 330 and 725 - 720 = 5.
    m.getNormalSplit()->setFeatureAngle(-30.0f);
    EXPECT_NEAR(m.getNormalSplit()->getFeatureAngle(), 330.0f, 1e-3f);
    m.getNormalSplit()->setFeatureAngle(725.0f);
    EXPECT_NEAR(m.getNormalSplit()->getFeatureAngle(), 5.0f, 1e-3f);
}

TEST(ZyMeshModelTest, CopyHasItsOwnDrawableStateAndNoOutputFlag)
{
    auto m = zyfix::square();
    m->setHasOutputFlag(true);
    m->getV(2).outputFlag = 7;
    ZyMesh copy(*m);
    EXPECT_FALSE(copy.getHasOutputFlag());
    EXPECT_EQ(zyfix::snapshot(copy), zyfix::snapshot(*m));
    // The flag values of the vertices are copied, while the mesh-wide switch that says they are in
    // use is not.
    EXPECT_EQ(copy.getV(2).outputFlag, 7);
    EXPECT_NE(copy.render(), m->render());
    EXPECT_NE(copy.getNormalSplit(), m->getNormalSplit());
    auto mine = std::static_pointer_cast<core::ZyMeshRender>(m->render());
    // Counted before the copy is changed, since neither marking it dirty nor setting its angle may
    // reach the source's render.
    const int before = mine->dirtyRenderCount();
    copy.dirtyMesh(ZyMesh::DirtyRender);
    copy.getNormalSplit()->setFeatureAngle(10);
    EXPECT_EQ(mine->dirtyRenderCount(), before);
    EXPECT_NEAR(m->getNormalSplit()->getFeatureAngle(), 30.0f, 1e-4f);
}

TEST(ZyMeshModelTest, AssignmentKeepsTheTargetsOutputFlag)
{
    auto source = zyfix::triangle();
    ZyMesh target;
    target.setHasOutputFlag(true);
    target = *source;
    EXPECT_TRUE(target.getHasOutputFlag());
    EXPECT_EQ(zyfix::snapshot(target), zyfix::snapshot(*source));
    // Assigning a mesh to itself must not empty it before its elements are read.
    const ZyMesh &alias = target;
    target = alias;
    EXPECT_EQ(target.getFNum(), 1);
}

} // namespace
