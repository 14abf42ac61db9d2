/*
 * Collects what a mesh file holds in plain arrays, tidies it and only then builds the mesh from
 * it. A reader fills MeshFileData, mergeDuplicatePositions may shrink it, and moveInto clears the
 * target and copies the arrays in. For writing, LiveMesh does the reverse and gives the undeleted
 * vertices and faces dense numbers. Progress reports, file size and number formatting are helpers
 * for both directions.
 */
#include "mesh/MeshFileData.h"
#include "viewer/IDesign.h"
#include "mesh/Mesh.h"
#include "mesh/HugePages.h"
#include "mesh/MeshKernels.h"

namespace core {
namespace meshfile {

bool MeshFileData::addPolygon(const std::vector<int64_t> &corners)
{
    // The corners are checked before the first triangle is stored, so a refused polygon leaves
    // faces unchanged. The positions must therefore be read before the polygons.
    const int64_t n = int64_t(positions.size());
    for (int64_t c : corners)
        if (c < 0 || c >= n)
            return false;
    // Corners 4, 5, 6, 7 give (4, 5, 6) and (4, 6, 7). Fewer than three corners add nothing and
    // still return true.
    for (size_t k = 2; k < corners.size(); ++k)
        faces.push_back({uint32_t(corners[0]), uint32_t(corners[k - 1]), uint32_t(corners[k])});
    return true;
}

namespace {
// Keeps the entries at the positions of the survivors, in order.
template <class Vector>
void keepSurvivors(Vector &values, const UnfilledPassVector<uint32_t> &target)
{
    if (values.empty())
        return;
    // out does not run ahead of i, so a value is read before its slot is overwritten. Optional
    // arrays that are empty stay empty.
    size_t out = 0;
    for (size_t i = 0; i < target.size(); ++i)
        if (target[i] == uint32_t(i))
            values[out++] = values[i];
    values.resize(out);
}
} // namespace

int MeshFileData::mergeDuplicatePositions()
{
    const size_t n = positions.size();
    if (n == 0)
        return 0;
    DuplicatePositionMerge merge(n);
    const long count = long(n);
    const Point3<float> *p = positions.data();
#pragma omp parallel for schedule(static) if (count > MeshKernels::parallelFrom)
    for (long i = 0; i < count; ++i)
        merge.set(size_t(i), p[i], true);
    const int merged = merge.run();
    if (merged == 0)
        return 0;
    // The new index of each position: the rank of its survivor.
    const UnfilledPassVector<uint32_t> &target = merge.targets();
    UnfilledPassVector<uint32_t> rank;
    resizeAdvised(rank, n);
    uint32_t next = 0;
    // Targets 0, 1, 0, 3 give the survivors 0, 1 and 3 the ranks 0, 1 and 2. A corner at 2 goes
    // through target 0 to rank 0, a corner at 3 to rank 2. Only survivors receive a rank, so
    // corners must be looked up through target first.
    for (size_t i = 0; i < n; ++i)
        if (target[i] == uint32_t(i))
            rank[i] = next++;
    const long faceCount = long(faces.size());
    std::array<uint32_t, 3> *f = faces.data();
#pragma omp parallel for schedule(static) if (faceCount > MeshKernels::parallelFrom)
    for (long i = 0; i < faceCount; ++i)
        for (uint32_t &c : f[i])
            c = rank[target[c]];
    keepSurvivors(positions, target);
    keepSurvivors(normals, target);
    keepSurvivors(colors, target);
    keepSurvivors(texCoords, target);
    keepSurvivors(qualities, target);
    return merged;
}

void MeshFileData::moveInto(Mesh &mesh)
{
    mesh.Clear();
    if (!positions.empty()) {
        // The component must be enabled before the vertices are built, because the builder writes
        // v.T().
        if (!texCoords.empty() && !mesh.getVertexList().IsTexCoordEnabled())
            mesh.enableVertexTexCoord(true);
        const bool hasNormals = !normals.empty(), hasColors = !colors.empty();
        const bool hasQualities = !qualities.empty(), hasTexCoords = !texCoords.empty();
        mesh.buildVertices(positions.size(), [&](TVertex &v, size_t i) {
            v.P() = positions[i];
            if (hasNormals)
                v.N() = normals[i];
            if (hasColors)
                v.C() = colors[i];
            if (hasQualities)
                v.Q() = qualities[i];
            if (hasTexCoords)
                v.T() = texCoords[i];
        });
    }
    if (!faces.empty()) {
        // Taken after buildVertices, since building may place the vertices in new storage.
        TVertex *base = mesh.getVertexList().data();
        mesh.buildFaces(faces.size(), [&](TFace &f, size_t i) {
            for (int j = 0; j < 3; ++j)
                f.V(j) = base + faces[i][size_t(j)];
        });
    }
}

ReadProgress::ReadProgress(Mesh &mesh)
    : m_enabled(!mesh.exist("UseProgress") || mesh.valueBool("UseProgress"))
{
}

void ReadProgress::report(int percent)
{
    if (!m_enabled || percent == m_last)
        return;
    m_last = percent;
    IDesign::instance()->pos(percent, QString());
}

void ReadProgress::report(uint64_t done, uint64_t total, int from, int to)
{
    if (total == 0)
        return;
    // 50 of 200 scaled into [20, 60] reports 20 + 50 * 40 / 200 = 30. A zero total returns
    // earlier, as it would divide by zero.
    report(from + int(double(done) * (to - from) / double(total)));
}

LiveMesh::LiveMesh(Mesh &mesh)
{
    auto &vert = mesh.getVertexList();
    // Vertices are numbered before the faces are looked at, because index() reads this table. With
    // the second of four vertices deleted it holds 0, -1, 1, 2. The lists keep pointers into the
    // mesh, so it must not grow or be compacted while this object is in use.
    vertexIndex.assign(vert.size(), -1);
    for (size_t i = 0; i < vert.size(); ++i)
        if (!vert[i].IsD()) {
            vertexIndex[i] = int(vertices.size());
            vertices.push_back(&vert[i]);
        }
    for (auto &f : mesh.getFaceList()) {
        if (f.IsD())
            continue;
        bool ok = true;
        for (int j = 0; j < 3 && ok; ++j)
            ok = index(f.V(j)) >= 0;
        if (ok)
            faces.push_back(&f);
    }
}

int LiveMesh::index(const TVertex *v) const
{
    // -1 covers a null pointer, a vertex outside a container and a deleted one, so one sign test
    // is enough for the constructor.
    if (!v || !v->container())
        return -1;
    const size_t i = v->Index();
    return i < vertexIndex.size() ? vertexIndex[i] : -1;
}

int64_t fileSize(FILE *file)
{
    if (!file || fseek(file, 0, SEEK_END) != 0)
        return -1;
    // A failing ftell gives -1, which passes through as the error result after the rewind.
    const long size = ftell(file);
    if (fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

QByteArray fixed6(double value)
{
    return QByteArray::number(value, 'f', 6);
}

} // namespace meshfile
} // namespace core
