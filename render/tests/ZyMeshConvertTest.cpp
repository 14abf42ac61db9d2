/*
 * Converts meshes between core::Mesh and ZyMesh in both directions and checks what comes out:
 * vertex and face order, corner order, output flags, and the treatment of deleted, refused and
 * broken elements. Both mesh types are reduced to a Listing, whose corners count live vertices
 * only, so results of either type can be compared directly. Several tests go round trip, feeding
 * one conversion's result into the next. convertMesh takes raw pointers, so the source has to stay
 * owned by the caller while it is read.
 */
#include "MeshFixtures.h"
#include "ZyMeshFixtures.h"
#include "mesh/Mesh.h"
#include <functional>
#include <string>

// Conversion between the index mesh and core::Mesh.
namespace {

using core::Mesh;
using Corners = std::vector<std::array<int, 3>>;
using Points = std::vector<std::array<float, 3>>;

// Live vertex positions in container order, and live faces as positions in that order.
struct Listing
{
    Points points;
    Corners faces;
};

// Deleted vertices keep -1 in rank and later ones close up: with container vertex 0 deleted,
// vertex 1 becomes position 0. Corners are dereferenced without a check, so each live face needs
// three non-null vertices; a mesh with a null corner cannot be listed this way.
Listing listing(Mesh &m)
{
    Listing out;
    std::vector<int> rank(m.getVertexList().size(), -1);
    for (size_t i = 0; i < m.getVertexList().size(); ++i) {
        core::TVertex &v = m.getVertexList()[i];
        if (v.IsD())
            continue;
        rank[i] = int(out.points.size());
        out.points.push_back({v.P()[0], v.P()[1], v.P()[2]});
    }
    for (size_t i = 0; i < m.getFaceList().size(); ++i) {
        core::TFace &f = m.getFaceList()[i];
        if (!f.IsD())
            out.faces.push_back({rank[f.V(0)->Index()], rank[f.V(1)->Index()], rank[f.V(2)->Index()]});
    }
    return out;
}

// No ranking is needed here, because f.v already holds positions in the vertex list.
Listing listing(const ZyMesh &m)
{
    Listing out;
    for (const ZyVertex &v : m.getVList())
        out.points.push_back({v.p[0], v.p[1], v.p[2]});
    for (const ZyFace &f : m.getFList())
        out.faces.push_back({f.v[0], f.v[1], f.v[2]});
    return out;
}

// Coordinates are compared exactly, so a conversion has to carry them over without rounding.
void expectSame(const Listing &a, const Listing &b)
{
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.faces, b.faces);
}

struct Fixture
{
    std::string name;
    std::function<std::shared_ptr<Mesh>()> make;
};

// The grid starts as a ZyMesh, so this case has already been through one conversion. The temporary
// shared pointer lives until the full expression ends, which keeps the raw pointer valid during
// the call.
std::shared_ptr<Mesh> gridMesh()
{
    return ZyMesh::convertMesh(zyfix::grid(5, 4).get());
}

class ZyMeshRoundTrip : public ::testing::TestWithParam<Fixture>
{
};

// core::Mesh -> ZyMesh -> core::Mesh keeps every vertex and every face with its corner order.
TEST_P(ZyMeshRoundTrip, KeepsFacesAndOrientation)
{
    std::shared_ptr<Mesh> k = GetParam().make();
    // Listed before the first conversion, so both later results are judged against the source as
    // it was built.
    const Listing before = listing(*k);
    std::shared_ptr<ZyMesh> m = ZyMesh::convertMesh(k.get());
    EXPECT_INVARIANTS(*m);
    EXPECT_TRUE(zyfix::consistentlyOriented(*m));
    expectSame(listing(*m), before);
    EXPECT_FALSE(m->getHasOutputFlag());

    std::shared_ptr<Mesh> back = ZyMesh::convertMesh(m.get());
    EXPECT_EQ(back->numVertex(), int(before.points.size()));
    EXPECT_EQ(back->numFace(), int(before.faces.size()));
    expectSame(listing(*back), before);
    // On a core::Mesh this attribute is what carries the flags, so a source without flags must not
    // gain it.
    EXPECT_FALSE(back->isDefineVertexAttribute("OutputModelFlag"));
    // The new mesh was brought up to date: its face normals agree with the index mesh's.
    for (int i = 0; i < m->getFNum(); ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(back->getFace(i)->N().normalized()[a], m->getF(i).norm[a], 1e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZyMeshRoundTrip,
                         ::testing::Values(Fixture{"Triangle", meshtest::triangle},
                                           Fixture{"Tetrahedron", meshtest::tetrahedron},
                                           Fixture{"Cube", meshtest::cube},
                                           Fixture{"BowTie", meshtest::bowTie},
                                           Fixture{"Grid", gridMesh}),
                         [](const ::testing::TestParamInfo<Fixture> &info) { return info.param.name; });

TEST(ZyMeshConvert, OutputFlagsSurviveBothWays)
{
    std::shared_ptr<ZyMesh> m = zyfix::tetrahedron();
    m->setHasOutputFlag(true);
    // 0 and 255 are the ends of the byte range, and 3 beside 1 shows that the value itself
    // travels, not merely whether it is set.
    const unsigned char flags[] = {0, 3, 255, 1};
    for (int i = 0; i < 4; ++i)
        m->getV(i).outputFlag = flags[i];

    std::shared_ptr<Mesh> k = ZyMesh::convertMesh(m.get());
    Mesh::UCharVertexHandle h;
    ASSERT_TRUE(k->getVertexAttribute("OutputModelFlag", h));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h[i], flags[i]) << i;

    std::shared_ptr<ZyMesh> again = ZyMesh::convertMesh(k.get());
    EXPECT_TRUE(again->getHasOutputFlag());
    EXPECT_EQ(zyfix::snapshot(*again), zyfix::snapshot(*m));
}

TEST(ZyMeshConvert, WithoutFlagAttributeNoFlagsAreCarried)
{
    std::shared_ptr<ZyMesh> m = zyfix::tetrahedron();
    m->getV(1).outputFlag = 7; // not carried: the mesh says it has no flags
    std::shared_ptr<Mesh> k = ZyMesh::convertMesh(m.get());
    EXPECT_FALSE(k->isDefineVertexAttribute("OutputModelFlag"));

    std::shared_ptr<ZyMesh> again = ZyMesh::convertMesh(k.get());
    EXPECT_FALSE(again->getHasOutputFlag());
    for (const ZyVertex &v : again->getVList())
        EXPECT_EQ(v.outputFlag, 0) << v.id;
}

// Deleted but not compacted elements are skipped; the result is that of the compacted mesh.
TEST(ZyMeshConvert, SkipsDeletedElements)
{
    // Faces go before the vertex, so no live face still names vertex 0 when it is deleted.
    // Deleting only marks an element, which keeps face indices 0 to 11 valid for the whole loop.
    auto damage = [](Mesh &k) {
        for (int i = 0; i < 12; ++i) {
            core::TFace *f = k.getFace(i);
            if (i == 8 || f->V(0) == k.getVertex(0) || f->V(1) == k.getVertex(0) || f->V(2) == k.getVertex(0))
                k.deleteFace(f);
        }
        k.deleteVertex(k.getVertex(0));
    };
    std::shared_ptr<Mesh> loose = meshtest::cube();
    damage(*loose);
    std::shared_ptr<Mesh> compacted = meshtest::cube();
    damage(*compacted);
    compacted->compact();
    // Five of the 12 faces touch vertex 0, and face 8 is a further one that does not, which leaves
    // 6.
    ASSERT_EQ(compacted->numFace(), 12 - 5 - 1);

    std::shared_ptr<ZyMesh> fromLoose = ZyMesh::convertMesh(loose.get());
    EXPECT_INVARIANTS(*fromLoose);
    EXPECT_EQ(fromLoose->getVNum(), 7);
    EXPECT_EQ(fromLoose->getFNum(), 6);
    expectSame(listing(*fromLoose), listing(*compacted));
    EXPECT_EQ(zyfix::snapshot(*fromLoose), zyfix::snapshot(*ZyMesh::convertMesh(compacted.get())));
}

// A third face on an edge and a face with a repeated corner are dropped; the rest follow on.
TEST(ZyMeshConvert, RefusedFacesAreDropped)
{
    // Faces 0 and 1 fill both sides of edge 0-1, so {0, 1, 4} finds no room, and {2, 2, 4} repeats
    // a corner. The last face, {1, 4, 2}, therefore becomes face 2.
    std::shared_ptr<Mesh> k = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}},
                                              {0, 1, 2, 1, 0, 3, 0, 1, 4, 2, 2, 4, 1, 4, 2});
    std::shared_ptr<ZyMesh> m = ZyMesh::convertMesh(k.get());
    EXPECT_INVARIANTS(*m);
    EXPECT_EQ(listing(*m).faces, (Corners{{0, 1, 2}, {1, 0, 3}, {1, 4, 2}}));
    EXPECT_EQ(m->getVNum(), 5);
}

// A face record that names no vertex (appendF trusts its input) leaves a null corner.
TEST(ZyMeshConvert, CornerNamingNoVertexStaysNull)
{
    std::shared_ptr<ZyMesh> m = zyfix::triangle();
    // The triangle has vertices 0 to 2, so 9 names none. The id is the face's place in the list,
    // here 1. The face must still be counted and its other corners must still resolve.
    ZyFace bad;
    bad.id = 1;
    bad.v[0] = 0;
    bad.v[1] = 2;
    bad.v[2] = 9;
    m->appendF(bad);
    std::shared_ptr<Mesh> k = ZyMesh::convertMesh(m.get());
    ASSERT_EQ(k->numFace(), 2);
    EXPECT_EQ(k->getFace(1)->V(1), k->getVertex(2));
    EXPECT_EQ(k->getFace(1)->V(2), nullptr);
}

// An empty mesh converts to an empty object, not to a null pointer, in both directions.
TEST(ZyMeshConvert, EmptyMeshes)
{
    ZyMesh empty;
    std::shared_ptr<Mesh> k = ZyMesh::convertMesh(&empty);
    EXPECT_EQ(k->numVertex(), 0);
    EXPECT_EQ(k->numFace(), 0);
    std::shared_ptr<ZyMesh> m = ZyMesh::convertMesh(k.get());
    EXPECT_TRUE(m->isEmpty());
    EXPECT_EQ(m->getFNum(), 0);
}

} // namespace
