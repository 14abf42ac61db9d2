#pragma once
#include "foundation/RenderExport.h"
#include "renderers/DrawableRender.h"
#include <QMutex>
#include <atomic>
#include <memory>
#include <vector>

namespace core {

class Drawable;
class DisplayListSpace;
class GlTrimesh;
class IRenderMethod;
class Mesh;
class RMDebug;
class ReleasedMethods;

// The render object of a core::Mesh: chooses and owns its draw back-end, a second back-end for
// the non-smooth draw modes, and the drawing object both share.
//
// Other threads may change the method, the colour mode or the dirty state while the GUI thread
// draws (create, colour, dirty: always locked in this order). Nothing here makes a GL call off
// the GUI thread: back-ends are marked stale, and the ones replaced or dropped are freed by the
// next draw.
class ZY_RENDER_EXPORT MeshRender : public DrawableRender
{
public:
    static RenderMethod DefaultRenderMethod;

    MeshRender();
    ~MeshRender() override;

    // Whether the GL vendor is NVIDIA; the vendor rules of the drawing read it.
    static bool IsNvidia();

    void setDrawable(Drawable *drawable) override;
    bool renderSelectedFace() override;
    bool renderSelectedVert() override;
    void free() override;
    bool render(RenderInfo *info) override;
    void setColorMode(ColorMode mode) override;
    void dirtyRender() override;
    void setRenderMethod(RenderMethod method) override;

    // Makes a back-end for the method without changing the method setting.
    void createRender(const RenderMethod &method);
    bool hasRender() const;
    std::shared_ptr<IRenderMethod> renderMethodObject() const;
    std::shared_ptr<RMDebug> debugMethod() const { return m_debugMethod; }
    std::shared_ptr<GlTrimesh> glTrimesh() const { return m_glTrimesh; }
    Mesh *mesh() const { return m_mesh; }

    // Every dirtyRender call, also those that reach no back-end.
    int dirtyCount() const { return m_dirtyCount; }

private:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method);

    QMutex m_createMutex;
    QMutex m_colorMutex;
    QMutex m_dirtyMutex;
    int m_faceCount = 0;
    Mesh *m_mesh = nullptr;
    std::shared_ptr<IRenderMethod> m_renderMethodObject;
    std::shared_ptr<RMDebug> m_debugMethod;
    std::shared_ptr<GlTrimesh> m_glTrimesh;
    std::shared_ptr<DisplayListSpace> m_spaceMethod;
    std::unique_ptr<ReleasedMethods> m_released;
    std::atomic<int> m_dirtyCount{0};
};

} // namespace core
