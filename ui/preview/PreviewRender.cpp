/*
 * Shows the file selected in a file dialog as a mesh in an embedded viewer. attachTo() connects
 * the dialog's selection to previewUrl(), which passes a path to the loader; the loader reports
 * back through the clear and show callbacks set in the constructor. Both callbacks work on one
 * node that stays in the viewer and has its drawables replaced.
 */
#include "PreviewRender.h"
#include "mesh/Mesh.h"
#include "mesh/MeshIO.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/PreviewMeshLoader.h"
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QUrl>

PreviewRender::PreviewRender(QWidget *parent) : QWidget(parent)
{
    // Pan, wheel zoom, rotate and the space key for the home view.
    m_viewer = core::IViewer::CreateViewer(core::IViewer::VT_GL_WIDGET, 15, nullptr);
    m_viewer->showPanel(false, false);
    QWidget *widget = m_viewer->asWidget();
    widget->setMinimumSize(100, 100);
    m_node = std::make_shared<core::Node>();
    m_viewer->addChild(m_node);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(widget, 0);

    m_loader = std::make_unique<core::PreviewMeshLoader>(m_viewer,
                                                         core::MeshIO::ReadControl::renderControl().dirtyMask());
    // Rendering at once takes the old mesh off the screen, as there is no new one to trigger a
    // redraw here.
    m_loader->setClear([this]() {
        m_node->clearDrawable();
        m_viewer->render();
    });
    m_loader->setShow([this](const std::shared_ptr<core::Mesh> &mesh) {
        // Clearing first keeps a single mesh in the node when one preview follows another.
        m_node->clearDrawable();
        m_node->addDrawable(mesh, 1);  // kd-tree
        m_viewer->setViewDirection(core::VIEW_FIT);
    });
}

PreviewRender::~PreviewRender()
{
    // The loader goes first because its callbacks use both the viewer and the node.
    m_loader.reset();
    delete m_viewer;
    m_node.reset();
}

void PreviewRender::attachTo(QFileDialog *dialog)
{
    if (!dialog)
        return;
    // Must come before layout() is read: a native dialog offers no grid to put the pane in.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(this, 1, grid->columnCount());  // the file list spans row 1
    // With this as the context object, the connection ends when the pane is destroyed. The call
    // goes through the virtual previewUrl(), so a subclass can replace the preview.
    QObject::connect(dialog, &QFileDialog::currentChanged, this,
                     [this](const QString &path) { previewUrl(QUrl::fromLocalFile(path)); });
}

void PreviewRender::previewUrl(const QUrl &url)
{
    // A URL built from a bare path such as "/tmp/a.stl" has no scheme and does not count as local;
    // path() still yields the file name for it.
    m_loader->request(url.isLocalFile() ? url.toLocalFile() : url.path());
}

QString PreviewRender::currentPath() const
{
    return m_loader->currentPath();
}

void PreviewRender::setMaxFileSize(qint64 bytes)
{
    m_loader->setMaxFileSize(bytes);
}

qint64 PreviewRender::maxFileSize() const
{
    return m_loader->maxFileSize();
}

void PreviewRender::translateCaptions(QFileDialog *dialog)
{
    if (!dialog)
        return;
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("查找:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名称:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型:"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // The widget dialog's own tool buttons, by their object names.
    static const struct {
        const char *button;
        const char *tip;
    } kPreviewButtonTips[] = {
        {"backButton", "后退"},
        {"toParentButton", "向上"},
        {"newFolderButton", "新建文件夹"},
        {"listModeButton", "列表"},
        {"detailModeButton", "详细信息"},
    };
    for (const auto &entry : kPreviewButtonTips)
        if (auto *button = dialog->findChild<QToolButton *>(QLatin1String(entry.button)))
            button->setToolTip(QString::fromUtf8(entry.tip));
}
