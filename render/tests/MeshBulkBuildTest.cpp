// The readers' bulk build against the same mesh built one element at a time.
#include "MeshFixtures.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using core::Mesh;
using core::Point3f;
using core::TFace;
using core::TVertex;

// Builds the same small meshes in two ways and demands that the results be equal. A case's points
// and corner indices go through the single-element calls for one mesh and through the bulk calls
// for the other. One comparison then runs over both, turning pointers into indices because the two
// meshes live at different addresses. It runs once on the fresh meshes and once more after both
// were updated. The comparison reads the attribute "bulkMark", so each test creates it on both
// meshes first.
struct BulkBuildCase
{
    const char *name;
    std::vector<Point3f> points;
    // Flat list, three indices into points for each triangle; a point that no triple names stays
    // isolated.
    std::vector<int> corners;
};

// In NonManifoldVertex the faces (0, 2, 1) and (0, 3, 4) share vertex 0 but no edge. In
// NonManifoldEdge all three faces hold edge 0-1. In IsolatedVertices the points 2 and 4 belong to
// no face.
const BulkBuildCase kBulkBuildCases[] = {
    {"ClosedCube",
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
     {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7}},
    {"NonManifoldVertex", {{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}}, {0, 2, 1, 0, 3, 4}},
    {"NonManifoldEdge", {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}}, {0, 1, 2, 1, 0, 3, 0, 1, 4}},
    {"IsolatedVertices", {{0, 0, 0}, {3, 0, 0}, {7, 7, 7}, {0, 4, 0}, {-2, 5, 1}}, {0, 1, 3}},
    {"Empty", {}, {}},
};

// GoogleTest appends this to the test's name, so it must be unique and made of letters, digits or
// underscores.
std::string bulkCaseName(const testing::TestParamInfo<BulkBuildCase> &info)
{
    return info.param.name;
}

// One vertex and one face at a time, through the editing calls.
void buildOneByOne(Mesh &m, const BulkBuildCase &c)
{
    for (const Point3f &p : c.points)
        m.addVertex(p);
    // Written as k + 2 < size, not k < size - 2, because the size is unsigned: for the empty case
    // the subtraction would wrap to a huge number.
    for (size_t k = 0; k + 2 < c.corners.size(); k += 3)
        m.addFace(c.corners[k], c.corners[k + 1], c.corners[k + 2]);
}

// Vertices come first, since the faces store pointers to them.
void buildInBulk(Mesh &m, const BulkBuildCase &c)
{
    m.buildVertices(c.points.size(), [&](TVertex &v, size_t i) { v.P() = c.points[i]; });
    // Taken only after the vertices are in place; growing the container may move its storage.
    TVertex *base = m.getVertexList().data();
    m.buildFaces(c.corners.size() / 3, [&](TFace &f, size_t i) {
        for (int j = 0; j < 3; ++j)
            f.V(j) = base + c.corners[3 * i + size_t(j)];
    });
}

// Gives the face's position in its own mesh, or -1 for a null link, so links of two meshes can be
// compared.
long bulkIndexOf(Mesh &m, const TFace *f)
{
    return f ? long(f - m.getFaceList().data()) : -1;
}

// Elements, flags, normals, side arrays (sizes and links as indices) and a named attribute.
void expectSameBulkMesh(Mesh &a, Mesh &b)
{
    // The loops below index both meshes with one counter, so unequal sizes must end the comparison
    // here. An ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(a.numVertex(), b.numVertex());
    ASSERT_EQ(a.numFace(), b.numFace());
    auto &va = a.getVertexList(), &vb = b.getVertexList();
    auto &fa = a.getFaceList(), &fb = b.getFaceList();
    ASSERT_EQ(va.size(), vb.size());
    ASSERT_EQ(fa.size(), fb.size());
    EXPECT_EQ(va.vfAdjacency.size(), vb.vfAdjacency.size());
    EXPECT_EQ(fa.vfAdjacency.size(), fb.vfAdjacency.size());
    EXPECT_EQ(fa.ffAdjacency.size(), fb.ffAdjacency.size());
    for (size_t i = 0; i < va.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(vb[i].container(), &vb);
        EXPECT_EQ(vb[i].Index(), i);
        EXPECT_EQ(va[i].P(), vb[i].P());
        EXPECT_EQ(va[i].N(), vb[i].N());
        EXPECT_EQ(va[i].Flags(), vb[i].Flags());
        EXPECT_EQ(va[i].C(), vb[i].C());
        EXPECT_EQ(va[i].Q(), vb[i].Q());
        EXPECT_EQ(bulkIndexOf(a, va[i].VFp()), bulkIndexOf(b, vb[i].VFp()));
        EXPECT_EQ(va[i].VFi(), vb[i].VFi());
    }
    for (size_t i = 0; i < fa.size(); ++i) {
        SCOPED_TRACE("face " + std::to_string(i));
        EXPECT_EQ(fb[i].container(), &fb);
        EXPECT_EQ(fa[i].N(), fb[i].N());
        EXPECT_EQ(fa[i].Flags(), fb[i].Flags());
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(fa[i].V(j) - va.data(), fb[i].V(j) - vb.data());
            EXPECT_EQ(bulkIndexOf(a, fa[i].FFp(j)), bulkIndexOf(b, fb[i].FFp(j)));
            EXPECT_EQ(fa[i].FFi(j), fb[i].FFi(j));
            EXPECT_EQ(bulkIndexOf(a, fa[i].VFp(j)), bulkIndexOf(b, fb[i].VFp(j)));
            EXPECT_EQ(fa[i].VFi(j), fb[i].VFi(j));
        }
    }
    Mesh::IntVertexHandle ha, hb;
    ASSERT_TRUE(a.getVertexAttribute("bulkMark", ha));
    ASSERT_TRUE(b.getVertexAttribute("bulkMark", hb));
    ASSERT_EQ(ha.store()->count(), hb.store()->count());
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_EQ(ha[i], hb[i]);
}

class MeshBulkBuild : public testing::TestWithParam<BulkBuildCase>
{
};

// As built, and again after topology, normals and bounds are brought up to date.
TEST_P(MeshBulkBuild, EqualsTheMeshBuiltOneElementAtATime)
{
    Mesh oneByOne, bulk;
    // The attribute exists before the first element, so both ways of building have to extend it as
    // vertices arrive.
    for (Mesh *m : {&oneByOne, &bulk}) {
        Mesh::IntVertexHandle h;
        m->createVertexAttribute("bulkMark", h);
    }
    buildOneByOne(oneByOne, GetParam());
    buildInBulk(bulk, GetParam());
    {
        SCOPED_TRACE("as built");
        expectSameBulkMesh(oneByOne, bulk);
    }
    for (Mesh *m : {&oneByOne, &bulk}) {
        m->dirtyMesh(0x7);
        // Handles from the first loop are out of scope, so the attribute is looked up by name
        // again.
        Mesh::IntVertexHandle h;
        m->getVertexAttribute("bulkMark", h);
        m->setVertexAttributeValue(h, 7);
    }
    SCOPED_TRACE("after topology and normals");
    expectSameBulkMesh(oneByOne, bulk);
    EXPECT_EQ(oneByOne.isClosure(), bulk.isClosure());
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshBulkBuild, testing::ValuesIn(kBulkBuildCases), bulkCaseName);

// On a mesh that has elements, the bulk calls append as addVertex and addFace do, and what
// pointed into the containers is kept valid.
TEST(MeshBulkBuildAppend, OntoAMeshWithElementsKeepsItsLinks)
{
    auto grown = meshtest::cube();
    auto reference = meshtest::cube();
    for (Mesh *m : {grown.get(), reference.get()}) {
        Mesh::IntVertexHandle h;
        m->createVertexAttribute("bulkMark", h);
        // Brings the links up before the append, so there is something that the growing containers
        // could break.
        m->dirtyTopology();
    }
    const Point3f extra[] = {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    grown->buildVertices(3, [&](TVertex &v, size_t i) { v.P() = extra[i]; });
    // The corners are fetched inside the callback, after the vertices were appended. The cube has
    // vertices 0 to 7, so the new ones are 8, 9 and 10.
    grown->buildFaces(1, [&](TFace &f, size_t) {
        for (int j = 0; j < 3; ++j)
            f.V(j) = grown->getVertex(8 + j);
    });
    for (const Point3f &p : extra)
        reference->addVertex(p);
    reference->addFace(8, 9, 10);
    expectSameBulkMesh(*reference, *grown);
}

} // namespace
