#include "renderers/TriMeshRender.h"
#include "mesh/CTriMesh.h"
#include "renderers/TriMeshMethods.h"
#include "scene/Document.h"
#include "scene/DrawableUtil.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutexLocker>

namespace core {

RenderMethod TriMeshRender::DefaultRenderMethod = RM_VBO;

TriMeshRender::TriMeshRender() : m_released(std::make_unique<ReleasedMethods>())
{
    m_mode.renderMethod = DefaultRenderMethod;
    m_mode.colorMode = CMPerMesh;
    setRenderMethod(DefaultRenderMethod);
}

TriMeshRender::~TriMeshRender()
{
    m_method.reset();
}

void TriMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<CTriMesh *>(drawable);
    if (m_mesh && m_method)
        m_method->setTriMesh(m_mesh);
}

void TriMeshRender::setRenderMethod(RenderMethod method)
{
    if (method == m_mode.renderMethod && m_method)
        return;
    QMutexLocker lock(&m_createMutex);
    DrawableRender::setRenderMethod(method);
    m_released->release(std::move(m_method));
    m_method.reset();
    const ColorMode color = exist("ColorMode") ? ColorMode(valueInt("ColorMode")) : CMPerMesh;
    switch (method) {
    case RM_DISPLAYLIST:
        m_method = std::make_shared<RMDisplayList2>();
        break;
    case RM_VBO:
    case RM_VBO_DYNAMIC:
        m_method = std::make_shared<RMVBO2>(method == RM_VBO);
        break;
    default:
        // Also RM_ARRAY: there are no client arrays for triangle meshes, and without a method
        // the mesh would never be drawn.
        m_method = std::make_shared<RMGeneric2>();
        break;
    }
    m_method->setTriMesh(m_mesh);
    setColorMode(color);
}

void TriMeshRender::free()
{
    if (!m_method)
        return;
    m_released->release(std::move(m_method));
    m_method.reset();
    DrawableRender::dirtyRender();
}

bool TriMeshRender::render(RenderInfo *)
{
    if (m_mode.drawMode == DMNone || !m_mesh)
        return false;
    if (DrawableUtil::IsEnableDirtyRender(m_mesh)) {
        m_faceCount = int(m_mesh->n_faces());
        if (!m_mesh->isValid())
            return false;
    }
    if (!m_method) {
        setRenderMethod(m_mode.renderMethod);
        return false;
    }
    QMutexLocker create(&m_createMutex);
    QMutexLocker color(&m_colorMutex);
    QMutexLocker dirty(&m_dirtyMutex);
    m_released->freeAll();
    glPushMatrix();
    if (m_faceCount == 0 && m_mode.drawMode != DMPoints)
        qDebug("Mesh(%s).Face=0, But DrawMode != DMPoints.", qPrintable(m_mesh->getName()));
    if (m_mode.drawMode == DMSmooth)
        m_method->draw();
    glPopMatrix();
    return true;
}

void TriMeshRender::dirtyRender()
{
    ++m_dirtyRenderCount;
    if (!m_drawable || !m_drawable->getDocument() || !DrawableUtil::IsEnableDirtyRender(m_drawable))
        return;
    IViewer *viewer = m_drawable->getDocument()->getViewer();
    if (!viewer || !viewer->isGLInitialized())
        return;
    QMutexLocker lock(&m_dirtyMutex);
    DrawableRender::dirtyRender();
    if (m_method)
        m_method->dirtyRender();
}

void TriMeshRender::setColorMode(ColorMode mode)
{
    if (mode == m_mode.colorMode)
        return;
    {
        QMutexLocker lock(&m_colorMutex);
        m_mode.colorMode = mode;
        addPara("ColorMode", int(mode));
    }
    dirtyRender();
}

} // namespace core
