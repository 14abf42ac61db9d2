#pragma once
#include "foundation/RenderExport.h"
#include "renderers/MethodRender.h"
#include <memory>

namespace core {

class Drawable;
class DisplayListSpace;
class GlTrimesh;
class IRenderMethod;
class Mesh;
class RMDebug;

// The render object of a core::Mesh: chooses and owns its draw back-end, a second back-end for
// the non-smooth draw modes, and the drawing object both share. It also keeps the method it
// made in its parameter "RenderMethod", writes the zero-face line once per mesh and applies the
// mesh's polygon offset around the draw.
class ZY_RENDER_EXPORT MeshRender : public MethodRender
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

    std::shared_ptr<IRenderMethod> renderMethodObject() const { return m_method; }
    std::shared_ptr<RMDebug> debugMethod() const { return m_debugMethod; }
    std::shared_ptr<GlTrimesh> glTrimesh() const { return m_glTrimesh; }
    Mesh *mesh() const { return m_mesh; }

    // Every dirtyRender call, also those that reach no back-end.
    int dirtyCount() const { return dirtyRenderCount(); }
    // The buffer back-end's next upload built now, on the calling thread (RMVBO::prepareUpload),
    // while no other thread changes the render method; false for the other back-ends.
    bool prepareUpload();

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) override;
    void clearMethodHints() override;
    void drawDebug() override;
    void dirtyMethods() override;
    void methodChosen(RenderMethod method) override;
    void colorModeChanged(ColorMode mode) override;
    void reportNoFaces() override;
    void drawMethods() override;
    bool hasMesh() const override { return m_mesh != nullptr; }
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    QString meshName() const override;
    bool dirtyReachesMethod() const override { return shownInViewer(true); }

private:
    Mesh *m_mesh = nullptr;
    std::shared_ptr<RMDebug> m_debugMethod;
    std::shared_ptr<GlTrimesh> m_glTrimesh;
    std::shared_ptr<DisplayListSpace> m_spaceMethod;
};

} // namespace core
