#pragma once
#include "UIGlobal.h"
#include <QWidget>
#include <memory>

class QFileDialog;
class QUrl;

namespace core {
class IViewer;
class Node;
class PreviewMeshLoader;
}

// The contents preview of a mesh file dialog: the file selected in the dialog is read as a mesh
// and shown in a small 3D viewer.
class ZY3D_UI_EXPORT PreviewRender : public QWidget
{
public:
    explicit PreviewRender(QWidget *parent = nullptr);
    ~PreviewRender() override;

    // Makes the dialog a widget dialog, lays the pane beside its file list and previews every
    // file that becomes current.
    void attachTo(QFileDialog *dialog);
    virtual void previewUrl(const QUrl &url);

    core::IViewer *viewer() const { return m_viewer; }
    const std::shared_ptr<core::Node> &node() const { return m_node; }
    // The file shown now; empty when none is.
    QString currentPath() const;
    // Files above this many bytes are not read.
    void setMaxFileSize(qint64 bytes);
    qint64 maxFileSize() const;

    // The dialog's captions, buttons and tool-button tips in Simplified Chinese.
    static void translateCaptions(QFileDialog *dialog);

private:
    core::IViewer *m_viewer = nullptr;
    std::shared_ptr<core::Node> m_node;
    std::unique_ptr<core::PreviewMeshLoader> m_loader;
};
