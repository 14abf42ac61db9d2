// The matrix-aware walks in a real GL context.
#include "SceneDoubles.h"
#include "scene/MatrixTransform.h"
#include "viewer/GLMatrix.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>

using namespace scenetest;
using SceneMatrixWalks = zytest::GLFixture;

namespace {
// Records the GL model-view matrix, stack depth and clip-plane state at each call.
struct GLState
{
    core::Matrix44<float> modelView;
    GLint depth = 0;
    bool clip0 = false;
};

// Needs a current GL context, which the fixture supplies. The queries name the model-view stack,
// so they do not depend on the matrix mode.
GLState readState()
{
    GLState s;
    core::getGLMatrix(GL_MODELVIEW_MATRIX, s.modelView);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.depth);
    s.clip0 = glIsEnabled(GL_CLIP_PLANE0);
    return s;
}

struct DrawableRecorder : core::DrawableFunctor
{
    // Runs in the middle of the walk and therefore sees the GL state that the drawable would be
    // drawn with. States are keyed by name, so each drawable in a scene needs its own.
    bool operator()(std::shared_ptr<core::Drawable> d) override
    {
        states[d->getName()] = readState();
        // Clearing m_continue asks the walk to end. The state is stored first, so the drawable
        // that stops it is still recorded.
        if (d->getName() == stopAt)
            m_continue = false;
        return true;
    }
    std::map<QString, GLState> states;
    QString stopAt;
};

struct NodeRecorder : core::NodeFunctor
{
    bool operator()(std::shared_ptr<core::Node> n) override
    {
        states[n->getName()] = readState();
        return true;
    }
    std::map<QString, GLState> states;
};

core::Matrix44<float> translate(float x, float y, float z)
{
    core::Matrix44<float> m;
    return m.setTranslate(x, y, z);
}

// A chain root, outer, inner with drawable a on outer and b on inner. The translations lie on
// different axes, so a recorded matrix shows which of them were applied.
struct Scene
{
    std::shared_ptr<core::Node> root = std::make_shared<core::Node>();
    std::shared_ptr<core::MatrixTransform> outer = std::make_shared<core::MatrixTransform>(translate(1, 0, 0));
    std::shared_ptr<core::MatrixTransform> inner = std::make_shared<core::MatrixTransform>(translate(0, 2, 0));
    Scene()
    {
        root->setName("root");
        outer->setName("outer");
        inner->setName("inner");
        root->addChild(outer);
        outer->addChild(inner);
        // A single plane, so reading GL_CLIP_PLANE0 is enough to see whether it is on.
        outer->addClipPlane(core::Point4<double>(0, 0, 1, 0));
        for (auto pair : {std::make_pair(outer, QString("a")), std::make_pair(inner, QString("b"))}) {
            auto d = std::make_shared<PlainDrawable>();
            d->setName(pair.second);
            pair.first->addDrawable(d);
        }
        inner->setVisible(false);  // the matrix walks do not look at visibility
    }
};
} // namespace

TEST_F(SceneMatrixWalks, DrawableWalkAppliesMatricesAndClipPlanesAndRestoresTheStack)
{
    Scene s;
    // Starting from the identity makes each recorded matrix equal to the product of the node
    // matrices alone.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLState before = readState();
    DrawableRecorder r;
    s.root->traverseDrawableAndMatrix(r);
    // Looking up a missing name in the map would insert a default state, so the count is asserted
    // before any lookup.
    ASSERT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states["a"].modelView, translate(1, 0, 0));
    EXPECT_EQ(r.states["b"].modelView, translate(1, 2, 0));
    // Each transform pushes one matrix, while the plain root pushes none.
    EXPECT_EQ(r.states["a"].depth, before.depth + 1);
    EXPECT_EQ(r.states["b"].depth, before.depth + 2);
    EXPECT_TRUE(r.states["a"].clip0);
    EXPECT_TRUE(r.states["b"].clip0);  // the outer node's planes hold for the inner one
    const GLState after = readState();
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_TRUE(after.modelView.isIdentity());
    EXPECT_FALSE(after.clip0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SceneMatrixWalks, EarlyEndStillPopsEveryMatrix)
{
    Scene s;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLint before = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    DrawableRecorder r;
    // b is the deepest drawable, so the walk ends with two matrices pushed and the clip plane on.
    // All of it must still be undone on the way out.
    r.stopAt = "b";
    s.root->traverseDrawableAndMatrix(r);
    GLint after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
}

TEST_F(SceneMatrixWalks, NodeWalkPassesDescendantsWithTheirMatrices)
{
    Scene s;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLint before = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    NodeRecorder r;
    s.root->traverseNodeAndMatrix(r);
    ASSERT_EQ(r.states.size(), 2u);  // not the start node
    // A node is passed on with its own matrix already applied, but before its own clip planes are
    // switched on: outer has a plane and yet reports none.
    EXPECT_EQ(r.states["outer"].modelView, translate(1, 0, 0));
    EXPECT_EQ(r.states["inner"].modelView, translate(1, 2, 0));
    EXPECT_FALSE(r.states["outer"].clip0);  // the root has no planes
    EXPECT_TRUE(r.states["inner"].clip0);   // its parent's planes
    GLint after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    EXPECT_EQ(after, before);
}
