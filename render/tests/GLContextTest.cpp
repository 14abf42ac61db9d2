// Toolkit GL services in a real context (Mesa's llvmpipe under Xvfb).
#include "foundation/FileUtil.h"
#include "foundation/GLUtil.h"
#include "viewer/GLMatrix.h"
#include "zytest/GLFixture.h"
#include "zytest/MessageCapture.h"
#include "zytest/ModalCatcher.h"
#include <GL/gl.h>
#include <set>

using zytest::GLFixture;
using zytest::MessageCapture;
using zytest::ModalCatcher;

using GLIdentifiers = GLFixture;
using GLErrorTest = GLFixture;
using GLMatrixTest = GLFixture;

namespace {
using IsNameFn = GLboolean (*)(GLuint);
// Casts the untyped pointer of getProcAddress to a callable signature. An unresolved name gives
// null, so callers compare the result with nullptr before they rely on it.
IsNameFn isName(QOpenGLContext *c, const char *fn)
{
    return reinterpret_cast<IsNameFn>(c->getProcAddress(fn));
}
} // namespace

TEST_F(GLIdentifiers, DisplayListNamesComeFromTheGL)
{
    std::set<int> names;
    for (int i = 0; i < 3; ++i) {
        const int id = DisplayListIdGenerator::GenId();
        ASSERT_GT(id, 0);
        // insert().second is false for a value already in the set, so a repeated id fails here
        // without a separate comparison.
        EXPECT_TRUE(names.insert(id).second);
    }
    // A name the renderer takes from the GL itself never collides with one handed out.
    const GLuint own = glGenLists(1);
    EXPECT_EQ(names.count(static_cast<int>(own)), 0u);
    // Compiling an empty list under the smallest id handed out shows that the generator's ints can
    // be used as real list names after the cast to GLuint.
    glNewList(static_cast<GLuint>(*names.begin()), GL_COMPILE);
    glEndList();
    EXPECT_TRUE(glIsList(static_cast<GLuint>(*names.begin())));
}

TEST_F(GLIdentifiers, BufferFrameAndTextureNamesAreDistinctGLNames)
{
    using GenFn = void (*)(GLsizei, GLuint *);
    // The entry point is looked up in the fixture's current context, so the test draws its own
    // name from the same pool of buffer names as the generator.
    const auto genBuffers = reinterpret_cast<GenFn>(gl->context()->getProcAddress("glGenBuffers"));
    const unsigned int a = BufferIdGenerator::GenId();
    const unsigned int b = BufferIdGenerator::GenId();
    GLuint own = 0;
    genBuffers(1, &own);
    EXPECT_GT(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(own, a);
    EXPECT_NE(own, b);
    // From here the generator uses the function it is given. The three earlier names are still
    // reserved, as nothing has deleted them, so the new one has to differ from all of them.
    BufferIdGenerator::SetFunction(genBuffers);
    const unsigned int c = BufferIdGenerator::GenId();
    EXPECT_TRUE(c != a && c != b && c != own);

    const unsigned int fb = FrameIdGenerator::GenId();
    EXPECT_GT(fb, 0u);
    EXPECT_NE(FrameIdGenerator::GenId(), fb);
    const unsigned int tex = TextureIdGenerator::GenId();
    EXPECT_GT(tex, 0u);
    // glGenTextures only reserves a name; glIsTexture stays false until the first bind creates the
    // object. Without this bind the check below would fail even for a good name.
    glBindTexture(GL_TEXTURE_2D, tex);
    EXPECT_TRUE(glIsTexture(tex));
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_NE(isName(gl->context(), "glIsBuffer"), nullptr);
}

TEST_F(GLErrorTest, ListenReportsAndClearsTheFlag)
{
    MessageCapture capture;
    glEnable(0xFFFF);  // invalid enum
    EXPECT_TRUE(GLError::listen_gl("here"));
    // 1280 is GL_INVALID_ENUM, 0x0500 in hexadecimal, the code that glEnable raises for a
    // capability it does not know.
    EXPECT_EQ(GLError::ErrorCode, 1280);
    // The first call consumed the pending flag, so the second finds none, returns false and sets
    // ErrorCode back to 0.
    EXPECT_FALSE(GLError::listen_gl("here"));
    EXPECT_EQ(GLError::ErrorCode, 0);
    glEnable(0xFFFF);
    EXPECT_TRUE(GLError::listen(42, "draw.cpp"));
    // Three listen calls give two lines, because the one without a pending error writes nothing.
    // The text after the message is either the caller's own label or the line and file pair.
    EXPECT_EQ(capture.lines(), QStringList({"gl error: code=1280, invalid enum, here",
                                            "gl error: code=1280, invalid enum, Line: 42, File: draw.cpp"}));
}

TEST_F(GLErrorTest, MakeStringAndDebugOut)
{
    MessageCapture capture;
    EXPECT_TRUE(GLError::makeString("draw").isEmpty());
    GLError::debugOut("draw");
    EXPECT_TRUE(capture.lines().isEmpty());
    glEnable(0xFFFF);
    // makeString returns the text and also clears the flag. GL keeps the first error until it is
    // read, so a flag left behind here would make the pop below report invalid enum instead of
    // stack underflow.
    EXPECT_EQ(GLError::makeString("draw"), "draw: invalid enum");
    glPopMatrix();  // stack underflow
    GLError::debugOut("pop");
    // A single line is captured: debugOut writes its text to the log, while makeString only
    // returns it.
    EXPECT_EQ(capture.lines(), QStringList({"pop: stack underflow"}));
}

TEST_F(GLMatrixTest, MatricesComeRowByRow)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    core::Matrix44f m;
    core::getGLMatrix(GL_MODELVIEW_MATRIX, m);
    // GL stores matrices column by column, with the translation in elements 12 to 14. Finding it
    // in column 3 shows that getGLMatrix transposes; read straight through, m(3, 0) would be 1
    // instead of 0.
    EXPECT_EQ(m(0, 3), 1.0f);
    EXPECT_EQ(m(1, 3), 2.0f);
    EXPECT_EQ(m(2, 3), 3.0f);
    EXPECT_EQ(m(3, 0), 0.0f);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The scale makes the projection differ from the modelview matrix, which still holds the
    // translation, so a mix-up of the two would show in the printed rows.
    glScalef(2.0f, 1.0f, 1.0f);
    MessageCapture capture;
    OutputData::OutputProjectionMatrix("P");
    OutputData::OutputModelViewMatrix("MV");
    ASSERT_EQ(capture.lines().size(), 10);
    EXPECT_EQ(capture.lines()[0], "P=");
    EXPECT_EQ(capture.lines()[1], "    2.000000, 0.000000, 0.000000, 0.000000");
    EXPECT_EQ(capture.lines()[5], "MV=");
    EXPECT_EQ(capture.lines()[6], "    1.000000, 0.000000, 0.000000, 1.000000");
}

TEST(GLFilter, LlvmpipeHasEverythingRequired)
{
    ModalCatcher catcher;
    EXPECT_TRUE(GLFilter::hasOpenGL(true, false));
    EXPECT_TRUE(GLFilter::hasOpenGLFramebufferObjects(true, false));
    EXPECT_TRUE(GLFilter::isSupport());
    // Success has to be silent: a message box opened by one of the three checks above would be
    // counted here.
    EXPECT_EQ(catcher.count(), 0);
    EXPECT_TRUE(GLFilter::entryPoints().framebufferFunctionsResolved());
    EXPECT_TRUE(GLFilter::entryPoints().otherFunctionsResolved());
    EXPECT_TRUE(GLFilter::openGLVersionFlags() & QGLFormat::OpenGL_Version_2_0);
}

TEST(GLFilter, MissingExtensionsOrEntryPointsAreReported)
{
    const QByteArray all = "GL_EXT_framebuffer_object GL_ARB_vertex_shader "
                           "GL_ARB_fragment_shader GL_ARB_shader_objects";
    // The first two rows fail on the extension list and the last two pass it and fail on the
    // functions. GL_ARB_vertex_shader_x contains a required name as its beginning, so a plain
    // substring search would wrongly accept the second row.
    const struct
    {
        QByteArray version;
        QByteArray extensions;
        const char *firstLine;
    } cases[] = {
        {"4.5", "", "The OpenGL extensions required to run this demo are missing."},
        {"4.5", "GL_EXT_framebuffer_object GL_ARB_vertex_shader_x GL_ARB_fragment_shader "
                "GL_ARB_shader_objects",
         "The OpenGL extensions required to run this demo are missing."},
        // Buffers need 1.5 or the ARB extension: a lookup alone proves nothing under GLX.
        {"1.4", all, "Failed to resolve OpenGL functions required to run this demo."},
        // No context: nothing resolves.
        {"4.5", all, "Failed to resolve OpenGL functions required to run this demo."},
    };
    for (const auto &c : cases) {
        // A fresh catcher for each case keeps the count at one dialog per call instead of adding
        // up over the loop.
        ModalCatcher catcher;
        EXPECT_FALSE(GLFilter::checkSupport(c.version, c.extensions, nullptr));
        ASSERT_EQ(catcher.count(), 1);
        EXPECT_EQ(catcher.last().title, "OpenGL features missing");
        EXPECT_EQ(catcher.last().text, QString(c.firstLine) + "\nThe program will now exit.");
        EXPECT_EQ(catcher.last().icon, QMessageBox::Critical);
    }
}
