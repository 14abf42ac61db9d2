#include "MeshFile.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include <QCoreApplication>
#include <QFileInfo>

namespace meshview {

namespace {

QString meshViewText(const char *text)
{
    return QCoreApplication::translate("ZyMeshView", text);
}

} // namespace

MeshFile readMeshFile(const QString &path, bool withProgress)
{
    MeshFile read;
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    const QString suffix = info.suffix().toLower();
    if (!info.exists()) {
        read.error = meshViewText("Cannot open %1: there is no such file.").arg(name);
    } else if (!info.isFile()) {
        read.error = meshViewText("Cannot open %1: it is not a file.").arg(name);
    } else if (!core::MeshIO::knowInputFormat(suffix)) {
        read.error = meshViewText("Cannot open %1: not a mesh format this viewer reads (STL, PLY, OBJ, OFF, ASC, UM).")
                         .arg(name);
    } else {
        read.mesh = core::MeshIO::openMesh(path, core::MeshIO::ReadControl::renderControl(), withProgress);
        if (!read.mesh)
            read.error = meshViewText("Cannot open %1: the file is damaged or is not a %2 file.")
                             .arg(name, suffix.toUpper());
        else if (!read.mesh->isValid())
            read.error = meshViewText("Cannot open %1: it holds no vertices.").arg(name);
        if (!read.error.isEmpty())
            read.mesh.reset();
    }
    return read;
}

QString meshNameFilter()
{
    return meshViewText("Meshes (*.stl *.ply *.obj *.off *.asc *.um);;All files (*)");
}

} // namespace meshview
