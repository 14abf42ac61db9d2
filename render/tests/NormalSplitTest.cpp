// Split normals of the pointer mesh and the index mesh against a brute-force grouping of
// each vertex's faces.
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/ZyMesh.h"
#include "mesh/ZyMeshNormalSplit.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplit2.h"
#include "mesh/TriAttribute.h"
#include "meshproc/NormalSplitFan.h"
#include "spatial/SpacePartition.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using core::Mesh;
using P3 = core::Point3<float>;

// Takes three vertex indices per face in one flat list, wound so that the normals point outward.
// The refresh runs last, once vertices and faces are both in place, because the splitters and
// bruteGroups read the face normals it leaves behind.
std::shared_ptr<Mesh> splitTestMesh(const std::vector<P3> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    m->dirtyMesh(0x7);
    return m;
}

// Unit cube of 8 shared vertices and 12 triangles. Four or five triangles meet at a corner, but
// the two halves of a side are coplanar, so a corner has three groups of faces and not one for
// each triangle.
std::shared_ptr<Mesh> splitCube()
{
    return splitTestMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                         {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                          1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
}

// Closed cylinder of the given segments and rings, outward, with a centre vertex on each cap;
// the side strip closes on itself at segment 0.
std::shared_ptr<Mesh> splitCylinder(int segments, int rings)
{
    // Vertices go in ring by ring from z = 0 to z = 1, so ring r starts at index r * segments.
    // With 24 segments and 3 rings the bottom rim is 0 to 23 and the top rim 72 to 95; the tests
    // address rim vertices by these numbers.
    std::vector<P3> pts;
    std::vector<int> tris;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double a = 2.0 * M_PI * s / segments;
            pts.push_back(P3(float(std::cos(a)), float(std::sin(a)), float(r) / float(rings)));
        }
    // The modulo closes the strip: with 24 segments, at(0, 24) is vertex 0 again, so the last quad
    // shares its edge with the first one and no duplicate vertices lie along the seam.
    auto at = [segments](int r, int s) { return r * segments + (s % segments); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            tris.insert(tris.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r + 1, s)});
    // The cap centres come after all rings, so they don't shift the ring indices: 96 and 97 for 24
    // segments and 3 rings.
    const int bottom = int(pts.size());
    pts.push_back(P3(0, 0, 0));
    const int top = int(pts.size());
    pts.push_back(P3(0, 0, 1));
    for (int s = 0; s < segments; ++s) {
        // The bottom cap runs from s + 1 back to s, the reverse of the top cap, so that its
        // normals point to -z, out of the cylinder.
        tris.insert(tris.end(), {bottom, at(0, s + 1), at(0, s)});
        tris.insert(tris.end(), {top, at(rings, s), at(rings, s + 1)});
    }
    return splitTestMesh(pts, tris);
}

// Sphere of unit radius with one vertex at each pole and rings - 1 circles between them.
// Neighbouring vertices are 180 / rings degrees apart from pole to pole and 360 / segments round
// the axis.
std::shared_ptr<Mesh> splitSphere(int segments, int rings)
{
    std::vector<P3> pts{P3(0, 0, 1)};
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double t = M_PI * r / rings, a = 2.0 * M_PI * s / segments;
            pts.push_back(P3(float(std::sin(t) * std::cos(a)), float(std::sin(t) * std::sin(a)), float(std::cos(t))));
        }
    const int south = int(pts.size());
    pts.push_back(P3(0, 0, -1));
    // Circles count from r = 1 because index 0 is the north pole, so at(1, 0) is vertex 1. The
    // modulo closes each circle as in splitCylinder.
    auto at = [segments](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    std::vector<int> tris;
    for (int s = 0; s < segments; ++s) {
        tris.insert(tris.end(), {0, at(1, s), at(1, s + 1)});
        tris.insert(tris.end(), {south, at(rings - 1, s + 1), at(rings - 1, s)});
    }
    // Quads lie only between two circles; the loop above has already closed both poles with single
    // triangles.
    for (int r = 1; r < rings - 1; ++r)
        for (int s = 0; s < segments; ++s)
            tris.insert(tris.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)});
    return splitTestMesh(pts, tris);
}

// A fan of n faces round the origin; outer points on the unit circle, lifted to z = lift(angle).
template <typename Lift>
std::shared_ptr<Mesh> splitFan(int n, bool closed, Lift lift)
{
    // Vertex 0 is the centre and is corner 0 of every face, and face i lies between outer points i
    // and i + 1. Tests choose start faces by that numbering.
    std::vector<P3> pts{P3(0, 0, 0)};
    // An open fan needs one outer point more than it has faces: 5 faces over the half circle use 6
    // points, 36 degrees apart. A closed fan of 8 uses 8 points, 45 degrees apart.
    const int outer = closed ? n : n + 1;
    const double span = closed ? 2.0 * M_PI : M_PI;
    for (int i = 0; i < outer; ++i) {
        const double a = span * i / n;
        pts.push_back(P3(float(std::cos(a)), float(std::sin(a)), float(lift(a))));
    }
    std::vector<int> tris;
    // The modulo wraps only when the fan is closed. For n = 8 the last face gets (7 + 1) % 8 = 0
    // and returns to vertex 1; for an open n = 5 it gets 5 % 6 = 5 and ends at vertex 6.
    for (int i = 0; i < n; ++i)
        tris.insert(tris.end(), {0, 1 + i, 1 + (i + 1) % outer});
    return splitTestMesh(pts, tris);
}

// Groups of the faces round a vertex joined across smooth edges at the vertex.
std::vector<P3> bruteGroups(Mesh &m, int vertex, double feature)
{
    // Scans the whole face list instead of walking from face to face, so the result depends
    // neither on the adjacency nor on the start face that the splitters use. Deleted faces are
    // left out.
    core::TVertex *v = &m.getVertexList()[size_t(vertex)];
    std::vector<core::TFace *> fan;
    for (auto &f : m.getFaceList())
        if (!f.IsD() && (f.V(0) == v || f.V(1) == v || f.V(2) == v))
            fan.push_back(&f);
    // Union-find over positions in fan: every face starts as its own root, and joining two faces
    // hangs one root under the other.
    std::vector<size_t> root(fan.size());
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](size_t i) {
        while (root[i] != i)
            i = root[i];
        return i;
    };
    for (size_t i = 0; i < fan.size(); ++i)
        for (size_t j = i + 1; j < fan.size(); ++j) {
            // Counts the corners two faces have in common besides v itself. Exactly one means that
            // they share an edge through v; faces that touch only at v give 0 and must stay apart.
            int shared = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    shared += fan[i]->V(a) == fan[j]->V(b) && fan[i]->V(a) != v;
            // Written as "not greater", so an edge at exactly the feature angle is smooth and
            // joins its faces. CreaseAtExactlyTheFeatureAngleIsNone depends on this.
            if (shared == 1 && !(normalsplitfan::angleBetween(fan[i]->N(), fan[j]->N()) > feature))
                root[find(i)] = find(j);
        }
    // Sums are kept at the root's index and normalised only at the end, so a face with a longer
    // areaVector counts for more in its group's normal.
    std::vector<P3> sums(fan.size());
    for (size_t i = 0; i < fan.size(); ++i)
        sums[find(i)] += normalsplitfan::areaVector(fan[i]->P(0), fan[i]->P(1), fan[i]->P(2));
    std::vector<P3> groups;
    // One root stands for one group, so this yields one normal per group, and an empty list for a
    // vertex without faces.
    for (size_t i = 0; i < fan.size(); ++i)
        if (find(i) == i)
            groups.push_back(sums[i].normalized());
    return groups;
}

// Compares without regard to order, because the order of the groups depends on the face where a
// walk starts. The arguments are copies since matches are removed from b.
bool sameNormals(std::vector<P3> a, std::vector<P3> b)
{
    if (a.size() != b.size())
        return false;
    for (const P3 &n : a) {
        auto it = std::find_if(b.begin(), b.end(), [&](const P3 &m) { return (m - n).norm() < 1e-4f; });
        if (it == b.end())
            return false;
        // A matched normal is taken out so that it can't serve twice: {x, x} against {x, y} fails
        // although each x has a partner.
        b.erase(it);
    }
    return true;
}

// Every vertex against the brute force: split exactly where there is more than one group; a
// lone group may show as a single normal (a closed fan with one crease).
void expectMatchesBruteForce(Mesh &m, const NormalSplit &split)
{
    // Uses the splitter's own feature angle for the brute force, so the check follows
    // setFeatureAngle. The map must be computed before the call, as nothing here triggers an
    // update.
    const auto &map = split.getSplitNormalsMap();
    for (int v = 0; v < int(m.getVertexList().size()); ++v) {
        const std::vector<P3> groups = bruteGroups(m, v, split.featureAngleRadians());
        auto it = map.find(v);
        // Fewer than two groups covers smooth vertices and vertices without faces. Such a vertex
        // may be absent from the map, but an entry that is present must still equal the groups.
        if (groups.size() < 2)
            EXPECT_TRUE(it == map.end() || sameNormals(it->second, groups)) << "vertex " << v;
        else
            EXPECT_TRUE(it != map.end() && sameNormals(it->second, groups)) << "vertex " << v;
    }
}

// Makes the given face the start of the vertex's fan. VFp and VFi belong together: VFi is the
// corner of VFp at which the vertex sits, so changing one alone would point at a different vertex.
// The face must contain the vertex.
void startFanAt(Mesh &m, int vertex, core::TFace *face)
{
    core::TVertex &v = m.getVertexList()[size_t(vertex)];
    v.VFp() = face;
    for (int i = 0; i < 3; ++i)
        if (face->V(i) == &v)
            v.VFi() = i;
}

// Runs 12 faces times 3 corners, 36 starts in all, so that the walk round a corner begins once in
// each of its faces. A walk that lost a group or counted the start group twice would show up for
// some of these starts.
TEST(NormalSplitShapes, CubeCornersSplitInThreeWhicheverFaceStarts)
{
    auto m = splitCube();
    NormalSplit *split = m->getNormalSplit();
    for (auto &f : m->getFaceList()) {
        for (int c = 0; c < 3; ++c) {
            const int v = int(f.V(c)->Index());
            startFanAt(*m, v, &f);
            // A fresh list for each start, so the count of 3 holds the result of this one call
            // only.
            std::vector<P3> normals;
            split->splitVertex(v, normals);
            EXPECT_EQ(normals.size(), 3u) << "vertex " << v << " face " << f.Index();
            EXPECT_TRUE(sameNormals(normals, bruteGroups(*m, v, split->featureAngleRadians())));
        }
    }
    // The splitVertex calls above fill only the caller's list; the map is filled here. The two
    // flags checked next show that the work is finished when dirty() returns.
    split->dirty();
    EXPECT_TRUE(split->isComputed());
    EXPECT_FALSE(split->isUpdating());
    EXPECT_EQ(split->getSplitNormalsMap().size(), 8u);
    expectMatchesBruteForce(*m, *split);
    // A corner is drawn with its own side's normal.
    for (auto &f : m->getFaceList())
        for (int c = 0; c < 3; ++c)
            EXPECT_LT((split->getNormal(f.V(c), &f) - f.N()).norm(), 1e-5f);
}

// With 24 segments neighbouring side facets differ by 15 degrees and stay joined, while cap and
// side meet at 90 degrees. Only the 2 * 24 = 48 rim vertices split, each into a cap and a side
// normal; inner rings and cap centres don't.
TEST(NormalSplitShapes, CylinderSplitsAtTheCapsAcrossTheSeam)
{
    auto m = splitCylinder(24, 3);
    NormalSplit *split = m->getNormalSplit();
    split->dirty();
    expectMatchesBruteForce(*m, *split);
    EXPECT_EQ(split->getSplitNormalsMap().size(), 48u);  // the two rims
    ASSERT_EQ(split->getSplitNormalsMap().count(0), 1u);  // on the seam
    EXPECT_EQ(split->getSplitNormalsMap().at(0).size(), 2u);
}

// The same sphere is smooth at the default angle and creased at 0 degrees. The angle is set
// through the mesh here, and the following dirty() has to pick it up.
TEST(NormalSplitShapes, SmoothSphereDoesNotSplit)
{
    auto m = splitSphere(16, 12);
    NormalSplit *split = m->getNormalSplit();
    split->dirty();
    EXPECT_TRUE(split->getSplitNormalsMap().empty());
    m->setFeatureAngle(0.0f);
    split->dirty();
    expectMatchesBruteForce(*m, *split);
    EXPECT_FALSE(split->getSplitNormalsMap().empty());
}

// At 90 degrees the cube's edges are not above the limit and nothing splits; at 89.9 all 8 corners
// do. Both angles run on one splitter, so the second pass also has to refill a map that the first
// left empty.
TEST(NormalSplitShapes, CreaseAtExactlyTheFeatureAngleIsNone)
{
    // All edges of a cube corner meet at exactly 90 degrees.
    auto m = splitCube();
    NormalSplit *split = m->getNormalSplit();
    for (float degrees : {90.0f, 89.9f}) {
        split->setFeatureAngle(degrees);
        split->dirty();
        expectMatchesBruteForce(*m, *split);
        EXPECT_EQ(split->getSplitNormalsMap().size(), degrees == 90.0f ? 0u : 8u) << degrees;
    }
}

// Angles as set and as read, with the number of split cube corners they give.
struct AngleCase
{
    // Degrees as passed to setFeatureAngle, which may lie outside one turn.
    float set;
    // Degrees as getFeatureAngle returns them: whole turns are taken off or added, so -30 reads as
    // 330 and 720 as 0.
    float stored;
    // Size of the split map of splitCube: 8 when the stored angle is below the cube's 90 degree
    // edges, else 0.
    size_t cubeCorners;
};

// Adds nothing to the base class; it only ties the AngleCase parameter to a suite name.
class NormalSplitAngles : public ::testing::TestWithParam<AngleCase>
{
};

TEST_P(NormalSplitAngles, StoredInRangeAndApplied)
{
    const AngleCase c = GetParam();
    auto m = splitCube();
    NormalSplit *split = m->getNormalSplit();
    split->setFeatureAngle(c.set);
    EXPECT_NEAR(split->getFeatureAngle(), c.stored, 1e-3f);
    split->dirty();
    EXPECT_EQ(split->getSplitNormalsMap().size(), c.cubeCorners);
    expectMatchesBruteForce(*m, *split);
}

// Two normals are at most 180 degrees apart, so neither 180 nor the 330 that -30 becomes can be
// exceeded, and no corner splits. 720 becomes 0, below the 90 degree edges, and all 8 split.
INSTANTIATE_TEST_SUITE_P(Table, NormalSplitAngles,
                         ::testing::Values(AngleCase{30.0f, 30.0f, 8}, AngleCase{-30.0f, 330.0f, 0},
                                           AngleCase{720.0f, 0.0f, 8}, AngleCase{180.0f, 180.0f, 0},
                                           AngleCase{0.0f, 0.0f, 8}));

// The lift puts the outer points on the planes z = y and z = -y, which meet at 90 degrees, so the
// fan has real creases at both sizes. An empty result at 30 therefore comes from the number of
// faces, and both mesh types must stop at the same number.
TEST(NormalSplitEdgeCases, TwentyNineFacesSplitThirtyDoNot)
{
    for (int n : {29, 30}) {
        auto m = splitFan(n, true, [](double a) { return std::fabs(std::sin(a)); });
        std::vector<P3> normals;
        m->getNormalSplit()->splitVertex(0, normals);
        EXPECT_EQ(normals.empty(), n == 30) << n;
        auto zy = ZyMesh::convertMesh(m.get());
        std::vector<P3> zyNormals;
        zy->getNormalSplit()->splitVertex(0, zyNormals);
        EXPECT_EQ(zyNormals.empty(), n == 30) << n;
    }
}

// The lifted point is number 4 of 8, at 180 degrees. Its edge bends by about 37 degrees and the
// edges on either side by about 26, so a feature angle between the two gives one crease. The faces
// are still connected the other way round the centre, which leaves one group.
TEST(NormalSplitEdgeCases, ClosedFanWithOneCreaseHasOneNormal)
{
    // Lifting one outer point makes its edge sharp and the edges beside it smooth.
    auto m = splitFan(8, true, [](double a) { return std::fabs(a - M_PI) < 1e-6 ? 0.35 : 0.0; });
    NormalSplit *split = m->getNormalSplit();
    // Start on a face away from the sharp edge so the crease is met inside the walk.
    startFanAt(*m, 0, &m->getFaceList()[0]);
    split->dirty();
    // Confirms the premise first: with more than one group the checks on a single normal below
    // would mean nothing.
    ASSERT_EQ(bruteGroups(*m, 0, split->featureAngleRadians()).size(), 1u);
    ASSERT_EQ(split->getSplitNormalsMap().count(0), 1u);
    const std::vector<P3> single = split->getSplitNormalsMap().at(0);
    ASSERT_EQ(single.size(), 1u);
    // Face 3 lies between 135 and 180 degrees, directly beside the crease, where a wrong choice of
    // normal would be most likely to show.
    core::TFace &f = m->getFaceList()[3];
    core::TVertex &v = m->getVertexList()[0];
    // With a single entry there is no side to choose, so the pointer mesh hands out the vertex's
    // own normal. The index mesh below differs: findNormal returns the stored single normal.
    EXPECT_EQ(split->getNormal(&v, &f), v.N());

    auto zy = ZyMesh::convertMesh(m.get());
    zy->getNormalSplit()->dirty();
    const auto &zyMap = zy->getNormalSplit()->getSplitNormalsMap();
    // The index mesh may leave such a vertex out of its map, so the entry is checked only if it
    // exists.
    if (zyMap.count(0)) {
        ASSERT_EQ(zyMap.at(0).size(), 1u);
        EXPECT_EQ(zy->getNormalSplit()->findNormal(0, 3), zyMap.at(0)[0]);
    }
}

// Faces 0 and 4 tilt by about 69 degrees against the three flat ones between them. Starting in the
// middle, at face 2, the walk meets a crease in both directions and a border behind each, and has
// to return three groups.
TEST(NormalSplitEdgeCases, BorderVertexWithCreasesOnBothSidesOfTheStart)
{
    // Five faces over a half circle; the outermost two are folded up.
    auto m = splitFan(5, false, [](double a) { return (a < 0.1 || a > M_PI - 0.1) ? 1.5 : 0.0; });
    startFanAt(*m, 0, &m->getFaceList()[2]);
    std::vector<P3> normals;
    m->getNormalSplit()->splitVertex(0, normals);
    ASSERT_EQ(normals.size(), 3u);
    EXPECT_LT((normals[0] - P3(0, 0, 1)).norm(), 1e-5f);  // the start group first
    EXPECT_TRUE(sameNormals(normals, bruteGroups(*m, 0, m->getNormalSplit()->featureAngleRadians())));
}

// Vertex 8 exists but has no faces, while -1 and 99 are outside the list. The three calls share
// one list, so none of them may append anything.
TEST(NormalSplitEdgeCases, EmptyMeshIsolatedVertexAndBadIndices)
{
    auto empty = std::make_shared<Mesh>();
    empty->getNormalSplit()->dirty();
    EXPECT_TRUE(empty->getNormalSplit()->getSplitNormalsMap().empty());
    auto m = splitCube();
    m->addVertex(P3(5, 5, 5));
    m->dirtyMesh(0x7);
    std::vector<P3> normals;
    for (int v : {8, -1, 99})
        m->getNormalSplit()->splitVertex(v, normals);
    EXPECT_TRUE(normals.empty());
    // Bad indices in the local updates must be skipped, and the isolated vertex 8 must not gain an
    // entry. No full update has run on this mesh, so the map has to stay empty.
    m->getNormalSplit()->dirtyLocalFace({-3, 500});
    m->getNormalSplit()->dirtyLocalVertex({-1, 8, 500});
    EXPECT_TRUE(m->getNormalSplit()->getSplitNormalsMap().empty());
}

// Checks the three partial updates against a full one: through faces, through vertices and through
// the selection. Each must also write or remove entries as vertices turn sharp or smooth again.
TEST(NormalSplitUpdates, LocalUpdateEqualsFullUpdate)
{
    auto m = splitSphere(24, 16);
    NormalSplit *split = m->getNormalSplit();
    split->dirty();
    // Pull a few vertices out to make sharp spikes.
    const std::vector<int> moved{40, 41, 100, 200};
    for (int i : moved)
        m->getVertexList()[size_t(i)].P() *= 1.6f;
    std::unordered_set<int> touched;
    // Face normals are refreshed before the splitter runs, because moving a vertex doesn't change
    // them and the grouping reads them. The same loop collects the faces with a moved corner, the
    // only ones whose normals change.
    for (auto &f : m->getFaceList()) {
        m->computeFaceNormal(&f);
        for (int i : moved)
            for (int c = 0; c < 3; ++c)
                if (int(f.V(c)->Index()) == i)
                    touched.insert(int(f.Index()));
    }
    split->dirtyLocalFace(touched);
    // A copy on purpose: the full update that follows replaces the contents it is compared with.
    const NormalSplit::SplitNormalsMap local = split->getSplitNormalsMap();
    EXPECT_FALSE(local.empty());
    split->dirty();
    // Exact equality, so the partial update must reach the same float values as the full one, not
    // just close ones.
    EXPECT_EQ(local, split->getSplitNormalsMap());

    // The same through the vertices and through the selection.
    std::set<int> around;
    // All corners of the changed faces, not just the moved vertices: a neighbour that stayed in
    // place still has changed faces in its fan.
    for (int f : touched)
        for (int c = 0; c < 3; ++c)
            around.insert(int(m->getFaceList()[size_t(f)].V(c)->Index()));
    for (int i : moved)
        m->getVertexList()[size_t(i)].P() /= 1.6f;
    for (auto &f : m->getFaceList())
        m->computeFaceNormal(&f);
    // The sphere is smooth again, so this update has to remove the old entries; one that only
    // added or replaced would leave them in the map.
    split->dirtyLocalVertex(around);
    EXPECT_TRUE(split->getSplitNormalsMap().empty());
    for (int i : moved)
        m->getVertexList()[size_t(i)].P() *= 1.6f;
    for (auto &f : m->getFaceList())
        m->computeFaceNormal(&f);
    // Selects the same vertices, so that dirtySelectedVertex has the same work to do as the update
    // through the set.
    for (int v : around)
        m->getVertexList()[size_t(v)].SetS();
    split->dirtySelectedVertex();
    EXPECT_EQ(local, split->getSplitNormalsMap());
}

// Only the 2 * 32 rim vertices split, but each recompute goes over 6434 vertices, which gives the
// reader time to fall into the middle of one. The first dirty() runs before the thread starts, so
// an entry for the rim exists from the first read.
TEST(NormalSplitUpdates, ReaderNeverSeesAHalfBuiltMap)
{
    auto m = splitCylinder(32, 200);
    NormalSplit *split = m->getNormalSplit();
    split->dirty();
    ASSERT_EQ(split->getSplitNormalsMap().size(), 64u);
    const int rim = 200 * 32 + 5;  // a top-rim vertex
    // vertexNormal is the fallback and differs clearly from both expected answers, so a read that
    // misses the rim's entry counts as wrong in both checks.
    const P3 up(0, 0, 1), side(1, 0, 0), vertexNormal(0.7f, 0, 0.7f);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i)
            split->dirty();
        done = true;
    });
    int reads = 0, wrong = 0;
    while (!done.load()) {
        ++reads;
        if ((split->getNormal(rim, up, vertexNormal) - up).norm() > 1e-4f)
            ++wrong;
        // Only z is checked: segment 5 of 32 faces about 56 degrees away from the x axis, so the
        // side normal isn't equal to side. It has z = 0, while the cap normal and the fallback
        // don't.
        if (std::fabs(split->getNormal(rim, side, vertexNormal).z()) > 1e-4f)
            ++wrong;
    }
    loader.join();
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
}

// Conversion must keep the vertex numbers, since the two maps are compared key by key. The sphere
// covers the case where both are empty.
TEST(ZyMeshNormalSplitShapes, CubeAndCylinderMatchThePointerMesh)
{
    for (auto m : {splitCube(), splitCylinder(24, 3), splitSphere(16, 12)}) {
        auto zy = ZyMesh::convertMesh(m.get());
        ZyMeshNormalSplit *split = zy->getNormalSplit();
        split->dirty();
        const auto &map = split->getSplitNormalsMap();
        m->getNormalSplit()->dirty();
        const auto &reference = m->getNormalSplit()->getSplitNormalsMap();
        ASSERT_EQ(map.size(), reference.size());
        for (const auto &entry : reference) {
            ASSERT_EQ(map.count(entry.first), 1u);
            EXPECT_TRUE(sameNormals(map.at(entry.first), entry.second));
        }
        // Every corner of a split vertex is drawn with its own side's normal.
        for (int f = 0; f < zy->getFNum(); ++f)
            for (int c = 0; c < 3; ++c) {
                // Entries with a single normal are left out, as there is no side to choose
                // between. For the others, findNormal has to agree with a direct pick by the
                // face's own normal.
                const int v = zy->getF(f).v[c];
                if (map.count(v) && map.at(v).size() > 1) {
                    EXPECT_LT((split->findNormal(v, f) - PickSplitNormal(map.at(v), zy->getF(f).getNorm(), P3())).norm(), 1e-6f);
                }
            }
    }
}

// NormalSplit2 keeps a list for each vertex instead of a map, so an empty list here corresponds to
// a missing key in the reference.
TEST(NormalSplit2Shapes, OpenMeshMeshMatchesThePointerMesh)
{
    for (auto m : {splitCube(), splitCylinder(24, 3), splitSphere(16, 12)}) {
        std::shared_ptr<core::CTriMesh> tri = m->toMesh();
        // Normals are refreshed before the split is updated, because the faces are grouped by
        // them.
        tri->dirtyMesh(core::CTriMesh::DirtyNormals);
        NormalSplit2 *split = tri->getNormalSplit();
        split->update();
        m->getNormalSplit()->dirty();
        const auto &reference = m->getNormalSplit()->getSplitNormalsMap();
        EXPECT_EQ(split->hasSplitNormals(), !reference.empty());
        for (auto v : tri->vertices()) {
            const NormalSplit2::SplitNormals *normals = split->splitNormals(v.idx());
            ASSERT_TRUE(normals);
            auto it = reference.find(v.idx());
            if (it == reference.end())
                EXPECT_TRUE(normals->empty()) << v.idx();
            else
                EXPECT_TRUE(sameNormals(*normals, it->second)) << v.idx();
        }
        for (auto f : tri->faces())
            for (auto v : tri->fv_range(f))
                if (!split->splitNormals(v.idx())->empty()) {
                    const auto n = tri->normal(f);
                    const P3 faceNormal(n[0], n[1], n[2]);
                    // Exact equality holds because both sides pick from the same list with the
                    // same face normal.
                    EXPECT_EQ(split->getNormal(v.idx(), f.idx()),
                              PickSplitNormal(*split->splitNormals(v.idx()), faceNormal, faceNormal));
                }
    }
}

// Serves one space map for one mesh while it is registered; the previous service comes back
// when the test ends.
class SplitSpaceService : public ISpacePartition
{
public:
    // The mesh pointer is only compared, not owned. The map is shared with the test, which reads
    // and sets flags in the same SpaceInfo objects that the splitters work on.
    SplitSpaceService(core::CTriMesh *mesh, std::shared_ptr<SpaceMap> map) : m_mesh(mesh), m_map(std::move(map)) {}
    std::shared_ptr<SpaceMap> FindSpaceMap(core::CTriMesh *mesh) override { return mesh == m_mesh ? m_map : nullptr; }
    static void install(const std::shared_ptr<ISpacePartition> &service) { RegisterInstance(service); }

private:
    core::CTriMesh *m_mesh;
    std::shared_ptr<SpaceMap> m_map;
};

// Ties the registration to a scope. The destructor also runs when an ASSERT leaves the test early,
// so a failing test doesn't leave its service behind for the next one.
struct SplitSpaceRegistration
{
    // The previous service is saved in the initialiser, before the body replaces it; the other way
    // round the destructor would install this test's own service again.
    explicit SplitSpaceRegistration(const std::shared_ptr<ISpacePartition> &service)
        : previous(ISpacePartition::GetInstance())
    {
        SplitSpaceService::install(service);
    }
    ~SplitSpaceRegistration() { SplitSpaceService::install(previous); }
    std::shared_ptr<ISpacePartition> previous;
};

// Two spaces: the faces whose centroid lies below z = 0.5, and the others. Their vertex sets
// are left for the splitters to fill.
std::shared_ptr<SpaceMap> splitSpacesByHeight(core::CTriMesh &tri)
{
    auto map = std::make_shared<SpaceMap>();
    for (int id : {0, 1}) {
        auto space = std::make_shared<SpaceInfo>();
        space->id = id;
        (*map)[id] = space;
    }
    // Each face goes into exactly one space, but vertices can belong to both. In a cylinder of 3
    // rings the middle quads have triangle centroids at z = 4/9 and 5/9, so the cut runs along
    // their diagonals.
    for (auto f : tri.faces()) {
        float z = 0;
        for (auto v : tri.fv_range(f))
            z += tri.point(v)[2] / 3.0f;
        (*map)[z < 0.5f ? 0 : 1]->faceSet.insert(f.idx());
    }
    return map;
}

// Copies the lists in vertex order, so that entry i belongs to vertex i and later updates don't
// change the snapshot.
std::vector<NormalSplit2::SplitNormals> splitSnapshot(const NormalSplit2 &split, const core::CTriMesh &tri)
{
    std::vector<NormalSplit2::SplitNormals> out;
    for (auto v : tri.vertices())
        out.push_back(*split.splitNormals(v.idx()));
    return out;
}

TEST(NormalSplit2Spaces, PerSpaceSplitEqualsTheWholeMeshSplit)
{
    for (auto m : {splitCube(), splitCylinder(24, 3), splitSphere(16, 12)}) {
        std::shared_ptr<core::CTriMesh> tri = m->toMesh();
        tri->dirtyMesh(core::CTriMesh::DirtyNormals);
        NormalSplit2 whole(tri.get());
        whole.dirty();
        const auto reference = splitSnapshot(whole, *tri);
        // Empties the lists before the per-space run, so that the comparison below can't pass on
        // values left by the whole-mesh run.
        whole.clearNormalsMap();

        std::shared_ptr<SpaceMap> map = splitSpacesByHeight(*tri);
        // Registered before the space splitters are made, since they get their spaces from the
        // service.
        SplitSpaceRegistration registration(std::make_shared<SplitSpaceService>(tri.get(), map));
        NormalSplit2Space spaces(tri.get());
        ASSERT_EQ(spaces.splitters().size(), 2u);
        for (const auto &s : spaces.splitters())
            ASSERT_TRUE(s->getSpace());
        // A vertex on the cut belongs to both spaces and is written by both splitters, so what
        // remains must equal the normals of its whole fan, including faces of the other space.
        spaces.updateSpaces();
        // Every splitter writes the one property the whole-mesh splitter reads.
        EXPECT_EQ(splitSnapshot(whole, *tri), reference);
        const bool anySplit = std::any_of(reference.begin(), reference.end(), [](const auto &n) { return !n.empty(); });
        EXPECT_EQ(spaces.splitters()[0]->hasSplitNormals() || spaces.splitters()[1]->hasSplitNormals(), anySplit);
        for (const auto &entry : *map)
            EXPECT_FALSE(entry.second->vertexSet.empty());
    }
}

// Tells recomputed from untouched vertices in two ways: by the update counters and by marker
// values that survive only where nothing was written.
TEST(NormalSplit2Spaces, OnlyDirtySpacesAreRecomputed)
{
    std::shared_ptr<core::CTriMesh> tri = splitCylinder(24, 3)->toMesh();
    tri->dirtyMesh(core::CTriMesh::DirtyNormals);
    std::shared_ptr<SpaceMap> map = splitSpacesByHeight(*tri);
    SplitSpaceRegistration registration(std::make_shared<SplitSpaceService>(tri.get(), map));
    NormalSplit2Space spaces(tri.get());
    spaces.updateSpaces();
    ASSERT_EQ(spaces.splitters().size(), 2u);
    NormalSplit2 &low = *spaces.splitters()[0];
    NormalSplit2 &high = *spaces.splitters()[1];
    const auto computed = splitSnapshot(low, *tri);

    // Vertex 0 is on the bottom rim, vertex 72 on the top one: each lies in one space only.
    const int lowVertex = 0, highVertex = 72;
    // The markers prove something only if each vertex lies in one space; if vertex 0 were in the
    // high space as well, its update would overwrite the marker.
    ASSERT_FALSE(map->at(1)->vertexSet.count(lowVertex));
    ASSERT_FALSE(map->at(0)->vertexSet.count(highVertex));
    ASSERT_FALSE(computed[highVertex].empty());
    // Not of unit length, so no computed normal can equal it by chance.
    const NormalSplit2::SplitNormals marker{P3(9, 9, 9)};
    OpenMesh::VPropHandleT<NormalSplit2::SplitNormals> handle;
    ASSERT_TRUE(tri->get_property_handle(handle, NormalSplit2::PropertyName));
    tri->property(handle, OpenMesh::VertexHandle(lowVertex)) = marker;
    tri->property(handle, OpenMesh::VertexHandle(highVertex)) = marker;

    // Only the high space is flagged. Its vertex must get the computed normals back, the low
    // marker must stay, and the update must clear the flag so that the next call does nothing.
    map->at(1)->normalSplitDirty = true;
    spaces.updateDirtySpaces();
    EXPECT_EQ(low.updateCount(), 1);
    EXPECT_EQ(high.updateCount(), 2);
    EXPECT_FALSE(map->at(1)->normalSplitDirty);
    EXPECT_EQ(*low.splitNormals(lowVertex), marker);
    EXPECT_EQ(*high.splitNormals(highVertex), computed[highVertex]);

    spaces.updateDirtySpaces();  // nothing dirty: nothing recomputed
    EXPECT_EQ(low.updateCount(), 1);
    EXPECT_EQ(high.updateCount(), 2);

    // Splitters made again after the list was dropped compute their spaces once, flags or not.
    spaces.clearNormalsMap();
    // Drops the splitters, so low and high must not be used from here on; the last check fetches
    // the new ones from the list.
    spaces.clear();
    spaces.updateDirtySpaces();
    ASSERT_EQ(spaces.splitters().size(), 2u);
    EXPECT_EQ(splitSnapshot(*spaces.splitters()[0], *tri), computed);
}

// The two height spaces with spheres around their face centroids, so faces added later find
// the space they lie in.
std::shared_ptr<SpaceMap> splitSpheresByHeight(core::CTriMesh &tri)
{
    // A sphere is centred on the mean of its space's face centroids and reaches the farthest of
    // them. It needs not enclose the faces' corners, and each space must hold at least one face
    // for the mean to exist.
    std::shared_ptr<SpaceMap> map = splitSpacesByHeight(tri);
    for (auto &entry : *map) {
        SpaceInfo &space = *entry.second;
        std::vector<P3> centroids;
        for (int f : space.faceSet) {
            P3 c(0, 0, 0);
            for (auto v : tri.fv_range(OpenMesh::FaceHandle(f)))
                c += P3(tri.point(v)[0], tri.point(v)[1], tri.point(v)[2]) / 3.0f;
            centroids.push_back(c);
        }
        space.center = std::accumulate(centroids.begin(), centroids.end(), P3(0, 0, 0)) / float(centroids.size());
        space.radius = 0;
        for (const P3 &c : centroids)
            space.radius = std::max(space.radius, (c - space.center).norm());
    }
    return map;
}

// The space service marks the space a changed face lies in, and an added face's corners join
// the space's filled vertex set, so the mesh's next split update recomputes that space and
// serves the new vertices.
TEST(NormalSplit2Spaces, MeshChangesReachTheOwnersPerSpaceSplit)
{
    std::shared_ptr<core::CTriMesh> tri = splitCylinder(24, 3)->toMesh();
    tri->dirtyMesh(core::CTriMesh::DirtyNormals);
    // Switches the mesh to splitting by space. It must be set before the first DirtySplit, which
    // then goes to the space splitters instead of the whole-mesh one.
    tri->addPara("__UseMultiNormalSpace__", true);
    std::shared_ptr<SpaceMap> map = splitSpheresByHeight(*tri);
    SplitSpaceRegistration registration(std::make_shared<SplitSpaceService>(tri.get(), map));
    tri->dirtyMesh(core::CTriMesh::DirtySplit);
    NormalSplit2Space *spaces = tri->getNormalSplitSpace();
    ASSERT_TRUE(spaces);
    ASSERT_EQ(spaces->splitters().size(), 2u);
    // These references are used across all later updates, so the counters also show that the
    // splitters are kept and not made anew.
    const NormalSplit2 &low = *spaces->splitters()[0];
    const NormalSplit2 &high = *spaces->splitters()[1];
    EXPECT_TRUE(tri->hasSplitNormals());
    EXPECT_FALSE(tri->getNormalSplit()->hasSplitNormals());  // the whole-mesh splitter is not used
    ASSERT_EQ(low.updateCount(), 1);
    ASSERT_EQ(high.updateCount(), 1);

    // The second argument lists added faces, the third changed ones. The call only sets the flag;
    // the recompute waits for the next DirtySplit.
    ISpacePartition::GetInstance()->DirtySpaceMap(tri.get(), {}, {*map->at(1)->faceSet.begin()});
    EXPECT_TRUE(map->at(1)->normalSplitDirty);
    EXPECT_FALSE(map->at(0)->normalSplitDirty);
    tri->dirtyMesh(core::CTriMesh::DirtySplit);
    EXPECT_EQ(low.updateCount(), 1);
    EXPECT_EQ(high.updateCount(), 2);
    EXPECT_FALSE(map->at(1)->normalSplitDirty);

    // A triangle below the bottom cap's centre, inside the low space's sphere only.
    std::vector<OpenMesh::VertexHandle> added;
    // The triangle's centroid is about 0.53 from the low centre and 1.12 from the high one, and
    // both radii are about 1.02, so it falls into the low sphere alone.
    for (const P3 &p : {P3(0.1f, 0.1f, -0.3f), P3(0.2f, 0.1f, -0.3f), P3(0.1f, 0.2f, -0.3f)})
        added.push_back(tri->add_vertex(TriMeshF::Point(p[0], p[1], p[2])));
    const int face = tri->add_face(added[0], added[1], added[2]).idx();
    // The new face needs its normal before the split update below reads it.
    tri->dirtyMesh(core::CTriMesh::DirtyNormals);
    const NormalSplit2::SplitNormals marker{P3(9, 9, 9)};
    OpenMesh::VPropHandleT<NormalSplit2::SplitNormals> handle;
    ASSERT_TRUE(tri->get_property_handle(handle, NormalSplit2::PropertyName));
    for (auto v : added)
        tri->property(handle, v) = marker;
    // Reported as added this time: the face must join the low space's face set, and its corners
    // the vertex set that the earlier update filled, or the splitter would pass them by.
    ISpacePartition::GetInstance()->DirtySpaceMap(tri.get(), {face}, {});
    EXPECT_TRUE(map->at(0)->faceSet.count(face));
    EXPECT_FALSE(map->at(1)->faceSet.count(face));
    for (auto v : added)
        EXPECT_TRUE(map->at(0)->vertexSet.count(v.idx())) << v.idx();
    EXPECT_TRUE(map->at(0)->normalSplitDirty);
    tri->dirtyMesh(core::CTriMesh::DirtySplit);
    EXPECT_EQ(low.updateCount(), 2);
    EXPECT_EQ(high.updateCount(), 2);
    // The marker must be gone, which shows that the low splitter reached the new vertices and
    // didn't merely raise its counter.
    for (auto v : added)
        EXPECT_NE(*low.splitNormals(v.idx()), marker) << v.idx();

    // A change to the whole mesh marks every space.
    ISpacePartition::GetInstance()->DirtySpaceMap(tri.get());
    // Called without face lists, the service flags both spaces, and each counter then rises by
    // one.
    EXPECT_TRUE(map->at(0)->normalSplitDirty && map->at(1)->normalSplitDirty);
    tri->dirtyMesh(core::CTriMesh::DirtySplit);
    EXPECT_EQ(low.updateCount(), 3);
    EXPECT_EQ(high.updateCount(), 3);
}

// All splitters of a mesh work on one vertex property found by name, so making another one must
// not add a second property.
TEST(NormalSplit2Spaces, SplittersShareOneProperty)
{
    std::shared_ptr<core::CTriMesh> tri = splitCube()->toMesh();
    const size_t before = tri->n_vprops();
    NormalSplit2 second(tri.get());
    EXPECT_EQ(tri->n_vprops(), before);
    core::TriAttribute::SplitNormalsVertexHandle handle;
    // False means that the name already exists, but the handle is still set to the existing
    // property, as the last two calls and the final comparison show.
    EXPECT_FALSE(core::TriAttribute::createAttribute(tri.get(), NormalSplit2::PropertyName, handle));
    core::TriAttribute::SplitNormalsVertexHandle other;
    EXPECT_TRUE(core::TriAttribute::createAttribute(tri.get(), "splitNormalsOther", other));
    EXPECT_FALSE(core::TriAttribute::createAttribute(tri.get(), "splitNormalsOther", handle));
    EXPECT_EQ(handle, other);
}

} // namespace
