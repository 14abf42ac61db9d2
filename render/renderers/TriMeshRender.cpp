/*
 * Builds the draw back-end of a triangle mesh, decides how much of it a mesh change throws away,
 * and highlights selected faces and vertices. A per-space back-end is held twice, as the current
 * method and as m_spaceMethod, and makeMethod clears the second when it picks another kind.
 * dirtyMethods depends on that: whether m_spaceMethod is set tells it if single spaces can be
 * refreshed.
 */
#include "renderers/TriMeshRender.h"
#include "mesh/CTriMesh.h"
#include "renderers/TriMeshMethods.h"
#include "scene/DrawableUtil.h"
#include <QDebug>

namespace core {

RenderMethod TriMeshRender::DefaultRenderMethod = RM_VBO;

TriMeshRender::TriMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
    setRenderMethod(DefaultRenderMethod);
}

TriMeshRender::~TriMeshRender()
{
    m_spaceMethod.reset();
}

std::shared_ptr<IRenderMethod> TriMeshRender::makeMethod(RenderMethod method, bool created)
{
    std::shared_ptr<TriRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        made = std::make_shared<RMDisplayList2>();
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        // The attribute is tested for existence before its value is read. Only the static buffer
        // mode looks at it, so RM_VBO_DYNAMIC keeps one buffer set for the whole mesh.
        if (method == RM_VBO && m_mesh && m_mesh->exist("__UseRenderSpace__") &&
            m_mesh->valueBool("__UseRenderSpace__")) {
            if (created)
                qDebug("CreateTriRender.A");
            m_spaceMethod = std::make_shared<TriVBOSpace>(m_mesh);
            made = m_spaceMethod;
        } else {
            made = std::make_shared<RMVBO2>(method == RM_VBO);
        }
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for triangle meshes, and without a method
        // the mesh would never be drawn.
        made = std::make_shared<RMGeneric2>();
        break;
    }
    // For a space method both pointers are equal and it stays; any other choice lets the old one
    // go.
    if (made != m_spaceMethod)
        m_spaceMethod.reset();
    return adoptMethod(made, method);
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
    // The last callback dereferences m_spaceMethod, so it may run only while one is set, which the
    // flag passed before the callbacks reports.
    ApplySpaceRequest(
        m_mesh, map->size(), "TriMesh", m_mesh ? m_mesh->getName().toUtf8() : QByteArray(), m_spaceMethod != nullptr,
        [this] {
            // The next draw makes new ones from the spaces as they are then.
            m_spaceMethod.reset();
            dropMethod();
        },
        [this] { m_spaceMethod->freeDirtySpaces(); });
}

bool TriMeshRender::renderSelectedFace()
{
    CTriMesh *mesh = m_drawer->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedFace, true);
    // OpenMesh keeps status as an optional property that must not be read unless it was requested.
    // Without it the overlay stays empty and the result is still true.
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
    // Needs a bound mesh. OpenMesh counts faces marked deleted here until its garbage collection
    // runs.
    return int(m_mesh->n_faces());
}

bool TriMeshRender::meshHasVertices() const
{
    return m_mesh->isValid();
}

} // namespace core
