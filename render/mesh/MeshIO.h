#pragma once
#include "foundation/RenderExport.h"
#include <QString>
#include <memory>

namespace core {

class Mesh;

// Optional extra information of the toolkit's own mesh format.
class ZY_RENDER_EXPORT UMExpandInfo
{
public:
    virtual ~UMExpandInfo();
};

// Mesh files by extension.
class ZY_RENDER_EXPORT MeshIO
{
public:
    // Reads the file into the mesh; false when it is missing, of an unknown format or unreadable.
    static bool readMesh(const QString &fileName, Mesh &mesh, int updateMask,
                         const std::shared_ptr<UMExpandInfo> &info, bool useProgress);
};

} // namespace core
