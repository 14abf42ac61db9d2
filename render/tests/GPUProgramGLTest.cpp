/*
 * Tests shader programs, the filter that merges a partial rendering into a scene, and the
 * framebuffer wrapper, all in a real GL context. The program tests cover linking, uniform lookup,
 * the texture table and failed builds. The filter tests draw into its framebuffer and the
 * fixture's, composite them and read pixels back, then try a failed set-up and a resize. Several
 * tests also check that the caller's GL state, mainly the bound framebuffer, survives the call.
 */
#include "foundation/GLUtil.h"
#include "renderers/FBOFilter.h"
#include "renderers/GLTexture2D.h"
#include "renderers/GPUProgram.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <set>
#include <zytest/GLFixture.h>

namespace {

using GPUProgramGL = zytest::GLFixture;

const char *const kGpuFilterVert = ":/shaders/fbo/filter.vert";
const char *const kGpuFilterFrag = ":/shaders/fbo/filter.frag";

// Collects the texture objects by probing names 1 to 511, as GL has no call that lists them. Names
// that were reserved but never bound do not count, and higher names are not seen.
std::set<GLuint> gpuLiveTextures()
{
    std::set<GLuint> live;
    for (GLuint name = 1; name < 512; ++name)
        if (glIsTexture(name))
            live.insert(name);
    return live;
}

void gpuExpectPixel(zytest::GLContext &gl, int x, int y, int r, int g, int b)
{
    const QColor c = gl.pixel(x, y);
    EXPECT_NEAR(c.red(), r, 2) << "at " << x << "," << y;
    EXPECT_NEAR(c.green(), g, 2) << "at " << x << "," << y;
    EXPECT_NEAR(c.blue(), b, 2) << "at " << x << "," << y;
}

// Draws in the current matrices and colour. With the projection of the filter test, near -1 and
// far 1, window depth is (1 - z) / 2, so z = -0.5 lands at 0.75 and z = 0 at 0.5.
void gpuQuad(float x0, float y0, float x1, float y1, float z)
{
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

TEST_F(GPUProgramGL, ProgramFromFilesLinksAndKeepsUniformsOverReload)
{
    // The empty third name stands for no geometry stage, which the checks below confirm.
    GPUProgram program(kGpuFilterVert, kGpuFilterFrag, QByteArray());
    ASSERT_TRUE(program.isLinked()) << program.infoLog().constData();
    EXPECT_TRUE(program.hasShader(GPUShader::Vertex));
    EXPECT_TRUE(program.hasShader(GPUShader::Fragment));
    EXPECT_FALSE(program.hasShader(GPUShader::Geometry));
    EXPECT_TRUE(program.shaderFileName(GPUShader::Geometry).isEmpty());
    EXPECT_EQ(program.shaderFileName(GPUShader::Vertex), QByteArray(kGpuFilterVert));

    // GL finds uniforms by exact name, so these strings have to keep the spelling used in the
    // shader source.
    const char *samplers[] = {"entireOffscreenTexture_", "entireDepthTexture_",
                              "partialOffscreenTexture_", "partialDepthTextrue_"};
    std::set<GLint> locations;
    for (const char *name : samplers) {
        const GLint location = program.registerUniform(name);
        EXPECT_GE(location, 0) << name;
        locations.insert(location);
    }
    // Four entries in the set mean that the four samplers have distinct locations; a shared one
    // would have collapsed.
    EXPECT_EQ(locations.size(), 4u);
    EXPECT_EQ(program.registerUniform("noSuchUniform"), -1);

    ASSERT_TRUE(program.activate());
    GLuint textures[3];
    glGenTextures(3, textures);
    for (int i = 0; i < 3; ++i)
        program.registerTexture(samplers[i], i, GL_TEXTURE_RECTANGLE_ARB, textures[i]);
    // Registering the same texture on the same unit again must leave the table as it was, which
    // the loop below confirms.
    program.registerTexture(samplers[0], 0, GL_TEXTURE_RECTANGLE_ARB, textures[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(program.textureUnit(textures[i]), GLenum(GL_TEXTURE0 + i));
    program.deactivate();

    ASSERT_TRUE(program.reload());
    EXPECT_TRUE(program.isLinked());
    // A relink may move uniforms, so the remembered locations are compared with what GL reports
    // for the program as it is after the reload.
    for (const char *name : samplers)
        EXPECT_EQ(program.uniformLocation(name), glGetUniformLocation(program.programId(), name));
    EXPECT_GE(program.uniformLocation(samplers[0]), 0);
    EXPECT_EQ(program.uniformLocation("noSuchUniform"), -1);
    // A registered texture gives GL_TEXTURE0 or above, which is not zero, so 0 clearly means that
    // the texture is unknown.
    for (GLuint t : textures)
        EXPECT_EQ(program.textureUnit(t), 0u) << "reload forgets the texture table";
    glDeleteTextures(3, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GPUProgramGL, BrokenShaderReportsFailureWithItsLog)
{
    auto *broken = new GPUShader(GPUShader::Fragment, "#version 110\nvoid main() { oops; }\n");
    // The result is already false before compile is called explicitly, and calling it again fails
    // in the same way.
    EXPECT_FALSE(broken->isCompiled());
    EXPECT_FALSE(broken->compile());
    EXPECT_FALSE(broken->infoLog().isEmpty());
    EXPECT_TRUE(broken->infoLog().contains("oops")) << broken->infoLog().constData();

    GPUProgram program(nullptr, broken, nullptr);
    EXPECT_FALSE(program.isLinked());
    EXPECT_FALSE(program.activate()) << "nothing draws with a dead program";
    // Starts at -1 so that a query that writes nothing cannot pass for the expected 0, which means
    // that no program is in use.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    GPUShader good(GPUShader::Vertex, "#version 110\nvoid main() { gl_Position = gl_Vertex; }\n");
    EXPECT_TRUE(good.isCompiled());
    EXPECT_TRUE(good.compile());

    // One path that does not exist is enough to keep the program unlinked although the fragment
    // file is good, and a reload does not help.
    GPUProgram missing(":/shaders/none.vert", kGpuFilterFrag, QByteArray());
    EXPECT_FALSE(missing.isLinked());
    EXPECT_FALSE(missing.reload());
}

TEST_F(GPUProgramGL, BindTextureNeedsADeclaredSampler)
{
    GPUProgram program(kGpuFilterVert, kGpuFilterFrag, QByteArray());
    ASSERT_TRUE(program.isLinked());
    program.activate();
    EXPECT_TRUE(program.bindTexture(GL_TEXTURE_RECTANGLE_ARB, "entireDepthTexture_", 0, 1));
    EXPECT_FALSE(program.bindTexture(GL_TEXTURE_RECTANGLE_ARB, "undeclared", 0, 1));
    program.deactivate();
    // Makes unit 0 active again, GL's default, whichever unit the bindings above selected.
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(GPUProgramGL, FilterBlendsPartialGeometryByDepth)
{
    const int w = gl->width(), h = gl->height();
    FBOFilter filter;
    ASSERT_TRUE(filter.setup(w, h));
    ASSERT_TRUE(filter.isValid());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel here, so the quads below can be given in the same coordinates that are
    // read back.
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);

    // Partial pass: a green band over the lower half at depth 0.75.
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, filter.frameBuffer());
    // Clears to alpha 0, while glColor3f below draws with alpha 1, so covered and empty pixels
    // differ in alpha as well as in depth.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0, 1, 0);
    gpuQuad(0, 0, w, h / 2, -0.5f);
    // The scene belongs in the fixture's framebuffer. Without this bind it would overwrite the
    // partial picture in the filter's own.
    ASSERT_TRUE(gl->framebuffer()->bind());

    // Scene: blue, with a red band over the left half at depth 0.5.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 0, 0);
    gpuQuad(0, 0, w / 2, h, 0.0f);

    filter.composite(w, h);
    glFinish();
    EXPECT_TRUE(filter.isValid());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The partial depth 0.75 lies behind the scene's 0.5, so the result is 0.6 of red and 0.4 of
    // green: 153 and 102 out of 255. In the lower right the scene has only its cleared depth of 1,
    // so the band is in front and stays pure green.
    gpuExpectPixel(*gl, w / 4, h / 4, 153, 102, 0);      // behind the scene: blended
    gpuExpectPixel(*gl, w / 4, 3 * h / 4, 255, 0, 0);    // nothing partial: the scene
    gpuExpectPixel(*gl, 3 * w / 4, 3 * h / 4, 0, 0, 255);
    gpuExpectPixel(*gl, 3 * w / 4, h / 4, 0, 255, 0);    // in front of the scene
}

TEST_F(GPUProgramGL, FailedFilterSetUpFreesItsTextures)
{
    // Taken before the set-up so that the comparison below finds a texture left behind by the
    // failure.
    const std::set<GLuint> before = gpuLiveTextures();
    FBOFilter filter;
    EXPECT_FALSE(filter.setup(0, 0));  // zero-sized attachments leave the framebuffer incomplete
    EXPECT_FALSE(filter.isValid());
    EXPECT_EQ(gpuLiveTextures(), before);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    // The fixture draws into a framebuffer object of its own, so a failed set-up has to leave that
    // one bound.
    EXPECT_EQ(static_cast<GLuint>(bound), gl->framebuffer()->handle());
    filter.composite(gl->width(), gl->height());  // an invalid filter draws nothing
    // Reads off an error that the failed set-up may have raised, so that it does not stay pending.
    glGetError();
}

TEST_F(GPUProgramGL, FilterResizeRebuildsOnlyForANewSize)
{
    FBOFilter filter;
    ASSERT_TRUE(filter.setup(32, 32));
    // An unchanged name after a resize to the same size shows that the texture was kept, not
    // rebuilt.
    const GLuint color = filter.partialColor();
    filter.resize(32, 32);
    EXPECT_EQ(filter.partialColor(), color);
    filter.resize(48, 40);
    EXPECT_TRUE(filter.isValid());
    EXPECT_TRUE(filter.isComplete());
    GLint width = 0;
    // The new size is asked of GL itself. Comparing names would prove nothing, since GL may hand
    // out a deleted name again.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, filter.partialColor());
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 48);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GPUProgramGL, FramebufferUnattachAllKeepsTheDepth)
{
    const TexImageFormat colorFormat{GL_TEXTURE_2D, 8, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    const TexImageFormat depthFormat{GL_TEXTURE_2D, 8, 8, GL_DEPTH_COMPONENT24,
                                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    const TexSamplerParams nearest{GL_NEAREST, GL_NEAREST};
    GLTexture2D color(colorFormat, nearest, nullptr);
    GLTexture2D depth(depthFormat, nearest, nullptr);
    EXPECT_TRUE(glIsTexture(color.id));
    glDisable(GL_TEXTURE_2D);

    const GLuint outer = gl->framebuffer()->handle();
    OffscreenFramebuffer fbo;
    ASSERT_NE(fbo.id(), 0u);
    // fbo is not bound here, so the wrapper has to bind it for each attachment and then put the
    // outer framebuffer back, which is checked below.
    fbo.attachTexture(GL_TEXTURE_2D, color.id, GL_COLOR_ATTACHMENT0);
    fbo.attachTexture(GL_TEXTURE_2D, depth.id, GL_DEPTH_ATTACHMENT);
    EXPECT_TRUE(fbo.checkStatus());
    EXPECT_EQ(fbo.attachedObjectName(GL_COLOR_ATTACHMENT0), int(color.id));
    EXPECT_EQ(fbo.attachedObjectType(GL_DEPTH_ATTACHMENT), GL_TEXTURE);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), outer) << "the guarded operations rebind the caller's framebuffer";

    fbo.bind();
    // Only the colour attachment goes; the depth texture stays attached, as the two queries below
    // show.
    fbo.unattachAll();
    EXPECT_EQ(fbo.attachedObjectType(GL_COLOR_ATTACHMENT0), GL_NONE);
    EXPECT_EQ(fbo.attachedObjectType(GL_DEPTH_ATTACHMENT), GL_TEXTURE);
    // Done before fbo goes out of scope, since deleting a framebuffer that is bound makes GL fall
    // back to framebuffer 0.
    ASSERT_TRUE(gl->framebuffer()->bind());
    EXPECT_GE(OffscreenFramebuffer::maxColorAttachments(), 1);
    EXPECT_EQ(*OffscreenFramebuffer::colorAttachment(0), GLenum(GL_COLOR_ATTACHMENT0));
    glGetError();
}

} // namespace
