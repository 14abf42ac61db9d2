#pragma once
// Shared by the readers and writers of the mesh file formats: what a reader collects before it
// touches the target mesh, the progress contract and the live-element numbering of a writer.
#include "foundation/RenderExport.h"
#include "mesh/MeshContainers.h"
#include "mesh/Point3.h"
#include "mesh/TFace.h"
#include "scene/Color4.h"
#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace core {

class Mesh;

namespace meshfile {

// Load and save mask bits.
enum IoMask {
    IoVertCoord = 0x1,
    IoVertColor = 0x4,
    IoVertQuality = 0x8,
    IoVertNormal = 0x10,
    IoVertTexCoord = 0x20,
    IoFaceIndex = 0x40,
};

// Everything a reader found. Only a complete, checked read is moved into the mesh, so a refused
// file leaves the mesh as it was. Its arrays live only until the mesh is built: pages of their own.
struct ZY_RENDER_EXPORT MeshFileData
{
    PassVector<Point3<float>> positions;
    PassVector<Point3<float>> normals;    // empty, or one per position
    PassVector<Color4b> colors;           // empty, or one per position
    PassVector<TexCoord2f> texCoords;     // empty, or one per position
    PassVector<float> qualities;          // empty, or one per position
    PassVector<std::array<uint32_t, 3>> faces;
    int loadMask = 0;

    // Fan triangulation of one polygon; false when an index is out of range.
    bool addPolygon(const std::vector<int64_t> &corners);
    // Merges positions that are exactly equal, with what belongs to them, as the duplicate-vertex
    // merge and a compaction would on the mesh made of this: the same survivors in the same
    // order, the faces' corners moved to them. Returns the number merged away.
    int mergeDuplicatePositions();
    // Empties the mesh and fills it; every face index must be below the position count.
    void moveInto(Mesh &mesh);
};

// Reports reading progress through the design progress display when the mesh's parameter
// "UseProgress" is true or absent; at most once per percent.
class ZY_RENDER_EXPORT ReadProgress
{
public:
    explicit ReadProgress(Mesh &mesh);
    void report(int percent);
    // percent = offset / total scaled into [from, to].
    void report(uint64_t done, uint64_t total, int from = 0, int to = 100);

private:
    bool m_enabled;
    int m_last = -1;
};

// The live vertices and faces of a mesh, numbered densely for writing.
struct ZY_RENDER_EXPORT LiveMesh
{
    explicit LiveMesh(Mesh &mesh);
    std::vector<TVertex *> vertices;
    std::vector<TFace *> faces;             // faces whose three corners are live vertices
    std::vector<int> vertexIndex;           // by container position; -1 for deleted vertices
    int index(const TVertex *v) const;
};

// The size of an open file, its position left at the start; -1 when it cannot be taken.
ZY_RENDER_EXPORT int64_t fileSize(FILE *file);
// A number in the C locale; QByteArray::number keeps writers independent of the process locale.
ZY_RENDER_EXPORT QByteArray fixed6(double value);

// Per format: the result codes are those of the error tables of MeshFileImporter/Exporter.
int readPly(FILE *file, Mesh &mesh, MeshFileData &data, int &loadMask);
int readPlyLoadMask(const char *path);
int readStl(FILE *file, bool binary, int64_t size, uint32_t count, Mesh &mesh, MeshFileData &data);
int readOff(FILE *file, Mesh &mesh, MeshFileData &data);
int readObj(FILE *file, const QByteArray &folder, MeshFileData &data);
int readAsc(FILE *file, Mesh &mesh, MeshFileData &data);

int writePly(FILE *file, Mesh &mesh, int mask);
int writeStl(FILE *file, Mesh &mesh);
int writeOff(FILE *file, Mesh &mesh, int mask);
int writeObj(FILE *file, Mesh &mesh, int mask, bool colors255, const QByteArray &objectName);

} // namespace meshfile
} // namespace core
