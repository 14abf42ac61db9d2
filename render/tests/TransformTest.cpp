// Transform nodes, world matrices, path functions and the bounds visitors.
#include "EigenOracle.h"
#include "SceneDoubles.h"
#include "scene/ComputeBounds.h"
#include "scene/MatrixTransform.h"
#include "scene/Polytope.h"
#include "zytest/MessageCapture.h"
#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using namespace scenetest;
using core::ComputeBounds;
using core::ComputeBoundsSphere;
using core::Matrix44;
using core::MatrixTransform;
using core::Node;
using P3 = core::Point3<float>;

namespace {
Matrix44<float> translate(float x, float y, float z)
{
    Matrix44<float> m;
    return m.setTranslate(x, y, z);
}

// The angle is in radians.
Matrix44<float> rotate(float angle, const P3 &axis)
{
    Matrix44<float> m;
    return m.setRotateRad(angle, axis);
}

Matrix44<float> scale(float x, float y, float z)
{
    Matrix44<float> m;
    return m.setScale(x, y, z);
}

// The reference products and inverses are computed in double, so the tolerances mostly cover the
// float rounding of the code under test.
Eigen::Matrix4d eigen(const Matrix44<float> &m)
{
    return toEigen(m);
}

void expectNear(const Matrix44<float> &a, const Eigen::Matrix4d &b, double tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tol) << r << "," << c;
}

std::shared_ptr<MatrixTransform> transform(const Matrix44<float> &m, const QString &name = QString())
{
    auto t = std::make_shared<MatrixTransform>(m);
    t->setName(name);
    return t;
}

// The scale factors stay within 0.7 to 1.7, 0.7 to 1.3 and 0.6 to 1.0, so the matrix can be
// inverted and its inverse stays well behaved. The rotation axis has a fixed z of 1 and so can
// never have zero length.
Matrix44<float> randomMatrix(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    return translate(u(rng) * 4, u(rng) * 4, u(rng) * 4) * rotate(u(rng) * 3, P3(u(rng), u(rng), 1)) *
           scale(1.2f + u(rng) * 0.5f, 1.0f + u(rng) * 0.3f, 0.8f + u(rng) * 0.2f);
}

// Counts how often the transform step runs.
class CountingVisitor : public core::TransformVisitor
{
public:
    // The visitor gathers its result in the caller's matrix, which must outlive it and start as
    // the identity for a plain world matrix.
    CountingVisitor(Matrix44<float> &m) : core::TransformVisitor(m, TO_WORLD) {}
    // Overriding this one overload hides the other apply overloads of the base class; the using
    // declaration that follows brings them back.
    void apply(MatrixTransform &t) override
    {
        ++steps;
        core::TransformVisitor::apply(t);
    }
    using core::TransformVisitor::apply;
    int steps = 0;
};
} // namespace

TEST(MatrixTransform, DefaultsAndInverse)
{
    MatrixTransform t;
    EXPECT_TRUE(t.matrix().isIdentity());
    EXPECT_TRUE(t.inverseMatrix().isIdentity());
    EXPECT_EQ(t.getReferenceFrame(), MatrixTransform::RELATIVE_FRAME);
    const Matrix44<float> m = translate(1, 2, 3) * rotate(0.4f, P3(0, 0, 1));
    MatrixTransform made(m);
    expectNear(made.inverseMatrix(), eigen(m).inverse(), 1e-6);
    // Qt's class name includes the namespace, and qt_metacast compares against that full text.
    EXPECT_STREQ(made.metaObject()->className(), "core::MatrixTransform");
    EXPECT_NE(made.qt_metacast("core::MatrixTransform"), nullptr);
}

TEST(MatrixTransform, NaNIsRefusedAndInfinityAccepted)
{
    auto t = transform(translate(1, 0, 0), "Jaw");
    Matrix44<float> bad;
    // One NaN entry is enough for the matrix to be refused. The old matrix then stays, and the
    // message carries the node's name.
    bad(1, 2) = std::numeric_limits<float>::quiet_NaN();
    zytest::MessageCapture capture;
    t->setMatrix(bad);
    EXPECT_EQ(capture.lines(), QStringList{"Error: MatrixTransform=Jaw, Matrix-->nan"});
    EXPECT_EQ(t->matrix(), translate(1, 0, 0));
    // The check is for NaN alone, so an infinite entry passes and is stored.
    Matrix44<float> inf;
    inf(0, 3) = std::numeric_limits<float>::infinity();
    t->setMatrix(inf);
    EXPECT_EQ(t->matrix(), inf);
}

TEST(MatrixTransform, PreAndPostMultiply)
{
    const Matrix44<float> a = rotate(0.3f, P3(1, 0, 0)), b = translate(0, 2, 0);
    MatrixTransform t;
    // Starting from the identity, the first call just gives a. The second shows the side: postMult
    // puts b on the right, so b acts first on a column point. The inverse must be kept in step
    // with both calls.
    t.preMult(a);
    t.postMult(b);
    expectNear(t.matrix(), eigen(a) * eigen(b), 1e-6);
    expectNear(t.inverseMatrix(), (eigen(a) * eigen(b)).inverse(), 1e-5);
}

TEST(MatrixTransform, SetMatrixDirtiesTheBoxesBelow)
{
    auto t = transform(Matrix44<float>());
    // The drawable hangs one level further down, so the test also shows that the invalidation
    // reaches past the direct children.
    auto child = std::make_shared<Node>();
    t->addChild(child);
    auto d = std::make_shared<PlainDrawable>();
    child->addDrawable(d);
    d->geometry = box(0, 0, 0, 1, 1, 1);
    // Asking for the box makes the cached bound valid. Without this call there would be nothing
    // for setMatrix to invalidate.
    d->getBoundingBox();
    ASSERT_TRUE(d->boundValid());
    t->postMult(translate(1, 0, 0));  // only the node's own bound
    EXPECT_TRUE(d->boundValid());
    t->setMatrix(translate(2, 0, 0));
    EXPECT_FALSE(d->boundValid());
}

TEST(MatrixTransform, LocalToWorldStepsByFrame)
{
    const Matrix44<float> m = translate(1, 2, 3) * rotate(0.5f, P3(0, 1, 0));
    const Matrix44<float> s = rotate(1.0f, P3(1, 1, 0)) * translate(-2, 0, 1);
    MatrixTransform t(m);
    Matrix44<float> acc;
    t.computeLocalToWorldMatrix(acc, nullptr);
    // Starting from the identity the result must equal m to the last bit, so no tolerance is used.
    EXPECT_EQ(acc, m);
    acc = s;
    t.computeLocalToWorldMatrix(acc, nullptr);
    // In the relative frame the node's matrix goes on the right of what has been gathered, while
    // on the way back its inverse goes on the left.
    expectNear(acc, eigen(s) * eigen(m), 1e-5);
    acc = s;
    t.computeWorldToLocalMatrix(acc, nullptr);
    expectNear(acc, eigen(m).inverse() * eigen(s), 1e-5);
    // An absolute frame throws away what was gathered: s no longer appears in either result.
    t.setReferenceFrame(MatrixTransform::ABSOLUTE_FRAME);
    acc = s;
    t.computeLocalToWorldMatrix(acc, nullptr);
    EXPECT_EQ(acc, m);
    acc = s;
    t.computeWorldToLocalMatrix(acc, nullptr);
    EXPECT_EQ(acc, t.inverseMatrix());
}

// The world matrix of nested transforms is the product outer x inner, the frame in which the
// inner subtree's points (as columns) end up.
TEST(MatrixTransform, NestedWorldMatricesMatchEigen)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(41);
    for (int round = 0; round < 20; ++round) {
        auto root = std::make_shared<Node>();
        const Matrix44<float> a = randomMatrix(rng), b = randomMatrix(rng), c = randomMatrix(rng);
        auto ta = transform(a), tb = transform(b), tc = transform(c);
        // A node without a matrix in the middle of the chain must add no factor.
        auto plain = std::make_shared<Node>();
        root->addChild(ta);
        ta->addChild(plain);
        plain->addChild(tb);
        tb->addChild(tc);
        const Eigen::Matrix4d expected = eigen(a) * eigen(b) * eigen(c);
        expectNear(tc->getWorldMatrix(), expected, 1e-3);
        // The path runs from the root down; the order decides the order of the product.
        const core::NodePath path{root.get(), ta.get(), plain.get(), tb.get(), tc.get()};
        expectNear(core::computeLocalToWorld(path), expected, 1e-3);
        // Both matrices come from the code under test, so this checks that they undo each other,
        // apart from the comparison with Eigen.
        const Matrix44<float> back = core::computeWorldToLocal(path) * core::computeLocalToWorld(path);
        expectNear(back, Eigen::Matrix4d::Identity(), 1e-4);
        auto d = std::make_shared<PlainDrawable>();
        // The drawable's own matrix is applied to its points first, so it stands rightmost in the
        // product.
        d->setMatrix(translate(1, 0, 0));
        tc->addDrawable(d);
        expectNear(d->getWorldMatrix(), expected * eigen(translate(1, 0, 0)), 1e-3);
    }
}

TEST(MatrixTransform, PathFunctions)
{
    const Matrix44<float> t1 = translate(1, 0, 0) * rotate(0.5f, P3(0, 0, 1)), t2 = rotate(0.7f, P3(1, 0, 0));
    auto root = std::make_shared<Node>();
    auto a = transform(t1), b = transform(t2);
    root->addChild(a);
    a->addChild(b);
    const core::NodePath path{root.get(), a.get(), b.get()};
    expectNear(core::computeLocalToWorld(path), eigen(t1) * eigen(t2), 1e-6);
    // The absolute node drops a's matrix above it, which leaves exactly t2.
    b->setReferenceFrame(MatrixTransform::ABSOLUTE_FRAME);
    EXPECT_EQ(core::computeLocalToWorld(path), t2);
    const Matrix44<float> mv = translate(0, 0, -5) * rotate(0.2f, P3(0, 1, 0));
    // With an empty path there are no node matrices, and the result is the plain inverse of the
    // model-view matrix.
    expectNear(core::computeEyeToLocal(mv, {}), eigen(mv).inverse(), 1e-6);
    b->setReferenceFrame(MatrixTransform::RELATIVE_FRAME);
    expectNear(core::computeLocalToEye(mv, path), eigen(mv) * eigen(t1) * eigen(t2), 1e-5);
    expectNear(core::computeEyeToLocal(mv, path), (eigen(mv) * eigen(t1) * eigen(t2)).inverse(), 1e-4);
    a->setNodeMask(0);  // the node-mask test applies to each path element
    // Masking a removes only its own matrix. The path is a list and each element is tested by
    // itself, so b below it still counts, unlike in the bounds visitors, where a masked node takes
    // its subtree along.
    expectNear(core::computeLocalToWorld(path), eigen(t2), 1e-6);
}

TEST(MatrixTransform, TransformStepRunsOncePerPathElement)
{
    auto outer = transform(translate(1, 0, 0)), inner = transform(translate(0, 1, 0));
    outer->addChild(inner);
    Matrix44<float> acc;
    CountingVisitor v(acc);
    // Accepting this visitor must not carry it on to the children. If outer passed it down to
    // inner, the count would be 3 and inner's translation would enter twice.
    outer->accept(v);
    inner->accept(v);
    EXPECT_EQ(v.steps, 2);
    EXPECT_EQ(acc, translate(1, 1, 0));
}

TEST(MatrixTransform, WorldMatrixWithoutTransforms)
{
    auto root = std::make_shared<Node>();
    auto child = std::make_shared<Node>();
    root->addChild(child);
    EXPECT_TRUE(child->getWorldMatrix().isIdentity());
    auto loose = std::make_shared<PlainDrawable>();
    // A drawable without any parent node falls back on its own matrix.
    loose->setMatrix(translate(3, 0, 0));
    EXPECT_EQ(loose->getWorldMatrix(), translate(3, 0, 0));
}

// Bounds

TEST(ComputeBounds, EmptySubtreeKeepsTheEmptyValues)
{
    auto root = std::make_shared<Node>();
    root->addChild(std::make_shared<Node>());
    const float big = std::numeric_limits<float>::max();
    // The empty box has min above max, so the first point added replaces both ends. An empty
    // sphere is marked by radius -1.
    EXPECT_EQ(root->getBoundingBox(), box(big, big, big, -big, -big, -big));
    EXPECT_EQ(root->computeBound().radius(), -1.0f);
    EXPECT_EQ(root->getBound().radius(), -1.0f);
    EXPECT_EQ(root->getBound().center(), P3(0, 0, 0));
}

TEST(ComputeBounds, HiddenNodesDragLineAndInvisibleDrawables)
{
    auto root = std::make_shared<Node>();
    auto hidden = std::make_shared<Node>();
    root->addChild(hidden);
    auto inHidden = std::make_shared<PlainDrawable>();
    inHidden->geometry = box(5, 5, 5, 6, 6, 6);
    hidden->addDrawable(inHidden);
    // Three kinds of exclusion meet here: the hidden node counts only when the argument is true,
    // the invisible drawable counts in either case, and the drag line, known by its name, is left
    // out of the box but not of the sphere.
    hidden->setVisible(false);
    auto off = std::make_shared<PlainDrawable>();
    off->geometry = box(0, 0, 0, 1, 1, 1);
    off->setVisible(false);
    root->addDrawable(off);
    auto drag = std::make_shared<PlainDrawable>();
    drag->setName("__2D_dragLine__");
    drag->geometry = box(-9, -9, -9, -8, -8, -8);
    root->addDrawable(drag);
    EXPECT_EQ(root->getBoundingBox(false), box(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(root->getBoundingBox(true), box(0, 0, 0, 6, 6, 6));
    const auto sphere = root->computeBound();  // the drag line counts here, the hidden node not
    // The small factor allows for float rounding of points that lie right on the sphere.
    EXPECT_LE((P3(-9, -9, -9) - sphere.center()).norm(), sphere.radius() * (1 + 1e-5f));
    EXPECT_LE((P3(1, 1, 1) - sphere.center()).norm(), sphere.radius() * (1 + 1e-5f));
    EXPECT_GT((P3(6, 6, 6) - sphere.center()).norm(), sphere.radius());
    const float big = std::numeric_limits<float>::max();
    // The visibility test applies to the start node too, so a hidden node asked for its own box
    // gets the empty one.
    EXPECT_EQ(hidden->getBoundingBox(false), box(big, big, big, -big, -big, -big));
    EXPECT_EQ(hidden->getBoundingBox(true), box(5, 5, 5, 6, 6, 6));
}

TEST(ComputeBounds, MaskedNodesAreLeftOutWithTheirSubtrees)
{
    auto root = std::make_shared<Node>();
    auto masked = transform(translate(100, 0, 0));
    root->addChild(masked);
    auto below = std::make_shared<Node>();
    masked->addChild(below);
    auto far = std::make_shared<PlainDrawable>();
    far->geometry = box(0, 0, 0, 1, 1, 1);
    below->addDrawable(far);
    auto near = std::make_shared<PlainDrawable>();
    near->geometry = box(-1, -1, -1, 0, 0, 0);
    root->addDrawable(near);
    // The unit box moved by 100 spans 100 to 101 in x, and joined with the box from -1 to 0 this
    // gives -1 to 101.
    EXPECT_EQ(root->getBoundingBox(), box(-1, -1, -1, 101, 1, 1));
    masked->setNodeMask(0);
    EXPECT_EQ(root->getBoundingBox(), box(-1, -1, -1, 0, 0, 0));
    EXPECT_EQ(root->computeBound().center(), P3(-0.5f, -0.5f, -0.5f));
    // With an override of 1 the visitor enters the node although its mask is 0, and the box is the
    // same as before the masking.
    ComputeBounds overridden;
    overridden.setNodeMaskOverride(1);
    root->accept(overridden);
    EXPECT_EQ(overridden.getBoundingBox(), box(-1, -1, -1, 101, 1, 1));
}

TEST(ComputeBounds, TranslatedAndRotatedBoxes)
{
    auto root = std::make_shared<Node>();
    auto t = transform(translate(10, 0, 0));
    root->addChild(t);
    auto d = std::make_shared<PlainDrawable>();
    d->geometry = box(0, 0, 0, 1, 1, 1);
    t->addDrawable(d);
    EXPECT_EQ(root->getBoundingBox(), box(10, 0, 0, 11, 1, 1));
    // Turned by 45 degrees about z, the unit square has its corners at (0, 0), (0.707, 0.707), (0,
    // 1.414) and (-0.707, 0.707), which gives the four limits below.
    t->setMatrix(rotate(float(M_PI / 4), P3(0, 0, 1)));
    const auto b = root->getBoundingBox();
    EXPECT_NEAR(b.min[0], -0.7071f, 1e-4);
    EXPECT_NEAR(b.max[0], 0.7071f, 1e-4);
    EXPECT_NEAR(b.min[1], 0.0f, 1e-4);
    EXPECT_NEAR(b.max[1], 1.4142f, 1e-4);
    t->setMatrix(scale(2, 2, 2));
    // The box is now 0 to 2 on each axis, so the center is (1, 1, 1) and the radius is half the
    // diagonal, sqrt(3).
    const auto s = root->computeBound();
    EXPECT_NEAR((s.center() - P3(1, 1, 1)).norm(), 0.0f, 1e-5);
    EXPECT_NEAR(s.radius(), 2 * std::sqrt(0.75f), 1e-5);
    // computeBound returns the sphere without storing it. It is getBound that fills the cache and
    // marks it valid.
    EXPECT_FALSE(root->boundValid());
    EXPECT_NEAR(root->getBound().radius(), 2 * std::sqrt(0.75f), 1e-5);
    EXPECT_TRUE(root->boundValid());
}

// Against brute force: the box of every transformed vertex, and a sphere that holds them.
TEST(ComputeBounds, NestedTransformsAgainstBruteForce)
{
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int round = 0; round < 20; ++round) {
        auto root = std::make_shared<Node>();
        std::vector<std::pair<std::shared_ptr<PlainDrawable>, Matrix44<float>>> placed;
        std::shared_ptr<Node> parent = root;
        Matrix44<float> world;
        for (int level = 0; level < 3; ++level) {
            const Matrix44<float> m = randomMatrix(rng);
            auto t = transform(m);
            parent->addChild(t);
            // The running product puts the parent's matrix on the left, the same order the visitor
            // has to follow.
            world = world * m;
            for (int k = 0; k < 2; ++k) {
                auto d = std::make_shared<PlainDrawable>();
                // The two points are random and unordered; adding them one after the other gives a
                // proper box whichever is larger.
                P3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
                d->geometry.add(a);
                d->geometry.add(b);
                t->addDrawable(d);
                placed.emplace_back(d, world);
            }
            parent = t;
        }
        core::Box3<float> expected;
        std::vector<P3> corners;
        for (auto &entry : placed)
            for (unsigned int k = 0; k < 8; ++k) {
                // A matrix without perspective maps a box into the hull of its eight mapped
                // corners, so these corners give the tightest box. Boxing again at every level
                // would give a larger one and fail the comparison.
                const P3 p = entry.second * entry.first->geometry.corner(k);
                expected.add(p);
                corners.push_back(p);
            }
        const auto b = root->getBoundingBox();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b.min[i], expected.min[i], 1e-3) << round;
            EXPECT_NEAR(b.max[i], expected.max[i], 1e-3) << round;
        }
        const auto sphere = root->computeBound();
        // The sphere need not be the smallest one; it only has to hold the corners, with some
        // slack for rounding.
        for (const P3 &p : corners)
            EXPECT_LE((p - sphere.center()).norm(), sphere.radius() * (1 + 1e-4f) + 1e-4f) << round;
        ComputeBounds again;
        root->accept(again);
        again.reset();
        root->accept(again);
        EXPECT_EQ(again.getBoundingBox(), b);  // reset between walks, stack balanced
    }
}

TEST(ComputeBounds, PolytopeAroundTheBox)
{
    // Makes three members of the base class public so that the test can call them directly.
    class Exposed : public ComputeBounds
    {
    public:
        using ComputeBounds::getBase;
        using ComputeBounds::getPolytope;
        using ComputeBounds::popMatrix;
    };
    auto root = std::make_shared<Node>();
    auto d = std::make_shared<PlainDrawable>();
    d->geometry = box(0, 0, 0, 1, 1, 1);
    root->addDrawable(d);
    Exposed v;
    root->accept(v);
    core::Polytope p;
    // The starting size is read rather than assumed, so the test checks just the six entries
    // added, one for each face.
    const unsigned int stackBefore = p.getMaskStack().size();
    v.getPolytope(p, 0.0f);
    EXPECT_EQ(p.getPlaneList().size(), 6u);
    EXPECT_EQ(p.getMaskStack().size(), stackBefore + 6);
    EXPECT_TRUE(p.contains(P3(0.5f, 0.5f, 0.5f)));
    EXPECT_FALSE(p.contains(P3(2, 0.5f, 0.5f)));
    core::Polytope grown;
    v.getPolytope(grown, 1.0f);
    // The second argument is a margin in units of the radius: the face at x = 1 moves out to about
    // 1.866, beyond the point at 1.5.
    EXPECT_TRUE(grown.contains(P3(1.5f, 0.5f, 0.5f)));  // r = sqrt(3) / 2
    core::Polytope base;
    v.getBase(base, 2.0f);
    ASSERT_EQ(base.getPlaneList().size(), 1u);
    // The margin is 2 times the radius 0.866, about 1.732, and shows up as the plane's constant
    // term.
    EXPECT_FLOAT_EQ(base.getPlaneList()[0][3], std::sqrt(3.0f));
    // Popping an empty stack is ignored and logged once.
    zytest::MessageCapture capture;
    // After the walk the matrix stack is balanced, so both calls meet an empty stack and must
    // return without harm.
    v.popMatrix();
    v.popMatrix();
    EXPECT_LE(capture.lines().size(), 1);
}
