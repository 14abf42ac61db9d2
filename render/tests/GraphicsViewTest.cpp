// The graphics-view viewer without a GL context (the offscreen platform gives none): the
// factory's type 1 and who owns what, the view's input-to-queue table as far as no graphics item
// takes part, the pick point of a double click, resizing, the repaint and user events, drops.
#include "mesh/Matrix44.h"
#include "scene/Node.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/U3DWareFilter.h"
#include "viewer/UGLViewer.h"
#include "viewer/UGraphicsView.h"
#include "viewer/USceneViewer.h"
#include "viewer/ViewerUtil.h"
#include "ViewerFrameDoubles.h"
#include <QCoreApplication>
#include <QFile>
#include <QGLWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>
#include <deque>
#include <gtest/gtest.h>

using namespace core;

namespace {

// Lists the types waiting in a viewer's event queue and leaves them there, so a test can look more
// than once.
const auto gvoQueuedTypes = viewertest::queuedTypes;

// A scene viewer that counts its repaint requests, shown by a view without a GL viewport.
class GvoCountingScene : public USceneViewer
{
public:
    using USceneViewer::USceneViewer;
    void update() override
    {
        ++updates;
        USceneViewer::update();
    }
    int updates = 0;
};

// The smallest working pair of view and scene viewer, never shown. Events are sent straight to the
// handlers, so queue contents and repaint counts can be checked without an event loop.
struct GvoAssembly
{
    // The view is declared before the scene and so is created first; the scene's constructor needs
    // it. Swapping the two members would pass an uninitialised pointer.
    GvoAssembly() : view(new UGraphicsView), scene(new GvoCountingScene(view))
    {
        view->setSceneViewer(scene);
        view->setScene(scene);
        // The view's resize handler sees its viewport's size.
        QResizeEvent resize(QSize(160, 120), QSize());
        // A hidden view gets no resize of its own. The height of 120 set here is what the pick
        // point test calculates with.
        send(resize);
        // Drops the repaints requested during the set-up, so that tests count only their own.
        scene->updates = 0;
    }
    // The view takes the scene with it, so deleting the scene here as well would free it twice.
    ~GvoAssembly() { delete view; }
    // Goes to the viewport because a scroll area receives its pointer, wheel and resize input
    // there and hands it on to the view's handlers.
    void send(QEvent &event) { QCoreApplication::sendEvent(view->viewport(), &event); }
    UGraphicsView *view;
    GvoCountingScene *scene;
};

// 3D-mouse events a test hands to the connection itself (no descriptor, so no notifier).
class GvoWareSource : public U3DEventSource
{
public:
    explicit GvoWareSource(std::deque<U3DRawEvent> *events) : m_events(events) {}
    bool open() override { return true; }
    void close() override {}
    int fd() const override { return -1; }
    // Hands out one event per call, oldest first; false tells the caller that nothing is left.
    bool poll(U3DRawEvent &event) override
    {
        if (m_events->empty())
            return false;
        event = m_events->front();
        m_events->pop_front();
        return true;
    }
    bool connected() const override { return true; }

private:
    // Borrowed from the test, which must keep the deque alive for as long as the connection may
    // poll this source.
    std::deque<U3DRawEvent> *m_events;
};

// The loader is registered as a plain function without any context, so the count has to live
// outside the test. Each drop case sets it back to zero first.
int gvoDrops = 0;
void gvoCountDrop(const QMimeData *) { ++gvoDrops; }

} // namespace

TEST(GraphicsViewFactory, TypeOneIsASceneViewerShownByAGraphicsViewWithAGLViewport)
{
    std::unique_ptr<IViewer> viewer(IViewer::CreateViewer(1, 7));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->viewerType(), IViewer::VT_GRAPHICS_VIEW);
    EXPECT_EQ(viewer->getActionMask(), 7);
    EXPECT_EQ(viewer->getProjectionMode(), PM_ORTHOGRAPHIC);
    // The viewer starts in orthographic mode, so its current angle has to be the orthographic one
    // from the outset.
    EXPECT_FLOAT_EQ(viewer->getSetting()->fov, viewer->getSetting()->orthoFov);
    EXPECT_EQ(viewer->getName(), "USceneViewer");
    auto *scene = dynamic_cast<USceneViewer *>(viewer.get());
    auto *view = qobject_cast<UGraphicsView *>(viewer->asWidget());
    ASSERT_TRUE(scene && view);
    EXPECT_STREQ(view->metaObject()->className(), "core::UGraphicsView");
    EXPECT_EQ(view->objectName(), "UGraphicsView");
    EXPECT_EQ(view->frameStyle(), int(QFrame::NoFrame));
    EXPECT_EQ(view->scene(), scene);
    EXPECT_EQ(view->sceneViewer(), scene);
    EXPECT_EQ(view->viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    EXPECT_TRUE(qobject_cast<QGLWidget *>(view->viewport()));
    EXPECT_EQ(scene->glWidget(), view->viewport());
    EXPECT_TRUE(view->acceptDrops());
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unseen.
    EXPECT_TRUE(view->viewport()->hasMouseTracking());
    EXPECT_EQ(view->wareFilter()->viewer(), viewer.get());
    std::unique_ptr<IViewer> next(IViewer::CreateViewer(1, 15));
    // Both numbers advance by one per viewer, so no other viewer may be created between the two
    // factory calls.
    EXPECT_EQ(next->valueInt("_ID"), viewer->valueInt("_ID") + 1);
    EXPECT_EQ(next->getId(), viewer->getId() + 1);
}

// The view owns its scene viewer: whichever of the two goes first takes the other with it, and
// neither leaves an entry in the render utility's registry (a repaint of all child viewers
// afterwards must not reach a deleted view).
TEST(GraphicsViewFactory, CreatingAndDestroyingViewersLeavesTheRegistryEmpty)
{
    // Even rounds delete the view and odd rounds the viewer, so each order runs twice and also
    // follows the other.
    for (int round = 0; round < 4; ++round) {
        IViewer *viewer = IViewer::CreateViewer(1, 15);
        ASSERT_TRUE(viewer);
        QPointer<QWidget> view = viewer->asWidget();
        EXPECT_EQ(RenderUtil::registeredWidget(viewer), view.data());
        auto node = std::make_shared<Node>();
        viewer->addChild(node);
        const std::weak_ptr<Node> shown = node;
        // Leaves the viewer as the node's only owner, so that the weak pointer expires exactly
        // when the viewer lets go of it.
        node.reset();
        if (round % 2 == 0)
            delete view.data();  // as the layout the view was placed in does
        else
            delete viewer;
        EXPECT_TRUE(view.isNull());
        EXPECT_TRUE(shown.expired()) << "the document went with its viewer";
        EXPECT_EQ(RenderUtil::registeredWidget(viewer), nullptr) << round;
        RenderUtil::UpdateAllChildRender();
    }
}

// The device drives the viewer whose widget the pointer entered last, whichever its form.
TEST(GraphicsViewFactory, TheThreeDMouseDrivesTheViewerWhoseWidgetThePointerEntered)
{
    std::deque<U3DRawEvent> events;
    // Installed before the viewers exist, because their filters are expected to be open as soon as
    // they have been created.
    U3DWareConnection::instance().setSourceFactory([&events] { return std::make_unique<GvoWareSource>(&events); });
    {
        std::unique_ptr<IViewer> gl(IViewer::CreateViewer(0, 15));
        std::unique_ptr<IViewer> graphics(IViewer::CreateViewer(1, 15));
        auto *view = qobject_cast<UGraphicsView *>(graphics->asWidget());
        ASSERT_TRUE(view->wareFilter()->isOpen());
        U3DRawEvent zoom;
        zoom.type = U3DRawEvent::Motion;
        zoom.axis[2] = 175;
        for (IViewer *target : {graphics.get(), gl.get()}) {
            // No real pointer moves here; the Enter event alone makes this viewer the device's
            // target. The graphics viewer goes first, so the second pass also shows the target
            // changing hands.
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(target->asWidget(), &enter);
            const float before = target->getTrackball().track.sca;
            // The viewer that is not the target; its scale must stay the same while the target's
            // changes.
            const float other = (target == gl.get() ? graphics : gl)->getTrackball().track.sca;
            events.push_back(zoom);
            EXPECT_EQ(U3DWareConnection::instance().dispatchPending(), 1);
            EXPECT_NE(target->getTrackball().track.sca, before);
            EXPECT_EQ((target == gl.get() ? graphics : gl)->getTrackball().track.sca, other);
        }
    }
    // Both viewers have gone out of scope by now, and the connection is expected to close with the
    // last of them.
    EXPECT_FALSE(U3DWareConnection::instance().isConnected());
    // The factory refers to the local deque, so it must be removed before the test returns, or a
    // later viewer would poll a destroyed object.
    U3DWareConnection::instance().setSourceFactory({});
}

TEST(GraphicsViewInput, KeysMovesUserEventsAndPressesWithoutItemsAreQueued)
{
    GvoAssembly a;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // Keys go to the view itself, whereas the pointer events below go through its viewport.
    QCoreApplication::sendEvent(a.view, &key);
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(a.view, &keyUp);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    a.send(press);
    QMouseEvent move(QEvent::MouseMove, QPointF(7, 8), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    a.send(move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(7, 8), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    a.send(release);
    // An angle of 120 is one notch of a usual wheel, as Qt counts in eighths of a degree.
    QWheelEvent wheel(QPointF(7, 8), QPointF(7, 8), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    a.send(wheel);
    EXPECT_TRUE(a.view->pressToViewer());
    EXPECT_GT(a.scene->updates, 0);
    a.scene->updates = 0;
    // Posted events belong to Qt's event queue, which deletes them after delivery, so they must
    // come from the heap.
    QCoreApplication::postEvent(a.view, new QUserEvent(3, 17));
    QCoreApplication::postEvent(a.view, new QEvent(QEvent::Type(8080)));
    // Delivers everything posted to this one receiver at once; type 0 means no filtering by type.
    QCoreApplication::sendPostedEvents(a.view, 0);
    EXPECT_EQ(a.scene->updates, 0);  // the user event is queued, the repaint event is not the view's
    const std::vector<QEvent::Type> expected = {QEvent::KeyPress,  QEvent::KeyRelease,          QEvent::MouseButtonPress,
                                                QEvent::MouseMove, QEvent::MouseButtonRelease, QEvent::Wheel,
                                                QEvent::Type(QUserEvent::UserEventType)};
    EXPECT_EQ(gvoQueuedTypes(*a.scene), expected);
    // The same event sent to the scene instead of the view asks for exactly one repaint and adds
    // nothing to the queue.
    QCoreApplication::postEvent(a.scene, new QEvent(QEvent::Type(8080)));
    QCoreApplication::sendPostedEvents(a.scene, 0);
    EXPECT_EQ(a.scene->updates, 1);
    EXPECT_EQ(gvoQueuedTypes(*a.scene).size(), expected.size());
}

TEST(GraphicsViewInput, TabletEventsAreQueuedOnlyWithTheTabletSwitch)
{
    GvoAssembly a;
    // Both passes share one queue, so the single entry expected at the end can only come from the
    // pass with the switch on.
    for (bool use : {false, true}) {
        a.scene->setUseTabletDevice(use);
        QTabletEvent tablet(QEvent::TabletPress, QPointF(5, 5), QPointF(5, 5), QTabletEvent::Stylus,
                            QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                            Qt::LeftButton);
        a.send(tablet);
        // Left unaccepted in both passes, which lets Qt follow a real tablet event with the
        // matching mouse event.
        EXPECT_FALSE(tablet.isAccepted());
    }
    EXPECT_EQ(gvoQueuedTypes(*a.scene), std::vector<QEvent::Type>{QEvent::TabletPress});
}

// The double click's point is what the frame's pick zoom reads: window coordinates, y upwards.
TEST(GraphicsViewInput, ADoubleClickOnEmptySpaceRecordsThePickPoint)
{
    GvoAssembly a;
    a.scene->setActionMask(15 | 0x80);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(30, 20), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    a.send(click);
    EXPECT_EQ(gvoQueuedTypes(*a.scene), std::vector<QEvent::Type>{QEvent::MouseButtonDblClick});
    ASSERT_TRUE(a.scene->isPickPending());
    // Starting at -1 shows that both values were really written.
    int x = -1, y = -1;
    a.scene->getPickPoint(x, y);
    EXPECT_EQ(x, 30);
    // The assembly is 120 high, so a click 20 from the top is recorded as 100 from the bottom.
    EXPECT_EQ(y, 120 - 20);
}

TEST(GraphicsViewInput, AResizeSetsTheSceneRectangleAndTheViewerSize)
{
    GvoAssembly a;
    QResizeEvent resize(QSize(200, 150), QSize(160, 120));
    a.send(resize);
    // The scene rectangle starts at (0, 0) with the viewport's size, so one scene unit is one
    // pixel.
    EXPECT_EQ(a.scene->sceneRect(), QRectF(0, 0, 200, 150));
    EXPECT_EQ(a.scene->width(), 200);
    EXPECT_EQ(a.scene->height(), 150);
}

TEST(GraphicsViewMatrices, CachedOnesAreIdentityBeforeTheFirstFrameAndTheTrackballsIsComputedWhenAsked)
{
    GvoAssembly a;
    const ViewerUtil util(a.scene);
    EXPECT_EQ(util.getModelMatrix(), Matrix44<float>());
    EXPECT_EQ(util.getWindowMatrix(), Matrix44<float>());
    EXPECT_EQ(util.getTrackballMatrix(), a.scene->getTrackball().track.Matrix());
    // Changed without drawing a frame: a cached trackball matrix would still show the old scale in
    // the comparison below.
    a.scene->getTrackball().track.sca = 2.0f;
    EXPECT_EQ(util.getTrackballMatrix(), a.scene->getTrackball().track.Matrix());
    EXPECT_NE(util.getTrackballMatrix(), Matrix44<float>());
}

struct GvoDropCase
{
    const char *name;
    bool loader;
    const char *file;  // created in a temporary folder; "-" names a file that is not there
    int loads;
};

class GraphicsViewDrop : public ::testing::TestWithParam<GvoDropCase>
{
};

TEST_P(GraphicsViewDrop, OnlyReadableMeshFilesReachTheLoader)
{
    const GvoDropCase &c = GetParam();
    GvoAssembly a;
    a.scene->registerDropLoadFile(c.loader ? gvoCountDrop : nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = QStringLiteral("-");
    // This path keeps a mesh extension, so in the missing-file case only the file's absence can
    // stop the load.
    QString path = dir.filePath(QStringLiteral("gone.stl"));
    if (QString::fromLatin1(c.file) != missing) {
        path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text file gets the same contents, so it is refused for its name and not for what is
        // in it. The file is flushed and closed at the end of this block, before the drop.
        file.write("solid s\nendsolid s\n");
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
    enter.setMimeData(&data);
    // Events start out accepted, so this is cleared first to prove that the scene accepts the
    // drag. It does so in all four cases; the selection comes with the drop.
    enter.ignore();
    QCoreApplication::sendEvent(a.scene, &enter);
    EXPECT_TRUE(enter.isAccepted());
    gvoDrops = 0;
    QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
    drop.setMimeData(&data);
    QCoreApplication::sendEvent(a.scene, &drop);
    EXPECT_EQ(gvoDrops, c.loads);
}

// The generator turns each case's name into part of the test name, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, GraphicsViewDrop,
                         ::testing::Values(GvoDropCase{"NoLoader", false, "part.stl", 0},
                                           GvoDropCase{"MeshFile", true, "part.stl", 1},
                                           GvoDropCase{"NotAMesh", true, "notes.txt", 0},
                                           GvoDropCase{"MissingFile", true, "-", 0}),
                         [](const auto &info) { return std::string(info.param.name); });
