#pragma once
#include "foundation/RenderExport.h"
#include "renderers/GlMeshDrawer.h"
#include "renderers/MethodRender.h"

class ZyMesh;

namespace core {

class Drawable;
class ZyMeshRMDebug;
class ZyRenderMethod;

// The render object of an index mesh.
class ZY_RENDER_EXPORT ZyMeshRender : public MethodRender
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    ZyMeshRender();
    ~ZyMeshRender() override;

    // Remembers the drawable; the mesh only when the drawable is an index mesh.
    void setDrawable(Drawable *drawable) override;
    ZyMesh *mesh() const { return m_mesh; }
    std::shared_ptr<ZyRenderMethod> renderMethodObject() const;
    std::shared_ptr<ZyMeshRMDebug> debugMethod() const { return m_debugMethod; }
    GlZyMesh &drawer() { return *m_drawer; }

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) override;
    void clearMethodHints() override;
    void drawDebug() override;
    bool hasMesh() const override { return m_mesh != nullptr; }
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    QString meshName() const override;
    bool dirtyReachesMethod() const override;

private:
    ZyMesh *m_mesh = nullptr;
    std::shared_ptr<GlZyMesh> m_drawer;
    std::shared_ptr<ZyMeshRMDebug> m_debugMethod;
};

} // namespace core
