// Bounding spheres of both mesh kinds, the vertex-face check, selection operations and
// angle-area normals.
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "SceneDoubles.h"
#include "mesh/MeshSphere.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <cmath>

using core::BoundingSphere3f;
using core::Mesh;
using core::Point3f;
using core::TFace;
using core::TVertex;

namespace {

// Brute force: the same centre, the largest distance to it over every live point.
void expectTight(const BoundingSphere3f &s, const std::vector<Point3f> &points)
{
    float farthest = 0.0f;
    for (const Point3f &p : points) {
        const float d = (p - s.center()).norm();
        // The slack of one part in a million absorbs rounding, as the radius may be computed along
        // another path than this distance.
        EXPECT_LE(d, s.radius() * (1.0f + 1e-6f));
        farthest = std::max(farthest, d);
    }
    // Containment alone would pass for a sphere that is too large; equality with the farthest
    // distance also makes it tight.
    EXPECT_FLOAT_EQ(s.radius(), farthest);
}

} // namespace

TEST(MeshSphere, TwoPointsScaled)
{
    BoundingSphere3f s;
    // The centre is (1, 0, 0) and each point lies 1 away from it, so the scale of 1.5 gives a
    // radius of 1.5.
    EXPECT_TRUE(core::computeBoundingSphere(std::vector<Point3f>{{0, 0, 0}, {2, 0, 0}}, s, 1.5f));
    EXPECT_EQ(s.center(), Point3f(1, 0, 0));
    EXPECT_FLOAT_EQ(s.radius(), 1.5f);
    // The sphere still holds the radius 1.5 of the call before, so the result has to overwrite it
    // and not grow it.
    EXPECT_TRUE(core::computeBoundingSphere(std::set<Point3f>{{0, 0, 0}, {2, 0, 0}}, s, 1.0f));
    EXPECT_FLOAT_EQ(s.radius(), 1.0f);
}

TEST(MeshSphere, VertexListTakesLiveVerticesOnly)
{
    auto m = meshtest::tetrahedron();
    // SetD only sets the flag. The pointer stays in the list, and the call itself has to pass over
    // it.
    m->vert[3].SetD();
    BoundingSphere3f s;
    std::vector<TVertex *> list{&m->vert[0], &m->vert[1], &m->vert[2], &m->vert[3]};
    EXPECT_TRUE(core::computeBoundingSphere(list, s, 1.0f));
    EXPECT_EQ(s.center(), Point3f(1.0f / 3.0f, 1.0f / 3.0f, 0));
    expectTight(s, {m->vert[0].P(), m->vert[1].P(), m->vert[2].P()});
}

TEST(MeshSphere, BothMeshKindsContainEveryVertex)
{
    auto mesh = meshtest::build({{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {1, 1, 5}}, {0, 1, 2, 1, 0, 3});
    BoundingSphere3f s;
    ASSERT_TRUE(core::computeBoundingSphere(mesh.get(), s, 1.0f));
    std::vector<Point3f> points;
    for (TVertex &v : mesh->vert)
        points.push_back(v.P());
    // The centre is the mean of the vertices: (0+4+0+1)/4 = 1.25, (0+0+3+1)/4 = 1 and 5/4 = 1.25.
    EXPECT_EQ(s.center(), mesh->getMeshCenter(false));
    expectTight(s, points);

    auto tri = trimeshtest::buildTri(points, {0, 1, 2, 1, 0, 3});
    tri->add_vertex(TriMeshF::Point(50, 0, 0));  // isolated: outside the centre, inside the sphere
    // The status property has to exist before a vertex can be marked deleted. The next vertex
    // added gets handle 5, after four corners and the isolated one.
    tri->request_vertex_status();
    tri->add_vertex(TriMeshF::Point(-90, 0, 0));
    tri->status(OpenMesh::VertexHandle(5)).set_deleted(true);
    ASSERT_TRUE(core::computeBoundingSphere(tri.get(), s, 2.0f));
    // Had the isolated vertex counted, the centre's x would be (5 + 50) / 5 = 11.
    EXPECT_EQ(s.center(), Point3f(1.25f, 1.0f, 1.25f));
    // The isolated point joins the expected radius, the deleted one does not. At x = -90 it lies
    // farther from the centre than x = 50, so counting it would show.
    points.emplace_back(50, 0, 0);
    float farthest = 0;
    for (const Point3f &p : points)
        farthest = std::max(farthest, (p - s.center()).norm());
    EXPECT_FLOAT_EQ(s.radius(), 2.0f * farthest);
}

TEST(MeshSphere, OtherDrawableIsNoSphere)
{
    // A drawable that is neither mesh kind makes the call return false, with the sphere left as
    // constructed.
    auto g = std::make_shared<scenetest::TestGeometry>();
    BoundingSphere3f s;
    EXPECT_FALSE(core::computeBoundingSphere(g.get(), s, 1.0f));
    EXPECT_EQ(s.center(), Point3f(0, 0, 0));
    EXPECT_EQ(s.radius(), 0.0f);
}

TEST(MeshVertexFace, RebuiltAdjacencyIsClean)
{
    auto m = meshtest::cube();
    m->dirtyTopology();
    std::set<int> bad;
    core::TestVertexFace(*m, bad);
    EXPECT_TRUE(bad.empty());
}

TEST(MeshVertexFace, ShortenedListIsReported)
{
    auto m = meshtest::cube();
    m->dirtyTopology();
    TVertex &v = m->vert[2];
    // The vertex names the first face and the corner it has there; each face stores, per corner,
    // the next face and the corner to go on with.
    TFace *first = v.VFp();
    const int z = v.VFi();
    // Drop the second face of the list.
    TFace *second = first->VFp(z);
    // Read before the two assignments below, which overwrite the link it comes from.
    const int z2 = first->VFi(z);
    first->VFp(z) = second->VFp(z2);
    first->VFi(z) = second->VFi(z2);
    std::set<int> bad;
    core::TestVertexFace(*m, bad);
    // Links are kept per corner, so the dropped face stays in the lists of its other two corners
    // and only vertex 2 is bad.
    EXPECT_EQ(bad, std::set<int>{2});
}

TEST(MeshVertexFace, CircularListStopsTheCheck)
{
    auto m = meshtest::cube();
    m->dirtyTopology();
    TVertex &v = m->vert[1];
    TFace *f = v.VFp();
    int z = v.VFi();
    // Runs to the last face of the list. The next corner has to be read from the old face before
    // moving on.
    while (f->VFp(z)) {
        TFace *next = f->VFp(z);
        const int nz = f->VFi(z);
        f = next;
        z = nz;
    }
    // The tail now points to the head, so a walk that waits for a null face would never end.
    f->VFp(z) = v.VFp();
    f->VFi(z) = v.VFi();
    m->vert[5].VFp() = nullptr;  // a later vertex that would be bad if looked at
    zytest::MessageCapture capture;
    std::set<int> bad;
    core::TestVertexFace(*m, bad);
    EXPECT_EQ(bad, std::set<int>{1});
    EXPECT_EQ(capture.count("core::tri::UpdateTopology<class core::Mesh>::TestVertexFace, Error"), 1);
}

TEST(MeshSelection, AllInvertAndFromVertices)
{
    auto m = meshtest::tetrahedron();
    m->face[3].SetD();
    core::selectAll(*m);
    EXPECT_TRUE(m->vert[0].IsS() && m->face[0].IsS());
    EXPECT_FALSE(m->face[3].IsS());
    // The first flag turns the faces and the second the vertices; each call must leave the other
    // kind alone.
    core::invertSelection(*m, true, false);
    EXPECT_TRUE(m->vert[0].IsS());
    EXPECT_FALSE(m->face[0].IsS());
    core::invertSelection(*m, false, true);
    EXPECT_FALSE(m->vert[0].IsS());
    m->vert[0].SetS();
    m->vert[1].SetS();
    m->vert[2].SetS();
    // With false a face needs all three corners selected, with true one is enough. The deleted
    // face is not counted, so the second result is 3 and not 4.
    EXPECT_EQ(core::selectFacesFromVertices(*m, false), 1);
    EXPECT_EQ(core::selectFacesFromVertices(*m, true), 3);
}

TEST(MeshSelection, BorderOfATriangleFan)
{
    auto m = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                             {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1});
    // Edge 0 of face 0 runs from the centre to vertex 1 and is shared with the last face, so the
    // flag must be gone afterwards.
    m->face[0].SetB(0);  // stale flag: recomputed from scratch
    core::selectBorder(*m);
    for (TFace &f : m->face)
        EXPECT_TRUE(f.IsS());
    EXPECT_FALSE(m->vert[0].IsS());
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(m->vert[size_t(i)].IsS());
    EXPECT_FALSE(m->face[0].IsB(0));
}

TEST(MeshNormals, AngleAreaOfAFlatSquare)
{
    auto m = meshtest::build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    core::computeVertexNormalsByAngleArea(*m);
    for (TVertex &v : m->vert)
        EXPECT_EQ(v.N(), Point3f(0, 0, 1));
    // A vertex of no face has nothing to sum. Its normal must come out as zero, not as the result
    // of dividing by a zero length.
    m->addVertex(Point3f(5, 5, 5));
    core::computeVertexNormalsByAngleArea(*m);
    EXPECT_EQ(m->vert[4].N(), Point3f(0, 0, 0));
}

TEST(MeshNormals, FromTheFan)
{
    auto m = meshtest::cube();
    m->dirtyMesh(0x37);
    // Brute force: the stored normals of every face on the vertex, summed and normalised.
    Point3f sum(0, 0, 0);
    for (TFace &f : m->face)
        if (f.V(0) == &m->vert[0] || f.V(1) == &m->vert[0] || f.V(2) == &m->vert[0])
            sum += f.N();
    // A value no sum could give, so that a normal left unwritten cannot pass.
    m->vert[0].N() = Point3f(9, 9, 9);
    core::computeVertexNormalFromFan(&m->vert[0]);
    // The walk may add the normals in another order than the loop above, and float sums depend on
    // the order, hence the tolerance.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(m->vert[0].N()[i], sum.normalized()[i], 1e-6f);
}
