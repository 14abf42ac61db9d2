#include "mesh/MeshRender.h"
#include "viewer/IViewer.h"

namespace core {

MeshRender::MeshRender()
{
    m_mode.renderMethod = RM_VBO;
    m_mode.colorMode = CMPerMesh;
}

MeshRender::~MeshRender() = default;

bool MeshRender::IsNvidia()
{
    return IViewer::gIsNvidia();
}

// The mesh is drawn by its render methods, which come with the mesh drawing.
bool MeshRender::render(RenderInfo *)
{
    return false;
}

void MeshRender::setColorMode(ColorMode mode)
{
    if (mode == m_mode.colorMode)
        return;
    DrawableRender::setColorMode(mode);
}

void MeshRender::dirtyRender()
{
    ++m_dirtyCount;
    DrawableRender::dirtyRender();
}

} // namespace core
