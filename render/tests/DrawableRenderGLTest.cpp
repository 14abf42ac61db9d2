// The drawable render object in a GL context: state set around the drawing and the display-list
// cache, also when a worker thread asks for a rebuild.
#include "GLScene.h"
#include "SceneDoubles.h"
#include "renderers/DrawableRender.h"
#include <thread>

namespace {

// Fills the view with a quad in the colour of `shade` (negative: the material's current colour).
class QuadRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override
    {
        ++renders;
        // These reads happen inside draw(), so they catch the state DrawableRender set before the
        // geometry is sent, which is put back by the time draw() returns. The field starts as
        // GL_TRUE, so an expected false can't pass unless render() ran.
        colorMaterialOn = glIsEnabled(GL_COLOR_MATERIAL);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        // A negative shade sends no colour at all, so the quad shows the current colour that
        // draw() left behind.
        if (shade >= 0)
            glColor3f(shade, shade, shade);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
        return true;
    }
    int renders = 0;
    float shade = -1;
    GLboolean colorMaterialOn = GL_TRUE;
    GLfloat diffuse[4] = {0, 0, 0, 0};
};

class DrawableRenderGL : public gltest::OrthoScene
{
protected:
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        // Without lighting a pixel equals the plain colour, so the tests can compare it with fixed
        // numbers.
        quad.mode().lighting = false;
        quad.setDrawable(drawable.get());
    }
    // The quad gets only a raw pointer to this geometry. It is declared before the quad, so it is
    // destroyed after it.
    std::shared_ptr<scenetest::TestGeometry> drawable = std::make_shared<scenetest::TestGeometry>();
    QuadRender quad;
    core::RenderInfo info;
};

TEST_F(DrawableRenderGL, MaterialGreyIsTheCurrentColour)
{
    quad.draw(&info);
    // The default material colour is 173/255 in each channel, and the quad sends no colour of its
    // own here.
    EXPECT_TRUE(near(at(0, 0), 173, 173, 173));
    EXPECT_FALSE(quad.colorMaterialOn);  // a geometry in CMPerVert
}

TEST_F(DrawableRenderGL, FirstDrawCompilesLaterDrawsReplayUntilDirtied)
{
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.draw(&info);
    const int first = quad.displayListId();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(glIsList(GLuint(first)));
    quad.draw(&info);
    // render() ran only while the list was compiled; the second draw replayed it, so the count
    // stays 1 and the id is unchanged.
    EXPECT_EQ(quad.renders, 1);
    EXPECT_EQ(quad.displayListId(), first);
    // Setting a colour marks the drawing dirty. The next draw therefore calls render() again, and
    // the quad, sending no colour itself, comes out red.
    quad.setColor(core::Color4f(1, 0, 0, 1));
    clear();
    quad.draw(&info);
    EXPECT_EQ(quad.renders, 2);
    EXPECT_TRUE(near(at(0, 0), 255, 0, 0));
}

TEST_F(DrawableRenderGL, DataChangedWithoutDirtyKeepsTheOldPicture)
{
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.shade = 0.5f;
    quad.draw(&info);
    // shade is a plain field of the test class, so the render object can't notice the change. The
    // next draw replays the list compiled with 0.5, and 0.5 * 255 = 127.5 shows as 128.
    quad.shade = 1.0f;
    clear();
    quad.draw(&info);
    EXPECT_TRUE(near(at(0, 0), 128, 128, 128));
    quad.dirtyRender();
    clear();
    quad.draw(&info);
    EXPECT_TRUE(near(at(0, 0), 255, 255, 255));
}

// The worker has no GL context: its dirty only marks the list; the next draw frees it here.
TEST_F(DrawableRenderGL, DirtyFromAWorkerIsFreedAtTheNextDraw)
{
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.draw(&info);
    const GLuint old = GLuint(quad.displayListId());
    ASSERT_TRUE(glIsList(old));
    std::thread worker([&] { quad.dirtyRender(); });
    // Joining first means the checks below see the finished dirtyRender() and nothing runs beside
    // them.
    worker.join();
    EXPECT_TRUE(glIsList(old));
    EXPECT_TRUE(quad.isRenderDirty());
    quad.draw(&info);
    EXPECT_FALSE(glIsList(old));
    // The old id must be gone and also not be handed out again for the new list, otherwise the
    // glIsList check above would see the new one.
    EXPECT_NE(GLuint(quad.displayListId()), old);
    EXPECT_TRUE(glIsList(GLuint(quad.displayListId())));
    EXPECT_EQ(quad.renders, 2);
}

TEST_F(DrawableRenderGL, FreeAndMethodChangeDeleteInTheMakingContext)
{
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.draw(&info);
    GLuint id = GLuint(quad.displayListId());
    quad.free();
    EXPECT_FALSE(glIsList(id));
    EXPECT_EQ(quad.displayListId(), -1);
    // Drawing after free() compiles a fresh list, which the method change below then has to
    // remove.
    quad.draw(&info);
    id = GLuint(quad.displayListId());
    quad.setRenderMethod(core::RM_GENERIC);
    // With RM_GENERIC no list may be left once this draw is done, and the id is back at -1.
    quad.draw(&info);
    EXPECT_FALSE(glIsList(id));
    EXPECT_EQ(quad.displayListId(), -1);
}

// In another context the list is not that context's to delete: it waits for the next draw in
// its own.
TEST_F(DrawableRenderGL, FreeInAnotherContextWaitsForTheMakingOne)
{
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.draw(&info);
    const GLuint id = GLuint(quad.displayListId());
    {
        zytest::GLContext other;
        ASSERT_TRUE(other.isValid()) << other.error().toStdString();
        quad.free();
        // The id is kept after free() because the list still exists in the fixture's context and
        // has to be found again there.
        EXPECT_EQ(GLuint(quad.displayListId()), id);
    }
    // The fixture's context must be current again before the checks below, as glIsList answers for
    // the current context.
    ASSERT_TRUE(gl->makeCurrent());
    EXPECT_TRUE(glIsList(id));
    quad.draw(&info);
    EXPECT_FALSE(glIsList(id));
    EXPECT_EQ(quad.renders, 2);
}

TEST_F(DrawableRenderGL, AMeshNeverGetsABaseList)
{
    auto mesh = std::make_shared<scenetest::TestMesh>();
    quad.setDrawable(mesh.get());
    quad.setRenderMethod(core::RM_DISPLAYLIST);
    quad.draw(&info);
    quad.draw(&info);
    EXPECT_EQ(quad.displayListId(), -1);
    // A mesh is drawn by calling render() each time even under RM_DISPLAYLIST: two draws, two
    // calls, and the id stays -1.
    EXPECT_EQ(quad.renders, 2);
}

TEST_F(DrawableRenderGL, OpacityScalesTheTermsWithAlphaBitsAndNoSeparateBlend)
{
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // The expected values below hold for a framebuffer with alpha bits, so the test stops here if
    // there are none.
    ASSERT_GT(alphaBits, 0);
    quad.material().setOpacity(0.5);
    quad.draw(&info);
    // Opacity scales the colour as well as the alpha: 173/255 * 0.5 is about 0.339, while alpha is
    // 0.5 itself.
    EXPECT_NEAR(quad.diffuse[0], 173.0f / 255.0f * 0.5f, 1e-5);
    EXPECT_NEAR(quad.diffuse[3], 0.5f, 1e-6);
}

TEST_F(DrawableRenderGL, StateIsRestoredAfterTheDraw)
{
    // Culling is off before the draw and texturing is on. Both must be found that way afterwards,
    // whatever the draw switched for itself.
    quad.mode().cullBack = 1;
    glEnable(GL_TEXTURE_2D);
    quad.draw(&info);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
