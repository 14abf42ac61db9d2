#include "renderers/MeshRender.h"
#include "mesh/Mesh.h"
#include "spatial/SpacePartition.h"
#include "meshproc/MeshFilter.h"
#include "renderers/GlTrimesh.h"
#include "renderers/MethodRender.h"
#include "renderers/RMVBO.h"
#include "renderers/RenderMethod.h"
#include "scene/Document.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>

namespace core {

RenderMethod MeshRender::DefaultRenderMethod = RM_VBO;

namespace {
constexpr int kMethodHints = GlTrimesh::HintBufferObject | GlTrimesh::HintDisplayList | GlTrimesh::HintVertexArray;

QString meshName(Mesh *mesh)
{
    return mesh ? mesh->getName() : QString();
}
} // namespace

MeshRender::MeshRender()
    : m_glTrimesh(std::make_shared<GlTrimesh>()), m_released(std::make_unique<ReleasedMethods>())
{
    m_debugMethod = std::make_shared<RMDebug>(DMPoints);
    m_debugMethod->setGlTrimesh(m_glTrimesh.get());
    m_mode.renderMethod = DefaultRenderMethod;
    m_mode.colorMode = CMPerMesh;
    setRenderMethod(DefaultRenderMethod);
}

MeshRender::~MeshRender()
{
    m_spaceMethod.reset();
    m_debugMethod.reset();
    m_renderMethodObject.reset();
    m_glTrimesh->mesh = nullptr;
}

bool MeshRender::IsNvidia()
{
    return IViewer::gIsNvidia();
}

void MeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = drawable && drawable->isMesh() ? static_cast<Mesh *>(drawable) : nullptr;
    if (!drawable)
        return;
    if (m_renderMethodObject)
        m_renderMethodObject->setMesh(m_mesh);
    m_debugMethod->setMesh(m_mesh);
    m_glTrimesh->mesh = m_mesh;
}

std::shared_ptr<IRenderMethod> MeshRender::makeMethod(RenderMethod method)
{
    std::shared_ptr<IRenderMethod> made;
    switch (method) {
    case RM_DISPLAYLIST:
        if (m_mesh && m_mesh->exist("__UseRenderSpace__") && m_mesh->valueBool("__UseRenderSpace__")) {
            qDebug("CreateRender.A");
            m_spaceMethod = std::make_shared<DisplayListSpace>(m_mesh);
            made = m_spaceMethod;
        } else {
            made = std::make_shared<RMDisplayList>();
        }
        m_glTrimesh->addHint(GlTrimesh::HintDisplayList);
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        made = std::make_shared<RMVBO>(method == RM_VBO);
        m_glTrimesh->addHint(GlTrimesh::HintBufferObject);
        m_glTrimesh->bufferUsage = method == RM_VBO ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
        break;
    case RM_ARRAY:
        made = std::make_shared<RMArray>();
        m_glTrimesh->addHint(GlTrimesh::HintVertexArray);
        break;
    default:
        made = std::make_shared<RMGeneric>();
        break;
    }
    made->setGlTrimesh(m_glTrimesh.get());
    made->setMesh(m_mesh);
    return made;
}

void MeshRender::createRender(const RenderMethod &method)
{
    QMutexLocker lock(&m_createMutex);
    addPara("RenderMethod", int(method));
    std::shared_ptr<IRenderMethod> old = m_renderMethodObject;
    m_renderMethodObject = makeMethod(method);
    m_released->release(std::move(old));
}

void MeshRender::setRenderMethod(RenderMethod method)
{
    if (method == m_mode.renderMethod && m_renderMethodObject)
        return;
    QMutexLocker lock(&m_createMutex);
    DrawableRender::setRenderMethod(method);
    m_glTrimesh->clearHint(kMethodHints);
    m_released->release(std::move(m_renderMethodObject));
    m_renderMethodObject.reset();
    const ColorMode color = exist("ColorMode") ? ColorMode(valueInt("ColorMode")) : CMPerMesh;
    addPara("RenderMethod", int(method));
    m_renderMethodObject = makeMethod(method);
    setColorMode(color);
}

void MeshRender::setColorMode(ColorMode mode)
{
    if (mode == m_mode.colorMode)
        return;
    QMutexLocker lock(&m_colorMutex);
    m_mode.colorMode = mode;
    addPara("ColorMode", int(mode));
    // Per-vertex colours are filled from the mesh colour when they are switched on.
    if (m_mesh && !m_mesh->getMeshFilter()->isVertexColorEnabled()) {
        m_mesh->getMeshFilter()->enableVertexColor(true);
        m_mesh->setColor(m_mesh->getColor());
    }
    dirtyRender();
}

bool MeshRender::hasRender() const
{
    return m_renderMethodObject != nullptr;
}

std::shared_ptr<IRenderMethod> MeshRender::renderMethodObject() const
{
    return m_renderMethodObject;
}

void MeshRender::free()
{
    if (!m_renderMethodObject)
        return;
    m_released->release(std::move(m_renderMethodObject));
    m_renderMethodObject.reset();
    DrawableRender::dirtyRender();
}

bool MeshRender::render(RenderInfo *)
{
    if (m_mode.drawMode == DMNone || !m_mesh)
        return false;
    if (DrawableUtil::IsEnableDirtyRender(m_mesh)) {
        m_faceCount = int(m_mesh->liveFaceCount());
        if (!m_mesh->isValid())
            return false;
    }
    if (!m_renderMethodObject) {
        setRenderMethod(m_mode.renderMethod);
        return false;
    }
    QMutexLocker create(&m_createMutex);
    QMutexLocker color(&m_colorMutex);
    QMutexLocker dirty(&m_dirtyMutex);
    m_released->freeAll();
    glPushMatrix();
    if (m_faceCount == 0 && m_mode.drawMode != DMPoints && !m_mesh->exist("DrawError")) {
        qDebug("Mesh(%s).Face=0, But DrawMode != DMPoints.", qPrintable(meshName(m_mesh)));
        m_mesh->addPara("DrawError", 1);
    }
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
    if (m_mode.drawMode == DMSmooth) {
        m_renderMethodObject->draw();
    } else {
        m_debugMethod->setRenderMode(m_mode);
        m_debugMethod->draw();
    }
    if (offsetCap)
        glDisable(offsetCap);
    glPopMatrix();
    return true;
}

void MeshRender::dirtyRender()
{
    ++m_dirtyCount;
    if (!m_drawable || !m_drawable->getDocument() || !DrawableUtil::IsEnableDirtyRender(m_drawable))
        return;
    IViewer *viewer = m_drawable->getDocument()->getViewer();
    if (!viewer || !viewer->isGLInitialized())
        return;
    QMutexLocker lock(&m_dirtyMutex);
    std::shared_ptr<SpaceMap> map = SpacePartition::FindSpaceMap(m_mesh);
    if (!map) {
        if (m_spaceMethod)
            m_spaceMethod->dirtyRender();
        DrawableRender::dirtyRender();
        if (m_renderMethodObject)
            m_renderMethodObject->dirtyRender();
        m_debugMethod->dirtyRender();
        return;
    }
    if (map->size() <= 1 || !m_mesh || !m_mesh->exist("__DirtySpaceRender__"))
        return;
    const int how = m_mesh->valueInt("__DirtySpaceRender__");
    m_mesh->removePara("__DirtySpaceRender__");
    switch (how) {
    case 1:
        qDebug("Mesh.DirtyRender.Recreate.All=%s", qPrintable(meshName(m_mesh)));
        // Dropped here, freed by the next draw; that draw makes new ones from the spaces.
        m_released->release(std::move(m_renderMethodObject));
        m_spaceMethod.reset();
        m_renderMethodObject.reset();
        break;
    case 2:
        if (m_spaceMethod) {
            qDebug("Mesh.DirtyRender.Update.All=%s", qPrintable(meshName(m_mesh)));
            m_spaceMethod->updateDirtySpaces();
        }
        break;
    case 3:
        if (m_spaceMethod) {
            qDebug("Mesh.DirtyRender.Local=%s", qPrintable(meshName(m_mesh)));
            m_spaceMethod->updateDirtySpaces();
        }
        break;
    default:
        break;
    }
}


bool MeshRender::renderSelectedFace()
{
    Mesh *mesh = m_glTrimesh->mesh;
    if (!mesh)
        return false;
    BeginSelectionOverlay(DrawableUtil::ColorSelectedFace, true);
    for (TFace &f : mesh->face) {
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
