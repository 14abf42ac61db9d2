// OFF and OBJ, the two text formats with faces; polygons are split into fans.
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "mesh/MeshFileStream.h"
#include <QFileInfo>
#include <QList>
#include <array>
#include <cmath>
#include <limits>

namespace core {
namespace meshfile {

namespace {

// readOff ends at once with the first of these that applies, so on any code but kOffOk the data
// may hold only part of the file.
enum OffCode {
    kOffOk = 0,
    kOffInvalid = 2,
    kOffNoKeyword = 3,
    kOffUnsupported = 4,
    kOffHighDimension = 6,
    kOffDegenerate = 7,
};

// OBJ codes: errors even, warnings odd (text index = code / 2).
enum ObjCode {
    kObjOk = 0,
    // The one odd code here: readObj returns it after a complete read, so the mesh data is filled
    // and usable. Its text index is 3 / 2 = 1.
    kObjMaterialMissing = 3,
    kObjPrematureEnd = 12,
    kObjNoVertex = 16,
    kObjShortVertex = 20,
    kObjShortTexCoord = 22,
    kObjShortNormal = 24,
    kObjShortFace = 26,
    kObjBadVertexIndex = 28,
    kObjBadTexIndex = 30,
    kObjBadNormalIndex = 32,
};

// The next word of an OFF file, skipping '#' comments.
bool offWord(FileStream &in, QByteArray &word)
{
    while (in.word(word)) {
        if (word.startsWith('#')) {
            in.skipLine();
            continue;
        }
        // A comment may be glued to a value: "12#note" gives 12 and the rest of the line is
        // dropped. A hash at position 0 was handled above.
        const int hash = word.indexOf('#');
        if (hash > 0) {
            word.truncate(hash);
            in.skipLine();
        }
        return true;
    }
    return false;
}

// False both at the end of the file and for a word that is no number; word is the caller's buffer,
// reused between calls.
bool offNumber(FileStream &in, QByteArray &word, double &out)
{
    if (!offWord(in, word))
        return false;
    bool ok = false;
    out = word.toDouble(&ok);
    return ok;
}

// A non-negative whole number.
bool offCount(FileStream &in, QByteArray &word, uint64_t &out)
{
    double v = 0;
    // The count is parsed as a double, so "3.0" and "1e3" pass. The limit lies just under 2^53,
    // below which a double holds every whole number exactly. NaN fails the comparison with its own
    // floor, and infinity fails the limit.
    if (!offNumber(in, word, v) || v < 0 || v != std::floor(v) || v > 9e15)
        return false;
    out = uint64_t(v);
    return true;
}

// The values left on the current line.
int restOfLine(FileStream &in, QByteArray &word, std::vector<double> &out)
{
    out.clear();
    while (in.word(word, true)) {
        if (word.startsWith('#')) {
            in.skipLine();
            return int(out.size());
        }
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (!ok)
            break;
        out.push_back(v);
    }
    return int(out.size());
}

// With unit set, 0.5 becomes 127.5 and rounds to 128; without it, 300 is cut to 255. The clamp
// must come before the cast, because converting a double outside the range of the byte is
// undefined.
unsigned char toByte(double v, bool unit)
{
    if (unit)
        v *= 255.0;
    return (unsigned char)std::max(0.0, std::min(255.0, std::round(v)));
}

} // namespace

// Reads in file order: keyword, counts, vertices, faces. The mesh serves only the progress report;
// the result goes to data, whose loadMask is set last, after everything has been read.
int readOff(FILE *file, Mesh &mesh, MeshFileData &data)
{
    FileStream in(file, fileSize(file));
    QByteArray word;
    if (!offWord(in, word))
        return kOffNoKeyword;
    // [ST][C][N][4][n]OFF
    if (!word.endsWith("OFF"))
        return kOffNoKeyword;
    const QByteArray prefix = word.left(word.size() - 3);
    // Tested before the letter check below, which would otherwise report '4' and 'n' as a missing
    // keyword.
    if (prefix.contains('4') || prefix.contains('n'))
        return kOffHighDimension;
    for (char c : prefix)
        if (c != 'S' && c != 'T' && c != 'C' && c != 'N')
            return kOffNoKeyword;
    const bool tex = prefix.contains("ST"), color = prefix.contains('C'), normal = prefix.contains('N');
    uint64_t nv = 0, nf = 0, ne = 0;
    if (!offWord(in, word))
        return kOffInvalid;
    // The word after the keyword is either this marker or the vertex count, so it is fetched as
    // text and parsed as a number only afterwards.
    if (word == "BINARY")
        return kOffUnsupported;
    bool ok = false;
    nv = word.toULongLong(&ok);
    // The edge count must be present and valid, but nothing below uses it.
    if (!ok || !offCount(in, word, nf) || !offCount(in, word, ne))
        return kOffInvalid;
    // A vertex takes at least 6 bytes ("0 0 0\n"), a triangle 8 ("3 0 1 2\n").
    const uint64_t room = in.remaining() + 2;
    // Keeps a short file with huge counts from sizing the arrays below. With 32 bytes remaining,
    // room is 34: 3 vertices take 18, which leaves 16, enough for at most 2 faces. The test of nv
    // against room / 6 must come first, or the subtraction could wrap below zero.
    if (nv > uint64_t(std::numeric_limits<int>::max()) || nf > uint64_t(std::numeric_limits<int>::max()) ||
        nv > room / 6 || nf > (room - 6 * nv) / 8)
        return kOffInvalid;

    ReadProgress progress(mesh);
    // Numbers per vertex, in the order position, normal, colour, texture: "CNOFF" gives 9. Texture
    // coordinates are counted so that they get consumed, but they are not stored.
    const int perVertex = 3 + (normal ? 3 : 0) + (color ? 3 : 0) + (tex ? 2 : 0);
    data.positions.resize(size_t(nv));
    if (normal)
        data.normals.resize(size_t(nv));
    std::vector<double> v(static_cast<size_t>(perVertex));
    std::vector<double> extra;
    // Colours as components of 0..1 or 0..255, decided once for the whole file: one vertex of
    // 1 1 1 beside others of 0..255 is dark, not white. Alpha, when given, counts too (the
    // writer's bytes end in 255).
    std::vector<std::array<double, 4>> rawColors;
    bool unitColors = true;
    // Flags, not alpha values: 1 where the vertex line gave an alpha.
    std::vector<unsigned char> alphas;
    if (color) {
        rawColors.resize(size_t(nv));
        alphas.resize(size_t(nv), 0);
    }
    for (uint64_t i = 0; i < nv; ++i) {
        // Read word by word across line ends, so the numbers of one vertex may be spread over
        // several lines.
        for (int k = 0; k < perVertex; ++k)
            if (!offNumber(in, word, v[size_t(k)]))
                return kOffInvalid;
        data.positions[size_t(i)] = Point3<float>(float(v[0]), float(v[1]), float(v[2]));
        if (normal)
            data.normals[size_t(i)] = Point3<float>(float(v[3]), float(v[4]), float(v[5]));
        if (color) {
            const size_t at = normal ? 6 : 3;
            restOfLine(in, word, extra);
            std::array<double, 4> &c = rawColors[size_t(i)];
            // A missing alpha is stored as 0 so that it cannot push the file out of the 0..1 range
            // in the test below; the flag in alphas tells it from a real 0.
            c = {v[at], v[at + 1], v[at + 2], extra.empty() ? 0.0 : extra[0]};
            if (!extra.empty())
                alphas[size_t(i)] = 1;
            unitColors = unitColors && c[0] <= 1.0 && c[1] <= 1.0 && c[2] <= 1.0 && c[3] <= 1.0;
        }
        // Vertices take the first half of the progress range, faces the second.
        if ((i + 1) % 1000 == 0)
            progress.report(i + 1, nv, 0, 50);
    }
    // The conversion waits for the last vertex, since any component above 1 switches the whole
    // file to 0..255. With 1 1 1 and 200 0 0 in one file, the first vertex gets bytes of 1. A
    // vertex without alpha becomes opaque.
    if (color) {
        data.colors.resize(size_t(nv));
        for (size_t i = 0; i < rawColors.size(); ++i) {
            const std::array<double, 4> &c = rawColors[i];
            data.colors[i] = Color4b(toByte(c[0], unitColors), toByte(c[1], unitColors), toByte(c[2], unitColors),
                                     alphas[i] ? toByte(c[3], unitColors) : 255);
        }
    }
    data.faces.reserve(size_t(nf));
    std::vector<int64_t> corners;
    for (uint64_t i = 0; i < nf; ++i) {
        uint64_t n = 0;
        if (!offCount(in, word, n))
            return kOffInvalid;
        // One face with fewer than three corners fails the whole file; it is not skipped.
        if (n < 3)
            return kOffDegenerate;
        // Every corner needs at least one byte of the file, so this bounds n before corners is
        // sized by it.
        if (n > in.remaining())
            return kOffInvalid;
        corners.resize(size_t(n));
        for (uint64_t k = 0; k < n; ++k) {
            uint64_t c = 0;
            if (!offCount(in, word, c))
                return kOffInvalid;
            // An index past the vertices becomes -1 and is left to addPolygon to judge: with 8
            // vertices, 7 is kept and 8 turns into -1.
            corners[size_t(k)] = c < nv ? int64_t(c) : -1;
        }
        if (!data.addPolygon(corners))
            return kOffInvalid;
        // Without this, the 255 in "3 0 1 2 255 0 0" would be taken as the corner count of the
        // next face.
        restOfLine(in, word, extra);  // a face colour, not kept
        if ((i + 1) % 1000 == 0)
            progress.report(i + 1, nf, 50, 100);
    }
    data.loadMask = IoVertCoord | IoFaceIndex | (normal ? IoVertNormal : 0) | (color ? IoVertColor : 0);
    return kOffOk;
}

// Writes live elements only, numbered by their place among the live ones, in the column order that
// readOff expects. Returns 0, or 1 when a write falls short, in which case the file is left
// incomplete.
int writeOff(FILE *file, Mesh &mesh, int mask)
{
    const LiveMesh live(mesh);
    const bool normals = mask & IoVertNormal, colors = mask & IoVertColor;
    QByteArray out = QByteArray(colors ? "C" : "") + (normals ? "N" : "") + "OFF\n";
    out += QByteArray::number(qulonglong(live.vertices.size())) + " " +
           QByteArray::number(qulonglong(live.faces.size())) + " 0\n";
    // Empties the buffer even when the write failed, so the text cannot be retried; callers stop
    // on false.
    auto flush = [&out, file]() {
        const bool ok = fwrite(out.constData(), 1, size_t(out.size()), file) == size_t(out.size());
        out.clear();
        return ok;
    };
    for (TVertex *v : live.vertices) {
        // Nine significant digits are enough to get the same float back on reading.
        out += QByteArray::number(double(v->P()[0]), 'g', 9) + " " + QByteArray::number(double(v->P()[1]), 'g', 9) +
               " " + QByteArray::number(double(v->P()[2]), 'g', 9);
        if (normals)
            out += " " + fixed6(v->N()[0]) + " " + fixed6(v->N()[1]) + " " + fixed6(v->N()[2]);
        // Four numbers, though the header letter C stands for three in readOff; it picks up the
        // fourth as alpha from the rest of the line.
        if (colors)
            out += " " + QByteArray::number(v->C()[0]) + " " + QByteArray::number(v->C()[1]) + " " +
                   QByteArray::number(v->C()[2]) + " " + QByteArray::number(v->C()[3]);
        out += "\n";
        // Text gathers to about 1 MiB before it is written, and the last flush sends what is left.
        if (out.size() > (1 << 20) && !flush())
            return 1;
    }
    for (TFace *f : live.faces) {
        out += "3 " + QByteArray::number(live.index(f->V(0))) + " " + QByteArray::number(live.index(f->V(1))) + " " +
               QByteArray::number(live.index(f->V(2))) + "\n";
        if (out.size() > (1 << 20) && !flush())
            return 1;
    }
    return flush() ? 0 : 1;
}

namespace {

// One index of an OBJ face corner: 1-based, or negative counting back from the last element.
bool objIndex(const QByteArray &text, int64_t count, int64_t &out)
{
    bool ok = false;
    const qlonglong i = text.toLongLong(&ok);
    if (!ok || i == 0)
        return false;
    // With 8 elements, 1 gives 0, -1 gives 7 and -8 gives 0, while 9 and -9 fall outside and are
    // refused. Zero names no element and is refused above.
    out = i > 0 ? i - 1 : count + i;
    return out >= 0 && out < count;
}

} // namespace

int readObj(FILE *file, const QByteArray &folder, MeshFileData &data)
{
    FileStream in(file, fileSize(file));
    QByteArray line;
    bool tooLong = false;
    int64_t normalCount = 0, texCount = 0;
    bool materialMissing = false;
    bool anyColor = false, unitColors = true;
    std::vector<std::array<double, 3>> rawColors;
    std::vector<int64_t> corners;
    // Elements are resolved as the lines come, so a face can refer only to vertices, normals and
    // texture coordinates listed above it. Keys without a branch below are ignored.
    while (in.line(line, 1 << 20, &tooLong)) {
        const QList<QByteArray> w = line.simplified().split(' ');
        // A blank line still splits into one empty word, hence the test of w[0].
        if (w.isEmpty() || w[0].isEmpty() || w[0].startsWith('#'))
            continue;
        const QByteArray &key = w[0];
        if (key == "v") {
            if (w.size() < 4)
                return kObjShortVertex;
            double p[6] = {0, 0, 0, 1, 1, 1};
            const int n = std::min<int>(int(w.size()) - 1, 6);
            for (int k = 0; k < n; ++k) {
                bool ok = false;
                p[k] = w[k + 1].toDouble(&ok);
                if (!ok)
                    return kObjShortVertex;
            }
            data.positions.emplace_back(float(p[0]), float(p[1]), float(p[2]));
            // Only a full six numbers count as a colour; a fourth number alone, such as a weight,
            // does not turn colours on.
            if (n == 6) {
                anyColor = true;
                unitColors = unitColors && p[3] <= 1.0 && p[4] <= 1.0 && p[5] <= 1.0;
            }
            // Pushed for every vertex, coloured or not, so that rawColors keeps the same indices
            // as data.positions.
            rawColors.push_back({p[3], p[4], p[5]});
        } else if (key == "vn") {
            if (w.size() < 4)
                return kObjShortNormal;
            // Normals and texture coordinates are only counted. The counts check the face indices
            // and resolve negative ones; the values are not kept.
            ++normalCount;
        } else if (key == "vt") {
            if (w.size() < 3)
                return kObjShortTexCoord;
            ++texCount;
        } else if (key == "f") {
            if (w.size() < 4)
                return kObjShortFace;
            corners.clear();
            for (int k = 1; k < w.size(); ++k) {
                // A corner is vertex/texture/normal; in "7//7" the middle part is empty and is
                // skipped. The last two are checked for range, but only the vertex index is kept.
                const QList<QByteArray> parts = w[k].split('/');
                int64_t vi = 0, ti = 0, ni = 0;
                if (!objIndex(parts[0], int64_t(data.positions.size()), vi))
                    return kObjBadVertexIndex;
                if (parts.size() > 1 && !parts[1].isEmpty() && !objIndex(parts[1], texCount, ti))
                    return kObjBadTexIndex;
                if (parts.size() > 2 && !parts[2].isEmpty() && !objIndex(parts[2], normalCount, ni))
                    return kObjBadNormalIndex;
                corners.push_back(vi);
            }
            data.addPolygon(corners);
        } else if (key == "mtllib" && w.size() > 1) {
            // Taken from the raw line, not from w, so that runs of spaces inside the file name
            // survive. Only the existence of the file is tested; it is not opened.
            const QByteArray name = line.mid(line.indexOf("mtllib") + 6).trimmed();
            if (!QFileInfo::exists(QString::fromUtf8(folder + "/" + name)))
                materialMissing = true;
        }
    }
    // The loop also ends normally at the end of the file, so the flag tells the cases apart.
    // Tested before the vertex check, so an overlong first line is not reported as a file without
    // vertices.
    if (tooLong)
        return kObjPrematureEnd;
    // Vertices without any face are accepted.
    if (data.positions.empty())
        return kObjNoVertex;
    if (anyColor) {
        data.colors.resize(data.positions.size());
        for (size_t i = 0; i < rawColors.size(); ++i)
            data.colors[i] = Color4b(toByte(rawColors[i][0], unitColors), toByte(rawColors[i][1], unitColors),
                                     toByte(rawColors[i][2], unitColors), 255);
    }
    data.loadMask = IoVertCoord | IoFaceIndex | (anyColor ? IoVertColor : 0);
    return materialMissing ? kObjMaterialMissing : kObjOk;
}

// With colors255 the colours are written as whole bytes, otherwise as fractions of 1, so 128
// becomes about 0.502. Alpha is not written. Returns 0, or 1 when a write falls short.
int writeObj(FILE *file, Mesh &mesh, int mask, bool colors255, const QByteArray &objectName)
{
    const LiveMesh live(mesh);
    const bool normals = mask & IoVertNormal, colors = mask & IoVertColor;
    QByteArray out = "####\n#\n# OBJ File Generated by Zy3d\n#\n####\n";
    out += "# Object " + objectName + "\n#\n";
    out += "# Vertices: " + QByteArray::number(qulonglong(live.vertices.size())) + "\n";
    out += "# Faces: " + QByteArray::number(qulonglong(live.faces.size())) + "\n#\n####\n";
    auto flush = [&out, file]() {
        const bool ok = fwrite(out.constData(), 1, size_t(out.size()), file) == size_t(out.size());
        out.clear();
        return ok;
    };
    for (TVertex *v : live.vertices) {
        // One normal goes out per vertex, in vertex order, so the face lines below can use the
        // same number for both.
        if (normals)
            out += "vn " + fixed6(v->N()[0]) + " " + fixed6(v->N()[1]) + " " + fixed6(v->N()[2]) + "\n";
        out += "v " + fixed6(v->P()[0]) + " " + fixed6(v->P()[1]) + " " + fixed6(v->P()[2]);
        if (colors) {
            for (int k = 0; k < 3; ++k)
                out += " " + (colors255 ? QByteArray::number(v->C()[k]) : fixed6(v->C()[k] / 255.0));
        }
        out += "\n";
        if (out.size() > (1 << 20) && !flush())
            return 1;
    }
    out += "# " + QByteArray::number(qulonglong(live.vertices.size())) + " vertices, 0 vertices normals\n\n";
    for (TFace *f : live.faces) {
        out += "f";
        for (int j = 0; j < 3; ++j) {
            // OBJ counts from 1, so the first live vertex is "1", or "1//1" with normals, where
            // the texture part stays empty.
            const QByteArray i = QByteArray::number(live.index(f->V(j)) + 1);
            out += " " + (normals ? i + "//" + i : i);
        }
        out += "\n";
        if (out.size() > (1 << 20) && !flush())
            return 1;
    }
    out += "# " + QByteArray::number(qulonglong(live.faces.size())) + " faces, 0 coords texture\n\n# End of File\n";
    return flush() ? 0 : 1;
}

} // namespace meshfile
} // namespace core
