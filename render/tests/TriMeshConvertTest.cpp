// The conversions between core::Mesh and core::CTriMesh, compared element by element.
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "mesh/TriAttribute.h"
#include "mesh/UMFile.h"
#include "zytest/MessageCapture.h"
#include "zytest/TempProgramFolder.h"
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <cstring>

using namespace trimeshtest;
using core::Mesh;
using core::TFace;

namespace {

// A corner cycle starting at its smallest index, so equal cycles compare equal.
std::array<int, 3> canonical(std::array<int, 3> c)
{
    // Rotation keeps the direction of travel: {2, 0, 1} becomes {0, 1, 2}, but the flipped {0, 2,
    // 1} stays different, so a reversed face does not compare equal.
    std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    return c;
}

// Live faces as corner indices. Index() gives the slot in the vertex container, so once a vertex
// has been deleted these indices fit slotPoints and no longer meshPoints.
std::vector<std::array<int, 3>> meshFaces(Mesh &m)
{
    std::vector<std::array<int, 3>> out;
    for (TFace &f : m.getFaceList())
        if (!f.IsD())
            out.push_back({int(f.V(0)->Index()), int(f.V(1)->Index()), int(f.V(2)->Index())});
    return out;
}

// Live vertices in container order, which is the order they should have after a dense renumbering.
std::vector<Point3f> meshPoints(Mesh &m)
{
    std::vector<Point3f> out;
    for (auto &v : m.getVertexList())
        if (!v.IsD())
            out.push_back(v.P());
    return out;
}

// Every slot, deleted ones included, so container indices stay valid.
std::vector<Point3f> slotPoints(Mesh &m)
{
    std::vector<Point3f> out;
    for (auto &v : m.getVertexList())
        out.push_back(v.P());
    return out;
}

// all_vertices() includes deleted ones, so the position in this list equals the handle's index and
// liveFaces can be used to look points up in it.
std::vector<Point3f> triPoints(const TriMeshF &m)
{
    std::vector<Point3f> out;
    for (auto v : m.all_vertices())
        out.emplace_back(m.point(v)[0], m.point(v)[1], m.point(v)[2]);
    return out;
}

// The same triangles, each as a cycle of positions.
using PointCycle = std::array<Point3f, 3>;
// Replaces indices by positions so that meshes with different numbering can be compared. The start
// corner is still picked by index, so both meshes must keep their vertices in the same relative
// order, as a dense renumbering does. The order of the faces also counts, because the result is a
// vector.
template <typename Faces, typename Points>
std::vector<PointCycle> cycles(const Faces &faces, const Points &points)
{
    std::vector<PointCycle> out;
    for (auto c : faces) {
        c = canonical(c);
        out.push_back({points[size_t(c[0])], points[size_t(c[1])], points[size_t(c[2])]});
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so each one has its own folder object and counts
// its own diagnostic files.
class TriMeshConvert : public ::testing::Test
{
protected:
    zytest::TempProgramFolder folder;

    // Names of the files a lossy conversion left in temp. Qt returns an empty list if the
    // directory does not exist, so a conversion without losses needs no special treatment.
    QStringList diagnostics() const
    {
        return QDir(folder.filePath("temp")).entryList({"totrimesh_*.um"}, QDir::Files);
    }
};

} // namespace

TEST_F(TriMeshConvert, CubeRoundTripKeepsPositionsAndCycles)
{
    auto m = meshtest::cube();
    auto tri = m->toMesh();
    ASSERT_EQ(tri->n_vertices(), 8u);
    ASSERT_EQ(tri->n_faces(), 12u);
    EXPECT_TRUE(tri->has_vertex_status() && tri->has_face_status() && tri->has_vertex_normals() &&
                tri->has_face_normals() && tri->has_vertex_colors());
    // Compares position, orientation and face order at once; a face that arrived flipped or out of
    // turn would fail here.
    EXPECT_EQ(cycles(liveFaces(*tri), triPoints(*tri)), cycles(meshFaces(*m), meshPoints(*m)));

    auto back = tri->toMesh();
    EXPECT_EQ(back->numVertex(), 8);
    EXPECT_EQ(back->numFace(), 12);
    EXPECT_EQ(meshPoints(*back), meshPoints(*m));
    EXPECT_EQ(cycles(meshFaces(*back), meshPoints(*back)), cycles(meshFaces(*m), meshPoints(*m)));
    EXPECT_TRUE(diagnostics().isEmpty());
}

TEST_F(TriMeshConvert, NormalsAreRecomputedOnTheTarget)
{
    // The source is a temporary that ends with this statement, so the result may not depend on it.
    auto tri = meshtest::cube()->toMesh();
    for (auto f : tri->all_faces()) {
        const auto n = tri->normal(f);
        EXPECT_NEAR(n.norm(), 1.0f, 1e-5f);
    }
    // Vertex 0 sits at the corner; its normal points out of the cube.
    const auto n = tri->normal(OpenMesh::VertexHandle(0));
    // The faces around the corner look towards negative x, y and z, so their combined normal must
    // be negative in each component. Inverted faces would turn the signs round.
    EXPECT_LT(n[0], 0.0f);
    EXPECT_LT(n[1], 0.0f);
    EXPECT_LT(n[2], 0.0f);
}

TEST_F(TriMeshConvert, AttributesCrossByName)
{
    auto m = meshtest::tetrahedron();
    Mesh::UCharVertexHandle flag;
    m->createVertexAttribute("OutputModelFlag", flag);
    Mesh::IntFaceHandle group;
    m->createFaceAttribute("Group", group);
    // A tetrahedron has four vertices and four faces, so one loop fills both attributes. The group
    // values are -7, 93, 193 and 293: a sign and numbers above 255 show that ints are not cut down
    // to bytes.
    for (int i = 0; i < 4; ++i) {
        flag[i] = static_cast<unsigned char>(10 + i);
        group[i] = 100 * i - 7;
    }
    auto tri = m->toMesh();
    core::TriAttribute attr(tri.get());
    core::TriAttribute::UCharVertexHandle th;
    ASSERT_TRUE(attr.getVertexAttribute("OutputModelFlag", th));
    core::TriAttribute::IntFaceHandle tg;
    ASSERT_TRUE(attr.getFaceAttribute("Group", tg));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tri->property(th, OpenMesh::VertexHandle(i)), 10 + i);
        EXPECT_EQ(tri->property(tg, OpenMesh::FaceHandle(i)), 100 * i - 7);
    }

    // The way back has to recreate both attributes by name on a new mesh, with the values still at
    // the same element indices.
    auto back = tri->toMesh();
    Mesh::UCharVertexHandle bf;
    ASSERT_TRUE(back->getVertexAttribute("OutputModelFlag", bf));
    Mesh::IntFaceHandle bg;
    ASSERT_TRUE(back->getFaceAttribute("Group", bg));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bf[i], 10 + i);
        EXPECT_EQ(bg[i], 100 * i - 7);
    }
    // The standard properties stay behind.
    EXPECT_FALSE(back->isDefineVertexAttribute("v:status"));
    EXPECT_FALSE(back->isDefineFaceAttribute("f:normals"));
}

TEST_F(TriMeshConvert, FloatPropertyArrivesAsItsBits)
{
    auto tri = triTriangle();
    OpenMesh::VPropHandleT<float> h;
    tri->add_property(h, "Weight");
    tri->property(h, OpenMesh::VertexHandle(1)) = 1.5f;
    auto back = tri->toMesh();
    Mesh::IntVertexHandle ih;
    // The attribute is fetched as int although the source property is float: four-byte values
    // cross as raw bits without numeric conversion, so 1.5f must not turn into 1.
    ASSERT_TRUE(back->getVertexAttribute("Weight", ih));
    int bits;
    const float value = 1.5f;
    // memcpy reads the bits of the float without breaking the aliasing rules; for 1.5f they are
    // 0x3FC00000.
    std::memcpy(&bits, &value, sizeof bits);
    EXPECT_EQ(ih[1], bits);
}

// A third face on one edge is refused: one face fewer, counted, logged and kept in temp/.
TEST_F(TriMeshConvert, RefusedFaceIsCountedLoggedAndSaved)
{
    auto m = meshtest::fin();
    // The capture has to exist before the conversion, because the warning is logged during
    // toMesh().
    zytest::MessageCapture capture;
    auto tri = m->toMesh();
    EXPECT_EQ(tri->n_faces(), 2u);
    const QStringList files = diagnostics();
    // This must be an ASSERT, since files[0] is read below and the list could be empty.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^totrimesh_\\d{12}\\.um$").match(files[0]).hasMatch()) << files[0].toStdString();
    // The numbers in brackets are the faces taken and the faces in the source, here 2 of 3. The
    // path is compared in the platform's own separators.
    const QString expected = QString("Mesh::toMesh=Warning[2, 3], Save-->") +
                             QDir::toNativeSeparators(QDir(folder.filePath("temp")).filePath(files[0]));
    EXPECT_EQ(capture.count(expected), 1) << capture.lines().join("\n").toStdString();
    // The saved file holds the whole source.
    auto saved = std::make_shared<Mesh>();
    ASSERT_EQ(core::LoadUM(QDir(folder.filePath("temp")).filePath(files[0]).toUtf8().constData(), saved.get(),
                           nullptr),
              0);
    EXPECT_EQ(saved->numFace(), 3);
}

TEST_F(TriMeshConvert, BowTieVertexIsTakenByOpenMesh)
{
    auto m = meshtest::bowTie();
    // OpenMesh accepts a further face at a vertex as long as that vertex still lies on a boundary,
    // so a vertex shared without a common edge costs no face and writes no diagnostic file.
    auto tri = m->toMesh();
    EXPECT_EQ(tri->n_faces(), 2u);
    EXPECT_TRUE(diagnostics().isEmpty());
    auto back = tri->toMesh();
    EXPECT_EQ(cycles(meshFaces(*back), meshPoints(*back)), cycles(meshFaces(*m), meshPoints(*m)));
}

TEST_F(TriMeshConvert, FaceWithARepeatedCornerIsRefused)
{
    // The second face, 0 1 1, would need an edge from vertex 1 to itself. It is refused while the
    // first face still comes across, and the loss leaves one file.
    auto m = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 1});
    auto tri = m->toMesh();
    EXPECT_EQ(tri->n_faces(), 1u);
    EXPECT_EQ(diagnostics().size(), 1);
}

// Deleted slots of a core::Mesh stay behind; the live vertices are renumbered densely.
TEST_F(TriMeshConvert, DeletedMeshElementsStayBehind)
{
    auto m = meshtest::cube();
    m->deleteFace(&m->getFaceList()[3]);
    ASSERT_EQ(m->numFace(), 11);
    auto tri = m->toMesh();
    EXPECT_EQ(tri->n_faces(), 11u);
    // The source is looked up through slotPoints because its face corners are container indices.
    // The deleted face must not count as refused, hence no diagnostic file.
    EXPECT_EQ(cycles(liveFaces(*tri), triPoints(*tri)), cycles(meshFaces(*m), slotPoints(*m)));
    EXPECT_TRUE(diagnostics().isEmpty());

    // A vertex and its faces deleted, the containers not compacted.
    auto n = meshtest::cube();
    Mesh::UCharVertexHandle flag;
    n->createVertexAttribute("OutputModelFlag", flag);
    // Each vertex carries its own index as a value, so it can be recognised after renumbering.
    for (int i = 0; i < 8; ++i)
        flag[i] = static_cast<unsigned char>(i);
    // Deleting inside the loop works because deleteFace only marks the face and the container
    // keeps its size. The faces go before their vertex so that no live face is left pointing at a
    // deleted corner.
    for (TFace &f : n->getFaceList())
        if (f.V(0) == &n->vert[6] || f.V(1) == &n->vert[6] || f.V(2) == &n->vert[6])
            n->deleteFace(&f);
    n->deleteVertex(&n->vert[6]);
    auto t = n->toMesh();
    // One of 8 vertices and five of 12 faces are gone, which leaves 7 of each.
    EXPECT_EQ(t->n_vertices(), 7u);
    EXPECT_EQ(t->n_faces(), 7u);
    EXPECT_EQ(triPoints(*t), meshPoints(*n));
    EXPECT_EQ(cycles(liveFaces(*t), triPoints(*t)), cycles(meshFaces(*n), slotPoints(*n)));
    core::TriAttribute::UCharVertexHandle th;
    ASSERT_TRUE(core::TriAttribute(t.get()).getVertexAttribute("OutputModelFlag", th));
    // Old vertex 7 moves down to handle 6 and must bring its value 7 along. Copying attributes by
    // slot would give the deleted vertex's 6.
    EXPECT_EQ(t->property(th, OpenMesh::VertexHandle(6)), 7);
    auto back = t->toMesh();
    EXPECT_EQ(meshPoints(*back), meshPoints(*n));
    EXPECT_TRUE(diagnostics().isEmpty());
}

// A live face on a deleted vertex is left out and counted like a refused one.
TEST_F(TriMeshConvert, LiveFaceOnADeletedVertexIsLeftOut)
{
    auto m = meshtest::tetrahedron();
    m->vert[3].SetD();  // flagged by hand: its faces stay live
    // Setting the flag directly bypasses the bookkeeping, so the count of live vertices is lowered
    // by hand to match.
    --m->vn;
    auto tri = m->toMesh();
    EXPECT_EQ(tri->n_vertices(), 3u);
    // Three of the four faces use vertex 3 and are left out; only the one formed by vertices 0, 1
    // and 2 remains.
    EXPECT_EQ(tri->n_faces(), 1u);
    EXPECT_EQ(diagnostics().size(), 1);
}

// Deleted elements of the OpenMesh mesh stay behind; the rest is renumbered densely.
TEST_F(TriMeshConvert, DeletedTriElementsStayBehind)
{
    auto tri = triCube();
    // OpenMesh records deletion in the status of vertices, edges and faces, so the three must be
    // requested before delete_vertex.
    tri->request_vertex_status();
    tri->request_face_status();
    tri->request_edge_status();
    // Also marks the faces around vertex 6. The false argument keeps neighbours that would become
    // isolated, so exactly one vertex goes.
    tri->delete_vertex(OpenMesh::VertexHandle(6), false);
    auto back = tri->toMesh();
    EXPECT_EQ(back->numVertex(), 7);
    EXPECT_EQ(back->numFace(), 12 - 5);  // vertex 6 has five faces
    std::vector<Point3f> expected = triPoints(*tri);
    // triPoints also lists the deleted vertex, so slot 6 is taken out to get the dense order of
    // the result.
    expected.erase(expected.begin() + 6);
    EXPECT_EQ(meshPoints(*back), expected);
    // Brute force: the live faces of the source with their corners past 6 moved down by one.
    std::vector<std::array<int, 3>> faces;
    for (auto c : liveFaces(*tri)) {
        // Corner 7 becomes 6 and lower corners stay. Corner 6 itself cannot occur, because its
        // faces are deleted and liveFaces leaves them out.
        for (int &i : c)
            i -= i > 6 ? 1 : 0;
        faces.push_back(c);
    }
    EXPECT_EQ(cycles(meshFaces(*back), meshPoints(*back)), cycles(faces, expected));
}

TEST_F(TriMeshConvert, CoincidentVerticesAreMerged)
{
    // Points 1 and 3 are both (1, 0, 0), so five vertices become four. The second face then runs
    // 1, 3, 2 in the new numbering and meets the first along edge 1-2 in the opposite direction,
    // which lets both faces stay.
    auto tri = buildTri({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 3, 4, 2});
    auto back = tri->toMesh();
    EXPECT_EQ(back->numVertex(), 4);
    EXPECT_EQ(back->numFace(), 2);
}

TEST_F(TriMeshConvert, EmptyMeshesConvertToEmptyMeshes)
{
    auto tri = std::make_shared<Mesh>()->toMesh();
    EXPECT_EQ(tri->n_vertices(), 0u);
    EXPECT_TRUE(diagnostics().isEmpty());
    // Here too the source is a temporary. An empty mesh must convert to a usable empty mesh and
    // not to a null pointer, since the result is dereferenced next.
    auto back = std::make_shared<CTriMesh>()->toMesh();
    EXPECT_EQ(back->numVertex(), 0);
    EXPECT_EQ(back->numFace(), 0);
}

// A soup of triangles over few vertices: complex edges and vertices everywhere. OpenMesh takes
// what it can; the rest is refused without harm, and what came across is a subset of the soup.
TEST_F(TriMeshConvert, TriangleSoupLosesOnlyRefusedFaces)
{
    std::vector<Point3f> points;
    for (int i = 0; i < 12; ++i)
        points.emplace_back(float(i % 4), float(i / 4), float((i * 7) % 5));
    // The loop counter doubles as the state of the random generator: next() changes it through the
    // reference, so its value is saved in start and put back before the loop goes on.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const auto next = [&seed] {
            // Unsigned arithmetic wraps in a defined way, so the sequence is the same on each run.
            // The upper bits are used because the low bits of such a generator repeat after short
            // periods.
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % 12);
        };
        const unsigned start = seed;
        std::vector<int> corners;
        std::set<std::array<int, 3>> soup;
        for (int f = 0; f < 400; ++f) {
            // A braced list is evaluated from left to right, so the three draws have a fixed
            // order.
            std::array<int, 3> c{next(), next(), next()};
            corners.insert(corners.end(), c.begin(), c.end());
            soup.insert(canonical(c));
        }
        seed = start;
        auto m = meshtest::build(points, corners);
        zytest::MessageCapture capture;
        auto tri = m->toMesh();
        // Twelve vertices have at most 12 * 11 / 2 = 66 edges. With two faces per edge and three
        // edges per face, no more than 44 of the 400 faces can be taken.
        EXPECT_LT(tri->n_faces(), 400u);
        for (auto c : liveFaces(*tri))
            EXPECT_EQ(soup.count(canonical(c)), 1u);
        // The first number is the count really taken, so the message must agree with the returned
        // mesh for each seed.
        EXPECT_TRUE(capture.contains(QString("Mesh::toMesh=Warning[%1, 400]").arg(tri->n_faces())));
    }
    // Only one file is demanded for the forty lossy conversions, so the test does not depend on
    // whether some of them share a file name.
    EXPECT_GE(diagnostics().size(), 1);
}
