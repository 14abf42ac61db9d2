#include "renderers/TriMeshRender.h"
#include "mesh/CTriMesh.h"
#include "renderers/TriMeshMethods.h"
#include "scene/Document.h"
#include "viewer/IViewer.h"

namespace core {

RenderMethod TriMeshRender::DefaultRenderMethod = RM_VBO;

TriMeshRender::TriMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
    setRenderMethod(DefaultRenderMethod);
}

TriMeshRender::~TriMeshRender() = default;

void TriMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<CTriMesh *>(drawable);
    if (m_mesh && m_method)
        std::static_pointer_cast<TriRenderMethod>(m_method)->setTriMesh(m_mesh);
}

std::shared_ptr<TriRenderMethod> TriMeshRender::renderMethodObject() const
{
    return std::static_pointer_cast<TriRenderMethod>(m_method);
}

std::shared_ptr<IRenderMethod> TriMeshRender::makeMethod(RenderMethod method)
{
    std::shared_ptr<TriRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        made = std::make_shared<RMDisplayList2>();
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        made = std::make_shared<RMVBO2>(method == RM_VBO);
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for triangle meshes, and without a method
        // the mesh would never be drawn.
        made = std::make_shared<RMGeneric2>();
        break;
    }
    made->setTriMesh(m_mesh);
    return made;
}

int TriMeshRender::meshFaceCount() const
{
    return int(m_mesh->n_faces());
}

bool TriMeshRender::meshHasVertices() const
{
    return m_mesh->isValid();
}

QString TriMeshRender::meshName() const
{
    return m_mesh->getName();
}

// Only once the viewer showing the mesh has set up GL.
bool TriMeshRender::dirtyReachesMethod() const
{
    Document *document = m_drawable->getDocument();
    IViewer *viewer = document ? document->getViewer() : nullptr;
    return viewer && viewer->isGLInitialized();
}

} // namespace core
