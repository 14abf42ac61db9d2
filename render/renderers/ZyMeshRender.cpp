#include "renderers/ZyMeshRender.h"
#include "mesh/ZyMesh.h"
#include "renderers/ZyMeshMethods.h"

namespace core {

RenderMethod ZyMeshRender::DefaultRenderMethod = RM_VBO;

ZyMeshRender::ZyMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
    setRenderMethod(DefaultRenderMethod);
}

ZyMeshRender::~ZyMeshRender() = default;

std::shared_ptr<IRenderMethod> ZyMeshRender::makeMethod(RenderMethod method, bool)
{
    std::shared_ptr<ZyRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        made = std::make_shared<ZyMeshRMDisplayList>();
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        made = std::make_shared<ZyMeshRMVBO>(method == RM_VBO);
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for index meshes, and without a method the
        // mesh would never be drawn.
        made = std::make_shared<ZyMeshRMGeneric>();
        break;
    }
    return adoptMethod(made, method);
}

int ZyMeshRender::meshFaceCount() const
{
    return m_mesh->getFNum();
}

bool ZyMeshRender::meshHasVertices() const
{
    return !m_mesh->isEmpty();
}

} // namespace core
