#pragma once
// Mesh files by the end of their path: PLY (and .zyc), STL, OFF, OBJ, VMI and ASC in, PLY,
// STL, OFF and OBJ out. Paths are UTF-8 bytes. A failed read leaves the mesh as it was.
#include "foundation/RenderExport.h"
#include <QString>
#include <atomic>
#include <functional>

namespace core {

class Mesh;

// The steps of a read that follow the file's own pass (whose progress the reader reports); a
// reader's caller is told as each begins, on the reading thread.
enum class MeshReadStep { Merge, Build, Update };
using MeshReadSteps = std::function<void(MeshReadStep)>;

class ZY_RENDER_EXPORT MeshFileImporter
{
public:
    // The reader of the last open: 0 none, 1 PLY, 2 STL, 3 OFF, 4 OBJ, 5 VMI or ASC.
    static std::atomic<int> LastType;

    // The reader's code, 0 on success; loadMask receives what the file held. With merged given,
    // vertices at exactly equal positions are merged before the mesh is built, with the mesh
    // that Mesh::removeDuplicateVertex (no update) would leave, and their number stored there.
    static int open(Mesh &mesh, const char *path, int &loadMask, int *merged = nullptr,
                    const MeshReadSteps &steps = nullptr);
    // open, then per-vertex colours switched on when the file had them.
    static int openMesh(Mesh &mesh, const char *path, int *merged = nullptr, const MeshReadSteps &steps = nullptr);
    static QString errorMsg(int code);
};

class ZY_RENDER_EXPORT MeshFileExporter
{
public:
    // The kind of the last save: 0 none, 1 PLY, 2 STL, 3 OFF, 4 OBJ.
    static std::atomic<int> LastType;

    static int save(Mesh &mesh, const char *path, int mask, bool colors255);
    // save with mask 0 and the mesh's "ObjVertColor255" parameter.
    static int saveMesh(Mesh &mesh, const char *path);
    static QString errorMsg(int code);
};

// Points (and, when every point line has them, normals) of a blank-separated point list; the
// mesh is emptied first when the file opens.
ZY_RENDER_EXPORT void readAscPointCloud(const QString &path, Mesh &mesh);

} // namespace core
