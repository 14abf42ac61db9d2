#pragma once
// A drawable seen as either mesh kind, through its kind flags. Plain pointers: the drawable need
// not be held by a shared pointer (asMesh and asTriMesh need one).
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"

namespace core {

inline Mesh *editableMeshOf(Drawable *drawable)
{
    return drawable && drawable->isMesh() ? dynamic_cast<Mesh *>(drawable) : nullptr;
}

inline CTriMesh *triMeshOf(Drawable *drawable)
{
    return drawable && drawable->isTriMesh() ? dynamic_cast<CTriMesh *>(drawable) : nullptr;
}

} // namespace core
