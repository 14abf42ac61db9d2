#include "renderers/TriMeshRender.h"
#include "mesh/CTriMesh.h"

namespace core {

RenderMethod TriMeshRender::DefaultRenderMethod = RM_VBO;

TriMeshRender::TriMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
    m_mode.colorMode = CMPerMesh;
}

// The mesh is drawn by its render methods, which come with the mesh drawing.
bool TriMeshRender::render(RenderInfo *)
{
    return false;
}

TriMeshRender::~TriMeshRender() = default;

void TriMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<CTriMesh *>(drawable);
}

void TriMeshRender::dirtyRender()
{
    QMutexLocker lock(&m_mutex);
    ++m_dirtyRenderCount;
    DrawableRender::dirtyRender();
}

void TriMeshRender::setColorMode(ColorMode mode)
{
    if (mode == m_mode.colorMode)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_mode.colorMode = mode;
        addPara("ColorMode", int(mode));
    }
    dirtyRender();
}

} // namespace core
