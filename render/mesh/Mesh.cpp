#include "mesh/Mesh.h"

namespace core {

Mesh::Mesh()
{
    m_isMesh = true;
    m_isTriMesh = false;
    addPara("ClassName", QString("Mesh"));
}

Mesh::~Mesh() = default;

} // namespace core
