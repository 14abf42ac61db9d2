#include "mesh/Mesh.h"

namespace core {

Mesh::Mesh()
{
    m_isMesh = true;
    m_isTriMesh = false;
    m_mask.owner = this;
    addPara("ClassName", QString("Mesh"));
}

Mesh::~Mesh() = default;

} // namespace core
