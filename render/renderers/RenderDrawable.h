#pragma once
#include <QByteArray>
#include "foundation/RenderExport.h"
#include "scene/Node.h"
#include <GL/gl.h>
#include <memory>
#include <vector>

class FBOFilter;

namespace core {

class Drawable;
class RenderInfo;

// The state of the translucent depth pass: the depth buffer cleared, depth test and writes on,
// no blending, no colour writes; pushed with all attributes for the caller to pop.
ZY_RENDER_EXPORT void pushTranslucentDepthState();

// The scene render pass a viewer draws through: made once, initialised with the GL context,
// resized with the window, rendered every frame, its off-screen layer composited at the end.
class ZY_RENDER_EXPORT IRenderDrawable
{
public:
    IRenderDrawable();
    virtual ~IRenderDrawable();

    virtual bool initialize(int width, int height);
    virtual bool isOffscreenReady();
    virtual void resize(int width, int height);
    virtual void composite(int width, int height);
    virtual void render() = 0;

    void setRenderInfo(RenderInfo *info) { renderInfo = info; }
    RenderInfo *getRenderInfo() const { return renderInfo; }

    // 0: the frame renderer with depth peeling, 1: the OpenGL renderer; other types give an
    // empty pointer.
    static std::shared_ptr<IRenderDrawable> create(int type);

    int passMask = 30;

protected:
    RenderInfo *renderInfo = nullptr;
};

// Draws one drawable (and its wrappers when both wrapper switches are on) for a render pass.
class ZY_RENDER_EXPORT RenderDrawableFunctor : public DrawableFunctor
{
public:
    explicit RenderDrawableFunctor(RenderInfo *info);
    bool operator()(std::shared_ptr<Drawable> drawable) override;

    bool enabled = true;
    RenderInfo *renderInfo = nullptr;
};

// A complete frame: opaque pass, translucent pass by depth peeling (or plain blending), a
// translucent depth pass, the late pass and the partially transparent pass off screen.
class ZY_RENDER_EXPORT RenderDrawable : public IRenderDrawable
{
public:
    RenderDrawable();
    ~RenderDrawable() override;

    bool initialize(int width, int height) override;
    bool isOffscreenReady() override;
    void resize(int width, int height) override;
    void composite(int width, int height) override;
    void render() override;
    // One walk of the translucent drawables; their number.
    virtual int renderTranslucent();
    // Depth peeling of what renderTranslucent walks, composited over the current picture.
    void peelTranslucent() { renderDepthPeeling(); }

    // The peeling program of the running frame; 0 between frames.
    GLuint peelingProgramName() const { return peelingProgram; }
    // A uniform's location in the peeling program; -1 between frames or when it has none.
    GLint peelingUniformLocation(const char *name) const;
    // True while a layer after the first is drawn.
    bool isPeelingHigherLayer() const { return peelingHigherLayer; }
    // The peeling fragment program's text, and whether the current GL compiles it.
    static QByteArray peelingShaderSource();
    static bool peelingShaderCompiles(const QByteArray &source);
    // Layers composited by the last depth-peeling pass, and whether it ran.
    int lastPeelCount() const { return peelCount; }
    bool lastUsedDepthPeeling() const { return usedDepthPeeling; }

    int maximumNumberOfPeels = 4;
    // Peeling stops when a peel passes no more than width x height x ratio samples; [0, 0.5].
    void setOcclusionRatio(double ratio);
    double getOcclusionRatio() const { return occlusionRatio; }

private:
    void walk(const std::shared_ptr<Node> &node);
    void renderDepthPeeling();
    bool renderPeel(int layer);
    void buildPeelingProgram();
    void peelingFailed(const char *message, GLuint &colorTexture);

    std::shared_ptr<RenderDrawableFunctor> functor;
    bool translucentPass = false;
    bool partialPass = false;
    bool latePassActive = false;
    int translucentCount = 0;
    std::shared_ptr<FBOFilter> offscreenLayer;
    GLenum depthFormat = GL_DEPTH_COMPONENT24;
    int viewportX = 0;
    int viewportY = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    GLuint opaqueZTexture = 0;
    GLuint transparentZTexture = 0;
    GLuint peelingProgram = 0;
    bool peelingHigherLayer = false;
    double occlusionRatio = 0.0;
    std::vector<GLuint> layerTextures;
    int peelCount = 0;
    bool usedDepthPeeling = false;
};

} // namespace core
