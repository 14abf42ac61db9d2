/*
 * Draws a scene in two passes. The first renders the content with one program into depth,
 * gradient, normal and colour textures; the second draws a full-screen quad with another program
 * that reads those textures into the framebuffer bound before. The order in init matters: lit
 * spheres and targets must exist before initShaders, because sendScalingUniforms registers their
 * texture names. A ShaderConfig holds the values, so a rebuilt program gets them again. While
 * valid is false the content is drawn straight into the current framebuffer. The GL work needs the
 * viewer's context to be current.
 */
#include "renderers/RadianceScalingRenderer.h"
#include "renderers/DrawableRender.h"
#include "renderers/FBOFilter.h"
#include "renderers/GPUProgram.h"
#include "renderers/RenderDrawable.h"
#include "renderers/ScreenQuad.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <QDebug>
#include <QFileInfo>
#include <QGLWidget>
#include <QImage>
#include <iostream>

namespace core {

namespace {

void radianceGlReport(const char *file, int line)
{
    // glGetError hands out one recorded error and clears it. The printed line is therefore where
    // the error was noticed; the call that raised it may lie anywhere since the previous check.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    std::cerr << "OpenGL error : " << reinterpret_cast<const char *>(gluErrorString(error))
              << " in " << QFileInfo(QString::fromLocal8Bit(file)).fileName().toStdString()
              << " : " << line << std::endl;
}
// A macro, so that __FILE__ and __LINE__ are those of the place of use.
#define RADIANCE_GL_REPORT() radianceGlReport(__FILE__, __LINE__)

// The window's own framebuffer need not be 0 (a widget may draw into an object of its own).
GLuint radianceCurrentFramebuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    return GLuint(binding);
}

// Clamping keeps lookups just outside the image on the border texel; with repeat, a neighbour
// lookup at the left edge would read the right edge.
TexSamplerParams radianceSampler()
{
    TexSamplerParams params;
    params.minFilter = GL_LINEAR;
    params.magFilter = GL_LINEAR;
    params.wrapR = params.wrapS = params.wrapT = GL_CLAMP_TO_EDGE;
    params.envMode = GL_REPLACE;
    return params;
}

TexImageFormat radianceTargetFormat(int w, int h, int internalFormat, int format, int type)
{
    TexImageFormat f;
    f.target = GL_TEXTURE_2D;
    f.width = w;
    f.height = h;
    f.internalFormat = internalFormat;
    f.format = format;
    f.type = type;
    return f;
}

// Takes the pointer by reference so that the owner's member becomes null too. A second call then
// deletes null, which does nothing.
template <typename T>
void radianceDeleteTexture(T *&texture)
{
    delete texture;  // the texture object frees its GL name
    texture = nullptr;
}

} // namespace

// A Qt resource path. buildProgram appends the file name directly, so the trailing slash is
// needed.
const char *const RadianceScalingRenderer::kDefaultShaderFolder = ":/shaders/ridge/";

// Both pointers are borrowed and may be null; the methods test them before use.
ShaderConfig::ShaderConfig(RadianceScalingRenderer *owner, IViewer *view)
    : renderer(owner), viewer(view)
{
}

// A uniform can only be set on the active program, hence the activate and deactivate pair. With no
// program the value is not sent now, but it stays in the config and goes out with
// sendScalingUniforms at the next build.
void ShaderConfig::setScalingUniform(const char *name, float value)
{
    GPUProgram *program = renderer ? renderer->scaling() : nullptr;
    if (program && program->activate()) {
        program->setUniform1f(name, value);
        program->deactivate();
    }
}

void ShaderConfig::refresh()
{
    if (viewer)
        viewer->update();
}

// The values are kept too: a viewport change rebuilds the programs from the config.
void ShaderConfig::setEnhancement(float value)
{
    enhancement = value;
    setScalingUniform("enhancement", value);
    refresh();
}

void ShaderConfig::setTransition(float value)
{
    transition = value;
    setScalingUniform("transition", value);
    refresh();
}

// The flag is stored before the rebuild because initShaders ends in sendScalingUniforms, which
// reads it from here.
void ShaderConfig::setTwoLitSpheres(bool on)
{
    twoLitSpheres = on;
    if (renderer)
        renderer->initShaders(false);
    refresh();
}

void ShaderConfig::loadLitSphereA(const QString &path)
{
    if (renderer) {
        renderer->initShaders(false);
        renderer->loadLitSphere(path, 0);
    }
    refresh();
}

void ShaderConfig::loadLitSphereB(const QString &path)
{
    if (renderer) {
        renderer->initShaders(false);
        renderer->loadLitSphere(path, 1);
    }
    refresh();
}

// ---------------------------------------------------------------------------------------------

RadianceScalingRenderer::RadianceScalingRenderer() { renderType = 2; }

// Only the settings are dropped here. The framebuffer, textures and programs are deleted by
// release, while the context is still there.
RadianceScalingRenderer::~RadianceScalingRenderer() { settings.reset(); }

void RadianceScalingRenderer::init(IViewer *viewer)
{
    if (viewer)
        viewer->makeCurrent();
    RADIANCE_GL_REPORT();
    capable = glSupportsAll("GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_texture_float "
                            "GL_ARB_draw_buffers GL_EXT_framebuffer_object");
    // Without the extensions nothing is created; capable stays false, which also turns later
    // initShaders calls into no-ops.
    if (!capable) {
        valid = false;
        return;
    }
    // Provisional: createTargets and initShaders each end in updateValidity. It gives false after
    // the targets, as long as there are no programs, and the final answer after the programs.
    valid = true;
    // Made once, so a repeated init keeps the values set so far.
    if (!settings)
        settings = std::make_shared<ShaderConfig>(this, viewer);
    loadLitSphere(QStringLiteral(":/RadianceScalingRenderer/litSpheres/ls02.png"), 0);
    loadLitSphere(QStringLiteral(":/RadianceScalingRenderer/litSpheres/ls01.png"), 1);
    createTargets();
    RADIANCE_GL_REPORT();
    initShaders(false);
    RADIANCE_GL_REPORT();
    initialised = true;
}

// The pointer tests come before the isLinked calls, so this can run while either program is still
// missing. A true result means that both programs exist, which drawPasses relies on.
void RadianceScalingRenderer::updateValidity()
{
    valid = capable && targetsComplete && bufferProgram && bufferProgram->isLinked() &&
            scalingProgram && scalingProgram->isLinked();
}

// Sizes the targets from the current viewport. When the framebuffer already exists its textures
// are kept at their old size and only attached again, so a change of size needs destroyTargets
// first, as in checkViewport.
void RadianceScalingRenderer::createTargets()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    width = viewport[2];
    height = viewport[3];
    // Making and attaching textures enables and binds them; what is drawn later keeps its own.
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    if (!framebuffer) {
        framebuffer = new OffscreenFramebuffer();
        const TexSamplerParams sampler = radianceSampler();
        depthTarget = new GLTexture2DFloat(
            radianceTargetFormat(width, height, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT),
            sampler, nullptr);
        gradientTarget = new GLTexture2DFloat(
            radianceTargetFormat(width, height, GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT), sampler, nullptr);
        normalTarget = new GLTexture2DFloat(
            radianceTargetFormat(width, height, GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT), sampler, nullptr);
        colorTarget = new GLTexture2D(
            radianceTargetFormat(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), sampler, nullptr);
    }
    // Remembered before the bind, so that the caller's framebuffer can be bound again below.
    const GLuint window = radianceCurrentFramebuffer();
    framebuffer->bind();
    framebuffer->unattachAll();
    framebuffer->attachTexture(GL_TEXTURE_2D, depthTarget->id, GL_DEPTH_ATTACHMENT_EXT, 0, 0);
    // The order fixes the attachment numbers: gradients 0, normals 1, colours 2. The outputs of
    // the first-pass fragment shader must follow it.
    const GLuint colours[] = {gradientTarget->id, normalTarget->id, colorTarget->id};
    for (int i = 0; i < 3; ++i)
        framebuffer->attachTexture(GL_TEXTURE_2D, colours[i], GLenum(GL_COLOR_ATTACHMENT0_EXT + i), 0, 0);
    targetsComplete = framebuffer->checkStatus();
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, window);
    glPopAttrib();
    if (!targetsComplete)
        qWarning("radiance scaling: the %dx%d framebuffer is incomplete; drawing without it",
                 width, height);
    updateValidity();
}

// The framebuffer pointer stands for the whole set: it and the four textures are made together and
// go together. A null one means there is nothing to delete.
void RadianceScalingRenderer::destroyTargets()
{
    if (!framebuffer)
        return;
    delete framebuffer;
    framebuffer = nullptr;
    radianceDeleteTexture(depthTarget);
    radianceDeleteTexture(gradientTarget);
    radianceDeleteTexture(normalTarget);
    radianceDeleteTexture(colorTarget);
    targetsComplete = false;
}

// Only the size counts, not the viewport's origin. With 800x600 targets, a 1024x768 viewport drops
// all four textures and makes new ones, while a moved 800x600 viewport changes nothing.
void RadianceScalingRenderer::checkViewport()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] == width && viewport[3] == height)
        return;
    destroyTargets();
    createTargets();
    // The programs bind textures by name, and the new targets have new names.
    initShaders(false);
}

// Never returns null. Compile and link errors are only logged, and the unlinked program is
// returned; updateValidity then finds it unlinked and the renderer falls back to plain drawing.
GPUProgram *RadianceScalingRenderer::buildProgram(const char *vertexName, const char *fragmentName)
{
    const QByteArray folder = shaderFolder.toLocal8Bit();
    auto *vertex = new GPUShader(GPUShader::Vertex, folder + vertexName, false);
    auto *fragment = new GPUShader(GPUShader::Fragment, folder + fragmentName, false);
    for (GPUShader *shader : {vertex, fragment})
        if (!shader->isCompiled())
            qWarning("radiance scaling: %s does not compile:\n%s",
                     shader->getFileName().constData(), shader->infoLog().constData());
    auto *program = new GPUProgram(vertex, fragment, nullptr, 0, 0, 0);
    if (!program->isLinked())
        qWarning("radiance scaling: %s and %s do not link:\n%s", vertexName, fragmentName,
                 program->infoLog().constData());
    return program;
}

void RadianceScalingRenderer::deletePrograms()
{
    delete bufferProgram;
    delete scalingProgram;
    bufferProgram = nullptr;
    scalingProgram = nullptr;
}

// With reload the program objects stay and are rebuilt in place; otherwise, or when one is
// missing, both are deleted and made anew. Linking resets a program's uniforms in GL, so both ways
// end by sending them all again.
void RadianceScalingRenderer::initShaders(bool reload)
{
    if (!capable)
        return;
    if (reload && bufferProgram && scalingProgram) {
        bufferProgram->reload();
        scalingProgram->reload();
        RADIANCE_GL_REPORT();
    } else {
        deletePrograms();
        bufferProgram = buildProgram("01_buffer.vs", "01_buffer.fs");
        scalingProgram = buildProgram("02_rs.vs", "02_rs.fs");
        RADIANCE_GL_REPORT();
        // The uniform names belong to the new program object, so they are registered after each
        // build, before sendScalingUniforms sets any of them.
        if (scalingProgram->activate()) {
            for (const char *name : {"sw", "sh", "enhancement", "transition", "enabled", "invert",
                                     "twoLS", "display", "grad", "norm", "convexLS", "concavLS",
                                     "colormap"})
                scalingProgram->registerUniform(name);
            scalingProgram->deactivate();
        }
        RADIANCE_GL_REPORT();
    }
    sendScalingUniforms();
    updateValidity();
}

void RadianceScalingRenderer::sendScalingUniforms()
{
    if (!scalingProgram || !scalingProgram->activate())
        return;
    // The size of one texel in texture coordinates: a width of 800 gives sw = 0.00125. A zero size
    // gives 0 instead of a division by zero.
    scalingProgram->setUniform1f("sw", width > 0 ? 1.0f / float(width) : 0.0f);
    scalingProgram->setUniform1f("sh", height > 0 ? 1.0f / float(height) : 0.0f);
    if (settings) {
        scalingProgram->setUniform1f("enhancement", settings->enhancement);
        scalingProgram->setUniform1f("transition", settings->transition);
        scalingProgram->setUniform1i("enabled", settings->enabled ? 1 : 0);
        scalingProgram->setUniform1i("display", settings->displayMode);
        scalingProgram->setUniform1i("invert", settings->invert ? 1 : 0);
        scalingProgram->setUniform1i("twoLS", settings->twoLitSpheres ? 1 : 0);
    }
    if (gradientTarget && normalTarget && colorTarget) {
        scalingProgram->registerTexture("grad", 0, GL_TEXTURE_2D, gradientTarget->id);
        scalingProgram->registerTexture("norm", 1, GL_TEXTURE_2D, normalTarget->id);
        scalingProgram->registerTexture("colormap", 2, GL_TEXTURE_2D, colorTarget->id);
        // The program numbers its texture units in the order of registration.
        int unit = 3;
        // A missing lit sphere leaves no gap in the numbering: with both, the units are 3 and 4;
        // with only the second, it takes unit 3.
        if (litSphereA)
            scalingProgram->registerTexture("convexLS", unit++, GL_TEXTURE_2D, litSphereA->id);
        if (litSphereB)
            scalingProgram->registerTexture("concavLS", unit++, GL_TEXTURE_2D, litSphereB->id);
    }
    scalingProgram->deactivate();
    glActiveTexture(GL_TEXTURE0);
    RADIANCE_GL_REPORT();
}

// Draws the first source present, in the order scene, drawable, node. The public render methods
// pass one kind each and null for the others; with nothing usable nothing is drawn.
void RadianceScalingRenderer::drawFirstPassContent(IViewer *viewer, IRenderDrawable *scene,
                                                   Drawable *drawable, Node *node,
                                                   DrawableFunctor *functor)
{
    if (scene) {
        scene->render();
    } else if (drawable) {
        if (drawable->render() && viewer)
            drawable->render()->draw(viewer->getRenderInfo());
    } else if (node && functor) {
        // This flag is shared beyond this class, so it is off only for the length of the
        // traversal.
        NodeControl::ControlTaverseDrawableVisible = false;
        node->traverseDrawable(*functor);
        NodeControl::ControlTaverseDrawableVisible = true;
    }
}

void RadianceScalingRenderer::drawPasses(IViewer *viewer, IRenderDrawable *scene,
                                         Drawable *drawable, Node *node, DrawableFunctor *functor)
{
    // Comes before the test of valid, because a rebuild can change valid and replaces both
    // programs.
    if (capable && framebuffer)
        checkViewport();
    // The fallback: the same content goes into whatever framebuffer is bound, without either
    // program.
    if (!valid || !bufferProgram->activate()) {
        drawFirstPassContent(viewer, scene, drawable, node, functor);
        return;
    }
    const GLuint window = radianceCurrentFramebuffer();
    framebuffer->bind();
    // All three colour attachments receive output, and the clear below reaches each of them too.
    // Pixels that no geometry covers hold (0, 0, 0, 1) in the second pass.
    glDrawBuffers(3, OffscreenFramebuffer::colorAttachment(0));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawFirstPassContent(viewer, scene, drawable, node, functor);
    bufferProgram->deactivate();
    // The targets must be unbound before the quad samples them; reading a texture attached to the
    // bound framebuffer is undefined in GL.
    glBindFramebuffer(GL_FRAMEBUFFER_EXT, window);

    // Identity matrices keep the camera from moving the quad. Both stacks are popped again below,
    // even when the scaling program does not activate.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (scalingProgram->activate()) {
        drawScreenQuad();
        scalingProgram->deactivate();
        glActiveTexture(GL_TEXTURE0);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void RadianceScalingRenderer::renderScene(IViewer *viewer, IRenderDrawable *scene)
{
    drawPasses(viewer, scene, nullptr, nullptr, nullptr);
}

void RadianceScalingRenderer::renderDrawable(IViewer *viewer, Drawable *drawable)
{
    if (drawable)
        drawPasses(viewer, nullptr, drawable, nullptr, nullptr);
}

// Both arguments are needed: the functor does the drawing for each drawable that the traversal
// hands it.
void RadianceScalingRenderer::renderNode(IViewer *viewer, Node *node, DrawableFunctor *functor)
{
    if (node && functor)
        drawPasses(viewer, nullptr, nullptr, node, functor);
}

void RadianceScalingRenderer::drawScreenQuad()
{
    DrawFullScreenQuad();
}

// Does nothing without settings or without the parameter. The new mode is stored first, so that
// the rebuild for mode 1 already sends it; for the other modes setting the one uniform is enough.
void RadianceScalingRenderer::updateParameters()
{
    if (!settings || !exist(QStringLiteral("DisplayMode")))
        return;
    const int mode = valueInt(QStringLiteral("DisplayMode"));
    if (mode == settings->displayMode)
        return;
    settings->displayMode = mode;
    if (mode == 1)
        initShaders(false);
    if (scalingProgram && scalingProgram->activate()) {
        scalingProgram->setUniform1i("display", mode);
        scalingProgram->deactivate();
        glActiveTexture(GL_TEXTURE0);
    }
}

// Settings and the capable flag survive, so a later init starts again with the same values. Until
// then valid is false and checkViewport is skipped, since the framebuffer is null.
void RadianceScalingRenderer::release(IViewer *)
{
    if (bufferProgram)
        deletePrograms();
    destroyTargets();
    radianceDeleteTexture(litSphereA);
    radianceDeleteTexture(litSphereB);
    valid = false;
}

void RadianceScalingRenderer::loadLitSphere(const QString &path, int slot)
{
    QImage image(path);
    if (image.isNull())
        return;
    // Converts to the bottom-up RGBA byte layout that GL expects, which is why the upload below
    // uses GL_RGBA with unsigned bytes.
    image = QGLWidget::convertToGLFormat(image);
    GLTexture2D *&texture = slot == 0 ? litSphereA : litSphereB;
    radianceDeleteTexture(texture);
    // The internal format 3 is GL's old way of asking for three components, so the image's alpha
    // is not kept.
    TexImageFormat format = radianceTargetFormat(image.width(), image.height(), 3, GL_RGBA,
                                                 GL_UNSIGNED_BYTE);
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    texture = new GLTexture2D(format, radianceSampler(), image.constBits());
    glPopAttrib();
}

} // namespace core
