/*
 * Ties an index mesh to its render state; m_mesh is null when the drawable is not a ZyMesh, and
 * DefaultRenderMethod is read at construction only.
 */
#include "mesh/ZyMeshRender.h"
#include "mesh/ZyMesh.h"

namespace core {

RenderMethod ZyMeshRender::DefaultRenderMethod = RM_VBO;

ZyMeshRender::ZyMeshRender()
{
    m_mode.renderMethod = DefaultRenderMethod;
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
