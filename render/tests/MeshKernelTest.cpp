// Update kernels and dirty bits: normals, box, topology and border flags, the order of
// dirtyMesh, the caches, append with its progress, and copy.
#include "MeshFixtures.h"
#include "SceneDoubles.h"
#include "mesh/MeshKernels.h"
#include "renderers/MeshRender.h"
#include "renderers/MutexData.h"
#include "meshproc/NormalSplit.h"
#include <gtest/gtest.h>
#include <QMutexLocker>
#include <atomic>
#include <map>
#include <thread>

using namespace meshtest;
using core::ElementFlags;
using core::TFace;
using core::TVertex;

namespace {

// The tolerance is absolute and applies to each component on its own. The checks are non-fatal, so
// one call can report up to three mismatches, and a failure points at these lines rather than at
// the calling test.
void expectNear(const Point3f &a, const Point3f &b, float eps = 1e-5f)
{
    EXPECT_NEAR(a[0], b[0], eps);
    EXPECT_NEAR(a[1], b[1], eps);
    EXPECT_NEAR(a[2], b[2], eps);
}

// Area-weighted vertex normals the slow way: every readable live face adds its cross product
// to each of its writable corners.
std::map<const TVertex *, Point3f> bruteForceNormals(Mesh &m)
{
    // Only vertices used by a readable live face get an entry. A caller has to test count() first,
    // because at() throws for a vertex that has none.
    std::map<const TVertex *, Point3f> sum;
    for (TFace &f : m.face) {
        if (f.IsD() || !f.IsR())
            continue;
        // The cross product is left unnormalised on purpose: its length is twice the face's area,
        // which is the weight. The factor of two is common to all faces and drops out when the
        // sums are normalised.
        const Point3f n = (f.P(1) - f.P(0)).cross(f.P(2) - f.P(0));
        for (int j = 0; j < 3; ++j)
            sum[f.V(j)] += n;
    }
    for (auto &e : sum)
        e.second.normalize();
    return sum;
}

} // namespace

TEST(MeshNormals, AreaWeightedAgainstBruteForce)
{
    // Vertex 0 is shared by a face of area 1 and one of area 3, at right angles.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 2, 0}, {2, 0, 3}},
                   {0, 1, 2, 0, 4, 3});
    auto c = cube();
    for (Mesh *mesh : {m.get(), c.get()}) {
        mesh->dirtyVertexFaceNormal();
        // Face 0 contributes (0,0,2) to vertex 0 and face 1 contributes (6,0,0). The sum (6,0,2)
        // has the direction (3,0,1), the value checked at the end of the test.
        const auto expected = bruteForceNormals(*mesh);
        // Vertex 5 of the first mesh is in no face, so the reference has no normal to compare it
        // with.
        for (TVertex &v : mesh->vert)
            if (expected.count(&v))
                expectNear(v.N(), expected.at(&v));
        for (TFace &f : mesh->face)
            EXPECT_NEAR(f.N().norm(), 1.0f, 1e-6);
    }
    // u = (0,0,1) with weight 1, w = (1,0,0) with weight 3.
    expectNear(m->vert[0].N(), Point3f(3, 0, 1).normalized());
}

TEST(MeshNormals, FlagsDecideWhatIsReadAndWritten)
{
    // Face 0 lies in the xy plane with normal (0,0,1). Face 1 has corners 0, 3, 1, so (0,0,1) x
    // (1,0,0) = (0,1,0). The two normals differ, so a contribution from the unreadable face would
    // show at vertex 0.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}}, {0, 1, 2, 0, 3, 1});
    m->face[1].Flags() |= ElementFlags::NotRead;
    m->vert[2].Flags() |= ElementFlags::NotWrite;
    // Not of unit length, so both an overwrite and a mere normalisation would be noticed.
    m->vert[2].N() = Point3f(7, 7, 7);
    m->vert[4].N() = Point3f(0, 0, 2);  // used by no face
    m->dirtyVertexFaceNormal();
    // The unreadable face still gets a unit normal but adds nothing.
    expectNear(m->face[1].N(), Point3f(0, 1, 0));
    // Vertex 3 belongs only to the unreadable face. Its normal is cleared and nothing is added to
    // it, unlike vertex 4 below, which is in no face, is not cleared, and only has its old (0,0,2)
    // scaled to unit length.
    expectNear(m->vert[3].N(), Point3f(0, 0, 0));
    expectNear(m->vert[0].N(), Point3f(0, 0, 1));
    expectNear(m->vert[2].N(), Point3f(7, 7, 7));
    expectNear(m->vert[4].N(), Point3f(0, 0, 1));
    // The visited flag is left set on the vertex that no face uses and is clear on one that a face
    // does use.
    EXPECT_TRUE(m->vert[4].IsV());
    EXPECT_FALSE(m->vert[0].IsV());
}

TEST(MeshNormals, DegenerateFacesGiveZeroAndAddNothing)
{
    // Vertex 3 lies on vertex 1, so face 1 has two equal edge vectors and a zero cross product.
    // Dividing by its length would give NaN, which the comparisons below would reject.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2, 0, 1, 3});
    for (auto kernel : {&Mesh::dirtyVertexFaceNormal, &Mesh::dirtyVertexNormal, &Mesh::dirtyFaceNormal}) {
        // Set before each kernel, because dirtyVertexNormal does not write face normals and would
        // otherwise be judged on a leftover value.
        m->face[1].N() = Point3f(0, 0, 0);
        (m.get()->*kernel)();
        expectNear(m->face[1].N(), Point3f(0, 0, 0));
    }
    // The loop ended with the face-normal kernel, so the vertex kernel runs once more. Face 0
    // alone must then decide the normal of vertex 0.
    m->dirtyVertexNormal();
    expectNear(m->vert[0].N(), Point3f(0, 0, 1));
}

TEST(MeshNormals, VertexNormalKernelLeavesFaceNormals)
{
    auto m = triangle();
    // No unit normal can equal this marker, so it survives only if the kernel leaves face normals
    // alone.
    m->face[0].N() = Point3f(9, 9, 9);
    m->dirtyVertexNormal();
    expectNear(m->face[0].N(), Point3f(9, 9, 9));
    expectNear(m->vert[1].N(), Point3f(0, 0, 1));
    m->computeFaceNormal(&m->face[0]);
    expectNear(m->face[0].N(), Point3f(0, 0, 1));
}

TEST(MeshNormals, FacesWithoutCornersAreSkipped)
{
    auto m = triangle();
    // The two added faces have no corners, so a kernel that read their positions would have no
    // vertex to read from.
    m->addFace(2);
    m->dirtyMesh(0x37);
    expectNear(m->face[0].N(), Point3f(0, 0, 1));
    expectNear(m->face[1].N(), Point3f(0, 0, 0));
}

TEST(MeshBounds, LiveVerticesOnlyAndTheEmptyBox)
{
    auto empty = std::make_shared<Mesh>();
    empty->dirtyBounding();
    EXPECT_EQ(empty->bbox(), core::Box3<float>());
    auto m = tetrahedron();
    // Counting this vertex would stretch the box to 100 on every axis. It is flagged as deleted
    // but stays in the container, so the scan itself has to pass over it.
    m->addVertex(Point3f(100, 100, 100));
    m->vert[4].SetD();
    EXPECT_EQ(m->computeBoundingBox(), core::Box3<float>(Point3f(0, 0, 0), Point3f(1, 1, 1)));
    EXPECT_EQ(m->bbox(), core::Box3<float>(Point3f(0, 0, 0), Point3f(1, 1, 1)));
}

// The edge array of a large mesh's face-face links (over 16 MB) is gone once the links are made:
// kept, it would stay resident beside the vertex-face links built next.
TEST(MeshTopology, LargeEdgeArrayIsNotKeptAfterTheLinks)
{
    // 600 x 600 cells of two faces give 17,280,000 bytes of edges, a little above 16 MB
    // (16,777,216). At n = 592 the array would take 16,765,488 bytes, and the test would no longer
    // reach the large-array path.
    const int n = 601; // 720,000 faces, 2,160,000 edges of 8 bytes
    auto m = unitGrid(n);
    ASSERT_TRUE(m->face.IsFFAdjacencyEnabled());
    // The count covers the whole process and earlier tests may have left arrays in it, so it is
    // compared with its earlier value and not with zero. It may also fall, if the kernel takes a
    // kept array.
    const size_t before = core::keptLargeArrayBytes();
    core::MeshKernels::faceFaceTopology(*m);
    EXPECT_LE(core::keptLargeArrayBytes(), before);
    // The links are made: an inner face's three neighbours are other faces.
    TFace &f = m->face[size_t(2 * (n - 1) * (n / 2) + n)];
    // The index is 2 * 600 * 300 + 601 = 360,601, well inside the grid. A border edge would link
    // back to its own face, so these checks would fail if the links had been left at that.
    for (int j = 0; j < 3; ++j)
        EXPECT_NE(f.FFp(j), &f);
}

TEST(MeshTopology, ClosedTetrahedronAndOneFaceRemoved)
{
    auto m = tetrahedron();
    m->dirtyTopology();
    EXPECT_TRUE(m->isClosure());
    for (TFace &f : m->face)
        for (int j = 0; j < 3; ++j)
            EXPECT_FALSE(f.IsB(j));
    // Each of the three edges of the removed face keeps one live face, so three border edges
    // appear. The count below goes over face corners, which gives the same number because a border
    // edge belongs to one face only.
    m->deleteFace(&m->face[3]);  // 1, 2, 3
    m->dirtyTopology();
    EXPECT_FALSE(m->isClosure());
    int borderEdges = 0;
    for (TFace &f : m->face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                borderEdges += f.IsB(j) ? 1 : 0;
    EXPECT_EQ(borderEdges, 3);
    // Vertex 0 is opposite the hole; the three faces around it still close up.
    EXPECT_FALSE(m->vert[0].IsB());
    for (int v = 1; v <= 3; ++v)
        EXPECT_TRUE(m->vert[size_t(v)].IsB()) << v;
    // Without face-face links the same border comes from edge counts.
    for (TFace &f : m->face)
        for (int j = 0; j < 3; ++j)
            f.ClearB(j);
    // The border flags were cleared just before, on the deleted face as well, so the three counted
    // next can only have been set by this call.
    EXPECT_TRUE(core::MeshKernels::faceBorderFromNone(*m));
    borderEdges = 0;
    for (TFace &f : m->face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                borderEdges += f.IsB(j) ? 1 : 0;
    EXPECT_EQ(borderEdges, 3);
}

TEST(MeshTopology, OneTriangleIsOpen)
{
    auto m = triangle();
    m->dirtyTopology();
    EXPECT_FALSE(m->isClosure());
    for (int j = 0; j < 3; ++j) {
        // A border edge links to its own face and its own edge number, not to null. A walk over
        // the links can therefore follow them without a null check, but has to recognise a face
        // that is its own neighbour.
        EXPECT_EQ(m->face[0].FFp(j), &m->face[0]);
        EXPECT_EQ(m->face[0].FFi(j), j);
    }
}

TEST(MeshTopology, ThreeFacesOnOneEdgeFormACycle)
{
    auto m = fin();
    m->dirtyTopology();
    // Edge 0-1 is edge 0 of face 0 and 2 and edge 0 of face 1 (1-0).
    TFace *start = &m->face[0];
    TFace *f = start;
    int z = 0;
    std::vector<size_t> ring;
    // A step needs both halves of the link: FFp names the next face, and FFi the edge of that face
    // on which to go on. Both are read from the current face, so f is replaced last.
    for (int step = 0; step < 3; ++step) {
        ring.push_back(f->Index());
        TFace *next = f->FFp(z);
        z = f->FFi(z);
        f = next;
    }
    EXPECT_EQ(f, start);
    // Only membership and closing of the ring are promised here, not the order in which the three
    // faces are met.
    std::sort(ring.begin(), ring.end());
    EXPECT_EQ(ring, (std::vector<size_t>{0, 1, 2}));
    // The other edges are borders that link to themselves.
    EXPECT_EQ(m->face[1].FFp(1), &m->face[1]);
    EXPECT_FALSE(m->isClosure());
}

TEST(MeshTopology, VertexFaceListsRunDownTheContainer)
{
    auto m = cube();
    m->deleteFace(&m->face[11]);
    m->dirtyVertexFaceTopology();
    // Vertex 0 is in faces 0, 1, 4, 5, 10: the list starts at the highest live one.
    std::vector<size_t> fan;
    // The list is threaded through the faces: the vertex holds the first face and its own corner
    // number in it, and that corner of the face holds the next pair. Null ends the list.
    TFace *f = m->vert[0].VFp();
    int z = m->vert[0].VFi();
    while (f) {
        fan.push_back(f->Index());
        EXPECT_EQ(f->V(z), &m->vert[0]);
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
    }
    // Falling order is what results when faces are put at the front of the list one after another
    // in container order. Code that walks a fan may come to depend on it.
    EXPECT_EQ(fan, (std::vector<size_t>{10, 5, 4, 1, 0}));
    // Vertex 7 is in faces 3, 8, 9 and 11; face 11 is gone.
    EXPECT_EQ(m->vert[7].VFp(), &m->face[9]);
}

TEST(MeshTopology, FreeVertexAndBowTie)
{
    auto m = bowTie();
    m->addVertex(Point3f(9, 9, 9));
    m->dirtyMesh(0x4);
    // A vertex in no face has the pair null and -1.
    EXPECT_EQ(m->vert[5].VFp(), nullptr);
    EXPECT_EQ(m->vert[5].VFi(), -1);
    // The two triangles meet only at vertex 0, at corner 0 of both. Its list is face 1, then face
    // 0, then null, although the faces share no edge.
    EXPECT_EQ(m->vert[0].VFp(), &m->face[1]);
    EXPECT_EQ(m->vert[0].VFi(), 0);
    EXPECT_EQ(m->face[1].VFp(0), &m->face[0]);
    EXPECT_EQ(m->face[1].VFi(0), 0);
    EXPECT_EQ(m->face[0].VFp(0), nullptr);
    EXPECT_TRUE(m->vert[0].IsB());
}

// ---- dirtyMesh ----

namespace {

// Records setModified calls and what the render object saw when it was dirtied.
class RecordingMesh : public Mesh
{
public:
    void setModified(bool modified) override
    {
        // Logged before the base class acts, with the raw container size. That size shows whether
        // deleted faces had already been compacted away at the time of the call.
        log.push_back(std::string("modified(") + (modified ? "1" : "0") + ") faces=" +
                      std::to_string(face.size()));
        Mesh::setModified(modified);
    }
    std::vector<std::string> log;
};

// Writes into the mesh's log what state the mesh is in when dirtyRender arrives. Whatever it
// reports as done must have been finished by an earlier step of dirtyMesh.
class SnapshotRender : public core::MeshRender
{
public:
    explicit SnapshotRender(RecordingMesh *mesh) : m_mesh(mesh) {}
    void dirtyRender() override
    {
        // The empty test comes first because face[0] may not be read on an empty container.
        const bool unitNormals = !m_mesh->face.empty() && std::abs(m_mesh->face[0].N().norm() - 1.0f) < 1e-5f;
        m_mesh->log.push_back("render faces=" + std::to_string(m_mesh->face.size()) +
                              " closed=" + std::to_string(m_mesh->isClosure()) +
                              " normals=" + std::to_string(unitNormals) +
                              " edge=" + std::to_string(m_mesh->exist("MaxEdge")) +
                              " tree=" + std::to_string(m_mesh->tree() != nullptr));
        core::MeshRender::dirtyRender();
    }

private:
    // Not owning: the mesh holds this render object, so a shared pointer back to the mesh would
    // keep both alive forever.
    RecordingMesh *m_mesh;
};

std::shared_ptr<RecordingMesh> recordingTetrahedron()
{
    auto m = std::make_shared<RecordingMesh>();
    m->addVertex(std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    m->addFace(std::vector<int>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    m->setRender(std::make_shared<SnapshotRender>(m.get()));
    // Drops whatever building the mesh and setting the render object logged, so a test sees only
    // its own calls.
    m->log.clear();
    return m;
}

} // namespace

TEST(MeshDirty, StepsRunInTheFixedOrder)
{
    scenetest::TreeFactoryScope trees;
    auto m = recordingTetrahedron();
    m->setIntersectionTreeType(1);
    m->deleteFace(&m->face[3]);
    // deleteFace may log too; only the calls made by dirtyMesh are compared.
    m->log.clear();
    m->dirtyMesh(0x3f);
    // The first entry still counts 4 faces, so it precedes compaction. The render object sees 3
    // faces with topology, normals, edge lengths and tree up to date, and the modified flag is
    // cleared last.
    EXPECT_EQ(m->log, (std::vector<std::string>{"modified(1) faces=4",
                                                "render faces=3 closed=0 normals=1 edge=1 tree=1",
                                                "modified(0) faces=3"}));
    // Fatal, because the next line indexes the first tree.
    ASSERT_EQ(trees.made.size(), 1u);
    EXPECT_EQ(trees.made[0]->builds, 1);
}

TEST(MeshDirty, NothingButTheBoundAndTheEndWhenCountsAgree)
{
    auto m = recordingTetrahedron();
    m->dirtyMesh(0);
    EXPECT_EQ(m->log, (std::vector<std::string>{"modified(0) faces=4"}));
    m->dirtyMesh(0x20);
    // The log was not cleared, so entry 0 comes from the dirtyMesh(0) above; this call added the
    // render entry and the closing one.
    ASSERT_EQ(m->log.size(), 3u);
    EXPECT_EQ(m->log[1].substr(0, 6), "render");
    // A mesh starts out marked as closed, and this one is closed too, so the value tells nothing
    // about topology until that step has run.
    EXPECT_TRUE(m->isClosure());  // no topology step ran
    EXPECT_FALSE(m->exist("MaxEdge"));
}

TEST(MeshDirty, DeletingAVertexThenDirtyMeshZeroCompactsAndRebuildsTopology)
{
    auto m = tetrahedron();
    m->dirtyMesh(0x4);
    m->deleteVertex(&m->vert[3]);
    // Vertex 3 is a corner of three of the four faces, so one face stays. The live counts drop at
    // once, while the containers keep their size until compaction.
    EXPECT_EQ(m->numVertex(), 3);
    EXPECT_EQ(m->numFace(), 1);
    EXPECT_EQ(m->vert.size(), 4u);
    // No bit is set; the difference between live counts and container sizes is enough to trigger
    // compaction and new links. The open border found below shows that the topology step ran.
    m->dirtyMesh(0);
    EXPECT_EQ(m->vert.size(), 3u);
    EXPECT_EQ(m->face.size(), 1u);
    EXPECT_FALSE(m->isClosure());
    EXPECT_EQ(m->face[0].FFp(0), &m->face[0]);
}

TEST(MeshDirty, NormalsAreRecomputedUnderTheMeshMutex)
{
    // A held mutex would block dirtyMesh; tryLock after it shows the lock was given back.
    auto m = tetrahedron();
    auto mutex = std::dynamic_pointer_cast<MutexData>(m->valueData("__Mutex__"));
    ASSERT_NE(mutex, nullptr);
    m->dirtyMesh(0x1);
    EXPECT_TRUE(mutex->mutex().tryLock());
    // Has to be given back before the mesh is destroyed, since destroying a locked QMutex is
    // undefined.
    mutex->mutex().unlock();
}

TEST(MeshCaches, AverageEdgeLengthOfTheThreeFourFiveTriangle)
{
    auto m = triangle();
    m->dirtyMesh(63);
    // The legs are 3 and 4 and the hypotenuse 5, so the average is 12 / 3 = 4.
    EXPECT_DOUBLE_EQ(m->value("MaxEdge").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(m->value("MinEdge").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(m->getAverEdgeLength(), 4.0);
    // Cached: a moved vertex does not change it until forced.
    m->setVertexCoord(m->vert[1], Point3f(6, 0, 0));
    EXPECT_DOUBLE_EQ(m->getAverEdgeLength(false), 4.0);
    EXPECT_GT(m->getAverEdgeLength(true), 4.0);
}

TEST(MeshCaches, EdgesOfAClosedMeshAreCountedOnce)
{
    auto m = cube();
    m->dirtyMesh(0x4);
    struct Count : core::EdgeFunctor
    {
        // Counts first, then returns true through the comma operator.
        bool apply(TFace *, int) override { return ++n, true; }
        int n = 0;
    } all, selected;
    Mesh::traverseAllEdges(m.get(), all);
    // Twelve triangles have 36 sides, and each edge of the closed cube is shared by two of them:
    // 36 / 2 = 18.
    EXPECT_EQ(all.n, 18);
    Mesh::traverseEdgesFromSelectedFaces(m.get(), selected);
    EXPECT_EQ(selected.n, 0);
    m->face[0].SetS();
    // A cube triangle has two sides of length 1 and a diagonal of √2, about 1.138 on average.
    EXPECT_NEAR(m->getAverEdgeLengthFromSelectedFaces(), (2.0 + std::sqrt(2.0)) / 3.0, 1e-6);
}

TEST(MeshCaches, RefusedWhileCountsLag)
{
    auto m = triangle();
    m->dirtyMesh(0x8);
    // Adding a vertex and deleting it leaves four entries for three live vertices. In that state
    // even a forced call returns the earlier 4.0.
    m->addVertex(Point3f(1, 1, 1));
    m->deleteVertex(&m->vert[3]);
    EXPECT_DOUBLE_EQ(m->getAverEdgeLength(true), 4.0);
    EXPECT_DOUBLE_EQ(m->getAverEdgeLengthFromSelectedFaces(), 0.0);
    auto empty = std::make_shared<Mesh>();
    empty->dirtyAverEdgeLength();
    // With no edge seen, both limits keep their starting values. float's min() is the smallest
    // positive normal number, not the lowest value, so MaxEdge stays just above zero.
    EXPECT_DOUBLE_EQ(empty->value("MaxEdge").toDouble(), double(std::numeric_limits<float>::min()));
    EXPECT_DOUBLE_EQ(empty->value("MinEdge").toDouble(), double(std::numeric_limits<float>::max()));
    // Zero edges must not lead to a division by zero.
    EXPECT_DOUBLE_EQ(empty->getAverEdgeLength(), 0.0);
}

TEST(MeshCaches, CentreOfTheFirstLiveCountEntries)
{
    auto m = tetrahedron();
    expectNear(m->getMeshCenter(), Point3f(0.25f, 0.25f, 0.25f));
    auto empty = std::make_shared<Mesh>();
    expectNear(empty->getMeshCenter(), Point3f(0, 0, 0));
}

TEST(MeshCaches, HighestVerticesFirstOfEqualsWins)
{
    // Vertices 1 and 2 tie in x, 0 and 1 in y, 0 and 2 in z. In each case the lower index has to
    // win, so a later equal value must not replace the earlier one.
    auto m = build({{0, 5, 1}, {2, 5, 0}, {2, 1, 1}}, {0, 1, 2});
    m->dirtyHighest();
    EXPECT_EQ(m->getHighestX(), &m->vert[1]);
    EXPECT_EQ(m->getHighestY(), &m->vert[0]);
    EXPECT_EQ(m->getHighestZ(), &m->vert[0]);
}

// Mended: the pointers used to survive a rescan that found nothing, Clear and compaction,
// and then pointed at vertices that were gone.
TEST(MeshCaches, HighestVerticesNeverDangle)
{
    auto m = build({{0, 0, -20000}, {1, 0, -20000}, {0, 1, -20000}}, {0, 1, 2});
    m->dirtyHighest();
    EXPECT_EQ(m->getHighestX(), &m->vert[1]);
    // The scan starts from a limit above -20000, so no vertex beats it in z and the result is
    // null. Callers have to allow for null even on a mesh with vertices.
    EXPECT_EQ(m->getHighestZ(), nullptr);

    m->dirtyHighest();
    m->deleteVertex(&m->vert[0]);
    // Compaction moves the remaining vertices down, so the old pointers would name other vertices
    // or none. They are reset to null, and dirtyHighest has to run again before they are used.
    m->compact();
    EXPECT_EQ(m->getHighestX(), nullptr);
    EXPECT_EQ(m->getHighestY(), nullptr);

    m->dirtyHighest();
    ASSERT_NE(m->getHighestY(), nullptr);
    m->Clear();
    EXPECT_EQ(m->getHighestX(), nullptr);
    EXPECT_EQ(m->getHighestY(), nullptr);

    // Growing keeps them on their vertices.
    auto g = tetrahedron();
    g->dirtyHighest();
    g->addVertex(5000);
    // The address is taken after growing: the pointer has to follow vertex 3 if the container
    // moved.
    EXPECT_EQ(g->getHighestZ(), &g->vert[3]);
}

// ---- append and copy ----

TEST(MeshAppend, NamedAttributesAndTextureIndexShift)
{
    auto dest = triangle();
    auto source = tetrahedron();
    Mesh::IntVertexHandle dv, sv;
    Mesh::UCharFaceHandle df, sf;
    dest->createVertexAttribute("id", dv);
    source->createVertexAttribute("id", sv);
    source->createVertexAttribute("only", sv);  // not on the destination: not carried
    // sv was handed over to "only" on the line before, so it is fetched again before values are
    // written through it.
    source->getVertexAttribute("id", sv);
    dest->createFaceAttribute("tooth", df);
    source->createFaceAttribute("tooth", sf);
    // The tetrahedron has four vertices and four faces, so one loop fills both attributes.
    for (size_t i = 0; i < 4; ++i) {
        sv[i] = int(20 + i);
        sf[i] = static_cast<unsigned char>(i + 1);
    }
    dest->enableFaceWedgeTex(true);
    source->enableFaceWedgeTex(true);
    dest->textures = {"a.png", "b.png"};
    source->face[2].WT(1).n = 1;
    Mesh::appendMesh(*dest, *source);
    ASSERT_EQ(dest->numVertex(), 7);
    ASSERT_EQ(dest->numFace(), 5);
    dest->getVertexAttribute("id", dv);
    EXPECT_EQ(std::vector<int>({dv[3], dv[4], dv[5], dv[6]}), std::vector<int>({20, 21, 22, 23}));
    dest->getFaceAttribute("tooth", df);
    EXPECT_EQ(df[2], 2);  // source face 1 after the destination's one face
    EXPECT_FALSE(dest->isDefineVertexAttribute("only"));
    // Source face 0 still has the default index -1. The shift by the destination's two textures
    // applies to it as well, giving 1.
    EXPECT_EQ(dest->face[1].WT(1).n, 1);  // -1 + 2
    EXPECT_EQ(dest->face[3].WT(1).n, 3);
    EXPECT_EQ(dest->textures.size(), 2u);
    // Source vertices start at 3 in the destination. Destination face 2 is source face 1 with
    // first corner 0, so 3; face 4 is source face 3 with first corner 1, so 4.
    EXPECT_EQ(dest->face[2].V(0), &dest->vert[3]);
    EXPECT_EQ(dest->face[4].V(0), &dest->vert[4]);
    // The full update ran: topology and normals.
    EXPECT_FALSE(dest->isClosure());
    EXPECT_NEAR(dest->face[3].N().norm(), 1.0f, 1e-6);
}

TEST(MeshAppend, StaleWhenTheDestinationAsksForIt)
{
    auto dest = tetrahedron();
    dest->dirtyMesh(0x37);
    const core::Box3<float> before = dest->getBoundingBox();
    // With this set to false the append adds elements but leaves box and topology as they were.
    // The closed flag and the old box below are therefore stale on purpose, and the caller has to
    // run dirtyMesh later.
    dest->addPara("append_is_dirty", false);
    auto far = build({{10, 10, 10}, {11, 10, 10}, {10, 11, 10}}, {0, 1, 2});
    Mesh::appendMesh(*dest, *far);
    EXPECT_EQ(dest->numVertex(), 7);
    EXPECT_EQ(dest->numFace(), 5);
    EXPECT_TRUE(dest->isClosure());
    EXPECT_EQ(dest->bbox(), before);
}

TEST(MeshAppend, SelectedOnlyTakesTheSelectedFaceAndItsCorners)
{
    auto dest = std::make_shared<Mesh>();
    auto source = cube();
    source->face[4].SetS();
    Mesh::appendMesh(*dest, *source, true);
    EXPECT_EQ(dest->numFace(), 1);
    EXPECT_EQ(dest->numVertex(), 3);
    // The append also changes its source: the three corners of the selected face are left selected
    // there.
    int selected = 0;
    for (TVertex &v : source->vert)
        selected += v.IsS() ? 1 : 0;
    EXPECT_EQ(selected, 3);
    EXPECT_TRUE(source->vert[0].IsS());
    EXPECT_EQ(dest->vert[0].P(), source->vert[0].P());

    auto none = std::make_shared<Mesh>();
    auto plain = cube();
    Mesh::appendMesh(*none, *plain, true);
    // With nothing selected nothing is taken; it does not fall back to the whole mesh.
    EXPECT_EQ(none->numVertex(), 0);
    EXPECT_EQ(none->bbox(), core::Box3<float>());
}

TEST(MeshAppend, ProgressAtEveryThousandthElement)
{
    ProgressRecorder progress;
    std::vector<Point3f> points(2500);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Point3f(float(i), 0, 0);
    auto source = build(points, {0, 1, 2});
    auto dest = std::make_shared<Mesh>();
    progress.take();
    Mesh::appendMesh(*dest, *source);
    // A leading 0, then vertices 0, 1000 and 2000 of 2500 as 0, 40 and 80 percent, then 0 for the
    // single face, and -2 at the end. An empty source leaves only the first and last.
    EXPECT_EQ(progress.take(), (std::vector<int>{0, 0, 40, 80, 0, -2}));
    auto empty = std::make_shared<Mesh>();
    Mesh::appendMesh(*dest, *empty);
    EXPECT_EQ(progress.take(), (std::vector<int>{0, -2}));
}

TEST(MeshAppend, ProgressReporterSkipsRepeatsAndHonoursItsSwitch)
{
    ProgressRecorder progress;
    core::IDesign *design = core::IDesign::instance();
    design->pos(30, "a");
    design->pos(30, "a");
    // Zero passes even when repeated, since it also marks the start of a new stage, while the
    // second 30 is dropped. The 50 sent while reporting is off does not arrive.
    design->pos(0, "");
    design->pos(0, "");
    design->enable(false);
    design->pos(50, "");
    design->clear(true);
    // The reporter is one shared instance, so leaving it off would silence the progress tests that
    // run later in the process.
    design->enable(true);
    EXPECT_EQ(progress.take(), (std::vector<int>{30, 0, 0, -3, -2}));
}

TEST(MeshCopy, AttributesValuesAndItsOwnMutex)
{
    auto source = tetrahedron();
    Mesh::IntVertexHandle h;
    source->createVertexAttribute("part", h);
    for (size_t i = 0; i < 4; ++i)
        h[i] = int(i * 3);
    source->deleteFace(&source->face[0]);
    // Compacts the deleted face away and rebuilds the links, so the copy starts from three faces
    // and an open border.
    source->dirtyMesh(0x37);
    source->addPara("Colour", QString("gold"));
    source->setOpacity(0.5f);
    auto copy = Mesh::copyMesh(*source);
    ASSERT_TRUE(copy->isDefineVertexAttribute("part"));
    Mesh::IntVertexHandle c;
    ASSERT_TRUE(copy->getVertexAttribute("part", c));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], int(i * 3));
    EXPECT_EQ(copy->numFace(), 3);
    EXPECT_FALSE(copy->isClosure());
    EXPECT_EQ(copy->value("Colour").toString(), "gold");
    // A shared mutex would make work on one mesh block the other.
    EXPECT_NE(copy->valueData("__Mutex__"), source->valueData("__Mutex__"));
    EXPECT_NE(std::dynamic_pointer_cast<MutexData>(copy->valueData("__Mutex__")), nullptr);
    // The source's 0.5 is not carried over; the copy has the default opacity.
    EXPECT_FLOAT_EQ(copy->getOpacity(), 1.0f);
    EXPECT_EQ(copy->bbox(), source->getBoundingBox());
    // Independent containers.
    copy->setVertexCoord(copy->vert[0], Point3f(9, 9, 9));
    EXPECT_EQ(source->vert[0].P(), Point3f(0, 0, 0));
}

TEST(MeshCopy, EmptySourceGivesAnEmptyCopy)
{
    auto source = std::make_shared<Mesh>();
    auto copy = Mesh::copyMesh(*source);
    EXPECT_EQ(copy->numVertex(), 0);
    EXPECT_FALSE(copy->isValid());
}

// A reader that takes the mesh mutex, as the vertex-buffer renderer does, never sees the
// normals half-written while another thread updates them.
TEST(MeshDirty, ReadersUnderTheMutexNeverSeeHalfWrittenNormals)
{
    std::vector<Point3f> p;
    std::vector<int> c;
    const int n = 60;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            p.emplace_back(float(i), float(j), 0.3f * float((i * j) % 5));
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            // Points are stored in rows of n, so cell (0,0) gives the triangles 0, 60, 1 and 1,
            // 60, 61. Both wind the same way round. In all there are 59 * 59 * 2 = 6962 faces.
            const int a = i * n + j;
            c.insert(c.end(), {a, a + n, a + 1, a + 1, a + n, a + n + 1});
        }
    auto m = build(p, c);
    // Gives every face a unit normal before the threads start, so that a first read ahead of the
    // writer does not count as torn.
    m->dirtyMesh(0x1);
    auto mutex = std::dynamic_pointer_cast<MutexData>(m->valueData("__Mutex__"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 0; k < 40; ++k)
            m->dirtyMesh(0x1);
        done = true;
    });
    int reads = 0, torn = 0;
    // The second condition guarantees at least one read if the writer finishes before this loop
    // starts. The lock lives for one pass only, which lets the writer in between passes.
    while (!done || reads == 0) {
        QMutexLocker lock(&mutex->mutex());
        for (TFace &f : m->face)
            if (std::abs(f.N().norm() - 1.0f) > 1e-4f)
                ++torn;
        ++reads;
    }
    // Joined before the mesh and the flag it uses go out of scope.
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

TEST(MeshAppend, ProgressFromAWorkerThreadArrives)
{
    ProgressRecorder progress;
    auto source = tetrahedron();
    auto dest = std::make_shared<Mesh>();
    progress.take();
    std::thread worker([&] { Mesh::appendMesh(*dest, *source); });
    worker.join();
    // The start, vertex 0, face 0 and the end. All of it has to be there once the worker is
    // joined, because nothing here runs an event loop.
    EXPECT_EQ(progress.take(), (std::vector<int>{0, 0, 0, -2}));
}
