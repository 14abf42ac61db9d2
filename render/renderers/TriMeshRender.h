#pragma once
#include "foundation/RenderExport.h"
#include "renderers/GlMeshDrawer.h"
#include "renderers/MethodRender.h"

namespace core {

class CTriMesh;
class Drawable;
class RMDebug2;
class TriRenderMethod;
class TriVBOSpace;

// The render object of a core::CTriMesh.
class ZY_RENDER_EXPORT TriMeshRender : public MethodRender
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    TriMeshRender();
    ~TriMeshRender() override;

    // Remembers the drawable; the mesh only when the drawable is a core::CTriMesh.
    void setDrawable(Drawable *drawable) override;
    // Red, blended, over the surface: the live selected faces, the live selected vertices.
    bool renderSelectedFace() override;
    bool renderSelectedVert() override;
    CTriMesh *mesh() const { return m_mesh; }
    std::shared_ptr<TriRenderMethod> renderMethodObject() const;
    std::shared_ptr<RMDebug2> debugMethod() const { return m_debugMethod; }
    std::shared_ptr<TriVBOSpace> spaceMethod() const { return m_spaceMethod; }
    GlTriMesh2 &drawer() { return *m_drawer; }

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) override;
    void clearMethodHints() override;
    void drawDebug() override;
    void dirtyMethods() override;
    bool hasMesh() const override { return m_mesh != nullptr; }
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    QString meshName() const override;
    bool dirtyReachesMethod() const override;

private:
    CTriMesh *m_mesh = nullptr;
    std::shared_ptr<GlTriMesh2> m_drawer;
    std::shared_ptr<RMDebug2> m_debugMethod;
    std::shared_ptr<TriVBOSpace> m_spaceMethod;
};

} // namespace core
