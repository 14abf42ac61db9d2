/*
 * Runs OpenGLRenderer on small scenes and checks which passes draw which drawables, in what GL
 * state and with what pixels. Quads added to the viewer's document carry blend and late flags that
 * sort them into passes; frame() clears to blue, sets the pass mask and renders, after which tests
 * read draw counts, callbacks or the centre pixel. Further tests feed fixed GL strings and feature
 * lists to the support rules, which need no context, and the last ones follow depth peeling
 * through its layers, queries and shader probe.
 */
#include "renderers/DrawableRender.h"
#include "renderers/FBOFilter.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/IRender.h"
#include "renderers/LightNode.h"
#include "renderers/OpenGLRenderer.h"
#include "renderers/RenderDrawable.h"
#include "renderers/UGL.h"
#include "viewer/RenderUtil.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "GLScene.h"
#include "SceneDoubles.h"
#include <GL/gl.h>
#include <QColor>
#include <algorithm>
#include <vector>
#include <functional>
#include <zytest/MessageCapture.h>

namespace {

// A full-view square in a flat colour that records each draw and what GL looked like then.
class PassQuadRender : public core::DrawableRender
{
public:
    PassQuadRender(float r, float g, float b, float a) : rgba{r, g, b, a} {}
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        ++draws;
        // Called before glBegin because GL allows state queries such as glIsEnabled only outside a
        // glBegin and glEnd pair. The callback therefore sees the state set up for this very draw.
        if (onDraw)
            onDraw();
        glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, depth);
        glVertex3f(1, -1, depth);
        glVertex3f(1, 1, depth);
        glVertex3f(-1, 1, depth);
        glEnd();
    }
    float rgba[4];
    float depth = 0;  // view z: 1 is nearest
    int draws = 0;
    std::function<void()> onDraw;
};

class PassViewer : public core::IViewer
{
public:
    // A 64 by 64 view puts pixel (32, 32), which the tests read, in the middle of the quad.
    int width() const override { return 64; }
    int height() const override { return 64; }
};

// Answers fixed GL strings in place of the current context.
class PassGLStrings : public core::GLInfoSource
{
public:
    PassGLStrings(QString v, QString r, QString ver) : vendorText(v), rendererText(r), versionText(ver) {}
    QString vendor() const override { return vendorText; }
    QString renderer() const override { return rendererText; }
    QString version() const override { return versionText; }
    QString vendorText, rendererText, versionText;
};

class RendererPassesGL : public gltest::OrthoScene
{
protected:
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        // An assertion that failed in the base SetUp does not stop this one by itself, so it
        // returns before using a half-built scene.
        if (HasFatalFailure())
            return;
        renderer = std::make_shared<core::OpenGLRenderer>();
        // The viewer has its own reference to the renderer. A test that replaces the member must
        // register the new one here as well, as the layer test does.
        viewer.setRenderDrawable(renderer);
    }

    std::shared_ptr<PassQuadRender> addQuad(const std::shared_ptr<core::Node> &node, bool blend,
                                            bool late, float a = 1.0f)
    {
        auto drawable = std::make_shared<scenetest::PlainDrawable>(false, false);
        auto render = std::make_shared<PassQuadRender>(1, 0, 0, a);
        // These two flags decide the pass: blend alone gives the translucent pass, late the late
        // pass with or without blend, and neither the opaque pass.
        render->mode().blend = blend;
        render->mode().latePass = late;
        drawable->setRender(render);
        node->addDrawable(drawable);
        return render;
    }
    std::shared_ptr<core::Node> root() { return viewer.getDocument()->rootNode(); }

    void frame(int mask)
    {
        glClearColor(0, 0, 1, 1);
        // Depth is cleared along with colour, since several tests draw quads at the same depth
        // frame after frame and old depth values could affect the next result.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Saves the attribute state so that what the passes change does not reach the next frame.
        // The framebuffer binding is not part of the attribute stack and is not restored by the
        // pop.
        glPushAttrib(0xFFFFF);
        renderer->passMask = mask;
        renderer->render();
        glPopAttrib();
        glFinish();
    }

    PassViewer viewer;
    std::shared_ptr<core::OpenGLRenderer> renderer;
};

// The partly transparent pass (mask bit 16), both branches read back: without a valid layer it
// draws into the frame's framebuffer; with one it draws into the layer and binds the frame's
// framebuffer again (here the test's own, as a widget's would be), not framebuffer 0.
class LayerRenderer : public core::OpenGLRenderer
{
public:
    using core::Renderer::offscreenLayer;
};

TEST_F(RendererPassesGL, PartlyTransparentPassDrawsInPlaceOrIntoItsLayerAndRestoresTheFramebuffer)
{
    // The layer is bound through the entry-point table: filled here, as the viewer fills it.
    const auto savedBind = ugl::glBindFramebuffer;
    core::GLExtensionManager extensions;
    core::LoadExtension("GL_ARB_framebuffer_object", &extensions);
    ASSERT_NE(ugl::glBindFramebuffer, nullptr);
    auto layerRenderer = std::make_shared<LayerRenderer>();
    // frame() draws through this member, so it has to point to the same object whose layer the
    // test switches.
    renderer = layerRenderer;
    viewer.setRenderDrawable(renderer);
    auto drawable = std::make_shared<scenetest::PlainDrawable>(false, false);
    auto render = std::make_shared<PassQuadRender>(1, 0, 0, 1);
    render->mode().partiallyTransparent = true;
    drawable->setRender(render);
    root()->addDrawable(drawable);
    const GLint own = GLint(gl->framebuffer()->handle());
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered);
        // The first round has no layer and the second a 64 by 64 one, matching the view. The layer
        // counts as usable only after setup succeeds.
        layerRenderer->offscreenLayer = layered ? std::make_shared<FBOFilter>() : nullptr;
        if (layered) {
            ASSERT_TRUE(layerRenderer->offscreenLayer->setup(64, 64));
        }
        render->draws = 0;
        // The opaque pass collects the partly transparent drawables and draws them once too.
        frame(2 | 16);
        // In place both walks draw it; in the layer only the walk of its own pass (not late).
        EXPECT_EQ(render->draws, layered ? 2 : 3);
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        // The attribute pop in frame() does not bring a framebuffer binding back, so this holds
        // only if the renderer rebinds the test's own framebuffer.
        EXPECT_EQ(bound, own);
        EXPECT_TRUE(near(gl->pixel(32, 32), 255, 0, 0));
        // What is drawn next lands in the frame's framebuffer.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(near(gl->pixel(32, 32), 0, 255, 0));
        if (layered) {
            // Binds the layer for one read-back. It must still be red, which shows that the quad
            // was drawn into it and that the green clear above did not reach it.
            ugl::glBindFramebuffer(GL_FRAMEBUFFER_EXT, layerRenderer->offscreenLayer->frameBuffer());
            EXPECT_TRUE(near(gl->pixel(32, 32), 255, 0, 0));
            // Goes back to the test's framebuffer, which the fixture expects to be bound from here
            // on.
            ugl::glBindFramebuffer(GL_FRAMEBUFFER_EXT, GLuint(own));
        }
    }
    // The entry point is a global shared by the whole test program, so it gets its earlier value
    // back.
    ugl::glBindFramebuffer = savedBind;
}

TEST_F(RendererPassesGL, PassMaskSelectsThePasses)
{
    const auto opaque = addQuad(root(), false, false);
    const auto translucent = addQuad(root(), true, false, 0.5f);
    const auto late = addQuad(root(), false, true);
    // Bit 2 is the opaque work, 4 the translucent and 8 the late pass; 30 is 2 + 4 + 8 + 16. For
    // mask 6 the opaque quad is drawn once and the translucent one twice, while the late quad is
    // left out.
    const struct { int mask, opaque, translucent, late; } cases[] = {
        {1, 0, 0, 0}, {2, 1, 0, 0}, {6, 1, 2, 0}, {8, 0, 0, 1}, {30, 1, 2, 1}};
    for (const auto &c : cases) {
        // Counters add up over frames, so they start from 0 for each mask.
        opaque->draws = translucent->draws = late->draws = 0;
        frame(c.mask);
        EXPECT_EQ(opaque->draws, c.opaque) << c.mask;
        // The translucent pass and the translucent depth pass.
        EXPECT_EQ(translucent->draws, c.translucent) << c.mask;
        EXPECT_EQ(late->draws, c.late) << c.mask;
    }
    // The sizes add up to 4 for 3 drawables, so the lists overlap. A list's size is therefore not
    // the number of draws in its pass: mask 2 draws one quad with each frame, not two.
    EXPECT_EQ(renderer->opaqueDrawables().size(), 2u);
    EXPECT_EQ(renderer->translucentDrawables().size(), 1u);
    EXPECT_EQ(renderer->lateDrawables().size(), 1u);
}

TEST_F(RendererPassesGL, OpaquePictureIsTheSameWithoutTranslucentDrawables)
{
    addQuad(root(), false, false);
    frame(2);
    const QColor opaqueOnly = gl->pixel(32, 32);
    // Turns on the other passes too; with nothing translucent or late in the scene they must leave
    // the picture exactly as it was.
    frame(30);
    EXPECT_EQ(gl->pixel(32, 32), opaqueOnly);
    EXPECT_EQ(opaqueOnly.red(), 255);
    EXPECT_EQ(opaqueOnly.blue(), 0);
}

TEST_F(RendererPassesGL, LateBlendedDrawableIsDrawnBlended)
{
    const auto late = addQuad(root(), true, true, 0.5f);
    frame(30);
    // One draw means that the late flag wins over blend: in the translucent work the quad would be
    // drawn twice.
    EXPECT_EQ(late->draws, 1);
    const QColor c = gl->pixel(32, 32);
    // Half of red over the blue clear colour gives 0.5 * 255 = 127.5 in both channels.
    EXPECT_NEAR(c.red(), 128, 3);
    EXPECT_NEAR(c.blue(), 128, 3);
}

// Enabled clip planes 0..5 as a bit set.
unsigned passEnabledPlanes()
{
    unsigned bits = 0;
    // The plane constants are consecutive, and GL guarantees at least six planes, so these queries
    // are valid on any implementation.
    for (int i = 0; i < 6; ++i)
        if (glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)))
            bits |= 1u << i;
    return bits;
}

// A parent with three planes, its first child with two, its second child with none: every
// drawable sees the parent's planes, the first child's drawable also its own after them.
class NestedClipScene
{
public:
    explicit NestedClipScene(const std::shared_ptr<core::Node> &root)
    {
        // With offsets of 10 and more the planes pass far outside the unit view, so they cut
        // nothing away; the tests look only at which planes are enabled.
        for (int i = 0; i < 3; ++i)
            root->addClipPlane(core::Point4<double>(0, 0, 1, 10.0 + i));
        first = std::make_shared<core::Node>();
        second = std::make_shared<core::Node>();
        for (int i = 0; i < 2; ++i)
            first->addClipPlane(core::Point4<double>(0, 1, 0, 10.0 + i));
        root->addChild(first);
        root->addChild(second);
    }
    std::shared_ptr<core::Node> first, second;
};

TEST_F(RendererPassesGL, NestedClipPlanesKeepTheParentsPlanes)
{
    NestedClipScene scene(root());
    unsigned firstSaw = 0, secondSaw = 0;
    addQuad(scene.first, false, false)->onDraw = [&] { firstSaw = passEnabledPlanes(); };
    addQuad(scene.second, false, false)->onDraw = [&] { secondSaw = passEnabledPlanes(); };
    frame(2);
    // Bits 0 to 4 are the parent's 3 planes plus the child's 2, numbered on from the parent's. The
    // second child must see only bits 0 to 2, so the first child's planes have to be off again by
    // then.
    EXPECT_EQ(firstSaw, 0x1Fu);
    EXPECT_EQ(secondSaw, 0x07u);
    EXPECT_EQ(passEnabledPlanes(), 0u);

    // The scene graph's own GL walk numbers them the same way.
    firstSaw = secondSaw = 0;
    struct Draw : core::DrawableFunctor {
        bool operator()(std::shared_ptr<core::Drawable> d) override
        {
            // Passing null is fine here because PassQuadRender ignores its argument.
            d->render()->draw(nullptr);
            return true;
        }
    } draw;
    root()->traverseDrawableAndMatrix(draw);
    EXPECT_EQ(firstSaw, 0x1Fu);
    EXPECT_EQ(secondSaw, 0x07u);
    // This walk runs without the attribute push and pop of frame(), so it has to disable the
    // planes itself.
    EXPECT_EQ(passEnabledPlanes(), 0u);
}

TEST_F(RendererPassesGL, OcclusionRatioIsClamped)
{
    // Values are held within 0 to 0.5: -1 becomes 0, 0.25 is kept and 0.7 becomes 0.5.
    const struct { double in, stored; } cases[] = {{-1, 0}, {0.25, 0.25}, {0.7, 0.5}};
    for (const auto &c : cases) {
        renderer->setOcclusionRatio(c.in);
        EXPECT_DOUBLE_EQ(renderer->getOcclusionRatio(), c.stored) << c.in;
    }
}

// Records what the scene functor hands it.
class PassShadingRecorder : public core::IRender
{
public:
    // Only records the pointer and sets no GL state, so the quad is drawn the same way whether or
    // not it is asked.
    void setDrawableUniforms(core::Drawable *d) override { uniformsFor.push_back(d); }
    std::vector<core::Drawable *> uniformsFor;
};

TEST_F(RendererPassesGL, FunctorLetsOnlyAValidShadingRendererTakePart)
{
    const auto quad = addQuad(root(), false, false);
    core::Drawable *drawable = root()->getDrawable(0).get();
    auto shading = std::make_shared<PassShadingRecorder>();
    // The scene functor finds the shading renderer through the viewer's RenderUtil, so installing
    // the recorder there is enough for it to take part in frame().
    core::RenderUtil::instance(&viewer)->setRender(shading);
    const struct { bool valid; int renderType, shaderType; int draws, uniforms, handed; } cases[] = {
        {false, 2, 1, 1, 0, 0},  // invalid: drawn without it
        {true, 1, 1, 1, 1, 0},   // phong: uniforms, then drawn
        {true, 1, 2, 1, 0, 0},   // phong2: drawn
        {true, 2, 1, 0, 0, 1}};  // radiance scaling: handed over, drawn apart later
    for (const auto &c : cases) {
        shading->valid = c.valid;
        shading->renderType = c.renderType;
        shading->shaderType = c.shaderType;
        shading->uniformsFor.clear();
        // Handed-over drawables gather in the shading renderer, so they are cleared before each
        // case to make the count belong to that case alone.
        shading->clearDrawables();
        quad->draws = 0;
        // The opaque pass alone draws the quad at most once, so the expected draws are 0 or 1.
        frame(2);
        EXPECT_EQ(quad->draws, c.draws);
        EXPECT_EQ(int(shading->uniformsFor.size()), c.uniforms);
        EXPECT_EQ(int(shading->drawables().size()), c.handed);
        if (c.handed) {
            EXPECT_EQ(shading->drawables().front(), drawable);
        }
    }
    // Detaches the recorder so that the viewer's RenderUtil no longer refers to it after the test.
    core::RenderUtil::instance(&viewer)->setRender(nullptr);
}

TEST(RenderUtilLights, ThreeLightsOnAtStartSwitchedOneByOne)
{
    PassViewer viewer;
    core::RenderUtil *util = core::RenderUtil::instance(&viewer);
    // Asking twice for the same viewer must give the same object, otherwise lights switched
    // through one pointer would not show through the other.
    ASSERT_EQ(util, core::RenderUtil::instance(&viewer));
    const float intensities[] = {0.8f, 0.8f, 0.4f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(util->light(i));
        EXPECT_EQ(util->light(i)->name(), "Light" + std::to_string(i));
        EXPECT_TRUE(util->light(i)->isEnabled());
        EXPECT_TRUE(util->light(i)->isDirectional());
        EXPECT_FLOAT_EQ(util->light(i)->getIntensity(), intensities[i]);
    }
    util->enableLight(1, false);
    // There is no light 7; the call must be harmless, as the lights have indices 0 to 2 and
    // light(3) gives null.
    util->enableLight(7, false);
    EXPECT_TRUE(util->light(0)->isEnabled());
    EXPECT_FALSE(util->light(1)->isEnabled());
    EXPECT_EQ(util->light(3), nullptr);
}

// ---------------------------------------------------------------------------------------------

struct GLStringCase
{
    // The strings are the input and the flags the expected answers: the vendor is recognised, the
    // offscreen layer is supported, and the driver rule allows peeling.
    const char *vendor, *renderer, *version;
    bool nvidia, offscreen, driverPeels;
};

class OpenGLRendererStrings : public ::testing::TestWithParam<GLStringCase>
{
protected:
    // The string source is shared by the whole program. Resetting it here rather than in the test
    // body also covers a test that ends early.
    void TearDown() override { core::GLInfoSource::setInstance(nullptr); }
};

TEST_P(OpenGLRendererStrings, VendorAndDriverRules)
{
    const GLStringCase &c = GetParam();
    core::GLInfoSource::setInstance(std::make_shared<PassGLStrings>(c.vendor, c.renderer, c.version));
    core::OpenGLRenderer renderer;
    // Before the first frame the strings are unread, so the layer is never prepared.
    EXPECT_FALSE(renderer.isVendorNvidia());
    EXPECT_FALSE(renderer.initialize(64, 64));
    renderer.readGLStrings();
    EXPECT_EQ(renderer.isVendorNvidia(), c.nvidia);
    EXPECT_EQ(renderer.isOffscreenSupported(), c.offscreen);
    // This rule takes plain strings instead of the renderer's state, and the caller has to pass
    // the renderer name in upper case.
    EXPECT_EQ(core::OpenGLRenderer::driverAllowsPeeling(c.version, QString(c.renderer).toUpper()),
              c.driverPeels);
}

// Neighbouring rows mark where the rules change: the GTX 1060 supports the layer while the GT 740M
// and the 310m do not, in either letter case. Mesa 6.5.2 is refused and 6.5.3 allowed. Case does
// not matter for the vendor either, and the rows from other vendors have no offscreen layer.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenGLRendererStrings,
    ::testing::Values(
        GLStringCase{"NVIDIA Corporation", "GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 470", true, true, true},
        GLStringCase{"NVIDIA Corporation", "GeForce GT 740M", "4.6.0 NVIDIA", true, false, true},
        GLStringCase{"nvidia corporation", "GeForce 310m", "3.3.0", true, false, true},
        GLStringCase{"NVIDIA Corporation", "Quadro4 900 XGL", "1.5.0", true, true, true},
        GLStringCase{"NVIDIA Corporation", "GeForce4 Ti 4200", "1.5.0", true, true, true},
        GLStringCase{"ATI Technologies Inc.", "ATI Radeon 9600", "2.0.0", false, false, false},
        GLStringCase{"X.Org", "ATI Radeon HD 3200 (DRM)", "3.0 Mesa 7.0.1", false, false, true},
        GLStringCase{"Mesa", "llvmpipe", "2.1 Mesa 6.5", false, false, false},
        GLStringCase{"Mesa", "llvmpipe", "2.1 Mesa 6.5.2", false, false, false},
        GLStringCase{"Mesa", "llvmpipe", "2.1 Mesa 6.5.3", false, false, true},
        GLStringCase{"Mesa", "llvmpipe", "1.4 Mesa 5.1", false, false, false}));

// Answers support from a fixed list of names.
class PassFeatureList : public core::GLExtensionManager
{
public:
    explicit PassFeatureList(QStringList names_) : names(std::move(names_)) {}
    // Exact, case-sensitive lookup in the list, so the feature rules can be tested without a GL
    // context.
    int ExtensionSupported(const char *name) override { return names.contains(name) ? 1 : 0; }
    QStringList names;
};

TEST(OpenGLRendererFeatures, EachMissingFeatureIsNamed)
{
    const QStringList gl20 = {"GL_VERSION_1_2", "GL_VERSION_1_3", "GL_VERSION_1_4",
                              "GL_VERSION_1_5", "GL_VERSION_2_0", "GL_ARB_texture_rectangle"};
    // A GL version can stand in for the extensions it absorbed. With 1.4 but no 1.5 or 2.0, the
    // listed extensions fill the gap and nothing is missing; without them each gap is named.
    // mid(0, 5) drops the sixth entry, the rectangle texture, which no version replaces here.
    const struct { QStringList names; int alphaBits; QStringList missing; } cases[] = {
        {gl20, 8, {}},
        {gl20, 0, {"at least 8 alpha bits is not supported (=0)"}},
        {QStringList(gl20).mid(0, 5), 8, {"GL_ARB_texture_rectangle is not supported"}},
        {{"GL_VERSION_1_2", "GL_VERSION_1_3", "GL_VERSION_1_4", "GL_ARB_texture_rectangle",
          "GL_EXT_shadow_funcs", "GL_ARB_occlusion_query", "GL_ARB_vertex_shader",
          "GL_ARB_fragment_shader", "GL_ARB_shader_objects"}, 8, {}},
        {{"GL_VERSION_1_2", "GL_VERSION_1_3", "GL_VERSION_1_4", "GL_ARB_texture_rectangle"}, 8,
         {"neither OpenGL 1.5 nor GL_EXT_shadow_funcs is supported",
          "neither OpenGL 2.0 nor GL_ARB_vertex_shader is supported",
          "neither OpenGL 2.0 nor GL_ARB_fragment_shader is supported",
          "neither OpenGL 2.0 nor GL_ARB_shader_objects is supported",
          "neither OpenGL 1.5 nor GL_ARB_occlusion_query is supported"}},
        {{"GL_ARB_texture_rectangle", "GL_EXT_texture_edge_clamp"}, 8,
         {"neither OpenGL 1.4 nor GL_ARB_depth_texture is supported",
          "neither OpenGL 1.4 nor GL_ARB_shadow is supported",
          "neither OpenGL 1.5 nor GL_EXT_shadow_funcs is supported",
          "neither OpenGL 2.0 nor GL_ARB_vertex_shader is supported",
          "neither OpenGL 2.0 nor GL_ARB_fragment_shader is supported",
          "neither OpenGL 2.0 nor GL_ARB_shader_objects is supported",
          "neither OpenGL 1.5 nor GL_ARB_occlusion_query is supported",
          "neither OpenGL 1.3 nor GL_ARB_multitexture is supported"}}};
    for (const auto &c : cases) {
        PassFeatureList manager(c.names);
        // List comparison includes the order, so the messages must come out in the sequence the
        // table gives.
        EXPECT_EQ(core::OpenGLRenderer::missingPeelingFeatures(manager, c.alphaBits), c.missing)
            << c.names.join(' ').toStdString();
    }
}

TEST_F(RendererPassesGL, TranslucentPassPeelsWhenTheGLHasEverything)
{
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // Peeling needs at least 8 alpha bits; with fewer the renderer would report it as unsupported
    // and the checks below would mean nothing.
    ASSERT_GE(alphaBits, 8);  // the test framebuffer is RGBA8
    // The nearer red quad is added first, so blending in plain scene order would put green on top
    // and give about (64, 128, 64) instead.
    const auto near = addQuad(root(), true, false, 0.5f);
    near->depth = 0.5f;
    const auto far = addQuad(root(), true, false, 0.5f);
    far->rgba[0] = 0;
    far->rgba[1] = 1;
    far->depth = -0.5f;
    for (int i = 0; i < 2; ++i) {
        zytest::MessageCapture capture;
        frame(30);
        EXPECT_EQ(capture.count("Generic Alpha Blending"), 0);
        // The support message belongs to the first frame only; the second frame has a fresh
        // capture and must reuse the earlier answer silently.
        EXPECT_EQ(capture.count("depth peeling supported"), i == 0 ? 1 : 0);
        EXPECT_TRUE(renderer->lastRenderingUsedDepthPeeling);
        // Red over green over blue, whatever the drawing order.
        const QColor c = gl->pixel(32, 32);
        // Half green over blue gives about (0, 128, 128), and half red over that gives (128, 64,
        // 64).
        EXPECT_NEAR(c.red(), 128, 3);
        EXPECT_NEAR(c.green(), 64, 3);
        EXPECT_NEAR(c.blue(), 64, 3);
    }
}

// What a drawable render may ask while layers are peeled: the layer flag and the peeling
// program's texture uniforms; between passes there is no program.
TEST_F(RendererPassesGL, PeelingQueriesAnswerDuringThePassOnly)
{
    const auto near = addQuad(root(), true, false, 0.5f);
    near->depth = 0.5f;
    const auto far = addQuad(root(), true, false, 0.5f);
    far->depth = -0.5f;
    struct Asked { int higher; GLint texture, useTexture; };
    std::vector<Asked> asked;
    // Asks from inside the draw, because that is the only time the peeling program is in use. The
    // nearer quad is then drawn again for higher layers and in the depth pass, so several answers
    // gather.
    near->onDraw = [&] {
        asked.push_back({renderer->isPeelingHigherLayer(), renderer->peelingTextureLocation(),
                         renderer->peelingUseTextureLocation()});
    };
    frame(30);
    ASSERT_TRUE(renderer->lastRenderingUsedDepthPeeling);
    ASSERT_GE(asked.size(), 2u);
    // The first layer is drawn before any depth exists to peel against, so it is not a higher one.
    EXPECT_EQ(asked.front().higher, 0);
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const Asked &a) { return a.higher == 1; }));
    // The translucent depth pass after peeling draws it again with no program.
    EXPECT_EQ(asked.back().texture, -1);
    // Only answers from higher layers are checked: there both uniforms must exist and have
    // different locations.
    for (const Asked &a : asked) {
        if (a.higher != 1)
            continue;
        EXPECT_GE(a.texture, 0);
        EXPECT_GE(a.useTexture, 0);
        EXPECT_NE(a.texture, a.useTexture);
    }

    // Created after the frame, so it counts only the queries below: each location query outside a
    // pass answers -1 and logs its own message once.
    zytest::MessageCapture capture;
    EXPECT_EQ(renderer->isPeelingHigherLayer(), 0);
    EXPECT_EQ(renderer->peelingTextureLocation(), -1);
    EXPECT_EQ(renderer->peelingUseTextureLocation(), -1);
    EXPECT_EQ(capture.count("Error: texture is not a uniform variable"), 1);
    EXPECT_EQ(capture.count("Error: useTexture is not a uniform variable"), 1);
}

// The support check compiles the peeling program once as a probe; the shipped one compiles
// under llvmpipe, a broken one does not.
TEST_F(RendererPassesGL, PeelingShaderProbeTellsWhetherTheProgramCompiles)
{
    EXPECT_TRUE(core::RenderDrawable::peelingShaderCompiles(core::RenderDrawable::peelingShaderSource()));
    // The name is undeclared, so this source cannot compile and shows that the probe can also
    // answer no.
    EXPECT_FALSE(core::RenderDrawable::peelingShaderCompiles("void main() { gl_FragColor = missing; }\n"));
    // Gives the translucent pass something to draw, so that the frame reaches the support check
    // and its probe.
    addQuad(root(), true, false, 0.5f);
    zytest::MessageCapture capture;
    frame(30);
    EXPECT_EQ(capture.count("this OpenGL implementation does not support GL_ARB_texture_rectangle in GLSL code"), 0);
    EXPECT_TRUE(renderer->isDepthPeelingSupported());
}

} // namespace
