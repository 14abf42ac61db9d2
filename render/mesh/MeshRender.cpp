#include "mesh/MeshRender.h"

namespace core {

MeshRender::MeshRender() = default;
MeshRender::~MeshRender() = default;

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
