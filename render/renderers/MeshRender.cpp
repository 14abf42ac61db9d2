/*
 * Draws a mesh through a replaceable back-end, keeping the debug back-end and any
 * space-partitioned one on the same mesh. setDrawable passes the mesh to back-ends that already
 * exist and makeMethod passes it to one made later, so either order of calls binds it. All of them
 * are given a raw pointer to m_glTrimesh, which has to outlive them. Dirty requests mark whole
 * back-ends, or go through ApplySpaceRequest when the mesh has a space map.
 */
#include "renderers/MeshRender.h"
#include "mesh/Mesh.h"
#include "spatial/SpacePartition.h"
#include "meshproc/MeshFilter.h"
#include "renderers/GlMeshDrawer.h"
#include "renderers/GlTrimesh.h"
#include "renderers/RMVBO.h"
#include "renderers/RenderMethod.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QDebug>

namespace core {

RenderMethod MeshRender::DefaultRenderMethod = RM_VBO;

MeshRender::MeshRender() : m_glTrimesh(std::make_shared<GlTrimesh>())
{
    m_debugMethod = std::make_shared<RMDebug>(DMPoints);
    m_debugMethod->setGlTrimesh(m_glTrimesh.get());
    m_mode.renderMethod = DefaultRenderMethod;
    // Called from this constructor's body, so virtual calls on the way reach MeshRender's own
    // overrides. The drawing object must exist by now; no mesh is set yet, so a back-end made here
    // starts with a null one.
    setRenderMethod(DefaultRenderMethod);
}

MeshRender::~MeshRender()
{
    // The back-ends go before the drawing object they point to. Left to the implicit order,
    // m_glTrimesh would be destroyed before m_debugMethod, declared above it, and before the
    // inherited m_method.
    m_spaceMethod.reset();
    m_debugMethod.reset();
    m_method.reset();
    m_glTrimesh->mesh = nullptr;
}

bool MeshRender::IsNvidia()
{
    return IViewer::gIsNvidia();
}

void MeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    // A drawable that is not a mesh gives null, which the back-ends below then receive in place of
    // their former mesh.
    m_mesh = drawable && drawable->isMesh() ? static_cast<Mesh *>(drawable) : nullptr;
    if (!drawable)
        return;
    if (m_method)
        m_method->setMesh(m_mesh);
    m_debugMethod->setMesh(m_mesh);
    m_glTrimesh->mesh = m_mesh;
}

std::shared_ptr<IRenderMethod> MeshRender::makeMethod(RenderMethod method, bool)
{
    std::shared_ptr<IRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        // Read only while a back-end is being made, so a later change of the parameter waits for
        // the next one. m_spaceMethod keeps the same object that is returned, for the per-space
        // updates in dirtyMethods.
        if (m_mesh && m_mesh->exist("__UseRenderSpace__") && m_mesh->valueBool("__UseRenderSpace__")) {
            qDebug("CreateRender.A");
            m_spaceMethod = std::make_shared<DisplayListSpace>(m_mesh);
            made = m_spaceMethod;
        } else {
            made = std::make_shared<RMDisplayList>();
        }
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        made = std::make_shared<RMVBO>(method == RM_VBO);
        break;
    case RM_ARRAY:
        made = std::make_shared<RMArray>();
        break;
    default:
        made = std::make_shared<RMGeneric>();
        break;
    }
    AddMethodHints(*m_glTrimesh, method);
    made->setGlTrimesh(m_glTrimesh.get());
    made->setMesh(m_mesh);
    return made;
}

bool MeshRender::prepareUpload()
{
    const std::shared_ptr<RMVBO> buffers = std::dynamic_pointer_cast<RMVBO>(m_method);
    return buffers && buffers->prepareUpload();
}

void MeshRender::clearMethodHints()
{
    m_glTrimesh->clearHint(MethodHintBits);
}

void MeshRender::methodChosen(RenderMethod method)
{
    addPara("RenderMethod", int(method));
}

void MeshRender::colorModeChanged(ColorMode)
{
    // Per-vertex colours are filled from the mesh colour when they are switched on.
    if (m_mesh && !m_mesh->getMeshFilter()->isVertexColorEnabled()) {
        m_mesh->getMeshFilter()->enableVertexColor(true);
        m_mesh->setColor(m_mesh->getColor());
    }
}

void MeshRender::reportNoFaces()
{
    // The mark sits on the mesh, so a second render object of the same mesh stays silent too. Its
    // presence counts, not its value.
    if (m_mesh->exist("DrawError"))
        return;
    MethodRender::reportNoFaces();
    m_mesh->addPara("DrawError", 1);
}

void MeshRender::drawMethods()
{
    // The value picks the primitive kind: 1 points, 2 lines, 3 fill. With 3 and no other
    // parameter, filled faces are drawn with factor -1 and units 0, which lowers their depth.
    const int offset = m_mesh->exist("PolygonOffset") ? m_mesh->valueInt("PolygonOffset") : 0;
    GLenum offsetCap = 0;
    if (offset != 0) {
        const float factor = m_mesh->exist("PolyOffsetFactor") ? m_mesh->value("PolyOffsetFactor").toFloat() : -1.0f;
        const float units = m_mesh->exist("PolyOffsetUnits") ? m_mesh->value("PolyOffsetUnits").toFloat() : 0.0f;
        offsetCap = offset == 1 ? GL_POLYGON_OFFSET_POINT
                  : offset == 2 ? GL_POLYGON_OFFSET_LINE
                  : offset == 3 ? GL_POLYGON_OFFSET_FILL
                                : 0;
        if (offsetCap)
            glEnable(offsetCap);
        glPolygonOffset(factor, units);
    }
    MethodRender::drawMethods();
    if (offsetCap)
        glDisable(offsetCap);
}

void MeshRender::drawDebug()
{
    m_debugMethod->setRenderMode(m_mode);
    m_debugMethod->draw();
}

void MeshRender::dirtyMethods()
{
    std::shared_ptr<SpaceMap> map = SpacePartition::FindSpaceMap(m_mesh);
    if (!map) {
        if (m_spaceMethod)
            m_spaceMethod->dirtyRender();
        MethodRender::dirtyMethods();
        m_debugMethod->dirtyRender();
        return;
    }
    // The first callback clears both references to a partitioned back-end; the second dereferences
    // m_spaceMethod, whose presence is passed in just before them.
    ApplySpaceRequest(
        m_mesh, map->size(), "Mesh", meshName().toLocal8Bit(), m_spaceMethod != nullptr,
        [this] {
            // Dropped here, freed by the next draw; that draw makes new ones from the spaces.
            m_spaceMethod.reset();
            dropMethod();
        },
        [this] { m_spaceMethod->updateDirtySpaces(); });
}

int MeshRender::meshFaceCount() const
{
    return int(m_mesh->liveFaceCount());
}

bool MeshRender::meshHasVertices() const
{
    return m_mesh->isValid();
}

QString MeshRender::meshName() const
{
    return m_mesh ? m_mesh->getName() : QString();
}

bool MeshRender::renderSelectedFace()
{
    Mesh *mesh = m_glTrimesh->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedFace, true);
    for (TFace &f : mesh->face) {
        // A face is rejected before any of its vertices is sent, so the stream stays a multiple of
        // three and later triangles keep their own corners.
        if (f.IsD() || !f.IsS() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        for (int j = 0; j < 3; ++j)
            glVertex3fv(f.P(j).V());
    }
    EndSelectionOverlay();
    return true;
}

bool MeshRender::renderSelectedVert()
{
    Mesh *mesh = m_glTrimesh->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedVertex, false);
    for (TVertex &v : mesh->vert) {
        if (!v.IsD() && v.IsS())
            glVertex3fv(v.P().V());
    }
    EndSelectionOverlay();
    return true;
}

} // namespace core
