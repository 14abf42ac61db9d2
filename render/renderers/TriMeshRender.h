#pragma once
#include "foundation/RenderExport.h"
#include "renderers/MethodRender.h"

namespace core {

class CTriMesh;
class Drawable;
class TriRenderMethod;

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
    CTriMesh *mesh() const { return m_mesh; }
    std::shared_ptr<TriRenderMethod> renderMethodObject() const;

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method) override;
    bool hasMesh() const override { return m_mesh != nullptr; }
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    QString meshName() const override;
    bool dirtyReachesMethod() const override;

private:
    CTriMesh *m_mesh = nullptr;
};

} // namespace core
