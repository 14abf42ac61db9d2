/*
 * Draws a sphere through the radiance scaling renderer in a live GL context and judges the result
 * by read-back pixels, texture sizes and uniform values. The fixture sets up camera, light and one
 * drawable; drawSphere clears the window to green, so a pixel tells apart background (green), the
 * fixed-function path (red) and shaded output (other colours). A parameterised test walks the
 * display modes, and the remaining tests cover parameter updates, viewport changes, a broken
 * shader and an incomplete framebuffer. The renderer must be initialised before it draws, and it
 * reads the viewport that is current at that moment.
 */
#include "renderers/DrawableRender.h"
#include "renderers/GPUProgram.h"
#include "renderers/RadianceScalingRenderer.h"
#include "viewer/IViewer.h"
#include "zytest/GLFixture.h"
#include "zytest/MessageCapture.h"
#include "SceneDoubles.h"
#include <GL/gl.h>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

namespace {

// A smooth red sphere of radius 0.8 about the origin; red shows the fixed-function path.
class RadianceSphereRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        const int rings = 48, sectors = 48;
        const double pi = 3.14159265358979323846;
        glColor3f(1, 0, 0);
        for (int i = 0; i < rings; ++i) {
            glBegin(GL_QUAD_STRIP);
            // The loop includes j == sectors, where phi is 2 pi, so the last pair of vertices
            // meets the first and each strip closes without a gap.
            for (int j = 0; j <= sectors; ++j) {
                for (int k : {i, i + 1}) {
                    const double theta = pi * k / rings, phi = 2 * pi * j / sectors;
                    const double x = std::sin(theta) * std::cos(phi);
                    const double y = std::sin(theta) * std::sin(phi);
                    const double z = std::cos(theta);
                    // The unit vector serves as the normal and only the position is scaled to 0.8,
                    // so normals keep length 1. At k = 0 theta is 0 and the point is the +z pole,
                    // which faces the eye and lands on the centre pixel.
                    glNormal3d(x, y, z);
                    glVertex3d(0.8 * x, 0.8 * y, 0.8 * z);
                }
            }
            glEnd();
        }
    }
};

class RadianceViewer : public core::IViewer
{
};

class RadianceScalingGL : public zytest::GLFixture
{
protected:
    void SetUp() override
    {
        zytest::GLFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would use a GL fixture that was never completed.
        if (HasFatalFailure())
            return;
        glViewport(0, 0, gl->width(), gl->height());
        // The eye looks down -z at the sphere from 3 units away; the light comes from the eye.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With the sphere moved to z = -3, its depth runs from 2.2 to 3.8, inside the near and far
        // planes at 1 and 5. It covers 0.8 of the half width, so the corners stay background.
        glOrtho(-1, 1, -1, 1, 1, 5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const GLfloat position[] = {0, 0, 1, 0};
        // GL transforms the position by the modelview matrix current at this call, so it has to
        // come before the translation. The last component 0 makes it a direction.
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glTranslatef(0, 0, -3);
        // Without lighting the fixed-function path writes glColor unchanged, which lets the broken
        // shader test expect exactly (255, 0, 0).
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        drawable = std::make_shared<scenetest::PlainDrawable>(false, false);
        drawable->setRender(std::make_shared<RadianceSphereRender>());
    }

    // Draws the sphere over a green window through the renderer; the centre pixel.
    QColor drawSphere(core::IRender &render)
    {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render.renderDrawable(&viewer, drawable.get());
        // Waits until the drawing is complete before the pixel is read back.
        glFinish();
        return gl->pixel(gl->width() / 2, gl->height() / 2);
    }

    // Reads the size of mipmap level 0 and leaves no 2D texture bound on the active unit, so calls
    // between draws do not leave a test texture behind.
    static GLint textureSize(GLuint texture, GLenum which)
    {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }

    static float scalingUniform(core::RadianceScalingRenderer &render, const char *name)
    {
        // A failed query leaves this 0, so callers should compare against values other than 0, as
        // the ones here do.
        GLfloat value = 0;
        QOpenGLContext::currentContext()->functions()->glGetUniformfv(
            render.scaling()->programId(), render.scaling()->uniformLocation(name), &value);
        return value;
    }

    RadianceViewer viewer;
    std::shared_ptr<scenetest::PlainDrawable> drawable;
};

struct RadianceModeCase
{
    const char *name;
    int mode;
    bool enabled;
    bool invert;
    // Judges the centre pixel. The ranges keep cases apart: plain grey must lie in 221 to 227 and
    // scaled grey above 230, while grey curvature must be above 133 or below 122, so a flat
    // mid-grey fails both.
    std::function<bool(const QColor &)> expected;
};

// Found by googletest through argument lookup; it makes a failure show the case name instead of
// the bytes of the struct.
void PrintTo(const RadianceModeCase &c, std::ostream *os) { *os << c.name; }

// The sphere bulges towards the eye: convex, so positive curvature unless inverted.
const RadianceModeCase kRadianceModeCases[] = {
    {"LambertianGrey", 0, false, false,
     [](const QColor &c) { return std::abs(c.red() - 224) <= 3 && c.red() == c.green() && c.green() == c.blue(); }},
    {"LambertianScaledBrighter", 0, true, false,
     [](const QColor &c) { return c.red() > 230 && c.red() == c.green() && c.green() == c.blue(); }},
    {"LitSphereWarmOnConvex", 1, true, false,
     [](const QColor &c) { return c.red() > c.blue() + 30; }},
    {"ColouredCurvatureBlueOnConvex", 2, true, false,
     [](const QColor &c) { return c.blue() > c.red() + 60 && c.red() == c.green(); }},
    {"ColouredCurvatureRedWhenInverted", 2, true, true,
     [](const QColor &c) { return c.red() > c.blue() + 60 && c.green() == c.blue(); }},
    {"GreyCurvatureAboveHalfOnConvex", 3, true, false,
     [](const QColor &c) { return c.red() > 133 && c.red() == c.green() && c.green() == c.blue(); }},
    {"GreyCurvatureBelowHalfWhenInverted", 3, true, true,
     [](const QColor &c) { return c.red() < 122 && c.red() == c.green() && c.green() == c.blue(); }},
};

class RadianceScalingModeGL : public RadianceScalingGL,
                              public ::testing::WithParamInterface<RadianceModeCase>
{
};

TEST_P(RadianceScalingModeGL, ShadesTheSphereCentre)
{
    const RadianceModeCase &mode = GetParam();
    const auto render = core::IRender::create(2, 0, &viewer);
    // The cast gives null if the factory returned another renderer type, and the assertion then
    // stops before any use of it.
    auto *radiance = dynamic_cast<core::RadianceScalingRenderer *>(render.get());
    ASSERT_TRUE(radiance && radiance->valid && radiance->initialised);
    radiance->config()->enabled = mode.enabled;
    radiance->config()->invert = mode.invert;
    radiance->initShaders(true);
    // The mode goes in as a parameter and reaches the config only through updateParameters,
    // whereas the two flags above are written to the config directly, before the shaders are set
    // up again.
    radiance->addPara(QStringLiteral("DisplayMode"), mode.mode);
    radiance->updateParameters();
    EXPECT_EQ(radiance->config()->displayMode, mode.mode);
    const QColor c = drawSphere(*radiance);
    EXPECT_TRUE(mode.expected(c)) << "got (" << c.red() << ", " << c.green() << ", " << c.blue() << ")";
    // Background pixels are discarded, so the window's green stays there.
    EXPECT_EQ(gl->pixel(1, 1), QColor(0, 255, 0));
    radiance->release(&viewer);
}

INSTANTIATE_TEST_SUITE_P(Modes, RadianceScalingModeGL, ::testing::ValuesIn(kRadianceModeCases),
                         [](const ::testing::TestParamInfo<RadianceModeCase> &info) {
                             // Googletest needs these names to be unique and made of letters and
                             // digits, so a new table row must follow that too.
                             return std::string(info.param.name);
                         });

TEST_F(RadianceScalingGL, AnAbsentOrUnchangedDisplayModeChangesNothing)
{
    core::RadianceScalingRenderer render;
    render.init(&viewer);
    ASSERT_TRUE(render.valid);
    // Writing the config directly leaves the program's uniform at 0. That mismatch is deliberate:
    // if updateParameters sent the mode although it equals the config, the uniform would read 3
    // below.
    render.config()->displayMode = 3;
    render.updateParameters();
    EXPECT_EQ(render.config()->displayMode, 3);
    render.addPara(QStringLiteral("DisplayMode"), 3);
    render.updateParameters();
    // Unchanged: the program still holds the mode 0 sent at set-up.
    GLint display = -1;
    QOpenGLContext::currentContext()->functions()->glGetUniformiv(
        render.scaling()->programId(), render.scaling()->uniformLocation("display"), &display);
    EXPECT_EQ(display, 0);
    render.release(&viewer);
}

TEST_F(RadianceScalingGL, TargetsFollowTheViewport)
{
    core::RadianceScalingRenderer render;
    render.init(&viewer);
    ASSERT_TRUE(render.valid);
    drawSphere(render);
    for (GLuint t : {render.depthTexture(), render.gradientTexture(), render.normalTexture(),
                     render.colorTexture()}) {
        EXPECT_EQ(textureSize(t, GL_TEXTURE_WIDTH), 64);
        EXPECT_EQ(textureSize(t, GL_TEXTURE_HEIGHT), 64);
    }
    // Set before the resize and read back after it, so the value has to hold once the targets have
    // been rebuilt.
    render.config()->setEnhancement(0.75f);
    // Width and height differ so that swapping them anywhere would show: the uniforms below must
    // be 1/32 = 0.03125 and 1/40 = 0.025.
    glViewport(0, 0, 32, 40);
    drawSphere(render);
    EXPECT_TRUE(render.valid);
    EXPECT_EQ(render.targetWidth(), 32);
    EXPECT_EQ(render.targetHeight(), 40);
    for (GLuint t : {render.depthTexture(), render.gradientTexture(), render.normalTexture(),
                     render.colorTexture()}) {
        EXPECT_EQ(textureSize(t, GL_TEXTURE_WIDTH), 32);
        EXPECT_EQ(textureSize(t, GL_TEXTURE_HEIGHT), 40);
    }
    EXPECT_FLOAT_EQ(scalingUniform(render, "sw"), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(scalingUniform(render, "sh"), 1.0f / 40.0f);
    EXPECT_FLOAT_EQ(scalingUniform(render, "enhancement"), 0.75f);
    // The rebuilt targets are the ones sampled: the quarter view still shades the sphere grey.
    const QColor c = gl->pixel(16, 20);
    EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue() && c.red() > 150)
        << c.red() << ", " << c.green() << ", " << c.blue();
    render.release(&viewer);
}

TEST_F(RadianceScalingGL, AProgramThatDoesNotCompileIsReportedAndTheFixedPathDraws)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The renderer takes its shaders from one folder, so the three intact ones are copied beside
    // the broken one and only 02_rs.fs can be the cause of the failure.
    for (const char *name : {"01_buffer.vs", "01_buffer.fs", "02_rs.vs"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/shaders/ridge/") + QLatin1String(name),
                                folder.filePath(QLatin1String(name))));
    QFile broken(folder.filePath(QStringLiteral("02_rs.fs")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("#version 120\nvoid main() { gl_FragColor = undeclaredColour; }\n");
    // Closing flushes the text to disk before the renderer opens the file.
    broken.close();

    zytest::MessageCapture messages;
    core::RadianceScalingRenderer render;
    // QTemporaryDir::path has no trailing slash, so one is added. The folder must be set before
    // init, which loads the shaders.
    render.setShaderFolder(folder.path() + QLatin1Char('/'));
    render.init(&viewer);
    EXPECT_FALSE(render.valid);
    EXPECT_TRUE(messages.contains(QStringLiteral("02_rs.fs does not compile")));
    // The identifier occurs only in the shader source, so finding it shows that the compiler's log
    // is passed on.
    EXPECT_TRUE(messages.contains(QStringLiteral("undeclaredColour"))) << messages.lines().join('\n').toStdString();
    EXPECT_EQ(drawSphere(render), QColor(255, 0, 0));
    render.release(&viewer);
}

TEST_F(RadianceScalingGL, AnIncompleteFramebufferIsReportedAndTheRendererStandsAsideUntilItIsWhole)
{
    zytest::MessageCapture messages;
    core::RadianceScalingRenderer render;
    glViewport(0, 0, 0, 0);  // zero-sized targets cannot be attached
    render.init(&viewer);
    EXPECT_FALSE(render.valid);
    EXPECT_TRUE(messages.contains(QStringLiteral("framebuffer is incomplete")));
    // Drawing while the viewport is still empty must not turn the renderer valid.
    drawSphere(render);
    EXPECT_FALSE(render.valid);
    glViewport(0, 0, gl->width(), gl->height());
    // No second init is made: this draw alone has to rebuild the targets at the restored size and
    // make the renderer valid again.
    const QColor c = drawSphere(render);
    EXPECT_TRUE(render.valid);
    EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue() && c.red() > 150)
        << c.red() << ", " << c.green() << ", " << c.blue();
    render.release(&viewer);
}

} // namespace
