#pragma once
#include "foundation/RenderExport.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/UMExpandInfo.h"
#include <QString>
#include <memory>

namespace core {

class CTriMesh;
class Mesh;

// Mesh files by extension: ply, zyc (as PLY), stl, off, obj, vmi, asc and um in; ply, stl, off,
// obj and um out. Reads run on a worker thread while the calling thread keeps processing events.
class ZY_RENDER_EXPORT MeshIO
{
public:
    // What a read does to a non-empty mesh afterwards.
    struct ZY_RENDER_EXPORT ReadControl
    {
        bool removeDuplicateVertex = false;
        bool removeDuplicateFace = false;
        bool dirtyNormal = false;
        bool dirtyBounding = false;
        bool dirtyTopology = false;
        bool dirtyAverEdgeLength = false;
        bool dirtyTree = false;
        bool dirtyRender = false;
        bool dirtyNormalSplit = false;
        // openMesh tells it, on the reading thread, as each step after the file's pass begins
        // (Update: what the flags above ask for, adjacency included).
        MeshReadSteps steps;

        // The dirtyMesh bits of flags 2 to 8.
        int dirtyMask() const;

        static ReadControl defaultControl();
        static ReadControl editControl();
        static ReadControl renderControl();
        static ReadControl renderInteractiveControl();
    };

    MeshIO &operator=(const MeshIO &) { return *this; }
    MeshIO &operator=(MeshIO &&) { return *this; }

    // The next read's STL clean-up; every read samples it and sets it back to true.
    static bool isRemoveInvalidData;
    // While true, .um files carry only the few attributes other programs read.
    static bool gSaveSpecialAttrib;
    static void setIsRemoveInvalidData(bool remove) { isRemoveInvalidData = remove; }

    // A new mesh treated by the control; empty when missing, unknown or unreadable.
    static std::shared_ptr<Mesh> openMesh(const QString &fileName, const ReadControl &control, bool useProgress);
    // Reads the file into the mesh; false when it is missing, of an unknown format or unreadable.
    static bool readMesh(const QString &fileName, Mesh &mesh, int updateMask,
                         const std::shared_ptr<UMExpandInfo> &info, bool useProgress);
    static std::shared_ptr<Mesh> readMesh(const QString &fileName, int updateMask,
                                          const std::shared_ptr<UMExpandInfo> &info, bool useProgress);
    // In the calling thread: .um through core::Mesh, everything else through OpenMesh's readers.
    static std::shared_ptr<CTriMesh> readTriMesh(const QString &fileName);

    // Creates the file's folder first; true when written.
    static bool writeMesh(Mesh &mesh, const QString &fileName, const std::shared_ptr<UMExpandInfo> &info);
    // The path as local 8-bit text.
    static bool writeMesh(Mesh &mesh, const char *fileName, const std::shared_ptr<UMExpandInfo> &info);
    // Writes only when a folder (or file) out.debug lies beside the program; the answer is taken
    // once per process. The info is not passed on.
    static bool writeMeshd(Mesh &mesh, const char *fileName, const std::shared_ptr<UMExpandInfo> &info);

    // Converts to a core::Mesh and writes that.
    static bool writeTriMesh(CTriMesh &mesh, const QString &fileName, const std::shared_ptr<UMExpandInfo> &info);

    // Whether out.debug exists beside the program, as found on the first call.
    static bool debugOutputEnabled();

    // Lower-cased suffixes.
    static bool knowInputFormat(const QString &suffix);
    static bool knowOutputFormat(const QString &suffix);
};

} // namespace core
