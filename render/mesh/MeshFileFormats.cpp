/*
 * Opens and saves mesh files, choosing the reader or writer by the end of the path. On import the
 * file is read whole into MeshFileData, optionally merged, and moved into the mesh only when the
 * code is 0; on export a temporary file is written and renamed over the target. The chosen format
 * is remembered in LastType, which errorMsg uses to pick the text table for a code. The same
 * number therefore means different things for different formats.
 */
#include "mesh/MeshFileFormats.h"
#include "meshproc/MeshFilter.h"
#include "foundation/FileUtil.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "renderers/DrawableRender.h"
#include <QByteArray>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace core {

// Shared by the whole process and overwritten by the next file opened, so errorMsg must be asked
// before another import starts. The exporter keeps its own value for the same purpose.
std::atomic<int> MeshFileImporter::LastType{0};
std::atomic<int> MeshFileExporter::LastType{0};

namespace {

bool endsWith(const char *path, const char *extension)
{
    // Only the path is lowered, so the extension must be given in lower case. No dot is required
    // before it.
    return QByteArray(path).toLower().endsWith(extension);
}

QString tableText(const char *const *table, int size, int code)
{
    return code >= 0 && code < size ? QString::fromLatin1(table[code]) : QStringLiteral("Unknown error");
}

// The result code is the index into the table, so the order and the empty entry must stay as they
// are.
const char *const kPlyTexts[] = {"No errors", "Can't open file", "Header not found", "Eof in header",
                                 "Format not found", "Syntax error on header", "Property without element",
                                 "Bad type name", "Element not found", "Property not found",
                                 "Bad type on addtoread", "Incompatible type", "Bad cast", "",
                                 "No vertex field found", "No face field found", "Unespected eof",
                                 "Face with more than 3 vertices", "Bad vertex index in face",
                                 "Face with no 6 texture coordinates", "Number of color differ from vertices",
                                 "Bad vertex index in edge"};
const char *const kStlTexts[] = {"No errors", "Can't open file", "Premature End of file", "Data Error"};
const char *const kOffTexts[] = {
    "No errors", "Can't open file", "Invalid file",
    "Invalid file: OFF file should have in the first line the OFF keyword as a first token",
    "Unsupported format", "Face with more than 3 vertices",
    "File with high dimensional vertexes are not supported",
    "Error Degenerate Face with less than 3 vertices"};
// Indexed by half the result code, since errorMsg divides by two: codes 10 and 11 both give the
// text at 5.
const char *const kObjTexts[] = {
    "No errors",
    "Material library file wrong or not found, a default white material is used",
    "Some materials definitions were not found, a default white material is used where no material was available",
    "Texture file not found", "Identical index vertices found in the same face", "Can't open file",
    "Premature End of file", "File opening aborted", "No vertex field found", "No face field found",
    "Vertex statement with less than 3 coords", "Texture coords statement with less than 2 coords",
    "Vertex normal statement with less than 3 coords", "Face with less than 3 vertices",
    "Bad vertex index in face", "Bad texture coords index in face", "Bad vertex normal index in face"};
const char *const kVmiTexts[] = {"No errors", "The file has a incompatible vertex signature",
                                 "The file has a incompatible Face signature", "General failure of the file opening"};
const char *const kSaveStlOffTexts[] = {"No errors", "Can't open file"};
const char *const kSaveObjTexts[] = {"No errors",          "Can't open file",       "can't close file",
                                     "Premature End of file", "File saving aborted", "Function not defined",
                                     "Vertices not valid", "Faces not valid"};

template <size_t N>
QString lookup(const char *const (&table)[N], int code)
{
    // The template takes the table's length from its type, so adding a text needs no separate
    // count.
    return tableText(table, int(N), code);
}

// STL type test: binary when the size is exactly that of the header's facet count. Otherwise a
// file that starts with "solid" is ASCII: its name may hold bytes above 127, and a short one has
// no count at all. Any other file is binary when the 128 bytes after the count hold a byte
// above 127.
enum class StlKind { Binary, Ascii, Unknown };

StlKind stlKindOf(FILE *file, int64_t size, uint32_t &count)
{
    // Stays 0 when the file is too short to hold a count, so the caller does not read an unset
    // value.
    count = 0;
    char start[5];
    const bool solid = fseek(file, 0, SEEK_SET) == 0 && fread(start, 1, 5, file) == 5 &&
                       std::memcmp(start, "solid", 5) == 0;
    unsigned char bytes[4];
    // A binary STL begins with an 80-byte header, followed by a 4-byte facet count. A file that
    // ends before byte 84 can only be recognised by its first word.
    if (fseek(file, 80, SEEK_SET) != 0 || fread(bytes, 1, 4, file) != 4)
        return solid ? StlKind::Ascii : StlKind::Unknown;
    // Put together byte by byte, lowest first, so the result does not depend on the byte order of
    // the machine.
    count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    // Each facet takes 50 bytes after the first 84, so 2 facets need exactly 184. The sum is made
    // in 64 bits because a large count times 50 would overflow 32. This test precedes the "solid"
    // one, as a binary header may start with that word too.
    if (size >= 0 && uint64_t(size) == 84u + 50u * uint64_t(count))
        return StlKind::Binary;
    if (solid)
        return StlKind::Ascii;
    unsigned char probe[128];
    const size_t n = fread(probe, 1, sizeof probe, file);
    for (size_t i = 0; i < n; ++i)
        if (probe[i] > 127)
            return StlKind::Binary;
    return StlKind::Unknown;
}

int openStl(FILE *file, Mesh &mesh, meshfile::MeshFileData &data)
{
    const int64_t size = meshfile::fileSize(file);
    uint32_t count = 0;
    const StlKind kind = stlKindOf(file, size, count);
    // Decided before the count is looked at: in an ASCII file those four bytes are just text.
    if (kind == StlKind::Ascii)
        return meshfile::readStl(file, false, size, count, mesh, data);
    // Refuses a count of zero, and one of 2^31 or more, which turns negative in the cast. Code 3
    // is "Data Error" in the STL table.
    if (int32_t(count) <= 0)
        return 3;
    return meshfile::readStl(file, kind == StlKind::Binary, size, count, mesh, data);
}

// What the file holds, read and checked whole before the mesh is touched.
int readFile(Mesh &mesh, const char *path, meshfile::MeshFileData &data, int &loadMask)
{
    if (endsWith(path, "ply") || endsWith(path, "zyc")) {
        // Set before the file is opened, so that even a failed open finds its text in the right
        // table.
        MeshFileImporter::LastType = 1;
        FILE *file = FileUtil::openFile(path, "rb");
        if (!file)
            return 1;
        const int code = meshfile::readPly(file, mesh, data, loadMask);
        fclose(file);
        return code;
    }
    struct Reader
    {
        const char *extension;
        int type;
        int openFailure;
    };
    // The last number is the code for a file that cannot be opened, in the numbering of each
    // format's table. For obj it is 10, because errorMsg halves the code and 10 / 2 = 5 is "Can't
    // open file". The suffixes are tried in this order.
    static const Reader readers[] = {{"stl", 2, 1}, {"off", 3, 1}, {"obj", 4, 10}, {"vmi", 5, 3}, {"asc", 5, 1}};
    for (const Reader &r : readers) {
        if (!endsWith(path, r.extension))
            continue;
        MeshFileImporter::LastType = r.type;
        FILE *file = FileUtil::openFile(path, "rb");
        if (!file)
            return r.openFailure;
        int code = 0;
        switch (r.type) {
        case 2: code = openStl(file, mesh, data); break;
        case 3: code = meshfile::readOff(file, mesh, data); break;
        case 4:
            code = meshfile::readObj(file, QFileInfo(QString::fromUtf8(path)).absolutePath().toUtf8(), data);
            break;
        default:
            // VMI is known by name only: its layout has no reader here.
            code = endsWith(path, "vmi") ? 3 : meshfile::readAsc(file, mesh, data);
            break;
        }
        fclose(file);
        // These readers leave their mask in data, while readPly returns it through the parameter.
        loadMask = data.loadMask;
        return code;
    }
    MeshFileImporter::LastType = 0;
    return 1;
}

// Writes next to the target and renames over it, so a failed write leaves the old file.
int writeFile(Mesh &mesh, const char *path, int mask, bool colors255)
{
    struct Writer
    {
        const char *extension;
        int kind;
    };
    static const Writer writers[] = {{"ply", 1}, {"stl", 2}, {"off", 3}, {"obj", 4}};
    for (const Writer &w : writers) {
        if (!endsWith(path, w.extension))
            continue;
        MeshFileExporter::LastType = w.kind;
        // The temporary file lies in the same folder as the target, so the rename does not have to
        // cross file systems.
        const QByteArray temp = QByteArray(path) + ".part";
        FILE *file = FileUtil::openFile(temp.constData(), "wb");
        if (!file)
            return 1;
        int code = 0;
        switch (w.kind) {
        // A mask of 0 means the default here and for obj: 20 is 0x14, the bits IoVertNormal (0x10)
        // and IoVertColor (0x4). The off writer receives the 0 as it is.
        case 1: code = meshfile::writePly(file, mesh, mask ? mask : 20); break;
        case 2: code = meshfile::writeStl(file, mesh); break;
        case 3: code = meshfile::writeOff(file, mesh, mask); break;
        default:
            code = meshfile::writeObj(file, mesh, mask ? mask : 20, colors255,
                                      QFileInfo(QString::fromUtf8(path)).fileName().toUtf8());
            break;
        }
        // fclose writes out what is still buffered, so its failure means an incomplete file even
        // if the writer reported success. An earlier error code is kept. For obj, 2 is "can't
        // close file"; the other tables have no such text and use 1.
        if (fclose(file) != 0 && code == 0)
            code = w.kind == 4 ? 2 : 1;
        // Runs after the close and only on success, so the target is replaced by a finished file.
        // In the failing cases the temporary file is removed.
        if (code == 0 && std::rename(temp.constData(), path) != 0)
            code = 1;
        if (code != 0)
            std::remove(temp.constData());
        return code;
    }
    MeshFileExporter::LastType = 0;
    return 1;
}

} // namespace

// A non-null merged asks for the duplicate merge and receives the number of positions merged away.
// On an error the mesh, loadMask and *merged keep their values, so callers should initialise the
// last two. The steps callback is called just before the stage it names, Merge ahead of Build, and
// may be empty.
int MeshFileImporter::open(Mesh &mesh, const char *path, int &loadMask, int *merged, const MeshReadSteps &steps)
{
    meshfile::MeshFileData data;
    int fileMask = 0;
    const int code = path ? readFile(mesh, path, data, fileMask) : 1;
    if (code == 0) {
        if (merged) {
            if (steps)
                steps(MeshReadStep::Merge);
            *merged = data.mergeDuplicatePositions();
        }
        if (steps)
            steps(MeshReadStep::Build);
        data.moveInto(mesh);
        loadMask = fileMask;
    } else {
        // errorMsg depends on LastType, which readFile has just set for this path.
        qWarning("OpenMesh=%s, Error=%d, ErrorMsg=%s", path ? path : "", code, errorMsg(code).toUtf8().constData());
    }
    return code;
}

int MeshFileImporter::openMesh(Mesh &mesh, const char *path, int *merged, const MeshReadSteps &steps)
{
    int loadMask = 0;
    const int code = open(mesh, path, loadMask, merged, steps);
    // loadMask stays 0 when the open fails, so the colour setup runs only after a successful read
    // that found vertex colours.
    if (loadMask & meshfile::IoVertColor) {
        mesh.mask().updateMask(MeshDataMask::ioToMask(0x4));
        // The colours read are the vertex colours: switching the render to them must not
        // fill them from the mesh colour.
        mesh.getMeshFilter()->enableVertexColor(true);
        if (mesh.render())
            mesh.render()->setColorMode(CMPerVert);
    }
    return code;
}

QString MeshFileImporter::errorMsg(int code)
{
    switch (LastType.load()) {
    case 1: return lookup(kPlyTexts, code);
    case 2: return lookup(kStlTexts, code);
    case 3: return lookup(kOffTexts, code);
    // The negative test must precede the division: -1 / 2 is 0 in C++, which would read as "No
    // errors".
    case 4: return code < 0 ? QStringLiteral("Unknown error") : lookup(kObjTexts, code / 2);
    case 5: return lookup(kVmiTexts, code);
    default: return QStringLiteral("Unknown type");
    }
}

int MeshFileExporter::save(Mesh &mesh, const char *path, int mask, bool colors255)
{
    // A null path takes code 1 without reaching writeFile, so LastType still holds the previous
    // export's format.
    const int code = path ? writeFile(mesh, path, mask, colors255) : 1;
    if (code != 0)
        qWarning("SaveMesh=%s, Error=%d, ErrorMsg=%s", QString::fromLocal8Bit(path ? path : "").toUtf8().constData(),
                 code, errorMsg(code).toUtf8().constData());
    return code;
}

int MeshFileExporter::saveMesh(Mesh &mesh, const char *path)
{
    // The parameter has to exist and be true; a mesh without it is saved with colors255 off. The
    // mask of 0 passed on leaves the choice of attributes to writeFile.
    const bool colors255 = mesh.exist("ObjVertColor255") && mesh.valueBool("ObjVertColor255");
    return save(mesh, path, 0, colors255);
}

QString MeshFileExporter::errorMsg(int code)
{
    switch (LastType.load()) {
    // Code 21 gives an empty text on export, although the shared PLY table has an entry there that
    // the importer uses.
    case 1: return code == 21 ? QString() : lookup(kPlyTexts, code);
    case 2:
    case 3: return lookup(kSaveStlOffTexts, code);
    // Export codes index their table directly, without the halving that the importer applies to
    // obj codes.
    case 4: return lookup(kSaveObjTexts, code);
    default: return QStringLiteral("Unknown type");
    }
}

} // namespace core
