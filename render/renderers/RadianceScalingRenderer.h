#pragma once
#include "foundation/RenderExport.h"
#include "renderers/GLTexture2D.h"
#include "renderers/IRender.h"
#include <QString>
#include <memory>

class GPUProgram;
class OffscreenFramebuffer;

namespace core {

class RadianceScalingRenderer;

// The settings of one radiance-scaling renderer; the setters refresh the viewer.
class ZY_RENDER_EXPORT ShaderConfig
{
public:
    ShaderConfig(RadianceScalingRenderer *owner, IViewer *view);

    void setEnhancement(float value);
    void setTransition(float value);
    void setTwoLitSpheres(bool on);
    void loadLitSphereA(const QString &path);
    void loadLitSphereB(const QString &path);

    RadianceScalingRenderer *renderer = nullptr;
    IViewer *viewer = nullptr;
    bool enabled = true;
    bool invert = false;
    int displayMode = 0;  // 0 Lambertian, 1 lit spheres, 2 coloured curvature, 3 grey curvature
    float enhancement = 0.5f;
    bool twoLitSpheres = true;
    float transition = 0.5f;

private:
    void setScalingUniform(const char *name, float value);
    void refresh();
};

// Screen-space shading that brings out relief: the first pass writes normal gradients, normals
// with depth and colours into off-screen targets, the second estimates each pixel's curvature
// from its neighbours and scales the shading with it. When a target set or a program cannot be
// made the renderer turns invalid and draws through the fixed-function path.
class ZY_RENDER_EXPORT RadianceScalingRenderer : public IRender
{
public:
    RadianceScalingRenderer();
    ~RadianceScalingRenderer() override;

    void init(IViewer *viewer) override;
    void renderNode(IViewer *viewer, Node *node, DrawableFunctor *functor) override;
    void renderDrawable(IViewer *viewer, Drawable *drawable) override;
    void renderScene(IViewer *viewer, IRenderDrawable *scene) override;
    void release(IViewer *viewer) override;
    // Takes the IPara "DisplayMode" when it differs from the current mode.
    void updateParameters() override;

    // Programs from the shader folder; reload recompiles the existing ones.
    void initShaders(bool reload);
    void createTargets();
    void destroyTargets();
    // Rebuilds targets and programs when the viewport size changed since they were made.
    void checkViewport();
    // Slot 0 the convex lit sphere, 1 the concave one; an image that does not load changes nothing.
    void loadLitSphere(const QString &path, int slot);
    void drawScreenQuad();

    // Where the four program sources are read; ends with a separator.
    void setShaderFolder(const QString &folder) { shaderFolder = folder; }

    const std::shared_ptr<ShaderConfig> &config() const { return settings; }
    GLuint depthTexture() const { return depthTarget ? depthTarget->id : 0; }
    GLuint gradientTexture() const { return gradientTarget ? gradientTarget->id : 0; }
    GLuint normalTexture() const { return normalTarget ? normalTarget->id : 0; }
    GLuint colorTexture() const { return colorTarget ? colorTarget->id : 0; }
    GPUProgram *scaling() const { return scalingProgram; }
    int targetWidth() const { return width; }
    int targetHeight() const { return height; }

    static const char *const kDefaultShaderFolder;

private:
    void drawPasses(IViewer *viewer, IRenderDrawable *scene, Drawable *drawable, Node *node,
                    DrawableFunctor *functor);
    void drawFirstPassContent(IViewer *viewer, IRenderDrawable *scene, Drawable *drawable,
                              Node *node, DrawableFunctor *functor);
    GPUProgram *buildProgram(const char *vertexName, const char *fragmentName);
    void sendScalingUniforms();
    void deletePrograms();
    void updateValidity();

    std::shared_ptr<ShaderConfig> settings;
    OffscreenFramebuffer *framebuffer = nullptr;
    GPUProgram *bufferProgram = nullptr;
    GPUProgram *scalingProgram = nullptr;
    GLTexture2DFloat *depthTarget = nullptr;
    GLTexture2DFloat *gradientTarget = nullptr;
    GLTexture2DFloat *normalTarget = nullptr;
    GLTexture2D *colorTarget = nullptr;
    GLTexture2D *litSphereA = nullptr;
    GLTexture2D *litSphereB = nullptr;
    int width = 0;
    int height = 0;
    bool capable = false;
    bool targetsComplete = false;
    QString shaderFolder = QLatin1String(kDefaultShaderFolder);
};

} // namespace core
