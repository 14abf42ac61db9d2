#include "renderers/ZyMeshRender.h"
#include "mesh/ZyMesh.h"

namespace core {

RenderMethod ZyMeshRender::DefaultRenderMethod = RM_VBO;

ZyMeshRender::ZyMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
    m_mode.colorMode = CMPerMesh;
}

// The mesh is drawn by its render methods, which come with the mesh drawing.
bool ZyMeshRender::render(core::RenderInfo *)
{
    return false;
}

ZyMeshRender::~ZyMeshRender() = default;

void ZyMeshRender::setDrawable(Drawable *drawable)
{
    m_drawable = drawable;
    m_mesh = dynamic_cast<ZyMesh *>(drawable);
}

void ZyMeshRender::dirtyRender()
{
    ++m_dirtyRenderCount;
    DrawableRender::dirtyRender();
}

} // namespace core
