#include "mesh/MeshIO.h"
#include "mesh/Mesh.h"

namespace core {

bool MeshIO::gSaveSpecialAttrib = false;

bool MeshIO::readMesh(const QString &fileName, Mesh &mesh, int, const std::shared_ptr<UMExpandInfo> &,
                      bool useProgress)
{
    mesh.addPara("UseProgress", useProgress);
    // No format has a reader yet: every file is one the reader does not know.
    (void)fileName;
    return false;
}

} // namespace core
