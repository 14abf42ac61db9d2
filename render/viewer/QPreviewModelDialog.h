#pragma once
#include "foundation/RenderExport.h"
#include "viewer/IEventHandler.h"
#include "viewer/IViewer.h"
#include <QFileDialog>
#include <memory>

namespace core {
class PreviewMeshLoader;
}

// A non-native file dialog with a 3D viewer under its file list: the current file is read as a
// mesh and shown from a standard direction with a dimension marker around it.
class ZY_RENDER_EXPORT QPreviewModelDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit QPreviewModelDialog(QWidget *parent = nullptr, const QString &caption = QString(),
                                 const QString &directory = QString(), const QString &filter = QString());
    QPreviewModelDialog(QWidget *parent, Qt::WindowFlags flags);
    ~QPreviewModelDialog() override;

    core::IViewer *getViewer() const;
    // Empties the preview viewer's scene.
    void clearModel();
    // Applied after the next load; the current view stays.
    void setViewDirection(core::ViewDirection direction);
    // The file shown now; empty when none is.
    QString currentPath() const;
    // Files above this many bytes are not read.
    void setMaxFileSize(qint64 bytes);
    qint64 maxFileSize() const;

protected slots:
    void OnCurrentChanged(const QString &path);

private:
    void setUp();

    struct Imple;
    std::shared_ptr<Imple> m_imple;
};

// Consumes every event of the preview viewer, so no later handler of it sees one.
class ZY_RENDER_EXPORT QPreviewHandler : public core::IEventHandler
{
public:
    explicit QPreviewHandler(core::IViewer *viewer) : m_viewer(viewer) {}
    bool handle(QEvent *event, core::IViewer *viewer) override;

private:
    core::IViewer *m_viewer;
};
