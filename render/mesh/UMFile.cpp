/*
 * Loads and saves a triangle mesh as a text header followed by raw binary arrays. LoadUM checks
 * the magic block, reads the header lines into two layouts, tests the arrays against the file size
 * and only then lets fillMesh clear and rebuild the mesh. SaveUM first makes a UMWritePlan with
 * the live elements, the offsets and the finished header, then writes the arrays to the planned
 * places. Both directions share the layout structs and the reserved keys, so line order, padding
 * and record sizes have to stay in step.
 */
#include "mesh/UMFile.h"
#include "foundation/FileUtil.h"
#include "mesh/HugePages.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include <QByteArray>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace core {

namespace {

const char kMagic[] = "Zy3d  1.0 Mesh File.";
// Accepted by ReadVersion but not written: headerStart puts kMagic into new files.
const char kLegacyMagic[] = "Kavrel1.0 Mesh File.";
// Written by headerStart and compared byte for byte by ReadObjectType, so another spelling would
// refuse files already saved.
const char kObjectType[] = "TRIANGE_MESH";
// The magic text is padded with zero bytes to this length; the first header line starts right
// after it.
constexpr int kMagicBytes = 48;

// The format's own keys. The reader skips them when it collects attribute lines, and the writer
// refuses them as attribute names, since an attribute called like one of them could not be told
// from a layout line.
const char *const kReservedKeys[] = {
    "NUMBER", "CENTER", "DIRECTION", "MARGIN", "EXPANDMARGIN", "MARKPOINT", "FILE_NAME", "CREATE_DATE",
    "HEADER_INFO_SIZE_BYTE", "OBJECT_TYPE", "NUMBER_OF_POINTS", "NUMBER_OF_POINTS_ATTRIBUTE",
    "FIRST_POINT_POSITION_BYTE", "FIRST_POINT_NORMAL_BYTE", "FIRST_POINT_ATTRIBUTE_BYTE",
    "NUMBER_OF_TRIANGLES", "NUMBER_OF_TRIANGLES_ATTRIBUTE", "FIRST_TRIANGLE_BYTE",
    "FIRST_TRIANGLE_ATTRIBUTE_BYTE"};

// Whitespace as the C locale has it, whatever locale the application set.
bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Guards gDateSource, which setUMDateSource may replace while another thread saves.
QMutex gDateMutex;
std::function<QDate()> gDateSource;

QDate today()
{
    // The source runs with the lock held, so it must not call setUMDateSource itself: the mutex is
    // not recursive and the call would wait for ever.
    QMutexLocker lock(&gDateMutex);
    return gDateSource ? gDateSource() : QDate::currentDate();
}

uint64_t sumSizes(const std::map<std::string, uint64_t> &sizes)
{
    uint64_t sum = 0;
    for (const auto &entry : sizes)
        sum += entry.second;
    return sum;
}

// ---- reading ----

// Value of the first line with that key as a decimal int; 0 when absent or not a number.
int64_t intValue(const UMHeaderLines &lines, const char *key)
{
    const int i = lines.indexOf(QString::fromLatin1(key));
    // toInt() also gives 0 for a number beyond the 32-bit int range. planWrite keeps counts and
    // offsets up to INT_MAX, so what it writes fits.
    return i < 0 ? 0 : lines.valueAt(i).toInt();
}

// Unreserved lines of [begin, end) become attributes while the announced count lasts.
bool readAttributeLines(const UMHeaderLines &lines, int begin, int end, uint32_t count,
                        std::map<std::string, uint64_t> &sizes)
{
    // The announced count bounds the lines taken, so further unknown lines are ignored. A repeated
    // key uses up the count twice but leaves one entry, the last size read.
    for (int i = begin; i < end && count > 0; ++i) {
        const std::string key = lines.keyAt(i).toStdString();
        if (isUMReservedKey(key))
            continue;
        const int size = lines.valueAt(i).toInt();
        if (size < 0)
            return false;
        --count;
        sizes[key] = uint64_t(size);
    }
    return true;
}

// Refuses negative numbers before the cast, which would turn -1 into 4294967295. The values come
// from intValue and so fit 32 bits.
bool toUnsigned(int64_t value, uint32_t &out)
{
    if (value < 0)
        return false;
    out = uint32_t(value);
    return true;
}

bool toOffset(int64_t value, uint64_t &out)
{
    if (value < 0)
        return false;
    out = uint64_t(value);
    return true;
}

// What a file holds, read and checked in full before the caller's mesh is touched.
struct UMAttributeData
{
    std::string name;
    bool isInt = false;
    std::vector<unsigned char> bytes;
};

// The arrays stay in the file, checked to be there whole: they are streamed into the mesh as it
// is built, so a load allocates nothing beside the mesh but a few small buffers.
struct UMMeshData
{
    uint32_t n = 0;
    uint32_t m = 0;
    uint64_t firstPositionByte = 0;
    uint64_t firstNormalByte = 0; // 0: no normal block
    uint64_t firstTriangleByte = 0;
    std::vector<UMAttributeData> vertexAttributes;
    std::vector<UMAttributeData> faceAttributes;
};

// Fixed-size records of one file block, read in chunks through a buffer that stays in cache;
// record(i) is asked for with rising i. A short read gives zero records from there on and
// leaves ok() false.
class UMRecordStream
{
public:
    // The buffer holds one chunk, or fewer records when the block is shorter. A count of 0 makes
    // an empty buffer, and ok() stays true as long as no record is asked for.
    UMRecordStream(FILE *file, uint64_t offset, uint64_t count, size_t recordBytes)
        : m_fd(fileno(file)), m_offset(offset), m_count(count), m_record(recordBytes),
          m_buffer(size_t(std::min<uint64_t>(count, kChunkRecords)) * recordBytes)
    {
    }
    const unsigned char *record(uint64_t i)
    {
        // Refills only when i lies outside the buffered records. i must be below the count, since
        // fill subtracts it from m_count without a check.
        if (i >= m_end || i < m_begin)
            fill(i);
        return m_buffer.data() + size_t(i - m_begin) * m_record;
    }
    bool ok() const { return m_ok; }

private:
    // The same number as kUMPieceRecords, so a full piece of 12-byte records is read by a single
    // fill of 196608 bytes.
    static constexpr uint64_t kChunkRecords = 16384;

    void fill(uint64_t i)
    {
        // The last chunk may be shorter: with 20000 records, the fill at 16384 reads the remaining
        // 3616.
        const size_t bytes = size_t(std::min<uint64_t>(kChunkRecords, m_count - i)) * m_record;
        size_t got = 0;
        while (m_ok && got < bytes) {
            // pread takes its own offset and leaves the position of the shared descriptor alone,
            // which lets several streams read one file at the same time. It may return fewer bytes
            // than asked, hence the loop.
            const ssize_t r = pread(m_fd, m_buffer.data() + got, bytes - got, off_t(m_offset + i * m_record + got));
            // A signal interrupted the read before any data came; that is no error, so the same
            // range is tried again.
            if (r < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file was reached before the chunk was full, which counts
            // as a failure just like an error.
            if (r <= 0)
                m_ok = false;
            else
                got += size_t(r);
        }
        // m_ok never returns to true, so later fills skip reading and zero the buffer again.
        // Callers get defined values and have to ask ok() once they are done.
        if (!m_ok)
            std::memset(m_buffer.data(), 0, m_buffer.size());
        m_begin = i;
        m_end = i + bytes / m_record;
    }

    int m_fd;
    uint64_t m_offset, m_count;
    size_t m_record;
    std::vector<unsigned char, UnfilledAllocator<unsigned char>> m_buffer; // every byte read before use
    uint64_t m_begin = 0, m_end = 0;
    bool m_ok = true;
};

// Records [begin, end) of a block of 12-byte records, from a stream of their own: pieces of one
// block are read on several threads at once.
UMRecordStream recordPiece(FILE *file, uint64_t firstByte, size_t begin, size_t end)
{
    // A piece starting at record 16384 begins 196608 bytes after the block's first byte. Its
    // stream counts from 0, so callers pass i - begin to record().
    return UMRecordStream(file, firstByte + 12ull * begin, end - begin, 12);
}

// Pieces of this many records are read and built on one thread, through a buffer that stays in
// its cache.
constexpr size_t kUMPieceRecords = 16384;

Point3<float> pointAt(const unsigned char *record)
{
    // Copied with memcpy because the record is a plain byte buffer. The three floats are taken in
    // the machine's byte order, the same way the writer puts them out.
    float xyz[3];
    std::memcpy(xyz, record, sizeof xyz);
    return Point3<float>(xyz[0], xyz[1], xyz[2]);
}

// Bytes in the file from offset on, capped at want.
uint64_t available(uint64_t fileSize, uint64_t offset, uint64_t want)
{
    // Subtracting instead of adding offset and want keeps a huge offset from wrapping round. With
    // a 100-byte file, offset 90 and want 24 the result is 10.
    return offset >= fileSize ? 0 : std::min(want, fileSize - offset);
}

// A block of no bytes is held at any offset, even one past the end of the file.
bool holds(uint64_t fileSize, uint64_t offset, uint64_t want)
{
    return available(fileSize, offset, want) == want;
}

// The attribute arrays of one block in name order; a short array is dropped with a line.
void readAttributes(FILE *file, uint64_t fileSize, uint64_t firstByte, const std::map<std::string, uint64_t> &sizes,
                    uint64_t count, bool points, std::vector<UMAttributeData> &out)
{
    // The arrays lie one after another in name order, which is the order of the map, so each
    // position follows from the sizes before it.
    uint64_t offset = firstByte;
    for (const auto &entry : sizes) {
        const uint64_t size = entry.second;
        // The size alone tells the type: with 10 elements, 40 bytes are ints and 10 are bytes. Any
        // other size makes no attribute.
        const bool isInt = size == 4 * count;
        // An array of no bytes is one the writer leaves out, so it is not made here either.
        if (size > 0 && (isInt || size == count)) {
            UMAttributeData attribute;
            attribute.name = entry.first;
            attribute.isInt = isInt;
            // Sized by what the file really holds, not by the header's claim, so a wrong size
            // cannot cause a huge allocation. A cut-off array then fails the got == size test
            // below.
            resizeAdvised(attribute.bytes, size_t(available(fileSize, offset, size)));
            size_t got = 0;
            if (!attribute.bytes.empty() && fseek(file, long(offset), SEEK_SET) == 0)
                got = fread(attribute.bytes.data(), 1, attribute.bytes.size(), file);
            if (got == size) {
                out.push_back(std::move(attribute));
            } else if (points) {
                qDebug("UM Info: ReadPointFeilds-VA=%s, delete=%s, ReadReturn=%d [%d], ErrorCode=%d",
                       isInt ? "INT" : "BYTE", entry.first.c_str(), int(got), int(size), ferror(file));
                clearerr(file);
            } else {
                qDebug(isInt ? "UM Info: ReadTriangleFields - Face.Attrib=INT, deleteFaceAttrib=%s"
                             : "UM Info: ReadTriangleFields - Face.Attrib=BYTE, deleteFaceAttrib=%s",
                       entry.first.c_str());
            }
        }
        // Advanced for skipped and dropped arrays too, otherwise the arrays after them would be
        // read from the wrong place.
        offset += size;
    }
}

bool ReadVersion(FILE *file)
{
    // The extra zero byte ends the text for strcmp even if the file fills the whole block.
    char block[kMagicBytes + 1] = {};
    if (fread(block, 1, kMagicBytes, file) != size_t(kMagicBytes))
        return false;
    return std::strcmp(block, kMagic) == 0 || std::strcmp(block, kLegacyMagic) == 0;
}

// Reads the header from behind the magic block: three lines in fixed order, then free lines up to
// headerSize. The expand info is parsed before the object type is checked, so info may already be
// filled when this returns false.
bool ReadObjectType(FILE *file, uint64_t fileSize, const std::shared_ptr<UMExpandInfo> &info, int64_t &headerSize,
                    UMHeaderLines &lines, QByteArray &objectType)
{
    if (fseek(file, kMagicBytes, SEEK_SET) != 0)
        return false;
    const char *const fixed[] = {"FILE_NAME", "CREATE_DATE", "HEADER_INFO_SIZE_BYTE"};
    QByteArray key, value;
    bool tooLong = false;
    for (const char *expected : fixed)
        if (!readUMHeaderLine(file, key, value, &tooLong) || key != expected)
            return false;
    // value still holds the last of the three fixed lines, HEADER_INFO_SIZE_BYTE, as the loop
    // reuses it.
    headerSize = std::atoll(value.constData());
    if (headerSize <= 0 || uint64_t(headerSize) > fileSize)
        return false;
    lines = UMHeaderLines();
    // Without the limit the reader would go on into the binary arrays and take their bytes for
    // keys.
    while (ftell(file) < headerSize && readUMHeaderLine(file, key, value, &tooLong)) {
        lines.keys.append(QString::fromUtf8(key));
        lines.values.append(QString::fromUtf8(value));
    }
    // The loop ends the same way on an overlong line and at the end of the file; only this flag
    // tells them apart.
    if (tooLong)
        return false;
    if (info)
        parseUMExpandLines(info, lines);
    const int i = lines.indexOf(QStringLiteral("OBJECT_TYPE"));
    if (i < 0)
        return false;
    objectType = lines.valueAt(i).toLocal8Bit();
    return objectType == kObjectType;
}

// Needs a layout on which computeSizes has run, since it compares the byte sizes with the file.
// Positions and normals are only located here, while attribute arrays are read into data at once.
// A missing or short attribute does not fail the load.
bool ReadPointFeilds(FILE *file, uint64_t fileSize, const UMPointLayout &layout, UMMeshData &data)
{
    data.n = layout.count;
    data.firstPositionByte = layout.firstPositionByte;
    data.firstNormalByte = layout.firstNormalByte;
    // Without its position key a file's points would be read from its first bytes.
    if ((layout.count > 0 && layout.firstPositionByte == 0) ||
        !holds(fileSize, layout.firstPositionByte, layout.positionBytes)) {
        qDebug("UM Error: ReadPointFeilds- VertCoord");
        return false;
    }
    if (layout.firstNormalByte != 0 && !holds(fileSize, layout.firstNormalByte, layout.normalBytes)) {
        qDebug("UM Error: ReadPointFeilds- VertNormal");
        return false;
    }
    if (layout.firstAttributeByte != 0)
        readAttributes(file, fileSize, layout.firstAttributeByte, layout.attributeSizes, layout.count, true,
                       data.vertexAttributes);
    return true;
}

// Must run after ReadPointFeilds, which sets data.n, the limit for the corner indices. With 4
// points the indices 0 to 3 pass and a 4 refuses the file.
bool ReadTriangleFields(FILE *file, uint64_t fileSize, const UMTriangleLayout &layout, UMMeshData &data)
{
    data.m = layout.count;
    data.firstTriangleByte = layout.firstTriangleByte;
    if (!holds(fileSize, layout.firstTriangleByte, layout.triangleBytes)) {
        qDebug("UM Error: ReadTriangleFields - VertID");
        return false;
    }
    // Checked here, before the mesh is touched, in pieces on several threads; the build checks
    // again what it reads.
    std::atomic<bool> outOfRange{false}, shortRead{false};
    // Each piece keeps its own maximum and touches the shared flags only at its end, so the
    // threads hardly meet.
    forEachChunk(data.m, kUMPieceRecords, [&](size_t begin, size_t end) {
        UMRecordStream triangles = recordPiece(file, layout.firstTriangleByte, begin, end);
        uint32_t worst = 0;
        for (size_t i = begin; i < end; ++i) {
            uint32_t index[3];
            std::memcpy(index, triangles.record(i - begin), sizeof index);
            // A negative index reads as one past any count.
            worst = std::max({worst, index[0], index[1], index[2]});
        }
        // A short read gives zero records whose indices look valid, so ok() has to be asked before
        // the range is judged.
        if (!triangles.ok())
            shortRead = true;
        else if (end > begin && worst >= data.n)
            outOfRange = true;
    });
    if (shortRead) {
        qDebug("UM Error: ReadTriangleFields - VertID");
        return false;
    }
    if (outOfRange) {
        qWarning("UMFile, Face with less than 3 vertices");
        return false;
    }
    if (layout.firstAttributeByte != 0)
        readAttributes(file, fileSize, layout.firstAttributeByte, layout.attributeSizes, layout.count, false,
                       data.faceAttributes);
    return true;
}

template <class IntHandle, class UCharHandle, class Create>
void storeAttributes(const std::vector<UMAttributeData> &attributes, Create create)
{
    // create registers the attribute under its name and fills the handle; when it fails, the
    // values are skipped and the next attribute follows.
    for (const UMAttributeData &attribute : attributes) {
        std::shared_ptr<AttributeStore> store;
        if (attribute.isInt) {
            IntHandle handle;
            if (create(attribute.name, handle))
                store = handle.store();
        } else {
            UCharHandle handle;
            if (create(attribute.name, handle))
                store = handle.store();
        }
        // The copy is capped by the bytes read as well as by the room in the store, so neither is
        // overrun if their lengths differ.
        if (store && !attribute.bytes.empty())
            std::memcpy(store->at(0), attribute.bytes.data(),
                        std::min(attribute.bytes.size(), store->count() * store->elementSize()));
    }
}

// Builds the mesh from the checked file in one pass over each container, pieces of it on several
// threads. Fails only when the file changed or could not be read since it was checked; the mesh
// is then left empty.
bool fillMesh(FILE *file, const UMMeshData &data, Mesh &mesh)
{
    // From here on the old content is gone; the checks that can refuse a file for its content come
    // before this call.
    mesh.Clear();
    std::atomic<bool> readOk{true};
    if (data.n > 0) {
        const bool hasNormals = data.firstNormalByte != 0;
        mesh.buildVerticesInChunks(data.n, kUMPieceRecords, [&](TVertex *first, size_t begin, size_t end) {
            UMRecordStream positions = recordPiece(file, data.firstPositionByte, begin, end);
            // Without normals the range is begin to begin: a stream of no records that is never
            // read and stays ok, so the test below needs no special case.
            UMRecordStream normals = recordPiece(file, data.firstNormalByte, begin, hasNormals ? end : begin);
            for (size_t i = begin; i < end; ++i) {
                TVertex &v = first[i];
                v.P() = pointAt(positions.record(i - begin));
                if (hasNormals)
                    v.N() = pointAt(normals.record(i - begin));
            }
            if (!positions.ok() || !normals.ok())
                readOk = false;
        });
    }
    storeAttributes<Mesh::IntVertexHandle, Mesh::UCharVertexHandle>(
        data.vertexAttributes, [&mesh](const std::string &name, auto &handle) {
            return mesh.createVertexAttribute(name, handle);
        });
    std::atomic<int> identical{0};
    if (readOk && data.m > 0) {
        // Faces hold pointers into the vertex list, so the vertices have to be in place before
        // this address is taken, and the list must not move its storage afterwards.
        TVertex *base = mesh.getVertexList().data();
        std::atomic<bool> inRange{true};
        mesh.buildFacesInChunks(data.m, kUMPieceRecords, [&](TFace *first, size_t begin, size_t end) {
            UMRecordStream triangles = recordPiece(file, data.firstTriangleByte, begin, end);
            int same = 0;
            bool pieceInRange = true;
            for (size_t i = begin; i < end; ++i) {
                TFace &f = first[i];
                int32_t index[3];
                std::memcpy(index, triangles.record(i - begin), sizeof index);
                for (int j = 0; j < 3; ++j) {
                    // The index is replaced by 0 so that the pointer stays inside the list until
                    // the whole mesh is cleared below; such a mesh is not handed out.
                    if (index[j] < 0 || uint32_t(index[j]) >= data.n) {
                        pieceInRange = false;
                        index[j] = 0;
                    }
                    f.V(j) = base + index[j];
                }
                // A face such as 5,5,9 has no area. It keeps its place in the container, so face
                // attributes still line up by position, and is marked as deleted instead.
                if (index[0] == index[1] || index[1] == index[2] || index[0] == index[2]) {
                    ++same;
                    f.SetD();
                }
            }
            identical += same;
            if (!pieceInRange)
                inRange = false;
            if (!triangles.ok())
                readOk = false;
        });
        // Marked faces remain in the container while fn counts the live ones, so it is lowered by
        // the same number. isCompact later compares fn with the container size.
        mesh.fn -= identical;
        if (!inRange)
            readOk = false;
    }
    // Tested only after both builds have ended, because a worker can only raise a flag and not
    // leave this function.
    if (!readOk) {
        qDebug("UM Error: the file changed while it was read.");
        mesh.Clear();
        return false;
    }
    if (identical > 0)
        qDebug("Warning: Identical index vertices found in the same face, Count=%d", identical.load());
    storeAttributes<Mesh::IntFaceHandle, Mesh::UCharFaceHandle>(
        data.faceAttributes, [&mesh](const std::string &name, auto &handle) {
            return mesh.createFaceAttribute(name, handle);
        });
    return true;
}

// The layouts must be read before computeSizes, which looks at their offsets to decide which
// blocks exist. The mesh is first touched in fillMesh, so a refusal before that leaves the
// caller's mesh as it was.
bool ReadTriangleMeshObject(FILE *file, uint64_t fileSize, const UMHeaderLines &lines, Mesh &mesh)
{
    UMPointLayout points;
    UMTriangleLayout triangles;
    if (!lines.readPointLayout(points) || !lines.readTriangleLayout(triangles)) {
        qDebug("UM Error: ReadTriangleMeshObject-Layout.");
        return false;
    }
    points.computeSizes();
    triangles.computeSizes();
    UMMeshData data;
    if (!ReadPointFeilds(file, fileSize, points, data)) {
        qDebug("UM Error: ReadTriangleMeshObject-ReadPointFeilds.");
        return false;
    }
    if (!ReadTriangleFields(file, fileSize, triangles, data)) {
        qDebug("UM Error: ReadTriangleMeshObject-ReadTriangleFields.");
        return false;
    }
    return fillMesh(file, data, mesh);
}

bool ReadRge_v1(FILE *file, uint64_t fileSize, Mesh &mesh, const std::shared_ptr<UMExpandInfo> &info)
{
    int64_t headerSize = 0;
    UMHeaderLines lines;
    QByteArray objectType;
    if (!ReadObjectType(file, fileSize, info, headerSize, lines, objectType)) {
        qDebug("UM Error: ReadRge_v1 - ReadObjectType.");
        return false;
    }
    if (!ReadTriangleMeshObject(file, fileSize, lines, mesh)) {
        qDebug("UM Error: ReadRge_v1 - ReadTriangleMeshObject.");
        return false;
    }
    return true;
}

// ---- writing ----

QByteArray baseName(const char *fileName)
{
    const QByteArray path(fileName);
    // Takes either kind of separator. Without one both searches give -1, and mid(0) returns the
    // whole name.
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

QByteArray numberLine(const char *key, uint64_t value)
{
    // The padding gives a line the same length whatever its value, up to 15 digits. planWrite
    // depends on that when it measures the header before the offsets are known.
    return QByteArray(key) + ' ' + QByteArray::number(qulonglong(value)).rightJustified(15, ' ') + "\r\n";
}

QByteArray textLine(const char *key, const QByteArray &value)
{
    return QByteArray(key) + ' ' + value + "\r\n";
}

// A name the reader can find again as a single key that is not one of the format's own.
bool isWritableName(const std::string &name)
{
    // The reader ends a key at the first blank and refuses overlong ones, so such a name could not
    // be found again.
    if (name.empty() || name.size() >= size_t(kUMMaxLineBytes) || isUMReservedKey(name))
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '\0' || isBlank(c); });
}

// The names of one registry that go into the file, in name order.
template <class Defined>
std::map<std::string, Mesh::AttributeType> writableAttributes(const Mesh::AttribList &list, Defined defined)
{
    std::map<std::string, Mesh::AttributeType> out;
    for (const auto &entry : list) {
        if (!defined(entry.first))
            continue;
        // With gSaveSpecialAttrib set, only the special attributes are written; without it the
        // special ones go out together with the rest.
        if (MeshIO::gSaveSpecialAttrib && !isUMSpecialAttribute(entry.first))
            continue;
        if (!isWritableName(entry.first)) {
            qDebug("SaveUM, attribute not written, Name=%s", entry.first.c_str());
            continue;
        }
        out[entry.first] = entry.second;
    }
    return out;
}

template <class Sizes>
void addAttributeSizes(const std::map<std::string, Mesh::AttributeType> &names, uint32_t count, Sizes &layout)
{
    for (const auto &entry : names) {
        // Ints take four bytes per element, the other type one: for 10 elements 40 and 10 bytes.
        // The totals are added to what the layout holds, so it has to start from zero.
        const uint64_t size = entry.second == Mesh::AttributeInt ? 4ull * count : count;
        layout.attributeSizes[entry.first] = size;
        layout.attributeBytes += size;
        ++layout.attributeCount;
    }
}

// The live elements of a mesh in container order; a face counts only with three live corners.
// A mesh whose every element is live and every corner in place (the common, compact case) is
// written by container position, without the tables.
struct LiveElements
{
    bool identity = false;
    size_t vertexCount = 0;
    size_t faceCount = 0;
    std::vector<size_t> vertices;
    std::vector<size_t> faces;
    std::vector<int64_t> vertexIndex; // container position -> written position, -1 when dropped

    size_t vertexAt(size_t k) const { return identity ? k : vertices[k]; }
    size_t faceAt(size_t k) const { return identity ? k : faces[k]; }
    int64_t indexOf(size_t position) const { return identity ? int64_t(position) : vertexIndex[position]; }
};

// The cheap comparison of the counters comes first, but the marks are still checked one by one,
// since vn and fn are kept separately from them. A corner must also point into this mesh's own
// vertex list.
bool isCompact(Mesh &mesh)
{
    auto &vert = mesh.getVertexList();
    auto &face = mesh.getFaceList();
    if (size_t(std::max(mesh.vn, 0)) != vert.size() || size_t(std::max(mesh.fn, 0)) != face.size())
        return false;
    for (size_t i = 0; i < vert.size(); ++i)
        if (vert[i].IsD())
            return false;
    const TVertex *first = vert.empty() ? nullptr : &vert[0];
    for (size_t i = 0; i < face.size(); ++i) {
        const TFace &f = face[i];
        if (f.IsD())
            return false;
        for (int j = 0; j < 3; ++j)
            if (!f.V(j) || f.V(j) < first || size_t(f.V(j) - first) >= vert.size())
                return false;
    }
    return true;
}

// Collects what will be written and the new vertex numbers. Example: of vertices 0 to 3, vertex 1
// is deleted. Then vertices is 0,2,3 and vertexIndex is 0,-1,1,2, so a face 0,2,3 is written as
// 0,1,2 and a face using vertex 1 is dropped.
LiveElements liveElements(Mesh &mesh)
{
    LiveElements live;
    auto &vert = mesh.getVertexList();
    auto &face = mesh.getFaceList();
    if (isCompact(mesh)) {
        live.identity = true;
        live.vertexCount = vert.size();
        live.faceCount = face.size();
        return live;
    }
    // Vertices are numbered completely before the faces are looked at, because a face is kept or
    // dropped by the entries of this table.
    live.vertexIndex.assign(vert.size(), -1);
    for (size_t i = 0; i < vert.size(); ++i)
        if (!vert[i].IsD()) {
            live.vertexIndex[i] = int64_t(live.vertices.size());
            live.vertices.push_back(i);
        }
    for (size_t i = 0; i < face.size(); ++i) {
        const TFace &f = face[i];
        if (f.IsD())
            continue;
        bool ok = true;
        // The order matters: the null test comes before Index(), and the range test before the
        // table is read.
        for (int j = 0; j < 3 && ok; ++j)
            ok = f.V(j) && f.V(j)->Index() < vert.size() && live.vertexIndex[f.V(j)->Index()] >= 0;
        if (ok)
            live.faces.push_back(i);
    }
    live.vertexCount = live.vertices.size();
    live.faceCount = live.faces.size();
    return live;
}

// Gathers one attribute's values of the given elements.
template <class At>
std::vector<unsigned char> gather(const AttributeStore &store, size_t count, At at)
{
    const size_t size = store.elementSize();
    // The vector starts out as zeros, so an element beyond the end of the store is written as 0.
    std::vector<unsigned char> out(count * size);
    for (size_t k = 0; k < count; ++k)
        if (at(k) < store.count())
            std::memcpy(&out[k * size], store.at(at(k)), size);
    return out;
}

struct UMWritePlan
{
    // Sizes and offsets here, the header text and the live counts all belong together; the write
    // functions take them as they are and compute no offsets of the main blocks again.
    UMPointLayout points;
    UMTriangleLayout triangles;
    std::map<std::string, Mesh::AttributeType> vertexNames;
    std::map<std::string, Mesh::AttributeType> faceNames;
    LiveElements live;
    QByteArray headerStart; // magic block to OBJECT_TYPE
    QByteArray layoutLines;
    uint64_t fileBytes = 0;
};

QByteArray headerStart(const QByteArray &name, uint64_t headerSize, const QStringList &lines)
{
    QByteArray out(kMagicBytes, '\0');
    // The terminating zero is left out of the copy because the block is already filled with zeros.
    std::memcpy(out.data(), kMagic, sizeof(kMagic) - 1);
    const QDate date = today();
    out += textLine("FILE_NAME", name);
    out += textLine("CREATE_DATE", QByteArray::number(date.year()).rightJustified(4, ' ') + '-' +
                                       QByteArray::number(date.month()) + '-' + QByteArray::number(date.day()));
    out += numberLine("HEADER_INFO_SIZE_BYTE", headerSize);
    // The expand lines have to stand between the size line and OBJECT_TYPE or later, as the reader
    // expects its first three keys in fixed order.
    for (const QString &line : lines)
        out += line.toLocal8Bit() + "\r\n";
    out += textLine("OBJECT_TYPE", kObjectType);
    return out;
}

// Optional lines depend on the byte sizes, not on the offsets, so the set of lines is the same
// before and after the offsets are assigned.
QByteArray layoutLines(const UMPointLayout &p, const UMTriangleLayout &t)
{
    QByteArray out = numberLine("NUMBER_OF_POINTS", p.count) + numberLine("FIRST_POINT_POSITION_BYTE", p.firstPositionByte);
    if (p.normalBytes > 0)
        out += numberLine("FIRST_POINT_NORMAL_BYTE", p.firstNormalByte);
    if (p.attributeBytes > 0) {
        out += numberLine("NUMBER_OF_POINTS_ATTRIBUTE", p.attributeCount);
        out += numberLine("FIRST_POINT_ATTRIBUTE_BYTE", p.firstAttributeByte);
        // Point attribute lines must come before NUMBER_OF_TRIANGLES: the reader uses that key to
        // tell them from the triangle attributes.
        for (const auto &entry : p.attributeSizes)
            out += numberLine(entry.first.c_str(), entry.second);
    }
    out += numberLine("NUMBER_OF_TRIANGLES", t.count) + numberLine("FIRST_TRIANGLE_BYTE", t.firstTriangleByte);
    if (t.attributeBytes > 0) {
        out += numberLine("NUMBER_OF_TRIANGLES_ATTRIBUTE", t.attributeCount);
        out += numberLine("FIRST_TRIANGLE_ATTRIBUTE_BYTE", t.firstAttributeByte);
        for (const auto &entry : t.attributeSizes)
            out += numberLine(entry.first.c_str(), entry.second);
    }
    return out;
}

// Everything but the arrays; false when the file would not fit the format's 32-bit offsets.
bool planWrite(const char *fileName, Mesh &mesh, const std::shared_ptr<UMExpandInfo> &info, UMWritePlan &plan)
{
    plan.live = liveElements(mesh);
    plan.vertexNames = writableAttributes(mesh.getVertexAttribList(),
                                          [&mesh](const std::string &n) { return mesh.isDefineVertexAttribute(n); });
    plan.faceNames = writableAttributes(mesh.getFaceAttribList(),
                                        [&mesh](const std::string &n) { return mesh.isDefineFaceAttribute(n); });
    // The counts are tested before the cast to 32 bits, which would otherwise cut them silently.
    if (plan.live.vertexCount > uint64_t(INT_MAX) || plan.live.faceCount > uint64_t(INT_MAX))
        return false;
    UMPointLayout &p = plan.points;
    p.count = uint32_t(plan.live.vertexCount);
    p.positionBytes = p.normalBytes = 12ull * p.count;
    addAttributeSizes(plan.vertexNames, p.count, p);
    UMTriangleLayout &t = plan.triangles;
    t.count = uint32_t(plan.live.faceCount);
    t.triangleBytes = 12ull * t.count;
    addAttributeSizes(plan.faceNames, t.count, t);

    const QStringList lines = buildUMExpandLines(info);
    const QByteArray name = baseName(fileName);
    // Lengths do not depend on the offsets' values: every number is padded to 15 characters.
    const uint64_t headerSize = uint64_t(headerStart(name, 0, lines).size()) + uint64_t(layoutLines(p, t).size());
    // Lays the blocks out one after another: header, positions, normals, point attributes,
    // triangles, triangle attributes. With a 500-byte header, 4 points, 2 triangles and no
    // attributes, positions start at 500, normals at 548 and triangles at 596, and the file ends
    // at 620.
    const uint64_t end = t.assignOffsets(p.assignOffsets(headerSize));
    if (end > uint64_t(INT_MAX))
        return false;
    // An offset of 0 is the format's mark for no normals, so an empty mesh must not keep the one
    // just assigned.
    if (p.normalBytes == 0)
        p.firstNormalByte = 0;
    plan.headerStart = headerStart(name, headerSize, lines);
    plan.layoutLines = layoutLines(p, t);
    plan.fileBytes = end;
    // headerStart asks for the date on each call. If the day changes from 9 to 10 between the two
    // calls, the header grows by one byte and the offsets no longer fit, so the plan is refused.
    return plan.headerStart.size() + plan.layoutLines.size() == int(headerSize);
}

// True when the reader takes every header line whole: a key up to its blank, a value (with its
// CR) up to its line feed, each within kUMMaxLineBytes.
bool headerReadsBack(const UMWritePlan &plan)
{
    // The magic block is left out because the reader takes it as raw bytes, not as a line.
    const QByteArray header = plan.headerStart.mid(kMagicBytes) + plan.layoutLines;
    for (const QByteArray &line : header.split('\n')) {
        const int blank = line.indexOf(' ');
        const int keyBytes = blank < 0 ? line.size() : blank;
        // The padding blanks of a number count here although the reader skips them, so the test is
        // slightly stricter than the reader.
        if (keyBytes > kUMMaxLineBytes || line.size() - keyBytes - 1 > kUMMaxLineBytes)
            return false;
    }
    return true;
}

bool writeAt(FILE *file, uint64_t offset, const void *bytes, uint64_t size)
{
    // Nothing is written for an empty array, so bytes may be null in that case.
    if (size == 0)
        return true;
    return fseek(file, long(offset), SEEK_SET) == 0 && fwrite(bytes, 1, size_t(size), file) == size;
}

template <class Handle, class Get>
std::shared_ptr<AttributeStore> attributeStore(const std::string &name, Get get)
{
    Handle handle;
    return get(name, handle) ? handle.store() : nullptr;
}

// One block's attribute arrays in name order, from the attribute storage.
template <class IntHandle, class UCharHandle, class Get, class At>
bool writeAttributes(FILE *file, const std::map<std::string, Mesh::AttributeType> &names,
                     const std::map<std::string, uint64_t> &sizes, uint64_t offset, size_t count, At at,
                     bool identity, Get get)
{
    // names and sizes have the same keys in the same order, and offset grows by the size put into
    // the header, so the arrays land where the reader computes them.
    for (const auto &entry : names) {
        const uint64_t size = sizes.at(entry.first);
        const auto store = entry.second == Mesh::AttributeInt ? attributeStore<IntHandle>(entry.first, get)
                                                              : attributeStore<UCharHandle>(entry.first, get);
        std::vector<unsigned char> values;
        const void *bytes = nullptr;
        // When all elements are kept and the store is long enough, its memory already has the
        // file's layout and goes out without a copy.
        if (store && identity && store->count() * store->elementSize() >= size) {
            bytes = size ? store->at(0) : nullptr;
        } else {
            values = store ? gather(*store, count, at) : std::vector<unsigned char>();
            // Fills up with zeros when there is no store, so the announced size is met and the
            // arrays behind it keep their place.
            values.resize(size_t(size), 0);
            bytes = values.data();
        }
        if (!writeAt(file, offset, bytes, size))
            return false;
        offset += size;
    }
    return true;
}

// Writes count records of width bytes at offset, each made by fill (record index, destination),
// through one block buffer: no array of the whole block is made.
template <class Fill>
bool writeRecords(FILE *file, uint64_t offset, size_t count, size_t width, Fill fill)
{
    if (count == 0)
        return true;
    if (fseek(file, long(offset), SEEK_SET) != 0)
        return false;
    constexpr size_t kBlockRecords = 1 << 16;
    // At most 65536 records are held at a time, for 12-byte records 786432 bytes. One seek is
    // enough, as the blocks follow each other in the file.
    std::vector<unsigned char> block(std::min(count, kBlockRecords) * width);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kBlockRecords, count - done);
        for (size_t k = 0; k < n; ++k)
            fill(done + k, block.data() + k * width);
        if (fwrite(block.data(), width, n, file) != n)
            return false;
        done += n;
    }
    return true;
}

bool writeUMPointData(FILE *file, Mesh &mesh, const UMWritePlan &plan)
{
    const UMPointLayout &p = plan.points;
    const LiveElements &live = plan.live;
    auto &vert = mesh.getVertexList();
    const auto at = [&live](size_t k) { return live.vertexAt(k); };
    if (!writeRecords(file, p.firstPositionByte, p.count, 12,
                      [&](size_t k, unsigned char *out) { std::memcpy(out, &vert[at(k)].P()[0], 12); }) ||
        !writeRecords(file, p.firstNormalByte, p.count, 12,
                      [&](size_t k, unsigned char *out) { std::memcpy(out, &vert[at(k)].N()[0], 12); }))
        return false;
    // Wider than live.identity: equal counts mean that no vertex was dropped and the order is
    // unchanged, even if a face or a counter kept the mesh from being compact.
    const bool identity = live.vertexCount == vert.size();
    return writeAttributes<Mesh::IntVertexHandle, Mesh::UCharVertexHandle>(
        file, plan.vertexNames, p.attributeSizes, p.firstAttributeByte, live.vertexCount, at, identity,
        [&mesh](const std::string &name, auto &handle) { return mesh.getVertexAttribute(name, handle); });
}

bool writeUMTriangleData(FILE *file, Mesh &mesh, const UMWritePlan &plan)
{
    const UMTriangleLayout &t = plan.triangles;
    const LiveElements &live = plan.live;
    auto &face = mesh.getFaceList();
    const auto at = [&live](size_t k) { return live.faceAt(k); };
    if (!writeRecords(file, t.firstTriangleByte, t.count, 12, [&](size_t k, unsigned char *out) {
            const TFace &f = face[at(k)];
            for (int j = 0; j < 3; ++j) {
                // Translates the corner from its container position to its written position.
                // liveElements dropped the faces with a corner marked -1, so the cast gets no
                // negative number.
                const uint32_t index = uint32_t(live.indexOf(f.V(j)->Index()));
                std::memcpy(out + 4 * j, &index, 4);
            }
        }))
        return false;
    const bool identity = live.faceCount == face.size();
    return writeAttributes<Mesh::IntFaceHandle, Mesh::UCharFaceHandle>(
        file, plan.faceNames, t.attributeSizes, t.firstAttributeByte, live.faceCount, at, identity,
        [&mesh](const std::string &name, auto &handle) { return mesh.getFaceAttribute(name, handle); });
}

bool writeUMBody(FILE *file, Mesh &mesh, const UMWritePlan &plan)
{
    const QByteArray header = plan.headerStart + plan.layoutLines;
    if (fwrite(header.constData(), 1, size_t(header.size()), file) != size_t(header.size()))
        return false;
    // fflush pushes the buffered bytes out here, so a full disk shows up in the result instead of
    // being noticed only at fclose.
    return writeUMPointData(file, mesh, plan) && writeUMTriangleData(file, mesh, plan) && fflush(file) == 0;
}

} // namespace

// ---- layouts ----

void UMPointLayout::computeSizes()
{
    positionBytes = 12ull * count;
    if (firstNormalByte != 0)
        normalBytes = 12ull * count;
    if (firstAttributeByte != 0)
        attributeBytes += sumSizes(attributeSizes);
}

// Expects the byte sizes to be set. Returns the first byte after the point blocks, which planWrite
// passes on as the start of the triangles.
uint64_t UMPointLayout::assignOffsets(uint64_t start)
{
    firstPositionByte = start;
    firstNormalByte = start + positionBytes;
    firstAttributeByte = firstNormalByte + normalBytes;
    return firstAttributeByte + attributeBytes;
}

void UMTriangleLayout::computeSizes()
{
    triangleBytes = 12ull * count;
    if (firstAttributeByte != 0)
        attributeBytes += sumSizes(attributeSizes);
}

uint64_t UMTriangleLayout::assignOffsets(uint64_t start)
{
    firstTriangleByte = start;
    firstAttributeByte = start + triangleBytes;
    return firstAttributeByte + attributeBytes;
}

void UMPointLayout::fromMesh(Mesh &mesh)
{
    *this = UMPointLayout();
    // Takes the mesh's own counter, with a negative one read as 0, while planWrite counts the live
    // elements itself. The reset above is needed because addAttributeSizes adds to the totals.
    count = uint32_t(std::max(mesh.vn, 0));
    positionBytes = normalBytes = 12ull * count;
    addAttributeSizes(writableAttributes(mesh.getVertexAttribList(),
                                         [&mesh](const std::string &n) { return mesh.isDefineVertexAttribute(n); }),
                      count, *this);
}

void UMTriangleLayout::fromMesh(Mesh &mesh)
{
    *this = UMTriangleLayout();
    count = uint32_t(std::max(mesh.fn, 0));
    triangleBytes = 12ull * count;
    addAttributeSizes(writableAttributes(mesh.getFaceAttribList(),
                                         [&mesh](const std::string &n) { return mesh.isDefineFaceAttribute(n); }),
                      count, *this);
}

bool UMHeaderLines::readPointLayout(UMPointLayout &layout) const
{
    if (!toUnsigned(intValue(*this, "NUMBER_OF_POINTS"), layout.count) ||
        !toOffset(intValue(*this, "FIRST_POINT_POSITION_BYTE"), layout.firstPositionByte) ||
        !toOffset(intValue(*this, "FIRST_POINT_NORMAL_BYTE"), layout.firstNormalByte) ||
        !toUnsigned(intValue(*this, "NUMBER_OF_POINTS_ATTRIBUTE"), layout.attributeCount) ||
        !toOffset(intValue(*this, "FIRST_POINT_ATTRIBUTE_BYTE"), layout.firstAttributeByte))
        return false;
    // Attribute lines of the points end where the triangle section begins. Without that section
    // the search runs to the last line.
    const int end = indexOf(QStringLiteral("NUMBER_OF_TRIANGLES"));
    return readAttributeLines(*this, 0, end < 0 ? keys.size() : end, layout.attributeCount, layout.attributeSizes);
}

bool UMHeaderLines::readTriangleLayout(UMTriangleLayout &layout) const
{
    if (!toUnsigned(intValue(*this, "NUMBER_OF_TRIANGLES"), layout.count) ||
        !toOffset(intValue(*this, "FIRST_TRIANGLE_BYTE"), layout.firstTriangleByte) ||
        !toUnsigned(intValue(*this, "NUMBER_OF_TRIANGLES_ATTRIBUTE"), layout.attributeCount) ||
        !toOffset(intValue(*this, "FIRST_TRIANGLE_ATTRIBUTE_BYTE"), layout.firstAttributeByte))
        return false;
    // Without a NUMBER_OF_TRIANGLES line there are no triangles and so no triangle attributes.
    const int begin = indexOf(QStringLiteral("NUMBER_OF_TRIANGLES"));
    if (begin < 0)
        return true;
    return readAttributeLines(*this, begin, keys.size(), layout.attributeCount, layout.attributeSizes);
}

bool isUMReservedKey(const std::string &key)
{
    return std::any_of(std::begin(kReservedKeys), std::end(kReservedKeys),
                       [&key](const char *reserved) { return key == reserved; });
}

bool isUMSpecialAttribute(const std::string &name)
{
    return name == "OutputModelFlag" || name == "__temp_vertex_model" || name == "_control_sphere";
}

// Reads one line "key value", skipping blanks and empty lines before it. "NUMBER_OF_POINTS",
// padding and "12" followed by CR and LF give the value "12". False means that no key was left or
// that a part was too long; in the second case tooLong is set, and it is never reset here.
bool readUMHeaderLine(FILE *file, QByteArray &key, QByteArray &value, bool *tooLong)
{
    key.clear();
    value.clear();
    int c = fgetc(file);
    while (c != EOF && isBlank(c))
        c = fgetc(file);
    while (c != EOF && !isBlank(c)) {
        if (key.size() >= kUMMaxLineBytes) {
            if (tooLong)
                *tooLong = true;
            return false;
        }
        key.append(char(c));
        c = fgetc(file);
    }
    if (key.isEmpty())
        return false;
    // Only spaces are skipped, not line ends, so a key without a value gets an empty one instead
    // of swallowing the next line.
    while (c == ' ')
        c = fgetc(file);
    while (c != EOF && c != '\n') {
        if (value.size() >= kUMMaxLineBytes) {
            if (tooLong)
                *tooLong = true;
            return false;
        }
        value.append(char(c));
        c = fgetc(file);
    }
    if (value.endsWith('\r'))
        value.chop(1);
    return true;
}

// Returns 0 on success and -1 for any failure. A null mesh is refused only after the version
// check, and each way out after opening closes the file.
int LoadUM(const char *path, Mesh *mesh, std::shared_ptr<UMExpandInfo> info)
{
    FILE *file = FileUtil::openFile(path, "rb");
    if (!file) {
        qDebug("UM Error: FileOpen.");
        return -1;
    }
    if (!ReadVersion(file)) {
        qDebug("UM Error: ReadVersion.");
        fclose(file);
        return -1;
    }
    if (!mesh) {
        fclose(file);
        return -1;
    }
    // Every count and offset is checked against the file's size before anything is allocated.
    int64_t fileSize = -1;
    // Moves the position to the end of the file; ReadObjectType seeks back to the first header
    // line, so nothing needs to be restored here.
    if (fseek(file, 0, SEEK_END) == 0)
        fileSize = ftell(file);
    const bool ok = fileSize > 0 && ReadRge_v1(file, uint64_t(fileSize), *mesh, info);
    fclose(file);
    return ok ? 0 : -1;
}

// Returns 0 on success, -1 without a mesh, -2 without a name or when the file cannot be opened,
// and -3 when the plan, the writing or the renaming fails. Planning ends before a file is opened,
// so a refused mesh leaves the disk untouched.
int SaveUM(const char *fileName, Mesh *mesh, std::shared_ptr<UMExpandInfo> info)
{
    if (!mesh)
        return -1;
    if (!fileName) {
        qDebug("SaveUM, FP=NULL, FileName=");
        return -2;
    }
    UMWritePlan plan;
    if (!planWrite(fileName, *mesh, info, plan)) {
        qDebug("SaveUM, file would pass the 2 GiB the format can describe, FileName=%s", fileName);
        return -3;
    }
    // A save that succeeds reads back: a line the reader would refuse is never written.
    if (!headerReadsBack(plan)) {
        qDebug("SaveUM, a header line would pass the %d bytes the reader takes, FileName=%s", kUMMaxLineBytes,
               fileName);
        return -3;
    }
    // Written beside the target and renamed over it, so a failed write leaves the old file whole.
    const QByteArray partName = QByteArray(fileName) + ".part";
    FILE *file = FileUtil::openFile(partName.constData(), "wb");
    if (!file) {
        qDebug("SaveUM, FP=NULL, FileName=%s", fileName);
        return -2;
    }
    const bool ok = writeUMBody(file, *mesh, plan);
    // Closed even after a failed write, and the result counts, because closing can still report an
    // error of the last bytes.
    const bool closed = fclose(file) == 0;
    // The tests run from left to right, so the rename is reached only after a complete write and a
    // good close; in the other cases the part file is removed.
    if (!ok || !closed || std::rename(partName.constData(), fileName) != 0) {
        std::remove(partName.constData());
        return -3;
    }
    return 0;
}

// An empty function brings back the system date. The lock makes a change wait until a running call
// of the old source has ended.
void setUMDateSource(std::function<QDate()> source)
{
    QMutexLocker lock(&gDateMutex);
    gDateSource = std::move(source);
}

} // namespace core
