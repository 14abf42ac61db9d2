/*
 * Builds a 3D preview into Qt's widget file dialog and reloads it as the current file changes.
 * Both constructors run setUp, which creates the viewer, places it in the dialog's grid and makes
 * the mesh loader. A new current file goes through OnCurrentChanged to the loader, which calls
 * back into the clear or show function; these rebuild the scene under the document's root node.
 * Viewer, loader and view direction live in one Imple that the callbacks share.
 */
#include "viewer/QPreviewModelDialog.h"
#include "geometry/AxisModel.h"
#include "mesh/Mesh.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/PreviewMeshLoader.h"
#include <QGridLayout>
#include <QVBoxLayout>

namespace {
// Normals, bounding box, topology and renderer.
const int kPreviewDialogReadMask = 39;
}

struct QPreviewModelDialog::Imple
{
    // Held as a raw pointer and deleted by hand in the dialog's destructor.
    core::IViewer *viewer = nullptr;
    core::ViewDirection viewDirection = core::VIEW_FIT;
    QVBoxLayout *layout = nullptr;
    QWidget *dialog = nullptr;
    // Made near the end of setUp; the path and size accessors use it without a null check.
    std::unique_ptr<core::PreviewMeshLoader> loader;
};

QPreviewModelDialog::QPreviewModelDialog(QWidget *parent, const QString &caption, const QString &directory,
                                         const QString &filter)
    : QFileDialog(parent, caption, directory, filter)
{
    setUp();
}

QPreviewModelDialog::QPreviewModelDialog(QWidget *parent, Qt::WindowFlags flags) : QFileDialog(parent, flags)
{
    setUp();
}

QPreviewModelDialog::~QPreviewModelDialog()
{
    if (m_imple->viewer) {
        // The scene is emptied while the viewer still exists, and the widget leaves the layout
        // before the viewer is deleted.
        m_imple->viewer->getDocument()->clearAll();
        if (m_imple->layout) {
            m_imple->layout->removeWidget(m_imple->viewer->asWidget());
            delete m_imple->viewer;
            m_imple->viewer = nullptr;
        }
    }
    m_imple.reset();
}

void QPreviewModelDialog::setUp()
{
    // Comes first, since the rest of setUp stores into it.
    m_imple = std::make_shared<Imple>();
    m_imple->dialog = this;
    // The viewer goes into the widget dialog's own layout.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setMinimumHeight(580);
    setViewMode(QFileDialog::Detail);
    m_imple->layout = new QVBoxLayout();

    core::IViewer *viewer = core::IViewer::CreateViewer(core::IViewer::VT_GL_WIDGET, 15, nullptr);
    m_imple->viewer = viewer;
    QWidget *widget = viewer->asWidget();
    widget->setObjectName(QStringLiteral("preview_render"));
    widget->setMinimumSize(228, 200);
    // The GL widget has its window already, so taking it in makes this dialog's window at once;
    // made that way it takes the size of a window handle that was never given one, and with the
    // minimum height alone it is 0 wide, which X refuses, and every child window with it. Made
    // here first, the window has the dialog's own size.
    winId();
    widget->setParent(this);
    viewer->setViewDirection(core::VIEW_BOTTOM);
    widget->setVisible(true);
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    policy.setVerticalPolicy(QSizePolicy::Expanding);
    policy.setHorizontalStretch(4);
    policy.setVerticalStretch(0);
    widget->setSizePolicy(policy);
    viewer->showPanel(false, false);
    viewer->addEventHandler(std::make_shared<QPreviewHandler>(viewer));

    m_imple->layout->addWidget(widget, 0);
    m_imple->layout->addStretch(0);
    // The cast gives null when the dialog has no grid layout, and the viewer is then not placed in
    // one. The spans cover rows 4 to 8 and columns 0 and 1.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addLayout(m_imple->layout, 4, 0, 5, 2);

    m_imple->loader = std::make_unique<core::PreviewMeshLoader>(viewer, kPreviewDialogReadMask);
    // The callbacks capture a plain pointer: the loader that keeps them belongs to Imple, so a
    // shared pointer here would form a cycle and neither would be freed.
    Imple *imple = m_imple.get();
    m_imple->loader->setClear([imple]() { imple->viewer->getDocument()->rootNode()->clearAll(); });
    m_imple->loader->setShow([imple](const std::shared_ptr<core::Mesh> &mesh) {
        const std::shared_ptr<core::Node> root = imple->viewer->getDocument()->rootNode();
        root->clearAll();
        root->addDrawable(mesh, 1);
        imple->viewer->setViewDirection(imple->viewDirection);
        // The marker is sized by the box: corners (-10, 0, 5) and (30, 20, 15) give an extent of
        // (40, 20, 10).
        const core::Box3<float> &box = mesh->getBoundingBox();
        const core::Point3<float> extent = box.max - box.min;
        root->addChild(core::AxisModel::createAxisModel(mesh->getMeshCenter(false), extent, 0.0f, 0.3f, true));
    });
    // Matched by signature text at run time, so a renamed slot still compiles but no longer
    // connects.
    connect(this, SIGNAL(currentChanged(const QString &)), this, SLOT(OnCurrentChanged(const QString &)));
}

core::IViewer *QPreviewModelDialog::getViewer() const
{
    return m_imple->viewer;
}

void QPreviewModelDialog::clearModel()
{
    if (m_imple->viewer)
        m_imple->viewer->getDocument()->clearAll();
}

void QPreviewModelDialog::setViewDirection(core::ViewDirection direction)
{
    m_imple->viewDirection = direction;
}

QString QPreviewModelDialog::currentPath() const
{
    return m_imple->loader->currentPath();
}

void QPreviewModelDialog::setMaxFileSize(qint64 bytes)
{
    m_imple->loader->setMaxFileSize(bytes);
}

qint64 QPreviewModelDialog::maxFileSize() const
{
    return m_imple->loader->maxFileSize();
}

void QPreviewModelDialog::OnCurrentChanged(const QString &path)
{
    // The loader's callbacks use the viewer and its root node unchecked, so a request must not
    // start without them.
    if (!m_imple->viewer || !m_imple->viewer->getDocument()->rootNode())
        return;
    m_imple->loader->request(path);
}

bool QPreviewHandler::handle(QEvent *, core::IViewer *)
{
    return true;
}
