/*
 * Sends line segments through scene graphs and checks which triangles they hit, in what order and
 * at what fraction of the segment's length. A visitor carries the intersector down the nodes, and
 * the hits end up in the picker that the test created, which is read after the walk. One test
 * compares the result with a brute-force walk that applies the same rules for hidden, ignored and
 * wrapped drawables. Others fix the rules for stacks, groups, clipping and hit limits. The last
 * part repeats one pick through several spatial indexes and measures each against the first.
 */
#include "MeshFixtures.h"
#include "TriMeshFixtures.h"
#include "geometry/Geometry.h"
#include "mesh/Mesh.h"
#include "scene/MatrixTransform.h"
#include "scene/Node.h"
#include "spatial/AABBFilter.h"
#include "spatial/ITree.h"
#include "spatial/IntersectionVisitor.h"
#include "viewer/SubView.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/SpacePartition.h"
#include "spatial/LineSegmentIntersector.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

using core::LineSegmentIntersector;
using core::Matrix44;
using core::Point3d;
using core::Point3f;

// A geometry whose own triangles are never picked: its wrappers stand in for it.
class PickWrappedGeometry : public core::Geometry
{
public:
    // Sets the same primitive type that pickTriangles passes to its geometries, so that owner and
    // wrapper differ only in the wrapping.
    PickWrappedGeometry() : Geometry(true, false) { m_primitiveType = 4; }
};

// Takes three corners per triangle and shares none, so triangle t owns corners 3t to 3t + 2 and
// its primitive index is t.
void pickFillTriangles(core::Geometry &g, const std::vector<Point3f> &corners)
{
    g.getVertexArray() = corners;
    // Old indices would otherwise stay in front of the new ones and shift the numbering.
    g.getIndexArray().clear();
    for (int i = 0; i < int(corners.size()); ++i)
        g.getIndexArray().push_back(i);
    // Comes last, once both arrays hold their final content.
    g.updateGeometryData();
}

std::shared_ptr<core::Geometry> pickTriangles(const std::vector<Point3f> &corners)
{
    auto g = std::make_shared<core::Geometry>(4);
    pickFillTriangles(*g, corners);
    return g;
}

// n large random triangles around the origin, so most segments through the scene cross some.
std::vector<Point3f> pickRandomCorners(std::mt19937 &rng, int n)
{
    // Corners lie up to 2 from their centre in x and y but only 0.6 in z, so the triangles are
    // mostly flat across the z axis, along which the test segments run.
    std::uniform_real_distribution<float> centre(-1.0f, 1.0f), offset(-2.0f, 2.0f);
    std::vector<Point3f> v;
    for (int t = 0; t < n; ++t) {
        const Point3f c(centre(rng), centre(rng), centre(rng));
        for (int k = 0; k < 3; ++k)
            v.push_back(c + Point3f(offset(rng), offset(rng), offset(rng) * 0.3f));
    }
    return v;
}

// A triangle of side 40 across the z axis at height z.
std::vector<Point3f> pickWall(float z)
{
    return {{-20, -20, z}, {20, -20, z}, {0, 20, z}};
}

// One expected hit, with the fraction along the segment, the drawable struck and the triangle's
// number within it. The drawable is a plain pointer owned by the scene, so the scene must outlive
// the list.
struct PickBruteHit
{
    double ratio;
    const core::Drawable *drawable;
    std::uint32_t primitive;
};

// Solves s + t * d = a + u * e1 + v * e2 by cross products (^) and dot products (*). The segment
// from (0, 0, 0) to (0, 0, 4) meets a wall at z = 1 with t = 0.25. Borders count as hits, as do
// both ends of the segment. Read t only after a true result: it stays unset for a parallel segment
// and may lie out of range after other misses.
bool pickSegmentTriangle(const Point3d &s, const Point3d &e, const Point3d &a, const Point3d &b, const Point3d &c,
                         double &t)
{
    const Point3d d = e - s, e1 = b - a, e2 = c - a;
    const Point3d p = d ^ e2;
    const double det = e1 * p;
    // A segment parallel to the plane, or a triangle without area, gives a determinant near zero
    // and would make the divisions below meaningless.
    if (std::fabs(det) < 1e-14)
        return false;
    const Point3d q0 = s - a;
    const double u = (q0 * p) / det;
    const Point3d q = q0 ^ e1;
    const double v = (d * q) / det;
    t = (e2 * q) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1;
}

// Every triangle of every pickable drawable, carried to world coordinates, against the segment.
void pickBruteForce(core::Node &node, const Matrix44<float> &world, const Point3d &s, const Point3d &e,
                    std::vector<PickBruteHit> &out)
{
    // Flattens a mesh or a geometry to corner triples, so that both share the loop below; a
    // drawable that is neither leaves the list empty and adds nothing.
    auto testDrawable = [&](const std::shared_ptr<core::Drawable> &d) {
        std::vector<Point3f> tri;
        if (auto mesh = d->asMesh()) {
            auto &faces = mesh->getFaceList();
            for (std::size_t i = 0; i < faces.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    tri.push_back(faces[i].P(k));
        } else if (auto g = d->asGeometry()) {
            for (int i : g->getIndexArray())
                tri.push_back(g->getVertexArray()[std::size_t(i)]);
        }
        // The bound drops an incomplete triple at the end.
        for (std::size_t i = 0; i + 2 < tri.size(); i += 3) {
            double t;
            if (pickSegmentTriangle(s, e, Point3d(world * tri[i]), Point3d(world * tri[i + 1]),
                                    Point3d(world * tri[i + 2]), t))
                out.push_back({t, d.get(), std::uint32_t(i / 3)});
        }
    };
    for (int i = 0; i < node.drawableCount(); ++i) {
        auto d = node.getDrawable(i);
        // Only the presence of the parameter counts, not its value; the scene below stores false
        // and still expects the drawable to be left out.
        if (!d->visible() || d->exist("__IgnoreIntersect__"))
            continue;
        // Wrappers replace their owner completely: the owner's own triangles are not tested.
        if (d->hasWrapper())
            for (auto &w : d->wrapperDrawableList())
                testDrawable(w);
        else
            testDrawable(d);
    }
    // Drawables come before children, which is the visiting order that decides between hits of
    // equal ratio. Visibility is checked here for children only, so the node passed in first is
    // walked regardless.
    for (int c = 0; c < node.childCount(); ++c) {
        auto child = node.getChildNode(c);
        if (!child->visible())
            continue;
        // A fresh copy for each child, so that one transform does not leak into its siblings.
        Matrix44<float> m = world;
        if (auto t = child->asMatrixTransform())
            t->computeLocalToWorldMatrix(m, nullptr);
        pickBruteForce(*child, m, s, e, out);
    }
}

// The root keeps the whole graph alive; the other members are the drawables that the test must
// find, or must not find, among the hits.
struct PickScene
{
    std::shared_ptr<core::Node> root = std::make_shared<core::Node>();
    std::shared_ptr<core::Drawable> hiddenNodeDrawable, ignored, wrapperOwner, wrapper;
};

// Puts random triangles at four depths: under the root, under one transform, under two, and under
// a plain node below both. The generator is drawn from in sequence, so reordering these calls
// changes the scene that a seed gives.
PickScene pickBuildScene(std::mt19937 &rng)
{
    PickScene s;
    Matrix44<float> rot, tr, outerM, innerM;
    rot.setRotateRad(0.7f, Point3f(1, 2, 3));
    tr.setTranslate(0.3f, -0.2f, 0.5f);
    // Points are multiplied from the right, so this rotates first and translates afterwards.
    outerM = tr * rot;
    Matrix44<float> rot2, sc;
    rot2.setRotateRad(-1.1f, Point3f(0, 1, 1));
    sc.setScale(1.5f, 0.8f, 1.2f);
    // The uneven scale changes lengths and angles, yet the fraction along a segment survives any
    // such transform, which is why ratios can be compared across frames.
    innerM = rot2 * sc;
    auto outer = std::make_shared<core::MatrixTransform>(outerM);
    auto inner = std::make_shared<core::MatrixTransform>(innerM);
    s.root->addChild(outer);
    outer->addChild(inner);

    s.root->addDrawable(pickTriangles(pickRandomCorners(rng, 6)));
    outer->addDrawable(pickTriangles(pickRandomCorners(rng, 6)));
    inner->addDrawable(pickTriangles(pickRandomCorners(rng, 6)));
    auto plain = std::make_shared<core::Node>();
    inner->addChild(plain);
    plain->addDrawable(pickTriangles(pickRandomCorners(rng, 6)));

    // A mesh drawable answered by its AABB tree, deep in the transforms.
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(pickRandomCorners(rng, 8));
    // 24 unshared corners make 8 triangles, numbered like the vertices that were just added.
    std::vector<int> corners(24);
    for (int i = 0; i < 24; ++i)
        corners[std::size_t(i)] = i;
    mesh->addFace(corners);
    plain->addDrawable(mesh, 4);

    // Never picked, though they lie across every segment of the test.
    auto hidden = std::make_shared<core::Node>();
    inner->addChild(hidden);
    s.hiddenNodeDrawable = pickTriangles(pickWall(0.25f));
    hidden->addDrawable(s.hiddenNodeDrawable);
    hidden->setVisible(false);
    s.ignored = pickTriangles(pickWall(-0.25f));
    s.ignored->addPara("__IgnoreIntersect__", false);
    outer->addDrawable(s.ignored);

    // The owner and its wrapper are separate walls at 0.1 and -0.1, so a hit tells which of the
    // two was tested.
    auto owner = std::make_shared<PickWrappedGeometry>();
    pickFillTriangles(*owner, pickWall(0.1f));
    s.wrapper = pickTriangles(pickWall(-0.1f));
    owner->wrapperDrawableList().push_back(s.wrapper);
    owner->updateGeometryData();
    s.wrapperOwner = owner;
    inner->addDrawable(owner);
    return s;
}

TEST(IntersectionVisitorTest, PicksThroughNestedTransformsMatchBruteForce)
{
    std::mt19937 rng(20261216);
    PickScene scene = pickBuildScene(rng);
    std::uniform_real_distribution<double> xy(-0.8, 0.8);
    std::size_t total = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // Runs well past the triangles in z at both ends and stays near the axis, so every segment
        // crosses the large walls.
        const Point3d s(xy(rng), xy(rng), -6.0), e(xy(rng), xy(rng), 6.0);
        auto picker = std::make_shared<LineSegmentIntersector>(0, s, e);
        core::IntersectionVisitor visitor(picker);
        scene.root->accept(visitor);
        // One entry left and no model matrices mean that every push during the walk was matched by
        // a pop.
        EXPECT_EQ(visitor.intersectorStack().size(), 1u);
        EXPECT_TRUE(visitor.modelStack().empty());

        std::vector<PickBruteHit> expected;
        pickBruteForce(*scene.root, Matrix44<float>(), s, e, expected);
        // Stable, so hits of equal ratio keep the visiting order, which the picker is expected to
        // keep as well.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PickBruteHit &a, const PickBruteHit &b) { return a.ratio < b.ratio; });

        const auto &got = picker->intersections();
        // Must stop the test on a mismatch, because the loop indexes the expected list by the
        // position of the hit.
        ASSERT_EQ(got.size(), expected.size()) << "trial " << trial;
        std::size_t k = 0;
        for (const auto &hit : got) {
            EXPECT_EQ(hit.drawable.get(), expected[k].drawable) << "trial " << trial << " hit " << k;
            EXPECT_EQ(hit.primitiveIndex, expected[k].primitive) << "trial " << trial << " hit " << k;
            EXPECT_NEAR(hit.ratio, expected[k].ratio, 1e-5);
            EXPECT_NE(hit.drawable, scene.hiddenNodeDrawable);
            EXPECT_NE(hit.drawable, scene.ignored);
            EXPECT_NE(hit.drawable, scene.wrapperOwner);
            ++k;
        }
        // Without this, a wrapper missing from both walks would go unnoticed.
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const auto &h) { return h.drawable == scene.wrapper; }));
        total += got.size();
    }
    // Guards against a comparison of nearly empty lists: the wrapper alone accounts for only 40
    // hits, one per trial.
    EXPECT_GT(total, 100u);
}

TEST(IntersectionVisitorTest, HitPointsAndMatricesAreInTheDrawablesFrame)
{
    Matrix44<float> m;
    m.setTranslate(0, 0, 10);
    auto t = std::make_shared<core::MatrixTransform>(m);
    auto root = std::make_shared<core::Node>();
    root->addChild(t);
    auto wall = pickTriangles(pickWall(1.0f));
    t->addDrawable(wall);

    auto picker = std::make_shared<LineSegmentIntersector>(Point3d(0, 0, 0), Point3d(0, 0, 20));
    core::IntersectionVisitor visitor(picker);
    root->accept(visitor);
    ASSERT_EQ(picker->intersections().size(), 1u);
    const auto &hit = *picker->intersections().begin();
    // The wall at local z = 1 sits at 11 in the world, on a segment of length 20.
    EXPECT_NEAR(hit.ratio, 11.0 / 20.0, 1e-6);
    // The point is given before the transform, so it reads 1 and not 11.
    EXPECT_NEAR(hit.localPoint[2], 1.0f, 1e-5);
    ASSERT_TRUE(hit.matrix);
    EXPECT_EQ(*hit.matrix, m);
    // The path holds the root and the transform; the drawable itself is not part of it.
    ASSERT_EQ(hit.nodePath.size(), 2u);
    EXPECT_EQ(hit.nodePath.back(), t.get());
    EXPECT_EQ(hit.vertexIndices.size(), 3u);
}

// Over a sub-view: the drawables of every root, then their children; a hidden root is not
// tested for visibility, as the viewer's document root is not.
TEST(IntersectionVisitorTest, SubViewRootsAreWalkedLikeTheViewersRoot)
{
    Matrix44<float> m;
    m.setTranslate(0, 0, 10);
    auto first = std::make_shared<core::Node>();
    auto firstWall = pickTriangles(pickWall(1.0f));
    first->addDrawable(firstWall);
    auto second = std::make_shared<core::Node>();
    second->setVisible(false);
    auto t = std::make_shared<core::MatrixTransform>(m);
    second->addChild(t);
    auto movedWall = pickTriangles(pickWall(2.0f));
    t->addDrawable(movedWall);
    // Two roots, the second of them hidden but with a visible transform below it.
    core::SubView view(core::SubViewInfo(), core::SubView::NodeList{first, second});

    auto picker = std::make_shared<LineSegmentIntersector>(Point3d(0, 0, 0), Point3d(0, 0, 20));
    core::IntersectionVisitor visitor(picker);
    visitor.apply(view);
    EXPECT_EQ(visitor.intersectorStack().size(), 1u);
    EXPECT_TRUE(visitor.modelStack().empty());
    ASSERT_EQ(picker->intersections().size(), 2u);
    auto hit = picker->intersections().begin();
    // World heights 1 and 12 on a length of 20 give 0.05 and 0.6, so the hits ascend across both
    // roots.
    EXPECT_EQ(hit->drawable, firstWall);
    EXPECT_NEAR(hit->ratio, 1.0 / 20.0, 1e-6);
    ++hit;
    EXPECT_EQ(hit->drawable, movedWall);
    EXPECT_NEAR(hit->ratio, 12.0 / 20.0, 1e-6);
}

// A visitor of its own may take over the sub-view walk; a call through the base reaches it.
class SubViewCountingVisitor : public core::IntersectionVisitor
{
public:
    using core::IntersectionVisitor::IntersectionVisitor;
    using core::IntersectionVisitor::apply;
    // Declaring any apply here would hide the other overloads, hence the using declaration above.
    // The base call does the real walk; leaving it out would count the call but pick nothing.
    void apply(core::SubView &view) override
    {
        ++subViewCalls;
        core::IntersectionVisitor::apply(view);
    }
    int subViewCalls = 0;
};

TEST(IntersectionVisitorTest, DerivedVisitorOverridesTheSubViewWalk)
{
    auto node = std::make_shared<core::Node>();
    auto wall = pickTriangles(pickWall(1.0f));
    node->addDrawable(wall);
    core::SubView view(core::SubViewInfo(), core::SubView::NodeList{node});
    auto picker = std::make_shared<LineSegmentIntersector>(Point3d(0, 0, 0), Point3d(0, 0, 20));
    SubViewCountingVisitor counting(picker);
    // Calling through the base type shows that the overload is virtual and not merely hidden.
    core::IntersectionVisitor &base = counting;
    base.apply(view);
    EXPECT_EQ(counting.subViewCalls, 1);
    EXPECT_EQ(picker->intersections().size(), 1u);
}

TEST(IntersectionVisitorTest, StackRulesAndEyePoint)
{
    auto picker = std::make_shared<LineSegmentIntersector>(3, Point3d(1, 2, 3), Point3d(1, 2, 4));
    core::IntersectionVisitor visitor(picker);
    // With only the original on the stack a pop does nothing, so the visitor is not left without
    // an intersector.
    visitor.popClone();
    ASSERT_EQ(visitor.intersectorStack().size(), 1u);
    visitor.pushClone();
    visitor.pushClone();
    ASSERT_EQ(visitor.intersectorStack().size(), 3u);
    // Drops both clones at once and leaves the picker that was passed in.
    visitor.reset();
    ASSERT_EQ(visitor.intersectorStack().size(), 1u);
    EXPECT_EQ(visitor.intersectorStack().front(), picker);

    // The eye point is the start of the segment, expressed in the current model frame.
    EXPECT_EQ(visitor.getEyePoint(), Point3f(1, 2, 3));
    Matrix44<float> m;
    m.setTranslate(1, 1, 1);
    visitor.pushModelMatrix(std::make_shared<Matrix44<float>>(m));
    // The translation by (1, 1, 1) is undone: (1, 2, 3) becomes (0, 1, 2). The value worked out
    // before the push must not be reused here.
    EXPECT_EQ(visitor.getEyePoint(), Point3f(0, 1, 2));
    EXPECT_EQ(visitor.getEyePoint(), Point3f(0, 1, 2));  // cached

    // A clone under a singular matrix carries non-finite ends; it picks nothing.
    Matrix44<float> flat;
    // Flattening z leaves the matrix without an inverse, so the segment has no finite image in
    // that frame.
    flat.setScale(1, 1, 0);
    visitor.pushModelMatrix(std::make_shared<Matrix44<float>>(flat));
    visitor.pushClone();
    auto clone = std::dynamic_pointer_cast<LineSegmentIntersector>(visitor.getIntersector());
    ASSERT_TRUE(clone);
    EXPECT_FALSE(std::isfinite(clone->getStart()[0]));
    // The clone keeps a link to the original. Hits made below transforms show up in the original
    // picker, where the tests read them.
    EXPECT_EQ(clone->parent(), picker.get());
}

// Records which nodes it entered and left; declines nodes named "decline".
class PickProbeIntersector : public core::Intersector
{
public:
    // The copy takes the counters along but then counts on its own. The tests below read the
    // original, and their scenes contain no transform nodes.
    std::shared_ptr<core::Intersector> clone(core::IntersectionVisitor &) override
    {
        return std::make_shared<PickProbeIntersector>(*this);
    }
    bool enter(const core::Node &node) override
    {
        // Counted before the decision, so a declined node raises entered but not left.
        ++entered;
        return node.getName() != "decline";
    }
    void leave() override { ++left; }
    void intersect(core::IntersectionVisitor *, std::shared_ptr<core::Drawable>) override {}
    bool containsIntersections() override { return false; }
    int entered = 0, left = 0;
};

TEST(IntersectorGroupTest, MembersThatAllDeclineLeaveCountsUnchanged)
{
    // Both members stay accessible here while the group uses them, so their counters can be read
    // from outside.
    auto a = std::make_shared<PickProbeIntersector>(), b = std::make_shared<PickProbeIntersector>();
    core::IntersectorGroup group;
    group.addIntersector(a);
    group.addIntersector(b);
    core::Node declining;
    declining.setName("decline");
    // When no member accepts, the group declines as a whole and takes back whatever it counted,
    // because no leave will follow.
    EXPECT_FALSE(group.enter(declining));
    EXPECT_EQ(a->disabledCount(), 0);
    EXPECT_EQ(b->disabledCount(), 0);

    core::Node open;
    // Disables b beforehand, as if it had declined a node further up.
    b->incrementDisabledCount();
    EXPECT_TRUE(group.enter(open));
    EXPECT_EQ(a->entered, 2);
    EXPECT_EQ(b->entered, 1);  // sits out while disabled
    // A disabled member is not asked again but counts one level deeper, from 1 to 2. Each leave
    // takes one level off, so b wakes up only when the walk is back above the node that it
    // declined.
    EXPECT_EQ(b->disabledCount(), 2);
    group.leave();
    EXPECT_EQ(b->disabledCount(), 1);
    group.reset();
    EXPECT_EQ(b->disabledCount(), 0);
}

TEST(IntersectionVisitorTest, HiddenAndDeclinedNodesAreSkippedWithoutLeave)
{
    auto root = std::make_shared<core::Node>();
    auto hidden = std::make_shared<core::Node>(), declined = std::make_shared<core::Node>();
    auto open = std::make_shared<core::Node>();
    hidden->setVisible(false);
    // This child, like the one under the declined node, would raise the entered count if its
    // parent were walked.
    hidden->addChild(std::make_shared<core::Node>());
    declined->setName("decline");
    declined->addChild(std::make_shared<core::Node>());
    for (auto &n : {hidden, declined, open})
        root->addChild(n);
    auto probe = std::make_shared<PickProbeIntersector>();
    core::IntersectionVisitor visitor(probe);
    root->accept(visitor);
    EXPECT_EQ(probe->entered, 4);  // root and its three children; nothing below the skipped two
    EXPECT_EQ(probe->left, 2);     // open and root
}

// ---- the line-segment intersector on its own ----

std::shared_ptr<LineSegmentIntersector> pickRun(core::Node &root, const Point3d &s, const Point3d &e, int limit = 0)
{
    // A new picker and visitor for each call, so no hits carry over. The picker is shared and
    // outlives the visitor, which ends with this function.
    auto picker = std::make_shared<LineSegmentIntersector>(s, e);
    // Has to be set before the walk, since it governs how hits are collected. Zero sets no limit.
    picker->setHitLimit(limit);
    core::IntersectionVisitor visitor(picker);
    root.accept(visitor);
    return picker;
}

TEST(LineSegmentIntersectorTest, HitsAscendAndEqualRatiosKeepVisitingOrder)
{
    auto root = std::make_shared<core::Node>();
    // Fed far to near.
    std::vector<Point3f> walls;
    // Triangle 0 lies at z = 3, triangle 1 at 2 and triangle 2 at 1, so storing order and distance
    // run in opposite directions.
    for (float z : {3.0f, 2.0f, 1.0f})
        for (const Point3f &p : pickWall(z))
            walls.push_back(p);
    auto first = pickTriangles(walls);
    auto twin = pickTriangles(walls);
    root->addDrawable(first);
    root->addDrawable(twin);
    auto picker = pickRun(*root, Point3d(0, 0, 0), Point3d(0, 0, 4));
    std::vector<std::pair<double, const core::Drawable *>> got;
    for (const auto &h : picker->intersections())
        got.emplace_back(h.ratio, h.drawable.get());
    // Three walls in each of two identical drawables.
    ASSERT_EQ(got.size(), 6u);
    // The hits come in pairs at 0.25, 0.5 and 0.75. Each pair has exactly the same ratio, and the
    // drawable added first leads.
    for (std::size_t k = 0; k < 6; k += 2) {
        EXPECT_NEAR(got[k].first, 0.25 * double(k / 2 + 1), 1e-6);
        EXPECT_EQ(got[k].first, got[k + 1].first);
        EXPECT_EQ(got[k].second, first.get());
        EXPECT_EQ(got[k + 1].second, twin.get());
    }

    // Nearest only, and one per drawable (the first triangle met, not the nearest).
    auto nearest = pickRun(*root, Point3d(0, 0, 0), Point3d(0, 0, 4), 3);
    // Both drawables have a wall at 0.25, yet a single hit remains: this limit works across
    // drawables.
    ASSERT_EQ(nearest->intersections().size(), 1u);
    EXPECT_NEAR(nearest->intersections().begin()->ratio, 0.25, 1e-6);
    auto firstMet = pickRun(*root, Point3d(0, 0, 0), Point3d(0, 0, 4), 1);
    ASSERT_EQ(firstMet->intersections().size(), 2u);
    for (const auto &h : firstMet->intersections()) {
        // Triangle 0 at z = 3 is met first, and 3 / 4 = 0.75. The nearer walls are not looked at
        // once a drawable has its hit.
        EXPECT_NEAR(h.ratio, 0.75, 1e-6);
        EXPECT_EQ(h.primitiveIndex, 0u);
    }
}

TEST(LineSegmentIntersectorTest, DegenerateInputPicksNothing)
{
    auto root = std::make_shared<core::Node>();
    root->addDrawable(pickTriangles(pickWall(1.0f)));
    // Two equal corners leave no area, although the segment below passes exactly through that
    // corner.
    root->addDrawable(pickTriangles({{0, 0, 1}, {0, 0, 1}, {1, 1, 1}}));
    // A segment without length picks nothing even when it lies on the wall.
    EXPECT_FALSE(pickRun(*root, Point3d(0, 0, 1), Point3d(0, 0, 1))->containsIntersections());

    auto emptyMesh = std::make_shared<core::Mesh>();
    root->addDrawable(emptyMesh, 4);
    // Only the wall answers; neither the flat triangle nor the empty mesh adds a hit.
    EXPECT_EQ(pickRun(*root, Point3d(0, 0, 0), Point3d(0, 0, 2))->intersections().size(), 1u);

    // Frames of the window-point constructor.
    LineSegmentIntersector projection(1, 0.5, 0.25), other(7, 0.5, 0.25);
    // The first argument selects the frame. With 1 the window point becomes a segment from z = -1
    // to 1, while with 7 both ends coincide.
    EXPECT_EQ(projection.getStart(), Point3d(0.5, 0.25, -1));
    EXPECT_EQ(projection.getEnd(), Point3d(0.5, 0.25, 1));
    EXPECT_EQ(other.getStart(), other.getEnd());
}

// A segment and whether it touches the unit box once the box is widened by 1e-4 on each side.
struct PickClipCase
{
    Point3d s, e;
    bool passes;
};

class LineSegmentClipTable : public ::testing::TestWithParam<PickClipCase>
{
};

TEST_P(LineSegmentClipTable, ClipsToTheWidenedBox)
{
    const PickClipCase &c = GetParam();
    const core::Box3<float> box(Point3f(0, 0, 0), Point3f(1, 1, 1));
    // Copies, because clipping rewrites both ends in place and the original line is needed for the
    // checks below.
    Point3d s = c.s, e = c.e;
    ASSERT_EQ(LineSegmentIntersector::intersectAndClip(s, e, box), c.passes);
    // A miss says nothing about the ends, so they are not examined.
    if (!c.passes)
        return;
    for (int a = 0; a < 3; ++a) {
        // The box is widened by 1e-4, and the extra 1e-7 allows for rounding.
        EXPECT_GE(std::min(s[a], e[a]), -1e-4 - 1e-7);
        EXPECT_LE(std::max(s[a], e[a]), 1 + 1e-4 + 1e-7);
    }
    // The clipped ends stay on the original line.
    const Point3d d = c.e - c.s;
    // The cross product is the distance from the original line times the length of d, so zero
    // means that the end only slid along the line.
    EXPECT_NEAR(((s - c.s) ^ d).norm(), 0.0, 1e-9);
    EXPECT_NEAR(((e - c.s) ^ d).norm(), 0.0, 1e-9);
}

// An end 0.001 below the face misses, because that is more than the widening of 1e-4. One diagonal
// is given in both directions. The last row enters near x = 0 at y = 0.7, so clipping has to move
// all coordinates and not just x.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSegmentClipTable,
    ::testing::Values(PickClipCase{{0.5, 0.5, -1}, {0.5, 0.5, 0}, true},   // ends on a face
                      PickClipCase{{0.5, 0.5, -1}, {0.5, 0.5, -0.001}, false},
                      PickClipCase{{-1, -1, -1}, {2, 2, 2}, true}, PickClipCase{{2, 2, 2}, {-1, -1, -1}, true},
                      PickClipCase{{2, 0.5, 0.5}, {3, 0.5, 0.5}, false},
                      PickClipCase{{-1, 0.5, 0.5}, {0.5, 0.8, 0.5}, true}));

TEST(LineSegmentIntersectorTest, EnterRejectsNodesWhoseSphereIsMissed)
{
    auto node = std::make_shared<core::Node>();
    node->addDrawable(pickTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_TRUE(LineSegmentIntersector(Point3d(0.2, 0.2, -5), Point3d(0.2, 0.2, 5)).enter(*node));
    EXPECT_FALSE(LineSegmentIntersector(Point3d(9, 9, -5), Point3d(9, 9, 5)).enter(*node));
    // Aims at the triangle's x and y but starts beyond it, so the test concerns the segment and
    // not the infinite line.
    EXPECT_FALSE(LineSegmentIntersector(Point3d(0.2, 0.2, 5), Point3d(0.2, 0.2, 9)).enter(*node));
    // An end inside the sphere is enough to enter.
    EXPECT_TRUE(LineSegmentIntersector(Point3d(0.2, 0.2, 0), Point3d(9, 9, 9)).enter(*node));
    core::Node empty;
    // A node without content has no sphere to miss and is entered even by a distant segment.
    EXPECT_TRUE(LineSegmentIntersector(Point3d(9, 9, -5), Point3d(9, 9, 5)).enter(empty));
}


// ---- the same pick through every index form ----

// Three stacked n x n grids of squares (stretched by cellX along x) at z = 0, 1 and 2, two triangles per square.
struct PickLayers
{
    // Layer after layer, row by row along x; layers do not share points.
    std::vector<Point3f> points;
    // Three entries per face, so face f starts at 3 * f.
    std::vector<int> corners;
};

// For n = 4 each layer has 25 points and 32 faces, 75 and 96 in all.
PickLayers pickLayers(int n, float cellX = 1.0f)
{
    PickLayers d;
    for (int z = 0; z < 3; ++z) {
        const int base = int(d.points.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                d.points.push_back({float(i) * cellX, float(j), float(z)});
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // The lower left corner of the square. Both triangles use the diagonal from a to a
                // + n + 2: for n = 4 the first square gives (0, 1, 6) and (0, 6, 5).
                const int a = base + j * (n + 1) + i;
                d.corners.insert(d.corners.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
            }
    }
    return d;
}

// One way of storing the layers: the kind of mesh, the index code given to addDrawable, and an
// optional split into face runs.
struct PickFormRow
{
    const char *name;
    bool triMesh;
    int code;
    int spaces; // > 0: a kd-tree space over that many runs of faces
};

std::shared_ptr<core::Drawable> pickFormDrawable(const PickFormRow &row, const PickLayers &d,
                                                 std::shared_ptr<SpaceMap> &map)
{
    std::shared_ptr<core::Drawable> drawable;
    // Stays null for the TriMesh rows, whose spaces therefore carry no mesh pointer.
    core::Mesh *mesh = nullptr;
    if (row.triMesh) {
        drawable = trimeshtest::buildTri(d.points, d.corners);
    } else {
        auto m = meshtest::build(d.points, d.corners);
        mesh = m.get();
        drawable = m;
    }
    // Has to be set before addDrawable, which chooses and builds the index.
    if (row.spaces > 0)
        drawable->addPara("__UseKdTreeSpace__", true);
    // Only needed to have the index built; the drawable keeps the index after this root is gone.
    auto root = std::make_shared<core::Node>();
    root->addDrawable(drawable, row.code);
    if (row.spaces > 0) {
        auto spaces = std::dynamic_pointer_cast<KdTreeSpace>(drawable->tree());
        if (!spaces)
            return drawable;
        const int faces = int(d.corners.size() / 3);
        // Handed back through the parameter, so the caller holds the map for as long as it uses
        // the drawable.
        map = std::make_shared<SpaceMap>();
        for (int k = 0; k < row.spaces; ++k) {
            auto space = std::make_shared<SpaceInfo>();
            space->id = k;
            space->mesh = mesh;
            // Each run starts where the last one ended, so no face is lost or doubled even when
            // the division leaves a remainder. 96 faces in 3 runs give 0 to 31, 32 to 63 and 64 to
            // 95, one layer each.
            for (int f = k * faces / row.spaces; f < (k + 1) * faces / row.spaces; ++f)
                space->faceSet.insert(f);
            (*map)[k] = space;
        }
        // The tree built over the whole drawable goes first, then the map is set, and only then
        // are the space trees built from it.
        spaces->clearTrees();
        spaces->setSpaceMap(map);
        spaces->createSpaces(false);
    }
    return drawable;
}

// A segment together with the grid that it runs through. Bit i of the mask below stands for row i
// of the form table.
struct PickFormSegment
{
    const char *name;
    Point3d s, e;
    int cells;
    float cellX;
    // Forms whose own rule refuses this contact (near an edge or in the face's plane); they
    // report a part of the exact hits, in the same order and at the same ratios.
    unsigned refusing;
};

// Whole-segment ratio (to 1e-7) and face of every hit, faces of equal ratio in ascending order.
std::vector<std::pair<long, std::uint32_t>> pickFormHits(const std::shared_ptr<core::Drawable> &drawable,
                                                         const PickFormSegment &seg)
{
    auto root = std::make_shared<core::Node>();
    root->addDrawable(drawable);
    auto picker = pickRun(*root, seg.s, seg.e);
    std::vector<std::pair<long, std::uint32_t>> got;
    for (const auto &h : picker->intersections())
        got.emplace_back(std::lround(h.ratio * 1e7), h.primitiveIndex);
    std::stable_sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Indexes may meet faces of equal ratio in any order, so each run is put in ascending face
    // order. The whole list is then sorted by pair, which std::includes relies on.
    for (auto run = got.begin(); run != got.end();) {
        auto next = std::find_if(run, got.end(), [&](const auto &x) { return x.first != run->first; });
        std::sort(run, next);
        run = next;
    }
    return got;
}

// The first row is the reference for all others. The masks below refer to rows by position, so
// inserting or moving a row means changing them too.
const PickFormRow kPickFormRows[] = {
    {"MeshAABB", false, 4, 0},         {"MeshKdTree", false, 1, 0},      {"MeshKdTreeSpace", false, 1, 3},
    {"MeshQuickGrid", false, 3, 0},    {"TriMeshKdTree", true, 1, 0},    {"TriMeshKdTreeSpace", true, 1, 3},
    {"TriMeshQuickGrid", true, 3, 0},
};

// Rows 1, 2, 4 and 5, the four kd-tree forms.
constexpr unsigned kPickKdTreeForms = 1u << 1 | 1u << 2 | 1u << 4 | 1u << 5;
constexpr unsigned kPickQuickGridForms = 1u << 3 | 1u << 6;

// The first segment crosses the layers at 1/6, 1/2 and 5/6 of its length. The third runs along the
// edge between two squares, the fourth through the diagonal inside one.
const PickFormSegment kPickFormSegments[] = {
    {"Inside", {0.3, 0.6, -0.5}, {0.3, 0.6, 2.5}, 4, 1.0f, 0},
    {"Slanted", {0.2, 0.7, -0.5}, {2.6, 1.4, 2.5}, 4, 1.0f, 0},
    {"SharedEdge", {1.0, 0.5, -0.5}, {1.0, 0.5, 2.5}, 4, 1.0f, kPickQuickGridForms},
    {"Diagonal", {0.3, 0.3, -0.5}, {0.3, 0.3, 2.5}, 4, 1.0f, kPickQuickGridForms},
    // Crosses a 40000-long face at a slope of 2e-15, still clear of the quick grid's tolerances.
    {"Grazing", {0.5, 0.3, 4e-11}, {39999.5, 0.3, -4e-11}, 1, 40000.0f, kPickKdTreeForms},
};

void PrintTo(const PickFormSegment &seg, std::ostream *os)
{
    *os << seg.name;
}

class PickThroughEveryForm : public ::testing::TestWithParam<PickFormSegment>
{
};

TEST_P(PickThroughEveryForm, GivesTheSameOrderedHits)
{
    const PickFormSegment &seg = GetParam();
    const PickLayers d = pickLayers(seg.cells, seg.cellX);
    std::vector<std::pair<long, std::uint32_t>> reference;
    for (const PickFormRow &row : kPickFormRows) {
        // The address difference gives the row number, which only works because row is a reference
        // into the table. The shift binds tighter than the mask: bits 1, 2, 4 and 5 shifted by 4
        // leave bit 0 set, so row 4 is refusing.
        const bool refusing = seg.refusing >> (&row - kPickFormRows) & 1u;
        // Declared per row, so that the map lives until the pick is done.
        std::shared_ptr<SpaceMap> map;
        auto drawable = pickFormDrawable(row, d, map);
        const auto got = pickFormHits(drawable, seg);
        if (&row == &kPickFormRows[0]) {
            reference = got;
            // An empty reference would let the comparisons below pass without testing anything.
            ASSERT_FALSE(reference.empty());
            continue;
        }
        // A refusing form may leave hits out, but it may not add or alter any.
        if (refusing)
            EXPECT_TRUE(std::includes(reference.begin(), reference.end(), got.begin(), got.end())) << row.name;
        else
            EXPECT_EQ(got, reference) << row.name;
    }
    // Every hit lies where the segment crosses a layer.
    const double dz = seg.e[2] - seg.s[2];
    for (const auto &hit : reference) {
        // All three corners of a face lie in the same layer, so the first one gives its height.
        const double z = d.points[std::size_t(d.corners[3 * hit.second])][2];
        // For the first segment, layer 1 gives (1 + 0.5) / 3 = 0.5, stored as 5000000.
        EXPECT_EQ(hit.first, std::lround((z - seg.s[2]) / dz * 1e7)) << "face " << hit.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, PickThroughEveryForm, ::testing::ValuesIn(kPickFormSegments),
                         [](const ::testing::TestParamInfo<PickFormSegment> &info) {
                             return std::string(info.param.name);
                         });

TEST(PickThroughIndexForms, SurfaceHitsSpaceTreesAndUnpickedForms)
{
    const PickLayers d = pickLayers(2);
    const PickFormSegment seg{"Inside", {0.3, 0.6, -0.5}, {0.3, 0.6, 2.5}, 2, 1.0f, 0};
    // Quick grid and AABB tree, by the codes used in the form table.
    for (int code : {3, 4}) {
        std::shared_ptr<SpaceMap> map;
        auto drawable = pickFormDrawable({"Mesh", false, code, 0}, d, map);
        auto root = std::make_shared<core::Node>();
        root->addDrawable(drawable);
        auto picker = pickRun(*root, seg.s, seg.e);
        ASSERT_EQ(picker->intersections().size(), 3u) << code;
        for (const auto &h : picker->intersections()) {
            // These hits carry placeholders: weights of -1, a zero normal and an empty path. Only
            // the vertex indices describe the face, so code that reads a hit must not take the
            // weights for real ones.
            EXPECT_EQ(h.vertexWeights, std::vector<double>(3, -1.0)) << code;
            ASSERT_EQ(h.vertexIndices.size(), 3u);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(h.vertexIndices[std::size_t(k)], std::uint32_t(d.corners[3 * h.primitiveIndex + k]));
            EXPECT_EQ(h.localNormal, Point3f(0, 0, 0));
            EXPECT_TRUE(h.nodePath.empty());
        }
    }

    // Three space trees, one hit each.
    std::shared_ptr<SpaceMap> map;
    auto spaced = pickFormDrawable({"Spaces", false, 1, 3}, d, map);
    auto spaces = std::dynamic_pointer_cast<KdTreeSpace>(spaced->tree());
    ASSERT_TRUE(spaces);
    // With 2 x 2 squares there are 24 faces, so each of the three trees holds the 8 faces of one
    // layer.
    EXPECT_EQ(spaces->kdTrees().size(), 3u);
    auto root = std::make_shared<core::Node>();
    root->addDrawable(spaced);
    EXPECT_EQ(pickRun(*root, seg.s, seg.e)->intersections().size(), 3u);

    // The OBB forms and the indexed kd-tree are never picked.
    for (const PickFormRow &row : {PickFormRow{"MeshObbTree", false, 2, 0}, PickFormRow{"MeshObbModel", false, 5, 0},
                                   PickFormRow{"MeshKdTree2", false, 6, 0}, PickFormRow{"TriObbModel", true, 5, 0}}) {
        auto drawable = pickFormDrawable(row, d, map);
        // The index does exist, so an empty result comes from the picking and not from a failed
        // build.
        ASSERT_TRUE(drawable->tree()) << row.name;
        EXPECT_TRUE(pickFormHits(drawable, seg).empty()) << row.name;
    }
}

} // namespace
