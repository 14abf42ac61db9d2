#include "mesh/CTriMesh.h"

namespace core {

CTriMesh::CTriMesh()
{
    m_isTriMesh = true;
    m_isMesh = false;
}

CTriMesh::~CTriMesh() = default;

} // namespace core
