#include "renderers/TriMeshRender.h"
#include "mesh/CTriMesh.h"
#include "renderers/TriMeshMethods.h"
#include "scene/Document.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <QDebug>

namespace core {

RenderMethod TriMeshRender::DefaultRenderMethod = RM_VBO;

namespace {
constexpr int kTriMethodHints = GlTrimesh::HintBufferObject | GlTrimesh::HintDisplayList | GlTrimesh::HintVertexArray;
}

TriMeshRender::TriMeshRender()
    : m_drawer(std::make_shared<GlTriMesh2>()), m_debugMethod(std::make_shared<RMDebug2>(DMPoints))
{
    m_debugMethod->setDrawer(m_drawer.get());
    m_mode.renderMethod = DefaultRenderMethod;
    setRenderMethod(DefaultRenderMethod);
}

TriMeshRender::~TriMeshRender()
{
    m_spaceMethod.reset();
    m_debugMethod.reset();
    m_method.reset();
    m_drawer->mesh = nullptr;
}

void TriMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<CTriMesh *>(drawable);
    if (!m_mesh)
        return;
    if (m_method)
        std::static_pointer_cast<TriRenderMethod>(m_method)->setTriMesh(m_mesh);
    m_debugMethod->setTriMesh(m_mesh);
    m_drawer->mesh = m_mesh;
}

std::shared_ptr<TriRenderMethod> TriMeshRender::renderMethodObject() const
{
    return std::static_pointer_cast<TriRenderMethod>(m_method);
}

void TriMeshRender::clearMethodHints()
{
    m_drawer->clearHint(kTriMethodHints);
}

std::shared_ptr<IRenderMethod> TriMeshRender::makeMethod(RenderMethod method, bool created)
{
    std::shared_ptr<TriRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        made = std::make_shared<RMDisplayList2>();
        m_drawer->addHint(GlTrimesh::HintDisplayList);
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        if (method == RM_VBO && m_mesh && m_mesh->exist("__UseRenderSpace__") &&
            m_mesh->valueBool("__UseRenderSpace__")) {
            if (created)
                qDebug("CreateTriRender.A");
            m_spaceMethod = std::make_shared<TriVBOSpace>(m_mesh);
            made = m_spaceMethod;
        } else {
            made = std::make_shared<RMVBO2>(method == RM_VBO);
        }
        m_drawer->addHint(GlTrimesh::HintBufferObject);
        m_drawer->bufferUsage = method == RM_VBO ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for triangle meshes, and without a method
        // the mesh would never be drawn.
        made = std::make_shared<RMGeneric2>();
        break;
    }
    if (made != m_spaceMethod)
        m_spaceMethod.reset();
    made->setDrawer(m_drawer.get());
    made->setTriMesh(m_mesh);
    return made;
}

void TriMeshRender::drawDebug()
{
    m_debugMethod->setRenderMode(m_mode);
    m_debugMethod->draw();
}

void TriMeshRender::dirtyMethods()
{
    std::shared_ptr<SpaceMap> map = TriMeshSpaceMap(m_mesh);
    if (!map) {
        // The space method is the current one: dirtying it rebuilds every space at the next
        // draw, in the buffers it has.
        MethodRender::dirtyMethods();
        m_debugMethod->dirtyRender();
        return;
    }
    if (map->size() <= 1 || !m_mesh || !m_mesh->exist("__DirtySpaceRender__"))
        return;
    const int how = m_mesh->valueInt("__DirtySpaceRender__");
    m_mesh->removePara("__DirtySpaceRender__");
    const QByteArray name = m_mesh->getName().toUtf8();
    switch (how) {
    case 1:
        qDebug("TriMesh.DirtyRender.Recreate.All=%s", name.constData());
        // The next draw makes new ones from the spaces as they are then.
        m_spaceMethod.reset();
        dropMethod();
        break;
    case 2:
    case 3:
        if (m_spaceMethod) {
            qDebug(how == 2 ? "TriMesh.DirtyRender.Update.All=%s" : "TriMesh.DirtyRender.Local=%s", name.constData());
            m_spaceMethod->freeDirtySpaces();
        }
        break;
    default:
        break;
    }
}

bool TriMeshRender::renderSelectedFace()
{
    CTriMesh *mesh = m_drawer->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedFace, true);
    if (mesh->has_face_status()) {
        for (OpenMesh::FaceHandle f : mesh->faces()) {
            const auto &s = mesh->status(f);
            if (!s.selected() || s.deleted())
                continue;
            for (OpenMesh::VertexHandle v : mesh->fv_range(f))
                glVertex3fv(mesh->point(v).data());
        }
    }
    EndSelectionOverlay();
    return true;
}

bool TriMeshRender::renderSelectedVert()
{
    CTriMesh *mesh = m_drawer->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedVertex, false);
    if (mesh->has_vertex_status()) {
        for (OpenMesh::VertexHandle v : mesh->vertices()) {
            const auto &s = mesh->status(v);
            if (s.selected() && !s.deleted())
                glVertex3fv(mesh->point(v).data());
        }
    }
    EndSelectionOverlay();
    return true;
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
