// Clean-up kernels and operations, each on a fixture that holds exactly its defect, and the
// non-manifold edge count over a face region.
#include "MeshFixtures.h"
#include "geometry/PointGeometry.h"
#include "mesh/TopologyFilter.h"
#include "meshproc/CleanKernels.h"
#include "scene/Node.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace meshtest;
using core::TFace;
using core::TVertex;

namespace {
// Runs each clean-up operation on a small mesh with a known defect and checks the returned count,
// the live faces and vertices, and whether the containers were compacted. Some operations only
// mark elements as deleted, so a container's size and the number of live elements are checked
// apart. Tests that need current links pass their fixture through a full update first; others
// leave the links unbuilt on purpose. The last test covers the walk over connected faces and the
// edge count that it serves.
std::shared_ptr<Mesh> ready(std::shared_ptr<Mesh> m)
{
    m->dirtyMesh(0x37);
    return m;
}

// Walks the container and skips the faces marked deleted, so the result doesn't depend on the
// mesh's own counter.
int liveFaces(Mesh &m)
{
    int n = 0;
    for (TFace &f : m.face)
        n += f.IsD() ? 0 : 1;
    return n;
}
} // namespace

TEST(MeshClean, DuplicateVertexWithoutDuplicatesDoesNothing)
{
    auto m = ready(twoTriangles());
    int calls = 0;
    // The update flag is true here, yet with nothing removed the callback must stay silent.
    EXPECT_EQ(m->removeDuplicateVertex([&](Mesh *) { ++calls; }, true), 0);
    EXPECT_EQ(calls, 0);
}

TEST(MeshClean, DuplicateVertexCompactsAndCallsBackOnlyWithUpdate)
{
    // Two triangles with six separate vertices, where vertex 3 repeats 1 and vertex 5 repeats 2.
    // Merging removes two and leaves four. It is a lambda because each half of the test needs an
    // unmerged copy.
    auto soup = [] {
        return build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
    };
    auto m = soup();
    int calls = 0;
    EXPECT_EQ(m->removeDuplicateVertex([&](Mesh *) { ++calls; }, false), 2);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m->vert.size(), 4u);
    EXPECT_TRUE(m->isClosure());  // topology not rebuilt
    auto u = soup();
    // Recorded inside the callback, which proves that the container is already compacted when the
    // callback runs.
    size_t seen = 0;
    EXPECT_EQ(u->removeDuplicateVertex([&](Mesh *mesh) { seen = mesh->vert.size(); }, true), 2);
    EXPECT_EQ(seen, 4u);
    EXPECT_FALSE(u->isClosure());
    // Edge 1 of the first face runs between the points (1, 0, 0) and (0, 1, 0). After the merge
    // the second face uses the same two vertices, so the faces become neighbours.
    EXPECT_EQ(u->face[0].FFp(1), &u->face[1]);
}

TEST(MeshClean, DuplicateFaceAndItsOverlay)
{
    // The second face (2, 0, 1) is the first one rotated, so it counts as a duplicate although its
    // corners are listed in another order.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 0, 1, 1, 3, 2});
    // The overlay is hung as a child of the node that holds the mesh, so the mesh needs a node
    // before the call.
    auto node = std::make_shared<core::Node>();
    node->addDrawable(m);
    m->addPara("DrawDupFace", true);
    EXPECT_EQ(m->removeDuplicateFace(true), 1);
    EXPECT_EQ(m->face.size(), 2u);
    ASSERT_EQ(node->childCount(), 1);
    auto overlay = node->getChildNode(0);
    ASSERT_EQ(overlay->drawableCount(), 1);
    auto points = std::dynamic_pointer_cast<core::PointGeometry>(overlay->getDrawable(0));
    ASSERT_NE(points, nullptr);
    // One point for the one face removed.
    ASSERT_EQ(points->points().size(), 1u);
    EXPECT_EQ(points->pointColor(), core::Color4f(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(points->pointSize(), 6.0f);
    EXPECT_EQ(core::cleanRemoveDuplicateFace(*m), 0);
}

// The duplicate-face pass's array of a large mesh (over 16 MB) is gone once the pass is done:
// kept for reuse, it would stay resident beside the read mesh.
TEST(MeshClean, LargeDuplicateFaceScratchIsNotKept)
{
    // A grid of 901 points a side has 900 x 900 cells of two faces each. At 12 bytes a face the
    // pass needs 19,440,000 bytes, which is above the 16 MB limit.
    const int n = 901; // 1,620,000 faces, 12 bytes each in the pass
    auto m = unitGrid(n, {0, n, 1}); // the first face once more
    // Measured after the grid is built, so only what the pass itself leaves behind can raise the
    // number.
    const size_t before = core::keptLargeArrayBytes();
    EXPECT_EQ(core::cleanRemoveDuplicateFace(*m), 1);
    EXPECT_LE(core::keptLargeArrayBytes(), before);
}

TEST(MeshClean, DegenerateFacesAndVerticesAreNotCompacted)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // Goes through the vertex-list overload, which accepts a repeated corner; the overload with
    // three pointers refuses one.
    m->addFace(std::vector<TVertex *>{&m->vert[0], &m->vert[0], &m->vert[1]});
    EXPECT_EQ(m->removeDegenerateFace(), 1);
    // The face is only marked deleted: two slots remain and one of them is live.
    EXPECT_EQ(m->face.size(), 2u);
    EXPECT_EQ(m->numFace(), 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Vertex 3 is not a number and vertex 4 is made infinite below. Both belong to the second
    // face, which must be taken off the face count once, not twice.
    auto v = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 4});
    v->vert[4].P() = Point3f(std::numeric_limits<float>::infinity(), 0, 0);
    EXPECT_EQ(v->removeDegenerateVertex(), 2);
    EXPECT_EQ(v->numFace(), 1);
    EXPECT_EQ(v->vert.size(), 5u);
    EXPECT_TRUE(v->face[1].IsD());
}

TEST(MeshClean, ZeroAreaFacesGoWithAFullUpdate)
{
    // The corners of the second face lie at x = 0, 1 and 2 on one line: three different vertices,
    // but no area.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {0, 1, 2, 0, 1, 3});
    EXPECT_EQ(m->removeZeroFace(), 1);
    EXPECT_EQ(m->face.size(), 1u);
    EXPECT_FALSE(m->isClosure());
    EXPECT_EQ(m->removeZeroFace(), 0);
}

TEST(MeshClean, NonManifoldFacesOfAFin)
{
    auto m = ready(fin());
    EXPECT_EQ(m->removeNonManifoldFace(), 1);
    EXPECT_EQ(liveFaces(*m), 2);
    m->dirtyMesh(0x37);
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(m.get(), &m->face[0]), 0);
    auto clean = ready(cube());
    EXPECT_EQ(clean->removeNonManifoldFace(), 0);
}

// Mended: the kernel walked whatever face-face links it found, current or not.
TEST(MeshClean, StaleLinksAreRebuiltBeforeTheyAreWalked)
{
    auto m = fin();  // links never built
    EXPECT_EQ(core::cleanRemoveNonManifoldFace(*m), 1);
    auto v = bowTie();
    EXPECT_EQ(core::cleanRemoveNonManifoldVertex(*v, false), 1);
}

TEST(MeshClean, NonManifoldVertexOfABowTie)
{
    // Deleting the shared vertex takes both faces with it, hence no live face is left.
    auto m = ready(bowTie());
    EXPECT_EQ(m->removeNonManifoldVertex(), 1);
    EXPECT_TRUE(m->vert[0].IsD());
    EXPECT_EQ(liveFaces(*m), 0);
    auto ok = ready(hexagon());
    EXPECT_EQ(ok->removeNonManifoldVertex(), 0);
}

TEST(MeshClean, UnreferencedVerticesAreDeletedAndCompacted)
{
    auto m = triangle();
    m->addVertex(std::vector<Point3f>{{5, 5, 5}, {6, 6, 6}});
    EXPECT_EQ(m->removeUnreferencedVertex(), 2);
    EXPECT_EQ(m->vert.size(), 3u);
    EXPECT_EQ(m->removeUnreferencedVertex(), 0);
}

TEST(MeshClean, CloseVerticesSnapAndMerge)
{
    // Vertex 3 lies 0.00001 from vertex 1, well within the radius, and vertex 5 coincides with
    // vertex 2. Six vertices become four.
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.00001f, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(m->mergeCloseVertices(0.001f), 2);  // the near one and the coincident one
    EXPECT_EQ(m->vert.size(), 4u);
    EXPECT_FALSE(m->isClosure());
    EXPECT_EQ(m->face[0].FFp(1), &m->face[1]);
    // Radius 0: the box diagonal over 10000.
    auto d = build({{0, 0, 0}, {1, 0, 0}, {0, 0, 0.00005f}}, {});
    // The diagonal is about 1, so the radius is about 0.0001. A gap of 0.00005 is merged, and the
    // gap of 0.0002 below is not.
    EXPECT_EQ(d->mergeCloseVertices(0.0f), 1);
    EXPECT_EQ(d->vert.size(), 2u);
    auto far = build({{0, 0, 0}, {1, 0, 0}, {0, 0, 0.0002f}}, {});
    EXPECT_EQ(far->mergeCloseVertices(0.0f), 0);
}

TEST(TopologyFilterCount, RegionsAndStopping)
{
    auto f = ready(fin());
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(f.get(), &f->face[2]), 1);
    // Asked twice because the walk marks faces with temporary attributes: a leftover mark would
    // change the second answer.
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(f.get(), &f->face[2]), 1);
    EXPECT_FALSE(f->isDefineFaceAttribute("__TravFaceVisit__"));
    EXPECT_FALSE(f->isDefineFaceAttribute("__TravFaceSelect__"));
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(ready(cube()).get(), nullptr), 0);
    auto c = ready(cube());
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(c.get(), &c->face[0]), 0);
    auto t = ready(triangle());
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(t.get(), &t->face[0]), 0);

    // Two fins, far apart: only the start's region counts.
    auto two = build({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1},
                      {10, 0, 0}, {11, 0, 0}, {10.5f, 1, 0}, {10.5f, -1, 0}, {10.5f, 0, 1}},
                     {0, 1, 2, 1, 0, 3, 0, 1, 4, 5, 6, 7, 6, 5, 8, 5, 6, 9});
    two->dirtyMesh(0x37);
    // The whole mesh has two such edges, but the walk from face 0 can't reach the other fin.
    EXPECT_EQ(core::TopologyFilter::CountNonManifoldEdge(two.get(), &two->face[0]), 1);

    // Returning true ends the walk, so on the twelve faces of a cube exactly two calls are
    // expected.
    struct StopAtSecond : core::ConnectedFaceFunctor
    {
        bool apply(TFace *) override { return ++calls == 2; }
        int calls = 0;
    } stop;
    auto c2 = ready(cube());
    core::TopologyFilter::traverseConnectedFaces(c2.get(), &c2->face[0], &stop);
    EXPECT_EQ(stop.calls, 2);
}
