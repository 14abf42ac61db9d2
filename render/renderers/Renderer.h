#pragma once
#include "foundation/RenderExport.h"
#include "renderers/RenderDrawable.h"
#include "scene/Node.h"
#include <memory>
#include <set>

class FBOFilter;

namespace core {

class Drawable;
class Renderer;
class RenderInfo;
struct RenderMode;

// Draws one drawable selected by a pass, letting the viewer's shading renderer take part.
class ZY_RENDER_EXPORT ImplRenderFunctor : public DrawableFunctor
{
public:
    explicit ImplRenderFunctor(RenderInfo *info);
    // True when the drawable was drawn or handed to the shading renderer.
    bool operator()(std::shared_ptr<Drawable> drawable) override;

    bool enabled = true;
    RenderInfo *renderInfo = nullptr;
    Renderer *renderer = nullptr;
};

// The scene render pass: opaque, translucent, translucent depth, late and partially
// transparent passes over the viewer's document, selected by the pass mask (bits 2, 4, 8, 16).
class ZY_RENDER_EXPORT Renderer : public IRenderDrawable
{
public:
    using DrawableSet = std::set<std::shared_ptr<Drawable>>;

    Renderer();
    ~Renderer() override;

    void render() override;
    virtual bool isVendorNvidia() = 0;
    virtual bool isOffscreenSupported() = 0;
    virtual void deviceRender() = 0;
    // One plain walk of the translucent drawables with the current blending state.
    virtual void renderTranslucent();
    // Clamped to [0, 0.5].
    virtual void setOcclusionRatio(double ratio);
    virtual double getOcclusionRatioMinValue() const;
    virtual double getOcclusionRatioMaxValue() const;
    virtual double getOcclusionRatio() const;

    // The passes of one frame; 1.
    int renderGeometry();
    // One walk of the translucent drawables; their number.
    int renderTranslucentGeometry();
    void traverse(const std::shared_ptr<Node> &node);
    void visitNode(const std::shared_ptr<Node> &node);
    void classify(const std::shared_ptr<Drawable> &drawable, const RenderMode &mode);

    // The drawables found by the last opaque pass, by kind.
    const DrawableSet &opaqueDrawables() const { return opaqueSet; }
    const DrawableSet &translucentDrawables() const { return translucentSet; }
    const DrawableSet &lateDrawables() const { return lateSet; }
    const DrawableSet &partialDrawables() const { return partialSet; }

    int maximumNumberOfPeels = 4;
    // Whether the last translucent pass was done by depth peeling; drawable renders read it.
    bool lastRenderingUsedDepthPeeling = false;

protected:
    bool translucentPass = false;
    bool partialPass = false;
    bool latePassActive = false;
    bool collectOpaque = false;
    bool collectLate = false;
    bool collectTranslucent = false;
    bool collectPartial = false;
    std::shared_ptr<ImplRenderFunctor> functor;
    DrawableSet lateSet;
    DrawableSet translucentSet;
    DrawableSet partialSet;
    DrawableSet opaqueSet;
    bool partialAnyLate = false;
    bool glStringsRead = false;
    float occlusionRatio = 0.0f;
    std::shared_ptr<FBOFilter> offscreenLayer;

private:
    bool selectedByPass(const RenderMode &mode) const;
    void walkScene();
};

} // namespace core
