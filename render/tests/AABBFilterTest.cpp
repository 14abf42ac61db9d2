/*
 * Checks the tree's segment, line, ray and inside queries against answers worked out here in two
 * independent ways. aabbBruteCrosses applies the exact rule to one face, and looping it over the
 * container gives the expected set of faces. RefTree rebuilds the node tree by the split rule, and
 * refWalk visits it in the filter's order, so the order of hits, weights and ties can be compared
 * too. The mesh makers and agreeSegments draw from one seeded generator, mesh first and segments
 * after, so an added draw shifts everything behind it. The parameterised suites run the same
 * comparisons over each kind of mesh.
 */
#include "MeshFixtures.h"
#include "mesh/Mesh.h"
#include "mesh/TFace.h"
#include "scene/Node.h"
#include "spatial/AABBFilter.h"
#include "spatial/IntersectionVisitor.h"
#include "spatial/LineSegmentIntersector.h"
#include "surface/Predicates.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace {

using core::Mesh;
using core::Point3d;
using core::Point3f;

// The exact segment-face rule on one face of the container.
bool aabbBruteCrosses(Mesh &mesh, std::size_t i, const double *s, const double *e)
{
    // The predicates' parameters are zero until this has run, so the check prepares them itself
    // and callers need not.
    predicates::initPredicates();
    const core::TFace &f = mesh.getFaceList()[i];
    if (f.IsD())
        return false;
    // Float coordinates widen to double without rounding, so the predicates judge exactly the
    // corners the mesh stores.
    double c[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            c[k][a] = f.P(k)[a];
    // Moving a point from first to last place is an odd permutation and flips the determinant's
    // sign. Equal signs of t and u therefore mean that s and e lie on opposite sides of the face's
    // plane. A zero fails both comparisons, so an end on the plane, or a face without area, gives
    // no hit.
    const double t = predicates::orient3d(s, c[0], c[1], c[2]);
    const double u = predicates::orient3d(c[0], c[1], c[2], e);
    if (!((t > 0 && u > 0) || (t < 0 && u < 0)))
        return false;
    // Each corner in turn is replaced by e, which tells on which side of the opposite edge the
    // line passes. All three must share the sign of t.
    const double w[3] = {predicates::orient3d(s, e, c[1], c[2]), predicates::orient3d(s, c[0], e, c[2]),
                         predicates::orient3d(s, c[0], c[1], e)};
    // Zero is accepted, so a segment through a shared edge or vertex hits every face that meets
    // there. The rejected sign depends on the side from which the segment comes.
    for (double x : w)
        if (t > 0 ? x < 0 : x > 0)
            return false;
    return true;
}

// The exact rule checked face by face over the whole container.
std::set<unsigned> aabbBruteSegmentFaces(Mesh &mesh, const double *s, const double *e)
{
    // Faces are named by container position, deleted ones included in the count, which is the
    // numbering the hits use.
    std::set<unsigned> out;
    for (std::size_t i = 0; i < mesh.getFaceList().size(); ++i)
        if (aabbBruteCrosses(mesh, i, s, e))
            out.insert(unsigned(i));
    return out;
}

std::set<unsigned> aabbFacesOf(const std::vector<SurfaceHit> &hits)
{
    // A set drops order and repeats, so tests that care about a face reported twice compare sizes
    // as well.
    std::set<unsigned> out;
    for (const auto &h : hits)
        out.insert(h.face);
    return out;
}

// With coplanar every face lies in the plane z = 0.5.
std::shared_ptr<Mesh> aabbRandomSoup(std::mt19937 &rng, int n, bool coplanar = false)
{
    // Centres lie in the unit cube and corners at most 0.15 from them, so the soup stays within
    // -0.15 to 1.15 on each axis.
    std::uniform_real_distribution<float> c(0.0f, 1.0f), o(-0.15f, 0.15f);
    std::vector<Point3f> pts;
    std::vector<int> idx;
    for (int t = 0; t < n; ++t) {
        const Point3f centre(c(rng), c(rng), coplanar ? 0.5f : c(rng));
        for (int k = 0; k < 3; ++k) {
            pts.push_back(centre + Point3f(o(rng), o(rng), coplanar ? 0.0f : o(rng)));
            // Corners are not shared between faces: face t owns vertices 3t to 3t + 2.
            idx.push_back(3 * t + k);
        }
    }
    return meshtest::build(pts, idx);
}

// (n + 1)^2 vertices spaced 0.1 at heights z(x, y), by default on the tilted plane
// z = 0.3x + 0.7y; each quad split along its diagonal from (i, j) to (i + 1, j + 1).
template <class Height>
std::shared_ptr<Mesh> aabbGridPlane(int n, Height z)
{
    std::vector<Point3f> pts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = 0.1f * float(i), y = 0.1f * float(j);
            pts.emplace_back(x, y, z(x, y));
        }
    std::vector<int> idx;
    // Row by row numbering: with n = 12 a row has 13 vertices, so v(1, 1) is 14.
    auto v = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Both halves of a quad run counterclockwise seen from above, so the grid has one
            // consistent orientation.
            idx.insert(idx.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            idx.insert(idx.end(), {v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
    return meshtest::build(pts, idx);
}

std::shared_ptr<Mesh> aabbGridPlane(int n)
{
    return aabbGridPlane(n, [](float x, float y) { return 0.3f * x + 0.7f * y; });
}

TEST(AABBFilterTest, SegmentHitsMatchBruteForce)
{
    std::mt19937 rng(5601);
    auto mesh = aabbRandomSoup(rng, 400);
    AABBFilter filter(mesh.get());
    EXPECT_FALSE(filter.isDirty());
    // Every inner node has two children, so one face per leaf gives 2n - 1 nodes, here 799. The
    // count would be lower if several faces stayed together in a leaf.
    EXPECT_EQ(filter.root().nodeCount(), 2u * 400u - 1u);
    // The range reaches slightly beyond the soup, so ends fall both inside and outside it.
    std::uniform_real_distribution<double> p(-0.2, 1.2);
    std::size_t total = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const double s[3] = {p(rng), p(rng), p(rng)}, e[3] = {p(rng), p(rng), p(rng)};
        std::vector<SurfaceHit> hits;
        const bool any = filter.intersect(s, e, hits, false);
        EXPECT_EQ(any, !hits.empty());
        EXPECT_EQ(aabbFacesOf(hits), aabbBruteSegmentFaces(*mesh, s, e)) << "trial " << trial;
        // Besides the set of faces, each hit must be consistent in itself: weights sum to one, the
        // ratio is the weight of the end e, and the point lies at that ratio along the segment.
        // Distances may not decrease from one hit to the next.
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const SurfaceHit &h = hits[k];
            EXPECT_NEAR(h.segmentWeights[0] + h.segmentWeights[1], 1.0, 1e-12);
            EXPECT_NEAR(h.faceWeights[0] + h.faceWeights[1] + h.faceWeights[2], 1.0, 1e-12);
            EXPECT_DOUBLE_EQ(h.ratio, h.segmentWeights[1]);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(h.point[a], s[a] + (e[a] - s[a]) * h.ratio, 1e-9);
            if (k > 0) {
                EXPECT_LE(hits[k - 1].distanceSquared, h.distanceSquared);
            }
        }
        // intersectFirst stops at a hit that need not be the nearest, so only its membership in
        // the full set is asked here.
        SurfaceHit first;
        EXPECT_EQ(filter.intersectFirst(s, e, first, false), any);
        if (any) {
            EXPECT_TRUE(aabbFacesOf(hits).count(first.face));
        }
        total += hits.size();
    }
    // Guards against a run in which nearly every segment misses and the comparisons hold
    // trivially.
    EXPECT_GT(total, 100u);
}

struct AABBInsideCase
{
    // One solid: its name, its maker and a closed formula for its interior. The members are plain
    // function pointers, so a lambda given for them cannot capture.
    const char *name;
    std::shared_ptr<Mesh> (*make)();
    bool (*inside)(const double *q);
};

std::shared_ptr<Mesh> aabbTwoCubes()
{
    std::vector<Point3f> pts;
    std::vector<int> idx;
    auto cube = meshtest::cube();
    for (int copy = 0; copy < 2; ++copy) {
        // The second cube spans 2 to 3, 0.3 to 1.3 and 0.1 to 1.1. The TwoCubes formula repeats
        // these bounds, so a change here must be made there as well.
        const Point3f shift = copy ? Point3f(2.0f, 0.3f, 0.1f) : Point3f(0, 0, 0);
        for (std::size_t i = 0; i < cube->getVertexList().size(); ++i)
            pts.push_back(cube->getVertexList()[i].P() + shift);
        // The second copy's indices are moved past the first cube's eight vertices: index 3
        // becomes 11.
        for (std::size_t f = 0; f < cube->getFaceList().size(); ++f)
            for (int k = 0; k < 3; ++k)
                idx.push_back(int(cube->getFaceList()[f].V(k)->Index()) + 8 * copy);
    }
    return meshtest::build(pts, idx);
}

class AABBInsideTable : public ::testing::TestWithParam<AABBInsideCase>
{
};

TEST_P(AABBInsideTable, IsInsideMatchesTheSolid)
{
    auto mesh = GetParam().make();
    AABBFilter filter(mesh.get());
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> p(-0.3, 3.3);
    int inside = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Dividing y and z by 2.5 narrows them to -0.12 to 1.32, just around the solids' height,
        // so that enough samples land inside.
        const double q[3] = {p(rng), p(rng) / 2.5, p(rng) / 2.5};
        const bool expected = GetParam().inside(q);
        EXPECT_EQ(filter.isInside(q), expected) << q[0] << " " << q[1] << " " << q[2];
        inside += expected;
    }
    // Without enough inside samples, a filter that always answers false could pass nearly
    // unnoticed.
    EXPECT_GT(inside, 50);
}

// The last argument names each instance after its case. Those names must be unique and made of
// characters that gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Solids, AABBInsideTable,
    ::testing::Values(
        AABBInsideCase{"TwoCubes", aabbTwoCubes,
                       [](const double *q) {
                           const bool a = q[0] > 0 && q[0] < 1 && q[1] > 0 && q[1] < 1 && q[2] > 0 && q[2] < 1;
                           const bool b = q[0] > 2 && q[0] < 3 && q[1] > 0.3 && q[1] < 1.3 && q[2] > 0.1 &&
                                          q[2] < 1.1;
                           return a || b;
                       }},
        AABBInsideCase{"Tetrahedron", meshtest::tetrahedron,
                       [](const double *q) { return q[0] > 0 && q[1] > 0 && q[2] > 0 && q[0] + q[1] + q[2] < 1; }}),
    [](const ::testing::TestParamInfo<AABBInsideCase> &info) { return std::string(info.param.name); });

TEST(AABBFilterTest, UpwardRayThroughASharedEdgeCountsOnce)
{
    // The bottom and top of the cube are each split along x = y; points over that diagonal
    // send their ray exactly through the shared edges.
    auto mesh = meshtest::cube();
    AABBFilter filter(mesh.get());
    // The fourth number is the expected answer, the first three the point. From (0.3, 0.3, 0.5)
    // the ray leaves through the top's diagonal. Counting both faces there would give two
    // crossings, an even number, and call the point outside. (0.25, 0.75, 0.5) is the same
    // question away from the diagonal.
    const double cases[][4] = {{0.3, 0.3, 0.5, 1}, {0.5, 0.5, 0.5, 1}, {0.9, 0.9, 0.01, 1}, {0.3, 0.3, 1.5, 0},
                               {0.3, 0.3, -0.5, 0}, {0.25, 0.75, 0.5, 1}, {1.5, 0.5, 0.5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(filter.isInside(c), c[3] != 0) << c[0] << " " << c[1] << " " << c[2];
}

// A scene of one mesh drawable whose picking index is an AABB tree.
std::shared_ptr<core::Node> aabbPickScene(const std::shared_ptr<Mesh> &mesh)
{
    auto root = std::make_shared<core::Node>();
    root->addDrawable(mesh);
    mesh->setIntersectionTreeType(4);
    // The factory is shared by the whole process. setFactory hands back the one in force, which is
    // restored once dirtyTree has run, so later tests do not inherit this one.
    ITree::Factory previous = ITree::setFactory([](int type, core::Drawable *d) -> std::shared_ptr<ITree> {
        // The filter receives a raw pointer and no share in the mesh, so the mesh has to outlive
        // it.
        return type == 4 && d->isMesh() ? std::make_shared<AABBFilter>(d->asMesh().get()) : nullptr;
    });
    mesh->dirtyTree(true);
    ITree::setFactory(previous);
    return root;
}

TEST(AABBFilterTest, GrazingSegmentKeepsItsRatio)
{
    // Nearly in the face's plane, crossing it at the segment's middle.
    auto mesh = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    auto root = aabbPickScene(mesh);
    ASSERT_TRUE(std::dynamic_pointer_cast<AABBFilter>(mesh->tree()));
    // z climbs only 2e-11 over ten units of x and reaches zero halfway, at x = -4.7 + 5 = 0.3.
    // Treating ends this close to the plane as lying on it would lose the hit.
    auto picker = std::make_shared<core::LineSegmentIntersector>(Point3d(-4.7, 0.3, -1e-11), Point3d(5.3, 0.3, 1e-11));
    core::IntersectionVisitor visitor(picker);
    root->accept(visitor);
    ASSERT_EQ(picker->intersections().size(), 1u);
    EXPECT_NEAR(picker->intersections().begin()->ratio, 0.5, 1e-9);
    EXPECT_NEAR(picker->intersections().begin()->localPoint[0], 0.3f, 1e-6);
}

TEST(AABBFilterTest, GridPlaneExactVertexAndEdgeHitsKeepTheirRatio)
{
    const int n = 12;
    auto mesh = aabbGridPlane(n);
    auto root = aabbPickScene(mesh);
    ASSERT_TRUE(std::dynamic_pointer_cast<AABBFilter>(mesh->tree()));

    auto &faces = mesh->getFaceList();
    // Returns the faces that hold all the given vertices. A face's corners are distinct, so the
    // number of matches equals the number of vertices only when each one is present.
    auto facesWith = [&](std::initializer_list<int> vertices) {
        std::set<unsigned> out;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            int shared = 0;
            for (int k = 0; k < 3; ++k)
                for (int v : vertices)
                    shared += int(faces[f].V(k)->Index()) == v;
            if (shared == int(vertices.size()))
                out.insert(unsigned(f));
        }
        return out;
    };
    int checked = 0;
    // Border vertices are left out, so each probed vertex has its full ring of six faces and each
    // probed edge its two.
    for (int j = 1; j < n; ++j)
        for (int i = 1; i < n; ++i) {
            const int v = j * (n + 1) + i, above = v + (n + 1);
            const Point3f pv = mesh->getVertexList()[std::size_t(v)].P();
            const Point3f pa = mesh->getVertexList()[std::size_t(above)].P();
            // Through the vertex, then through the middle of the edge to the vertex above.
            struct Probe
            {
                // A vertical line at x, y and the faces it must hit.
                double x, y;
                // Both vertices have the same float x, and the mean of their y is taken in double,
                // so the second probe meets the edge itself and not a point beside it.
                std::set<unsigned> faces;
            } probes[2] = {{pv[0], pv[1], facesWith({v})}, {pv[0], (double(pv[1]) + pa[1]) / 2, facesWith({v, above})}};
            for (const Probe &probe : probes) {
                const Point3d s(probe.x, probe.y, -2.0), e(probe.x, probe.y, 2.0);
                auto picker = std::make_shared<core::LineSegmentIntersector>(s, e);
                core::IntersectionVisitor visitor(picker);
                root->accept(visitor);
                std::set<unsigned> got;
                // The plane's height under the probe gives the expected ratio on a segment from -2
                // to 2. At x = y = 0.1 the height is 0.1 and the ratio 2.1 / 4 = 0.525. The
                // tolerance covers the float rounding of the vertices.
                const double z = 0.3 * double(pv[0]) + 0.7 * probe.y;
                for (const auto &hit : picker->intersections()) {
                    got.insert(hit.primitiveIndex);
                    EXPECT_NEAR(hit.ratio, (z + 2.0) / 4.0, 1e-6) << "vertex " << v;
                    EXPECT_EQ(hit.vertexIndices.size(), 3u);
                    // The picker's hit carries -1 for each corner here, not barycentric weights.
                    EXPECT_EQ(hit.vertexWeights, std::vector<double>(3, -1.0));
                }
                // Hits on neighbouring faces have practically the same ratio, and still each face
                // must be reported.
                EXPECT_EQ(got, probe.faces) << "vertex " << v;
                ++checked;
            }
        }
    // Two probes for each of the 11 x 11 inner vertices make 242, which shows that the loops ran
    // in full.
    EXPECT_EQ(checked, 2 * (n - 1) * (n - 1));
}

TEST(AABBFilterTest, DeletedFacesStayOutOfTheTreeAndMissingFacesOutOfQueries)
{
    std::mt19937 rng(5602);
    auto mesh = aabbRandomSoup(rng, 200);
    auto &faces = mesh->getFaceList();
    // Flags faces 0, 3, ..., 198, which is 67 of 200 and leaves 133.
    for (std::size_t f = 0; f < faces.size(); f += 3)
        mesh->deleteFace(&faces[f]);
    ASSERT_EQ(faces.size(), 200u);  // still in the container
    ASSERT_LT(mesh->numFace(), 200);

    AABBFilter filter(mesh.get());
    // Only the faces not flagged count: 2 * 133 - 1 = 265 nodes.
    EXPECT_EQ(filter.root().nodeCount(), 2u * unsigned(mesh->numFace()) - 1u);
    std::uniform_real_distribution<double> p(-0.2, 1.2);
    std::size_t total = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const double s[3] = {p(rng), p(rng), p(rng)}, e[3] = {p(rng), p(rng), p(rng)};
        std::vector<SurfaceHit> hits;
        filter.intersect(s, e, hits, false);
        EXPECT_EQ(aabbFacesOf(hits), aabbBruteSegmentFaces(*mesh, s, e)) << "trial " << trial;
        // Hits keep container numbering, so a multiple of three would be a deleted face.
        for (const auto &h : hits)
            EXPECT_NE(h.face % 3, 0u);
        total += hits.size();
    }
    EXPECT_GT(total, 30u);

    // Faces removed after the build: the tree still names them, the mesh no longer has them.
    mesh->compactFace();
    ASSERT_LT(faces.size(), 200u);
    for (int trial = 0; trial < 200; ++trial) {
        const double s[3] = {p(rng), p(rng), p(rng)}, e[3] = {p(rng), p(rng), p(rng)};
        std::vector<SurfaceHit> hits;
        // Asked as a line, which reaches far past both ends and so meets more of the outdated
        // leaves.
        filter.intersect(s, e, hits, true);
        // After compaction a number stored in the tree may belong to another face. The answers are
        // therefore not compared, only kept within the container.
        for (const auto &h : hits)
            EXPECT_LT(h.face, faces.size());
        const double q[3] = {s[0], s[1], s[2]};
        // The result is ignored. The call has to cope with face numbers beyond the shortened
        // container.
        filter.isInside(q);
    }
}

TEST(AABBFilterTest, SmallAndEmptyMeshes)
{
    auto one = meshtest::triangle();
    AABBFilter single(one.get());
    EXPECT_EQ(single.root().nodeCount(), 1u);
    EXPECT_EQ(single.root().faces, std::vector<unsigned>{0});
    // The segment starts one unit below the plane z = 0 and ends three above it, so the crossing
    // is at 1 / 4.
    const double s[3] = {0.5, 0.5, -1}, e[3] = {0.5, 0.5, 3};
    SurfaceHit hit;
    ASSERT_TRUE(single.intersectNearest(s, e, hit, false));
    EXPECT_DOUBLE_EQ(hit.ratio, 0.25);
    // A ray is six doubles, origin then direction. Its hits report ratio 0, and the distance is
    // measured from the origin: one unit, squared.
    const double ray[6] = {0.5, 0.5, -1, 0, 0, 1};
    ASSERT_TRUE(single.intersectRayNearest(ray, hit));
    EXPECT_EQ(hit.ratio, 0.0);
    EXPECT_DOUBLE_EQ(hit.distanceSquared, 1.0);
    // Ending on the plane is no hit.
    const double onPlane[3] = {0.5, 0.5, 0};
    std::vector<SurfaceHit> hits;
    EXPECT_FALSE(single.intersect(s, onPlane, hits, false));

    auto empty = std::make_shared<Mesh>();
    AABBFilter none(empty.get());
    // With no faces build fails and the filter stays dirty, yet queries still answer false, as
    // they do for a null mesh.
    EXPECT_FALSE(none.build());
    EXPECT_TRUE(none.isDirty());
    EXPECT_FALSE(none.intersect(s, e, hits, true));
    EXPECT_FALSE(none.isInside(s));
    AABBFilter null(nullptr);
    EXPECT_FALSE(null.intersectFirst(s, e, hit, false));

    // Every face of a mesh whose centres coincide ends in one leaf.
    auto stacked = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2, 3, 0, 1});
    AABBFilter flat(stacked.get());
    EXPECT_EQ(flat.root().nodeCount(), 1u);
    EXPECT_EQ(flat.root().faces.size(), 3u);

    auto shown = std::make_shared<core::Node>();
    auto cubeMesh = meshtest::cube();
    AABBFilter cube(cubeMesh.get());
    cube.showTree(shown.get());
    // The view adds one drawable for each node.
    EXPECT_EQ(std::size_t(shown->drawableCount()), cube.root().nodeCount());
}

// ---- the compact tree against brute force, on random and degenerate input ----

struct AgreeSegment
{
    std::array<double, 3> s, e;
};

// The first hit of the node tree's walk: a node's faces, then its second child before its
// first. Box tests only skip subtrees without hits, so a walk without them meets the same one.
bool agreeFirstInWalk(Mesh &mesh, const AABBTree &node, const double *s, const double *e, unsigned &face)
{
    // A node's own faces come first and in stored order, because the expected answer is one
    // particular face and not just any hit.
    for (unsigned f : node.faces)
        if (aabbBruteCrosses(mesh, f, s, e)) {
            face = f;
            return true;
        }
    // Walked in reverse to match a stack on which the first child is pushed before the second, so
    // that the second comes off first.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        if (agreeFirstInWalk(mesh, **it, s, e, face))
            return true;
    return false;
}

std::shared_ptr<Mesh> agreeGrid(std::mt19937 &rng, int n, bool flat)
{
    std::uniform_int_distribution<int> h(0, 8);
    // Heights are multiples of 1/32 up to 0.25, exact in float. With only nine levels, many faces
    // share heights and box centres.
    return aabbGridPlane(n, [&](float, float) { return flat ? 0.0f : 0.03125f * float(h(rng)); });
}

// A soup with faces shrunk to a point or a line, needles, and faces repeated with their
// corners turned, so that many share a centre.
std::shared_ptr<Mesh> agreeDegenerateSoup(std::mt19937 &rng)
{
    auto soup = aabbRandomSoup(rng, 240);
    std::vector<Point3f> pts;
    std::vector<int> idx;
    std::uniform_int_distribution<int> kind(0, 4);
    for (std::size_t f = 0; f < soup->getFaceList().size(); ++f) {
        const core::TFace &face = soup->getFaceList()[f];
        const Point3f a = face.P(0), b = face.P(1), c = face.P(2);
        std::vector<std::array<Point3f, 3>> out;
        // The point and exact line faces have no area, so their plane determinant is zero and they
        // can never be hit, but they still take up places in the tree.
        switch (kind(rng)) {
        case 0: out = {{a, a, a}}; break;
        case 1: out = {{a, (a + b) * 0.5f, b}}; break;
        // An edge is at most 0.3 long on each axis, so the third corner moves by at most 3e-7, a
        // few float steps near 1, and may round onto b.
        case 2: out = {{a, b, b + (b - a) * 1e-6f}}; break;
        // Four copies with the same box and the same centre, which no split can separate.
        case 3: out = {{a, b, c}, {b, c, a}, {c, a, b}, {a, b, c}}; break;
        default: out = {{a, b, c}}; break;
        }
        for (const auto &tri : out)
            for (const Point3f &p : tri) {
                // The index is taken before the point is added, so it names that point.
                idx.push_back(int(pts.size()));
                pts.push_back(p);
            }
    }
    return meshtest::build(pts, idx);
}

// Faces repeated a dozen times each, so that ranges of equal centres outgrow a leaf, and a few
// faces far off, so that the middle of a range leaves one side nearly empty.
std::shared_ptr<Mesh> agreeStacksAndOutliers(std::mt19937 &rng)
{
    auto soup = aabbRandomSoup(rng, 40);
    std::vector<Point3f> pts;
    std::vector<int> idx;
    auto add = [&](const Point3f &a, const Point3f &b, const Point3f &c) {
        for (const Point3f &p : {a, b, c}) {
            idx.push_back(int(pts.size()));
            pts.push_back(p);
        }
    };
    for (const core::TFace &face : soup->getFaceList())
        for (int r = 0; r < 12; ++r)
            add(face.P(0), face.P(1), face.P(2));
    // Six faces at 20 to 40 stretch the range of centres far beyond the soup's unit cube.
    std::uniform_real_distribution<float> far(20.0f, 40.0f);
    for (int t = 0; t < 6; ++t) {
        const Point3f o(far(rng), far(rng), far(rng));
        add(o, o + Point3f(0.1f, 0, 0), o + Point3f(0, 0.1f, 0));
    }
    return meshtest::build(pts, idx);
}

// Thousands of faces in no spatial order with corners on a coarse lattice: ranges long enough to
// be partitioned in blocks, many centres equal to each other and to the split value.
std::shared_ptr<Mesh> agreeLatticeSoup(std::mt19937 &rng)
{
    // Centres fall on 9 x 9 x 9 = 729 lattice points for 3000 faces, so repeats are certain. The
    // steps of 1/8 and 1/16 are exact in float, which makes equal values equal to the last bit.
    std::uniform_int_distribution<int> c(0, 8), o(-1, 1);
    std::vector<Point3f> pts;
    std::vector<int> idx;
    for (int t = 0; t < 3000; ++t) {
        const Point3f centre(0.125f * float(c(rng)), 0.125f * float(c(rng)), 0.125f * float(c(rng)));
        for (int k = 0; k < 3; ++k) {
            idx.push_back(int(pts.size()));
            pts.push_back(centre + Point3f(0.0625f * float(o(rng)), 0.0625f * float(o(rng)), 0.0625f * float(o(rng))));
        }
    }
    return meshtest::build(pts, idx);
}

// Every third face flagged deleted and still in the container.
std::shared_ptr<Mesh> agreeSoupWithDeletedFaces(std::mt19937 &rng)
{
    auto mesh = aabbRandomSoup(rng, 400);
    // Leaves 266 of 400 faces live, with gaps in the numbering that the tree has to respect.
    for (std::size_t f = 0; f < mesh->getFaceList().size(); f += 3)
        mesh->deleteFace(&mesh->getFaceList()[f]);
    return mesh;
}

Point3d agreeVertex(Mesh &mesh, std::size_t face, int k)
{
    // Widening from float is exact, so segments can be aimed at precisely this vertex.
    const Point3f p = mesh.getFaceList()[face].P(k);
    return Point3d(p[0], p[1], p[2]);
}

AgreeSegment agreeOf(const Point3d &s, const Point3d &e)
{
    return {{s[0], s[1], s[2]}, {e[0], e[1], e[2]}};
}

// Segments of every kind the tree must get right: random ones, ones through vertices (vertical
// and slanted, passing exactly through the vertex), along edges, and grazing edges.
std::vector<AgreeSegment> agreeSegments(std::mt19937 &rng, Mesh &mesh)
{
    std::vector<AgreeSegment> out;
    std::uniform_real_distribution<double> p(-0.2, 1.4);
    std::uniform_int_distribution<int> step(-64, 64);
    const std::size_t faces = mesh.getFaceList().size();
    // Needs at least one face, since faces - 1 would wrap on an empty mesh. Faces flagged deleted
    // can be picked too, which aims segments at places where no hit may be reported.
    std::uniform_int_distribution<std::size_t> pick(0, faces - 1);
    std::uniform_int_distribution<int> corner(0, 2);
    for (int i = 0; i < 60; ++i)
        out.push_back({{p(rng), p(rng), p(rng)}, {p(rng), p(rng), p(rng)}});
    for (int i = 0; i < 60; ++i) {
        const Point3d v = agreeVertex(mesh, pick(rng), corner(rng));
        // From z = -1 to 2, which encloses the unit-sized meshes. Far outliers are reached only
        // when the segment is asked as a line.
        out.push_back(agreeOf(Point3d(v[0], v[1], -1.0), Point3d(v[0], v[1], 2.0)));
        // Dyadic offsets keep s and e exact, so the segment's middle is the vertex itself.
        const Point3d d(step(rng) / 64.0, step(rng) / 64.0, step(rng) / 64.0 + 1.5);
        out.push_back(agreeOf(v + d, v - d));
    }
    for (int i = 0; i < 60; ++i) {
        const std::size_t f = pick(rng);
        const int k = corner(rng);
        const Point3d a = agreeVertex(mesh, f, k), b = agreeVertex(mesh, f, (k + 1) % 3);
        // Extended by half the edge's length at both ends, so it enters and leaves through the
        // edge's vertices. It lies practically in the planes of the faces on that edge, where the
        // determinants vanish or nearly do.
        out.push_back(agreeOf(a - (b - a) * 0.5, b + (b - a) * 0.5));  // along the edge
        const Point3d m = (a + b) * 0.5;
        // Perpendicular to the edge in x and y with a rise of only 1/1024, so the segment crosses
        // the edge at a very flat angle.
        const Point3d graze((b - a)[1] / 8.0, -(b - a)[0] / 8.0, 1.0 / 1024.0);
        out.push_back(agreeOf(m + graze, m - graze));  // through the edge's middle, nearly flat
        out.push_back(agreeOf(a + (b - a) * 0.25, m));  // on the edge, ending on it
    }
    // Ends rounded from points on a vertex, an edge or inside a face, so the segment passes or
    // ends within rounding of them: the determinants there are tiny and their signs hard to get.
    std::uniform_real_distribution<double> unit(-1.0, 1.0), weight(0.0, 1.0);
    for (int i = 0; i < 60; ++i) {
        const std::size_t f = pick(rng);
        const int k = corner(rng);
        const Point3d a = agreeVertex(mesh, f, k), b = agreeVertex(mesh, f, (k + 1) % 3);
        const Point3d c = agreeVertex(mesh, f, (k + 2) % 3);
        const Point3d d(unit(rng), unit(rng), unit(rng));
        // The factors 0.7 and 1.3 make the two ends round differently, so the vertex or edge point
        // is missed by a rounding error instead of met exactly.
        out.push_back(agreeOf(a + d, a - d * 0.7));
        const Point3d m = a + (b - a) * weight(rng);
        out.push_back(agreeOf(m + d, m - d * 1.3));
        // Scaling the second weight by what the first leaves keeps all three from going negative
        // and their sum at one. With w0 = 0.4 and a draw of 0.5 the weights are 0.4, 0.3 and 0.3.
        const double w0 = weight(rng), w1 = weight(rng) * (1 - w0);
        out.push_back(agreeOf(a * w0 + b * w1 + c * (1 - w0 - w1) + d, a * w0 + b * w1 + c * (1 - w0 - w1)));
    }
    return out;
}

// The walked segment, as the filter extends a line.
void agreeWalkedSegment(const double *s, const double *e, bool asLine, double *from, double *to)
{
    Point3d d(e[0] - s[0], e[1] - s[1], e[2] - s[2]);
    const double len = d.norm();
    // Equal ends leave d at zero, and the line then shrinks to the point s. Edges of faces
    // collapsed to a point produce such segments.
    if (len > 0)
        d /= len;
    for (int a = 0; a < 3; ++a) {
        // A line runs 1000 units to either side of s, whatever the distance to e, so s sits at its
        // middle.
        from[a] = asLine ? s[a] - 1000.0 * d[a] : s[a];
        to[a] = asLine ? s[a] + 1000.0 * d[a] : e[a];
    }
}

struct AgreeCase
{
    const char *name;
    std::shared_ptr<Mesh> (*make)(std::mt19937 &rng);
};

class AABBAgreementTable : public ::testing::TestWithParam<AgreeCase>
{
};

TEST_P(AABBAgreementTable, QueriesMatchBruteForce)
{
    predicates::initPredicates();
    // The mesh takes its draws first and the segments continue from there, so both depend on this
    // seed and on that order.
    std::mt19937 rng(8301);
    auto mesh = GetParam().make(rng);
    AABBFilter filter(mesh.get());
    std::size_t total = 0;
    for (const AgreeSegment &q : agreeSegments(rng, *mesh)) {
        const double *s = q.s.data(), *e = q.e.data();
        for (bool asLine : {false, true}) {
            SCOPED_TRACE(testing::Message() << (asLine ? "line " : "segment ") << s[0] << " " << s[1] << " " << s[2]
                                            << " to " << e[0] << " " << e[1] << " " << e[2]);
            std::vector<SurfaceHit> hits;
            const bool any = filter.intersect(s, e, hits, asLine);
            double from[3], to[3];
            // The brute-force rule knows only segments, so it is given the ends that the filter
            // walks.
            agreeWalkedSegment(s, e, asLine, from, to);
            std::set<unsigned> got;
            for (const SurfaceHit &h : hits)
                got.insert(h.face);
            ASSERT_EQ(got, aabbBruteSegmentFaces(*mesh, from, to));
            // Sizes are compared because the set would hide a face reported twice.
            ASSERT_EQ(got.size(), hits.size());
            total += hits.size();

            SurfaceHit nearest;
            ASSERT_EQ(filter.intersectNearest(s, e, nearest, asLine), any);
            if (any) {
                EXPECT_EQ(nearest.distanceSquared, hits.front().distanceSquared);
                // Several hits can share the smallest distance, so the nearest hit's face may
                // differ from the front one. It is looked up by face, and its values must then
                // agree exactly.
                const auto same = std::find_if(hits.begin(), hits.end(),
                                               [&](const SurfaceHit &h) { return h.face == nearest.face; });
                ASSERT_NE(same, hits.end());
                EXPECT_EQ(same->distanceSquared, nearest.distanceSquared);
                EXPECT_EQ(same->ratio, nearest.ratio);
                EXPECT_EQ(same->point, nearest.point);
            }

            SurfaceHit first;
            unsigned expected = 0;
            // Runs without box tests, so a subtree wrongly skipped by the filter shows up as a
            // different first face.
            const bool walked = agreeFirstInWalk(*mesh, filter.root(), from, to, expected);
            ASSERT_EQ(filter.intersectFirst(s, e, first, asLine), walked);
            if (walked) {
                EXPECT_EQ(first.face, expected);
            }
        }
        // The direction is left unnormalised. The ray therefore ends at 1000 times the segment's
        // length, unlike the line, which ends at 1000 units.
        const double ray[6] = {s[0], s[1], s[2], e[0] - s[0], e[1] - s[1], e[2] - s[2]};
        std::vector<SurfaceHit> rayHits;
        const bool anyRay = filter.intersectRay(ray, rayHits);
        const double far[3] = {s[0] + 1000.0 * ray[3], s[1] + 1000.0 * ray[4], s[2] + 1000.0 * ray[5]};
        std::set<unsigned> got;
        for (const SurfaceHit &h : rayHits)
            got.insert(h.face);
        ASSERT_EQ(got, aabbBruteSegmentFaces(*mesh, s, far));
        SurfaceHit nearest;
        ASSERT_EQ(filter.intersectRayNearest(ray, nearest), anyRay);
        if (anyRay) {
            EXPECT_EQ(nearest.distanceSquared, rayHits.front().distanceSquared);
            // Rays report no position along the segment.
            EXPECT_EQ(nearest.ratio, 0.0);
        }
    }
    EXPECT_GT(total, 50u);
}

// ---- a reference of the node tree's rule and walk, against which the answers are compared ----

// One node of the reference tree: children by position in the node list, -1 for none.
struct RefNode
{
    double lower[3], upper[3];
    std::vector<unsigned> faces;
    int child[2] = {-1, -1};
};

struct RefTree
{
    std::vector<RefNode> nodes;
    // Six numbers per face, lower corner then upper, and three for its centre. Slots of deleted
    // faces stay zero and are not listed in idx.
    std::vector<double> boxes, centres;  // per face at its container position
    std::vector<unsigned> idx;

    // Orders centres by z, then y, then x, so (0, 0, 1) comes after (5, 5, 0). When neither of two
    // is less, their centres are equal.
    bool less(unsigned p, unsigned q) const
    {
        const double *a = &centres[3 * p], *b = &centres[3 * q];
        if (a[2] != b[2])
            return a[2] < b[2];
        if (a[1] != b[1])
            return a[1] < b[1];
        return a[0] < b[0];
    }

    void build(int node, unsigned depth, std::size_t begin, std::size_t end)
    {
        const std::size_t m = end - begin;
        // This reference is good only until nodes grows, since the new children may move the
        // vector. Code after that point indexes the node again, and so does the leaf lambda.
        RefNode &n = nodes[std::size_t(node)];
        for (int a = 0; a < 3; ++a) {
            // Seeded from the first face, so the range must not be empty.
            n.lower[a] = boxes[6 * idx[begin] + a];
            n.upper[a] = boxes[6 * idx[begin] + 3 + a];
            for (std::size_t i = begin + 1; i < end; ++i) {
                n.lower[a] = std::min(n.lower[a], boxes[6 * idx[i] + a]);
                n.upper[a] = std::max(n.upper[a], boxes[6 * idx[i] + 3 + a]);
            }
        }
        // Faces are stored in the order that the partitions above have left, and the node
        // comparison checks that order.
        auto leaf = [&] { nodes[std::size_t(node)].faces.assign(idx.begin() + long(begin), idx.begin() + long(end)); };
        // Ends at depth 30 even if several faces remain, which bounds the recursion.
        if (depth == 30 || m <= 1)
            return leaf();
        unsigned lo = idx[begin], hi = lo;
        double sum[3] = {0, 0, 0};
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin) {
                // Strict comparisons keep the first face met among equal centres as both extremes.
                if (less(idx[i], lo))
                    lo = idx[i];
                else if (less(hi, idx[i]))
                    hi = idx[i];
            }
            // Floating-point sums depend on the order of addition. Adding in idx order is part of
            // the rule, because the last bit of the mean can decide on which side a centre falls.
            for (int a = 0; a < 3; ++a)
                sum[a] += centres[3 * idx[i] + a];
        }
        const double *l = &centres[3 * lo], *h = &centres[3 * hi];
        // If the least and the greatest centre coincide, all centres do, and no plane can divide
        // them.
        if (l[0] == h[0] && l[1] == h[1] && l[2] == h[2])
            return leaf();
        // The spread is taken between the least and greatest centres in z-y-x order, so on x or y
        // it may even be negative. With l = (5, 0, 0) and h = (0, 0, 1) the spreads are -5, 0 and
        // 1, and z wins. Ties stay with the lower axis.
        int axis = h[1] - l[1] > h[0] - l[0] ? 1 : 0;
        if (h[2] - l[2] > h[axis] - l[axis])
            axis = 2;
        // The sum is multiplied by the reciprocal, which can differ from a division in the last
        // bit, and the trees are compared for equality.
        double v = sum[axis] * (1.0 / double(m));
        // On x or y the two centres need not bound the others, so the mean can fall outside them.
        // The midpoint takes over then, and also when rounding puts the mean on a bound.
        if (v <= l[axis] || v >= h[axis])
            v = (l[axis] + h[axis]) / 2;
        auto at = [&](std::size_t i) { return centres[3 * idx[i] + std::size_t(axis)]; };
        std::size_t i = begin, j = end - 1;
        for (;;) {
            // Gathers the centres up to v in front of the larger ones. With 1, 5, 2, 6 and v = 3,
            // i stops at 5 and j at 2. They swap to 1, 2, 5, 6 and the loop ends with i = 2, the
            // start of the right part.
            while (i <= j && at(i) <= v)
                ++i;
            // Stops at i, while the scan from the left may step past j. That is how i can reach
            // end when no centre exceeds v.
            while (i < j && at(j) > v)
                --j;
            if (i >= j)
                break;
            std::swap(idx[i], idx[j]);
            ++i;
            --j;
        }
        // A midpoint that rounds onto a bound leaves one side empty: the range stays a leaf.
        if (i == end)
            return leaf();
        const int first = int(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        // The vector has grown, so the node is reached by index and not through n.
        nodes[std::size_t(node)].child[0] = first;
        nodes[std::size_t(node)].child[1] = first + 1;
        // Centres up to the split value go to the first child, the rest to the second. refWalk
        // visits the second one first.
        build(first, depth + 1, begin, i);
        build(first + 1, depth + 1, i, end);
    }

    // Over the faces not flagged deleted, in container order.
    explicit RefTree(Mesh &mesh)
    {
        const std::size_t n = mesh.getFaceList().size();
        // Sized for every container slot, so a face's number addresses its data directly despite
        // deleted neighbours.
        boxes.assign(6 * n, 0.0);
        centres.assign(3 * n, 0.0);
        for (std::size_t f = 0; f < n; ++f) {
            if (mesh.getFaceList()[f].IsD())
                continue;
            for (int a = 0; a < 3; ++a) {
                double lo = agreeVertex(mesh, f, 0)[a], hi = lo;
                for (int k = 1; k < 3; ++k) {
                    lo = std::min(lo, agreeVertex(mesh, f, k)[a]);
                    hi = std::max(hi, agreeVertex(mesh, f, k)[a]);
                }
                boxes[6 * f + a] = lo;
                boxes[6 * f + 3 + a] = hi;
                // The middle of the box, not the mean of the corners: x values 0, 0 and 1 give
                // 0.5, not one third.
                centres[3 * f + a] = (lo + hi) / 2;
            }
            idx.push_back(unsigned(f));
        }
        // The root exists even without faces, which lets the walk start at node 0. refInside looks
        // at idx before relying on the root's box.
        nodes.emplace_back();
        if (!idx.empty())
            build(0, 0, 0, idx.size());
    }
};

// The slab test with its widening factors, as the walk runs it.
bool refMeetsBox(const double *s, const double *e, const RefNode &n)
{
    // Near bounds are multiplied by slightly less than one and far bounds by slightly more, so
    // rounding in the divisions does not drop a box that the segment only touches.
    const double L = 1.0 - 5.0 * std::ldexp(1.0, -52), H = 1.0 + 5.0 * std::ldexp(1.0, -52);
    double tmin = 0, tmax = 1;
    for (int a = 0; a < 3; ++a) {
        // Going up, the lower face of the slab is entered first; going down, the upper one. From
        // -1 to 3 across a box from 0 to 1, the segment is inside between 1/4 and 2/4.
        if (s[a] < e[a]) {
            tmin = std::max(tmin, (n.lower[a] - s[a]) * L / (e[a] - s[a]));
            tmax = std::min(tmax, (n.upper[a] - s[a]) * H / (e[a] - s[a]));
        } else if (s[a] > e[a]) {
            tmin = std::max(tmin, (n.upper[a] - s[a]) * L / (e[a] - s[a]));
            tmax = std::min(tmax, (n.lower[a] - s[a]) * H / (e[a] - s[a]));
        } else if (s[a] < n.lower[a] || s[a] > n.upper[a]) {
            // Without movement on this axis there is nothing to divide by, and s itself must lie
            // within the slab, bounds included.
            return false;
        }
        if (tmin > tmax)
            return false;
    }
    return true;
}

// The exact face test with the hit's weights and point.
bool refFaceHit(Mesh &mesh, unsigned f, const double *s, const double *e, SurfaceHit &hit)
{
    if (!aabbBruteCrosses(mesh, f, s, e))
        return false;
    double c[3][3];
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            c[k][a] = agreeVertex(mesh, f, k)[a];
    // The rule needed only the signs. The magnitudes are used here, since t and u are proportional
    // to the distances of s and e from the plane.
    const double t = predicates::orient3d(s, c[0], c[1], c[2]), u = predicates::orient3d(c[0], c[1], c[2], e);
    const double w[3] = {predicates::orient3d(s, e, c[1], c[2]), predicates::orient3d(s, c[0], e, c[2]),
                         predicates::orient3d(s, c[0], c[1], e)};
    // Starts from a fresh hit. The ratio and the distance depend on the kind of query and are
    // filled in by the caller.
    hit = SurfaceHit();
    hit.face = f;
    // Each end is weighted by the other end's distance. With s one unit below and e three above, s
    // gets 3/4 and e 1/4. t and u share a sign, so their sum is not zero.
    hit.segmentWeights[0] = u / (t + u);
    hit.segmentWeights[1] = t / (t + u);
    const double sum = w[0] + w[1] + w[2];
    for (int k = 0; k < 3; ++k)
        hit.faceWeights[k] = w[k] / sum;
    // Built from the corners and not from the segment, so the point stays on the face within
    // rounding even when the segment is nearly parallel to it.
    for (int a = 0; a < 3; ++a)
        hit.point[a] = c[0][a] * hit.faceWeights[0] + c[1][a] * hit.faceWeights[1] + c[2][a] * hit.faceWeights[2];
    return true;
}

// Every hit in the order the walk meets them: a node's faces, then its second child before its first.
std::vector<SurfaceHit> refWalk(Mesh &mesh, const RefTree &tree, const double *s, const double *e)
{
    std::vector<SurfaceHit> out;
    // Children are pushed first then second, so the second and its whole subtree are finished
    // before the first. Which hit comes first, and the choice among equal distances, depend on
    // this.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const RefNode &n = tree.nodes[std::size_t(stack.back())];
        stack.pop_back();
        if (!refMeetsBox(s, e, n))
            continue;
        for (unsigned f : n.faces) {
            SurfaceHit hit;
            if (refFaceHit(mesh, f, s, e, hit))
                out.push_back(hit);
        }
        for (int c : n.child)
            if (c >= 0)
                stack.push_back(c);
    }
    return out;
}

void refSortByDistance(std::vector<SurfaceHit> &hits)
{
    // std::sort leaves the order of equal distances open, but the same sequence sorts the same way
    // under one library. Comparing tied hits position by position relies on that.
    std::sort(hits.begin(), hits.end(),
              [](const SurfaceHit &a, const SurfaceHit &b) { return a.distanceSquared < b.distanceSquared; });
}

double refDistanceSquared(const core::Point3d &p, const double *q)
{
    double sum = 0;
    for (int a = 0; a < 3; ++a)
        sum += (p[a] - q[a]) * (p[a] - q[a]);
    return sum;
}

// The nearest of a walk's hits, equal distances to the one met first.
const SurfaceHit *refNearest(const std::vector<SurfaceHit> &walked)
{
    // Null when nothing was hit. The result points into the given vector, which must stay
    // unchanged while it is used.
    const SurfaceHit *best = nullptr;
    for (const SurfaceHit &h : walked)
        if (!best || h.distanceSquared < best->distanceSquared)
            best = &h;
    return best;
}

void expectSameHit(const char *what, const SurfaceHit &got, const SurfaceHit &want, bool withRatioAndDistance)
{
    // Values are compared for equality without a tolerance, so the filter has to arrive at the
    // reference's numbers to the last bit. For the first hit the ratio and distance are left out.
    SCOPED_TRACE(what);
    EXPECT_EQ(got.face, want.face);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(got.segmentWeights[k], want.segmentWeights[k]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got.faceWeights[k], want.faceWeights[k]);
        EXPECT_EQ(got.point[k], want.point[k]);
    }
    if (withRatioAndDistance) {
        EXPECT_EQ(got.ratio, want.ratio);
        EXPECT_EQ(got.distanceSquared, want.distanceSquared);
    }
}

// Parity of the upward crossings over every face, with the half-open rule on edges and vertices.
bool refInside(Mesh &mesh, const RefTree &tree, const double *q)
{
    // A point outside the bounds of all faces is outside at once. Points on the bounds go on to
    // the count.
    const RefNode &root = tree.nodes[0];
    for (int a = 0; a < 3; ++a)
        if (tree.idx.empty() || q[a] < root.lower[a] || q[a] > root.upper[a])
            return false;
    // Expects a, b, c counterclockwise seen from above, and tells whether the ray going up from q
    // crosses the face.
    auto crosses = [q](const double *a, const double *b, const double *c) {
        // Only a point strictly below the face counts, so a point lying on it does not cross it.
        if (!(predicates::orient3d(q, a, b, c) < 0))
            return false;
        const double e[3] = {predicates::orient2d(q, a, b), predicates::orient2d(q, b, c), predicates::orient2d(q, c, a)};
        const double *from[3] = {a, b, c}, *to[3] = {b, c, a};
        int zeros = 0, zero = 0;
        for (int k = 0; k < 3; ++k) {
            // Seen from above, q is beyond this edge. Zero means that it lies on the edge's line,
            // and the cases below decide.
            if (e[k] < 0)
                return false;
            if (e[k] == 0) {
                ++zeros;
                zero = k;
            }
        }
        if (zeros == 0)
            return true;
        if (zeros == 1) {
            const double *p = from[zero], *r = to[zero];
            // An edge counts when it runs downward, or towards +x when level. The neighbour across
            // it runs the other way, so one of the two counts. For the diagonal between (0, 0) and
            // (1, 1), the lower triangle runs it down and counts, the upper one does not.
            return p[1] < r[1] ? false : r[1] < p[1] ? true : r[0] > p[0];
        }
        if (zeros == 2) {
            // At the vertex both zero edges share, with its two neighbours in order.
            const int v = e[0] != 0 ? 2 : e[1] != 0 ? 0 : 1;
            const double *at = from[v], *next = to[v], *prev = from[(v + 2) % 3];
            // True for the face whose corner contains the +x direction from the vertex, with the
            // next neighbour level or below and the previous one above. In a closed ring around
            // the vertex that is a single face.
            return at[1] >= next[1] && at[1] < prev[1];
        }
        // Three zeros would need a face without area seen from above, which the test of o below
        // keeps out.
        return false;
    };
    unsigned count = 0;
    for (unsigned f : tree.idx) {
        double c[3][3];
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                c[k][a] = agreeVertex(mesh, f, k)[a];
        // A face seen from below has two corners swapped, so crosses gets the counterclockwise
        // order it expects. A vertical face has o = 0 and is not counted.
        const double o = predicates::orient2d(c[0], c[1], c[2]);
        count += (o > 0 && crosses(c[0], c[1], c[2])) || (o < 0 && crosses(c[0], c[2], c[1]));
    }
    // Leaving a closed solid takes an odd number of crossings.
    return count % 2 == 1;
}

// The filter's answers against the walk over the reference tree of the split rule, on the
// agreement segments: first hit, nearest, all hits, rays and inside.
void expectAnswersOfTheWalk(std::mt19937 &rng, Mesh &target, const AABBFilter &filter)
{
    Mesh *mesh = &target;
    // Built from the mesh as it is now, so the filter must have been built after the last edit.
    // The fatal assertions below leave only this function, and gtest allows them here because it
    // returns void.
    const RefTree tree(*mesh);
    // The node tree that the tree view draws is the reference's, node for node.
    std::vector<std::pair<int, const AABBTree *>> pairs{{0, &filter.root()}};
    while (!pairs.empty()) {
        const auto [r, t] = pairs.back();
        pairs.pop_back();
        const RefNode &n = tree.nodes[std::size_t(r)];
        // The lists must agree in order as well, since the order within a leaf decides which hit
        // is met first.
        ASSERT_EQ(n.faces, t->faces);
        // A node has either both children or none, so looking at the first is enough.
        ASSERT_EQ(t->children.size(), n.child[0] < 0 ? 0u : 2u);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(n.lower[a], t->lower[a]);
            EXPECT_EQ(n.upper[a], t->upper[a]);
        }
        for (std::size_t c = 0; c < t->children.size(); ++c)
            pairs.emplace_back(n.child[c], t->children[c]);
    }
    std::size_t hitsSeen = 0;
    for (const AgreeSegment &q : agreeSegments(rng, *mesh)) {
        const double *s = q.s.data(), *e = q.e.data();
        for (bool asLine : {false, true}) {
            SCOPED_TRACE(testing::Message() << (asLine ? "line " : "segment ") << s[0] << " " << s[1] << " " << s[2]
                                            << " to " << e[0] << " " << e[1] << " " << e[2]);
            double from[3], to[3];
            agreeWalkedSegment(s, e, asLine, from, to);
            std::vector<SurfaceHit> walked = refWalk(*mesh, tree, from, to);
            // The length between the caller's ends, needed to bring a position on the 2000-unit
            // line back to the caller's segment.
            const double len = std::sqrt(refDistanceSquared(Point3d(e[0], e[1], e[2]), s));
            for (SurfaceHit &h : walked) {
                const double r = h.segmentWeights[1];
                // r runs over the whole line, on which s lies at 1000. With len = 4 and r = 0.501
                // the hit is 2 units past s, so the ratio is 0.5. A hit outside the caller's
                // segment gets ratio 0.
                const double onCaller = len > 0 ? (-1000.0 + 2000.0 * r) / len : 0.0;
                h.ratio = !asLine ? r : onCaller < 0 || onCaller > 1 ? 0.0 : onCaller;
                // Measured from the caller's start, not from the far end at which the walked line
                // begins.
                h.distanceSquared = refDistanceSquared(h.point, s);
            }

            SurfaceHit first;
            ASSERT_EQ(filter.intersectFirst(s, e, first, asLine), !walked.empty());
            if (!walked.empty())
                expectSameHit("first", first, walked.front(), false);

            SurfaceHit nearest;
            ASSERT_EQ(filter.intersectNearest(s, e, nearest, asLine), !walked.empty());
            if (!walked.empty()) {
                expectSameHit("nearest", nearest, *refNearest(walked), true);
            }

            // Sorted from the walk's order, so equal distances come as they do there.
            std::vector<SurfaceHit> hits, sorted = walked;
            refSortByDistance(sorted);
            ASSERT_EQ(filter.intersect(s, e, hits, asLine), !walked.empty());
            ASSERT_EQ(hits.size(), sorted.size());
            for (std::size_t k = 0; k < hits.size(); ++k)
                expectSameHit("all", hits[k], sorted[k], true);
            hitsSeen += hits.size();
        }
        const double ray[6] = {s[0], s[1], s[2], e[0] - s[0], e[1] - s[1], e[2] - s[2]};
        const double far[3] = {s[0] + 1000.0 * ray[3], s[1] + 1000.0 * ray[4], s[2] + 1000.0 * ray[5]};
        std::vector<SurfaceHit> walked = refWalk(*mesh, tree, s, far);
        // Only the distance is filled in. The ratio keeps the value of a new SurfaceHit, and the
        // filter's rays are expected to report the same.
        for (SurfaceHit &h : walked)
            h.distanceSquared = refDistanceSquared(h.point, s);
        SurfaceHit nearest;
        ASSERT_EQ(filter.intersectRayNearest(ray, nearest), !walked.empty());
        if (!walked.empty())
            expectSameHit("nearest", nearest, *refNearest(walked), true);
        std::vector<SurfaceHit> hits;
        refSortByDistance(walked);
        ASSERT_EQ(filter.intersectRay(ray, hits), !walked.empty());
        ASSERT_EQ(hits.size(), walked.size());
        for (std::size_t k = 0; k < hits.size(); ++k)
            expectSameHit("ray", hits[k], walked[k], true);

        // Inside: at the segment's ends, which lie on vertices and edges for many of them.
        for (const double *p : {s, e})
            EXPECT_EQ(filter.isInside(p), refInside(*mesh, tree, p)) << p[0] << " " << p[1] << " " << p[2];
    }
    // Shows that the comparisons above had hits to work on.
    EXPECT_GT(hitsSeen, 50u);
}

TEST_P(AABBAgreementTable, AnswersMatchTheNodeTreeWalk)
{
    predicates::initPredicates();
    std::mt19937 rng(8303);
    auto mesh = GetParam().make(rng);
    // The filter is const: after construction, queries and the node tree are available without
    // changing it through this object.
    const AABBFilter filter(mesh.get());
    expectAnswersOfTheWalk(rng, *mesh, filter);
}

// A rebuild after the corners moved and after faces were deleted answers as the walk over the
// edited mesh does.
TEST_P(AABBAgreementTable, RebuildAfterAnEditAnswersAsTheNodeTreeWalk)
{
    predicates::initPredicates();
    std::mt19937 rng(8304);
    auto mesh = GetParam().make(rng);
    AABBFilter filter(mesh.get());
    std::uniform_real_distribution<float> shift(-0.01f, 0.01f);
    auto &vertices = mesh->getVertexList();
    // Moving every second vertex by up to 0.01 per axis changes boxes and centres while the faces
    // keep their vertices.
    for (std::size_t v = 0; v < vertices.size(); v += 2)
        vertices[v].P() += Point3f(shift(rng), shift(rng), shift(rng));
    // The explicit build brings the boxes up to date with the moved corners. The reference is made
    // from the moved mesh, so a tree left as it was would fail.
    ASSERT_TRUE(filter.build());
    // Kept for the comparison after the deletion, when the rebuilt tree holds fewer faces and must
    // report less memory.
    const std::size_t bytes = filter.memoryBytes();
    expectAnswersOfTheWalk(rng, *mesh, filter);

    auto &faces = mesh->getFaceList();
    for (std::size_t f = 1; f < faces.size(); f += 4)
        if (!faces[f].IsD())
            mesh->deleteFace(&faces[f]);
    ASSERT_TRUE(filter.build());
    EXPECT_LT(filter.memoryBytes(), bytes);
    expectAnswersOfTheWalk(rng, *mesh, filter);
}

// Each mesh runs through all the AABBAgreementTable tests. The lambdas fix the makers' extra
// arguments so that they fit the plain function pointer in AgreeCase.
INSTANTIATE_TEST_SUITE_P(
    Meshes, AABBAgreementTable,
    ::testing::Values(AgreeCase{"RandomSoup", [](std::mt19937 &rng) { return aabbRandomSoup(rng, 500, false); }},
                      AgreeCase{"CoplanarSoup", [](std::mt19937 &rng) { return aabbRandomSoup(rng, 300, true); }},
                      AgreeCase{"BumpyGrid", [](std::mt19937 &rng) { return agreeGrid(rng, 12, false); }},
                      AgreeCase{"FlatGrid", [](std::mt19937 &rng) { return agreeGrid(rng, 12, true); }},
                      // Deep trees whose splits meet centres tied on every axis at many levels.
                      AgreeCase{"LargeBumpyGrid", [](std::mt19937 &rng) { return agreeGrid(rng, 40, false); }},
                      AgreeCase{"DegenerateSoup", agreeDegenerateSoup},
                      AgreeCase{"StacksAndOutliers", agreeStacksAndOutliers},
                      AgreeCase{"LatticeSoup", agreeLatticeSoup},
                      AgreeCase{"SoupWithDeletedFaces", agreeSoupWithDeletedFaces}),
    [](const ::testing::TestParamInfo<AgreeCase> &info) { return std::string(info.param.name); });

TEST(AABBFilterAgreementTest, NodeTreeFollowsTheSplitRuleAndTheQueryTreeTakesLessMemory)
{
    std::mt19937 rng(8302);
    auto mesh = aabbRandomSoup(rng, 2000, false);
    AABBFilter filter(mesh.get());
    AABBTree reference;
    std::vector<double> boxes;
    for (std::size_t f = 0; f < mesh->getFaceList().size(); ++f) {
        double lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = hi[a] = agreeVertex(*mesh, f, 0)[a];
            for (int k = 1; k < 3; ++k) {
                lo[a] = std::min(lo[a], agreeVertex(*mesh, f, k)[a]);
                hi[a] = std::max(hi[a], agreeVertex(*mesh, f, k)[a]);
            }
        }
        boxes.insert(boxes.end(), {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
    }
    // 30 and 1 are the depth and the face count at which RefTree::build stops too, so this tree
    // and the filter's should agree node for node.
    reference.build(unsigned(mesh->getFaceList().size()), boxes, 30, 1);
    std::vector<std::pair<const AABBTree *, const AABBTree *>> pairs{{&reference, &filter.root()}};
    while (!pairs.empty()) {
        auto [r, t] = pairs.back();
        pairs.pop_back();
        // Equal lists at every node mean that each partition left the faces in the same order, not
        // just in the same halves.
        ASSERT_EQ(r->faces, t->faces);
        ASSERT_EQ(r->children.size(), t->children.size());
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(r->lower[a], t->lower[a]);
            EXPECT_EQ(r->upper[a], t->upper[a]);
        }
        for (std::size_t c = 0; c < r->children.size(); ++c)
            pairs.emplace_back(r->children[c], t->children[c]);
    }
    // The query tree's inner nodes and face slots, not one allocation per node.
    EXPECT_LE(filter.memoryBytes(), 2000u * 80u);
}

TEST(AABBFilterAgreementTest, SortHitsTakesTheRatioFromTheFaceAndTheDistanceFromTheReference)
{
    auto mesh = meshtest::build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    AABBFilter filter(mesh.get());
    const double s[3] = {0.25, 0.25, -1}, e[3] = {0.25, 0.25, 3};
    std::vector<SurfaceHit> hits;
    ASSERT_TRUE(filter.intersect(s, e, hits, false));
    ASSERT_EQ(hits.size(), 1u);
    // The hit at (0.25, 0.25) is 0.5 of the first corner plus 0.25 of each of the others.
    EXPECT_DOUBLE_EQ(hits[0].faceWeights[0], 0.5);  // face order: (0,0,0) first
    const double reference[3] = {0.25, 0.25, 2};
    // The reference point is two units above the hit, so the squared distance becomes 4, while the
    // ratio still follows from s and e.
    AABBFilter::sortHits(mesh.get(), s, e, hits, reference);
    EXPECT_DOUBLE_EQ(hits[0].ratio, 0.25);
    EXPECT_DOUBLE_EQ(hits[0].distanceSquared, 4.0);
    // Without a mesh the face cannot be read and the ratio falls to 0. The distance comes from the
    // hit's stored point and is still updated.
    AABBFilter::sortHits(nullptr, s, e, hits, s);
    EXPECT_EQ(hits[0].ratio, 0.0);
    EXPECT_DOUBLE_EQ(hits[0].distanceSquared, 1.0);
    // Towards the other side: no crossing from start towards end, so ratio 0.
    const double away[3] = {0.25, 0.25, -3};
    AABBFilter::sortHits(mesh.get(), s, away, hits, s);
    EXPECT_EQ(hits[0].ratio, 0.0);
}

} // namespace

// A damaged file's NaN or infinite corners: the build ends with every face in one leaf each time,
// and the queries name only faces of the mesh. No answer is asked of them: a NaN box meets nothing.
void aabbLeafFaces(const AABBTree &node, std::vector<unsigned> &out)
{
    // Repeats are kept, so that a face stored in two leaves shows up in the comparison with the
    // full list.
    out.insert(out.end(), node.faces.begin(), node.faces.end());
    for (const auto &child : node.children)
        aabbLeafFaces(*child, out);
}

TEST(AABBFilterTest, NonFiniteCornersLeaveEveryFaceInTheTree)
{
    std::mt19937 rng(5603);
    auto mesh = aabbRandomSoup(rng, 3000);
    auto &verts = mesh->getVertexList();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // For v = 7k both v % 3 and (v / 7) % 3 equal k % 3, so NaN lands on x, plus infinity on y and
    // minus infinity on z.
    for (std::size_t v = 0; v < verts.size(); v += 7)
        verts[v].P()[int(v % 3)] = bad[(v / 7) % 3];
    AABBFilter filter(mesh.get());
    std::vector<unsigned> inTree;
    aabbLeafFaces(filter.root(), inTree);
    // Partitioning shuffles the faces. After sorting, equality with 0 to 2999 shows that each is
    // present exactly once.
    std::sort(inTree.begin(), inTree.end());
    std::vector<unsigned> all(3000);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(inTree, all);
    std::uniform_real_distribution<double> p(-0.2, 1.2);
    for (int trial = 0; trial < 300; ++trial) {
        const double s[3] = {p(rng), p(rng), p(rng)}, e[3] = {p(rng), p(rng), p(rng)};
        std::vector<SurfaceHit> hits;
        // The answers are not judged, since the predicates give no meaningful sign for such
        // corners. Only the face numbers must stay in range.
        filter.intersect(s, e, hits, false);
        for (const auto &h : hits)
            EXPECT_LT(h.face, 3000u);
        // It has only to return, so the result is dropped.
        filter.isInside(s);
    }
}
