/*
 * Reads a mesh file for the preview and passes it to m_show, or calls m_clear when the path names
 * no file. request() repeats loadOnce() until the path it read is still the wanted one; a request
 * made during a read only replaces m_wanted.
 */
#include "viewer/PreviewMeshLoader.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "viewer/IViewer.h"
#include <QFileInfo>

namespace core {

PreviewMeshLoader::PreviewMeshLoader(IViewer *viewer, int updateMask) : m_viewer(viewer), m_updateMask(updateMask)
{
}

PreviewMeshLoader::~PreviewMeshLoader() = default;

void PreviewMeshLoader::request(const QString &path)
{
    m_wanted = path;
    if (m_loading)
        return;  // the running read sees the new path when it returns
    m_loading = true;
    bool alive = true;
    while (!loadOnce(m_wanted, alive)) {
    }
    if (alive)
        m_loading = false;
}

// The path is taken by value: a reference to m_wanted would change along with it, and the test for
// a stale mesh could never succeed.
bool PreviewMeshLoader::loadOnce(const QString path, bool &alive)
{
    if (!m_current.isEmpty() && path == m_current)
        return true;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        m_current.clear();
        if (m_clear)
            m_clear();
        return true;
    }
    const QByteArray name = path.toUtf8();
    if (info.size() > m_maxFileSize) {
        if (m_viewer)
            m_viewer->Logf(0, "Preview: %s has %lld bytes, more than the preview limit of %lld; not read.",
                           name.constData(), static_cast<long long>(info.size()),
                           static_cast<long long>(m_maxFileSize));
        return true;
    }
    // Tells after the read whether this object still exists. If not, no member may be touched, so
    // the news goes out through alive, a local of request().
    const std::weak_ptr<int> life = m_life;
    const std::shared_ptr<Mesh> mesh = MeshIO::readMesh(path, m_updateMask, nullptr, false);
    if (life.expired()) {
        alive = false;
        return true;
    }
    if (m_wanted != path)
        return false;  // another file was selected meanwhile: this mesh is stale
    if (!mesh || !mesh->isValid()) {
        if (m_viewer)
            m_viewer->Logf(0, mesh ? "Preview: %s holds no vertices; not shown." : "Preview: %s could not be read.",
                           name.constData());
        return true;
    }
    m_current = path;
    if (m_show)
        m_show(mesh);
    return true;
}

} // namespace core
