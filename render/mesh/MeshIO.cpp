/*
 * Reads and writes whole meshes, choosing the code path by the file's suffix: um goes to LoadUM
 * and SaveUM, other suffixes mostly to the mesh file importer and exporter. openMesh and readMesh
 * wrap a request in a functor, runJob executes it, and the caller takes the functor's result field
 * once runJob has returned. Both functors check that the file exists and its suffix is known, read
 * it, and then, on most paths, hand a mask of dirty bits to dirtyMesh. They share the static
 * isRemoveInvalidData, which each resets to true, so it has to be set just before the read it is
 * meant for. Writing happens in the calling thread.
 */
#include "mesh/MeshIO.h"
#include "foundation/FilterThread.h"
#include "foundation/ProgramFolder.h"
#include "mesh/CTriMesh.h"
#include "viewer/IDesign.h"
#include "mesh/Mesh.h"
#include "mesh/MeshFileFormats.h"
#include "mesh/UMFile.h"
#include "renderers/DrawableRender.h"
#include "viewer/RenderUtil.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace core {

bool MeshIO::isRemoveInvalidData = true;
bool MeshIO::gSaveSpecialAttrib = false;

int MeshIO::ReadControl::dirtyMask() const
{
    // One bit per flag in declaration order, the two duplicate flags left out. For renderControl
    // this gives 0x1 + 0x2 + 0x4 + 0x20 + 0x40 = 103.
    return (dirtyNormal ? 0x1 : 0) | (dirtyBounding ? 0x2 : 0) | (dirtyTopology ? 0x4 : 0) |
           (dirtyAverEdgeLength ? 0x8 : 0) | (dirtyTree ? 0x10 : 0) | (dirtyRender ? 0x20 : 0) |
           (dirtyNormalSplit ? 0x40 : 0);
}

namespace {

// The reference to an array of 10 accepts only literals of nine characters plus the terminator, so
// a string of the wrong length does not compile.
MeshIO::ReadControl makeControl(const char (&flags)[10])
{
    MeshIO::ReadControl c;
    // This order gives each character of the flag string its meaning: character 0 is
    // removeDuplicateVertex and character 8 dirtyNormalSplit. Reordering it changes all four
    // preset controls.
    bool *fields[] = {&c.removeDuplicateVertex, &c.removeDuplicateFace, &c.dirtyNormal,
                      &c.dirtyBounding,         &c.dirtyTopology,       &c.dirtyAverEdgeLength,
                      &c.dirtyTree,             &c.dirtyRender,         &c.dirtyNormalSplit};
    for (int i = 0; i < 9; ++i)
        *fields[i] = flags[i] == '1';
    return c;
}

// Lower-casing here lets the plain string comparisons and the case-sensitive lists of known
// formats accept "Part.STL" as "stl".
QString suffixOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Runs the job on a worker thread while this thread sleeps in 10 ms steps and keeps its events
// going; in this thread when there is no application object or threads are switched off.
void runJob(const std::shared_ptr<FilterFunctor> &job, const char *name)
{
    if (!RenderUtil::EnableOpenMeshUsingFilterThread || !QCoreApplication::instance()) {
        job->apply();
        return;
    }
    auto *thread = new FilterThread(QString::fromLatin1(name), false);
    thread->setFilterFunctor(job);
    thread->start();
    // Event handlers run in the middle of the caller's open or read call, so its own slots may
    // fire before that call returns.
    while (thread->isStrictRunning()) {
        QThread::msleep(10);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The job outlives the thread because the caller holds it by shared pointer, so its result can
    // still be read.
    delete thread;
}

// One request for a new mesh. The result stays empty on every early return, which is how openMesh
// reports a failure.
class OpenMeshFunctor : public FilterFunctor
{
public:
    // The thread is noted in the constructor, which runs in the caller; inside apply the current
    // thread may already be the worker.
    OpenMeshFunctor(const QString &path, const MeshIO::ReadControl &control, bool progress)
        : m_path(path), m_control(control), m_progress(progress), m_caller(QThread::currentThread())
    {
    }

    void apply() override
    {
        MeshIO::isRemoveInvalidData = true;  // sampled and reset; this read does not use it
        const QString native = QDir::toNativeSeparators(m_path);
        if (!QFileInfo::exists(native) || !MeshIO::knowInputFormat(suffixOf(native)))
            return;
        auto mesh = std::make_shared<Mesh>();
        // The mesh lives on in the caller's thread once this worker has ended.
        if (mesh->thread() != m_caller)
            mesh->moveToThread(m_caller);
        mesh->addPara("UseProgress", m_progress);
        const int mask = m_control.dirtyMask();
        const QByteArray path = native.toUtf8();
        // For um only the dirty mask of the control takes effect; the duplicate flags and the step
        // callback are not consulted on this branch.
        if (suffixOf(native) == "um") {
            if (LoadUM(path.constData(), mesh.get(), std::make_shared<UMExpandInfo>()) != 0)
                return;
            if (mesh->isValid())
                mesh->dirtyMesh(mask);
            result = mesh;
            return;
        }
        QElapsedTimer timer;
        timer.start();
        // Duplicates merged in what was read, before the mesh is built: the same mesh as
        // removeDuplicateVertex leaves, without building and compacting the vertices merged away.
        int merged = 0;
        // The pointer doubles as the switch for merging: null keeps the vertices as the file has
        // them, otherwise the count lands in merged.
        const int code = MeshFileImporter::openMesh(
            *mesh, path.constData(), m_control.removeDuplicateVertex ? &merged : nullptr, m_control.steps);
        // Logged before the code is checked, so failed reads are timed as well.
        qDebug("Mesh.OpenMesh.Time=%f", double(float(timer.elapsed()) / 1000.0f));
        if (code != 0)
            return;
        // A mesh that was read without error but is not valid is still returned; it merely skips
        // the step notice, the face removal and the dirty bits.
        if (mesh->isValid()) {
            if (m_control.steps)
                m_control.steps(MeshReadStep::Update);
            static const char *const kWhere = "core::MeshIO::openMesh::ReadMeshFunctor::apply";
            if (m_control.removeDuplicateVertex)
                qDebug("%s, delDupVert=%d", kWhere, merged);
            // The removal itself is an argument of the log call, so this line is not mere logging
            // and cannot be dropped as such.
            if (m_control.removeDuplicateFace)
                qDebug("%s, delDupFace=%d", kWhere, mesh->removeDuplicateFace(false));
            // Comes after the face removal, so that what is marked here refers to the faces that
            // remain.
            mesh->dirtyMesh(mask);
        }
        if (m_progress)
            IDesign::instance()->clear(false);
        result = mesh;
    }

    std::shared_ptr<Mesh> result;

private:
    QString m_path;
    MeshIO::ReadControl m_control;
    bool m_progress;
    QThread *m_caller;
};

// Reads into a mesh the caller owns. Only a raw pointer is kept, which holds because runJob does
// not return before the job has ended.
class ReadMeshFunctor : public FilterFunctor
{
public:
    ReadMeshFunctor(const QString &path, Mesh &mesh, int mask, const std::shared_ptr<UMExpandInfo> &info,
                    bool progress)
        : m_path(path), m_mesh(&mesh), m_mask(mask), m_info(info), m_progress(progress)
    {
    }

    void apply() override
    {
        Mesh &mesh = *m_mesh;
        mesh.addPara("UseProgress", m_progress);
        // Sampled and reset before the file is checked, so even a read that fails at once uses up
        // the caller's setting.
        const bool removeInvalid = MeshIO::isRemoveInvalidData;
        MeshIO::isRemoveInvalidData = true;
        const QString native = QDir::toNativeSeparators(m_path);
        const QString suffix = suffixOf(native);
        if (!QFileInfo::exists(native) || !MeshIO::knowInputFormat(suffix))
            return;
        const QByteArray path = native.toUtf8();
        if (suffix == "um") {
            if (LoadUM(path.constData(), &mesh, m_info) != 0)
                return;
            if (mesh.isValid())
                mesh.dirtyMesh(m_mask);
            result = true;
            return;
        }
        // The point reader returns nothing, so success is judged by whether the mesh is valid
        // afterwards.
        if (suffix == "asc") {
            readAscPointCloud(native, mesh);
            result = mesh.isValid();
            return;
        }
        // Set before the file is opened, so these settings remain on the mesh even when the read
        // then fails.
        if (suffix == "ply") {
            mesh.mask().updateMask(MeshDataMask::ioToMask(0x4));
            if (mesh.render())
                mesh.render()->setColorMode(CMPerVert);
        }
        // No merge pointer is passed, so duplicate vertices stay in the mesh; for STL files
        // cleanStl deals with them next.
        if (MeshFileImporter::openMesh(mesh, path.constData()) != 0)
            return;
        if (removeInvalid && suffix == "stl")
            cleanStl(mesh);
        mesh.dirtyMesh(m_mask);
        if (m_progress)
            IDesign::instance()->clear(false);
        result = true;
    }

    bool result = false;

private:
    // STL stores three corners for each triangle and shares none: a cube of 12 triangles arrives
    // with 36 vertices and has 8 after the merge. Topology is marked dirty again only after a step
    // that changed something, so the next step does not work on outdated links.
    static void cleanStl(Mesh &mesh)
    {
        mesh.dirtyTopology();
        const int dupVert = mesh.removeDuplicateVertex({}, false);
        if (dupVert > 0)
            mesh.dirtyTopology();
        // Must follow the merge: two corners of one face at the same position become one vertex
        // there, and only then does the face name a vertex twice.
        const int degFace = mesh.removeDegenerateFace();
        if (degFace > 0)
            mesh.dirtyTopology();
        const int degVert = mesh.removeDegenerateVertex();
        if (degVert > 0)
            mesh.dirtyTopology();
        const int dupFace = mesh.removeDuplicateFace(true);
        if (dupFace > 0)
            mesh.dirtyTopology();
        if (degFace || degVert || dupFace)
            qDebug("    OpenSTL, DupVert=%d, DegFace=%d, DegVertex=%d, DupFace=%d", dupVert, degFace, degVert,
                   dupFace);
    }

    QString m_path;
    Mesh *m_mesh;
    int m_mask;
    std::shared_ptr<UMExpandInfo> m_info;
    bool m_progress;
};

} // namespace

MeshIO::ReadControl MeshIO::ReadControl::defaultControl()
{
    // Both duplicate removals and every dirty bit except the average edge length; the mask is 119.
    return makeControl("111110111");
}

MeshIO::ReadControl MeshIO::ReadControl::editControl()
{
    // Both duplicate removals, then normals, bounding box, topology and average edge length; the
    // mask is 15.
    return makeControl("111111000");
}

MeshIO::ReadControl MeshIO::ReadControl::renderControl()
{
    // Leaves duplicates in place and marks neither the average edge length nor the tree; the mask
    // is 103.
    return makeControl("001110011");
}

MeshIO::ReadControl MeshIO::ReadControl::renderInteractiveControl()
{
    // As renderControl with the tree bit added, so the mask is 103 + 16 = 119.
    return makeControl("001110111");
}

std::shared_ptr<Mesh> MeshIO::openMesh(const QString &fileName, const ReadControl &control, bool useProgress)
{
    auto job = std::make_shared<OpenMeshFunctor>(fileName, control, useProgress);
    runJob(job, "MeshIO::OpenMesh");
    return job->result;
}

bool MeshIO::readMesh(const QString &fileName, Mesh &mesh, int updateMask, const std::shared_ptr<UMExpandInfo> &info,
                      bool useProgress)
{
    auto job = std::make_shared<ReadMeshFunctor>(fileName, mesh, updateMask, info, useProgress);
    runJob(job, "MeshIO::ReadMesh");
    return job->result;
}

std::shared_ptr<Mesh> MeshIO::readMesh(const QString &fileName, int updateMask,
                                       const std::shared_ptr<UMExpandInfo> &info, bool useProgress)
{
    auto mesh = std::make_shared<Mesh>();
    // On failure the new mesh is dropped with its pointer, so a caller never sees one that was
    // partly filled.
    return readMesh(fileName, *mesh, updateMask, info, useProgress) ? mesh : nullptr;
}

std::shared_ptr<CTriMesh> MeshIO::readTriMesh(const QString &fileName)
{
    // The mask 39 passed below is 1 + 2 + 4 + 32 in the bits of dirtyMask.
    if (suffixOf(fileName) == "um") {
        // Normals, bounding box, topology and renderer.
        auto mesh = readMesh(fileName, 39, std::make_shared<UMExpandInfo>(), true);
        return mesh ? mesh->toMesh() : nullptr;
    }
    auto tri = std::make_shared<CTriMesh>();
    // OpenMesh stores an attribute only where its property has been allocated, so these requests
    // have to precede read_mesh.
    tri->request_vertex_status();
    tri->request_face_status();
    tri->request_vertex_normals();
    tri->request_face_normals();
    tri->request_vertex_colors();
    tri->request_edge_status();
    tri->request_halfedge_status();
    OpenMesh::IO::Options options(OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::FaceNormal);
    const QByteArray path = QDir::toNativeSeparators(fileName).toUtf8();
    if (!OpenMesh::IO::read_mesh(*tri->getTriMesh(), path.toStdString(), options, true)) {
        qDebug("ReadTriMesh, %s, Read error for mesh.", path.constData());
        return nullptr;
    }
    tri->update_normals();
    return tri;
}

bool MeshIO::writeTriMesh(CTriMesh &mesh, const QString &fileName, const std::shared_ptr<UMExpandInfo> &info)
{
    QDir().mkpath(QFileInfo(QDir::toNativeSeparators(fileName)).path());
    auto converted = mesh.toMesh();
    // A failed conversion returns false without calling the writer, though the folder has been
    // created by then.
    return converted && writeMesh(*converted, fileName, info);
}

bool MeshIO::writeMesh(Mesh &mesh, const QString &fileName, const std::shared_ptr<UMExpandInfo> &info)
{
    const QString native = QDir::toNativeSeparators(fileName);
    QDir().mkpath(QFileInfo(native).path());
    const QByteArray path = native.toUtf8();
    if (suffixOf(native) == "um")
        return SaveUM(path.constData(), &mesh, info) == 0;
    const int code = MeshFileExporter::saveMesh(mesh, path.constData());
    // The progress display is cleared whether or not the save succeeded.
    IDesign::instance()->clear(false);
    return code == 0;
}

bool MeshIO::writeMesh(Mesh &mesh, const char *fileName, const std::shared_ptr<UMExpandInfo> &info)
{
    return writeMesh(mesh, QString::fromLocal8Bit(fileName ? fileName : ""), info);
}

bool MeshIO::debugOutputEnabled()
{
    static const bool enabled = QFileInfo::exists(QDir(programFolder()).filePath("out.debug"));
    return enabled;
}

bool MeshIO::writeMeshd(Mesh &mesh, const char *fileName, const std::shared_ptr<UMExpandInfo> &)
{
    if (!mesh.isValid() || !debugOutputEnabled() || !fileName)
        return false;
    // The name is taken as UTF-8 here, while the const char overload of writeMesh expects local
    // 8-bit text. Passing on a QString selects the other overload and avoids a second, different
    // conversion.
    const QString path = QString::fromUtf8(fileName);
    QDir().mkpath(QFileInfo(path).path());
    return writeMesh(mesh, path, nullptr);
}

bool MeshIO::knowInputFormat(const QString &suffix)
{
    static const QStringList known = {"ply", "zyc", "stl", "off", "obj", "vmi", "um", "asc"};
    return known.contains(suffix);
}

bool MeshIO::knowOutputFormat(const QString &suffix)
{
    // Only the formats with a writer: .zyc and .asc are read-only.
    static const QStringList known = {"ply", "stl", "off", "obj", "um"};
    return known.contains(suffix);
}

} // namespace core
