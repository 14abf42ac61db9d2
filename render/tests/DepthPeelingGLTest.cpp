/*
 * Renders stacks of flat quads through the depth-peeling renderer in a real GL context and
 * compares the centre pixel with a blend worked out on the CPU. The fixture connects a 64 x 64
 * viewer, a painter and the peeler through one render info, and quads reach the peeler as
 * drawables below the root node of the viewer's document. A test adds its quads, renders a frame
 * and then reads the peel count, the pixel or the draw counters. Quad order matters: it decides
 * how many samples each peel passes, and those counts decide when peeling stops.
 */
#include "renderers/DrawableRender.h"
#include "renderers/OpenGLRenderer.h"
#include "renderers/RenderDrawable.h"
#include "foundation/GLUtil.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "SceneDoubles.h"
#include <GL/gl.h>
#include <QPainter>
#include <algorithm>
#include <array>
#include <zytest/GLFixture.h>

namespace {

using Rgba = std::array<float, 4>;

// A centred square (half-side 1: the whole view) at a fixed depth in a flat colour.
class PeelQuadRender : public core::DrawableRender
{
public:
    PeelQuadRender(float depth_, const Rgba &color_, bool blend, float half_)
        : depth(depth_), color(color_), half(half_)
    {
        // This flag makes the quad a translucent one that goes through peeling; without it the
        // quad belongs to the opaque image.
        mode().blend = blend;
    }
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        // Counts the calls so that a test can tell how many passes picked this drawable.
        ++draws;
        glColor4f(color[0], color[1], color[2], color[3]);
        glBegin(GL_QUADS);
        glVertex3f(-half, -half, depth);
        glVertex3f(half, -half, depth);
        glVertex3f(half, half, depth);
        glVertex3f(-half, half, depth);
        glEnd();
    }
    float depth;
    Rgba color;
    float half;
    int draws = 0;
};

// The fixed size gives the sample counts in the tests: a quad that fills the view covers 64 x 64 =
// 4096 pixels.
class PeelViewer : public core::IViewer
{
public:
    int width() const override { return 64; }
    int height() const override { return 64; }
};

class DepthPeelingGL : public zytest::GLFixture
{
protected:
    void SetUp() override
    {
        zytest::GLFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before any GL call is made without a usable context.
        if (HasFatalFailure())
            return;
        info.setViewer(&viewer);
        info.setPainter(&painter);
        info.setId(0);
        peeler.setRenderInfo(&info);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);  // view z = -1 is depth 1, z = 1 is depth 0
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With lighting off, the colour given to glColor4f is what reaches the frame, so the
        // expected values can be calculated directly.
        glDisable(GL_LIGHTING);
    }

    // The document keeps the drawable, and the caller gets the renderer, through which it can
    // still set mode flags before the frame or read the draw count after it.
    std::shared_ptr<PeelQuadRender> addQuad(float z, const Rgba &color, bool blend,
                                            float half = 1.0f)
    {
        auto drawable = std::make_shared<scenetest::PlainDrawable>(false, false);
        auto render = std::make_shared<PeelQuadRender>(z, color, blend, half);
        drawable->setRender(render);
        viewer.getDocument()->rootNode()->addDrawable(drawable);
        return render;
    }

    void frame()
    {
        glClearColor(background[0], background[1], background[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Saves the attribute state around the peeler, so that what it changes does not carry over
        // into the next frame of the same test.
        glPushAttrib(0xFFFFF);
        peeler.render();
        glPopAttrib();
        glFinish();
    }

    // Back-to-front blending of the given layers (nearest first) over the background.
    static Rgba blendOver(Rgba dst, const std::vector<Rgba> &nearestFirst)
    {
        // Walks from the farthest layer to the nearest. Half-transparent red over a background of
        // 0.2 gives 1 * 0.5 + 0.2 * 0.5 = 0.6 in red and 0.1 in green and blue. Alpha is left as
        // it was.
        for (auto it = nearestFirst.rbegin(); it != nearestFirst.rend(); ++it)
            for (int c = 0; c < 3; ++c)
                dst[c] = (*it)[c] * (*it)[3] + dst[c] * (1 - (*it)[3]);
        return dst;
    }

    void expectCentre(const Rgba &expected)
    {
        // The centre lies inside even the smallest quad used, which covers pixels 24 to 40. The
        // tolerance of 3 allows for rounding to 8 bits at each blend.
        const QColor c = gl->pixel(32, 32);
        EXPECT_NEAR(c.red(), expected[0] * 255, 3);
        EXPECT_NEAR(c.green(), expected[1] * 255, 3);
        EXPECT_NEAR(c.blue(), expected[2] * 255, 3);
    }

    // Declared ahead of info and peeler, which refer to it, so it is destroyed after them.
    PeelViewer viewer;
    QPainter painter;
    core::RenderInfo info;
    core::RenderDrawable peeler;
    Rgba background{0.2f, 0.2f, 0.2f, 1};
};

// Stored nearest first. The colours differ and have the same alpha, so a missing or swapped layer
// shows in the blended centre.
const Rgba kPeelShells[] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f},
                            {1, 1, 0, 0.5f}, {0, 1, 1, 0.5f}};

TEST_F(DepthPeelingGL, FiveShellsShowTheFourNearest)
{
    // Added back to front, nearest last, so the drawing order cannot stand in for the peeling.
    const float depths[] = {0.6f, 0.3f, 0.0f, -0.3f, -0.6f};  // view z, nearest first
    for (int i = 4; i >= 0; --i)
        addQuad(depths[i], kPeelShells[i], true);
    frame();
    EXPECT_TRUE(peeler.lastUsedDepthPeeling());
    // No limit is set here, so four is the default, and the farthest shell is missing from the
    // expected blend. In this order each peel passes one shell less, 5 x 4096 samples, then 4 x
    // 4096 and so on, so the sample count does not end the peeling earlier.
    EXPECT_EQ(peeler.lastPeelCount(), 4);
    expectCentre(blendOver(background, {kPeelShells[0], kPeelShells[1], kPeelShells[2],
                                        kPeelShells[3]}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DepthPeelingGL, OpaqueSceneCutsOffTheShellsBehindIt)
{
    addQuad(-0.6f, kPeelShells[0], true);
    addQuad(0.6f, kPeelShells[1], true);
    addQuad(0.0f, {1, 1, 1, 1}, false);
    frame();
    // The layer behind the white quad is hidden; one layer, then an empty peel ends it.
    EXPECT_EQ(peeler.lastPeelCount(), 2);
    // The white quad replaces the background as the bottom layer, and the shell at -0.6 leaves no
    // trace.
    expectCentre(blendOver({1, 1, 1, 1}, {kPeelShells[1]}));
}

TEST_F(DepthPeelingGL, NoTranslucentDrawablesKeepTheOpaqueImage)
{
    addQuad(0.0f, {0, 0, 1, 1}, false);
    frame();
    EXPECT_EQ(peeler.lastPeelCount(), 0);
    expectCentre({0, 0, 1, 1});
}

TEST_F(DepthPeelingGL, PeelPassingAsManySamplesAsTheLastStops)
{
    // Drawn nearest first, each peel passes exactly the 64 x 64 samples of one shell.
    for (int i = 0; i < 3; ++i)
        addQuad(0.6f - 0.6f * i, kPeelShells[i], true);
    frame();
    // The second peel passes 4096 samples, no fewer than the first, so peeling stops there. Both
    // peeled layers are blended, and the third shell is not.
    EXPECT_EQ(peeler.lastPeelCount(), 2);
    expectCentre(blendOver(background, {kPeelShells[0], kPeelShells[1]}));
}

struct PeelRatioCase
{
    // A share of the 64 x 64 view: 0.25 stands for 1024 samples. A peel that passes no more than
    // that is still counted and blended, but is the last.
    double ratio;
    int maxPeels;
    int layers;
};

class DepthPeelingRatioGL : public DepthPeelingGL, public ::testing::WithParamInterface<PeelRatioCase>
{
};

TEST_P(DepthPeelingRatioGL, RatioAndPeelLimitEndPeeling)
{
    // Drawn back to front, shells of 16 x 16, 32 x 32 and 64 x 64 pixels: the peels pass
    // 5376, 1280, 256 and 0 samples.
    addQuad(-0.6f, kPeelShells[2], true, 0.25f);
    addQuad(0.0f, kPeelShells[1], true, 0.5f);
    addQuad(0.6f, kPeelShells[0], true, 1.0f);
    peeler.setOcclusionRatio(GetParam().ratio);
    peeler.maximumNumberOfPeels = GetParam().maxPeels;
    frame();
    EXPECT_EQ(peeler.lastPeelCount(), GetParam().layers);
    // The fourth peel is empty because there are only three shells, so it adds to the count but
    // not to the colours.
    std::vector<Rgba> shown(kPeelShells, kPeelShells + std::min(GetParam().layers, 3));
    expectCentre(blendOver(background, shown));
}

INSTANTIATE_TEST_SUITE_P(Stops, DepthPeelingRatioGL,
                         ::testing::Values(PeelRatioCase{0.0, 4, 4},     // the empty peel ends it
                                           PeelRatioCase{0.25, 4, 3},    // 256 <= 1024
                                           PeelRatioCase{0.5, 4, 2},     // 1280 <= 2048
                                           PeelRatioCase{0.9, 4, 2},     // clamped to 0.5
                                           PeelRatioCase{0.0, 2, 2}));   // the peel limit

TEST_F(DepthPeelingGL, OcclusionRatioIsClamped)
{
    peeler.setOcclusionRatio(2.0);
    // Values outside 0 to 0.5 are moved to the nearer bound, not rejected.
    EXPECT_EQ(peeler.getOcclusionRatio(), 0.5);
    peeler.setOcclusionRatio(-1.0);
    EXPECT_EQ(peeler.getOcclusionRatio(), 0.0);
}

TEST_F(DepthPeelingGL, SecondFrameBuildsItsOwnProgram)
{
    for (int i = 2; i >= 0; --i)
        addQuad(0.6f - 0.6f * i, kPeelShells[i], true);
    const Rgba expected = blendOver(background, {kPeelShells[0], kPeelShells[1], kPeelShells[2]});
    for (int round = 0; round < 2; ++round) {
        frame();
        // The program is already gone when render returns, so the second round can only succeed by
        // building it again. A count of 4 is three shells and the empty peel.
        EXPECT_EQ(peeler.peelingProgramName(), 0u) << "round " << round;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "round " << round;
        EXPECT_EQ(peeler.lastPeelCount(), 4) << "round " << round;
        expectCentre(expected);
    }
}

TEST_F(DepthPeelingGL, PassesPickDrawablesByTheirFlags)
{
    auto opaque = addQuad(0.0f, {1, 1, 1, 1}, false);
    auto late = addQuad(0.5f, {0, 0, 0, 1}, false);
    // The flag can be set after the quad was added because the drawable holds this same renderer.
    late->mode().latePass = true;
    auto partial = addQuad(0.5f, {0, 1, 0, 1}, false);
    partial->mode().partiallyTransparent = true;
    frame();
    EXPECT_EQ(opaque->draws, 1);
    EXPECT_EQ(late->draws, 1);
    // Partially transparent drawables draw in the partial pass only (no off-screen layer here:
    // straight into the frame), both halves of it counting the late flag.
    EXPECT_EQ(partial->draws, 2);
    // The factory chooses by number: 1 gives the plain OpenGL renderer, and 2 is unknown and gives
    // null.
    EXPECT_NE(std::dynamic_pointer_cast<core::OpenGLRenderer>(core::IRenderDrawable::create(1)),
              nullptr);
    EXPECT_EQ(core::IRenderDrawable::create(2), nullptr);
    EXPECT_NE(core::IRenderDrawable::create(0), nullptr);
}

} // namespace
