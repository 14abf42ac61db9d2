#include "renderers/DrawableRender.h"
#include <QOpenGLContext>
#include <GL/gl.h>

namespace core {

DrawableRender::DrawableRender()
{
    m_material.setColor(173.0 / 255.0, 173.0 / 255.0, 173.0 / 255.0);
    m_material.setOpacity(1.0);
}

DrawableRender::~DrawableRender() = default;

void DrawableRender::free()
{
    if (m_mode.renderMethod == RM_DISPLAYLIST && m_displayList != 0 && QOpenGLContext::currentContext())
        glDeleteLists(m_displayList, 1);
    m_displayList = 0;
    m_renderDirty = true;
}

void DrawableRender::dirtyRender()
{
    m_renderDirty = true;
}

void DrawableRender::setColorMode(ColorMode mode)
{
    m_mode.colorMode = mode;
    dirtyRender();
}

void DrawableRender::setRenderMethod(RenderMethod method)
{
    m_mode.renderMethod = method;
}

void DrawableRender::setColor(const Color4<float> &color)
{
    m_material.setColor(color[0], color[1], color[2]);
    m_material.setOpacity(color[3]);
    dirtyRender();
}

void DrawableRender::setMaterial(const MaterialData &material)
{
    m_material = material;
    dirtyRender();
}

void DrawableRender::toggleBlend(bool blend)
{
    if (blend == m_mode.blend)
        return;
    m_mode.blend = blend;
    dirtyRender();
}

void DrawableRender::togglePartiallyTransparent(bool partially)
{
    m_mode.partiallyTransparent = partially;
    dirtyRender();
}

void DrawableRender::setDrawMode(DrawMode mode)
{
    if (mode == m_mode.drawMode)
        return;
    m_mode.drawMode = mode;
    dirtyRender();
}

} // namespace core
