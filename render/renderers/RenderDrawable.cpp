/*
 * Draws a viewer's scene graph in a fixed order of passes: opaque, translucent, translucent depth,
 * late and partially transparent. Each pass is a walk from the root node, and three flags
 * (translucentPass, partialPass, latePassActive) decide which drawables the walk hands to the
 * functor. Where the GL allows it, translucent drawables go through depth peeling: they are drawn
 * repeatedly, each time keeping the next surface behind the last one, and the copied layers are
 * blended from back to front. The passes share the flags and GL state, so their order matters.
 */
#include "renderers/RenderDrawable.h"
#include "foundation/GLUtil.h"
#include "foundation/Notify.h"
#include "renderers/DrawableRender.h"
#include "renderers/FBOFilter.h"
#include "renderers/GPUProgram.h"
#include "renderers/OpenGLRenderer.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/GLClipPlanes.h"
#include "scene/MatrixTransform.h"
#include "viewer/IViewer.h"
#include <GL/glext.h>
#include <QDebug>
#include <QFile>
#include <algorithm>

namespace core {

namespace {

// Sets up a rectangle texture for depth or colour copies; false when the proxy says the size
// does not fit.
bool peelPrepareTexture(GLuint texture, GLint internalFormat, GLenum format, GLenum type, int width,
                        int height, GLenum compareFunc)
{
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Depth textures pass a comparison function and colour textures pass 0. With the comparison
    // on, a lookup returns the result of comparing the R coordinate with the stored depth, not the
    // depth itself.
    if (compareFunc) {
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_COMPARE_FUNC, compareFunc);
    }
    // The proxy allocates nothing. GL reports a width of 0 for it when the size or format cannot
    // be had, which is cheaper to test than a failed allocation.
    glTexImage2D(GL_PROXY_TEXTURE_RECTANGLE_ARB, 0, internalFormat, width, height, 0, format, type,
                 nullptr);
    GLint fits = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &fits);
    if (fits == 0)
        return false;
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, internalFormat, width, height, 0, format, type,
                 nullptr);
    // The texture stays bound to the active unit; callers copy the framebuffer into it right away
    // without another bind.
    return true;
}

// Zeroing the caller's name makes a repeated delete a no-op, so the cleanup paths need not know
// which textures were made.
void peelDeleteTexture(GLuint &texture)
{
    if (texture)
        glDeleteTextures(1, &texture);
    texture = 0;
}

// Rectangle textures are addressed in texels, not from 0 to 1. An 800x600 image uses coordinates
// up to (800, 600), and under the matching glOrtho each texel covers one pixel.
void peelDrawImage(GLuint texture, int width, int height)
{
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(float(width), 0);
    glVertex2f(float(width), 0);
    glTexCoord2f(float(width), float(height));
    glVertex2f(float(width), float(height));
    glTexCoord2f(0, float(height));
    glVertex2f(0, float(height));
    glEnd();
}

GLuint peelCurrentFramebuffer()
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return static_cast<GLuint>(bound);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void pushTranslucentDepthState()
{
    // The caller has to undo this with glPopAttrib, as render does.
    glPushAttrib(0xFFFFF);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // With colour writing off the image stays as it is. Only depths are written, and after the
    // clear above they come from the translucent drawables alone.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

// The defaults describe a renderer without an off-screen layer: it is never ready, and resizing or
// compositing does nothing.
IRenderDrawable::IRenderDrawable() = default;
IRenderDrawable::~IRenderDrawable() = default;
bool IRenderDrawable::initialize(int, int) { return false; }
bool IRenderDrawable::isOffscreenReady() { return false; }
void IRenderDrawable::resize(int, int) {}
void IRenderDrawable::composite(int, int) {}

// Type 0 is the multi-pass renderer of this file and 1 the OpenGLRenderer; other values give null,
// which the caller has to handle.
std::shared_ptr<IRenderDrawable> IRenderDrawable::create(int type)
{
    if (type == 0)
        return std::make_shared<RenderDrawable>();
    if (type == 1)
        return std::make_shared<OpenGLRenderer>();
    return nullptr;
}

RenderDrawableFunctor::RenderDrawableFunctor(RenderInfo *info) : renderInfo(info) {}

// False only for a null or invisible drawable. A visible one without a render object draws nothing
// itself, but its wrappers are still drawn after it and the result is true.
bool RenderDrawableFunctor::operator()(std::shared_ptr<Drawable> drawable)
{
    if (!drawable || !drawable->visible())
        return false;
    if (const std::shared_ptr<DrawableRender> render = drawable->render())
        render->draw(renderInfo);
    if (drawable->hasWrapper() && drawable->enableDrawWrapper())
        for (const std::shared_ptr<Drawable> &wrapper : drawable->wrapperDrawableList())
            if (wrapper && wrapper->render())
                wrapper->render()->draw(renderInfo);
    GLError::listen(__LINE__, __FILE__);
    return true;
}

// ---------------------------------------------------------------------------------------------

RenderDrawable::RenderDrawable() : offscreenLayer(std::make_shared<FBOFilter>()) {}

RenderDrawable::~RenderDrawable() = default;

// The result matters to render: without a valid layer the partially transparent drawables are
// blended straight into the frame.
bool RenderDrawable::initialize(int width, int height)
{
    return offscreenLayer->setup(width, height);
}

bool RenderDrawable::isOffscreenReady()
{
    return offscreenLayer->isValid();
}

void RenderDrawable::resize(int width, int height)
{
    offscreenLayer->resize(width, height);
}

void RenderDrawable::composite(int width, int height)
{
    offscreenLayer->composite(width, height);
}

// Kept within [0, 0.5]: 0.7 becomes 0.5 and -1 becomes 0. It is the share of the viewport's pixels
// at or below which a peel counts as the last one.
void RenderDrawable::setOcclusionRatio(double ratio)
{
    occlusionRatio = std::min(0.5, std::max(0.0, ratio));
}

// Returns the number of translucent drawables found, which renderPeel uses to stop early. It
// leaves translucentPass set; render sets the flag again for each pass that follows.
int RenderDrawable::renderTranslucent()
{
    translucentCount = 0;
    translucentPass = true;
    if (renderInfo && renderInfo->viewer())
        walk(renderInfo->viewer()->getDocument()->rootNode());
    return translucentCount;
}

void RenderDrawable::walk(const std::shared_ptr<Node> &node)
{
    // An invisible node hides its whole subtree.
    if (!node || !node->visible())
        return;
    // Both objects live until this call returns, so the node's clip planes and matrix also hold
    // while its children are walked.
    GLClipPlaneScope clip(node->getClipPlanelList());
    GLNodeMatrixScope matrix(*node);
    const int drawables = node->drawableCount();
    for (int i = 0; i < drawables; ++i) {
        const std::shared_ptr<Drawable> drawable = node->getDrawable(i);
        const std::shared_ptr<DrawableRender> render = drawable ? drawable->render() : nullptr;
        // In the opaque and late passes the flag is false and blended drawables are skipped; in
        // the translucent passes it is the other way round.
        if (!render || render->mode().blend != translucentPass)
            continue;
        // Counted before the late-pass test below, so the count can be higher than the number
        // drawn.
        if (translucentPass)
            ++translucentCount;
        if (!partialPass && render->mode().latePass == latePassActive)
            (*functor)(drawable);
    }
    // In a partial pass the loop above draws nothing. This one picks by the partiallyTransparent
    // mark, whatever the drawable's blend mode is.
    if (partialPass) {
        for (int i = 0; i < drawables; ++i) {
            const std::shared_ptr<Drawable> drawable = node->getDrawable(i);
            const std::shared_ptr<DrawableRender> render = drawable ? drawable->render() : nullptr;
            if (render && render->mode().partiallyTransparent &&
                render->mode().latePass == latePassActive)
                (*functor)(drawable);
        }
    }
    const int children = node->childCount();
    for (int i = 0; i < children; ++i)
        walk(node->getChildNode(i));
}

void RenderDrawable::render()
{
    if (!renderInfo || !renderInfo->isValid())
        return;
    const std::shared_ptr<Node> root = renderInfo->viewer()->getDocument()->rootNode();
    if (!functor)
        functor = std::make_shared<RenderDrawableFunctor>(renderInfo);
    // The functor is made once but renderInfo may be replaced between frames, so its pointer is
    // refreshed each time.
    functor->renderInfo = renderInfo;
    // Starts from known flags, since the walks of the last frame may have left some set.
    translucentPass = partialPass = latePassActive = false;

    // Opaque pass.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    walk(root);

    // Translucent pass.
    usedDepthPeeling = false;
    if (glSupportsAll("GL_VERSION_2_0 GL_ARB_texture_rectangle GL_ARB_texture_float ")) {
        qDebug("******Render Tran-FBO-DepthPeeling");
        renderDepthPeeling();
        glDepthMask(GL_TRUE);
    } else {
        qDebug("******Render Tran-Generic");
        // Translucent surfaces are still tested against the opaque depths, but do not write their
        // own, so one does not hide another. They blend in graph order, without sorting by
        // distance.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        translucentPass = true;
        walk(root);
    }

    // Translucent depth pass.
    pushTranslucentDepthState();
    translucentPass = true;
    walk(root);
    // Restores the GL state but not the depth buffer: the late pass is tested against the depths
    // just written.
    glPopAttrib();

    // Late pass.
    translucentPass = false;
    latePassActive = true;
    walk(root);

    // Partially transparent pass.
    if (offscreenLayer && offscreenLayer->isValid()) {
        // The frame need not be drawn into framebuffer 0, so the current binding is read and put
        // back afterwards.
        const GLuint previous = peelCurrentFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, offscreenLayer->frameBuffer());
        glPushAttrib(0xFFFFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Two walks, because a walk takes either late or other drawables: first those without the
        // late mark, then those with it. The result stays in the layer until composite is called.
        translucentPass = partialPass = true;
        latePassActive = false;
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        walk(root);
        latePassActive = true;
        walk(root);
        partialPass = latePassActive = false;
        glPopAttrib();
        // Back to the framebuffer the frame is drawn into.
        glBindFramebuffer(GL_FRAMEBUFFER, previous);
    } else {
        // Without the layer the drawables are blended directly over the frame. The depth test is
        // off, so nothing hides them, and culling leaves out their back faces.
        glPushAttrib(0xFFFFF);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        translucentPass = partialPass = true;
        latePassActive = false;
        walk(root);
        latePassActive = true;
        walk(root);
        partialPass = latePassActive = false;
        glPopAttrib();
    }
}

// Gives up peeling for this frame: frees the two textures, goes back to unit 0 and draws the
// translucent drawables once, so that they are not missing from the image.
void RenderDrawable::peelingFailed(const char *message, GLuint &colorTexture)
{
    notify(DEBUG_INFO) << message << std::endl;
    peelDeleteTexture(colorTexture);
    peelDeleteTexture(opaqueZTexture);
    glActiveTexture(GL_TEXTURE0);
    renderTranslucent();
}

void RenderDrawable::renderDepthPeeling()
{
    usedDepthPeeling = true;
    peelCount = 0;
    viewportX = viewportY = 0;
    viewportWidth = renderInfo->viewer()->width();
    viewportHeight = renderInfo->viewer()->height();
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    // The copy should match the depth buffer's precision: 16 bits get a 16-bit texture, any other
    // depth a 24-bit one.
    depthFormat = depthBits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;

    opaqueZTexture = TextureIdGenerator::GenId();
    GLuint opaqueRgbaTexture = TextureIdGenerator::GenId();

    glActiveTexture(GL_TEXTURE1);
    if (!peelPrepareTexture(opaqueZTexture, depthFormat, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                            viewportWidth, viewportHeight, GL_LESS)) {
        peelingFailed("RenderDrawable::not enough GPU RAM for opaque z", opaqueRgbaTexture);
        return;
    }
    // For a depth texture this copies from the depth buffer. It and the colour copy below must be
    // taken now, because the peels clear the frame.
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, viewportX, viewportY, viewportWidth,
                        viewportHeight);
    if (!peelPrepareTexture(opaqueRgbaTexture, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, viewportWidth,
                            viewportHeight, 0)) {
        peelingFailed("RenderDrawable::not enough GPU RAM for opaque rgba", opaqueRgbaTexture);
        return;
    }
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, viewportX, viewportY, viewportWidth,
                        viewportHeight);

    GLuint query = 0;
    glGenQueries(1, &query);
    // The ratio turned into a sample count: a 1000x800 viewport with a ratio of 0.25 gives 200000.
    // With a ratio of 0, peeling goes on until a peel draws nothing or another limit stops it.
    const auto threshold = static_cast<GLuint>(double(viewportWidth) * double(viewportHeight) *
                                               occlusionRatio);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // One sample per pixel makes the query's count comparable with a threshold in pixels. The
    // attribute groups pushed above do not include this switch, so it is restored by hand.
    const bool multisample = glIsEnabled(GL_MULTISAMPLE);
    if (multisample)
        glDisable(GL_MULTISAMPLE);
    glDisable(GL_BLEND);

    GLuint samples = 0;
    for (int layer = 0;;) {
        glBeginQuery(GL_SAMPLES_PASSED, query);
        const bool ok = renderPeel(layer);
        glEndQuery(GL_SAMPLES_PASSED);
        const GLuint previous = samples;
        // Nothing was peeled, so the query result is not needed and the loop ends with no layers.
        if (!ok && layer == 0)
            break;
        // Waits for the GPU to finish the count.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        // Stops on failure, on a small peel or on one with the same count as the last. The layer
        // has already been stored: with a threshold of 100 and counts of 5000, 900 and 80, the
        // third peel ends the loop and all three are composited.
        if (!ok || samples <= threshold || samples == previous)
            break;
        if (++layer >= maximumNumberOfPeels)
            break;
    }

    if (multisample)
        glEnable(GL_MULTISAMPLE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GL_LESS);
    glDeleteQueries(1, &query);
    peelDeleteTexture(transparentZTexture);

    // Composite: the opaque image, then the layers from the back to the front.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewportWidth, 0, viewportHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The frame still holds the last peel, so it is cleared and rebuilt from the copies.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glPolygonMode(GL_FRONT, GL_FILL);
    // The opaque image replaces the background unblended; blending is switched on only for the
    // layers above it.
    glDisable(GL_BLEND);
    peelDrawImage(opaqueRgbaTexture, viewportWidth, viewportHeight);
    // Alpha gets its own factors so that coverage adds up: a layer with alpha 0.5 over 0.5 gives
    // 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    // Layer 0 is the nearest, so the reverse order blends from back to front.
    for (auto it = layerTextures.rbegin(); it != layerTextures.rend(); ++it)
        peelDrawImage(*it, viewportWidth, viewportHeight);
    peelCount = static_cast<int>(layerTextures.size());

    glPopAttrib();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    if (peelingProgram) {
        glDeleteProgram(peelingProgram);
        // The next frame builds a new program instead of using the deleted name.
        peelingProgram = 0;
    }
    for (GLuint &texture : layerTextures)
        peelDeleteTexture(texture);
    layerTextures.clear();
    peelDeleteTexture(opaqueRgbaTexture);
    peelDeleteTexture(opaqueZTexture);
    GLError::listen(__LINE__, __FILE__);
}

QByteArray RenderDrawable::peelingShaderSource()
{
    QFile file(QStringLiteral(":/shaders/peel/peel.frag"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A trial compile with a shader of its own; peelingProgram is not touched. It needs a current
// context.
bool RenderDrawable::peelingShaderCompiles(const QByteArray &source)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    if (!shader)
        return false;
    const char *sources[] = {source.constData()};
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    glDeleteShader(shader);
    return status == 1;
}

// The program exists only from the first peel of a frame until the end of renderDepthPeeling; at
// other times this gives -1.
GLint RenderDrawable::peelingUniformLocation(const char *name) const
{
    return peelingProgram ? glGetUniformLocation(peelingProgram, name) : -1;
}

// Errors are logged, not returned. The program has a fragment shader only, so vertices still go
// through the fixed-function stage.
void RenderDrawable::buildPeelingProgram()
{
    const QByteArray source = peelingShaderSource();
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char *sources[] = {source.constData()};
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 1) {
        const QByteArray log = glObjectInfoLog(shader, false);
        notify(DEBUG_INFO) << "shader source compile error" << std::endl;
        notify(DEBUG_INFO) << (log.isEmpty() ? QByteArray("no log") : "log: " + log).constData()
                           << std::endl;
    }
    peelingProgram = glCreateProgram();
    glAttachShader(peelingProgram, shader);
    glLinkProgram(peelingProgram);
    glGetProgramiv(peelingProgram, GL_LINK_STATUS, &status);
    if (status != 1) {
        const QByteArray log = glObjectInfoLog(peelingProgram, true);
        notify(DEBUG_INFO) << "program link error" << std::endl;
        notify(DEBUG_INFO) << (log.isEmpty() ? QByteArray("no log: ") : "log: " + log).constData()
                           << std::endl;
    }
    // The shader is still attached, so GL only marks it here and frees it together with the
    // program.
    glDeleteShader(shader);
}

// Draws one layer and copies its depth and colour. True means that a colour texture was added to
// layerTextures; on false the caller composites the layers gathered before.
bool RenderDrawable::renderPeel(int layer)
{
    // Pixels that the peel does not touch keep alpha 0 and so add nothing when the layer is
    // blended.
    glClearColor(0, 0, 0, 0);
    // Layer 0 keeps the opaque depths, so the ordinary depth test hides what lies behind them.
    // Later layers start with empty depth and get the opaque depths through the texture on unit 2.
    glClear(layer == 0 ? GL_COLOR_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, opaqueZTexture);
    glActiveTexture(GL_TEXTURE1);
    if (peelingProgram == 0)
        buildPeelingProgram();
    if (layer > 0) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, transparentZTexture);
        glUseProgram(peelingProgram);
        // The two integers are texture units and must match the bindings above: 1 holds the
        // previous peel's depth, 2 the opaque depth.
        const struct { const char *name; float value; bool isInt; } uniforms[] = {
            {"shadowTex", 1, true}, {"opaqueShadowTex", 2, true},
            {"offsetX", float(viewportX), false}, {"offsetY", float(viewportY), false}};
        for (const auto &u : uniforms) {
            const GLint location = glGetUniformLocation(peelingProgram, u.name);
            if (location == -1) {
                notify(DEBUG_INFO) << "error: " << u.name << " is not a uniform." << std::endl;
                continue;
            }
            if (u.isInt)
                glUniform1i(location, int(u.value));
            else
                glUniform1f(location, u.value);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    peelingHigherLayer = layer > 0;
    const int count = renderTranslucent();
    peelingHigherLayer = false;
    if (layer > 0)
        glUseProgram(0);
    glActiveTexture(GL_TEXTURE1);

    if (layer == 0) {
        // With no translucent drawable there is nothing to peel, and the composite shows the
        // opaque image alone.
        if (count < 1)
            return false;
        transparentZTexture = TextureIdGenerator::GenId();
        // GL_GREATER passes for fragments behind the previous peel, while the opaque texture's
        // GL_LESS passes for those in front of the opaque surface. Between them lies what the next
        // layer may show.
        if (!peelPrepareTexture(transparentZTexture, depthFormat, GL_DEPTH_COMPONENT,
                                GL_UNSIGNED_INT, viewportWidth, viewportHeight, GL_GREATER)) {
            peelDeleteTexture(transparentZTexture);
            return false;
        }
    } else {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, transparentZTexture);
    }
    // Unit 1 has this texture bound in both branches. The copy replaces the previous peel's depth,
    // and the next layer compares against it.
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, viewportX, viewportY, viewportWidth,
                        viewportHeight);

    GLuint rgba = TextureIdGenerator::GenId();
    if (!peelPrepareTexture(rgba, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, viewportWidth,
                            viewportHeight, 0)) {
        // Only this layer is lost; the ones stored before stay in layerTextures and are still
        // composited.
        peelDeleteTexture(rgba);
        return false;
    }
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, viewportX, viewportY, viewportWidth,
                        viewportHeight);
    layerTextures.push_back(rgba);
    return true;
}

} // namespace core
