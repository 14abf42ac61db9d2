#include "MeshViewWindow.h"
#include "MeshFile.h"
#include "mesh/Mesh.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/EventQueue.h"
#include "viewer/IDesign.h"
#include "viewer/IEventHandler.h"
#include "viewer/IViewer.h"
#include "viewer/QPreviewModelDialog.h"
#include "viewer/SnapshotSetting.h"
#include "viewer/UIExpandInfo.h"
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace meshview {

namespace {

// Pan, wheel zoom, rotate, the space key's home view, and the double click's zoom on the point.
constexpr int kMeshViewActions = 15 | 0x80;
const char kPickInfoName[] = "pick";

// Lines for whoever drives the viewer from outside (the end-to-end test does), flushed at once.
void announce(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString meshViewTr(const char *text)
{
    return QCoreApplication::translate("ZyMeshView", text);
}

Pick pickAt(core::IViewer *viewer, const QPoint &at)
{
    Pick pick;
    pick.clicked = at;
    core::LineSegmentIntersector::Intersections hits;
    if (!viewer->computeIntersections(float(at.x()), float(at.y()), hits))
        return pick;
    const core::LineSegmentIntersector::Intersection &first = *hits.begin();
    pick.hit = true;
    pick.face = int(first.primitiveIndex);
    pick.point = first.matrix ? *first.matrix * first.localPoint : first.localPoint;
    const core::Point3<float> window = viewer->project(pick.point);
    pick.projected = QPoint(qRound(window[0]), viewer->height() - qRound(window[1]));
    return pick;
}

// Where each stage of a file's load starts, in percent of the file's span of the bar, a file's
// span being its part of what comes before the first frame. As long as the stages take for a
// 2,000,000-triangle binary STL under Xvfb: the read 90-135 ms, the merge with the mesh's build
// 310-520 ms, normals and adjacency 510-580 ms, the pick tree 245-260 ms, the buffers 75-105 ms,
// the first frame 65-75 ms. The read, whose percents count the facets parsed, is the shortest.
constexpr int kStageFrom[] = {0, 8, 37, 76, 94};
constexpr int kUploadFrom = 95;
constexpr qint64 kBarStepMs = 40;

int stageStart(LoadStage stage, int file, int files)
{
    if (stage == LoadStage::Upload)
        return kUploadFrom;
    return (file * 100 + kStageFrom[int(stage)]) * kUploadFrom / (100 * files);
}

const char *stageText(LoadStage stage)
{
    switch (stage) {
    case LoadStage::Read: return QT_TRANSLATE_NOOP("ZyMeshView", "Reading %1...");
    case LoadStage::Merge: return QT_TRANSLATE_NOOP("ZyMeshView", "Merging the corners of %1...");
    case LoadStage::Adjacency: return QT_TRANSLATE_NOOP("ZyMeshView", "Finding the normals and neighbours of %1...");
    case LoadStage::Tree: return QT_TRANSLATE_NOOP("ZyMeshView", "Building the pick tree of %1...");
    case LoadStage::Buffers: return QT_TRANSLATE_NOOP("ZyMeshView", "Preparing the buffers of %1...");
    case LoadStage::Upload: return QT_TRANSLATE_NOOP("ZyMeshView", "Drawing %1...");
    }
    return "%1";
}

} // namespace

// Tells the window after each frame; the window announces its view once a model is drawn.
class MeshViewFrameHandler : public core::IEventHandler
{
public:
    explicit MeshViewFrameHandler(MeshViewWindow *window) : m_window(window) { setName("ZyMeshViewFrame"); }
    void decorate(core::IViewer *) override { m_window->frameDrawn(); }

private:
    MeshViewWindow *m_window;
};

// The progress reporter's receiver: its reports arrive here as user events, also while the
// worker thread reads and this thread only pumps events.
class ProgressReceiver : public QObject
{
public:
    explicit ProgressReceiver(MeshViewWindow *window) : m_window(window) {}
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::Type(core::QUserEvent::UserEventType))
            return QObject::event(event);
        auto *report = static_cast<core::QUserEvent *>(event);
        if (report->eventCode() == -2)
            m_window->showProgress(report->valueInt("Pos"), report->value("Text").toString());
        return true;
    }

private:
    MeshViewWindow *m_window;
};

MeshViewWindow::MeshViewWindow(const ViewOptions &options) : m_options(options)
{
    setWindowTitle(QStringLiteral("ZyMeshView"));
    m_viewer = core::IViewer::CreateViewer(core::IViewer::VT_GL_WIDGET, kMeshViewActions);
    m_viewer->asWidget()->setMinimumSize(320, 240);
    setCentralWidget(m_viewer->asWidget());  // the window owns the viewer from here on
    m_viewer->showPanel(m_panel, m_panel);
    m_models = std::make_shared<core::Node>();
    m_viewer->addChild(m_models);
    m_frameHandler = std::make_shared<MeshViewFrameHandler>(this);
    m_viewer->addEventHandler(m_frameHandler);
    // Double clicks are picked as Qt delivers them, in the view the user saw: the viewer queues
    // its input for the next frame, whose trackball handler takes every queued event before the
    // other handlers, and so has zoomed onto the point before a handler of the list sees the click.
    m_viewer->asWidget()->installEventFilter(this);
    const std::shared_ptr<core::SnapshotSetting> snapshots = m_viewer->getSnapshotSetting();
    snapshots->outputFolder = options.snapshotFolder;
    snapshots->fileBaseName = QStringLiteral("ZyMeshView");

    QMenu *file = menuBar()->addMenu(meshViewTr("&File"));
    QAction *open = file->addAction(meshViewTr("&Open..."), this, &MeshViewWindow::chooseFiles);
    open->setShortcuts({QKeySequence::Open, QKeySequence(Qt::Key_O)});
    QAction *snapshot = file->addAction(meshViewTr("Save &snapshot"), this, &MeshViewWindow::saveSnapshot);
    snapshot->setShortcut(QKeySequence(Qt::Key_S));
    file->addSeparator();
    QAction *quit = file->addAction(meshViewTr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu *view = menuBar()->addMenu(meshViewTr("&View"));
    QAction *panel = view->addAction(meshViewTr("&Information panel"), this, &MeshViewWindow::togglePanel);
    panel->setShortcut(QKeySequence(Qt::Key_I));
    panel->setCheckable(true);
    panel->setChecked(m_panel);

    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setMaximumWidth(240);
    m_progress->hide();
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_progress);
    m_progressReceiver = std::make_unique<ProgressReceiver>(this);
    core::IDesign::instance()->registerObject(m_progressReceiver.get());
    resize(900, 700);
}

MeshViewWindow::~MeshViewWindow()
{
    core::IDesign::instance()->registerObject(nullptr);
    if (m_viewer) {
        m_viewer->removeEventHandler(m_frameHandler);
        m_viewer->asWidget()->removeEventFilter(this);
    }
}

bool MeshViewWindow::openFiles(const QStringList &paths, bool replace)
{
    // A read pumps events: a second open meanwhile would start a read inside the first.
    if (m_loading || paths.isEmpty())
        return false;
    m_loading = true;
    m_awaitFrame = false;
    m_fileCount = int(paths.size());
    m_bar = -1;
    m_progress->setRange(0, 100);
    const LoadStages stages = stagesToThisThread();
    bool all = true;
    for (int i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        m_fileIndex = i;
        m_stageFile = QFileInfo(path).fileName();
        m_stage = LoadStage::Read;
        beginStage(LoadStage::Read);
        const MeshFile read = readMeshFile(path, true, stages);
        // What the worker told and this thread has not taken yet comes first, in its order.
        QCoreApplication::sendPostedEvents(m_progressReceiver.get(), 0);
        if (m_closeWanted)
            break;
        if (!read.error.isEmpty()) {
            all = false;
            report(read.error);
            continue;
        }
        preparePickTree(read.mesh, stages);
        QCoreApplication::sendPostedEvents(m_progressReceiver.get(), 0);
        if (m_closeWanted)
            break;
        if (replace) {
            // The shown model goes only once a new one could be read.
            replace = false;
            m_shown.clear();
            m_models->clearDrawable();
            m_viewer->removeExpandInfo(QString::fromLatin1(kPickInfoName));
        }
        m_models->addDrawable(read.mesh, 0);  // with the kd-tree made above: picking walks it
        m_shown << QFileInfo(path).absoluteFilePath();
        announce(QStringLiteral("shown %1 faces %2 vertices: %3")
                     .arg(read.mesh->numFace())
                     .arg(read.mesh->numVertex())
                     .arg(m_shown.last()));
    }
    m_loading = false;
    if (m_closeWanted) {
        endLoad();
        close();
        return false;
    }
    setWindowTitle(m_shown.isEmpty() ? QStringLiteral("ZyMeshView")
                                     : QFileInfo(m_shown.last()).fileName() + QStringLiteral(" - ZyMeshView"));
    m_announced = false;
    m_viewer->setManipulatorNode(m_models, core::VIEW_FRONT);
    if (!m_shown.isEmpty() && isVisible()) {
        // The first frame uploads the buffers: the bar is full once it is drawn.
        QStringList names;
        for (const QString &shown : qAsConst(m_shown))
            names << QFileInfo(shown).fileName();
        m_stageFile = names.join(QStringLiteral(", "));
        beginStage(LoadStage::Upload);
        m_awaitFrame = true;
    } else {
        endLoad();
    }
    m_viewer->render();
    return all;
}

void MeshViewWindow::chooseFiles()
{
    if (m_loading)
        return;
    QString chosen;
    {
        // The toolkit's file dialog with its 3D preview under the list.
        QPreviewModelDialog dialog(this, meshViewTr("Open a mesh"),
                                   m_shown.isEmpty() ? QString() : QFileInfo(m_shown.last()).absolutePath(),
                                   meshNameFilter());
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        chosen = dialog.selectedFiles().constFirst();
    }
    openFiles({chosen}, true);
}

void MeshViewWindow::saveSnapshot()
{
    m_viewer->saveSnapshot();
    m_viewer->render();
}

void MeshViewWindow::togglePanel()
{
    m_panel = !m_panel;
    m_viewer->showPanel(m_panel, m_panel);
}

void MeshViewWindow::picked(const Pick &pick)
{
    announce(QStringLiteral("pick face %1 at %2 %3 %4 clicked %5 %6 projects to %7 %8")
                 .arg(pick.face)
                 .arg(double(pick.point[0]), 0, 'g', 7)
                 .arg(double(pick.point[1]), 0, 'g', 7)
                 .arg(double(pick.point[2]), 0, 'g', 7)
                 .arg(pick.clicked.x())
                 .arg(pick.clicked.y())
                 .arg(pick.projected.x())
                 .arg(pick.projected.y()));
    core::UIExpandInfo style;
    style.position = 3;  // top right
    m_viewer->showExpandInfo(QString::fromLatin1(kPickInfoName),
                             meshViewTr("face %1 at (%2, %3, %4)")
                                 .arg(pick.face)
                                 .arg(double(pick.point[0]), 0, 'f', 3)
                                 .arg(double(pick.point[1]), 0, 'f', 3)
                                 .arg(double(pick.point[2]), 0, 'f', 3),
                             style);
}

bool MeshViewWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_viewer->asWidget() && !m_shown.isEmpty()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const Pick pick = pickAt(m_viewer, mouse->pos());
            if (pick.hit)
                picked(pick);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MeshViewWindow::frameDrawn()
{
    if (m_awaitFrame) {
        // Out of the paint: the bar's end changes the status bar's layout.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_awaitFrame)
                    endLoad();
            },
            Qt::QueuedConnection);
    }
    if (m_announced || m_shown.isEmpty())
        return;
    m_announced = true;
    QWidget *widget = m_viewer->asWidget();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    announce(QStringLiteral("view %1 %2 %3 %4").arg(origin.x()).arg(origin.y()).arg(widget->width()).arg(widget->height()));
}

void MeshViewWindow::closeEvent(QCloseEvent *event)
{
    // The read in progress returns into openFiles, which closes the window then.
    if (m_loading) {
        m_closeWanted = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MeshViewWindow::report(const QString &message)
{
    std::fprintf(stderr, "ZyMeshView: %s\n", qPrintable(message));
    std::fflush(stderr);
    if (!m_options.noGuiErrors)
        QMessageBox::warning(this, QStringLiteral("ZyMeshView"), message);
}

void MeshViewWindow::showProgress(int position, const QString &text)
{
    if (position == -3) {
        m_progress->setFormat(text.isEmpty() ? QStringLiteral("%p%") : text + QStringLiteral(" %p%"));
        return;
    }
    if (m_loading || m_awaitFrame) {
        // The reader's percent within the read's share, which ends below the next stage's start:
        // the bar still rises when that stage begins after the read's last percent was shown.
        if (m_loading && m_stage == LoadStage::Read && position >= 0) {
            const int from = stageStart(LoadStage::Read, m_fileIndex, m_fileCount);
            const int to = stageStart(LoadStage::Merge, m_fileIndex, m_fileCount);
            setBar(from + qBound(0, position, 100) * std::max(0, to - from - 1) / 100, false);
        }
        return;
    }
    if (position == -2) {
        m_progress->hide();
        return;
    }
    m_progress->setValue(qBound(0, position, 100));
    m_progress->show();
}

LoadStages MeshViewWindow::stagesToThisThread()
{
    // Queued to the receiver of the reader's percents, so both arrive in the order they were told.
    QObject *receiver = m_progressReceiver.get();
    return [this, receiver](LoadStage stage) {
        QMetaObject::invokeMethod(
            receiver, [this, stage] { beginStage(stage); }, Qt::QueuedConnection);
    };
}

void MeshViewWindow::beginStage(LoadStage stage)
{
    if (stage < m_stage)
        return;  // told late, after a later stage began
    m_stage = stage;
    m_status->setText(meshViewTr(stageText(stage)).arg(m_stageFile));
    setBar(stageStart(stage, m_fileIndex, m_fileCount), true);
}

void MeshViewWindow::setBar(int value, bool now)
{
    if (value <= m_bar)
        return;
    // A few dozen steps a second at most; a stage's start is shown at once.
    if (!now && m_barSet.isValid() && m_barSet.elapsed() < kBarStepMs)
        return;
    m_bar = value;
    m_barSet.start();
    m_progress->setValue(value);
    m_progress->show();
}

void MeshViewWindow::endLoad()
{
    m_awaitFrame = false;
    if (!m_shown.isEmpty())
        setBar(100, true);
    m_progress->hide();
    m_status->setText(m_shown.isEmpty() ? QString() : m_shown.join(QStringLiteral(", ")));
}

} // namespace meshview
