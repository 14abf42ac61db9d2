/*
 * Checks CleanFilter's triangle overlap test and its two mesh searches for self-intersections, the
 * sequential and the parallel one. Most search tests build a small mesh, run both searches and
 * compare the face indices with a brute-force pass over all pairs. That pass takes its verdict on
 * a pair from CleanFilter::TestFaceFaceIntersection, so it checks which pairs are tried and how
 * they are listed, not the triangle arithmetic. The arithmetic has its own table of triangle
 * pairs. Further tests cover the selection, the user bits borrowed from TFace and bad input.
 */
#include "PrimitiveChecks.h"
#include "meshproc/ObjectFilter.h"
#include "meshproc/CleanFilter.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

using namespace primtest;
using core::CleanFilter;
using core::TFace;

namespace {

// Corners are read three at a time, so {0, 1, 2, 3, 4, 5} gives face 0 the points 0, 1, 2 and face
// 1 the points 3, 4, 5. The expected lists in the tests are these face numbers.
std::shared_ptr<Mesh> siBuild(const std::vector<Point3f> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<Mesh>();
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

// Turns face pointers into indices and keeps order and repeats, so that lists from different
// searches can be compared.
std::vector<int> siIndices(const std::vector<TFace *> &faces)
{
    std::vector<int> out;
    for (const TFace *f : faces)
        out.push_back(int(f->Index()));
    return out;
}

// Takes a copy, so the caller's order is kept. Repeats stay in, which means comparing two sorted
// lists also compares how often each face was listed.
std::vector<int> siSorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Every pair of usable faces with strictly overlapping boxes, tested from the earlier face,
// listed as the search lists them.
std::vector<int> siBruteForce(Mesh &m)
{
    auto &faces = m.getFaceList();
    // A face takes part only if it is not deleted and has three set corners with finite positions.
    // The null test comes first because the position is read through the corner; boxesOverlap
    // reads positions unchecked and relies on this having passed.
    auto usable = [&](size_t i) {
        const TFace &f = faces[i];
        if (f.IsD())
            return false;
        for (int k = 0; k < 3; ++k)
            if (!f.V(k) || !f.V(k)->P().isFinite())
                return false;
        return true;
    };
    auto boxesOverlap = [&](size_t i, size_t j) {
        for (int k = 0; k < 3; ++k) {
            float loI = faces[i].P(0)[k], hiI = loI, loJ = faces[j].P(0)[k], hiJ = loJ;
            for (int c = 1; c < 3; ++c) {
                loI = std::min(loI, faces[i].P(c)[k]);
                hiI = std::max(hiI, faces[i].P(c)[k]);
                loJ = std::min(loJ, faces[j].P(c)[k]);
                hiJ = std::max(hiJ, faces[j].P(c)[k]);
            }
            // Both comparisons are strict, so boxes that merely touch do not count. Two faces flat
            // at z = 0 fail with 0 > 0, while a face flat at z = 0 against one from -1 to 1 passes
            // with 0 > -1 and 1 > 0.
            if (!(hiI > loJ && hiJ > loI))
                return false;
        }
        return true;
    };
    std::vector<int> out;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (!usable(i))
            continue;
        bool first = true;
        for (size_t j = i + 1; j < faces.size(); ++j) {
            // The order of the tests matters: usable(j) must hold before boxesOverlap reads the
            // positions of face j.
            if (!usable(j) || !boxesOverlap(i, j) || !CleanFilter::TestFaceFaceIntersection(&faces[i], &faces[j]))
                continue;
            out.push_back(int(j));
            // The earlier face is listed once, right after its first partner: face 0 crossing
            // faces 1 and 2 gives 1, 0, 2. A face can still occur several times over the whole
            // list, as a partner of several faces and once for its own group.
            if (first)
                out.push_back(int(i));
            first = false;
        }
    }
    return out;
}

// What both searches returned and listed for one mesh, held as indices so that it does not depend
// on the shared pointer list.
struct SiOutcome
{
    bool sequentialFound;
    std::vector<int> sequential;
    bool parallelFound;
    std::vector<int> parallel;
};

// Both searches write to the same list, so the first result must be copied out before the second
// call. The second call starts with a filled list, and a search that appended to it would fail the
// comparison in siExpectAgreement.
SiOutcome siSearchBoth(Mesh &m)
{
    SiOutcome o;
    std::vector<TFace *> list;
    o.sequentialFound = CleanFilter::SelfIntersections(m, list, false);
    o.sequential = siIndices(list);
    o.parallelFound = CleanFilter::SelfIntersectionsParallel(m, list);
    o.parallel = siIndices(list);
    return o;
}

// Both searches against the brute-force pair test; returns the sequential list.
std::vector<int> siExpectAgreement(Mesh &m)
{
    const SiOutcome o = siSearchBoth(m);
    const std::vector<int> brute = siBruteForce(m);
    // Within the group of one face the grid decides the order.
    EXPECT_EQ(siSorted(o.sequential), siSorted(brute));
    // The parallel list is compared sorted as well, so no test may rely on its order.
    EXPECT_EQ(siSorted(o.parallel), siSorted(brute));
    EXPECT_EQ(o.sequentialFound, !brute.empty());
    EXPECT_EQ(o.parallelFound, !brute.empty());
    // The list keeps the search's own order, so callers can check where the earlier face stands in
    // its group.
    return o.sequential;
}

// ---- the triangle test ----

struct OverlapCase
{
    // Also becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    Point3f p[3];
    Point3f q[3];
    bool overlap;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OverlapCase. Failure messages then show the case's name instead of the raw contents.
void PrintTo(const OverlapCase &c, std::ostream *os) { *os << c.name; }

class TriangleOverlapTest : public ::testing::TestWithParam<OverlapCase>
{
};

TEST_P(TriangleOverlapTest, EitherOrderGivesTheSameAnswer)
{
    const OverlapCase &c = GetParam();
    EXPECT_EQ(CleanFilter::TriangleTriangleOverlap(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]),
              c.overlap);
    EXPECT_EQ(CleanFilter::TriangleTriangleOverlap(c.q[0], c.q[1], c.q[2], c.p[0], c.p[1], c.p[2]),
              c.overlap);
    // Rotating the corners keeps each triangle's winding but changes which corner comes first, so
    // a result that depends on the starting corner shows up here.
    EXPECT_EQ(CleanFilter::TriangleTriangleOverlap(c.p[2], c.p[0], c.p[1], c.q[1], c.q[2], c.q[0]),
              c.overlap);
}

// Both constants must stay above the table, which uses them in its initialisers.
const float kSiNan = std::numeric_limits<float>::quiet_NaN();
const float kSiInf = std::numeric_limits<float>::infinity();

// Contact counts as overlap, and a non-finite corner gives false. In Crossing an edge of the
// second triangle meets z = 0 at (0.5, 0.5), inside the first because 0.5 + 0.5 < 2. In
// VertexTouchingTheInside the first triangle lies in the plane y = z and holds (1, 1, 1). NearMiss
// moves that corner to y = 0.99, which puts all three corners on the side z > y, so nothing
// touches.
const OverlapCase kOverlapCases[] = {
    {"Crossing", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}}, true},
    {"ParallelPlanes", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, false},
    {"ApartInOnePlane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}, false},
    {"OverlappingInOnePlane", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}, true},
    {"TouchingInAVertex", {{-1, 0, 0}, {0, 0, 0}, {-1, 1, 0}}, {{0, 0, 0}, {1, 0, 1}, {1, -1, 0}}, true},
    {"VertexTouchingTheInside", {{0, 0, 0}, {4, 0, 0}, {0, 4, 4}}, {{1, 1, 1}, {0, 0, 3}, {2, 0, 3}}, true},
    {"EdgesTouching", {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{1, 0, 0}, {1, -1, 1}, {1, -1, -1}}, true},
    {"NearMiss", {{0, 0, 0}, {4, 0, 0}, {0, 4, 4}}, {{1, 0.99f, 1}, {0, 0, 3}, {2, 0, 3}}, false},
    {"SegmentThroughTriangle", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 1}},
     true},
    {"NanPoint", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{kSiNan, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}}, false},
    {"InfinitePoint", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, -kSiInf}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}},
     false},
};

// The last argument names each test after its case, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Pairs, TriangleOverlapTest, ::testing::ValuesIn(kOverlapCases),
                         [](const ::testing::TestParamInfo<OverlapCase> &info) { return std::string(info.param.name); });

// ---- the search ----

class PrimitiveSelfIntersectionTest : public ::testing::TestWithParam<int>
{
};

TEST_P(PrimitiveSelfIntersectionTest, FindsNothing)
{
    auto mesh = ObjectFilter(GetParam()).createMesh();
    // No brute-force pass is needed here, because the expected result is known to be empty for
    // both searches.
    const SiOutcome o = siSearchBoth(*mesh);
    EXPECT_FALSE(o.sequentialFound);
    EXPECT_TRUE(o.sequential.empty());
    EXPECT_FALSE(o.parallelFound);
    EXPECT_TRUE(o.parallel.empty());
}

// The end of the range is excluded, so the kinds 0 to 8 are run.
INSTANTIATE_TEST_SUITE_P(Primitives, PrimitiveSelfIntersectionTest, ::testing::Range(0, 9));

TEST(SelfIntersectionTest, DiskFindsNothing)
{
    auto disk = createDiskMesh(Point3f(0, 0, 0), Point3f(1, 2, 3), 1.0f, 40);
    EXPECT_TRUE(siSearchBoth(*disk).sequential.empty());
}

TEST(SelfIntersectionTest, NothingFoundLeavesTheSelectionAlone)
{
    auto mesh = ObjectFilter(2).createMesh();
    mesh->getFaceList()[3].SetS();
    std::vector<TFace *> list;
    // Selecting is asked for, yet with nothing found the old selection must survive: face 3 stays
    // selected and no other face becomes so.
    EXPECT_FALSE(CleanFilter::SelfIntersections(*mesh, list, true));
    for (size_t i = 0; i < mesh->getFaceList().size(); ++i)
        EXPECT_EQ(mesh->getFaceList()[i].IsS(), i == 3);
}

TEST(SelfIntersectionTest, CrossingPairIsListedLaterFaceFirst)
{
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}},
                     {0, 1, 2, 3, 4, 5});
    // Face 0 is the earlier face and face 1 its only partner. With a single partner the group has
    // one possible order, so the list can be compared unsorted.
    EXPECT_EQ(siExpectAgreement(*m), (std::vector<int>{1, 0}));
}

TEST(SelfIntersectionTest, FaceCrossingTwoLaterFacesIsListedBetweenThem)
{
    auto m = siBuild({{0, 0, 0}, {4, 0, 0}, {0, 4, 0},                    // f, flat
                      {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.0f, 0.5f, 1}, // g1
                      {2.5f, 0.5f, -1}, {2.5f, 0.5f, 1}, {3.0f, 0.5f, 1}}, // g2
                     {0, 1, 2, 3, 4, 5, 6, 7, 8});
    const std::vector<int> list = siExpectAgreement(*m);
    ASSERT_EQ(list.size(), 3u);
    // The two later faces span x from 0.5 to 1 and from 2.5 to 3, so they do not meet each other
    // and the only group is that of face 0. Its second place is fixed, but whether 1 or 2 comes
    // first is up to the grid.
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(siSorted({list[0], list[2]}), (std::vector<int>{1, 2}));
}

TEST(SelfIntersectionTest, FacesSharingAVertexAreNeverReported)
{
    // The second face folds back through the first round their common corner.
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, -1}, {1, 1, 1}}, {0, 1, 2, 0, 3, 4});
    // Shows first that the coordinates alone do overlap. The empty result below therefore comes
    // from the shared vertex 0 and not from the geometry.
    ASSERT_TRUE(CleanFilter::TriangleTriangleOverlap(Point3f(0, 0, 0), Point3f(2, 0, 0), Point3f(0, 2, 0),
                                                                Point3f(0, 0, 0), Point3f(1, 1, -1),
                                                                Point3f(1, 1, 1)));
    EXPECT_TRUE(siExpectAgreement(*m).empty());
}

TEST(SelfIntersectionTest, TouchingTrianglesAreReported)
{
    // The same triangles as in VertexTouchingTheInside. Their boxes overlap strictly on all three
    // axes, so the pair reaches the triangle test although the faces only touch.
    auto m = siBuild({{0, 0, 0}, {4, 0, 0}, {0, 4, 4}, {1, 1, 1}, {0, 0, 3}, {2, 0, 3}}, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(siExpectAgreement(*m), (std::vector<int>{1, 0}));
}

TEST(SelfIntersectionTest, FacesFlatInOnePlaneAreNoCandidates)
{
    // The triangles of OverlappingInOnePlane, which the triangle test reports as overlapping. Here
    // both boxes have no extent in z, so the strict box test drops the pair before that.
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}},
                     {0, 1, 2, 3, 4, 5});
    EXPECT_TRUE(siExpectAgreement(*m).empty());
}

TEST(SelfIntersectionTest, SelectReplacesTheSelectionByTheFacesFound)
{
    auto sphere = ObjectFilter(1).createMesh();
    // The number of faces so far is also the index that the spike's face will get.
    const int before = int(sphere->getFaceList().size());
    // A spike through the sphere from the inside out, on vertices of its own.
    sphere->addVertex(std::vector<Point3f>{{0.05f, 0.02f, 0}, {1.6f, 0.1f, 0.05f}, {1.6f, -0.1f, -0.05f}});
    // The three new vertices are the last ones, so v is the first of them. Having its own vertices
    // keeps the spike from being excused as a neighbour of the faces it pierces.
    const int v = sphere->numVertex() - 3;
    sphere->addFace(v, v + 1, v + 2);
    // Selected in advance to show that the old selection is dropped: face 0 may stay selected
    // below only if it is in the list.
    sphere->getFaceList()[0].SetS();
    std::vector<TFace *> list;
    ASSERT_TRUE(CleanFilter::SelfIntersections(*sphere, list, true));
    const std::vector<int> found = siIndices(list);
    EXPECT_NE(std::find(found.begin(), found.end(), before), found.end());
    // Unsorted comparison works here because the spike is the only partner of each sphere face it
    // crosses. No group has a second partner whose place the grid could change.
    EXPECT_EQ(found, siBruteForce(*sphere));
    for (size_t i = 0; i < sphere->getFaceList().size(); ++i)
        EXPECT_EQ(sphere->getFaceList()[i].IsS(), std::count(found.begin(), found.end(), int(i)) > 0) << i;

    // The faces found above are still selected at this point. The parallel search, called without
    // a select argument, must leave no face selected, so a caller who wants a selection has to
    // make it from the list.
    ASSERT_TRUE(CleanFilter::SelfIntersectionsParallel(*sphere, list));
    EXPECT_EQ(siSorted(siIndices(list)), siSorted(found));
    for (size_t i = 0; i < sphere->getFaceList().size(); ++i)
        EXPECT_FALSE(sphere->getFaceList()[i].IsS()) << i;
}

TEST(SelfIntersectionTest, GivesItsUserBitBackAndLeavesNoneOnTheFaces)
{
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}},
                     {0, 1, 2, 3, 4, 5});
    // Taking a bit and giving it back tells which one the next request will get, and so which one
    // the search would borrow.
    const int next = TFace::NewBitFlag();
    ASSERT_NE(next, 0);
    TFace::DeleteBitFlag(next);
    std::vector<TFace *> list;
    EXPECT_TRUE(CleanFilter::SelfIntersections(*m, list, false));
    // A bit left set on a face would be seen by the next user of the same flag.
    for (size_t i = 0; i < m->getFaceList().size(); ++i)
        EXPECT_FALSE(m->getFaceList()[i].IsUserBit(next));
    const int again = TFace::NewBitFlag();
    // Getting the same number again shows that the search returned its bit.
    EXPECT_EQ(again, next);
    TFace::DeleteBitFlag(again);
}

TEST(SelfIntersectionTest, WithoutAFreeUserBitFindsTheSame)
{
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}},
                     {0, 1, 2, 3, 4, 5});
    std::vector<int> taken;
    // NewBitFlag returns 0 when no bit is left, which ends the loop with all of them taken.
    for (int bit = TFace::NewBitFlag(); bit; bit = TFace::NewBitFlag())
        taken.push_back(bit);
    std::vector<TFace *> list;
    // An EXPECT and not an ASSERT, because returning early would skip the release below. The flags
    // are taken by static calls, not per mesh, so later tests would then find none free.
    EXPECT_TRUE(CleanFilter::SelfIntersections(*m, list, false));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        TFace::DeleteBitFlag(*it);
    EXPECT_EQ(siIndices(list), (std::vector<int>{1, 0}));
}

// ---- bad input ----

TEST(SelfIntersectionTest, EmptyMeshesFindNothing)
{
    // Covers a mesh with nothing in it and one with vertices but no faces; both searches must
    // return false with an empty list.
    Mesh empty;
    EXPECT_TRUE(siExpectAgreement(empty).empty());
    auto pointsOnly = std::make_shared<Mesh>();
    pointsOnly->addVertex(std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(siExpectAgreement(*pointsOnly).empty());
}

TEST(SelfIntersectionTest, DeletedFacesTakeNoPart)
{
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}},
                     {0, 1, 2, 3, 4, 5});
    // The two faces cross as long as both exist. With face 0 marked as deleted, face 1 has no
    // partner left.
    m->deleteFace(&m->getFaceList()[0]);
    EXPECT_TRUE(siExpectAgreement(*m).empty());
}

TEST(SelfIntersectionTest, FacesWithoutCornersOrWithNonFiniteOnesTakeNoPart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Face 2 has a NaN corner. Face 3 has corners at -1e30 and 1e30, which are finite; it is left
    // out because of its infinite corner, number 11.
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1},
                      {nan, 0.5f, -1}, {0.6f, 0.5f, 1}, {1.5f, 0.6f, 1}, {0.4f, 0.4f, -1e30f}, {0.4f, 0.4f, 1e30f},
                      {0.3f, 0.3f, std::numeric_limits<float>::infinity()}},
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Adds a face slot without corners, so the null test on corners is exercised too.
    m->growFaceList(1);
    EXPECT_EQ(siExpectAgreement(*m), (std::vector<int>{1, 0}));
}

TEST(SelfIntersectionTest, DegenerateFacesGiveTheBruteForceAnswer)
{
    // A face with a repeated corner, a zero-area sliver piercing the first face, a face
    // collapsed to a point, and the same face twice.
    auto m = siBuild({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 2},
                      {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2});
    // This becomes face 4. The crossing pairs are 0-1, 0-4, 1-3 and 3-4, listed in groups as 1, 0,
    // 4, then 3, 1, then 4, 3. Faces 1 and 4 share vertices, as do 0 and its copy 3, so those
    // pairs are not reported.
    m->addFace(std::vector<int>{3, 3, 4});
    // The sliver and the repeated-corner face cross the first face and its copy; the point face
    // has no extent to cross with.
    EXPECT_EQ(siSorted(siExpectAgreement(*m)), (std::vector<int>{0, 1, 1, 3, 3, 4, 4}));
}

TEST(SelfIntersectionTest, StaleAdjacencyDoesNotChangeTheAnswer)
{
    auto sphere = ObjectFilter(1).createMesh();
    // Faces added and removed after the links were built; the links are left as they are.
    sphere->addVertex(std::vector<Point3f>{{0, 0, 0}, {1.5f, 0.2f, 0.1f}, {1.5f, -0.2f, -0.1f}});
    const int v = sphere->numVertex() - 3;
    sphere->addFace(v, v + 1, v + 2);
    // Deleting a face from the middle leaves a gap among faces whose links were already built.
    sphere->deleteFace(&sphere->getFaceList()[7]);
    EXPECT_FALSE(siExpectAgreement(*sphere).empty());
}

TEST(SelfIntersectionTest, CrossingToriAgreeWithTheBruteForcePairs)
{
    ObjectFilter filter(8);
    filter.addPara("hSubdiv", 48);
    filter.addPara("vSubdiv", 24);
    auto first = filter.createMesh();
    auto second = filter.createMesh();
    // Moves the second torus along x before the meshes are joined, so that the two run through
    // each other.
    for (size_t i = 0; i < second->getVertexList().size(); ++i)
        second->getVertexList()[i].P()[0] += 1.5f;
    Mesh::appendMesh(*first, *second);
    // Two tori of 48 by 24 quads with two triangles each make 4608 faces, or about 10.6 million
    // pairs for the brute-force pass.
    ASSERT_EQ(first->numFace(), 2 * 2 * 48 * 24);
    const std::vector<int> list = siExpectAgreement(*first);
    // Guards against a shift that makes the tori miss each other, which would let the comparison
    // pass on empty lists.
    EXPECT_GT(list.size(), 100u);
}

class RandomSoupSelfIntersectionTest : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(RandomSoupSelfIntersectionTest, BothSearchesMatchTheBruteForcePairs)
{
    // The seed is the test parameter, so a failing soup can be rebuilt from the test's name.
    std::mt19937 rng(GetParam());
    std::uniform_real_distribution<float> coordinate(0.0f, 4.0f);
    std::vector<Point3f> points(60);
    for (Point3f &p : points)
        p = Point3f(coordinate(rng), coordinate(rng), coordinate(rng));
    // Small triangles round random seeds, some sharing corners through the shared pool.
    std::uniform_int_distribution<int> pick(0, 59);
    std::vector<int> corners;
    for (int f = 0; f < 150; ++f) {
        const int a = pick(rng);
        // Nothing keeps b and c different from a or from each other, so faces with repeated
        // corners can be part of the soup.
        int b = pick(rng), c = pick(rng);
        // Keep triangles short so the grid has work beside whole-mesh boxes.
        if ((points[size_t(a)] - points[size_t(b)]).norm() > 2.5f || (points[size_t(a)] - points[size_t(c)]).norm() > 2.5f)
            continue;
        corners.insert(corners.end(), {a, b, c});
    }
    auto m = siBuild(points, corners);
    // Every seventh face, starting with face 0, is deleted so that the searches also have to step
    // over gaps.
    for (size_t i = 0; i < m->getFaceList().size(); i += 7)
        m->deleteFace(&m->getFaceList()[i]);
    const std::vector<int> list = siExpectAgreement(*m);
    EXPECT_FALSE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSoupSelfIntersectionTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

} // namespace
