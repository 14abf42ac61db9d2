// TriMeshFilter: measures, append, copy, extraction, transform, status, selection and
// adjacency, checked against brute-force computations on the face list.
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "mesh/TriAttribute.h"
#include "mesh/TriMeshFilter.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>

using namespace trimeshtest;
using core::TriAttribute;
using core::TriMeshFilter;

namespace {

using Faces = std::vector<std::array<int, 3>>;

// Order is dropped, and so are duplicates; callers that must notice a repeated entry also compare
// the size of the list.
std::set<int> sorted(const std::vector<int> &v)
{
    return std::set<int>(v.begin(), v.end());
}

// Undirected edge -> faces on it, from the face list alone.
std::map<std::pair<int, int>, std::vector<int>> edgeFaces(const Faces &faces)
{
    // The smaller index comes first in the key, so both directions of an edge meet in one entry:
    // face {2, 0, 1} adds to (0, 2), (0, 1) and (1, 2). An entry with a single face is a boundary
    // edge.
    std::map<std::pair<int, int>, std::vector<int>> out;
    for (size_t f = 0; f < faces.size(); ++f)
        for (int j = 0; j < 3; ++j) {
            int a = faces[f][size_t(j)], b = faces[f][size_t((j + 1) % 3)];
            out[{std::min(a, b), std::max(a, b)}].push_back(int(f));
        }
    return out;
}

// Each face as the cycle of its corner points starting at the smallest point.
std::multiset<std::array<Point3f, 3>> pointCycles(const TriMeshF &m)
{
    // Depends neither on vertex numbers nor on face order, so a mesh can be compared with a
    // renumbered copy. The multiset keeps repeated triangles apart, and only live faces enter.
    std::multiset<std::array<Point3f, 3>> out;
    for (auto c : liveFaces(m)) {
        std::array<Point3f, 3> p;
        for (int j = 0; j < 3; ++j) {
            const auto &q = m.point(OpenMesh::VertexHandle(c[size_t(j)]));
            p[size_t(j)] = Point3f(q[0], q[1], q[2]);
        }
        // The start is chosen by position, since indices change on extraction. Rotating instead of
        // sorting keeps the orientation of the face.
        std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
        out.insert(p);
    }
    return out;
}

// Reads the status of vertices and faces, so both status properties must be present on the mesh.
bool anySelected(const TriMeshF &m)
{
    for (auto v : m.all_vertices())
        if (m.status(v).selected())
            return true;
    for (auto f : m.all_faces())
        if (m.status(f).selected())
            return true;
    return false;
}

} // namespace

// ---- cached measures ----

TEST(TriMeshFilterMeasures, AverageEdgeLengthIsCachedUntilForced)
{
    auto m = triTriangle();
    TriMeshFilter filter(m.get());
    // The sides are 3, 4 and 5, so the average is 12 / 3 = 4.
    EXPECT_DOUBLE_EQ(filter.getAverEdgeLength(false), 4.0);
    m->set_point(OpenMesh::VertexHandle(1), TriMeshF::Point(6, 0, 0));
    // The point has moved, but the unforced call must still return the stored 4.
    EXPECT_DOUBLE_EQ(filter.getAverEdgeLength(false), 4.0);
    // With vertex 1 at (6, 0, 0) the sides are 6, 4 and the root of 36 + 16 = 52, which averages
    // to about 5.74. The forced call also has to replace the stored value, which the last line
    // reads back.
    const double expected = (6.0 + 4.0 + std::sqrt(52.0)) / 3.0;
    EXPECT_NEAR(filter.getAverEdgeLength(true), expected, 1e-6);
    EXPECT_NEAR(m->value("AverEdgeLength").toDouble(), expected, 1e-6);
}

// Without edges the average is 0 and stays uncached, so the first edges are measured.
TEST(TriMeshFilterMeasures, NoEdgeGivesZeroNotNaN)
{
    auto m = std::make_shared<CTriMesh>();
    TriMeshFilter filter(m.get());
    EXPECT_EQ(filter.getAverEdgeLength(false), 0.0);
    EXPECT_EQ(m->value("AverEdgeLength").toDouble(), 0.0);
    auto v0 = m->add_vertex({0, 0, 0}), v1 = m->add_vertex({3, 0, 0}), v2 = m->add_vertex({0, 4, 0});
    m->add_face(v0, v1, v2);
    // The same filter measures again without being forced. Had the earlier 0 been taken as a
    // cached result, this call would return 0 instead of 4.
    EXPECT_DOUBLE_EQ(filter.getAverEdgeLength(false), 4.0);
}

TEST(TriMeshFilterMeasures, CentreIsStoredWithSixDecimals)
{
    auto m = triCube();
    TriMeshFilter filter(m.get());
    // The first argument forces a new computation, and the second leaves out vertices without
    // faces.
    EXPECT_EQ(filter.getMeshCenter(false, true), Point3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->value("MeshCenter").toString(), "0.500000, 0.500000, 0.500000");
    m->set_point(OpenMesh::VertexHandle(0), TriMeshF::Point(-7, 0, 0));
    // The centre is read back from its stored text, so moving vertex 0 has no effect until a new
    // computation is forced.
    EXPECT_EQ(filter.getMeshCenter(false, true), Point3f(0.5f, 0.5f, 0.5f));
}

TEST(TriMeshFilterMeasures, CentreOfTwoPartsOrAtOriginIsRecomputed)
{
    auto m = buildTri({{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {0, 1, 2, 1, 0, 3});
    TriMeshFilter filter(m.get());
    // The four points cancel out to the origin. A stored centre at the origin is treated as not
    // yet computed, which is why the next unforced call sees the moved vertex: (3 + 1 + 0 + 0) / 4
    // = 1.
    EXPECT_EQ(filter.getMeshCenter(false, true), Point3f(0, 0, 0));
    m->set_point(OpenMesh::VertexHandle(0), TriMeshF::Point(3, 0, 0));
    EXPECT_EQ(filter.getMeshCenter(false, true), Point3f(1, 0, 0));
    // Text with two parts cannot be read as a point, so the centre is computed afresh: (7 + 1 + 0
    // + 0) / 4 = 2.
    m->addPara("MeshCenter", QString("1, 2"));
    m->set_point(OpenMesh::VertexHandle(0), TriMeshF::Point(7, 0, 0));
    EXPECT_EQ(filter.getMeshCenter(false, true), Point3f(2, 0, 0));
}

TEST(TriMeshFilterMeasures, CentreSkipsIsolatedVertices)
{
    auto m = triTriangle();
    m->add_vertex(TriMeshF::Point(300, 0, 0));
    TriMeshFilter filter(m.get());
    // The triangle alone gives (3 / 3, 4 / 3, 0). Counting the isolated vertex as well gives x =
    // 303 / 4 = 75.75 and y = 4 / 4 = 1.
    EXPECT_EQ(filter.getMeshCenter(true, true), Point3f(1, 4.0f / 3.0f, 0));
    EXPECT_EQ(filter.getMeshCenter(true, false), Point3f(75.75f, 1, 0));
}

// ---- transform ----

TEST(TriMeshFilterTransform, IdentityKeepsPointsAndUpdates)
{
    auto m = triCube();
    const auto before = pointCycles(*m);
    // A default-constructed matrix acts as the identity, so the points must not change while the
    // follow-up work on the mesh still takes place.
    TriMeshFilter(m.get()).transform(core::Matrix44<float>());
    EXPECT_EQ(pointCycles(*m), before);
    EXPECT_TRUE(m->has_vertex_status());  // dirtyMesh(63) ran
    EXPECT_EQ(m->getBoundingBox().max, Point3f(1, 1, 1));
}

TEST(TriMeshFilterTransform, TranslationAndPerspectiveDivide)
{
    auto m = triTriangle();
    core::Matrix44<float> t;
    // Indices are row, then column: (0, 3) holds the x translation and (3, 3) scales w. Vertex 1
    // goes from x = 3 to (3 + 1) / 2 = 2, and vertex 2 from (0, 4, 0) to (1 / 2, 4 / 2, 0).
    t(0, 3) = 1.0f;
    t(3, 3) = 2.0f;
    TriMeshFilter(m.get()).transform(t);
    EXPECT_EQ(m->point(OpenMesh::VertexHandle(1)), TriMeshF::Point(2.0f, 0, 0));
    EXPECT_EQ(m->point(OpenMesh::VertexHandle(2)), TriMeshF::Point(0.5f, 2.0f, 0));
}

// ---- append and copy ----

TEST(TriMeshFilterAppend, SharedPropertiesOnlyAreCopied)
{
    auto a = triTriangle();
    auto b = triTetrahedron();
    TriAttribute::UCharVertexHandle ha, hb;
    TriAttribute::createAttribute(a.get(), "OutputModelFlag", ha);
    TriAttribute::createAttribute(b.get(), "OutputModelFlag", hb);
    TriAttribute::IntVertexHandle onlyB;
    // This property exists in the source mesh only. Appending must not create it in the target,
    // unlike the flag that both meshes own.
    TriAttribute::createAttribute(b.get(), "OnlyB", onlyB);
    for (int i = 0; i < 4; ++i)
        b->property(hb, OpenMesh::VertexHandle(i)) = static_cast<unsigned char>(i + 1);
    TriMeshFilter::appendMesh(a.get(), b.get(), false);
    // The new vertices follow the 3 existing ones, so source vertex i becomes 3 + i and its flag i
    // + 1 must be found there. The face count is 1 + 4 = 5.
    ASSERT_EQ(a->n_vertices(), 7u);
    EXPECT_EQ(a->n_faces(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a->property(ha, OpenMesh::VertexHandle(3 + i)), i + 1);
    EXPECT_FALSE(TriAttribute(a.get()).hasVertexAttribute("OnlyB"));
}

TEST(TriMeshFilterAppend, SelectedOnlyWithoutVertexStatusCopiesNothing)
{
    auto a = std::make_shared<CTriMesh>();
    auto b = triTetrahedron();
    // The source has no vertex status and so nothing that could be selected. The call must treat
    // that as an empty selection and not read a status that is absent.
    TriMeshFilter::appendMesh(a.get(), b.get(), true);
    EXPECT_EQ(a->n_vertices(), 0u);
    EXPECT_EQ(a->n_faces(), 0u);
}

TEST(TriMeshFilterAppend, DeletedElementsStayBehind)
{
    auto b = triCube();
    // delete_face marks edges as well as the face, so the edge status is needed along with the
    // other two.
    b->request_vertex_status();
    b->request_face_status();
    b->request_edge_status();
    b->delete_face(OpenMesh::FaceHandle(0), false);
    auto a = std::make_shared<CTriMesh>();
    TriMeshFilter::appendMesh(a.get(), b.get(), false);
    EXPECT_EQ(a->n_faces(), 11u);
    // pointCycles leaves out deleted faces, so the source still holding the slot of face 0 makes
    // no difference.
    EXPECT_EQ(pointCycles(*a), pointCycles(*b));
}

TEST(TriMeshFilterCopy, MeshDrawableTakesTheConversionsParameters)
{
    auto source = meshtest::cube();
    source->addPara("ClassName", QString("Mesh"));
    auto copy = TriMeshFilter::copyMesh(source.get());
    // The converted mesh has its own ClassName, and the source's value Mesh must not overwrite it.
    EXPECT_EQ(copy->value("ClassName").toString(), "TriMesh");
    EXPECT_EQ(copy->n_faces(), 12u);
}

TEST(TriMeshFilterCopy, TriMeshCopyReplacesTargetAndTakesParameters)
{
    auto source = triTetrahedron();
    // Parameters are copied too when source and target are both of the OpenMesh kind, in contrast
    // to the converted mesh above.
    source->addPara("Tag", 5);
    TriAttribute::IntFaceHandle group;
    TriAttribute::createAttribute(source.get(), "Group", group);
    source->property(group, OpenMesh::FaceHandle(2)) = 42;
    auto target = triCube();
    // The cube's content must be replaced and not added to: 4 vertices remain, not 12. The Group
    // property is also created in the target, whereas appendMesh copies only what both sides
    // already have.
    TriMeshFilter::copyMeshTo(source.get(), target.get());
    EXPECT_EQ(target->n_vertices(), 4u);
    EXPECT_EQ(pointCycles(*target), pointCycles(*source));
    EXPECT_EQ(target->value("Tag").toInt(), 5);
    TriAttribute::IntFaceHandle copied;
    ASSERT_TRUE(TriAttribute(target.get()).getFaceAttribute("Group", copied));
    EXPECT_EQ(target->property(copied, OpenMesh::FaceHandle(2)), 42);
}

TEST(TriMeshFilterCopy, OtherDrawableGivesAnEmptyMesh)
{
    auto copy = TriMeshFilter::copyMesh(nullptr);
    // A null drawable yields an empty mesh and not a null pointer, so callers can use the result
    // directly.
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->n_vertices(), 0u);
}

// ---- extraction ----

TEST(TriMeshFilterExtract, NoSelectionGivesAnEmptyMesh)
{
    // A mesh without any selected face must give an empty result and not fall back to copying the
    // whole mesh.
    auto out = TriMeshFilter::extractSelectedFaces(triCube());
    EXPECT_EQ(out->n_vertices(), 0u);
    EXPECT_EQ(out->n_faces(), 0u);
}

TEST(TriMeshFilterExtract, SelectedFacesWithTheirCorners)
{
    auto m = triGrid(4);
    m->request_face_status();
    std::multiset<std::array<Point3f, 3>> expected;
    auto all = pointCycles(*m);
    for (int f : {0, 3, 7}) {
        m->status(OpenMesh::FaceHandle(f)).set_selected(true);
    }
    auto out = TriMeshFilter::extractSelectedFaces(m);
    EXPECT_EQ(out->n_faces(), 3u);
    // Three faces have at most 3 * 3 = 9 corners, and fewer if vertices are shared.
    EXPECT_LE(out->n_vertices(), 9u);
    // Each extracted triangle has to be found once in the source with the same points and
    // orientation.
    for (const auto &c : pointCycles(*out))
        EXPECT_EQ(all.count(c), 1u);
}

// The centre lies at (cx, cy) in the plane z = 0, and the effective radius is r times scale.
struct SphereCase
{
    const char *name;
    float cx, cy, r, scale;
};

void PrintTo(const SphereCase &c, std::ostream *os)
{
    *os << c.name;
}

class TriMeshFilterSphere : public ::testing::TestWithParam<SphereCase>
{
};

// Brute force: every live face with a corner within the radius, with all three corners as
// they are in the source. Rim faces have corners outside the sphere.
TEST_P(TriMeshFilterSphere, ExtractsTheFacesNearTheCentre)
{
    const SphereCase c = GetParam();
    auto m = triGrid(8);
    // The product decides, not r alone: ScaledUp searches within 1 * 2 = 2, and the two ZeroScale
    // cases within 5 * 0 = 0, where only a corner exactly at the centre counts.
    const float radius = c.r * c.scale;
    std::multiset<std::array<Point3f, 3>> expected;
    for (auto f : liveFaces(*m)) {
        std::array<Point3f, 3> p;
        bool near = false;
        for (int j = 0; j < 3; ++j) {
            const auto &q = m->point(OpenMesh::VertexHandle(f[size_t(j)]));
            p[size_t(j)] = Point3f(q[0], q[1], q[2]);
            const float dx = q[0] - c.cx, dy = q[1] - c.cy;
            // The sign is tested first because squaring would hide it: a radius of -1 would
            // otherwise reach as far as 1. Points exactly on the radius belong to the sphere.
            near = near || (radius >= 0 && dx * dx + dy * dy <= radius * radius);
        }
        if (near) {
            // Must normalise in the same way as pointCycles, or equal triangles would not match
            // below.
            std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
            expected.insert(p);
        }
    }
    auto out = TriMeshFilter::extractInSphere(m.get(), c.cx, c.cy, 0.0f, c.r, c.scale);
    ASSERT_TRUE(out);
    EXPECT_EQ(pointCycles(*out), expected);
    EXPECT_EQ(out->n_faces(), expected.size());
    // The source must show no selected vertices or faces after the call, even when the extraction
    // has found some.
    EXPECT_FALSE(anySelected(*m));
}

INSTANTIATE_TEST_SUITE_P(Spheres, TriMeshFilterSphere,
                         ::testing::Values(SphereCase{"InnerDisc", 3.5f, 3.5f, 1.5f, 1.0f},
                                           SphereCase{"ScaledUp", 3.0f, 3.0f, 1.0f, 2.0f},
                                           SphereCase{"AtACorner", 0.0f, 0.0f, 1.0f, 1.0f},
                                           SphereCase{"ZeroScaleOnAVertex", 2.0f, 2.0f, 5.0f, 0.0f},
                                           SphereCase{"ZeroScaleBetween", 2.5f, 2.5f, 5.0f, 0.0f},
                                           SphereCase{"NegativeRadius", 2.0f, 2.0f, -1.0f, 1.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TriMeshFilterExtract, SphereWithoutMeshIsEmpty)
{
    // Without a mesh or without a drawable the result is a null pointer, so callers must test it,
    // unlike the result of copyMesh.
    EXPECT_FALSE(TriMeshFilter::extractInSphere(nullptr, 0, 0, 0, 1, 1));
    auto m = triCube();
    EXPECT_FALSE(TriMeshFilter::extractInSphere(m.get(), nullptr, 1.0f));
}

TEST(TriMeshFilterExtract, SphereOfADrawableTakesEverything)
{
    auto m = triCube();
    // The mesh serves as its own centre object here; at scale 1 the sphere has to reach all 12
    // faces.
    auto out = TriMeshFilter::extractInSphere(m.get(), m.get(), 1.0f);
    EXPECT_EQ(out->n_faces(), 12u);
}

TEST(TriMeshFilterPoints, DrawablePointOfBothMeshKinds)
{
    auto tri = triTriangle();
    auto mesh = meshtest::triangle();
    EXPECT_EQ(TriMeshFilter::getDrawablePoint(tri.get(), 2), Point3f(0, 4, 0));
    EXPECT_EQ(TriMeshFilter::getDrawablePoint(mesh.get(), 1), Point3f(3, 0, 0));
    // A null drawable gives the origin, which a caller cannot tell from a real point at (0, 0, 0).
    EXPECT_EQ(TriMeshFilter::getDrawablePoint(nullptr, 1), Point3f(0, 0, 0));
}

// ---- status and selection ----

TEST(TriMeshFilterStatus, FeatureClearedOnLiveFacesOnly)
{
    auto m = triTetrahedron();
    m->request_face_status();
    for (auto f : m->all_faces())
        m->status(f).set_feature(true);
    // Face 1 gets a second flag to show that only the feature bit is cleared, and face 3 is
    // deleted to show that its bits are left alone.
    m->status(OpenMesh::FaceHandle(1)).set_locked(true);
    m->status(OpenMesh::FaceHandle(3)).set_deleted(true);
    TriMeshFilter(m.get()).clearFaceFeature();
    EXPECT_FALSE(m->status(OpenMesh::FaceHandle(0)).feature());
    EXPECT_FALSE(m->status(OpenMesh::FaceHandle(1)).feature());
    EXPECT_TRUE(m->status(OpenMesh::FaceHandle(1)).locked());
    EXPECT_TRUE(m->status(OpenMesh::FaceHandle(3)).feature());
}

TEST(TriMeshFilterStatus, LockedWithoutStatusAddsNone)
{
    auto m = triTetrahedron();
    // Where no status exists nothing can be locked, so this call adds no property. clearSelected,
    // by contrast, creates the status, which the tests below rely on before they set selections.
    TriMeshFilter(m.get()).clearLocked();
    EXPECT_FALSE(m->has_vertex_status());
    EXPECT_FALSE(m->has_face_status());
    TriMeshFilter(m.get()).clearSelected();
    EXPECT_TRUE(m->has_vertex_status());
    EXPECT_TRUE(m->has_face_status());
}

TEST(TriMeshFilterSelect, FacesByVerticesOnATetrahedron)
{
    auto m = triTetrahedron();
    TriMeshFilter filter(m.get());
    // ~0u means that the question could not be answered because the vertex status is absent; it
    // must not be taken for a count. The failed call adds no face status either.
    EXPECT_EQ(filter.selectFacesByVertices(true), ~0u);
    EXPECT_FALSE(m->has_face_status());
    filter.clearVertexSelected();
    for (int v : {0, 1, 2})
        m->status(OpenMesh::VertexHandle(v)).set_selected(true);
    // With false a face needs all three corners selected, which only face 0 has. With true one
    // corner is enough: each face of a tetrahedron lacks just one vertex, so all four touch the
    // selection.
    EXPECT_EQ(filter.selectFacesByVertices(false), 1u);
    EXPECT_TRUE(m->status(OpenMesh::FaceHandle(0)).selected());
    EXPECT_EQ(filter.selectFacesByVertices(true), 4u);
}

TEST(TriMeshFilterSelect, VerticesByFacesOnATetrahedron)
{
    auto m = triTetrahedron();
    TriMeshFilter filter(m.get());
    EXPECT_EQ(filter.selectVerticesByFaces(true), ~0u);
    EXPECT_FALSE(m->has_vertex_status());
    filter.clearFaceSelected();
    m->status(OpenMesh::FaceHandle(0)).set_selected(true);
    // With false a vertex counts only if all its faces are selected. Each vertex here has three
    // faces and only one face is selected, so the result is 0; with true the three corners of face
    // 0 count.
    EXPECT_EQ(filter.selectVerticesByFaces(false), 0u);
    EXPECT_EQ(filter.selectVerticesByFaces(true), 3u);
}

TEST(TriMeshFilterSelect, InnerVerticesOfASelectedPatch)
{
    auto m = triGrid(5);
    TriMeshFilter filter(m.get());
    filter.clearSelected();
    for (auto f : m->all_faces())
        m->status(f).set_selected(true);
    // Every face selected: all vertices stay selected.
    EXPECT_EQ(filter.selectVerticesByFaces(false), 25u);
}

// ---- adjacency against the face list ----

TEST(TriMeshFilterAdjacency, AgreesWithTheFaceList)
{
    auto m = triGrid(5);
    // Positions in this list serve as face handles below, which holds only because no face of the
    // grid is deleted.
    const Faces faces = liveFaces(*m);
    const auto edges = edgeFaces(faces);
    TriMeshFilter filter(m.get());
    std::vector<int> list;
    for (auto v : m->all_vertices()) {
        std::set<int> around, ring;
        for (size_t f = 0; f < faces.size(); ++f)
            for (int c : faces[f])
                if (c == v.idx())
                    around.insert(int(f));
        // An edge stores its vertices in ascending order, so the vertex can be at either end and
        // both have to be checked.
        for (const auto &e : edges) {
            if (e.first.first == v.idx())
                ring.insert(e.first.second);
            if (e.first.second == v.idx())
                ring.insert(e.first.first);
        }
        // The same list is passed to each query, so a call must replace its former content. The
        // returned count is compared as well, because turning the list into a set would hide
        // duplicates.
        EXPECT_EQ(filter.getVertexFaces(v.idx(), list), int(around.size()));
        EXPECT_EQ(sorted(list), around);
        EXPECT_EQ(filter.getVertexVertices(v.idx(), list), int(ring.size()));
        EXPECT_EQ(sorted(list), ring);
    }
    for (size_t f = 0; f < faces.size(); ++f) {
        std::set<int> neighbours;
        for (int j = 0; j < 3; ++j) {
            const int a = faces[f][size_t(j)], b = faces[f][size_t((j + 1) % 3)];
            // A face is listed on its own edges, so it is skipped here. A boundary edge then adds
            // no neighbour.
            for (int g : edges.at({std::min(a, b), std::max(a, b)}))
                if (g != int(f))
                    neighbours.insert(g);
        }
        filter.getFaceFaces(int(f), list);
        EXPECT_EQ(sorted(list), neighbours);
        filter.getFaceVertices(int(f), list);
        // Compared as a sequence: the corners must come in the order of the face list, not merely
        // as the same set.
        EXPECT_EQ(list, std::vector<int>(faces[f].begin(), faces[f].end()));
    }
    // A vertex is on the border if one of its edges belongs to a single face. Each border vertex
    // lies on more than one such edge, so the size check below makes sure it is reported once.
    std::set<int> border;
    for (const auto &e : edges)
        if (e.second.size() == 1) {
            border.insert(e.first.first);
            border.insert(e.first.second);
        }
    filter.getBoundaryVertices(list);
    EXPECT_EQ(sorted(list), border);
    EXPECT_EQ(list.size(), border.size());
}

TEST(TriMeshFilterAdjacency, BoundaryLoopAndClosure)
{
    auto t = triTriangle();
    std::vector<int> loop;
    // The loop has to start at the vertex asked for; the order of the others is left open.
    EXPECT_EQ(TriMeshFilter(t.get()).getBoundaryLoop(1, loop), 3);
    EXPECT_EQ(loop.front(), 1);
    EXPECT_EQ(sorted(loop), (std::set<int>{0, 1, 2}));
    EXPECT_FALSE(TriMeshFilter(t.get()).isClosure());
    auto tet = triTetrahedron();
    // The list still holds the three vertices from before. A vertex without a boundary must return
    // 0 and also empty it.
    EXPECT_EQ(TriMeshFilter(tet.get()).getBoundaryLoop(0, loop), 0);
    EXPECT_TRUE(loop.empty());
    EXPECT_TRUE(TriMeshFilter(tet.get()).isClosure());
    // An index outside the mesh gives 0 as well and is not turned into a handle.
    EXPECT_EQ(TriMeshFilter(tet.get()).getBoundaryLoop(-1, loop), 0);
    auto empty = std::make_shared<CTriMesh>();
    // With no edges there is no boundary, so an empty mesh counts as closed.
    EXPECT_TRUE(TriMeshFilter(empty.get()).isClosure());
}

TEST(TriMeshFilterAdjacency, FacePointsAndCentre)
{
    auto t = triTriangle();
    TriMeshFilter filter(t.get());
    std::vector<Point3f> points;
    filter.getFacePoints(0, points);
    ASSERT_EQ(points.size(), 3u);
    std::unordered_set<int> vs;
    // The same face is given twice, but its corners are collected in a set and count as 3, not 6.
    EXPECT_EQ(filter.getFacesVertices({0, 0}, vs), 3u);
    EXPECT_EQ(filter.getFaceCenter(0), Point3f(1, 4.0f / 3.0f, 0));
    EXPECT_EQ(filter.getPoint(2), TriMeshF::Point(0, 4, 0));
}

// Records indices in the order of the visits. The parameter is a BaseHandle, so one visitor serves
// vertices and faces alike.
struct CountingVisitor : TriMeshFilter::ElementVisitor
{
    std::vector<int> seen;
    void apply(CTriMesh *, OpenMesh::BaseHandle &h) override { seen.push_back(h.idx()); }
};

TEST(TriMeshFilterAdjacency, VisitorsSkipDeletedOnRequest)
{
    auto m = triTetrahedron();
    m->request_face_status();
    m->status(OpenMesh::FaceHandle(2)).set_deleted(true);
    CountingVisitor all, live;
    TriMeshFilter(m.get()).forEachFace(all, false);
    TriMeshFilter(m.get()).forEachFace(live, true);
    EXPECT_EQ(all.seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(live.seen, (std::vector<int>{0, 1, 3}));
    CountingVisitor vertices;
    // This mesh has a face status but no vertex status. Asking to skip deleted vertices must then
    // visit all four instead of reading a status that does not exist.
    TriMeshFilter(m.get()).forEachVertex(vertices, true);
    EXPECT_EQ(vertices.seen.size(), 4u);
}

// ---- the deletion check ----

TEST(TriMeshFilterCheck, CleanMeshLogsNothingUnlessNoVertexIsFlagged)
{
    auto m = triTetrahedron();
    {
        // The inner block ends this capture before the next one starts, so the two checks do not
        // share messages.
        zytest::MessageCapture capture;
        TriMeshFilter(m.get()).checkDelete("clean");
        EXPECT_TRUE(capture.lines().isEmpty());
    }
    TriAttribute::UCharVertexHandle flag;
    TriAttribute::createAttribute(m.get(), "OutputModelFlag", flag);
    // The property now exists but marks no vertex. That alone triggers the warning, although
    // nothing is deleted or isolated, hence HasProp=1 with PropCount=0.
    TriAttribute(m.get()).fillVertexAttribute(flag, 0);
    zytest::MessageCapture capture;
    TriMeshFilter(m.get()).checkDelete("flag");
    EXPECT_EQ(capture.count("CheckDelete[flag], Warning!!!!!!!!!!!!!!!!!!, NV=4, NF=4,  DelV=0, DelF=0, IsoV=0, "
                            "HasProp=1, PropCount=0"),
              1)
        << capture.lines().join("\n").toStdString();
}

TEST(TriMeshFilterCheck, CountsDeletedAndIsolated)
{
    auto m = triTetrahedron();
    // This vertex has no face and is the one counted in IsoV=1.
    m->add_vertex(TriMeshF::Point(5, 5, 5));
    m->request_vertex_status();
    m->request_face_status();
    m->request_edge_status();
    // The corners of face 0 still belong to two other faces each, so none becomes isolated. The
    // face keeps its slot, which is why the message says NF=4 together with DelF=1.
    m->delete_face(OpenMesh::FaceHandle(0), false);
    zytest::MessageCapture capture;
    TriMeshFilter(m.get()).checkDelete("d");
    EXPECT_EQ(capture.count("CheckDelete[d], Warning!!!!!!!!!!!!!!!!!!, NV=5, NF=4,  DelV=0, DelF=1, IsoV=1, "
                            "HasProp=0, PropCount=0"),
              1)
        << capture.lines().join("\n").toStdString();
}
