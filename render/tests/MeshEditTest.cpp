// Building, deleting, compaction and emptying of core::Mesh.
#include "MeshFixtures.h"
#include "meshproc/NormalSplit.h"
#include <gtest/gtest.h>

using namespace meshtest;
using core::TFace;
using core::TVertex;

namespace {
// Whether the spatial trees were told that the mesh changed since the last call.
bool notified(Mesh &m)
{
    // Reading also clears the mark. Tests therefore call this once before the step under test, to
    // drop what building the mesh left behind.
    const bool was = m.exist("DirtyDepthMap");
    m.removePara("DirtyDepthMap");
    return was;
}

// Lists the corners of all face slots, deleted ones too, with -1 for a null corner. Call it after
// compaction when only live faces should appear.
std::vector<int> cornerIndices(Mesh &m)
{
    std::vector<int> out;
    for (TFace &f : m.face)
        for (int j = 0; j < 3; ++j)
            out.push_back(f.V(j) ? int(f.V(j)->Index()) : -1);
    return out;
}
} // namespace

TEST(MeshBuild, AddingVerticesNotifiesAndSetsCoordinates)
{
    auto m = std::make_shared<Mesh>();
    notified(*m);
    // Adding nothing returns the end iterator but still marks the mesh as changed.
    EXPECT_EQ(m->addVertex(0), m->vert.end());
    EXPECT_TRUE(notified(*m));
    auto it = m->addVertex(Point3f(1, 2, 3));
    EXPECT_EQ(it->P(), Point3f(1, 2, 3));
    // The iterator points at the first of the added vertices: one existed before, so the offset is
    // 1 and the new ones are 1 and 2.
    it = m->addVertex(2);
    EXPECT_EQ(it - m->vert.begin(), 1);
    EXPECT_EQ(m->vert[2].P(), Point3f(0, 0, 0));
    EXPECT_EQ(m->addVertex(std::vector<Point3f>{}), m->vert.end());
    EXPECT_EQ(m->addVertex(std::vector<TVertex *>{}), m->vert.end());
    // Copying the mesh's own vertices while the container grows; pointers taken before an
    // add are not used after it.
    m->addVertex(std::vector<TVertex *>(64, &m->vert[0]));
    EXPECT_EQ(m->vert.back().P(), Point3f(1, 2, 3));
    // Taken afresh, since the 64 copies may have moved the container's storage.
    const std::vector<TVertex *> own{&m->vert[0], &m->vert[0]};
    m->addVertex(own);
    EXPECT_EQ(m->vert.back().P(), Point3f(1, 2, 3));
    EXPECT_EQ(m->numVertex(), 3 + 64 + 2);
}

TEST(MeshBuild, AddFaceArgumentChecks)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {});
    TVertex *p = &m->vert[0], *q = &m->vert[1];
    // A repeated corner or a null one is refused, and the end iterator tells the caller so.
    EXPECT_EQ(m->addFace(p, p, q), m->face.end());
    EXPECT_EQ(m->addFace(p, nullptr, q), m->face.end());
    m->getNormalSplit();
    notified(*m);
    // Valid indices are 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(m->addFace(0, 1, 4), m->face.end());
    EXPECT_TRUE(notified(*m));  // still marked modified
    EXPECT_EQ(m->addFace(0, -1, 2), m->face.end());
    EXPECT_EQ(m->addFace(std::vector<TVertex *>{p, q}), m->face.end());
    EXPECT_EQ(m->addFace(static_cast<TFace *>(nullptr)), m->face.end());
    EXPECT_EQ(m->numFace(), 0);

    // Seven indices make two triangles; the odd one at the end is dropped.
    m->addFace(std::vector<int>{0, 1, 2, 1, 3, 2, 0});
    EXPECT_EQ(m->numFace(), 2);
    m->addFace(&m->face[0]);
    // The copies follow the order of the list, not that of the container: face 1 first, then face
    // 0.
    m->addFace(std::vector<TFace *>{&m->face[1], &m->face[0]});
    m->addFace(std::vector<TVertex *>{p, q, &m->vert[3]});
    m->addFace(2, 1, 0);
    EXPECT_EQ(cornerIndices(*m), (std::vector<int>{0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2, 0, 1, 2, 0, 1, 3, 2, 1, 0}));
    // Adds two faces without corners to the seven above and returns the first of them. Their
    // corners are null until a caller sets them.
    auto blank = m->addFace(2);
    EXPECT_EQ(blank->V(0), nullptr);
    EXPECT_EQ(m->numFace(), 9);
}

// Mended: an index outside the container used to make a corner that points outside it.
TEST(MeshBuild, IndexListOutsideTheContainerLeavesTheCornerNull)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    // Unlike the call with three separate indices, which refuses a bad one, the list form still
    // adds the face.
    m->addFace(std::vector<int>{0, 1, 7});
    ASSERT_EQ(m->numFace(), 1);
    EXPECT_EQ(m->face[0].V(2), nullptr);
    m->dirtyMesh(0x3f);  // a face without its corners is skipped by every kernel
    EXPECT_TRUE(m->isClosure());
}

TEST(MeshBuild, SetVertexCoordDirtiesBoundAndRender)
{
    auto m = triangle();
    // Computes the box first, so that the check below sees it being invalidated and not merely
    // never computed.
    m->getBoundingBox();
    m->setVertexCoord(m->vert[0], Point3f(-1, -1, -1));
    EXPECT_FALSE(m->boundValid());
    EXPECT_EQ(m->getBoundingBox().min, Point3f(-1, -1, -1));
}

TEST(MeshDelete, DeletingTwiceCountsOnceAndNotifiesOnce)
{
    auto m = triangle();
    notified(*m);
    m->deleteFace(&m->face[0]);
    EXPECT_TRUE(notified(*m));
    // The second call must find the face already marked. Counting it again would take the number
    // of faces to -1.
    m->deleteFace(&m->face[0]);
    EXPECT_FALSE(notified(*m));
    EXPECT_EQ(m->numFace(), 0);
    EXPECT_EQ(m->face.size(), 1u);
    EXPECT_EQ(m->numVertex(), 3);
}

TEST(MeshDelete, VertexTakesItsFanAndCompactionKeepsOrder)
{
    auto m = cube();
    m->dirtyMesh(0x4);
    // Twelve faces less the five of its fan leave seven. The containers keep their sizes, 8 and
    // 12, until compact() runs.
    m->deleteVertex(&m->vert[2]);  // in faces 0, 1, 6, 8, 9
    EXPECT_EQ(m->numVertex(), 7);
    EXPECT_EQ(m->numFace(), 7);
    EXPECT_EQ(m->vert.size(), 8u);
    EXPECT_EQ(m->face.size(), 12u);
    m->compact();
    // Old face 2 (4, 5, 6) becomes face 0 and its indices drop by one to (3, 4, 5). The old vertex
    // 3 takes slot 2, which the last check confirms by its position.
    EXPECT_EQ(m->vert.size(), 7u);
    EXPECT_EQ(m->face.size(), 7u);
    // Faces 2, 3, 4, 5, 7, 10, 11 of the cube, with vertices above 2 moved down by one.
    EXPECT_EQ(cornerIndices(*m), (std::vector<int>{3, 4, 5, 3, 5, 6, 0, 1, 4, 0, 4, 3, 1, 5, 4,
                                                   2, 0, 3, 2, 3, 6}));
    EXPECT_EQ(m->vert[2].P(), Point3f(0, 1, 0));
}

TEST(MeshDelete, CompactionRemapsTheLinks)
{
    auto m = cube();
    m->dirtyMesh(0x4);
    m->deleteFace(&m->face[0]);
    m->compactFace();
    for (TFace &f : m->face)
        for (int j = 0; j < 3; ++j) {
            TFace *n = f.FFp(j);
            if (!n)
                continue;  // the removed face's neighbours
            // After the faces have moved, a link must still lead into this container and to a slot
            // that exists.
            EXPECT_EQ(n->container(), &m->face);
            EXPECT_LT(n->Index(), m->face.size());
        }
    // Face 1 (0, 3, 2) moved to 0; its edge 2-0 had the removed face across it.
    EXPECT_EQ(m->face[0].FFp(2), nullptr);
    EXPECT_EQ(m->face[0].FFi(2), -1);
    for (TVertex &v : m->vert) {
        // The two halves of the link must agree: the face it names has to hold this very vertex at
        // the corner it names. A vertex whose linked face was removed needs another face or none.
        if (v.VFp()) {
            EXPECT_EQ(v.VFp()->V(v.VFi()), &v);
        }
    }
}

TEST(MeshDelete, FaceAndVertexOnAnUnselectedFaceRemovesOnlyTheFace)
{
    auto m = cube();
    m->dirtyMesh(0x4);
    m->deleteFaceAndVertex(&m->face[0]);
    EXPECT_EQ(m->numFace(), 11);
    EXPECT_EQ(m->numVertex(), 8);
}

TEST(MeshDelete, FaceAndVertexTakesCornersNoUnselectedFaceUses)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
    m->dirtyMesh(0x4);
    // Selection decides which corners may go. Vertices 1 and 2 are also used by the unselected
    // second face and stay; vertex 0 is used by the first face alone and is deleted.
    m->face[0].SetS();
    m->deleteFaceAndVertex(&m->face[0]);
    EXPECT_EQ(m->numFace(), 1);
    EXPECT_TRUE(m->vert[0].IsD());
    EXPECT_FALSE(m->vert[1].IsD());
    EXPECT_FALSE(m->vert[2].IsD());
    EXPECT_EQ(m->numVertex(), 3);
}

TEST(MeshDelete, SelectedFacesGoWithTheVerticesOnlyTheyUse)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
    m->face[1].SetS();
    m->deleteSelectedFace();
    EXPECT_EQ(m->numFace(), 1);
    // Here the containers are compacted as well, so vertex 3, used only by the selected face, is
    // gone from its slot.
    EXPECT_EQ(m->face.size(), 1u);
    EXPECT_EQ(m->vert.size(), 3u);
    EXPECT_FALSE(m->isClosure());
    // A unit normal and a correct closure answer show that the call updated the mesh itself.
    EXPECT_NEAR(m->face[0].N().norm(), 1.0f, 1e-6);
}

TEST(MeshDelete, UnreferencedVerticesAreCountedNotDeleted)
{
    auto m = triangle();
    m->addVertex(std::vector<Point3f>{{5, 5, 5}, {6, 6, 6}});
    // Of the two loose vertices one is marked deleted, and only the live one is counted.
    m->vert[4].SetD();
    EXPECT_EQ(m->countUnreferencedVertex(), 1);
    EXPECT_FALSE(m->vert[3].IsD());
}

TEST(MeshCompact, RemapTableForAComingVertexCompaction)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {});
    m->vert[1].SetD();
    core::PointerUpdater<TVertex *> pu;
    core::GetVertexIndexAfterDeleteVertex(*m, pu);
    // The table maps old index to new: 0 stays, the deleted 1 has no target, and 2 moves down to
    // 1.
    EXPECT_EQ(pu.remap, (std::vector<size_t>{0, core::kNoIndex, 1}));
}

TEST(MeshClear, EmptiesContainersAttributesAndResetsTheColour)
{
    auto m = tetrahedron();
    Mesh::IntVertexHandle h;
    m->createVertexAttribute("a", h);
    m->dirtyMesh(0x4);
    m->face[0].SetD();
    // The flag is set by hand here, so the counter has to follow by hand. Losing one face opens
    // the tetrahedron, and the topology update then makes isClosure() false before Clear() is
    // tested.
    m->fn--;
    m->dirtyTopology();
    ASSERT_FALSE(m->isClosure());
    m->Clear();
    EXPECT_TRUE(m->getVertexAttribList().empty());
    EXPECT_FALSE(m->isDefineVertexAttribute("a"));
    // The handle was taken before Clear() and must notice that its attribute is gone.
    EXPECT_FALSE(h.isValid());
    EXPECT_EQ(m->C(), core::Color4b(128, 128, 128, 255));
    EXPECT_FALSE(m->isClosure());
    EXPECT_EQ(m->numVertex(), 0);
    EXPECT_EQ(m->numFace(), 0);
    EXPECT_TRUE(m->vert.empty());
    // The elements go but the setting stays: faces added later still get face-face links.
    EXPECT_TRUE(m->face.IsFFAdjacencyEnabled());
}
