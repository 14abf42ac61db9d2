/*
 * Loads light nodes into a live GL context and reads the fixed-function light state back to
 * compare it. The nodes of a test share the fixture's slot handle: apply takes a GL light and
 * writes the node's values to it, and restore puts the light back and frees the slot. Where
 * several nodes hold slots at once, they are restored last applied first, so the light state
 * unwinds like a stack.
 */
#include "foundation/GLUtil.h"
#include "renderers/LightNode.h"
#include <GL/gl.h>
#include <array>
#include <memory>
#include <vector>
#include <zytest/GLFixture.h>

namespace {

using core::LightNode;
using Vec4 = std::array<float, 4>;

class LightNodeGL : public zytest::GLFixture
{
protected:
    void SetUp() override
    {
        zytest::GLFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so without this
        // check the GL calls below would run with no usable context.
        if (HasFatalFailure())
            return;
        // GL transforms light positions and spot directions by the modelview matrix current at the
        // call and reports the transformed values. With identity here, the values read back can be
        // compared directly with those set on the node.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    std::unique_ptr<LightNode> makeNode(const char *name)
    {
        auto node = std::make_unique<LightNode>(name);
        node->setHandle(&handle);
        node->enable();
        return node;
    }

    static Vec4 lightOf(GLenum slot, GLenum what)
    {
        // GL writes one float for a scalar such as the cutoff and three for the spot direction;
        // the components it leaves alone stay at -9.
        Vec4 v{-9, -9, -9, -9};
        glGetLightfv(slot, what, v.data());
        return v;
    }

    static void expectVec(const Vec4 &actual, const Vec4 &expected, int count = 4)
    {
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << "component " << i;
    }

    void expectNoGLError()
    {
        GLError::listen_gl("light test");
        EXPECT_EQ(GLError::ErrorCode, 0);
    }

    // Declared in the fixture so that it outlives the nodes, which are locals of the test bodies
    // and are given its address.
    core::LightSourceHandle handle;
    core::Matrix44<float> identity;
};

TEST_F(LightNodeGL, DirectionalLightScaledByIntensityAndRestored)
{
    // A slot found switched on gets its parameters back; one found off is only switched off.
    const Vec4 before{0.3f, 0.4f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, before.data());
    glEnable(GL_LIGHT0);
    auto node = makeNode("Light0");
    node->setDirection(0, 0, 1);
    // With the intensity 0.4 set below, each component is expected as 0.55 * 0.4 = 0.22; the alpha
    // stays 0.
    node->setDiffuse({0.55f, 0.55f, 0.55f, 0});
    node->setIntensity(0.4f);
    node->setSpotCutoff(30);
    node->apply(nullptr, identity);
    EXPECT_EQ(node->slot(), GLenum(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    expectVec(lightOf(GL_LIGHT0, GL_DIFFUSE), {0.22f, 0.22f, 0.22f, 0});
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {0, 0, 1, 0});
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 180.0f) << "a directional light has no spot";
    expectNoGLError();

    node->restore();
    EXPECT_EQ(node->slot(), GLenum(GL_NONE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    expectVec(lightOf(GL_LIGHT0, GL_DIFFUSE), before);
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {0, 0, 1, 0});
    expectNoGLError();

    glDisable(GL_LIGHT0);
    // The same node is applied a second time after its restore, now to a light that is off, so the
    // restore must leave it off.
    node->apply(nullptr, identity);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    node->restore();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(LightNodeGL, PositionalLightGetsItsSpot)
{
    glEnable(GL_LIGHT0);
    auto node = makeNode("Light0");
    node->setPosition(1, 2, 3);
    node->setSpotDirection(0, -1, 0);
    node->setSpotCutoff(45);
    node->setSpotExponent(2);
    node->setLinearAttenuation(0.5f);
    node->apply(nullptr, identity);
    // The fourth component is 1 for a position and 0 for a direction, which is how GL tells the
    // two kinds of light apart.
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {1, 2, 3, 1});
    expectVec(lightOf(GL_LIGHT0, GL_SPOT_DIRECTION), {0, -1, 0, 0}, 3);
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 45.0f);
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_SPOT_EXPONENT)[0], 2.0f);
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_LINEAR_ATTENUATION)[0], 0.5f);
    node->restore();
    // The light was on before apply, so its parameters come back: 180, 0 and (0, 0, 1, 0) are GL's
    // initial values.
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 180.0f);
    EXPECT_EQ(lightOf(GL_LIGHT0, GL_LINEAR_ATTENUATION)[0], 0.0f);
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {0, 0, 1, 0});
    expectNoGLError();
}

TEST_F(LightNodeGL, DisabledNodeDisablesAndRestoreReenables)
{
    glEnable(GL_LIGHT0);
    auto node = makeNode("Light0");
    node->disable();
    node->apply(nullptr, identity);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    node->restore();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    expectNoGLError();
}

TEST_F(LightNodeGL, NodesTakeSlotsInTurnAndFreedSlotsAreReused)
{
    auto first = makeNode("Light0");
    auto second = makeNode("Light1");
    first->apply(nullptr, identity);
    second->apply(nullptr, identity);
    EXPECT_EQ(first->slot(), GLenum(GL_LIGHT0));
    EXPECT_EQ(second->slot(), GLenum(GL_LIGHT1));
    second->restore();
    first->restore();
    auto third = makeNode("Light2");
    third->apply(nullptr, identity);
    // Both slots are free again, and the lowest one is handed out first.
    EXPECT_EQ(third->slot(), GLenum(GL_LIGHT0));
    third->restore();
    expectNoGLError();
}

TEST_F(LightNodeGL, AnchoredLightKeepsTheCapturedDirection)
{
    core::Matrix44<float> turn;  // a quarter turn about z: x -> y
    turn(0, 0) = 0, turn(0, 1) = -1, turn(1, 0) = 1, turn(1, 1) = 0;
    auto node = makeNode("Light0");
    node->setAnchored(true);
    node->setDirection(1, 0, 0);
    node->apply(nullptr, turn);
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {1, 0, 0, 0});
    node->restore();

    node->setDirection(0, 0, 1);  // the anchor is not captured again
    node->apply(nullptr, identity);
    // The turn maps (1, 0, 0) to (0, 1, 0), so the direction was captured in the turned frame.
    // Under the same turn it came out as (1, 0, 0) again; under identity the captured vector shows
    // as it is.
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {0, 1, 0, 0});
    node->restore();

    auto plain = makeNode("Light1");
    plain->setAnchored(true);
    plain->setDirection(0, 1, 0);
    plain->apply(nullptr, identity);
    expectVec(lightOf(GL_LIGHT0, GL_POSITION), {0, 1, 0, 0});
    plain->restore();
    expectNoGLError();
}

TEST_F(LightNodeGL, NoMoreSlotsThanTheGLHasLights)
{
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    ASSERT_GE(maxLights, 8);
    // The handle must have more slots than GL has lights, so that the extra node is refused
    // because of GL's limit and not because the handle is full.
    ASSERT_LT(maxLights, core::LightSourceHandle::SlotCount);
    std::vector<std::unique_ptr<LightNode>> nodes;
    // The bound is inclusive to make one node too many: with 8 lights, 9 nodes are applied and the
    // last gets GL_NONE.
    for (int i = 0; i <= maxLights; ++i) {
        nodes.push_back(makeNode("Light"));
        nodes.back()->apply(nullptr, identity);
    }
    for (int i = 0; i < maxLights; ++i)
        EXPECT_EQ(nodes[i]->slot(), GLenum(GL_LIGHT0 + i));
    EXPECT_EQ(nodes.back()->slot(), GLenum(GL_NONE));
    expectNoGLError();
    // The first node restored here is the one without a slot, so restore must also cope with
    // GL_NONE.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        (*it)->restore();
    for (int i = 0; i < maxLights; ++i)
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i));
    expectNoGLError();
}

} // namespace
