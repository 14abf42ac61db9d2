#pragma once
#include "foundation/RenderExport.h"
#include "renderers/MethodRender.h"

class ZyMesh;

namespace core {

class Drawable;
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

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method) override;
    bool hasMesh() const override { return m_mesh != nullptr; }
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    QString meshName() const override;
    bool dirtyReachesMethod() const override;

private:
    ZyMesh *m_mesh = nullptr;
};

} // namespace core
