// The viewer's handlers on a live GL widget viewer under Xvfb: the look handler registered off,
// and real XTest drags and wheel steps moving the camera trackball as the track modes predict,
// on a display of their own.
#include "scene/Node.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/TrackMode.h"
#include "viewer/Trackball.h"
#include "viewer/TrackballEventHandler.h"
#include "viewer/UGLViewer.h"
#include "viewer/ViewerHandlers.h"
#include "MeshFixtures.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <zytest/OwnDisplay.h>
#include <zytest/XPointer.h>

using namespace core;

namespace {

// While this variable is empty the pointer tests skip; once it is set PointerShows skips instead,
// so the run on the separate display cannot start another one.
const char kHandlersOwnDisplay[] = "ZY_VIEWER_HANDLERS_OWN_DISPLAY";

// Waits on the condition while events are delivered, at most 20 s.
bool hgWaitFor(const std::function<bool()> &condition)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // delivering events. The 50 ms bound one pass of event delivery, not the whole wait.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Counts frames and the events the registered handlers see.
class HgFrameSpy : public IEventHandler
{
public:
    HgFrameSpy() { setName("hgspy"); }
    bool handle(QEvent *event, IViewer *) override
    {
        // Returning false reports the event as unhandled, so the spy records input without
        // claiming it.
        types.push_back(event->type());
        return false;
    }
    void decorate(IViewer *) override { ++frames; }
    int seen(QEvent::Type type) const { return int(std::count(types.begin(), types.end(), type)); }
    std::vector<QEvent::Type> types;
    int frames = 0;
};

} // namespace

class ViewerHandlersGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cast relies on type 0 being a UGLViewer; ASSERT_TRUE catches a null result but not
        // another viewer type.
        viewer.reset(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15)));
        ASSERT_TRUE(viewer);
        viewer->resize(160, 120);
        spy = std::make_shared<HgFrameSpy>();
        viewer->addEventHandler(spy);
        auto node = std::make_shared<Node>();
        node->addDrawable(meshtest::cube());
        viewer->addChild(node);
        viewer->setManipulatorNode(node, VIEW_FRONT);
    }
    ::testing::AssertionResult frame()
    {
        // The count is taken before show(), so a frame drawn by either show() or update() ends the
        // wait. Several frames may arrive, hence > and not an exact count.
        const int before = spy->frames;
        viewer->show();
        viewer->update();
        if (!hgWaitFor([&] { return spy->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    std::unique_ptr<UGLViewer> viewer;
    std::shared_ptr<HgFrameSpy> spy;
};

TEST_F(ViewerHandlersGL, TheLookHandlerIsRegisteredSwitchedOffAndTheTrackballHandlerHeldApart)
{
    const EventHandlerPtr look = viewer->getLookHandler();
    ASSERT_TRUE(std::dynamic_pointer_cast<LookHandler>(look));
    EXPECT_FALSE(look->valid());
    viewer->enableLookHandler(true);
    EXPECT_TRUE(look->valid());
    EXPECT_TRUE(dynamic_cast<TrackballEventHandler *>(viewer->getTrackballEventHandler()));
    // The lookup by name and the direct getter must lead to the same handler object.
    EXPECT_EQ(viewer->getEventHandler("_TrackballEH_").get(), viewer->getTrackballEventHandler());
}

// ---- real pointer input, on a display of its own ----

class ViewerHandlersPointer : public ViewerHandlersGL
{
protected:
    void SetUp() override
    {
        // The skip returns before the base SetUp, so no viewer is built on the ordinary display.
        if (qEnvironmentVariableIsEmpty(kHandlersOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through ViewerHandlersOwnDisplay.PointerShows";
        ViewerHandlersGL::SetUp();
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
        // Flags are set before frame() shows the window, because setWindowFlags hides a widget
        // that is already visible.
        viewer->setWindowFlags(Qt::FramelessWindowHint);
        viewer->move(40, 40);
        ASSERT_TRUE(frame());
        ASSERT_TRUE(hgWaitFor([&] { return viewer->isVisible(); }));
    }
    // Every queued event handled by the frame that drained it.
    bool drained()
    {
        // A false result from copyEvents is taken as an empty queue. The spy seeing the release
        // does not prove that the rest of the queue was handled.
        return hgWaitFor([&] {
            EventQueue::Events left;
            return !viewer->getEventQueue()->copyEvents(left);
        });
    }
    uitest::XPointer pointer;
};

TEST_F(ViewerHandlersPointer, WheelStepsZoomByOnePointTwoEach)
{
    const QPoint centre = viewer->mapToGlobal(QPoint(80, 60));
    pointer.moveTo(centre);
    const float before = viewer->getTrackball().track.sca;
    // X reports wheel steps as buttons 4 (up) and 5 (down), one press and release per step. Three
    // steps up give 1.2 * 1.2 * 1.2 = 1.728 times the start scale, and one step down brings it to
    // 1.44.
    for (int i = 0; i < 3; ++i) {
        pointer.press(4);
        pointer.release(4);
    }
    ASSERT_TRUE(hgWaitFor([&] { return spy->seen(QEvent::Wheel) >= 3; }));
    EXPECT_NEAR(viewer->getTrackball().track.sca, before * 1.2f * 1.2f * 1.2f, 1e-4f * before);
    pointer.press(5);
    pointer.release(5);
    // The spy's count runs on from the first three steps, so the fourth wheel event is awaited.
    ASSERT_TRUE(hgWaitFor([&] { return spy->seen(QEvent::Wheel) >= 4; }));
    EXPECT_NEAR(viewer->getTrackball().track.sca, before * 1.2f * 1.2f, 1e-4f * before);
    EXPECT_EQ(viewer->mouseTarget(), 1);
}

TEST_F(ViewerHandlersPointer, ARightDragTurnsTheSceneAsTheSphereModePredicts)
{
    const int h = viewer->height();
    const QPoint from(80, 60), to(110, 45);
    // The same drag, replayed on a trackball in the camera trackball's state before it.
    const Trackball &tb = viewer->getTrackball();
    // tb refers to the live trackball, so its state must be copied before the real drag changes
    // it.
    Trackball expected;
    expected.setActionMask(tb.actionMask());
    expected.setDefaultMapping();
    expected.center = tb.center;
    expected.radius = tb.radius;
    expected.camera = tb.camera;
    expected.track = tb.track;
    // The trackball's y grows upwards, so y is flipped: with height 120 the drag runs from (80,
    // 60) to (110, 75). No release is replayed, which lets currentMode() be read in mid-drag.
    expected.MouseDown(from.x(), h - from.y(), TB_RIGHT);
    expected.MouseMove(to.x(), h - to.y());
    ASSERT_STREQ(expected.currentMode()->Name(), "SphereMode");

    pointer.moveTo(viewer->mapToGlobal(from));
    pointer.press(3);
    // The real pointer stops halfway while the replay goes straight to the end, so the final
    // rotation must not depend on the stop.
    pointer.moveTo(viewer->mapToGlobal((from + to) / 2));
    pointer.moveTo(viewer->mapToGlobal(to));
    pointer.release(3);
    ASSERT_TRUE(hgWaitFor([&] { return spy->seen(QEvent::MouseButtonRelease) >= 1; }));
    ASSERT_TRUE(drained());
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(viewer->getTrackball().track.rot[i], expected.track.rot[i], 1e-5f) << i;
    // These two look at the prediction itself: if neither trackball had turned, the comparison
    // above would still pass.
    EXPECT_GT(std::fabs(expected.track.rot[0]), 0.0f);
    EXPECT_LT(std::fabs(expected.track.rot[0]), 0.9999f) << "the drag turned the scene";
}

TEST(ViewerHandlersOwnDisplay, PointerShows)
{
    if (!qEnvironmentVariableIsEmpty(kHandlersOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    uitest::expectPassOnOwnDisplay(kHandlersOwnDisplay, QStringLiteral("ViewerHandlersPointer.*"));
}
