// Half-edge positions, traversals, adjacency queries, edge tables, merging and orientation.
#include "MeshFixtures.h"
#include "mesh/TraverseUtil.h"
#include "meshproc/NormalSplit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>

using namespace meshtest;
using core::TFace;
using core::TVertex;
using Pos = core::face::Pos<TFace>;

namespace {

// Runs dirtyMesh and hands the same pointer back, so that it can wrap a fixture in one expression.
// The walks below read face-face and vertex-face links straight afterwards, so a mesh has to pass
// through here or dirtyTopology first.
std::shared_ptr<Mesh> ready(std::shared_ptr<Mesh> m)
{
    m->dirtyMesh(0x37);
    return m;
}

std::vector<int> ringOf(Mesh &m, int v)
{
    std::vector<int> ring;
    m.getRingVertex(v, ring);
    return ring;
}

// Drops order and repeats. Callers that care about a neighbour reported twice therefore compare
// the sizes as well.
std::set<int> asSet(const std::vector<int> &v)
{
    return std::set<int>(v.begin(), v.end());
}

// The mesh is held as a function and not as a pointer, so each test builds its own and may damage
// it without touching the next.
struct FixtureCase
{
    const char *name;
    std::function<std::shared_ptr<Mesh>()> make;
    int deleteFace;  // -1: none; else a face deleted and left in the container
};

class MeshRingsAgainstBruteForce : public ::testing::TestWithParam<FixtureCase>
{
};

} // namespace

TEST_P(MeshRingsAgainstBruteForce, NeighboursAndFacesOfEveryVertex)
{
    auto m = GetParam().make();
    m->dirtyMesh(0x4);
    if (GetParam().deleteFace >= 0) {
        m->deleteFace(&m->face[size_t(GetParam().deleteFace)]);
        m->dirtyTopology();  // rebuilt without compacting: the deleted face stays in place
        // Makes sure that the case tests what it is for: were the container compacted here, the
        // deleted slot would be gone and the rings would meet nothing unusual.
        ASSERT_NE(size_t(m->numFace()), m->face.size());
    }
    for (int v = 0; v < int(m->vert.size()); ++v) {
        const std::set<int> expected = neighboursByFaces(*m, v);
        std::vector<int> ring = ringOf(*m, v);
        // The set comparison below would accept a ring 1, 2, 2 for the neighbours 1 and 2; the
        // size catches it.
        EXPECT_EQ(ring.size(), expected.size()) << "vertex " << v;
        EXPECT_EQ(asSet(ring), expected) << "vertex " << v;
        std::vector<int> faces;
        m->getRingFace(v, faces);
        EXPECT_EQ(faces.size(), facesByCorners(*m, v).size()) << "vertex " << v;
        EXPECT_EQ(asSet(faces), facesByCorners(*m, v)) << "vertex " << v;
        for (int n : expected) {
            // The direction counts: the position must stand on v with n at the far end, whichever
            // way the face found runs along the edge.
            const Pos p = m->findEdge(&m->vert[size_t(v)], &m->vert[size_t(n)]);
            ASSERT_FALSE(p.IsNull());
            EXPECT_EQ(p.V(), &m->vert[size_t(v)]);
            EXPECT_EQ(p.VFlip(), &m->vert[size_t(n)]);
        }
    }
}

// BowTie and Fin are not manifold, at a vertex and at an edge. The last three cases open a hole,
// so rings that were closed around its corners now have two ends.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MeshRingsAgainstBruteForce,
    ::testing::Values(FixtureCase{"TwoTriangles", twoTriangles, -1}, FixtureCase{"Tetrahedron", tetrahedron, -1},
                      FixtureCase{"Cube", cube, -1}, FixtureCase{"Hexagon", hexagon, -1},
                      FixtureCase{"BowTie", bowTie, -1}, FixtureCase{"Fin", fin, -1},
                      FixtureCase{"CubeWithDeletedFace", cube, 3},
                      FixtureCase{"HexagonWithDeletedFace", hexagon, 2},
                      FixtureCase{"TetrahedronWithDeletedFace", tetrahedron, 0}),
    [](const ::testing::TestParamInfo<FixtureCase> &info) { return std::string(info.param.name); });

TEST(MeshPos, NullPositionsAndCornerIndex)
{
    auto m = ready(triangle());
    EXPECT_TRUE(Pos().IsNull());
    // An edge index of -1 makes the position null even though face and vertex are given.
    EXPECT_TRUE(Pos(&m->face[0], -1, &m->vert[0]).IsNull());
    Pos p(&m->face[0], 0);
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(p.VInd(), 0);
    auto other = ready(triangle());
    // The vertex belongs to another mesh and is no corner of this face, so there is no index to
    // give.
    EXPECT_EQ(Pos(&m->face[0], 0, &other->vert[0]).VInd(), -1);
    EXPECT_FALSE(Pos(&m->face[0], 0) < Pos(&m->face[0], 0));
    EXPECT_TRUE(Pos(&m->face[0], 0) <= Pos(&m->face[0], 0));
    // On the same face the edge index decides the order. Equal positions are not less than each
    // other, as sorted containers need.
    EXPECT_TRUE(Pos(&m->face[0], 0) < Pos(&m->face[0], 1));
    EXPECT_FALSE(Pos(&m->face[0], 1) < Pos(&m->face[0], 0));
}

TEST(MeshPos, CornerConstructionPicksTheEdge)
{
    auto m = ready(triangle());
    // Vertex 1 lies on two edges of the face, 0 -> 1 and 1 -> 2. The flag picks between them:
    // false the edge arriving at the vertex, true the one leaving it.
    Pos ends(&m->face[0], &m->vert[1], false);
    EXPECT_EQ(ends.E(), 0);  // edge 0 ends at corner 1
    Pos starts(&m->face[0], &m->vert[1], true);
    EXPECT_EQ(starts.E(), 1);
    // Without a vertex corner 0 is meant: edge 2 runs 2 -> 0 and arrives there, edge 0 leaves it.
    EXPECT_EQ(Pos(&m->face[0], false).E(), 2);
    EXPECT_EQ(Pos(&m->face[0], true).E(), 0);
}

TEST(MeshPos, BorderEdgeBehaviour)
{
    auto m = ready(triangle());
    Pos p(&m->face[0], 0);
    EXPECT_TRUE(p.IsBorder());
    EXPECT_TRUE(p.IsManifold());
    EXPECT_EQ(p.NumberOfFacesOnEdge(), 1);
    const Pos before = p;
    // Crossing a border fails and must not move the position, so a caller can go on from where it
    // stood.
    EXPECT_FALSE(p.GoPairEdge());
    EXPECT_EQ(p, before);
    // A border edge is linked to its own face, so flipping the face leads back to the same place.
    p.FlipF();
    EXPECT_EQ(p, before);
    // A border is known only from the face-face links. Without them the answer is false, although
    // the edge still has one face.
    m->enableFaceFaceTopology(false);
    EXPECT_FALSE(Pos(&m->face[0], 0).IsBorder());
}

TEST(MeshPos, InteriorEdgesAndFins)
{
    auto m = ready(twoTriangles());
    Pos p(&m->face[0], 1);  // 1 -> 2, shared
    EXPECT_FALSE(p.IsBorder());
    EXPECT_EQ(p.NumberOfFacesOnEdge(), 2);
    // The two faces run along the shared edge in opposite directions: face 0 goes 1 -> 2, so the
    // pair in face 1 stands on vertex 2.
    EXPECT_TRUE(p.GoPairEdge());
    EXPECT_EQ(p.F(), &m->face[1]);
    EXPECT_EQ(p.V(), &m->vert[2]);
    auto f = ready(fin());
    // Three faces meet on this edge; manifold allows two at most.
    EXPECT_EQ(Pos(&f->face[0], 0).NumberOfFacesOnEdge(), 3);
    EXPECT_FALSE(Pos(&f->face[0], 0).IsManifold());
}

TEST(MeshPos, FindBorderAndNextB)
{
    auto h = ready(hexagon());
    Pos inner(h->vert[0].VFp(), &h->vert[0], true);
    const Pos start = inner;
    // Turning around an inner vertex comes back to the start without meeting a border. The
    // position must then be as it was before the search.
    EXPECT_FALSE(inner.FindBorder());
    EXPECT_EQ(inner, start);
    // The outer loop of six vertices.
    Pos outer(h->vert[1].VFp(), &h->vert[1], true);
    ASSERT_TRUE(outer.FindBorder());
    std::set<TVertex *> loop;
    const Pos first = outer;
    int steps = 0;
    // The step limit ends the loop if NextB never returns to the first position; the size of the
    // set then tells whether the loop was right.
    do {
        loop.insert(outer.V());
        ASSERT_TRUE(outer.NextB());
    } while (outer != first && ++steps < 20);
    EXPECT_EQ(loop.size(), 6u);
    EXPECT_EQ(loop.count(&h->vert[0]), 0u);
}

TEST(MeshPos, IncidentCounts)
{
    auto h = ready(hexagon());
    Pos centre(h->vert[0].VFp(), &h->vert[0], true);
    // In a closed fan faces and neighbours are equal in number. In an open one, as below, there is
    // one neighbour more than faces: 3 faces, 4 vertices.
    EXPECT_EQ(centre.NumberOfIncidentFaces(), 6);
    EXPECT_EQ(centre.NumberOfIncidentVertices(), 6);
    // A border vertex with three faces: a strip of three triangles around vertex 0.
    auto fan = ready(build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}));
    Pos b(fan->vert[0].VFp(), &fan->vert[0], true);
    EXPECT_EQ(b.NumberOfIncidentFaces(), 3);
    EXPECT_EQ(b.NumberOfIncidentVertices(), 4);
}

TEST(MeshPos, RingsOnInteriorBorderAndCornerVertices)
{
    auto h = ready(hexagon());
    Pos p(h->vert[0].VFp(), &h->vert[0], true);
    const TVertex *firstNeighbour = p.VFlip();
    std::vector<TVertex *> ring;
    p.setRingStart();
    // The first neighbour is there as soon as the ring is started, so it is taken before
    // hasRingNext is asked.
    do {
        ring.push_back(p.VFlip());
        p.nextRing();
    } while (p.hasRingNext());
    EXPECT_EQ(ring.size(), 6u);
    // With no border to move to, the ring begins at the edge the position already stood on.
    EXPECT_EQ(ring.front(), firstNeighbour);
    EXPECT_EQ(std::set<TVertex *>(ring.begin(), ring.end()).size(), 6u);

    auto fan = ready(build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}));
    // The last neighbour of an open fan lies on the far border edge and has no further face behind
    // it. A walk that gave one neighbour per face would stop at three.
    EXPECT_EQ(ringOf(*fan, 0).size(), 4u);
    EXPECT_EQ(ringOf(*fan, 1).size(), 2u);
}

TEST(MeshPos, BowTieRingRunsOverTheNeighbourMap)
{
    auto m = ready(bowTie());
    Pos p(m->vert[0].VFp(), &m->vert[0], false);
    p.setRingStart();
    // Each of the two triangles brings two border edges to the centre, four in all. One open fan
    // has only two, so turning from face to face would miss the other triangle, and the ring runs
    // over a map of neighbours instead.
    EXPECT_TRUE(p.ringNeighbourMapMode());
    std::vector<TVertex *> ring;
    Pos copy;
    do {
        EXPECT_EQ(p.V(), &m->vert[0]);
        ring.push_back(p.VFlip());
        if (ring.size() == 1)
            copy = p;
        p.nextRing();
    } while (p.hasRingNext());
    // The order is that of the vertex pointers, which in one container is the order of the
    // indices.
    EXPECT_EQ(ring, (std::vector<TVertex *>{&m->vert[1], &m->vert[2], &m->vert[3], &m->vert[4]}));
    // A copy goes on by itself after the original is gone.
    {
        // The source dies at the end of the block. The copy needs a map and a place in it of its
        // own, or it would go on through freed memory.
        Pos source = copy;
        copy = source;
    }
    std::vector<TVertex *> rest;
    // The copy was made while standing on vertex 1, so its first step leads to vertex 2.
    for (copy.nextRing(); copy.hasRingNext(); copy.nextRing())
        rest.push_back(copy.VFlip());
    EXPECT_EQ(rest, (std::vector<TVertex *>{&m->vert[2], &m->vert[3], &m->vert[4]}));
}

TEST(MeshPos, VertexFaceIterator)
{
    auto m = ready(hexagon());
    int count = 0;
    // Goes by the vertex-face list alone, which holds each of the six faces once, in no promised
    // order around the vertex.
    for (core::face::VFIterator2 it(&m->vert[0]); !it.End(); ++it) {
        EXPECT_EQ(it.V(), &m->vert[0]);
        ++count;
    }
    EXPECT_EQ(count, 6);
}

// ---- traversals ----

namespace {
struct CountE : TraverseUtil::EFunctor
{
    bool apply(Mesh &, Pos &) override { return ++n, true; }
    int n = 0;
};
struct CollectV : TraverseUtil::VFunctor
{
    bool apply(Mesh &, TVertex *v) override { return out.push_back(int(v->Index())), true; }
    std::vector<int> out;
};
struct CollectF : TraverseUtil::FFunctor
{
    bool apply(Mesh &, TFace *f) override { return out.push_back(int(f->Index())), true; }
    std::vector<int> out;
};
} // namespace

TEST(MeshTraverse, EdgeWalksCountEachEdgeOnce)
{
    auto c = ready(cube());
    CountE all;
    TraverseUtil::traversal_edge(*c, all);
    // Twelve triangles with three edges each, every edge shared by two: 12 * 3 / 2 = 18.
    EXPECT_EQ(all.n, 18);
    auto t = ready(triangle());
    CountE one;
    TraverseUtil::traversal_edge(*t, one);
    EXPECT_EQ(one.n, 3);
    CountE listed;
    // Only the listed faces are walked. Faces 0 and 1 share an edge, so 3 + 3 - 1 = 5.
    TraverseUtil::traversal_edge(*c, std::unordered_set<int>{0, 1}, listed);
    EXPECT_EQ(listed.n, 5);
    CollectF visited;
    // The face walk hands out the slots of the container, deleted ones included: still twelve
    // visits with face 2 flagged. A functor that wants live faces has to look at the flag itself.
    c->face[2].SetD();
    TraverseUtil::traversal_face(*c, visited);
    EXPECT_EQ(visited.out.size(), 12u);
}

// Mended: the edge walk sized its marks by the live face count and indexed them by slot.
TEST(MeshTraverse, EdgeWalkOnAMeshThatStillHoldsDeletedFaces)
{
    auto c = ready(cube());
    // The eight live faces now sit in slots 4 to 11, so their slot numbers run past the live count
    // of 8.
    for (int i : {0, 1, 2, 3})
        c->deleteFace(&c->face[size_t(i)]);
    CountE all;
    TraverseUtil::traversal_edge(*c, all);
    // Eight faces left: the cube without top and bottom has 4 + 4 + 8 = 16 edges.
    EXPECT_EQ(all.n, 16);
    // The edge table gets its edges by another route than the traversal and must agree with it.
    EXPECT_EQ(c->computeEdge(true), 16);
}

TEST(MeshTraverse, HalfEdgesPositionsAndHandles)
{
    auto m = ready(twoTriangles());
    // A handle is a face index and an edge index: edge 1 of face 0, running from vertex 1 to 2.
    const TraverseUtil::EdgeHandle h{0, 1};
    Pos p = TraverseUtil::create_halfedge(*m, h);
    EXPECT_EQ(TraverseUtil::create_edgehandle(p), h);
    EXPECT_EQ(p.V(), &m->vert[1]);
    // The opposite half-edge lies in the neighbour and starts where this one ends.
    Pos o = TraverseUtil::create_opphalfedge(*m, h);
    EXPECT_EQ(o.F(), &m->face[1]);
    EXPECT_EQ(o.V(), &m->vert[2]);
    // Face 9 does not exist; the answer is a null position, not a read beyond the container.
    EXPECT_TRUE(TraverseUtil::create_pos(*m, {9, 0}, true).IsNull());
    Pos border = TraverseUtil::create_halfedge(*m, {0, 0});
    // Edge 0 of face 0 is a border. Asked with true there is nothing to give; with false the
    // result stays in the same face and stands on the far end of the edge.
    EXPECT_TRUE(TraverseUtil::get_pos(border, 2, true).IsNull());
    Pos same = TraverseUtil::get_pos(border, 2, false);
    EXPECT_EQ(same.F(), border.F());
    EXPECT_EQ(same.V(), border.VFlip());
    EXPECT_EQ(TraverseUtil::get_vertex(border, 2), &m->vert[2]);
    EXPECT_TRUE(TraverseUtil::exists_edge(*m, &m->vert[0], &m->vert[1]));
    EXPECT_FALSE(TraverseUtil::exists_edge(*m, &m->vert[0], &m->vert[3]));
    CountE half;
    TraverseUtil::traversal_halfedge(*m, half);
    // Half-edges are counted per face, 2 * 3 = 6, so the shared edge comes twice. The edge walk
    // would give 5.
    EXPECT_EQ(half.n, 6);
}

TEST(MeshTraverse, FansBordersAndFreeVertices)
{
    auto fan = ready(build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}));
    CollectF faces;
    TraverseUtil::traverse_vertex_face(*fan, &fan->vert[0], faces);
    EXPECT_EQ(asSet(faces.out), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(faces.out.size(), 3u);
    // The walk begins with the face at the head of the vertex's own list.
    EXPECT_EQ(faces.out.front(), int(fan->vert[0].VFp()->Index()));
    CollectV loop;
    // The centre of an open fan is itself on the border, so the loop has all five vertices and
    // begins with the one asked for.
    TraverseUtil::traverse_boundary(*fan, &fan->vert[2], loop);
    EXPECT_EQ(loop.out.size(), 5u);
    EXPECT_EQ(loop.out.front(), 2);
    auto h = ready(hexagon());
    CollectV none;
    // An inner vertex starts no border, and the walk must end without a visit.
    TraverseUtil::traverse_boundary(*h, &h->vert[0], none);
    EXPECT_TRUE(none.out.empty());
    // Gets index 7, after the centre and six rim vertices. It has no first face, so the walks
    // below have to return before following one.
    h->addVertex(Point3f(5, 5, 5));
    CollectV lonely;
    TraverseUtil::traverse_vertex_vertex(*h, &h->vert[7], lonely);
    EXPECT_TRUE(lonely.out.empty());
    EXPECT_EQ(h->getVertexDegree(&h->vert[7]), 0);
    EXPECT_EQ(h->getVertexDegree(&h->vert[0]), 6);
}

// ---- queries ----

TEST(MeshQueries, BordersOfATriangle)
{
    auto m = ready(triangle());
    EXPECT_EQ(m->getBoundaryVertexCount(), 3);
    std::vector<int> loop;
    EXPECT_EQ(m->findBoundaryVertexList(loop), 3);
    // Starts at vertex 0 and runs against the winding 0, 1, 2 of the face.
    EXPECT_EQ(loop, (std::vector<int>{0, 2, 1}));
    std::vector<TFace *> around;
    EXPECT_EQ(m->getRingFace(&m->face[0], around), 0);
    auto closed = ready(cube());
    // The list still holds three entries from the call above, so it must be emptied even when
    // there is no border.
    EXPECT_EQ(closed->findBoundaryVertexList(loop), 0);
    EXPECT_TRUE(loop.empty());
}

TEST(MeshQueries, TwoBorderLoops)
{
    // Two separate triangles.
    auto m = ready(build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {0, 1, 2, 3, 4, 5}));
    std::vector<int> loop, all;
    // Returns a single loop, here that of the first triangle. The call two lines below gathers the
    // border vertices of all loops.
    EXPECT_EQ(m->findBoundaryVertexList(loop), 3);
    EXPECT_EQ(asSet(loop), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(m->getBoundaryVertexList(all), 6);
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    std::vector<TVertex *> through;
    // Given a vertex, the loop through it is returned and begins there.
    EXPECT_EQ(m->getBoundaryVertexList(&m->vert[4], through), 3);
    EXPECT_EQ(through.front(), &m->vert[4]);
}

TEST(MeshQueries, RingFacesOfAnInteriorFace)
{
    // A regular patch: a 5 x 5 vertex grid cut into triangles; face of the middle square.
    std::vector<Point3f> p;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            p.emplace_back(float(j) + 0.5f * float(i), float(i) * 0.866f, 0.0f);
    std::vector<int> c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Corner a is vertex (i, j), b its neighbour in the row, d and e the two above them.
            // Each cell adds two faces, so cell (i, j) owns faces 2 * (4i + j) and the one after.
            const int a = i * 5 + j, b = a + 1, d = a + 5, e = d + 1;
            c.insert(c.end(), {a, b, d, b, e, d});
        }
    auto m = ready(build(p, c));
    // The second face of cell (1, 1), slot 11, with corners 7, 12 and 11, all away from the rim.
    TFace *middle = &m->face[size_t(2 * (1 * 4 + 1) + 1)];
    std::vector<TFace *> ring;
    // Each corner has six faces, 18 in all. The three edge neighbours are counted twice and the
    // face itself three times: 18 - 3 - 2 = 13, less the face itself 12.
    EXPECT_EQ(m->getRingFace(middle, ring), 12);
    EXPECT_TRUE(std::is_sorted(ring.begin(), ring.end()));
    EXPECT_EQ(std::count(ring.begin(), ring.end(), middle), 0);
    std::vector<int> untouched{42};
    // An index out of range returns 0 before the output is cleared, unlike a valid query with an
    // empty result.
    EXPECT_EQ(m->getRingVertex(999, untouched), 0);
    EXPECT_EQ(untouched, std::vector<int>{42});
}

TEST(MeshQueries, AccessorsAndFaceBound)
{
    auto m = build({{0, 0, 0}, {1, 2, 3}, {-1, 5, 0}}, {0, 1, 2});
    EXPECT_EQ(m->getFace(-1), nullptr);
    EXPECT_EQ(m->getFace(1), nullptr);
    EXPECT_EQ(m->getVertex(3), nullptr);
    EXPECT_EQ(m->getVertex(2), &m->vert[2]);
    double b[6] = {9, 9, 9, 9, 9, 9};
    m->getFaceBound(0, b);
    // The order is low and high for x, then y, then z: -1 to 1, 0 to 5, 0 to 3.
    EXPECT_EQ(std::vector<double>(b, b + 6), (std::vector<double>{-1, 1, 0, 5, 0, 3}));
    double untouched[6] = {9, 9, 9, 9, 9, 9};
    // A face that does not exist leaves the six values alone, so a caller has to set them
    // beforehand.
    m->getFaceBound(5, untouched);
    EXPECT_EQ(untouched[0], 9);
    m->setFeatureAngle(60.0f);
    EXPECT_NEAR(m->getFeatuerAngle(), 60.0f, 1e-4);
    // The addresses are compared: the mesh must pass on the map of its normal split and not a
    // copy.
    EXPECT_EQ(&m->getSplitNormalsMap(), &m->getNormalSplit()->getSplitNormalsMap());
}

// ---- edge tables ----

TEST(MeshEdges, TableAgainstSortedCornerPairs)
{
    for (auto make : {cube, hexagon, fin}) {
        auto m = ready(make());
        std::set<std::pair<int, int>> expected;
        for (TFace &f : m->face)
            for (int j = 0; j < 3; ++j) {
                const int a = int(f.V(j)->Index()), b = int(f.V1(j)->Index());
                // Smaller index first, so that the two faces of an edge, which name it in opposite
                // directions, give one entry.
                expected.insert({std::min(a, b), std::max(a, b)});
            }
        m->computeEdge(true);
        std::set<std::pair<int, int>> got;
        for (const core::EdgeInfo &e : m->edgesInfo())
            got.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
        EXPECT_EQ(got, expected);
        // Asked with the larger index first, the reverse of how the pairs are stored here: the
        // lookup must not depend on direction.
        for (const auto &pair : expected)
            EXPECT_GE(m->isEdge(pair.second, pair.first), 0);
    }
}

TEST(MeshEdges, TriangleRecordsAndLookups)
{
    auto m = ready(triangle());
    // With false the call reports the table as it stands, still empty here; true builds it.
    EXPECT_EQ(m->computeEdge(false), 0);
    core::EdgeInfo none = m->getEdgeInfo(0);
    EXPECT_EQ(none.index, -1);
    // Zero is a valid face index, so starting from it shows that the failed lookup really writes
    // -1.
    int f0 = 0, f1 = 0;
    m->getEdgeFaces(0, f0, f1);
    EXPECT_EQ(f0, -1);
    EXPECT_EQ(f1, -1);
    EXPECT_EQ(m->computeEdge(true), 3);
    std::set<int> indices;
    for (const core::EdgeInfo &e : m->edgesInfo()) {
        indices.insert(e.index);
        // A border edge names its only face twice, so a reader can take two entries without
        // asking. Equal entries mean a border.
        EXPECT_EQ(e.faces, (std::vector<int>{0, 0}));
    }
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2}));
    const int e01 = m->isEdge(0, 1);
    EXPECT_EQ(m->isEdge(1, 0), e01);
    m->getEdgeFaces(e01, f0, f1);
    EXPECT_EQ(f0, 0);
    EXPECT_EQ(f1, 0);
    int a = 0, b = 0;
    EXPECT_TRUE(m->getEdgeVertices(e01, a, b));
    EXPECT_EQ(std::set<int>({a, b}), (std::set<int>{0, 1}));
    // Adding a known edge returns its index and makes no second record; the count below stays at
    // 3.
    EXPECT_EQ(m->addEdge(0, 1), e01);
    EXPECT_EQ(m->computeEdge(false), 3);
    // Vertex 7 does not exist, so nothing is recorded and -1 comes back.
    EXPECT_EQ(m->addEdge(0, 7), -1);
    EXPECT_EQ(m->computeHalfEdge(true), 3);
    EXPECT_EQ(m->halfEdgeMap().size(), 3u);
}

TEST(MeshEdges, AddEdgeRecordsANewEdge)
{
    auto m = ready(twoTriangles());
    // Records one edge without building the table, so the count is 1 although the mesh has five
    // edges.
    m->addEdge(0, 1);
    EXPECT_EQ(m->computeEdge(false), 1);
    EXPECT_EQ(m->addEdge(1, 2), 1);
    EXPECT_EQ(m->computeEdge(false), 2);
    EXPECT_TRUE(m->isNeighbors(&m->vert[1], &m->vert[2]));
    EXPECT_FALSE(m->isNeighbors(&m->vert[0], &m->vert[3]));
}

// Mended: Clear and compaction left the tables pointing at freed faces.
TEST(MeshEdges, ClearAndCompactionEmptyTheTables)
{
    auto m = ready(cube());
    m->computeEdge(true);
    m->computeHalfEdge(true);
    m->Clear();
    EXPECT_TRUE(m->edges().empty());
    EXPECT_TRUE(m->edgesInfo().empty());
    EXPECT_TRUE(m->halfEdgeMap().empty());
    // Here the lookup has no faces left to build a table from. On the compacted mesh below it
    // does.
    EXPECT_EQ(m->isEdge(0, 1), -1);

    auto c = ready(cube());
    c->computeEdge(true);
    c->deleteFace(&c->face[0]);
    c->dirtyMesh(0x37);
    // Has to come before isEdge, which fills the table again on demand; that is why
    // computeEdge(false) then finds all edges. They are still 18, because each edge of the deleted
    // face has another face.
    EXPECT_TRUE(c->edgesInfo().empty());
    EXPECT_GE(c->isEdge(0, 1), 0);
    EXPECT_EQ(c->computeEdge(false), 18);
}

TEST(MeshEdges, HashIsFowlerNollVoOverTheFourBytes)
{
    EXPECT_EQ(core::EdgeInfoHash::fnv1a(0), 0x4d25767f9dce13f5ULL);
    EXPECT_EQ(core::EdgeInfoHash::fnv1a(1), 0xad2aca7747985764ULL);
    core::EdgeInfo ab, ba;
    // The same edge in both directions: ab runs 3 to 5, ba 5 to 3.
    ab.first = ba.second = 3;
    ab.second = ba.first = 5;
    EXPECT_TRUE(ab == ba);
    EXPECT_NE(core::EdgeInfoHash()(ab), core::EdgeInfoHash()(ba));
}

// ---- merging ----

TEST(MeshMerge, SoupOfTwoTrianglesSharesTheEdge)
{
    auto m = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4, 5});
    // Vertices 1 and 3 coincide, and so do 2 and 5. The two merged ones are flagged only: four are
    // live, but the container keeps six slots.
    EXPECT_EQ(m->mergeDuplicateVertex(), 2);
    EXPECT_EQ(m->numVertex(), 4);
    EXPECT_EQ(m->vert.size(), 6u);
    // Compares pointers and not positions, so it shows that the second face was redirected to the
    // vertices of the first.
    std::set<TVertex *> a{m->face[0].V(0), m->face[0].V(1), m->face[0].V(2)};
    int shared = 0;
    for (int j = 0; j < 3; ++j)
        shared += int(a.count(m->face[1].V(j)));
    EXPECT_EQ(shared, 2);
}

TEST(MeshMerge, DeletedAndNearlyEqualVerticesStay)
{
    // The nearest float above 1. It must stay apart, since merging goes by equal positions and not
    // by a tolerance.
    const float x = 1.0f, next = std::nextafter(1.0f, 2.0f);
    auto m = build({{x, 0, 0}, {x, 0, 0}, {next, 0, 0}, {x, 0, 0}}, {});
    m->vert[0].SetD();
    // SetD does not change the live count, so it is lowered by hand to match.
    m->vn--;
    // Of the three vertices at x only 1 and 3 are live, so one is merged. Which of the two remains
    // is left open below.
    EXPECT_EQ(m->mergeDuplicateVertex(), 1);
    EXPECT_FALSE(m->vert[2].IsD());
    EXPECT_EQ(int(m->vert[1].IsD()) + int(m->vert[3].IsD()), 1);
}

TEST(MeshMerge, AgainstSortAndUniqueOfThePositions)
{
    std::vector<Point3f> p;
    std::vector<int> c;
    for (int i = 0; i < 300; ++i) {
        // The pair (a, b) repeats after 17 * 13 = 221 steps, so the last 79 triangles fall on
        // earlier ones. Neighbouring triangles share corners besides.
        const float a = float(i % 17), b = float((i * 7) % 13);
        for (const Point3f &q : {Point3f(a, b, 0), Point3f(a + 1, b, 0), Point3f(a, b + 1, 0)}) {
            c.push_back(int(p.size()));
            p.push_back(q);
        }
    }
    auto m = build(p, c);
    std::vector<Point3f> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    const size_t unique = size_t(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    EXPECT_EQ(m->mergeDuplicateVertex(), int(p.size() - unique));
    EXPECT_EQ(size_t(m->numVertex()), unique);
    // No face may be left pointing at a vertex that was merged away.
    for (TFace &f : m->face)
        for (int j = 0; j < 3; ++j)
            EXPECT_FALSE(f.V(j)->IsD());
}

// ---- orientation ----

TEST(MeshOrientation, TheOppositeNeighbourIsTurned)
{
    auto m = ready(build({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 0}}, {0, 2, 1, 1, 3, 2}));
    // Vertex 2 is highest: its first face, 1, is the seed and faces up; face 0 runs through
    // their edge 2-1 the same way and is turned.
    m->forceNormalConsistence();
    EXPECT_EQ(m->face[1].V(1), &m->vert[3]);
    EXPECT_EQ(m->face[1].V(2), &m->vert[2]);
    // Corners 1 and 2 have changed places: 0, 2, 1 has become 0, 1, 2.
    EXPECT_EQ(m->face[0].V(1), &m->vert[1]);
    EXPECT_EQ(m->face[0].V(2), &m->vert[2]);
    // The stored normal has to follow the new winding, or shading would still use the old side.
    EXPECT_GT(m->face[0].N()[2], 0.0f);
}

// Mended: faces were compared by the sign of their normals' dot product, so consistently
// wound faces at a crease sharper than a right angle were turned.
TEST(MeshOrientation, FoldedStripWithASharpCreaseKeepsEveryFace)
{
    // A strip folded back over itself at x = 1: the two halves face almost opposite ways.
    auto m = ready(build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0.2f}, {0, 1, 0.2f}},
                         {0, 1, 2, 2, 1, 3, 1, 4, 3, 3, 4, 5}));
    // Pointers in corner order, so that a mere swap of two corners shows.
    std::vector<std::vector<TVertex *>> before;
    for (TFace &f : m->face)
        before.push_back({f.V(0), f.V(1), f.V(2)});
    // The normals on both sides of the crease have a dot product of about -0.98, yet the faces run
    // along their shared edge 1-3 in opposite directions, which is what consistent winding means.
    m->forceNormalConsistence();
    for (size_t i = 0; i < m->face.size(); ++i)
        EXPECT_EQ((std::vector<TVertex *>{m->face[i].V(0), m->face[i].V(1), m->face[i].V(2)}), before[i]) << i;
}

TEST(MeshOrientation, AnUnconnectedComponentIsLeftAlone)
{
    // The second triangle faces down and shares no edge with the first. The turning spreads over
    // edges only, so it keeps its winding.
    auto m = ready(build({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2, 3, 4, 5}));
    m->forceNormalConsistence();
    EXPECT_EQ(m->face[1].V(1), &m->vert[4]);
}

namespace {

// The neighbour walk with its guard kept in a plain list, as first written.
std::vector<TVertex *> guardedRingByList(TVertex *vertex)
{
    std::vector<TVertex *> out;
    if (!vertex->hasVFAdjacency() || !vertex->VFp())
        return out;
    // Each neighbour with the number of times it was met, searched from the front. Slow for large
    // fans but plain enough to serve as the reference.
    std::vector<std::pair<TVertex *, int>> seen;
    int visits = 0;
    TraverseUtil::walkRing(Pos(vertex->VFp(), vertex, false), [&](Pos &p) {
        TVertex *n = p.VFlip();
        auto it = std::find_if(seen.begin(), seen.end(), [n](const auto &e) { return e.first == n; });
        if (it == seen.end()) {
            seen.push_back({n, 0});
            // Taken anew, since push_back may have moved the vector and left the old iterator
            // dangling.
            it = seen.end() - 1;
        }
        // The count goes up before it is compared, so a neighbour is given out four times at most
        // and the fifth meeting ends the whole walk. The total limit catches walks that keep
        // meeting new vertices.
        if (++it->second >= 5 || visits >= 5000)
            return false;
        ++visits;
        out.push_back(n);
        return true;
    });
    return out;
}

// The walk under test, with its visits collected in order. Both references below are compared with
// this list element by element, so the order and the repeats matter too.
std::vector<TVertex *> oneRing(TVertex *vertex)
{
    struct Collect : core::VertexFunctor
    {
        bool apply(TVertex *v) override { return out.push_back(v), true; }
        std::vector<TVertex *> out;
    } collect;
    Mesh::traverseOneRingVertex(vertex, collect);
    return collect.out;
}

// n triangles around vertex 0.
std::shared_ptr<Mesh> fanOf(int n)
{
    std::vector<Point3f> p{{0, 0, 0}};
    for (int k = 0; k < n; ++k)
        p.emplace_back(std::cos(6.2831853f * float(k) / float(n)), std::sin(6.2831853f * float(k) / float(n)), 0.0f);
    std::vector<int> c;
    // The remainder closes the fan: for n = 40 the last face is 0, 40, 1.
    for (int k = 0; k < n; ++k)
        c.insert(c.end(), {0, 1 + k, 1 + (k + 1) % n});
    return ready(build(p, c));
}

// A fan of n whose faces 1 and last are glued across their edges at the centre, so that the
// walk circles faces 1 to last and meets the same neighbours again and again.
std::shared_ptr<Mesh> brokenFan(int n, int last)
{
    // In a face of the fan edge 0 leaves the centre and edge 2 returns to it, so edge 2 of one
    // face normally meets edge 0 of the next. Joining edge 2 of the last face to edge 0 of face 1,
    // in both directions, makes a closed loop that the remaining faces can lead into but not out
    // of.
    auto m = fanOf(n);
    m->face[size_t(last)].FFp(2) = &m->face[1];
    m->face[size_t(last)].FFi(2) = 0;
    m->face[1].FFp(0) = &m->face[size_t(last)];
    m->face[1].FFi(0) = 2;
    return m;
}

struct RingCase
{
    const char *name;
    std::function<std::shared_ptr<Mesh>()> make;
};

class MeshOneRingGuard : public ::testing::TestWithParam<RingCase>
{
};

} // namespace

TEST_P(MeshOneRingGuard, EveryVertexWalksAsTheListGuardedWalk)
{
    auto m = GetParam().make();
    for (TVertex &v : m->vert)
        EXPECT_EQ(oneRing(&v), guardedRingByList(&v)) << "vertex " << v.Index();
}

INSTANTIATE_TEST_SUITE_P(
    Fans, MeshOneRingGuard,
    ::testing::Values(RingCase{"Cube", [] { return ready(cube()); }}, RingCase{"BowTie", [] { return ready(bowTie()); }},
                      RingCase{"Fin", [] { return ready(fin()); }},
                      RingCase{"ValenceForty", [] { return fanOf(40); }},
                      RingCase{"BrokenFan", [] { return brokenFan(8, 3); }},
                      RingCase{"BrokenValenceForty", [] { return brokenFan(40, 30); }}),
    [](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

TEST(MeshOneRingGuardCases, HighValenceAndBrokenAdjacencyEnd)
{
    // The mesh is a temporary that dies with this statement, so the pointers returned must not be
    // followed; only their number is used.
    EXPECT_EQ(oneRing(&fanOf(40)->vert[0]).size(), 40u);
    // The list keeps both meshes alive for the whole loop, as the pointers in the ring need.
    for (const auto &broken : {brokenFan(8, 3), brokenFan(40, 30)}) {
        const std::vector<TVertex *> ring = oneRing(&broken->vert[0]);
        const std::set<TVertex *> distinct(ring.begin(), ring.end());
        EXPECT_LT(ring.size(), 5000u);
        EXPECT_GT(ring.size(), distinct.size()); // neighbours met again before the guard ends the walk
    }
    // The loop has 30 faces and as many neighbours, each given out up to four times before the
    // guard ends the walk: about 120 visits.
    EXPECT_GT(oneRing(&brokenFan(40, 30)->vert[0]).size(), 100u);
}

// ---- the one-ring walk against the position walk it replaced ----

namespace {

// The ring walk of the position type (start, search for a border, border count over the
// vertex-face list, neighbour map) and the guard of traverseOneRingVertex as first written,
// element by element through the accessors: the reference every vertex's walk must match.
namespace positionwalk {

// A face, an edge of it and the end of that edge the position stands on. Turning around a vertex
// changes f and z and leaves v alone.
struct P
{
    TFace *f;
    int z;
    TVertex *v;
    bool operator==(const P &o) const { return f == o.f && z == o.z && v == o.v; }
};

// Stands on the edge that arrives at v: for corner 0 that is edge 2, which runs from corner 2 to
// corner 0. If v is a corner twice, the first one counts; if it is none, z stays -1 and the caller
// has to check it before using the position.
P at(TFace *f, TVertex *v)
{
    P p{f, -1, v};
    for (int i = 0; i < 3; ++i)
        if (f->V(i) == v) {
            p.z = (i + 2) % 3;
            break;
        }
    return p;
}
// A border edge is linked to its own face. A null face counts as a border, which stops a search
// there; missing links count as none, as MeshPos.BorderEdgeBehaviour expects of the position type.
bool isBorder(const P &p)
{
    if (!p.f)
        return true;
    if (!p.f->hasFFAdjacency())
        return false;
    return p.f->FFp(p.z) == p.f;
}
// Goes to the other edge of the face at v. Standing on corner 0 with z = 2, corner (2 + 1) % 3 = 0
// is v, so z becomes 0; from z = 0 corner 1 is not v, so z goes back to 2.
void flipE(P &p) { p.z = p.f->V((p.z + 1) % 3) == p.v ? (p.z + 1) % 3 : (p.z + 2) % 3; }
void flipF(P &p)
{
    // Both halves of the link are read from the old face with the old edge, so the face has to be
    // replaced last.
    TFace *g = p.f->FFp(p.z);
    p.z = p.f->FFi(p.z);
    p.f = g;
}
// The far end of the edge: edge z runs from corner z to the one after, and whichever of them is
// not v is returned.
TVertex *vFlip(const P &p) { return p.f->V(p.z) == p.v ? p.f->V((p.z + 1) % 3) : p.f->V(p.z); }
// Turns around v, first over the edge and then to the next one, until an edge has no neighbour.
// The limit is for broken links that lead into a loop without the start in it. On failure p stays
// wherever the search stopped, so the caller must keep a copy.
bool findBorder(P &p)
{
    const P start = p;
    int steps = 0;
    while (!isBorder(p)) {
        flipF(p);
        flipE(p);
        if (++steps > 5000 || p == start)
            return false;
    }
    return true;
}

// Gives the neighbours of the centre in the order of the position walk. It starts at a border if
// turning finds one, then either turns from face to face or, where several open fans meet, runs
// over a sorted map of neighbours. The guard on repeats applies to both ways.
std::vector<TVertex *> ring(TVertex *centre)
{
    std::vector<TVertex *> out;
    if (!centre->hasVFAdjacency() || !centre->VFp())
        return out;
    P p = at(centre->VFp(), centre);
    // The first face does not hold the centre, which breakOneLink can bring about, so there is no
    // edge to start from.
    if (p.z < 0)
        return out;
    TVertex *ringStart = vFlip(p);
    const P saved = p;
    const bool onBorder = findBorder(p);
    // Without a border the ring starts where the position stood before the search.
    if (!onBorder) {
        p = saved;
        ringStart = vFlip(p);
    }
    int borderEdges = 0;
    std::map<TVertex *, TFace *> neighbours;
    // Calls visit with both centre edges of each face in the vertex-face list. The list may be
    // circular or lead to faces without the centre: the guard ends the first, and the test of q.z
    // passes over the second.
    const auto centreEdges = [&](const std::function<void(const P &, TFace *)> &visit) {
        TFace *f = centre->VFp();
        int z = centre->VFi();
        for (int guard = 0; f && z >= 0 && z < 3 && guard++ <= 5000;) {
            P q = at(f, centre);
            for (int k = 0; k < 2 && q.z >= 0; ++k) {
                visit(q, f);
                flipE(q);
            }
            // Fetched before z changes, as it belongs to the old corner.
            TFace *next = f->VFp(z);
            z = f->VFi(z);
            f = next;
        }
    };
    centreEdges([&](const P &q, TFace *) { borderEdges += isBorder(q) ? 1 : 0; });
    // One open fan has two border edges at the centre, so more than two mean several open fans. A
    // closed fan beside an open one also gives only two, and then just the fan the walk stands in
    // is covered.
    const bool mapMode = borderEdges > 2;
    if (mapMode)
        centreEdges([&](const P &q, TFace *f) { neighbours.emplace(vFlip(q), f); });
    auto cursor = neighbours.begin();
    const auto standOnEntry = [&] {
        if (cursor == neighbours.end())
            return;
        // The position at the entry's face may be on either of its two centre edges; if the far
        // end is not the entry's vertex, it is the other edge.
        P q = at(cursor->second, centre);
        if (vFlip(q) != cursor->first)
            flipE(q);
        p = q;
    };
    if (mapMode)
        standOnEntry();
    bool borderReached = false, finished = false;
    std::vector<std::pair<TVertex *, int>> seen;
    int visits = 0;
    // Three ways to end: the map is used up, the far border of an open fan has been given out, or
    // the first neighbour comes round again. The last compares the vertex and not the position.
    do {
        TVertex *n = vFlip(p);
        auto it = std::find_if(seen.begin(), seen.end(), [n](const auto &s) { return s.first == n; });
        if (it == seen.end())
            it = seen.insert(seen.end(), {n, 0});
        // Same limits as in guardedRingByList: the fifth meeting ends the walk without giving the
        // vertex out again.
        if (++it->second >= 5 || visits >= 5000)
            break;
        ++visits;
        out.push_back(n);
        if (mapMode) {
            if (cursor != neighbours.end())
                ++cursor;
            standOnEntry();
        } else if (borderReached) {
            // The neighbour on the far border was reached in the round before and given out in
            // this one, so only now is the walk done. Three faces in an open fan thus give four
            // neighbours.
            finished = onBorder;
        } else {
            // The opposite order to findBorder, so the walk turns away from the border found
            // there. On the last face the flip over the border edge stays in place, and isBorder
            // then reports the end.
            flipE(p);
            flipF(p);
            borderReached = onBorder && isBorder(p);
        }
    } while (mapMode ? cursor != neighbours.end() : onBorder ? !finished : vFlip(p) != ringStart);
    return out;
}

} // namespace positionwalk

// n x n vertices, two faces a cell; with wrap, the last row and column join the first (a torus).
std::shared_ptr<Mesh> gridOf(int n, bool wrap)
{
    std::vector<Point3f> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            p.emplace_back(float(i), float(j), 0.0f);
    std::vector<int> c;
    // With n = 6 there are 36 cells and 72 faces when wrapped, 25 cells and 50 faces when not.
    const int cells = wrap ? n : n - 1;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            // The remainders take effect only in the last row and column of a wrapped grid. Those
            // faces stretch back across the whole grid, which does not matter to walks that read
            // links only.
            const int a = i * n + j, b = i * n + (j + 1) % n, d = ((i + 1) % n) * n + j,
                      e = ((i + 1) % n) * n + (j + 1) % n;
            c.insert(c.end(), {a, d, b, b, d, e});
        }
    return build(p, c);
}

// The grid with its faces in a shuffled order, so that the vertex-face lists run in no
// particular order around the fans.
std::shared_ptr<Mesh> shuffledGrid(int n, bool wrap, unsigned seed)
{
    auto g = gridOf(n, wrap);
    // The faces are kept as vertex indices, since pointers into the old mesh would be wrong in the
    // new one. Each triple keeps its corner order, so the winding stays consistent.
    std::vector<std::array<int, 3>> faces;
    for (TFace &f : g->face)
        faces.push_back({int(f.V(0)->Index()), int(f.V(1)->Index()), int(f.V(2)->Index())});
    // A given seed, so that a failure can be repeated.
    std::mt19937 rng(seed);
    std::shuffle(faces.begin(), faces.end(), rng);
    std::vector<Point3f> p;
    for (TVertex &v : g->vert)
        p.push_back(v.P());
    std::vector<int> c;
    for (const auto &f : faces)
        c.insert(c.end(), f.begin(), f.end());
    return build(p, c);
}

// Cells of fans, all around vertex 0: a closed fan of six, an open fan of three, a single face and
// a closed fan of four sharing nothing but the centre.
std::shared_ptr<Mesh> pinchedFans()
{
    // At vertex 0 the open fan and the single face bring two border edges each, four in all, so
    // the walk takes the neighbour map. It then finds 6 + 4 + 2 + 4 = 16 neighbours over all four
    // groups.
    std::vector<Point3f> p{{0, 0, 0}};
    for (int k = 0; k < 24; ++k)
        p.emplace_back(float(k), float(k % 5), 1.0f);
    std::vector<int> c;
    for (int k = 0; k < 6; ++k)
        c.insert(c.end(), {0, 1 + k, 1 + (k + 1) % 6});
    for (int k = 0; k < 3; ++k)
        c.insert(c.end(), {0, 7 + k, 8 + k});
    c.insert(c.end(), {0, 12, 13});
    for (int k = 0; k < 4; ++k)
        c.insert(c.end(), {0, 14 + k, 14 + (k + 1) % 4});
    return build(p, c);
}

// A closed and an open fan meeting at vertex 0, and a closed fan with one face turned over.
std::shared_ptr<Mesh> closedAndOpenFan()
{
    // Vertex 0 has only the two border edges of its open fan, which is not enough for the
    // neighbour map. The walk therefore stays in the fan that holds the vertex's first face, and
    // both walks must stay in the same one.
    std::vector<Point3f> p{{0, 0, 0}};
    for (int k = 0; k < 12; ++k)
        p.emplace_back(float(k), 1.0f, float(k % 3));
    std::vector<int> c;
    for (int k = 0; k < 5; ++k)
        c.insert(c.end(), {0, 1 + k, 1 + (k + 1) % 5});
    c.insert(c.end(), {0, 6, 7, 0, 7, 8});
    // vertex 9's closed fan, with its second face against the winding of the others
    c.insert(c.end(), {9, 10, 11, 9, 12, 11, 9, 12, 1, 9, 1, 10});
    return build(p, c);
}

// Faces with a corner twice, and a vertex of no face.
std::shared_ptr<Mesh> degenerateFaces()
{
    // Faces 2 and 3 are 0, 0, 1 and 2, 3, 3. In such a face the first matching corner decides
    // which edges count as those at the vertex. Vertex 4 has no face and must give an empty ring.
    return build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}, {2, 2, 0}},
                 {0, 1, 2, 1, 3, 2, 0, 0, 1, 2, 3, 3, 0, 2, 5});
}

// Six faces around vertex 0 whose far corners run twice around vertices 1, 2, 3, the links
// chaining each face to the next both ways: a closed fan whose neighbours come again before it
// closes.
std::shared_ptr<Mesh> doubleCover()
{
    auto m = ready(build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}},
                         {0, 1, 2, 0, 2, 3, 0, 3, 1, 0, 1, 2, 0, 2, 3, 0, 3, 1}));
    // Edge 2 of each face is joined to edge 0 of the next, and the sixth face to the first. The
    // ring is over when the first neighbour comes again, so it gives three vertices although the
    // fan has six faces.
    for (int k = 0; k < 6; ++k) {
        TFace &f = m->face[size_t(k)], &g = m->face[size_t((k + 1) % 6)];
        f.FFp(2) = &g;
        f.FFi(2) = 0;
        g.FFp(0) = &f;
        g.FFi(0) = 2;
    }
    return m;
}

// Compares the whole visiting order, repeats included. ASSERT leaves only this function, so
// callers that loop have to ask HasFatalFailure before going on.
void expectEveryRingAgrees(Mesh &m, const std::string &what)
{
    for (TVertex &v : m.vert)
        ASSERT_EQ(oneRing(&v), positionwalk::ring(&v)) << what << ", vertex " << v.Index();
}

// The mesh must have a face: for an empty one the upper end size() - 1 would wrap round to a huge
// number.
TFace *randomFace(Mesh &m, std::mt19937 &rng)
{
    return &m.face[std::uniform_int_distribution<size_t>(0, m.face.size() - 1)(rng)];
}

int randomCorner(std::mt19937 &rng)
{
    return std::uniform_int_distribution<int>(0, 2)(rng);
}

// One of the ways links go wrong; every one leaves each link a face of the mesh (or the end of
// a vertex-face list), which the position walk follows without leaving the mesh.
void breakOneLink(Mesh &m, std::mt19937 &rng)
{
    // The draws follow a fixed order, so a seed stands for one kind of damage. An extra draw
    // anywhere in here changes all that come after it.
    TFace *f = randomFace(m, rng);
    const int e = randomCorner(rng);
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0: // across to any face and edge
        // Only this side is changed. The neighbour still points back here, so the link is no
        // longer mutual.
        f->FFp(e) = randomFace(m, rng);
        f->FFi(e) = randomCorner(rng);
        break;
    case 1: // a border that is none
        f->FFp(e) = f;
        f->FFi(e) = e;
        break;
    case 2: // the right face, the wrong edge
        // The new index is again 0 to 2. On a border the face stays its own neighbour and the edge
        // remains a border, since only the face is compared.
        f->FFi(e) = (f->FFi(e) + 1) % 3;
        break;
    case 3: { // two links re-paired with each other, both ways
        TFace *g = randomFace(m, rng);
        const int z = randomCorner(rng);
        // These two agree with each other afterwards, but the faces formerly linked to them still
        // point here.
        f->FFp(e) = g;
        f->FFi(e) = z;
        g->FFp(z) = f;
        g->FFi(z) = e;
        break;
    }
    case 4: // a vertex-face list cut short or sent elsewhere
        if (std::uniform_int_distribution<int>(0, 1)(rng)) {
            // Null with index -1 is how a list ends, so the faces behind this one are lost to the
            // vertex.
            f->VFp(e) = nullptr;
            f->VFi(e) = -1;
        } else {
            f->VFp(e) = randomFace(m, rng);
            f->VFi(e) = randomCorner(rng);
        }
        break;
    case 5: { // a vertex whose first face is another, maybe one without it
        TVertex &v = m.vert[std::uniform_int_distribution<size_t>(0, m.vert.size() - 1)(rng)];
        // If the face drawn does not hold the vertex, the walk has no edge to start from and must
        // give an empty ring.
        v.VFp() = randomFace(m, rng);
        v.VFi() = randomCorner(rng);
        break;
    }
    case 6: // a vertex-face list that comes back to its own face
        // A list of one face that never ends. The border count meets this face again until its
        // guard stops it, so a single border edge here is enough to switch to the neighbour map.
        f->VFp(e) = f;
        f->VFi(e) = e;
        break;
    }
}

class OneRingAgreesWithThePositionWalk : public ::testing::TestWithParam<RingCase>
{
};

} // namespace

TEST_P(OneRingAgreesWithThePositionWalk, OnTheMeshAsBuilt)
{
    auto m = GetParam().make();
    expectEveryRingAgrees(*m, "as built");
}

TEST_P(OneRingAgreesWithThePositionWalk, WithDeletedFacesLeftInPlace)
{
    auto m = GetParam().make();
    const size_t n = m->face.size();
    // First, middle and last slot, which differ from each other once there are more than two
    // faces: 0, 2 and 3 for four faces.
    for (size_t i : {size_t(0), n / 2, n - 1})
        if (n > 2 && !m->face[i].IsD())
            m->deleteFace(&m->face[i]);
    // Links set by hand, as in BrokenFan and DoubleCover, are replaced here by those that follow
    // from the corners.
    m->dirtyTopology(); // rebuilt without compacting
    expectEveryRingAgrees(*m, "deleted faces");
}

TEST_P(OneRingAgreesWithThePositionWalk, WithEachFaceFaceLinkBrokenInTurn)
{
    auto m = GetParam().make();
    std::mt19937 rng(11);
    for (TFace &f : m->face)
        for (int e = 0; e < 3; ++e) {
            // The old link is put back at the end of the round, so just one link is changed at any
            // time, besides those a case comes with.
            TFace *const g = f.FFp(e);
            const int z = f.FFi(e);
            // One round with a false border and two with a face and an edge drawn at random.
            for (int way = 0; way < 3; ++way) {
                if (way == 0) {
                    f.FFp(e) = &f; // a border that is none
                    f.FFi(e) = e;
                } else {
                    f.FFp(e) = randomFace(*m, rng);
                    f.FFi(e) = randomCorner(rng);
                }
                expectEveryRingAgrees(*m, "face " + std::to_string(f.Index()) + " edge " + std::to_string(e));
                // The failed ASSERT ended only the helper. Without the return, one fault would be
                // reported again for the links that follow.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            f.FFp(e) = g;
            f.FFi(e) = z;
        }
}

TEST_P(OneRingAgreesWithThePositionWalk, WithLinksBrokenAtRandom)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // A new mesh for each seed, because the breaks add up and are not undone.
        auto m = GetParam().make();
        std::mt19937 rng(seed);
        // Drawn from the same generator as the breaks, so the seed in the message is all it takes
        // to repeat a failure.
        const int breaks = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int k = 0; k < breaks; ++k)
            breakOneLink(*m, rng);
        expectEveryRingAgrees(*m, "seed " + std::to_string(seed));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The cases between them reach each way a walk can end: closed rings (Torus), borders (Grid), the
// neighbour map (BowTie, PinchedFans), the guard (BrokenFan) and a first neighbour that comes
// early (DoubleCover). The shuffled grids vary which face a vertex's list begins with.
INSTANTIATE_TEST_SUITE_P(
    Meshes, OneRingAgreesWithThePositionWalk,
    ::testing::Values(RingCase{"Tetrahedron", [] { return ready(tetrahedron()); }},
                      RingCase{"Cube", [] { return ready(cube()); }},
                      RingCase{"Torus", [] { return ready(gridOf(6, true)); }},
                      RingCase{"ShuffledTorus", [] { return ready(shuffledGrid(5, true, 3)); }},
                      RingCase{"Grid", [] { return ready(gridOf(6, false)); }},
                      RingCase{"ShuffledGrid", [] { return ready(shuffledGrid(6, false, 5)); }},
                      RingCase{"Hexagon", [] { return ready(hexagon()); }},
                      RingCase{"BowTie", [] { return ready(bowTie()); }},
                      RingCase{"Fin", [] { return ready(fin()); }},
                      RingCase{"PinchedFans", [] { return ready(pinchedFans()); }},
                      RingCase{"ClosedAndOpenFan", [] { return ready(closedAndOpenFan()); }},
                      RingCase{"DegenerateFaces", [] { return ready(degenerateFaces()); }},
                      RingCase{"ValenceSeventy", [] { return fanOf(70); }},
                      RingCase{"BrokenFan", [] { return brokenFan(8, 3); }},
                      RingCase{"DoubleCover", doubleCover}),
    [](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

TEST(OneRingAgreesWithThePositionWalkCases, WithoutVertexFaceLinksNothingIsVisited)
{
    auto m = ready(gridOf(4, false));
    // The face-face links remain, but a walk gets its first face from the vertex. Both walks must
    // ask whether that adjacency is there before reading it.
    m->vert.DisableVFAdjacency();
    for (TVertex &v : m->vert) {
        EXPECT_TRUE(oneRing(&v).empty());
        EXPECT_TRUE(positionwalk::ring(&v).empty());
    }
}
