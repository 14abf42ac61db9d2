#pragma once
#include "foundation/RenderExport.h"
#include "renderers/MeshKindRender.h"
#include "renderers/TriMeshMethods.h"

namespace core {

class CTriMesh;

// The render object of a core::CTriMesh.
class ZY_RENDER_EXPORT TriMeshRender : public MeshKindRender<CTriMesh, TriRenderMethod, RMDebug2>
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    TriMeshRender();
    ~TriMeshRender() override;

    // Red, blended, over the surface: the live selected faces, the live selected vertices.
    bool renderSelectedFace() override;
    bool renderSelectedVert() override;
    std::shared_ptr<TriVBOSpace> spaceMethod() const { return m_spaceMethod; }

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) override;
    void dirtyMethods() override;
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    // Only once the viewer showing the mesh has set up GL.
    bool dirtyReachesMethod() const override { return shownInViewer(true); }

private:
    std::shared_ptr<TriVBOSpace> m_spaceMethod;
};

} // namespace core
