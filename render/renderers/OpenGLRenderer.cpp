/*
 * Runs the frame's geometry pass and decides, from what the GL implementation reports, whether the
 * off-screen layer is used and whether translucent geometry is depth peeled or plainly blended.
 * deviceRender reads the vendor and renderer strings once, and the off-screen answers stay false
 * until it has. renderTranslucent checks peeling support on its first call and keeps the answer;
 * if peeling is possible, a peeler made on demand calls back into this renderer for the
 * translucent geometry.
 */
#include "renderers/OpenGLRenderer.h"
#include "foundation/GLUtil.h"
#include "renderers/DrawableRender.h"
#include "renderers/FBOFilter.h"
#include "renderers/GLExtensionManager.h"
#include "scene/GLInfo.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QDebug>
#include <QRegularExpression>
#include <initializer_list>

namespace core {

// The frame renderer's depth peeling over this renderer's translucent walk.
class OpenGLRenderer::TranslucentPeeler : public RenderDrawable
{
public:
    explicit TranslucentPeeler(OpenGLRenderer &owner_) : owner(owner_) {}
    // Calls the plain geometry walk and not the owner's renderTranslucent, which would start
    // another peel from inside this one.
    int renderTranslucent() override { return owner.renderTranslucentGeometry(); }

private:
    // A plain reference is enough, as the owner holds the peeler and so outlives it.
    OpenGLRenderer &owner;
};

OpenGLRenderer::OpenGLRenderer()
{
    glStringsRead = false;
    offscreenLayer = std::make_shared<FBOFilter>();
}

// Defaulted here, where TranslucentPeeler is a complete type; the unique_ptr could not delete it
// from the header.
OpenGLRenderer::~OpenGLRenderer() = default;

bool OpenGLRenderer::initialize(int width, int height)
{
    // The viewers call this before the first frame reads the GL strings, so the layer stays
    // unprepared and the partially transparent pass runs without it.
    return isOffscreenSupported() && offscreenLayer->setup(width, height);
}

bool OpenGLRenderer::isOffscreenReady()
{
    return offscreenLayer && offscreenLayer->isValid() && isOffscreenSupported();
}

void OpenGLRenderer::resize(int width, int height)
{
    if (offscreenLayer && isOffscreenSupported())
        offscreenLayer->resize(width, height);
}

void OpenGLRenderer::composite(int width, int height)
{
    // With partialSet empty there is nothing to lay over the frame, so the layer is left alone.
    if (offscreenLayer && !partialSet.empty() && isOffscreenSupported())
        offscreenLayer->composite(width, height);
}

bool OpenGLRenderer::isVendorNvidia()
{
    return vendor.contains(QLatin1String("NVIDIA"));
}

bool OpenGLRenderer::isOffscreenSupported()
{
    // Plain substring tests on upper-cased text: a renderer string holding 310M anywhere is
    // refused, and an empty vendor gives false.
    return isVendorNvidia() && !rendererName.contains(QLatin1String("310M")) &&
           !rendererName.contains(QLatin1String("740M"));
}

void OpenGLRenderer::readGLStrings()
{
    if (glStringsRead)
        return;
    const std::shared_ptr<GLInfoSource> info = GLInfoSource::instance();
    vendor = info->vendor().toUpper();
    rendererName = info->renderer().toUpper();
    glStringsRead = true;
}

void OpenGLRenderer::deviceRender()
{
    readGLStrings();
    // A sub-view's pass carries the sub-view and no viewer; its GL context is already current.
    if (!renderInfo || (!renderInfo->viewer() && !renderInfo->subView()))
        return;
    if (IViewer *viewer = renderInfo->viewer())
        viewer->makeCurrent();
    renderGeometry();
    GLError::listen(__LINE__, __FILE__);
}

QStringList OpenGLRenderer::missingPeelingFeatures(GLExtensionManager &manager, int alphaBits)
{
    const auto has = [&manager](const char *name) { return manager.ExtensionSupported(name) != 0; };
    QStringList missing;
    // Each row takes either the OpenGL version that made the feature core or the extension that
    // offered it before. A context with 2.0 but without GL_ARB_shader_objects passes that row; the
    // rectangle texture row accepts its extension alone.
    const struct { bool ok; const char *message; } rules[] = {
        {has("GL_VERSION_1_4") || has("GL_ARB_depth_texture"),
         "neither OpenGL 1.4 nor GL_ARB_depth_texture is supported"},
        {has("GL_VERSION_1_4") || has("GL_ARB_shadow"),
         "neither OpenGL 1.4 nor GL_ARB_shadow is supported"},
        {has("GL_VERSION_1_5") || has("GL_EXT_shadow_funcs"),
         "neither OpenGL 1.5 nor GL_EXT_shadow_funcs is supported"},
        {has("GL_VERSION_2_0") || has("GL_ARB_vertex_shader"),
         "neither OpenGL 2.0 nor GL_ARB_vertex_shader is supported"},
        {has("GL_VERSION_2_0") || has("GL_ARB_fragment_shader"),
         "neither OpenGL 2.0 nor GL_ARB_fragment_shader is supported"},
        {has("GL_VERSION_2_0") || has("GL_ARB_shader_objects"),
         "neither OpenGL 2.0 nor GL_ARB_shader_objects is supported"},
        {has("GL_VERSION_1_5") || has("GL_ARB_occlusion_query"),
         "neither OpenGL 1.5 nor GL_ARB_occlusion_query is supported"},
        {has("GL_VERSION_1_3") || has("GL_ARB_multitexture"),
         "neither OpenGL 1.3 nor GL_ARB_multitexture is supported"},
        {has("GL_ARB_texture_rectangle"), "GL_ARB_texture_rectangle is not supported"},
        {has("GL_VERSION_1_2") || has("GL_SGIS_texture_edge_clamp") ||
             has("GL_EXT_texture_edge_clamp"),
         "neither OpenGL 1.2 nor GL_SGIS_texture_edge_clamp nor GL_EXT_texture_edge_clamp is not "
         "supported"},
    };
    for (const auto &rule : rules)
        if (!rule.ok)
            missing << QString::fromLatin1(rule.message);
    if (alphaBits < 8)
        missing << QStringLiteral("at least 8 alpha bits is not supported (=%1)").arg(alphaBits);
    // The separate blend function has no message of its own.
    if (missing.isEmpty() && !has("GL_VERSION_1_4") && !has("GL_EXT_blend_func_separate"))
        missing << QString();
    // The entry for the blend function is an empty string: it still makes the list non-empty, so
    // peeling is refused, and the caller prints no line for it.
    return missing;
}

bool OpenGLRenderer::driverAllowsPeeling(const QString &version, const QString &renderer)
{
    const int mesa = version.indexOf(QLatin1String("Mesa"));
    // Mesa may stand anywhere in the version string: "2.1 Mesa 7.0.4" is cut to "Mesa 7.0.4"
    // before the match, so the leading OpenGL version is not taken for the driver's.
    if (mesa >= 0) {
        static const QRegularExpression pattern(QStringLiteral("^Mesa (\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
        const QRegularExpressionMatch m = pattern.match(version.mid(mesa));
        // A Mesa version that cannot be read is let through.
        if (!m.hasMatch())
            return true;
        const int major = m.captured(1).toInt();
        const int minor = m.captured(2).toInt();
        // A missing patch number counts as 0, so "Mesa 6.5" is refused like 6.5.2, while 6.5.3 is
        // allowed.
        const int patch = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        return !(major < 6 || (major == 6 && minor == 5 && patch < 3));
    }
    // Reached only without Mesa in the version, so a Mesa driver on such a card is judged by its
    // version alone.
    if (renderer.contains(QLatin1String("ATI"))) {
        qDebug("ATI : Some OpenGL implementations are buggy so depth peeling does not work");
        return false;
    }
    return true;
}

void OpenGLRenderer::checkDepthPeelingSupport()
{
    // Set before the early returns below, so each of them stands as a lasting no and
    // renderTranslucent does not check again.
    depthPeelingSupportChecked = true;
    depthPeelingSupported = false;
    IViewer *viewer = renderInfo ? renderInfo->viewer() : nullptr;
    if (!viewer)
        return;
    GLExtensionManager *manager = viewer->getExtensionManager();
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    const QStringList missing = missingPeelingFeatures(*manager, alphaBits);
    if (!missing.isEmpty()) {
        qWarning("depth peeling is not supported.");
        for (const QString &line : missing)
            if (!line.isEmpty())
                qWarning("%s", qPrintable(line));
        return;
    }
    qDebug("depth peeling supported");
    const auto load = [manager](const char *version, std::initializer_list<const char *> names) {
        if (manager->ExtensionSupported(version)) {
            manager->LoadExtension(version);
            return;
        }
        for (const char *name : names)
            manager->LoadCorePromotedExtension(name);
    };
    load("GL_VERSION_1_3", {"GL_ARB_multitexture"});
    load("GL_VERSION_1_4", {"GL_EXT_blend_func_separate"});
    load("GL_VERSION_2_0", {"GL_ARB_vertex_shader", "GL_ARB_fragment_shader", "GL_ARB_shader_objects"});
    load("GL_VERSION_1_5", {"GL_ARB_occlusion_query"});
    manager->LoadExtension("GL_ARB_texture_rectangle");
    // The extension being listed does not prove that the GLSL compiler accepts rectangle textures,
    // so the real peeling shader is compiled as a test. It comes after the loads because compiling
    // needs the shader functions.
    if (!RenderDrawable::peelingShaderCompiles(RenderDrawable::peelingShaderSource())) {
        qDebug("this OpenGL implementation does not support GL_ARB_texture_rectangle in GLSL code");
        return;
    }
    const std::shared_ptr<GLInfoSource> info = GLInfoSource::instance();
    depthPeelingSupported = driverAllowsPeeling(info->version(), info->renderer());
}

int OpenGLRenderer::isPeelingHigherLayer() const
{
    return peeler && peeler->isPeelingHigherLayer() ? 1 : 0;
}

GLint OpenGLRenderer::peelingLocation(const char *name) const
{
    // Before the first peel there is no peeler and the answer is -1, a location that the glUniform
    // calls silently ignore.
    const GLint location = peeler ? peeler->peelingUniformLocation(name) : -1;
    if (location == -1)
        qDebug("Error: %s is not a uniform variable", name);
    return location;
}

GLint OpenGLRenderer::peelingTextureLocation() const
{
    return peelingLocation("texture");
}

GLint OpenGLRenderer::peelingUseTextureLocation() const
{
    return peelingLocation("useTexture");
}

void OpenGLRenderer::renderTranslucent()
{
    if (!depthPeelingSupportChecked)
        checkDepthPeelingSupport();
    if (!depthPeelingSupported) {
        qDebug("Generic Alpha Blending");
        lastRenderingUsedDepthPeeling = false;
        renderTranslucentGeometry();
        return;
    }
    if (!peeler)
        peeler = std::make_unique<TranslucentPeeler>(*this);
    // The peeler is kept between frames, so the frame's render info and the peeling settings are
    // handed over again each time.
    peeler->setRenderInfo(renderInfo);
    peeler->maximumNumberOfPeels = maximumNumberOfPeels;
    peeler->setOcclusionRatio(occlusionRatio);
    lastRenderingUsedDepthPeeling = true;
    peeler->peelTranslucent();
    // True is only the assumption while the pass runs; afterwards the peeler says whether it
    // really peeled.
    lastRenderingUsedDepthPeeling = peeler->lastUsedDepthPeeling();
    // Sets the depth test to GL_LEQUAL for whatever is drawn next, whichever function the peel
    // ended with.
    glDepthFunc(GL_LEQUAL);
}

} // namespace core
