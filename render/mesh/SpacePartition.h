#pragma once
#include "foundation/RenderExport.h"
#include <QString>

namespace core {
class Mesh;
}

// The space-partition render data of meshes. A mesh is not split into spaces yet, so there
// is nothing to mark.
class ZY_RENDER_EXPORT SpacePartition
{
public:
    static void DirtySpaceMapRender(core::Mesh *mesh, const QString &reason);
};
