// The graphics-view viewer under Xvfb with llvmpipe: the 3D frame drawn as the scene background
// with proxied widgets and rich texts over it (pixels read back, a screenshot in the build
// folder), the matrices of the last frame used outside painting, the scene block switch, and
// real pointer input through the X server on a display of its own: presses, wheel steps and
// double clicks routed between the embedded widgets and the 3D view.
#include "geometry/URichTextItem.h"
#include "renderers/RenderDrawable.h"
#include "viewer/EventQueue.h"
#include "viewer/IEventHandler.h"
#include "viewer/IViewer.h"
#include "scene/Node.h"
#include "viewer/RenderUtil.h"
#include "viewer/SubView.h"
#include "viewer/UGraphicsView.h"
#include "viewer/USceneViewer.h"
#include "viewer/ViewerUtil.h"
#include "ViewerFrameDoubles.h"
#include <GL/gl.h>
#include <QApplication>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <zytest/OwnDisplay.h>
#include <zytest/XPointer.h>

using namespace core;

namespace {

// While this variable is empty the pointer tests skip themselves; once it has a value PointerShows
// skips instead, so the run it starts cannot start a further one.
const char kGraphicsViewOwnDisplay[] = "ZY_GRAPHICSVIEW_OWN_DISPLAY";

// Painted last, over every other item: reads the whole finished picture back.
class GvgReadBackItem : public QGraphicsItem
{
public:
    GvgReadBackItem() { setZValue(1e6); }
    // Far larger than the 240 by 180 view, so that the item meets whatever area is repainted and
    // its paint is called.
    QRectF boundingRect() const override { return QRectF(0, 0, 4000, 4000); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // Flushes what the painter still has queued and lets raw GL calls follow. Without it,
        // items painted earlier could be absent from the pixels read below.
        painter->beginNativePainting();
        GLint vp[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, vp);
        picture = QImage(vp[2], vp[3], QImage::Format_RGBA8888);
        // Rows are read without padding. Four-byte pixels leave none anyway: a row of 240 takes
        // 960 bytes, which is also the image's line length.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        // GL delivers the bottom row first and QImage counts from the top, so the flip lets the
        // tests address pixels in widget coordinates.
        picture = picture.mirrored();
        painter->endNativePainting();
        // Raised only after the picture is stored, so a test that sees the count rise also finds
        // the picture of that frame.
        ++frames;
    }
    int frames = 0;
    QImage picture;
};

// The 3D frame alone (read at the composite step), and how often the scene was drawn.
class GvgSceneDrawable : public viewertest::ReadBackDrawable
{
public:
    // Counts and draws nothing, so the picture of the 3D frame holds the clear colour alone. The
    // base class supplies that picture and its own frame count.
    void render() override { ++renders; }
    int renders = 0;
};

class GvgSpyHandler : public IEventHandler
{
public:
    GvgSpyHandler() { setName("gvspy"); }
    bool handle(QEvent *event, IViewer *) override
    {
        // The log is not emptied during a test, so seen() counts from SetUp on. Returning false
        // leaves the event to the viewer's own handling: the wheel tests need a step both logged
        // here and turned into a zoom.
        types.push_back(event->type());
        return false;
    }
    void decorate(IViewer *) override { ++decorations; }
    int seen(QEvent::Type type) const { return int(std::count(types.begin(), types.end(), type)); }
    std::vector<QEvent::Type> types;
    int decorations = 0;
};

// Each channel may be off by at most 39. For pure red that admits a red of 216 to 255 with green
// and blue of 0 to 39.
bool gvgNear(const QColor &c, int r, int g, int b)
{
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
}

} // namespace

// Builds a viewer of type 1 with a counting drawable and a spy handler for each test. Tests call
// frame() before they look at pixels or matrices, because SetUp leaves the view hidden.
class GraphicsViewGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.reset(IViewer::CreateViewer(1, 15));
        scene = dynamic_cast<USceneViewer *>(viewer.get());
        ASSERT_TRUE(scene);
        view = qobject_cast<UGraphicsView *>(scene->asWidget());
        ASSERT_TRUE(view);
        view->setWindowFlags(Qt::FramelessWindowHint);
        // Pixel positions throughout the tests, and the expected scene width and height, rest on
        // this size.
        view->resize(240, 180);
        drawable = std::make_shared<GvgSceneDrawable>();
        scene->setRenderDrawable(drawable);
        spy = std::make_shared<GvgSpyHandler>();
        scene->addEventHandler(spy);
        // Red stands for the bare 3D background in the pixel checks; the panel is blue and the
        // rich text green, so the three cannot be confused.
        scene->setClearColor(Color4f(1, 0, 0, 1));
    }
    // Shows the view and waits for a 3D frame drawn after its window was exposed. The first frame
    // of a new view comes before that, while the window system may still hold its drawable at
    // the size it was made with: read back, that frame is the clear colour in a corner and
    // whatever the image held elsewhere.
    ::testing::AssertionResult frame()
    {
        view->show();
        if (!viewertest::waitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }))
            return ::testing::AssertionFailure() << "the view's window was never exposed";
        // Taken after the exposure, so that an earlier frame cannot satisfy the wait below. The
        // count comes from the composite step, which is why this also works while the scene pass
        // is blocked.
        const int before = drawable->frames;
        scene->update();
        if (!viewertest::waitFor([&] { return drawable->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    // Owns the whole assembly: scene is the same object under its concrete type, and view is the
    // widget that goes with it. Neither raw pointer may be deleted by a test.
    std::unique_ptr<IViewer> viewer;
    USceneViewer *scene = nullptr;
    UGraphicsView *view = nullptr;
    std::shared_ptr<GvgSceneDrawable> drawable;
    std::shared_ptr<GvgSpyHandler> spy;
};

TEST_F(GraphicsViewGL, ProxiedWidgetsAndRichTextsArePaintedOverTheThreeDFrame)
{
    auto *panel = new QWidget;
    panel->resize(80, 40);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    panel->setPalette(palette);
    ASSERT_TRUE(scene->addProxyWidget("Panel", panel, Qt::WindowFlags()));
    auto *note = new URichTextItem(scene);
    note->setHtml("<div style='background-color:#00ff00; font-size:24px'>Gr&uuml;n</div>");
    const std::shared_ptr<IGraphPosition> placed = scene->addRichTextItem("Note", note);
    ASSERT_TRUE(placed);
    EXPECT_EQ(scene->findGraph("NOTE"), placed);
    EXPECT_EQ(scene->graphPositionMap()->size(), 2u);
    placed->setPosition(EP_ABSOLUTE, 120, 100);
    auto *top = new GvgReadBackItem;
    // The graphics scene takes ownership of the item, so the test does not delete it.
    scene->addItem(top);

    const int topBefore = top->frames;
    ASSERT_TRUE(frame());
    // The 3D frame is only the background of the pass, and frame() may return before the items
    // over it are painted, so the read-back item needs a wait of its own.
    ASSERT_TRUE(viewertest::waitFor([&] { return top->frames > topBefore && !top->picture.isNull(); }));
    const QImage &shot = top->picture;
    QDir().mkpath(ZY_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(ZY_SCREENSHOT_DIR "/graphics_view_overlays.png"));
    // The panel sits at (10, 10) although no position was given; half of its 80 by 40 size leads
    // to the centre at (50, 30).
    const QPoint inPanel(10 + 40, 10 + 20);
    EXPECT_TRUE(gvgNear(shot.pixelColor(200, 20), 255, 0, 0)) << "the 3D background";
    // The same pixel is red in the 3D frame and blue in the finished picture, which shows that the
    // panel was painted over the frame and not into it.
    EXPECT_TRUE(gvgNear(drawable->picture.pixelColor(inPanel), 255, 0, 0)) << "the 3D frame under the panel";
    EXPECT_TRUE(gvgNear(shot.pixelColor(inPanel), 0, 0, 255)) << "the panel on top";
    // Glyphs cover part of the green box and its size depends on the font, so pixels are counted
    // over the item's area instead of testing a single one.
    int green = 0;
    for (int y = 100; y < 100 + note->height(); ++y)
        for (int x = 120; x < 120 + note->width(); ++x)
            green += gvgNear(shot.pixelColor(x, y), 0, 255, 0);
    EXPECT_GT(green, 50) << "the rich text on top";

    scene->removeGraph("panel");
    EXPECT_FALSE(scene->findGraph("Panel"));
    EXPECT_EQ(scene->graphPositionMap()->size(), 1u);
}

TEST_F(GraphicsViewGL, ProjectionRoundTripsOutsidePaintingFromTheLastFramesMatrices)
{
    ASSERT_TRUE(frame());
    EXPECT_EQ(scene->width(), 240);
    EXPECT_EQ(scene->height(), 180);
    const Point3<float> p(0.2f, -0.1f, 0.3f);
    const Point3<float> q = scene->project(p);
    const Point3<float> back = scene->unProject(q);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-4f) << i;
    // The combined matrix must lead to the same window coordinates as project(), within a
    // thousandth of a pixel.
    const Point3<float> w = scene->MVPW() * p;
    EXPECT_NEAR(w[0], q[0], 1e-3f);
    EXPECT_NEAR(w[1], q[1], 1e-3f);
    const Point3<double> qd = scene->project(Point3<double>(p[0], p[1], p[2]));
    EXPECT_NEAR(qd[0], q[0], 1e-4);
    const ViewerUtil util(scene);
    EXPECT_EQ(util.getWindowMatrix(), scene->getWindowMatrix());
    // A default-constructed matrix is the identity, which the cache holds until a frame is drawn.
    // Without this check the equality above could hold for two untouched matrices.
    EXPECT_NE(util.getWindowMatrix(), Matrix44<float>());
    EXPECT_EQ(util.getModelMatrix(), scene->ModelMatrix());
    EXPECT_EQ(util.getProjectionMatrix(), scene->ProjectionMatrix());
}

TEST_F(GraphicsViewGL, TheBlockSwitchSkipsTheScenePassButNotTheFrame)
{
    ASSERT_TRUE(frame());
    EXPECT_GT(drawable->renders, 0);
    EXPECT_GT(spy->decorations, 0);
    // The switch is kept by the viewer and not by this temporary helper, so it stays on until it
    // is turned off below.
    ViewerUtil(scene).blockViewerRenderScene(true);
    const int renders = drawable->renders, decorations = spy->decorations;
    ASSERT_TRUE(frame());
    // Unchanged counts mean something only because frame() has just confirmed that a new frame was
    // composited.
    EXPECT_EQ(drawable->renders, renders);
    EXPECT_EQ(spy->decorations, decorations);
    EXPECT_TRUE(gvgNear(drawable->picture.pixelColor(5, 5), 255, 0, 0)) << "the background still shows";
    ViewerUtil(scene).blockViewerRenderScene(false);
    ASSERT_TRUE(frame());
    EXPECT_GT(drawable->renders, renders);
}

// ---- real pointer input, on a display of its own ----

// A panel with a push button and a long list, proxied at (10, 10), and a rich text further on.
class GraphicsViewShows : public GraphicsViewGL
{
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so a skipped test builds no viewer.
        if (qEnvironmentVariableIsEmpty(kGraphicsViewOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through GraphicsViewOwnDisplay.PointerShows";
        GraphicsViewGL::SetUp();
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
        auto *panel = new QWidget;
        panel->resize(110, 100);
        button = new QPushButton("Go", panel);
        button->setGeometry(5, 5, 60, 25);
        list = new QListWidget(panel);
        list->setGeometry(5, 35, 100, 60);
        // Forty rows do not fit into a list 60 pixels high, so there is something for a wheel step
        // to scroll.
        for (int i = 0; i < 40; ++i)
            list->addItem(QStringLiteral("row %1").arg(i));
        proxy = scene->addProxyWidget("Panel", panel, Qt::WindowFlags())->proxyWidget();
        note = new URichTextItem(scene);
        note->setHtml("<b>note</b>");
        scene->addRichTextItem("Note", note)->setPosition(EP_ABSOLUTE, 160, 20);
        // Away from the screen's corner, so that screen and viewport coordinates differ and a
        // missed conversion would show.
        view->move(40, 40);
        ASSERT_TRUE(frame());
        ASSERT_TRUE(viewertest::waitFor([&] { return view->isVisible(); }));
    }
    QPoint onScreen(const QPointF &scenePoint) const
    {
        return view->viewport()->mapToGlobal(view->mapFromScene(scenePoint));
    }
    QPoint onScreen(const QWidget *inPanel) const
    {
        // The widget's geometry is relative to its parent, so this holds only for direct children
        // of the panel. The button at (5, 5), 60 by 25, has its centre at (34, 17), which is (44,
        // 27) in the scene.
        return onScreen(proxy->mapToScene(QPointF(inPanel->geometry().center())));
    }
    // Clear of the panel, which ends at x 120 and y 110, and below the note that starts at (160,
    // 20).
    const QPoint emptySpace{200, 150};
    uitest::XPointer pointer;
    QPushButton *button = nullptr;
    QListWidget *list = nullptr;
    QGraphicsProxyWidget *proxy = nullptr;
    URichTextItem *note = nullptr;
};

TEST_F(GraphicsViewShows, APressOnAProxiedButtonReachesItAndOnlyEmptySpaceIsQueued)
{
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    pointer.click(onScreen(button));
    ASSERT_TRUE(viewertest::waitFor([&] { return clicks == 1; }));
    EXPECT_FALSE(view->pressToViewer());
    pointer.click(onScreen(QPointF(emptySpace)));
    // The release is the last event of the click, so once it is logged the press count is final
    // and can be compared exactly.
    ASSERT_TRUE(viewertest::waitFor([&] { return spy->seen(QEvent::MouseButtonRelease) >= 1; }));
    EXPECT_EQ(spy->seen(QEvent::MouseButtonPress), 1);
    EXPECT_EQ(spy->seen(QEvent::MouseButtonRelease), 1);
    EXPECT_TRUE(view->pressToViewer());
    EXPECT_EQ(clicks, 1);
}

TEST_F(GraphicsViewShows, WithTheCursorKeyAnEmbeddedChildShowsAnArrowAndTheViewItsOwnCursor)
{
    scene->addPara("ViewerBlockCursor", true);
    // The second round shows that entering and leaving work again after the first. Override
    // cursors form a stack, so one pushed for each move would outlast a single restore.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pointer.moveTo(onScreen(button));
        ASSERT_TRUE(viewertest::waitFor([&] {
            return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::ArrowCursor;
        }));
        pointer.moveTo(onScreen(QPointF(emptySpace)));
        // One arrow however many moves went over the child: back over the 3D view none is left.
        ASSERT_TRUE(viewertest::waitFor([&] { return !QApplication::overrideCursor(); }));
    }
}

TEST_F(GraphicsViewShows, TheWheelScrollsAProxiedListUnlessItsMarkerDeclinesThenItZooms)
{
    const float scale = scene->getTrackball().track.sca;
    pointer.moveTo(onScreen(list));
    // X reports wheel steps as buttons: 5 is a step down, 4 a step up.
    pointer.press(5);
    pointer.release(5);
    ASSERT_TRUE(viewertest::waitFor([&] { return list->verticalScrollBar()->value() > 0; }));
    // QObject's user data calls are deprecated in Qt 5, hence the silenced warning. The list owns
    // the marker and deletes it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    list->setUserData(CCheckBlockWheel::UserDataId, new CCheckBlockWheel(false));
    QT_WARNING_POP
    pointer.press(4);
    pointer.release(4);
    ASSERT_TRUE(viewertest::waitFor([&] { return spy->seen(QEvent::Wheel) >= 1; }));
    EXPECT_EQ(spy->seen(QEvent::Wheel), 1) << "the list's own step was not queued";
    EXPECT_NE(scene->getTrackball().track.sca, scale);
    EXPECT_EQ(scene->mouseTarget(), 1);
}

TEST_F(GraphicsViewShows, ADoubleClickOnAnItemIsNotQueuedWhileGraphEventsAreBlocked)
{
    ASSERT_TRUE(RenderUtil::gIsBlockGraphEvent);
    scene->setActionMask(15 | 0x80);
    pointer.doubleClick(onScreen(note->mapToScene(note->boundingRect().center())));
    // Doubles as an end mark: input arrives in order, so once this double click is logged, one
    // queued for the note would have been logged too.
    pointer.doubleClick(onScreen(QPointF(emptySpace)));
    ASSERT_TRUE(viewertest::waitFor([&] { return spy->seen(QEvent::MouseButtonDblClick) >= 1; }));
    EXPECT_EQ(spy->seen(QEvent::MouseButtonDblClick), 1);
    // The pick zoom went to the pixel under the double click, in window coordinates.
    int x = -1, y = -1;
    scene->getPickPoint(x, y);
    EXPECT_EQ(x, emptySpace.x());
    // Window y counts upwards: 180 - 150 gives 30.
    EXPECT_EQ(y, scene->height() - emptySpace.y());
}

TEST_F(GraphicsViewShows, WheelStepsGoToTheSubViewUnderThePointerAndElsewhereToTheMainView)
{
    SubViewInfo region; // window pixels, y up: around emptySpace
    // Covers x 150 to 230 and y 10 to 60 from the bottom, which is 120 to 170 from the top. The
    // empty point (200, 150) has y 30 from the bottom and lies inside.
    region.x = 150;
    region.y = 10;
    region.width = 80;
    region.height = 50;
    auto sub = std::make_shared<SubView>(region, std::shared_ptr<Node>());
    scene->addSubView(sub);
    ASSERT_TRUE(frame());
    const float mainScale = scene->getTrackball().track.sca;
    const float subScale = sub->getTrackBall().track.sca;
    pointer.moveTo(onScreen(QPointF(emptySpace)));
    pointer.press(4);
    pointer.release(4);
    ASSERT_TRUE(viewertest::waitFor([&] { return sub->getTrackBall().track.sca != subScale; }));
    EXPECT_EQ(scene->getTrackball().track.sca, mainScale);
    EXPECT_EQ(scene->mouseTarget(), 2);
    EXPECT_EQ(scene->mouseTargetId(), sub->getId());
    const float subAfter = sub->getTrackBall().track.sca;
    // From the bottom this is y 80, above the region's upper edge at 60, so the step belongs to
    // the main view.
    pointer.moveTo(onScreen(QPointF(180, 100)));
    pointer.press(4);
    pointer.release(4);
    ASSERT_TRUE(viewertest::waitFor([&] { return scene->getTrackball().track.sca != mainScale; }));
    EXPECT_EQ(sub->getTrackBall().track.sca, subAfter);
    EXPECT_EQ(scene->mouseTarget(), 1);
}

TEST(GraphicsViewOwnDisplay, PointerShows)
{
    if (!qEnvironmentVariableIsEmpty(kGraphicsViewOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    // The filter names the pointer suite only, so this launcher is not among the tests it asks
    // for.
    uitest::expectPassOnOwnDisplay(kGraphicsViewOwnDisplay, QStringLiteral("GraphicsViewShows.*"));
}
