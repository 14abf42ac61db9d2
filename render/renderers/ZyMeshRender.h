#pragma once
#include "foundation/RenderExport.h"
#include "renderers/MeshKindRender.h"
#include "renderers/ZyMeshMethods.h"

class ZyMesh;

namespace core {

// The render object of an index mesh.
class ZY_RENDER_EXPORT ZyMeshRender : public MeshKindRender<ZyMesh, ZyRenderMethod, ZyMeshRMDebug>
{
public:
    // The method every new render object starts with.
    static RenderMethod DefaultRenderMethod;

    ZyMeshRender();
    ~ZyMeshRender() override;

protected:
    std::shared_ptr<IRenderMethod> makeMethod(RenderMethod method, bool created) override;
    int meshFaceCount() const override;
    bool meshHasVertices() const override;
    // Whether the viewer has set up GL does not matter here.
    bool dirtyReachesMethod() const override { return shownInViewer(false); }
};

} // namespace core
