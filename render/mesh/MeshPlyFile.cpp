// PLY, ASCII and binary (either byte order) in, binary little-endian out.
#include "foundation/Notify.h"
#include "mesh/HugePages.h"
#include "viewer/IDesign.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "mesh/MeshFileStream.h"
#include <QList>
#include <cmath>
#include <limits>

namespace core {
namespace meshfile {

namespace {

// readPly returns these as a plain int: zero is success, and any other value names the first
// problem that stopped the read.
enum PlyCode {
    kOk = 0,
    kHeaderNotFound = 2,
    kEofInHeader = 3,
    kFormatNotFound = 4,
    kSyntaxError = 5,
    kPropertyWithoutElement = 6,
    kBadTypeName = 7,
    kNoVertexField = 14,
    kNoFaceField = 15,
    kUnexpectedEof = 16,
    kBadVertexIndex = 18,
};

enum class Format { Ascii, Little, Big };

// The order matters, because sizeOf uses the enumerator as an index into its size table.
enum PlyType { TInvalid = 0, TInt8, TUInt8, TInt16, TUInt16, TInt32, TUInt32, TFloat32, TFloat64 };

// Maps both spellings of a type, such as "uchar" and "uint8", to one value. An unknown word gives
// TInvalid, which readHeader turns into kBadTypeName.
PlyType typeOf(const QByteArray &name)
{
    static const struct { const char *name; PlyType type; } names[] = {
        {"char", TInt8},     {"int8", TInt8},     {"uchar", TUInt8},     {"uint8", TUInt8},
        {"short", TInt16},   {"int16", TInt16},   {"ushort", TUInt16},   {"uint16", TUInt16},
        {"int", TInt32},     {"int32", TInt32},   {"uint", TUInt32},     {"uint32", TUInt32},
        {"float", TFloat32}, {"float32", TFloat32}, {"double", TFloat64}, {"float64", TFloat64}};
    for (const auto &n : names)
        if (name == n.name)
            return n.type;
    return TInvalid;
}

// Returns bytes per value in a binary file. TInvalid gives 0, but readHeader refuses such
// properties, so the division by this size in readPly never sees zero.
int sizeOf(PlyType t)
{
    static const int sizes[] = {0, 1, 1, 2, 2, 4, 4, 4, 8};
    return sizes[t];
}

// TInvalid counts as integral here, so a caller has to rule it out first, as readHeader does.
bool isIntegral(PlyType t)
{
    return t != TFloat32 && t != TFloat64;
}

// One property line of the header. For a list, type is that of the items and countType that of the
// length stored before them; for a scalar, countType stays TInvalid.
struct Property
{
    QByteArray name;
    PlyType type = TInvalid;
    bool list = false;
    PlyType countType = TInvalid;
};

// One element line with its properties in file order. That order is also the layout of each
// record, so it must not be changed after parsing.
struct Element
{
    QByteArray name;
    uint64_t count = 0;
    std::vector<Property> properties;

    // Returns a position in properties, or -1. The names are tried in the order given, so an
    // earlier alias wins even if a later one stands first in the file. Lists are passed over
    // because they have no single value to return.
    int find(std::initializer_list<const char *> names) const
    {
        for (const char *n : names)
            for (size_t i = 0; i < properties.size(); ++i)
                if (!properties[i].list && properties[i].name == n)
                    return int(i);
        return -1;
    }
    // Least bytes one record takes in the file.
    uint64_t minRecordBytes(Format format) const
    {
        // A lower bound: an ASCII value needs at least one character, and a list may be empty, so
        // only its length field counts. In a binary file three floats and a list with a uchar
        // length give 12 + 1 = 13 bytes.
        uint64_t bytes = 0;
        for (const Property &p : properties)
            bytes += format == Format::Ascii ? 1 : uint64_t(sizeOf(p.list ? p.countType : p.type));
        return bytes;
    }
};

struct Header
{
    Format format = Format::Ascii;
    std::vector<Element> elements;
    int skippedLines = 0;
};

// Parses line by line up to end_header, after which the stream stands at the data that ValueReader
// goes on to read. A property line belongs to the element declared last, so the order of lines
// carries meaning.
int readHeader(FileStream &in, Header &header)
{
    QByteArray line;
    bool tooLong = false;
    // Trimming lets a file with carriage returns at its line ends pass.
    if (!in.line(line, 64, &tooLong) || line.trimmed() != "ply")
        return kHeaderNotFound;
    bool haveFormat = false;
    for (;;) {
        // A failed read has two causes: a line over the limit is a syntax error, while running out
        // of input means that end_header never came.
        if (!in.line(line, 4096, &tooLong))
            return tooLong ? kSyntaxError : kEofInHeader;
        // simplified() folds runs of white space into one blank, so the word counts tested below
        // are reliable. A blank line still splits into one empty word, hence the test of w[0].
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.isEmpty() || w[0].isEmpty() || w[0] == "comment" || w[0] == "obj_info")
            continue;
        if (w[0] == "end_header")
            break;
        if (w[0] == "format") {
            if (w.size() != 3)
                return kSyntaxError;
            if (w[1] == "ascii")
                header.format = Format::Ascii;
            else if (w[1] == "binary_little_endian")
                header.format = Format::Little;
            else if (w[1] == "binary_big_endian")
                header.format = Format::Big;
            else
                return kFormatNotFound;
            haveFormat = true;
        } else if (w[0] == "element") {
            bool ok = false;
            Element e;
            if (w.size() != 3)
                return kSyntaxError;
            e.name = w[1];
            e.count = w[2].toULongLong(&ok);
            if (!ok)
                return kSyntaxError;
            header.elements.push_back(e);
        } else if (w[0] == "property") {
            if (header.elements.empty())
                return kPropertyWithoutElement;
            Property p;
            // A list needs exactly five words, as in "property list uchar int vertex_indices"; a
            // scalar needs three. Any other count is a syntax error.
            if (w.size() == 5 && w[1] == "list") {
                p.list = true;
                p.countType = typeOf(w[2]);
                p.type = typeOf(w[3]);
                p.name = w[4];
                if (p.countType == TInvalid || p.type == TInvalid)
                    return kBadTypeName;
                // A length has to be a whole number, so float and double are refused as count
                // types.
                if (!isIntegral(p.countType))
                    return kBadTypeName;
            } else if (w.size() == 3) {
                p.type = typeOf(w[1]);
                p.name = w[2];
                if (p.type == TInvalid)
                    return kBadTypeName;
            } else {
                return kSyntaxError;
            }
            header.elements.back().properties.push_back(p);
        } else {
            // Old exporters wrote free text without the comment keyword.
            ++header.skippedLines;
        }
    }
    // The format line may stand anywhere before end_header, so its absence can be judged only
    // here.
    return haveFormat ? kOk : kFormatNotFound;
}

// Reads the values of one element's records.
class ValueReader
{
public:
    ValueReader(FileStream &in, Format format) : m_in(in), m_format(format) {}

    // Delivers each value as a double, which holds every 32-bit integer exactly. ASCII input takes
    // the next word whatever the declared type; binary input takes as many bytes as the type
    // needs. False means the input ended or the word was no number.
    bool value(PlyType type, double &out)
    {
        if (m_format == Format::Ascii) {
            if (!m_in.word(m_word))
                return false;
            bool ok = false;
            out = m_word.toDouble(&ok);
            return ok;
        }
        unsigned char b[8];
        const int n = sizeOf(type);
        if (!m_in.read(b, size_t(n)))
            return false;
        // Only the n bytes read are turned round, which puts them in the little-endian order of
        // the host for the copies below.
        if (m_format == Format::Big)
            std::reverse(b, b + n);
        // memcpy builds the wider types without reading the byte buffer through a pointer of
        // another type.
        switch (type) {
        case TInt8: out = double(int8_t(b[0])); break;
        case TUInt8: out = double(b[0]); break;
        case TInt16: { int16_t v; std::memcpy(&v, b, 2); out = v; break; }
        case TUInt16: { uint16_t v; std::memcpy(&v, b, 2); out = v; break; }
        case TInt32: { int32_t v; std::memcpy(&v, b, 4); out = v; break; }
        case TUInt32: { uint32_t v; std::memcpy(&v, b, 4); out = v; break; }
        case TFloat32: { float v; std::memcpy(&v, b, 4); out = double(v); break; }
        case TFloat64: { double v; std::memcpy(&v, b, 8); out = v; break; }
        default: return false;
        }
        return true;
    }

    // A list's length; false for a negative or non-integral one.
    bool count(PlyType type, uint64_t &out)
    {
        double v = 0;
        // The header guarantees an integral count type, but an ASCII word such as 2.5 still parses
        // as a number, so the fraction has to be tested here.
        if (!value(type, v) || v < 0 || v != std::floor(v))
            return false;
        out = uint64_t(v);
        return true;
    }

private:
    FileStream &m_in;
    Format m_format;
    QByteArray m_word;
};

// Floating-point colours are taken as 0 to 1 and scaled, integral ones as 0 to 255 already. The
// result is clamped and then truncated: a float 0.5 becomes 127.5 and is stored as 127, while a
// ushort 300 becomes 255.
unsigned char colorByte(PlyType type, double v)
{
    if (!isIntegral(type))
        v *= 255.0;
    return (unsigned char)(std::max(0.0, std::min(255.0, v)));
}

} // namespace

// Checks the header and all counts first, then walks the elements in file order and fills data.
// Elements and properties nobody asks for are still read value by value, since that is how the
// stream reaches the next record. On failure data may be partly filled, so the caller should use
// it only after kOk.
int readPly(FILE *file, Mesh &mesh, MeshFileData &data, int &loadMask)
{
    FileStream in(file, fileSize(file));
    Header header;
    int code = readHeader(in, header);
    if (code != kOk)
        return code;
    if (header.skippedLines > 0 && isNotifyEnabled(NOTICE))
        notify(NOTICE) << "PLY header: " << header.skippedLines << " unknown line(s) skipped as comments"
                       << std::endl;

    // The first element called vertex is the one used; a later one of the same name is read past.
    // The pointer stays valid because header.elements no longer changes.
    const Element *vertexElement = nullptr;
    for (const Element &e : header.elements)
        if (e.name == "vertex" && !vertexElement)
            vertexElement = &e;
    if (!vertexElement)
        return kNoVertexField;
    // Positions are required, so a vertex element lacking a scalar x, y or z is refused.
    const int px = vertexElement->find({"x"}), py = vertexElement->find({"y"}), pz = vertexElement->find({"z"});
    if (px < 0 || py < 0 || pz < 0)
        return kNoVertexField;

    // Every count against the bytes left before anything is allocated.
    uint64_t least = 0;
    // least adds up the minimum size of the elements already checked. With 1000 bytes left, 50
    // vertices of 12 bytes claim 600, so 500 faces of at least 1 byte exceed the remaining 400 and
    // the file is refused.
    for (const Element &e : header.elements) {
        // An element without properties has a minimum of 0, so it is raised to 1 to keep the
        // division below valid.
        const uint64_t record = std::max<uint64_t>(1, e.minRecordBytes(header.format));
        // Dividing the space left, instead of multiplying the count, avoids overflow. Once the
        // test has passed, the product added to least is known to fit.
        if (e.count > uint64_t(std::numeric_limits<int>::max()) ||
            e.count > (in.remaining() - std::min(least, in.remaining())) / record)
            return kUnexpectedEof;
        least += e.count * record;
    }

    const int nx = vertexElement->find({"nx"}), ny = vertexElement->find({"ny"}), nz = vertexElement->find({"nz"});
    const int cr = vertexElement->find({"red", "diffuse_red"}), cg = vertexElement->find({"green", "diffuse_green"}),
              cb = vertexElement->find({"blue", "diffuse_blue"}), ca = vertexElement->find({"alpha", "diffuse_alpha"});
    const int tu = vertexElement->find({"texture_u", "s", "u"}), tv = vertexElement->find({"texture_v", "t", "v"});
    const int quality = vertexElement->find({"quality"});
    // Normals, colours and texture coordinates count only when complete; a file with nx and ny but
    // no nz loads without normals.
    const bool hasNormal = nx >= 0 && ny >= 0 && nz >= 0;
    const bool hasColor = cr >= 0 && cg >= 0 && cb >= 0;
    const bool hasTex = tu >= 0 && tv >= 0;

    // The optional bits are added only after all records are read, so an error return from here on
    // leaves just the coordinate bit.
    loadMask = IoVertCoord;
    ReadProgress progress(mesh);
    ValueReader reader(in, header.format);
    std::vector<double> values;
    std::vector<int64_t> corners;
    bool sawFaces = false;
    for (const Element &e : header.elements) {
        // Compared by address and not by name, so that a second vertex element does not add to the
        // arrays.
        const bool isVertex = &e == vertexElement;
        int indexProperty = -1;
        if (e.name == "face") {
            // The first list with either accepted name supplies the corners. A face element
            // without one is an error even if its count is zero.
            for (size_t i = 0; i < e.properties.size() && indexProperty < 0; ++i)
                if (e.properties[i].list &&
                    (e.properties[i].name == "vertex_indices" || e.properties[i].name == "vertex_index"))
                    indexProperty = int(i);
            if (indexProperty < 0)
                return kNoFaceField;
            sawFaces = true;
            reserveAdvised(data.faces, size_t(e.count));
        }
        if (isVertex) {
            // Room only: each value is written once, as its record is read.
            reserveAdvised(data.positions, size_t(e.count));
            if (hasNormal)
                reserveAdvised(data.normals, size_t(e.count));
            if (hasColor)
                reserveAdvised(data.colors, size_t(e.count));
            if (hasTex)
                reserveAdvised(data.texCoords, size_t(e.count));
            if (quality >= 0)
                reserveAdvised(data.qualities, size_t(e.count));
        }
        // One slot per property, reused for every record, so px, nx and the other positions found
        // above index it directly. List slots stay 0 and are never used, because find() skips
        // lists.
        values.assign(e.properties.size(), 0.0);
        for (uint64_t r = 0; r < e.count; ++r) {
            for (size_t i = 0; i < e.properties.size(); ++i) {
                const Property &p = e.properties[i];
                if (!p.list) {
                    if (!reader.value(p.type, values[i]))
                        return kUnexpectedEof;
                    continue;
                }
                uint64_t n = 0;
                if (!reader.count(p.countType, n))
                    return kUnexpectedEof;
                // The length comes from the file, so it is checked against the bytes left before
                // corners is resized. Division again avoids overflow: with 100 bytes left, a list
                // of int may have at most 25 items.
                if (header.format != Format::Ascii && n > in.remaining() / uint64_t(sizeOf(p.type)))
                    return kUnexpectedEof;
                // In ASCII an item takes at least one character, so the bytes left are themselves
                // the limit.
                if (header.format == Format::Ascii && n > in.remaining())
                    return kUnexpectedEof;
                // Other lists, such as per-face texture coordinates, are read to move past them
                // but not stored.
                const bool keep = int(i) == indexProperty;
                if (keep)
                    corners.resize(size_t(n));
                for (uint64_t k = 0; k < n; ++k) {
                    double v = 0;
                    if (!reader.value(p.type, v))
                        return kUnexpectedEof;
                    // A fractional, non-numeric or huge index becomes -1, which is no vertex
                    // number. The bound lies just below 2^63, beyond which the cast to int64_t
                    // would be undefined.
                    if (keep)
                        corners[size_t(k)] = v == std::floor(v) && std::fabs(v) < 9e18 ? int64_t(v) : -1;
                }
                // Polygons with fewer than three corners are read but add no face, and loading
                // goes on.
                if (keep && n >= 3 && !data.addPolygon(corners))
                    return kBadVertexIndex;
            }
            // The vertex is stored only after its whole record is in, since the properties may
            // come in any order. Each array in use gets one entry per vertex, which keeps them
            // parallel.
            if (isVertex) {
                data.positions.emplace_back(float(values[size_t(px)]), float(values[size_t(py)]),
                                            float(values[size_t(pz)]));
                if (hasNormal)
                    data.normals.emplace_back(float(values[size_t(nx)]), float(values[size_t(ny)]),
                                              float(values[size_t(nz)]));
                if (hasColor) {
                    // Starts as opaque white, so alpha stays 255 when the file has none.
                    data.colors.emplace_back(255, 255, 255, 255);
                    Color4b &c = data.colors.back();
                    c[0] = colorByte(e.properties[size_t(cr)].type, values[size_t(cr)]);
                    c[1] = colorByte(e.properties[size_t(cg)].type, values[size_t(cg)]);
                    c[2] = colorByte(e.properties[size_t(cb)].type, values[size_t(cb)]);
                    if (ca >= 0)
                        c[3] = colorByte(e.properties[size_t(ca)].type, values[size_t(ca)]);
                }
                if (hasTex) {
                    data.texCoords.emplace_back();
                    data.texCoords.back().u = float(values[size_t(tu)]);
                    data.texCoords.back().v = float(values[size_t(tv)]);
                }
                if (quality >= 0)
                    data.qualities.push_back(float(values[size_t(quality)]));
                // Vertices fill the first half of the progress range and faces the second,
                // reported once per 1000 records.
                if ((r + 1) % 1000 == 0)
                    progress.report(r + 1, e.count, 0, 50);
            } else if (indexProperty >= 0 && (r + 1) % 1000 == 0) {
                progress.report(r + 1, e.count, 50, 100);
            }
        }
        // A face element before the vertex element names vertices not read yet.
        if (indexProperty >= 0 && data.positions.empty() && !data.faces.empty())
            return kBadVertexIndex;
    }
    if (hasNormal)
        loadMask |= IoVertNormal;
    if (hasColor)
        loadMask |= IoVertColor;
    if (hasTex)
        loadMask |= IoVertTexCoord;
    if (quality >= 0)
        loadMask |= IoVertQuality;
    if (sawFaces)
        loadMask |= IoFaceIndex;
    // Set only on success, as a copy of the mask given to the caller.
    data.loadMask = loadMask;
    return kOk;
}

// Writes the header, then vertex records, then face records, through a memory buffer. Returns 0 on
// success and 1 as soon as a write comes up short. Only positions, normals and colours are
// written; other mask bits have no effect.
int writePly(FILE *file, Mesh &mesh, int mask)
{
    // Both the counts in the header and the face indices are taken from this one object, so the
    // numbers written match the vertices written.
    const LiveMesh live(mesh);
    const bool normals = mask & IoVertNormal;
    const bool colors = mask & IoVertColor;
    QByteArray head = "ply\nformat binary_little_endian 1.0\ncomment Zy3D generated\n";
    // The header text fixes the record layout. A property added here needs a matching put() in the
    // same place in the loops below.
    head += "element vertex " + QByteArray::number(qulonglong(live.vertices.size())) + "\n";
    head += "property float x\nproperty float y\nproperty float z\n";
    if (normals)
        head += "property float nx\nproperty float ny\nproperty float nz\n";
    if (colors)
        head += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    head += "element face " + QByteArray::number(qulonglong(live.faces.size())) + "\n";
    head += "property list uchar int vertex_indices\nend_header\n";
    if (fwrite(head.constData(), 1, size_t(head.size()), file) != size_t(head.size()))
        return 1;

    // An optional int per vertex that holds four packed colour bytes. It replaces the vertex's own
    // colour where it is not zero, and matters only when colours are written.
    Mesh::IntVertexHandle history;
    const bool useHistory = mesh.isDefineVertexAttribute("__HistoryVertexColor__") &&
                            mesh.getVertexAttribute("__HistoryVertexColor__", history) && history.isValid();
    const size_t total = live.vertices.size() + live.faces.size();
    std::vector<unsigned char> buffer;
    auto put = [&buffer](const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        buffer.insert(buffer.end(), b, b + n);
    };
    // An empty buffer counts as success. The buffer is cleared even after a failed write, so a
    // caller must stop on false instead of trying again.
    auto flush = [&buffer, file]() {
        const bool ok = buffer.empty() || fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
        buffer.clear();
        return ok;
    };
    // The suite's files are little-endian whatever the host; this build only targets such hosts.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "PLY writer assumes a little-endian host");
    for (size_t i = 0; i < live.vertices.size(); ++i) {
        TVertex *v = live.vertices[i];
        // Writes the three floats x, y and z in one go, which relies on their lying next to each
        // other in memory.
        put(&v->P()[0], 12);
        if (normals)
            put(&v->N()[0], 12);
        if (colors) {
            unsigned char c[4] = {v->C()[0], v->C()[1], v->C()[2], v->C()[3]};
            if (useHistory) {
                const int h = history[v];
                unsigned char hb[4];
                // The bytes are taken in memory order, so on a little-endian host the value
                // 0x000000FF gives red 255 and green, blue and alpha 0. If all four are zero, the
                // vertex keeps its own colour.
                std::memcpy(hb, &h, 4);
                if (hb[0] || hb[1] || hb[2] || hb[3])
                    std::memcpy(c, hb, 4);
            }
            put(c, 4);
        }
        // total includes the faces, so the figure stops short of 100 here: with 5000 vertices and
        // 10000 faces the last report is 4000 * 100 / 15000 = 26. It cannot be zero inside this
        // loop.
        if (i % 1000 == 0)
            IDesign::instance()->pos(int(i * 100 / total), "Saving Vertices");
        // Writing out after each megabyte or so keeps memory use bounded on large meshes.
        if (buffer.size() > (1u << 20) && !flush())
            return 1;
    }
    for (TFace *f : live.faces) {
        // A face record is 13 bytes: the corner count in one byte, then three 32-bit indices, as
        // the list property in the header declares.
        const unsigned char three = 3;
        put(&three, 1);
        for (int j = 0; j < 3; ++j) {
            const int32_t index = live.index(f->V(j));
            put(&index, 4);
        }
        if (buffer.size() > (1u << 20) && !flush())
            return 1;
    }
    // Whatever is left in the buffer goes out here, so this result must be part of the return
    // value.
    return flush() ? 0 : 1;
}

} // namespace meshfile
} // namespace core
