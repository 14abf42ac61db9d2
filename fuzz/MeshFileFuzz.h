#pragma once
// The mesh file readers on hostile files: the input is written under the given ending and read
// into a mesh that already holds a marker triangle. A refused file must leave the marker; a read
// one must hold faces whose corners are vertices of the mesh.
#include "FuzzSupport.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "mesh/MeshFileFormats.h"

namespace zyfuzz {

// What was read is written in the same format (with the colours it had) and read again: the same
// faces come back, and in OFF the same vertex colours.
inline void readWriteRead(core::Mesh &mesh, const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != QLatin1String("off") && suffix != QLatin1String("obj") && suffix != QLatin1String("stl") &&
        suffix != QLatin1String("ply"))
        return;
    static const QString folder = quietFolder(QStringLiteral("mesh-again"));
    const QString again = folder + QStringLiteral("/again.") + suffix;
    using namespace core::meshfile;
    const bool colours = mesh.vert.IsColorEnabled();
    const int written = core::MeshFileExporter::save(mesh, again.toUtf8().constData(),
                                                     IoVertCoord | IoFaceIndex | (colours ? IoVertColor : 0), true);
    if (written != 0)
        return;
    core::Mesh back;
    back.addPara("UseProgress", false);
    require(core::MeshFileImporter::openMesh(back, again.toUtf8().constData()) == 0, "a written mesh file reads back");
    require(back.numFace() == mesh.numFace(), "a written mesh file reads back with its faces");
    if (suffix != QLatin1String("off") || !colours || !back.vert.IsColorEnabled() || back.vert.size() != mesh.vert.size() ||
        mesh.liveVertexCount() != mesh.vert.size())
        return;
    for (size_t i = 0; i < mesh.vert.size(); ++i)
        require(back.vert[i].C() == mesh.vert[i].C(), "OFF vertex colours survive write and read");
}

inline void readMeshFile(const QString &name, const std::uint8_t *data, std::size_t size)
{
    static const QString folder = quietFolder(QStringLiteral("mesh"));
    const QString path = folder + QLatin1Char('/') + name;
    writeFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    core::Mesh mesh;
    mesh.addPara("UseProgress", false);
    mesh.addVertex(std::vector<core::Point3f>{{7, 8, 9}, {1, 0, 0}, {0, 1, 0}});
    mesh.addFace(std::vector<int>{0, 1, 2});
    const int code = core::MeshFileImporter::openMesh(mesh, path.toUtf8().constData());
    auto &vert = mesh.getVertexList();
    if (code != 0) {
        require(vert.size() == 3 && mesh.getFaceList().size() == 1 && vert[0].P() == core::Point3f(7, 8, 9),
                "a refused file leaves the mesh");
        return;
    }
    for (auto &f : mesh.getFaceList())
        for (int j = 0; j < 3; ++j)
            require(f.V(j) && f.V(j) >= vert.data() && f.V(j) < vert.data() + vert.size(), "face corners are vertices");
    readWriteRead(mesh, name);
}

}  // namespace zyfuzz
