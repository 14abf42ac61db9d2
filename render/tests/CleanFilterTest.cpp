// Clean filter measures and repairs against brute-force checks over the face list.
#include "CleanFilterFixtures.h"
#include "foundation/Notify.h"
#include "mesh/MeshAllocator.h"
#include "mesh/TopologyFilter.h"
#include "mesh/TraverseUtil.h"
#include "meshproc/CleanFilter.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using core::CleanFilter;
using namespace cleantest;

// Holds a factory instead of a mesh, because the measures change selection flags and a shared mesh
// would carry them from test to test.
struct NamedMesh
{
    const char *name;
    std::function<MeshPtr()> make;
};

// The list mixes closed, open, pinched, non-orientable and non-manifold shapes. The measures below
// are compared with counts taken from the face list, so an added mesh needs no expected numbers of
// its own.
const std::vector<NamedMesh> &cleanFixtureTable()
{
    static const std::vector<NamedMesh> table{
        {"Triangle", [] { return withTopology(meshtest::triangle()); }},
        {"Tetrahedron", [] { return withTopology(meshtest::tetrahedron()); }},
        {"Cube", [] { return withTopology(meshtest::cube()); }},
        {"BowTie", [] { return withTopology(meshtest::bowTie()); }},
        {"Fin", [] { return withTopology(meshtest::fin()); }},
        {"Hexagon", [] { return withTopology(meshtest::hexagon()); }},
        {"TwoCones", twoCones},
        {"FanAndCone", fanAndCone},
        {"Torus", [] { return torus(); }},
        {"Icosahedron", [] { return icosahedron(); }},
        {"Moebius", [] { return moebius(); }},
    };
    return table;
}

class CleanMeasures : public ::testing::TestWithParam<NamedMesh>
{
};

TEST_P(CleanMeasures, EdgesNonManifoldEdgesAndComponentsMatchTheFaceList)
{
    MeshPtr m = GetParam().make();
    // Maps each vertex pair to the number of faces that use it. One use makes a border edge, two
    // an inner edge, more than two a non-manifold edge.
    const auto use = edgeUse(*m);
    int border = 0, nonManifold = 0;
    for (const auto &e : use) {
        border += e.second == 1;
        nonManifold += e.second > 2;
    }
    // Starting at -1, an output that is never written cannot pass for a count.
    int total = -1, borderCounted = -1;
    CleanFilter::CountEdges(*m, total, borderCounted);
    EXPECT_EQ(total, int(use.size()));
    // The edge walk meets an edge of three faces more than once; elsewhere it agrees.
    int walked = 0;
    TraverseUtil::walkEdges(*m, false, [&walked](core::TFace *, int) { ++walked; });
    if (nonManifold == 0) {
        EXPECT_EQ(walked, total);
    }
    EXPECT_EQ(borderCounted, border);
    EXPECT_EQ(CleanFilter::CountNonManifoldEdgeFF(*m, false), nonManifold);
    CleanFilter::ComponentList list;
    EXPECT_EQ(CleanFilter::ConnectedComponents(*m, list), componentsByFaces(*m));
    int faces = 0, perRegion = 0;
    // A list entry pairs a number of faces with a face inside that component. The numbers must add
    // up to fn, and the per-component counts of non-manifold edges to the count for the whole
    // mesh, so nothing is missed or counted twice.
    for (const auto &c : list) {
        faces += c.first;
        perRegion += core::TopologyFilter::CountNonManifoldEdge(m.get(), c.second);
    }
    EXPECT_EQ(perRegion, nonManifold);
    EXPECT_EQ(faces, m->fn);
    // By now the components have been visited in turn, so an unselected face would be one that no
    // component reached.
    for (core::TFace &f : m->face)
        EXPECT_TRUE(f.IsS());
    // The face-list count of holes is compared for meshes without pinched vertices. The three
    // named fixtures have two border loops through one vertex, and a later test fixes their count
    // at 2.
    if (nonManifold == 0 && std::string(GetParam().name) != "TwoCones" && std::string(GetParam().name) != "BowTie" &&
        std::string(GetParam().name) != "FanAndCone") {
        EXPECT_EQ(CleanFilter::CountHoles(*m), manifoldHolesByFaces(*m));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CleanMeasures, ::testing::ValuesIn(cleanFixtureTable()),
                         [](const ::testing::TestParamInfo<NamedMesh> &i) { return std::string(i.param.name); });

// Faces that repeat the three vertices of an earlier face, or name one vertex twice.
std::pair<int, int> duplicateAndDegenerateByFaces(Mesh &m)
{
    std::set<std::array<int, 3>> seen;
    int duplicates = 0, degenerate = 0;
    for (auto f : liveFaces(m)) {
        // Sorting makes the key independent of winding and starting corner. It also puts equal
        // indices side by side, so comparing the two neighbouring pairs is enough to find a
        // degenerate face.
        std::sort(f.begin(), f.end());
        // insert reports false for a key already present, so the first copy is not counted: three
        // copies of a face give 2 duplicates.
        duplicates += !seen.insert(f).second;
        degenerate += f[0] == f[1] || f[1] == f[2];
    }
    return {duplicates, degenerate};
}

TEST(CleanFilterRepairs, EachRepairRemovesExactlyItsDefect)
{
    const float nan = std::nanf("");
    const std::vector<Point3f> square{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {nan, 0, 0}};
    // (0,1,2) three times in two windings, (1,3,2) once, a degenerate (1,1,3), a collinear
    // (0,1,4) and one on the non-finite vertex 5.
    const auto make = [&] { return meshOf(square, {0, 1, 2, 2, 1, 0, 1, 2, 0, 1, 3, 2, 1, 1, 3, 0, 1, 4, 3, 5, 2}); };
    MeshPtr m = make();
    // For this mesh the pair is {2, 1}: two further copies of (0,1,2), and the face (1,1,3).
    const auto brute = duplicateAndDegenerateByFaces(*m);
    EXPECT_EQ(CleanFilter::RemoveDuplicateFace(*m), brute.first);
    EXPECT_EQ(duplicateAndDegenerateByFaces(*m).first, 0);
    // The mesh is rebuilt before each repair, so that a defect is still there when its own filter
    // runs and the counts do not depend on the order.
    m = make();
    EXPECT_EQ(CleanFilter::RemoveDegenerateFace(*m), brute.second);
    EXPECT_EQ(duplicateAndDegenerateByFaces(*m).second, 0);
    m = make();
    // The face on the non-finite vertex goes first, which keeps it out of the area test. The
    // expected 2 then covers just the two flat faces.
    m->deleteFace(&m->face[6]);
    // The degenerate face and the collinear one.
    EXPECT_EQ(CleanFilter::RemoveZeroAreaFace(*m), 2);
    m = make();
    EXPECT_EQ(CleanFilter::RemoveDegenerateVertex(*m), 1);
    // Removing vertex 5 takes its one face with it, so 6 of the 7 faces remain. The duplicates and
    // flat faces are not this filter's concern.
    EXPECT_EQ(m->fn, 6);

    MeshPtr fin = withTopology(meshtest::fin());
    EXPECT_EQ(CleanFilter::RemoveNonManifoldFace(*fin), 1);
    for (const auto &e : edgeUse(*fin))
        EXPECT_LE(e.second, 2);

    // Two copies of a point a last bit apart merge only within a radius.
    MeshPtr close = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {std::nextafter(1.0f, 2.0f), 0, 0}, {1, 1, 0}},
                           {0, 1, 2, 3, 4, 2});
    // The two points differ by about 1.2e-7 in x. Comparing for equality keeps them apart, while a
    // radius of 0.001 joins them.
    EXPECT_EQ(CleanFilter::RemoveDuplicateVertex(*close, true), 0);
    EXPECT_EQ(CleanFilter::MergeCloseVertex(*close, 0.001f), 1);
}

// The expected values follow from V - E + F + holes = 2 - 2g. The icosahedron gives 12 - 30 + 20 =
// 2, so g = 0; a torus gives 0, so g = 1. The hexagon is a disc, 1 plus one border loop, which is
// 2 and again g = 0.
TEST(CleanFilterGenus, TorusOneSphereZeroOpenPiecesZero)
{
    EXPECT_EQ(CleanFilter::MeshGenus(*torus()), 1);
    EXPECT_EQ(CleanFilter::MeshGenus(*icosahedron()), 0);
    EXPECT_EQ(CleanFilter::MeshGenus(*withTopology(meshtest::cube())), 0);
    EXPECT_EQ(CleanFilter::MeshGenus(*withTopology(meshtest::hexagon())), 0);
}

TEST(CleanFilterRegular, ValenceSixTorusIsRegularTheIcosahedronIsNot)
{
    // Both flags start opposite to the values expected for the torus, so the checks fail if the
    // call leaves either unwritten.
    bool regular = false, semi = true;
    CleanFilter::IsRegularMesh(*torus(), regular, semi);
    EXPECT_TRUE(regular);
    EXPECT_FALSE(semi);
    CleanFilter::IsRegularMesh(*icosahedron(), regular, semi);
    // The icosahedron has five faces at each vertex instead of six. Its semi flag is left
    // unchecked.
    EXPECT_FALSE(regular);
    // Border vertices never make a mesh irregular.
    CleanFilter::IsRegularMesh(*withTopology(meshtest::triangle()), regular, semi);
    EXPECT_TRUE(regular);
}

TEST(CleanFilterNonManifoldEdge, FinSelectsTheEdgeVerticesAndItsThreeFaces)
{
    MeshPtr m = withTopology(meshtest::fin());
    // Vertex 2 lies off the shared edge and is selected beforehand. It must end up unselected, so
    // the filter has to clear the old vertex selection before marking the edge.
    m->vert[2].SetS();
    EXPECT_EQ(CleanFilter::CountNonManifoldEdgeFF(*m, true), 1);
    // The shared edge runs between vertices 0 and 1, hence the expected selection v < 2. The other
    // three vertices are the outer corners of the three faces.
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(m->vert[size_t(v)].IsS(), v < 2) << v;
    for (core::TFace &f : m->face)
        EXPECT_TRUE(f.IsS());
}

TEST(CleanFilterOrientation, ClosedOrientedMeshStaysAsItIs)
{
    MeshPtr m = icosahedron();
    const auto before = liveFaces(*m);
    bool oriented = false, orientable = false;
    CleanFilter::OrientCoherentlyMesh(*m, oriented, orientable);
    EXPECT_TRUE(oriented);
    EXPECT_TRUE(orientable);
    // The comparison includes the corner order, so even a rotation of a face's corners would fail.
    EXPECT_EQ(liveFaces(*m), before);
}

TEST(CleanFilterOrientation, FlippedFacesAreTurnedBack)
{
    MeshPtr m = torus();
    // Swapping two corners reverses the winding, so the face then runs along its shared edges in
    // the same direction as its neighbours.
    for (int i : {3, 17, 40})
        std::swap(m->face[size_t(i)].V(0), m->face[size_t(i)].V(1));
    // Edge numbers within a face follow its corner order, so the swaps above leave the stored
    // adjacency wrong. It has to be marked stale before the filter walks across faces.
    m->dirtyTopology();
    // Confirms that the damage shows in the face list. Without this the final check would prove
    // nothing.
    ASSERT_FALSE(coherentByFaces(*m));
    bool oriented = true, orientable = false;
    CleanFilter::OrientCoherentlyMesh(*m, oriented, orientable);
    // oriented tells how the mesh was on entry, so it is false here even though the faces are
    // coherent once the call returns.
    EXPECT_FALSE(oriented);
    EXPECT_TRUE(orientable);
    EXPECT_TRUE(coherentByFaces(*m));
}

TEST(CleanFilterOrientation, MoebiusStripIsReportedNotOrientable)
{
    MeshPtr m = moebius();
    bool oriented = true, orientable = true;
    CleanFilter::OrientCoherentlyMesh(*m, oriented, orientable);
    // Going once round the strip returns to the first face with the opposite winding, so no choice
    // of flips can satisfy all shared edges.
    EXPECT_FALSE(orientable);
}

TEST(CleanFilterOrientation, NonManifoldMeshIsLeftAloneWithItsMessage)
{
    MeshPtr m = withTopology(meshtest::fin());
    const auto before = liveFaces(*m);
    bool oriented = false, orientable = false;
    const std::string log = captureDebugLines([&] { CleanFilter::OrientCoherentlyMesh(*m, oriented, orientable); });
    // The leading spaces belong to the text searched for. Changing the wording or indentation of
    // the message breaks this test.
    EXPECT_NE(log.find("    Mesh : not 2-manifold faces, Orientability requires manifoldness"), std::string::npos);
    EXPECT_FALSE(oriented);
    EXPECT_FALSE(orientable);
    EXPECT_EQ(liveFaces(*m), before);
}

TEST(CleanFilterOrientation, FlipMeshSwapsTheFirstTwoCornersOfTheChosenFaces)
{
    MeshPtr m = withTopology(meshtest::cube());
    const auto before = liveFaces(*m);
    m->face[4].SetS();
    CleanFilter::FlipMesh(*m, true);
    auto after = liveFaces(*m);
    // With true the selected face 4 alone changes, its first two corners exchanged. The other
    // faces must match the list taken before.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], (i == 4 ? std::array<int, 3>{before[i][1], before[i][0], before[i][2]} : before[i]));
    CleanFilter::FlipMesh(*m, false);
    after = liveFaces(*m);
    // The second call flips all faces. Face 4 has then been flipped twice and is back to its old
    // order, while face 0 has been flipped once.
    EXPECT_EQ(after[4], before[4]);
    EXPECT_EQ(after[0], (std::array<int, 3>{before[0][1], before[0][0], before[0][2]}));
}

// The greedy clustering over all pairs, in container order.
std::vector<Point3f> clusteredByPairs(std::vector<Point3f> p, float radius, int &moved)
{
    // A point is marked once it becomes a centre or is moved onto one, so a moved point does not
    // become a centre. With radius 1, points at 0, 0.9 and 1.8 give one move: 0.9 goes to 0, and
    // 1.8 stays because it is measured from 0.
    std::vector<char> visited(p.size(), 0);
    moved = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (visited[i])
            continue;
        visited[i] = 1;
        for (size_t j = 0; j < p.size(); ++j)
            if (!visited[j] && (p[j] - p[i]).squaredNorm() < radius * radius) {
                // The comparison is strict, so a point at exactly the radius stays. A NaN distance
                // compares false and moves nothing.
                visited[j] = 1;
                p[j] = p[i];
                ++moved;
            }
    }
    return p;
}

TEST(CleanFilterCluster, SpatialHashGivesTheAllPairsResult)
{
    // A fixed seed repeats the same points from run to run, so a failing index can be looked up
    // again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::vector<Point3f> p(600);
    for (Point3f &q : p)
        q = Point3f(coord(rng), coord(rng), coord(rng));
    // 600 points in a cube of volume 8 are 75 per unit volume. A ball of radius 0.3 then holds
    // about 8 of them, one of radius 0.1 about 0.3, and at 0.02 neighbours are rare.
    for (float radius : {0.02f, 0.1f, 0.3f}) {
        auto m = std::make_shared<Mesh>();
        m->addVertex(p);
        int expected = 0;
        // Because the first centre in container order wins, the hash has to visit points in that
        // order too. Positions are compared exactly, as a moved point takes over its centre's
        // coordinates.
        const auto want = clusteredByPairs(p, radius, expected);
        EXPECT_EQ(CleanFilter::ClusterVertex(*m, radius), expected) << radius;
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_EQ(m->vert[i].P(), want[i]) << radius << " " << i;
    }
}

TEST(CleanFilterCluster, BadRadiiAndNonFinitePositionsMoveNothing)
{
    auto m = std::make_shared<Mesh>();
    const float nan = std::nanf("");
    // The first two points coincide, so a zero radius that still merged would show up. With radius
    // 1 that pair gives the single move, and the NaN and infinite points stay out.
    m->addVertex(std::vector<Point3f>{{0, 0, 0}, {0, 0, 0}, {nan, 0, 0}, {INFINITY, 0, 0}});
    for (float radius : {0.0f, -1.0f, nan, float(INFINITY)})
        EXPECT_EQ(CleanFilter::ClusterVertex(*m, radius), 0);
    EXPECT_EQ(CleanFilter::ClusterVertex(*m, 1.0f), 1);
    EXPECT_EQ(CleanFilter::ClusterVertex(*std::make_shared<Mesh>(), 1.0f), 0);
}

TEST(CleanFilterMerge, DuplicateVertexDropsDegenerateFacesAndDuplicateEdges)
{
    // Two copies of one corner: merging makes the sliver (0, 1, 3) degenerate.
    MeshPtr m = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2, 0, 1, 3});
    auto e = core::MeshAllocator::AddEdges(*m, 3);
    e[0].V(0) = &m->vert[0], e[0].V(1) = &m->vert[1];
    // The second edge repeats 0-1 the other way round, so removing duplicates must ignore
    // direction.
    e[1].V(0) = &m->vert[1], e[1].V(1) = &m->vert[0];
    e[2].V(0) = &m->vert[2], e[2].V(1) = &m->vert[2];
    EXPECT_EQ(CleanFilter::RemoveDuplicateVertex(*m, true), 1);
    // Vertex 3 merges into vertex 1, which turns (0,1,3) into a face with two equal corners. That
    // face is dropped and (0,1,2) remains.
    EXPECT_EQ(m->fn, 1);
    // The self-edge goes, and one of the two copies of 0-1.
    EXPECT_EQ(m->en, 1);
}

TEST(CleanFilterMerge, ProgressComesEveryThousandFaces)
{
    std::vector<Point3f> p;
    std::vector<int> c;
    // The 2500 triangles share no corners, so nothing merges and the result is 0 while the face
    // loop still runs its full length.
    for (int i = 0; i < 2500; ++i) {
        p.insert(p.end(), {{float(i), 0, 0}, {float(i), 1, 0}, {float(i) + 0.5f, 0, 1}});
        c.insert(c.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    MeshPtr m = meshtest::build(p, c);
    meshtest::ProgressRecorder recorder;
    EXPECT_EQ(CleanFilter::RemoveDuplicateVertexProgress(*m, true), 0);
    // Faces 0, 1000 and 2000 of 2500 are 0, 40 and 80 percent. The list holds one further 0 at its
    // start.
    EXPECT_EQ(recorder.take(), (std::vector<int>{0, 0, 40, 80}));
    m->addPara("UseProgress", false);
    CleanFilter::RemoveDuplicateVertexProgress(*m, true);
    // An empty list here also relies on take() having emptied the recorder above, or the four
    // earlier values would still be in it.
    EXPECT_TRUE(recorder.take().empty());
}

// Sliver (0, 1, 3) with vertex 3 just above the long side 0-1, under faces fanning from 3.
MeshPtr tVertexMesh()
{
    // Vertex 3 stands 0.01 above a side of length 2, a ratio of 200. The last face lies below that
    // side, so the side is shared by the sliver and a well-shaped triangle.
    return meshOf({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0.01f, 0}, {1, -1, 0}},
                  {0, 1, 3, 0, 3, 2, 3, 1, 2, 1, 0, 4});
}

// Twice the area over the squared longest side, which does not change with scale. The sliver gives
// 0.02 / 4 = 0.005, an equilateral triangle about 0.87. Without live faces the result is the start
// value 1e9.
float smallestQuality(Mesh &m)
{
    float q = 1e9f;
    for (core::TFace &f : m.face)
        if (!f.IsD()) {
            const Point3f a = f.P(0), b = f.P(1), c = f.P(2);
            const float l = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
            q = std::min(q, ((b - a) ^ (c - a)).norm() / l);
        }
    return q;
}

TEST(CleanFilterTVertex, CollapseMergesTheTVertexIntoTheNearerEnd)
{
    MeshPtr m = tVertexMesh();
    EXPECT_EQ(CleanFilter::RemoveTVertexByCollapse(*m, 40.0f, true), 1);
    EXPECT_EQ(m->vn, 4);
    // Moving vertex 3 onto an end of the long side flattens the sliver and one of the two upper
    // faces. Of four faces, one above and one below remain.
    EXPECT_EQ(m->fn, 2);
    for (const auto &e : edgeUse(*m))
        EXPECT_LE(e.second, 2);
    // A second run finds nothing to do, so the collapse leaves no new sliver behind.
    EXPECT_EQ(CleanFilter::RemoveTVertexByCollapse(*m, 40.0f, true), 0);
}

TEST(CleanFilterTVertex, FlipReplacesTheSliverByBetterTriangles)
{
    MeshPtr m = tVertexMesh();
    const float before = smallestQuality(*m);
    EXPECT_EQ(CleanFilter::RemoveTVertexByFlip(*m, 40.0f, false), 1);
    EXPECT_EQ(m->fn, 4);
    // Turning the long side 0-1 into 3-4 keeps four faces and raises the smallest value from 0.005
    // to about 0.495.
    EXPECT_GT(smallestQuality(*m), before);
    for (const auto &e : edgeUse(*m))
        EXPECT_LE(e.second, 2);
    // The two new faces must wind like their neighbours, which counting the uses of edges alone
    // would not show.
    EXPECT_TRUE(coherentByFaces(*m));
}

TEST(CleanFilterHoles, ManifoldBordersCountTheirLoops)
{
    // An icosahedron with two faces apart taken out: two holes.
    MeshPtr m = icosahedron();
    m->deleteFace(&m->face[0]);
    m->deleteFace(&m->face[10]);
    // Neighbours still link to the two deleted faces, so the mesh is marked dirty before its
    // borders are counted.
    m->dirtyMesh(0x7);
    EXPECT_EQ(manifoldHolesByFaces(*m), 2);
    EXPECT_EQ(CleanFilter::CountHoles(*m), 2);
    // The two holes balance the missing faces: 12 - 30 + 18 + 2 = 2, so the genus stays 0.
    EXPECT_EQ(CleanFilter::MeshGenus(*m), 0);
}

// Links that a face-face update never makes: the border step can run round a loop that
// does not hold its start.
MeshPtr staleRingMesh()
{
    MeshPtr m = withTopology(meshtest::fin());
    // The ring of the shared edge, A -> B -> C -> A, made A -> B -> C -> B.
    core::TFace &b = m->face[1], &c = m->face[2];
    // The shared edge is the one that links c to face 0, so it is found by its neighbour and not
    // by an assumed edge number. Adjacency must not be rebuilt after this, or the altered link
    // would be lost.
    for (int e = 0; e < 3; ++e)
        if (c.FFp(e) == &m->face[0]) {
            c.FFp(e) = &b;
            c.FFi(e) = 0;
        }
    return m;
}

// The last two make the border step run round without reaching its start vertex again.
TEST(CleanFilterHoles, NonManifoldStaleAndDegenerateBordersEndWithACount)
{
    for (const MeshPtr &m : {withTopology(meshtest::fin()), withTopology(meshtest::bowTie()), twoCones(),
                             fanAndCone(), staleRingMesh(), meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 0, 1})}) {
        const int holes = CleanFilter::CountHoles(*m);
        EXPECT_GE(holes, 1);
        // Counting twice shows that the first call leaves no marks on the mesh that change a later
        // result.
        EXPECT_EQ(CleanFilter::CountHoles(*m), holes);
    }
    // Two loops through one vertex are two holes.
    EXPECT_EQ(CleanFilter::CountHoles(*withTopology(meshtest::bowTie())), 2);
    EXPECT_EQ(CleanFilter::CountHoles(*twoCones()), 2);
    EXPECT_EQ(CleanFilter::CountHoles(*fanAndCone()), 2);
}

TEST(CleanFilterBadInput, EmptyDeletedAndStaleMeshesGiveDefinedCounts)
{
    auto empty = std::make_shared<Mesh>();
    int total = -1, border = -1;
    CleanFilter::CountEdges(*empty, total, border);
    EXPECT_EQ(total + border, 0);
    // The list starts with a stale entry, which must be cleared even though an empty mesh has no
    // components to report.
    CleanFilter::ComponentList list{{1, nullptr}};
    EXPECT_EQ(CleanFilter::ConnectedComponents(*empty, list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(CleanFilter::CountHoles(*empty), 0);
    EXPECT_EQ(CleanFilter::MeshGenus(*empty), 0);
    EXPECT_EQ(CleanFilter::CountNonManifoldEdgeFF(*empty, true), 0);
    EXPECT_EQ(CleanFilter::countNonManifoldVertices(*empty), 0);
    EXPECT_EQ(CleanFilter::SplitNonManifoldVertex(*empty, 0.0f), 0);
    EXPECT_EQ(CleanFilter::RemoveDuplicateVertex(*empty, true), 0);
    EXPECT_EQ(CleanFilter::RemoveTVertexByCollapse(*empty, 40.0f, true), 0);
    EXPECT_EQ(CleanFilter::keepLargestComponent(empty.get()), 0);

    // Deleted faces whose neighbours still point at them.
    MeshPtr holed = torus();
    // The faces are deleted without marking adjacency dirty, so walks across the remaining faces
    // run into deleted neighbours.
    for (int i : {0, 1, 30})
        holed->deleteFace(&holed->face[size_t(i)]);
    CleanFilter::CountEdges(*holed, total, border);
    EXPECT_GT(total, 0);
    EXPECT_EQ(CleanFilter::CountConnectedComponents(*holed), 1);
    // No value is expected from these two calls. They have to return despite the links to deleted
    // faces.
    CleanFilter::CountHoles(*holed);
    CleanFilter::countNonManifoldVertices(*holed);

    MeshPtr stale = staleRingMesh();
    EXPECT_GE(CleanFilter::CountNonManifoldEdgeFF(*stale, true), 1);
    CleanFilter::CountEdges(*stale, total, border);
    // Each of the three faces has two outer edges, which makes 6. The altered ring concerns the
    // shared edge and must not change that.
    EXPECT_EQ(border, 6);
    CleanFilter::countNonManifoldVertices(*stale);
    bool regular = false, semi = false;
    CleanFilter::IsRegularMesh(*stale, regular, semi);
    CleanFilter::NonManifoldVertexTest test;
    // The results are ignored here too. The vertex walk has to end although the ring no longer
    // leads back to its first face.
    for (core::TVertex &v : stale->vert)
        CleanFilter::IsNonManifoldVertex(&v, test);

    // A degenerate and a non-finite face among good ones.
    const float nan = std::nanf("");
    MeshPtr odd = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}}, {0, 1, 2, 0, 0, 1, 1, 3, 2});
    CleanFilter::CountEdges(*odd, total, border);
    EXPECT_EQ(CleanFilter::CountConnectedComponents(*odd), componentsByFaces(*odd));
    EXPECT_GE(CleanFilter::CountHoles(*odd), 1);
    // The finite points are at least 1 apart, and a distance to the NaN vertex is not below any
    // radius, so nothing moves.
    EXPECT_EQ(CleanFilter::ClusterVertex(*odd, 0.5f), 0);
}

} // namespace
