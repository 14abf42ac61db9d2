#pragma once
// The toolkit's own mesh file: a text header followed by binary arrays at stated offsets.
#include "foundation/RenderExport.h"
#include "mesh/UMExpandInfo.h"
#include <QDate>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace core {

class Mesh;

// The point block of a file.
struct ZY_RENDER_EXPORT UMPointLayout
{
    uint32_t count = 0;
    uint32_t attributeCount = 0;
    uint64_t positionBytes = 0;
    uint64_t normalBytes = 0;
    uint64_t attributeBytes = 0;
    uint64_t firstPositionByte = 0;
    uint64_t firstNormalByte = 0;    // 0: no normal block
    uint64_t firstAttributeByte = 0; // 0: no point attributes
    std::map<std::string, uint64_t> attributeSizes;

    void computeSizes();
    uint64_t assignOffsets(uint64_t start);
    uint64_t totalBytes() const { return positionBytes + normalBytes + attributeBytes; }
    void fromMesh(Mesh &mesh);
};

// The triangle block of a file.
struct ZY_RENDER_EXPORT UMTriangleLayout
{
    uint32_t count = 0;
    uint32_t attributeCount = 0;
    uint64_t triangleBytes = 0;
    uint64_t attributeBytes = 0;
    uint64_t firstTriangleByte = 0;
    uint64_t firstAttributeByte = 0; // 0: no triangle attributes
    std::map<std::string, uint64_t> attributeSizes;

    void computeSizes();
    uint64_t assignOffsets(uint64_t start);
    void fromMesh(Mesh &mesh);
};

// The header from its fourth line to its end, in file order.
struct ZY_RENDER_EXPORT UMHeaderLines
{
    QStringList keys;
    QStringList values;

    int indexOf(const QString &key) const { return keys.indexOf(key); }
    QString keyAt(int index) const { return keys.value(index); }
    QString valueAt(int index) const { return values.value(index); }
    // False when a count, an offset or an attribute size is negative.
    bool readPointLayout(UMPointLayout &layout) const;
    bool readTriangleLayout(UMTriangleLayout &layout) const;
};

ZY_RENDER_EXPORT bool isUMReservedKey(const std::string &key);
ZY_RENDER_EXPORT bool isUMSpecialAttribute(const std::string &name);

// Keys and values are capped at this many bytes; a longer one makes the header unreadable.
constexpr int kUMMaxLineBytes = 32768;
// One header line: the next whitespace-delimited key and the rest of its line. False at the end
// of the file, or (with tooLong set) when the key or the value passes kUMMaxLineBytes.
ZY_RENDER_EXPORT bool readUMHeaderLine(FILE *file, QByteArray &key, QByteArray &value,
                                       bool *tooLong = nullptr);

// 0 read; -1 on every failure, the mesh then left as it was (empty when the file changed or could
// not be read while the mesh was being built from it).
ZY_RENDER_EXPORT int LoadUM(const char *path, Mesh *mesh, std::shared_ptr<UMExpandInfo> info);
// 0 written; -1 null mesh; -2 file not opened; -3 writing failed, or (nothing written) the file
// would pass 2 GiB or hold a header line past kUMMaxLineBytes.
ZY_RENDER_EXPORT int SaveUM(const char *fileName, Mesh *mesh, std::shared_ptr<UMExpandInfo> info);

// The NUMBER, CENTER, DIRECTION, MARGIN and MARKPOINT lines without CR LF; empty without info.
ZY_RENDER_EXPORT QStringList buildUMExpandLines(std::shared_ptr<UMExpandInfo> info);
ZY_RENDER_EXPORT void parseUMExpandLines(std::shared_ptr<UMExpandInfo> info, const UMHeaderLines &lines);

// Where the writer takes the CREATE_DATE from; an empty function restores today's local date.
ZY_RENDER_EXPORT void setUMDateSource(std::function<QDate()> source);

} // namespace core
