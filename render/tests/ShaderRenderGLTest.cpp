/*
 * Draws through the shader renderers in a real GL context and checks the pixels and the error
 * handling. The fixture sets up one light and a drawable whose renderer emits a single square.
 * drawThroughPhong draws it with shader type 1 and returns one pixel, which the colour tests
 * compare with the drawable's colour or with yellow. The remaining tests build the three shipped
 * shader types and then one with a broken fragment program, for which they expect a message box
 * and a log file.
 */
#include "renderers/DrawableRender.h"
#include "renderers/MeshShaderRender.h"
#include "scene/Drawable.h"
#include "scene/MaterialData.h"
#include "viewer/IViewer.h"
#include "GLScene.h"
#include "SceneDoubles.h"
#include <GL/gl.h>
#include <QColor>
#include <QFile>
#include <QTemporaryDir>
#include <zytest/ModalCatcher.h>
#include <zytest/TempProgramFolder.h>

namespace {

// A full-view square facing the viewer (or, wound the other way, facing away).
class ShadeQuadRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        const float x[] = {-1, 1, 1, -1};
        const float y[] = {-1, -1, 1, 1};
        glNormal3f(0, 0, backFacing ? -1.0f : 1.0f);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            // Reversing the order to 3, 2, 1, 0 turns the winding from counter-clockwise to
            // clockwise, which GL treats as back-facing by default. The normal is turned round to
            // match.
            const int i = backFacing ? 3 - k : k;
            glVertex3f(x[i], y[i], 0);
        }
        glEnd();
    }
    bool backFacing = false;
};

class ShadeViewer : public core::IViewer
{
};

class MeshShaderRenderGL : public gltest::OrthoScene
{
protected:
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function. Without this
        // check the GL calls below would run even if the context could not be set up.
        if (HasFatalFailure())
            return;
        // One white light from the eye, no ambient and no highlight.
        const GLfloat position[] = {0, 0, 1, 0};
        const GLfloat none[] = {0, 0, 0, 1};
        const GLfloat white[] = {1, 1, 1, 1};
        // The fourth component is 0, so the light is directional and shines straight along z onto
        // the whole square. GL transforms the position by the modelview matrix current at this
        // call.
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, none);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        // With culling on, the back-facing square would not be drawn and its test would read the
        // black background.
        glDisable(GL_CULL_FACE);
        drawable = std::make_shared<scenetest::PlainDrawable>(false, false);
        quad = std::make_shared<ShadeQuadRender>();
        drawable->setRender(quad);
        core::MaterialData material;
        material.setColor(0.9, 0.3, 0.1);
        drawable->setMaterial(material);
    }

    QColor drawThroughPhong()
    {
        const auto render = core::IRender::create(1, 1, &viewer);
        EXPECT_TRUE(render && render->valid);
        // ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by a
        // return. The empty QColor reads as black.
        if (!render || !render->valid)
            return {};
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render->renderDrawable(&viewer, drawable.get());
        // Waits until the drawing is complete before the pixel is read.
        glFinish();
        return gl->pixel(32, 32);
    }

    ShadeViewer viewer;
    std::shared_ptr<scenetest::PlainDrawable> drawable;
    std::shared_ptr<ShadeQuadRender> quad;
};

TEST_F(MeshShaderRenderGL, PhongTakesTheDrawablesColourForFrontFaces)
{
    // The light meets the square head-on, without ambient or highlight, so the shaded colour
    // equals the drawable's own. The tolerance of 3 absorbs rounding: a component of 0.9 would be
    // 229.5, which eight bits cannot hold.
    const core::Color4<float> expected = drawable->getColor();
    const QColor c = drawThroughPhong();
    EXPECT_NEAR(c.red(), expected[0] * 255, 3);
    EXPECT_NEAR(c.green(), expected[1] * 255, 3);
    EXPECT_NEAR(c.blue(), expected[2] * 255, 3);
}

TEST_F(MeshShaderRenderGL, PhongShowsBackFacesYellow)
{
    // The expected yellow has full green, while the material's green is 0.3, so the drawable's
    // colour cannot pass for it.
    quad->backFacing = true;
    const QColor c = drawThroughPhong();
    EXPECT_NEAR(c.red(), 255, 3);
    EXPECT_NEAR(c.green(), 255, 3);
    EXPECT_NEAR(c.blue(), 0, 3);
}

TEST_F(MeshShaderRenderGL, ShippedProgramsCompileAndLink)
{
    for (int type = 1; type <= 3; ++type) {
        const auto render = core::IRender::create(1, type, &viewer);
        ASSERT_TRUE(render);
        EXPECT_TRUE(render->initialised) << type;
        EXPECT_TRUE(render->valid) << type;
    }
}

// A descriptor whose fragment program does not compile: the modal box is shown once, both
// compile logs go to the program's Temp folder, and the renderer stays invalid.
TEST_F(MeshShaderRenderGL, CompileErrorShowsTheModalBoxAndWritesTheLog)
{
    zytest::TempProgramFolder program;
    ASSERT_TRUE(program.isValid());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The descriptor and vertex program are copied unchanged, so the undeclared name in the
    // fragment program is the only error.
    for (const char *name : {"phong.gdp", "phong.vert"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/shaders/phong/") + name, folder.filePath(name))) << name;
    QFile broken(folder.filePath("phong.frag"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("void main() { gl_FragColor = not_declared; }\n");
    broken.close();

    // Has to be in place before init(), which opens the modal box and would otherwise wait for
    // someone to close it.
    zytest::ModalCatcher catcher;
    core::MeshShaderRender render;
    render.shaderType = 1;
    render.setShaderFolder(folder.path());
    render.init(&viewer);
    // A failed compile still counts as initialised. This differs from an unreadable descriptor,
    // which leaves both flags false.
    EXPECT_TRUE(render.initialised);
    EXPECT_FALSE(render.valid);
    ASSERT_EQ(catcher.count(), 1);
    EXPECT_EQ(catcher.last().className, QString("QMessageBox"));
    EXPECT_EQ(catcher.last().icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.last().title, QString("Zy3D"));
    EXPECT_EQ(catcher.last().text, QString("An error occurred during shader's compiling.\nSee shaders.log for "
                                           "further details about this error."));
    const QByteArray log = program.readFile("Temp/shaders.log");
    EXPECT_TRUE(log.startsWith("VERTEX SHADER COMPILE INFO:\n\n"));
    const int fragment = log.indexOf("\n\nFRAGMENT SHADER COMPILE INFO:\n\n");
    ASSERT_GT(fragment, 0);
    // The heading with its line breaks takes 33 characters and the end of the log 2 more. An empty
    // fragment log would therefore end at fragment + 35 and fail this check.
    EXPECT_GT(log.size(), fragment + 40);  // the fragment shader's own log follows
}

} // namespace
