#include "renderers/MethodRender.h"
#include "renderers/RenderMethod.h"
#include "scene/Drawable.h"
#include "scene/DrawableUtil.h"
#include <GL/gl.h>
#include <QDebug>
#include <QMutexLocker>

namespace core {

MethodRender::MethodRender() : m_released(std::make_unique<ReleasedMethods>())
{
    m_mode.colorMode = CMPerMesh;
}

MethodRender::~MethodRender()
{
    m_method.reset();
}

void MethodRender::setRenderMethod(RenderMethod method)
{
    if (method == m_mode.renderMethod && m_method)
        return;
    QMutexLocker lock(&m_createMutex);
    DrawableRender::setRenderMethod(method);
    m_released->release(std::move(m_method));
    m_method.reset();
    const ColorMode color = exist("ColorMode") ? ColorMode(valueInt("ColorMode")) : CMPerMesh;
    m_method = makeMethod(method);
    setColorMode(color);
}

void MethodRender::free()
{
    if (!m_method)
        return;
    m_released->release(std::move(m_method));
    m_method.reset();
    DrawableRender::dirtyRender();
}

bool MethodRender::render(RenderInfo *)
{
    if (m_mode.drawMode == DMNone || !hasMesh())
        return false;
    if (DrawableUtil::IsEnableDirtyRender(m_drawable)) {
        m_faceCount = meshFaceCount();
        if (!meshHasVertices())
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
        qDebug("Mesh(%s).Face=0, But DrawMode != DMPoints.", qPrintable(meshName()));
    if (m_mode.drawMode == DMSmooth)
        m_method->draw();
    glPopMatrix();
    return true;
}

void MethodRender::dirtyRender()
{
    ++m_dirtyRenderCount;
    if (!m_drawable || !DrawableUtil::IsEnableDirtyRender(m_drawable) || !dirtyReachesMethod())
        return;
    QMutexLocker lock(&m_dirtyMutex);
    DrawableRender::dirtyRender();
    if (m_method)
        m_method->dirtyRender();
}

void MethodRender::setColorMode(ColorMode mode)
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
