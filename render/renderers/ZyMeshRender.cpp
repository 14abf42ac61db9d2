#include "renderers/ZyMeshRender.h"
#include "mesh/ZyMesh.h"
#include "renderers/ZyMeshMethods.h"
#include "scene/Document.h"

namespace core {

RenderMethod ZyMeshRender::DefaultRenderMethod = RM_VBO;

ZyMeshRender::ZyMeshRender()
    : m_drawer(std::make_shared<GlZyMesh>()), m_debugMethod(std::make_shared<ZyMeshRMDebug>(DMPoints))
{
    m_debugMethod->setDrawer(m_drawer.get());
    m_mode.renderMethod = DefaultRenderMethod;
    setRenderMethod(DefaultRenderMethod);
}

ZyMeshRender::~ZyMeshRender()
{
    m_debugMethod.reset();
    m_method.reset();
    m_drawer->mesh = nullptr;
}

void ZyMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<ZyMesh *>(drawable);
    if (!m_mesh)
        return;
    if (m_method)
        std::static_pointer_cast<ZyRenderMethod>(m_method)->setZyMesh(m_mesh);
    m_debugMethod->setZyMesh(m_mesh);
    m_drawer->mesh = m_mesh;
}

void ZyMeshRender::clearMethodHints()
{
    m_drawer->clearHint(GlTrimesh::HintBufferObject | GlTrimesh::HintDisplayList | GlTrimesh::HintVertexArray);
}

void ZyMeshRender::drawDebug()
{
    m_debugMethod->setRenderMode(m_mode);
    m_debugMethod->draw();
}

std::shared_ptr<ZyRenderMethod> ZyMeshRender::renderMethodObject() const
{
    return std::static_pointer_cast<ZyRenderMethod>(m_method);
}

std::shared_ptr<IRenderMethod> ZyMeshRender::makeMethod(RenderMethod method, bool)
{
    std::shared_ptr<ZyRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        made = std::make_shared<ZyMeshRMDisplayList>();
        m_drawer->addHint(GlTrimesh::HintDisplayList);
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        made = std::make_shared<ZyMeshRMVBO>(method == RM_VBO);
        m_drawer->addHint(GlTrimesh::HintBufferObject);
        m_drawer->bufferUsage = method == RM_VBO ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for index meshes, and without a method the
        // mesh would never be drawn.
        made = std::make_shared<ZyMeshRMGeneric>();
        break;
    }
    made->setDrawer(m_drawer.get());
    made->setZyMesh(m_mesh);
    return made;
}

int ZyMeshRender::meshFaceCount() const
{
    return m_mesh->getFNum();
}

bool ZyMeshRender::meshHasVertices() const
{
    return !m_mesh->isEmpty();
}

QString ZyMeshRender::meshName() const
{
    return m_mesh->getName();
}

// Whether the viewer has set up GL does not matter here.
bool ZyMeshRender::dirtyReachesMethod() const
{
    Document *document = m_drawable->getDocument();
    return document && document->getViewer();
}

} // namespace core
