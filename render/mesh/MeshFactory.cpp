/*
 * Forwards mesh operations on a drawable to whichever mesh it holds, a core::Mesh or a CTriMesh.
 * meshOf and triOf do the sorting: each returns null when its kind does not apply, so the methods
 * try the first, then the second, and end in a neutral result such as false, 0 or null. Two free
 * functions stand apart from this: one moves a mesh's vertices to fresh storage, the other draws
 * random numbers.
 */
#include "mesh/MeshFactory.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "mesh/TriMeshFilter.h"
#include "scene/Drawable.h"
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <random>

using core::CTriMesh;
using core::Drawable;
using core::Mesh;

namespace {

std::shared_ptr<Mesh> meshOf(const std::shared_ptr<Drawable> &d)
{
    return d && d->isMesh() ? d->asMesh() : nullptr;
}

// Only when the drawable is not a core::Mesh: the two flags are tested in that order.
std::shared_ptr<CTriMesh> triOf(const std::shared_ptr<Drawable> &d)
{
    return d && !d->isMesh() && d->isTriMesh() ? d->asTriMesh() : nullptr;
}

} // namespace

void MeshFactory::appendMesh(const std::shared_ptr<Drawable> &target, const std::shared_ptr<Drawable> &source,
                             bool selectedOnly)
{
    auto t = meshOf(target), s = meshOf(source);
    // Two drawables of different kinds, or two of the CTriMesh kind, leave the target unchanged
    // without any report.
    if (t && s)
        Mesh::appendMesh(*t, *s, selectedOnly);
}

std::shared_ptr<Drawable> MeshFactory::copyMesh(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return Mesh::copyMesh(*m);
    if (auto t = triOf(drawable))
        return core::TriMeshFilter::copyMesh(t.get());
    return nullptr;
}

void MeshFactory::dirtyNormalSplit(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        m->dirtyNormalSplit();
    else if (auto t = triOf(drawable))
        t->dirtyNormalSplit();
}

core::Point3<float> MeshFactory::getMeshCenter(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->getMeshCenter(false);
    if (auto t = triOf(drawable))
        return core::TriMeshFilter(t.get()).getMeshCenter(false, true);
    return core::Point3<float>(0, 0, 0);
}

bool MeshFactory::isClosure(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->isClosure();
    auto t = triOf(drawable);
    if (!t)
        return false;
    // Edge status is an optional property in OpenMesh, so it may be read only when present. Edges
    // flagged deleted are skipped, as they say nothing about the live surface. A mesh without
    // edges counts as closed, while a drawable without a mesh does not.
    const bool status = t->has_edge_status();
    for (auto e : t->edges())
        if (!(status && t->status(e).deleted()) && t->is_boundary(e))
            return false;
    return true;
}

bool MeshFactory::isStrictValid(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->isStrictValid();
    auto t = triOf(drawable);
    return t && t->isStrictValid();
}

bool MeshFactory::isValid(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->isValid();
    auto t = triOf(drawable);
    return t && t->isValid();
}

int MeshFactory::numFace(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->numFace();
    auto t = triOf(drawable);
    return t ? int(t->n_faces()) : 0;
}

int MeshFactory::numVertex(const std::shared_ptr<Drawable> &drawable)
{
    if (auto m = meshOf(drawable))
        return m->numVertex();
    auto t = triOf(drawable);
    return t ? int(t->n_vertices()) : 0;
}

bool MeshFactory::writeMesh(const std::shared_ptr<Drawable> &drawable, const QString &path,
                            const std::shared_ptr<core::UMExpandInfo> &info)
{
    if (auto m = meshOf(drawable)) {
        // The validity test guards only the core::Mesh branch; a CTriMesh goes to its writer
        // unchecked.
        if (m->isValid())
            return core::MeshIO::writeMesh(*m, path, info);
        qDebug("MeshFactory::writeMesh.Error, Mesh=%d, %d", m->numVertex(), m->numFace());
        return false;
    }
    if (auto t = triOf(drawable))
        return core::MeshIO::writeTriMesh(*t, path, info);
    return false;
}

bool MeshFactory::writeMeshd(const std::shared_ptr<Drawable> &drawable, const QString &path)
{
    if ((!meshOf(drawable) && !triOf(drawable)) || !core::MeshIO::debugOutputEnabled())
        return false;
    const QString folder = QFileInfo(path).path();
    // A failed mkpath is only logged. The write is still tried, and its result is what the caller
    // gets.
    if (!QDir().mkpath(folder))
        qDebug("MkPath failed, Path=%s", folder.toUtf8().constData());
    return writeMesh(drawable, path, nullptr);
}

void reallocVertexArray(Mesh &mesh)
{
    auto &vert = mesh.getVertexList();
    auto &faces = mesh.getFaceList();
    // Pointers are turned into offsets while the old array still stands, because the subtraction
    // needs the old base. A corner pointing at the sixth vertex is kept as 5 and becomes &vert[5]
    // after the move; -1 stands for a null corner. Other vertex pointers held elsewhere are not
    // updated here.
    std::vector<std::array<long, 3>> corners(faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
        for (int j = 0; j < 3; ++j)
            corners[i][size_t(j)] = faces[i].V(j) ? long(faces[i].V(j) - vert.data()) : -1;
    vert.moveToFreshStorage();
    for (size_t i = 0; i < faces.size(); ++i)
        for (int j = 0; j < 3; ++j)
            faces[i].V(j) = corners[i][size_t(j)] >= 0 ? &vert[size_t(corners[i][size_t(j)])] : nullptr;
}

double randomInRange(double a, double b)
{
    // The C library's rand() range differs between platforms; this engine is the same everywhere.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    if (a == b)
        return a;
    // Scales a draw from [0, 1) to the range: with a = 2, b = 4 and a draw of 0.25 the result is
    // 2.5. When the product rounds up to b, nextafter steps to the neighbouring double on a's
    // side. Each thread has its own engine, so no lock is needed.
    const double r = a + std::generate_canonical<double, 53>(engine) * (b - a);
    // Rounding may land on b itself; the range is open there.
    return r == b ? std::nextafter(b, a) : r;
}
