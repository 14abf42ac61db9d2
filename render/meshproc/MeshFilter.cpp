#include "meshproc/MeshFilter.h"
#include "mesh/Mesh.h"

namespace core {

void MeshFilter::enableFaceFFAdjacency(bool on)
{
    on ? m_owner->face.EnableFFAdjacency() : m_owner->face.DisableFFAdjacency();
}

void MeshFilter::enableFaceVFAdjacency(bool on)
{
    on ? m_owner->face.EnableVFAdjacency() : m_owner->face.DisableVFAdjacency();
}

void MeshFilter::enableVertexVFAdjacency(bool on)
{
    on ? m_owner->vert.EnableVFAdjacency() : m_owner->vert.DisableVFAdjacency();
}

void MeshFilter::enableVertexColor(bool on)
{
    on ? m_owner->vert.EnableColor() : m_owner->vert.DisableColor();
}

bool MeshFilter::isVertexColorEnabled() const
{
    return m_owner->vert.IsColorEnabled();
}

} // namespace core
