#pragma once
#include "foundation/RenderExport.h"
#include <QString>
#include <functional>
#include <memory>

namespace core {

class IViewer;
class Mesh;

// The guarded read behind the mesh previews of the file dialogs. The read pumps events, so the
// dialog can ask again before it returns: a request during a read only records the newest path,
// and the running read then drops its now stale result and goes on with that path. A file above
// the size limit is not read; an unreadable or empty mesh is logged and the shown one stays.
// GUI thread only.
class ZY_RENDER_EXPORT PreviewMeshLoader
{
public:
    using ShowFunc = std::function<void(const std::shared_ptr<Mesh> &mesh)>;
    using ClearFunc = std::function<void()>;
    // Big enough for any scan or design the suite works with.
    static constexpr qint64 DefaultMaxFileSize = qint64(256) << 20;

    // The viewer receives the log lines; updateMask is the read's dirty flags.
    PreviewMeshLoader(IViewer *viewer, int updateMask);
    ~PreviewMeshLoader();
    PreviewMeshLoader(const PreviewMeshLoader &) = delete;
    PreviewMeshLoader &operator=(const PreviewMeshLoader &) = delete;

    // show replaces the shown mesh; clear empties the preview (a folder or no file selected).
    void setShow(ShowFunc show) { m_show = std::move(show); }
    void setClear(ClearFunc clear) { m_clear = std::move(clear); }

    // Shows the file at the path; the file shown now is kept as it is.
    void request(const QString &path);
    // The file shown now; empty when none is.
    const QString &currentPath() const { return m_current; }
    // Forgets the shown file, so the next request for it reads it again.
    void forget() { m_current.clear(); }
    bool isLoading() const { return m_loading; }

    // Files larger than this many bytes are not read.
    void setMaxFileSize(qint64 bytes) { m_maxFileSize = bytes; }
    qint64 maxFileSize() const { return m_maxFileSize; }

private:
    // One read; false when the path is no longer wanted (the result is dropped) or the loader died.
    // The path is a copy: the newest wanted path changes while the file is read.
    bool loadOnce(QString path, bool &alive);

    IViewer *m_viewer;
    int m_updateMask;
    ShowFunc m_show;
    ClearFunc m_clear;
    QString m_current;
    QString m_wanted;
    bool m_loading = false;
    qint64 m_maxFileSize = DefaultMaxFileSize;
    // Expires with the loader, so a read that outlives its dialog touches nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace core
