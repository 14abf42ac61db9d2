// ASC point lists: one point per line.
#include "foundation/FileUtil.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileData.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/MeshFileStream.h"
#include <QList>

namespace core {
namespace meshfile {

namespace {

// Upper bound in bytes, 65536, on a line that forEachLine hands on; it keeps a file without line
// breaks from being buffered whole.
constexpr int kMaxLine = 1 << 16;

// The parts of a line between runs of separators: a leading blank makes no empty part.
QList<QByteArray> splitRuns(const QByteArray &line, bool commas)
{
    QList<QByteArray> parts;
    // Index where the current part began, or -1 while between parts.
    int start = -1;
    // Runs one step past the end, where a made-up blank closes a part that reaches the end of the
    // line. With commas on, "1,, 2" gives "1" and "2": empty fields vanish, so later columns move
    // left.
    for (int i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ' ';
        const bool separator = FileStream::isSpace(c) || (commas && c == ',');
        if (separator && start >= 0) {
            parts << line.mid(start, i - start);
            start = -1;
        } else if (!separator && start < 0) {
            start = i;
        }
    }
    return parts;
}

// Reads lines one by one, skipping those that pass kMaxLine bytes.
template <typename F>
void forEachLine(FileStream &in, F f)
{
    QByteArray line;
    for (;;) {
        // line() returns false both at the end of input and for an overlong line; this flag tells
        // them apart.
        bool tooLong = false;
        if (in.line(line, kMaxLine, &tooLong)) {
            f(line);
            continue;
        }
        if (!tooLong)
            return;
        in.skipLine();
    }
}

} // namespace

int readAsc(FILE *file, Mesh &mesh, MeshFileData &data)
{
    FileStream in(file, fileSize(file));
    ReadProgress progress(mesh);
    forEachLine(in, [&](const QByteArray &line) {
        const QList<QByteArray> parts = splitRuns(line, true);
        // Headers and other text drop out here or at the number check below, before anything is
        // stored.
        if (parts.size() != 3 && parts.size() != 4)
            return;
        float v[4] = {0, 0, 0, 0};
        for (int k = 0; k < parts.size(); ++k) {
            bool ok = false;
            v[k] = parts[k].toFloat(&ok);
            if (!ok)
                return;
        }
        data.positions.emplace_back(v[0], v[1], v[2]);
        if (parts.size() == 4) {
            // Fills the gap left by earlier points without a fourth column: if the third point is
            // the first to have one, this makes three zeros and the last is then overwritten.
            data.qualities.resize(data.positions.size(), 0.0f);
            data.qualities.back() = v[3];
        }
        if (data.positions.size() % 1000 == 0)
            progress.report(in.offset(), in.size());
    });
    // Points after the last quality get zero, so both arrays end up equally long.
    if (!data.qualities.empty())
        data.qualities.resize(data.positions.size(), 0.0f);
    data.loadMask = IoVertCoord | (data.qualities.empty() ? 0 : IoVertQuality);
    return data.positions.empty() ? 3 : 0;
}

} // namespace meshfile

// A file that can't be opened leaves the mesh untouched; one without points leaves it empty.
void readAscPointCloud(const QString &path, Mesh &mesh)
{
    FILE *file = FileUtil::openFile(path.toUtf8().constData(), "rb");
    if (!file)
        return;
    meshfile::FileStream in(file, meshfile::fileSize(file));
    std::vector<Point3<float>> points, normals;
    meshfile::forEachLine(in, [&](const QByteArray &line) {
        // Only blanks separate here, so "1,2,3" is a single part and adds no point.
        const QList<QByteArray> parts = meshfile::splitRuns(line, false);
        if (parts.isEmpty() || parts[0].startsWith('#'))
            return;
        // toFloat gives 0 for text that is no number, so such a line still adds a point, unlike in
        // readAsc.
        if (parts.size() > 2)
            points.emplace_back(parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat());
        // A line with a normal has also added a point, so equal totals later prove that each point
        // has its own.
        if (parts.size() > 5)
            normals.emplace_back(parts[3].toFloat(), parts[4].toFloat(), parts[5].toFloat());
    });
    fclose(file);
    // Normals pair with points by index: only a file where every point has one keeps them.
    if (normals.size() != points.size())
        normals.clear();
    mesh.Clear();
    if (points.empty())
        return;
    auto v = mesh.addVertex(int(points.size()));
    const bool vf = mesh.getVertexList().IsVFAdjacencyEnabled();
    for (size_t i = 0; i < points.size(); ++i, ++v) {
        v->P() = points[i];
        if (!normals.empty())
            v->N() = normals[i];
        // Null with index -1 is the unset link, the same pair the allocator leaves for a dropped
        // face.
        if (vf) {
            v->VFp() = nullptr;
            v->VFi() = -1;
        }
    }
}

} // namespace core
