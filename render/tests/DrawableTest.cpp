// Drawable: bound cache, trees, colour, wrappers, kinds and the render object.
#include "SceneDoubles.h"
#include "scene/Node.h"
#include "zytest/MessageCapture.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace scenetest;
using core::Box3;
using core::Matrix44;
using P3 = core::Point3<float>;

TEST(Drawable, EmptyGeometryIsComputedOnceUntilDirtied)
{
    auto d = std::make_shared<PlainDrawable>();
    EXPECT_TRUE(d->getBoundingBox().isNull());
    // A null box is a valid cached result. If it were taken for "not computed yet", this second
    // call would raise the count to 2.
    EXPECT_TRUE(d->getBoundingBox().isNull());
    EXPECT_EQ(d->computes, 1);
    d->geometry = box(0, 0, 0, 1, 2, 3);
    // Changing the geometry alone does not refresh the box; dirtyBound() drops the cached one and
    // the next read computes again.
    d->dirtyBound(false);
    EXPECT_EQ(d->getBoundingBox(), box(0, 0, 0, 1, 2, 3));
    EXPECT_EQ(d->computes, 2);
}

TEST(Drawable, SetBoundingBoxHoldsUntilDirtyBound)
{
    auto d = std::make_shared<PlainDrawable>();
    d->geometry = box(0, 0, 0, 1, 1, 1);
    d->setBoundingBox(box(5, 5, 5, 6, 6, 6));
    EXPECT_EQ(d->getBoundingBox(), box(5, 5, 5, 6, 6, 6));
    // A box set by hand counts as current, so reading it computes nothing. It lasts until
    // dirtyBound(), after which the geometry's own box comes back.
    EXPECT_EQ(d->computes, 0);
    d->dirtyBound(false);
    EXPECT_EQ(d->getBoundingBox(), box(0, 0, 0, 1, 1, 1));
}

TEST(Drawable, DirtyBoundReachesTheParentOnlyWhileValid)
{
    auto root = std::make_shared<core::Node>();
    auto d = std::make_shared<PlainDrawable>();
    root->addDrawable(d);
    // This read makes the drawable's own bound valid. Only then does the first dirtyBound(false)
    // below pass the change on to the parent.
    d->getBoundingBox();
    // Make the parent's bound look current, as the bounds computation would.
    struct Validate : core::Node
    {
        static void mark(core::Node &n) { static_cast<Validate &>(n).m_boundValid = true; }
    };
    Validate::mark(*root);
    d->dirtyBound(false);
    EXPECT_FALSE(root->boundValid());
    Validate::mark(*root);
    d->dirtyBound(false);  // already dirty: stops here
    EXPECT_TRUE(root->boundValid());
    // With true the call goes up to the parent even though this drawable is already dirty.
    d->dirtyBound(true);
    EXPECT_FALSE(root->boundValid());
}

TEST(Drawable, CreateTreeZeroIsNullAndAnUnbuildableTypeIsAskedOnce)
{
    // The factory can build type 1 only, and it records each type it is asked for in calls.
    TreeFactoryScope factory({1});
    auto mesh = std::make_shared<TestMesh>();
    EXPECT_EQ(mesh->createTree(0), nullptr);
    EXPECT_TRUE(mesh->treeMap().empty());
    EXPECT_EQ(mesh->createTree(4), nullptr);
    // The failure is remembered as an entry for type 4 in the tree map, so the second request
    // returns null without asking the factory.
    EXPECT_EQ(mesh->createTree(4), nullptr);
    EXPECT_EQ(factory.calls, std::vector<int>{4});
    EXPECT_EQ(mesh->treeMap().count(4), 1u);
    auto t = mesh->createTree(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mesh->createTree(1), t);
    // Removing the type also drops the remembered failure. The next request reaches the factory
    // again, which gives the calls 4, 1, 4.
    mesh->removeTree(4);
    EXPECT_EQ(mesh->createTree(4), nullptr);
    EXPECT_EQ(factory.calls, (std::vector<int>{4, 1, 4}));
}

TEST(Drawable, PlainDrawablesGetNoTrees)
{
    TreeFactoryScope factory;
    auto d = std::make_shared<PlainDrawable>();
    EXPECT_EQ(d->createTree(1), nullptr);
    d->setIntersectionTreeType(1);
    // Even a forced rebuild with a tree type set leaves a plain drawable without a tree.
    d->dirtyTree(true);
    EXPECT_EQ(d->tree(), nullptr);
}

TEST(Drawable, DirtyTreeRebuildsDirtyOrForcedTrees)
{
    TreeFactoryScope factory;
    auto mesh = std::make_shared<TestMesh>();
    mesh->dirtyTree(2, false);  // made and built
    ASSERT_EQ(factory.made.size(), 1u);
    auto tree = factory.made[0];
    EXPECT_EQ(tree->builds, 1);
    mesh->dirtyTree(2, false);  // clean: nothing
    EXPECT_EQ(tree->builds, 1);
    mesh->dirtyTree(2, true);
    EXPECT_EQ(tree->builds, 2);
    // Notifying only marks the tree dirty. The build waits for the next dirtyTree() call, which
    // then needs no force: the count goes from 2 to 3.
    mesh->notifyDirtyTree(2);
    EXPECT_TRUE(tree->isDirty());
    mesh->dirtyTree(2, false);
    EXPECT_EQ(tree->builds, 3);
    // Without a type the call also reaches the type 2 tree, which was clean again after its third
    // build.
    mesh->notifyDirtyTree();
    EXPECT_TRUE(tree->isDirty());
    EXPECT_TRUE(mesh->valueBool("DirtyDepthMap"));
    EXPECT_EQ(mesh->tree(7), nullptr);
    mesh->notifyDirtyTree(7);  // nothing there: no-op
}

TEST(Drawable, IntersectionTreeFollowsItsType)
{
    TreeFactoryScope factory;
    auto mesh = std::make_shared<TestTriMesh>();
    mesh->dirtyTree(false);  // type 0: nothing
    EXPECT_TRUE(factory.calls.empty());
    mesh->setIntersectionTreeType(3);
    mesh->dirtyTree(false);
    // tree() without an argument gives the intersection tree, here the one of type 3.
    auto first = std::static_pointer_cast<RecordingTree>(mesh->tree());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->builds, 1);
    // Unlike dirtyTree(type, false), which skips a clean tree, this overload builds again on each
    // unforced call: builds goes from 1 to 2 on the same object.
    mesh->dirtyTree(false);  // same type: rebuilt in place
    EXPECT_EQ(mesh->tree(), first);
    EXPECT_EQ(first->builds, 2);
    mesh->dirtyTree(true);  // forced: a new tree
    // first still holds the old tree, so its address can't be reused and a different pointer
    // really means a new tree.
    EXPECT_NE(mesh->tree(), first);
    mesh->setIntersectionTreeType(5);
    // The existing tree has type 3 and the type is now 5, so it is replaced even without force.
    mesh->dirtyTree(false);
    EXPECT_EQ(mesh->tree()->type(), 5);
    mesh->createTree(1);
    // The argument -1 picks the intersection tree. The tree of type 1 made just above must
    // survive.
    mesh->removeTree(-1);
    EXPECT_EQ(mesh->tree(), nullptr);
    EXPECT_NE(mesh->tree(1), nullptr);
}

TEST(Drawable, ObbDebugLinePrintsTheWholeAddress)
{
    TreeFactoryScope factory;
    auto mesh = std::make_shared<TestMesh>();
    mesh->setName("Crown");
    // This parameter switches the debug line on, and TargetName supplies the text after Hint.
    mesh->addPara("DebugDirtyObbTree", true);
    mesh->addPara("TargetName", "Upper");
    mesh->createTree(5);
    zytest::MessageCapture capture;
    // The tree has been made but not built, so it is still dirty. The line reports IsDirty=1, and
    // IsForce=0 from the argument.
    mesh->dirtyTree(5, false);
    ASSERT_EQ(capture.lines().size(), 1);
    // The text printed for %p depends on the platform, so the expected line is formatted in the
    // same way instead of being written out.
    const QString expected = QString::asprintf(
        "DirtyObbTree****************************, Address=%p, Name=Crown, IsForce=0, IsDirty=1, Hint=Upper",
        static_cast<const void *>(mesh.get()));
    EXPECT_EQ(capture.lines()[0], expected);
    // quintptr is as wide as a pointer, so this fails if the address was cut to 32 bits on a
    // 64-bit build.
    EXPECT_TRUE(capture.lines()[0].contains(QString::number(quintptr(mesh.get()), 16)));
    mesh->dirtyTree(5, false);  // clean now: no line
    EXPECT_EQ(capture.lines().size(), 1);
}

TEST(Drawable, ColourTextAndRendererHandOff)
{
    auto d = std::make_shared<PlainDrawable>();
    // Without a renderer the colour is kept only as text with six decimals, and getColor() goes on
    // answering white.
    d->setColor(core::Color4<float>(1, 0.5f, 0, 1));  // no renderer: only the text
    EXPECT_EQ(d->value("_DirectColor_").toString(), "1.000000,0.500000,0.000000,1.000000");
    EXPECT_EQ(d->getColor(), core::Color4<float>(1, 1, 1, 1));
    auto render = std::make_shared<RecordingRender>();
    d->setRender(render);
    // Once a renderer is set, getColor() reads its material, which still has the default grey; the
    // colour set earlier is not carried over.
    EXPECT_NEAR(d->getColor()[0], 173.0f / 255.0f, 1e-6);
    d->setColor(core::Color4<float>(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_NEAR(d->getColor()[1], 0.4f, 1e-6);
    EXPECT_DOUBLE_EQ(render->material().getOpacity(), 0.5);
    // One rebuild in all: setColor() caused it, and attaching the renderer added none.
    EXPECT_EQ(render->dirties, 1);
    d->toggleBlend(true);
    EXPECT_TRUE(render->mode().blend);
    d->togglePartiallyTransparent(true);
    EXPECT_TRUE(render->mode().partiallyTransparent);
    core::MaterialData m;
    m.setColor(0, 1, 0);
    d->setMaterial(m);
    EXPECT_EQ(d->getColor()[1], 1.0f);
}

// The renderer compiles the matrix into its drawing: a new matrix must reach it.
TEST(Drawable, MatrixChangeDirtiesTheRenderer)
{
    auto d = std::make_shared<PlainDrawable>();
    auto render = std::make_shared<RecordingRender>();
    d->setRender(render);
    Matrix44<float> m;
    m.setTranslate(1, 2, 3);
    d->setMatrix(m);
    EXPECT_EQ(d->matrix(), m);
    EXPECT_EQ(render->dirties, 1);
    d->setRotation(core::Quaternion<float>(1, 0, 0, 0));
    // setRotation() replaces the whole matrix: the translation by 1, 2, 3 is gone, and the
    // quaternion with w = 1 gives the identity. That is a second change, so the renderer is
    // dirtied again.
    EXPECT_TRUE(d->matrix().isIdentity());
    EXPECT_EQ(render->dirties, 2);
}

TEST(Drawable, RotationQuaternionIsReadWFirst)
{
    auto d = std::make_shared<PlainDrawable>();
    const float h = std::sqrt(0.5f);
    // Read w first, this is a quarter turn about z, which takes the x axis to the y axis. Read
    // with w last, the same numbers would be a quarter turn about x and leave the x axis where it
    // is.
    d->setRotation(core::Quaternion<float>(h, 0, 0, h));
    const P3 x = d->matrix() * P3(1, 0, 0);
    EXPECT_NEAR(x[0], 0, 1e-6);
    EXPECT_NEAR(x[1], 1, 1e-6);
    d->setRotation(core::Quaternion<float>(2, 0, 0, 0));  // not normalised first
    // A w of 2 must not scale the matrix; with x, y and z at 0 the result is still the identity.
    EXPECT_TRUE(d->matrix().isIdentity());
}

TEST(Drawable, WrappersFollowTheName)
{
    auto line = std::make_shared<TestLineGeometry>(true, false);
    auto cylinder = std::make_shared<TestGeometry>();
    // The link has to be made on both sides: the wrapper keeps a raw pointer to its source, and
    // the source keeps the wrapper in a list of shared pointers.
    cylinder->setWrapperSource(line.get());
    line->wrapperDrawableList().push_back(cylinder);
    // Renaming the source renames each wrapper in its list, with "_Wrapper" added.
    line->setName("Cup");
    EXPECT_EQ(cylinder->getName(), "Cup_Wrapper");
    EXPECT_TRUE(line->isInWrapperDrawableList(cylinder));
    EXPECT_FALSE(line->isInWrapperDrawableList(line));
    EXPECT_FALSE(line->isInWrapperDrawableList(nullptr));
    EXPECT_TRUE(line->hasWrapper());
    EXPECT_EQ(cylinder->getWrapperSource(), line.get());
    auto plain = std::make_shared<TestGeometry>();
    plain->wrapperDrawableList().push_back(cylinder);
    // Being in the list is not enough: the answer is false for an object that is not marked as
    // having a wrapper.
    EXPECT_FALSE(plain->isInWrapperDrawableList(cylinder));  // has no wrapper flag
}

TEST(Drawable, KindsAndCasts)
{
    auto mesh = std::make_shared<TestMesh>();
    auto tri = std::make_shared<TestTriMesh>();
    auto line = std::make_shared<TestLineGeometry>();
    auto plain = std::make_shared<PlainDrawable>();
    EXPECT_TRUE(mesh->isMesh());
    EXPECT_FALSE(mesh->isTriMesh());
    EXPECT_TRUE(tri->isTriMesh());
    // The kinds exclude each other, so a triangle mesh does not answer to isMesh(). Code that
    // takes both must ask both questions.
    EXPECT_FALSE(tri->isMesh());
    EXPECT_EQ(mesh->value("ClassName").toString(), "Mesh");
    EXPECT_EQ(plain->value("ClassName").toString(), "Drawable");
    EXPECT_EQ(mesh->asMesh().get(), mesh.get());
    // A cast to a kind the object doesn't have gives null and does not throw.
    EXPECT_EQ(mesh->asTriMesh(), nullptr);
    EXPECT_EQ(tri->asTriMesh().get(), tri.get());
    EXPECT_EQ(line->asGeometry().get(), line.get());
    EXPECT_EQ(line->asLineGeometry().get(), line.get());
    EXPECT_EQ(plain->asGeometry(), nullptr);
    EXPECT_EQ(plain->asMesh(), nullptr);
    PlainDrawable unowned;
    // The cast goes through shared_from_this(), which throws when no shared_ptr owns the object.
    // It throws here although the object isn't a mesh, so ownership matters before the kind does.
    EXPECT_THROW(unowned.asMesh(), std::bad_weak_ptr);
}

TEST(Drawable, VisibilityIsAnnounced)
{
    auto d = std::make_shared<PlainDrawable>();
    std::vector<bool> seen;
    // A lambda connected without a receiver object runs directly inside the emitting call, so seen
    // is already filled when setVisible() returns.
    QObject::connect(d.get(), &core::Drawable::signalNotify, [&](int code, std::shared_ptr<IPara> p) {
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->getParaList().size(), 1u);
        seen.push_back(p->valueBool("Visible"));
    });
    d->setVisible(false);
    // Setting the same value again is announced again, so seen holds two entries.
    d->setVisible(false);
    EXPECT_FALSE(d->visible());
    EXPECT_EQ(seen, (std::vector<bool>{false, false}));
    // The signature is compared as text, and string-based connections depend on it. Writing the
    // parameter as std::shared_ptr in the declaration would change the name and break this lookup.
    EXPECT_NE(d->metaObject()->indexOfSignal("signalNotify(int,shared_ptr<IPara>)"), -1);
    // The name is that of the base class although the object is a PlainDrawable, as the test class
    // has no meta-object of its own.
    EXPECT_STREQ(d->metaObject()->className(), "core::Drawable");
    // Both interfaces must be found by name through Qt's cast, which works only if the class
    // declares them to the meta-object system.
    EXPECT_NE(d->qt_metacast("IPara"), nullptr);
    EXPECT_NE(d->qt_metacast("ICommon"), nullptr);
}
