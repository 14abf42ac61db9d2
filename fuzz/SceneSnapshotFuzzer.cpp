// A scene snapshot's node_scene.xml as a damaged disk or a hostile copy leaves it, beside one good
// mesh file (token 1): rebuilt, saved and rebuilt again. A save that succeeds must rebuild, and
// saving what it rebuilt must give the same snapshot again.
#include "FuzzSupport.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "scene/Document.h"
#include "scene/NodeScene.h"
#include "viewer/IViewer.h"

#include <QCoreApplication>

namespace {

// Rebuilds the snapshot file into a viewer of its own and saves that scene below folder; the
// saved node_scene.xml, or empty when the rebuild or the save is refused.
QByteArray rebuildAndSave(const QString &file, const QString &folder, bool mustRebuild)
{
    core::IViewer viewer;
    core::NodeScene rebuild(&viewer);
    const bool rebuilt = rebuild.recover(file);
    zyfuzz::require(rebuilt || !mustRebuild, "a saved snapshot rebuilds");
    if (!rebuilt)
        return QByteArray();
    QDir(folder).removeRecursively();
    core::NodeScene save(&viewer);
    if (!save.save(folder))
        return QByteArray();
    QFile saved(QDir(save.sceneFolder()).filePath(QStringLiteral("node_scene.xml")));
    zyfuzz::require(saved.open(QIODevice::ReadOnly), "a saved snapshot is there");
    return saved.readAll();
}

QString sceneFileIn(const QString &folder)
{
    const QStringList scenes = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    zyfuzz::require(scenes.size() == 1, "one saved scene");
    return QDir(QDir(folder).filePath(scenes.first())).filePath(QStringLiteral("node_scene.xml"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_scene_snapshot";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const QString folder = [] {
        const QString path = zyfuzz::quietFolder(QStringLiteral("scene"));
        core::Mesh triangle;
        triangle.addVertex(std::vector<core::Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        triangle.addFace(std::vector<int>{0, 1, 2});
        QDir().mkpath(path + QStringLiteral("/input/mesh"));
        zyfuzz::require(core::MeshIO::writeMesh(triangle, path + QStringLiteral("/input/mesh/1.um"), nullptr),
                        "the snapshot's mesh file");
        core::NodeScene::setClock([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)); });
        return path;
    }();
    const QString input = folder + QStringLiteral("/input/node_scene.xml");
    zyfuzz::writeFile(input, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const QString first = folder + QStringLiteral("/first");
    const QByteArray saved = rebuildAndSave(input, first, false);
    if (saved.isEmpty())
        return 0;
    const QByteArray again = rebuildAndSave(sceneFileIn(first), folder + QStringLiteral("/second"), true);
    zyfuzz::require(again == saved, "a saved snapshot rebuilds to the same scene");
    return 0;
}
