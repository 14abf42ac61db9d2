#pragma once
#include "foundation/RenderExport.h"
#include "renderers/Renderer.h"
#include <GL/gl.h>
#include <QString>
#include <QStringList>
#include <memory>

namespace core {

class GLExtensionManager;

// The render pass the viewers create: the renderer's passes with what depends on the GL
// implementation. The off-screen layer is used on NVIDIA GPUs only, except two models.
class ZY_RENDER_EXPORT OpenGLRenderer : public Renderer
{
public:
    OpenGLRenderer();
    ~OpenGLRenderer() override;

    bool initialize(int width, int height) override;
    bool isOffscreenReady() override;
    void resize(int width, int height) override;
    void composite(int width, int height) override;
    bool isVendorNvidia() override;
    bool isOffscreenSupported() override;
    void deviceRender() override;
    void renderTranslucent() override;

    // Reads GL_VENDOR and GL_RENDERER through the GL information source once, upper-cased.
    void readGLStrings();

    // The GL features depth peeling needs that the manager lacks, as the warnings name them;
    // empty when all are there.
    static QStringList missingPeelingFeatures(GLExtensionManager &manager, int alphaBits);
    // The driver rules over the GL_VERSION and GL_RENDERER strings: Mesa before 6.5.3 and ATI
    // without Mesa cannot peel.
    static bool driverAllowsPeeling(const QString &version, const QString &renderer);

    // For drawable renders while layers are peeled: whether a layer after the first is drawn,
    // and the peeling program's "texture" and "useTexture" locations (-1, logged, when it has
    // none or no pass is running).
    int isPeelingHigherLayer() const;
    GLint peelingTextureLocation() const;
    GLint peelingUseTextureLocation() const;

    bool isDepthPeelingSupported() const { return depthPeelingSupported; }
    bool isDepthPeelingSupportChecked() const { return depthPeelingSupportChecked; }

private:
    class TranslucentPeeler;
    void checkDepthPeelingSupport();
    GLint peelingLocation(const char *name) const;

    std::unique_ptr<TranslucentPeeler> peeler;
    bool depthPeelingSupported = false;
    bool depthPeelingSupportChecked = false;
    QString vendor;
    QString rendererName;
};

} // namespace core
