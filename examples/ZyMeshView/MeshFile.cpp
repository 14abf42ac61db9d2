#include "MeshFile.h"
#include "mesh/Mesh.h"
#include "foundation/FilterThread.h"
#include "mesh/MeshIO.h"
#include "renderers/MeshRender.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace meshview {

namespace {

QString meshViewText(const char *text)
{
    return QCoreApplication::translate("ZyMeshView", text);
}

class PickTreeJob : public FilterFunctor
{
public:
    PickTreeJob(std::shared_ptr<core::Mesh> mesh, LoadStages stages)
        : m_mesh(std::move(mesh)), m_stages(std::move(stages))
    {
    }
    void apply() override
    {
        tell(LoadStage::Tree);
        m_mesh->setIntersectionTreeType(kPickTreeCode);
        m_mesh->dirtyTree(false);
        // The first frame then only uploads the buffers.
        if (auto render = std::dynamic_pointer_cast<core::MeshRender>(m_mesh->render())) {
            tell(LoadStage::Buffers);
            render->prepareUpload();
        }
    }

private:
    void tell(LoadStage stage) const
    {
        if (m_stages)
            m_stages(stage);
    }
    std::shared_ptr<core::Mesh> m_mesh;
    LoadStages m_stages;
};

} // namespace

void preparePickTree(const std::shared_ptr<core::Mesh> &mesh, const LoadStages &stages)
{
    if (!mesh)
        return;
    auto job = std::make_shared<PickTreeJob>(mesh, stages);
    if (!QCoreApplication::instance()) {
        job->apply();
        return;
    }
    // A 2,000,000-face mesh takes about a second and a half here; on this thread, as the scene
    // would build it when the mesh joins with a tree code, the window would not answer meanwhile.
    FilterThread thread(QStringLiteral("ZyMeshView::PickTree"), false);
    thread.setFilterFunctor(job);
    thread.start();
    while (thread.isStrictRunning()) {
        QThread::msleep(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

MeshFile readMeshFile(const QString &path, bool withProgress, const LoadStages &stages)
{
    MeshFile read;
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    const QString suffix = info.suffix().toLower();
    if (!info.exists()) {
        read.error = meshViewText("Cannot open %1: there is no such file.").arg(name);
    } else if (!info.isFile()) {
        read.error = meshViewText("Cannot open %1: it is not a file.").arg(name);
    } else if (!core::MeshIO::knowInputFormat(suffix)) {
        read.error = meshViewText("Cannot open %1: not a mesh format this viewer reads (STL, PLY, OBJ, OFF, ASC, UM).")
                         .arg(name);
    } else {
        // An STL file repeats every corner for each facet it is in: merged as the file is read,
        // a 2,000,000-facet file holds 1,000,000 vertices in place of 6,000,000.
        core::MeshIO::ReadControl control = core::MeshIO::ReadControl::renderControl();
        control.removeDuplicateVertex = true;
        if (stages)
            control.steps = [stages](core::MeshReadStep step) {
                // The mesh is built of the merged corners as part of the merge's stage.
                if (step == core::MeshReadStep::Merge)
                    stages(LoadStage::Merge);
                else if (step == core::MeshReadStep::Update)
                    stages(LoadStage::Adjacency);
            };
        read.mesh = core::MeshIO::openMesh(path, control, withProgress);
        if (!read.mesh)
            read.error = meshViewText("Cannot open %1: the file is damaged or is not a %2 file.")
                             .arg(name, suffix.toUpper());
        else if (!read.mesh->isValid())
            read.error = meshViewText("Cannot open %1: it holds no vertices.").arg(name);
        if (!read.error.isEmpty())
            read.mesh.reset();
    }
    return read;
}

QString meshNameFilter()
{
    return meshViewText("Meshes (*.stl *.ply *.obj *.off *.asc *.um);;All files (*)");
}

} // namespace meshview
