#pragma once
#include "foundation/RenderExport.h"
#include "mesh/UMExpandInfo.h"
#include <QString>
#include <memory>

namespace core {

class Mesh;

// Mesh files by extension.
class ZY_RENDER_EXPORT MeshIO
{
public:
    // While true, .um files carry only the few attributes other programs read.
    static bool gSaveSpecialAttrib;

    // Reads the file into the mesh; false when it is missing, of an unknown format or unreadable.
    static bool readMesh(const QString &fileName, Mesh &mesh, int updateMask,
                         const std::shared_ptr<UMExpandInfo> &info, bool useProgress);
};

} // namespace core
