// Picking through a live GL widget viewer under Xvfb with llvmpipe: segment picks against the
// intersector on the same segment, the depth-pick zoom and what a double-click records.
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "spatial/IntersectionVisitor.h"
#include "spatial/LineSegmentIntersector.h"
#include "viewer/IViewer.h"
#include "viewer/UGLViewer.h"
#include "MeshFixtures.h"
#include "ViewerFrameDoubles.h"
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace core;

namespace {

// The pixel positions in the tests are worked out for this size, whose centre is (80, 60). The
// sides differ, so mixing up width and height would show in the results.
constexpr int kPickViewW = 160;
constexpr int kPickViewH = 120;

// A square of side 2 * half at height z, facing +z, two triangles. Blended, so that its depth
// stays in the depth buffer after the frame: the frame's translucent depth pass clears it and
// writes only the blended drawables.
std::shared_ptr<Mesh> vpSquare(float half, float z, bool blend = true)
{
    // The corners run anticlockwise as seen from +z, which makes the square face that way; the two
    // triangles share the diagonal from corner 0 to corner 2.
    auto mesh = meshtest::build({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
                                {0, 1, 2, 0, 2, 3});
    mesh->render()->mode().lighting = false;
    mesh->render()->mode().blend = blend;
    return mesh;
}

// Counts frames; on a double-click it does what the trackball event handler does with the
// pick-point zoom enabled.
class VpFrameHandler : public IEventHandler
{
public:
    VpFrameHandler() { setName("pickspy"); }
    bool handle(QEvent *event, IViewer *viewer) override
    {
        // The event type is checked before the cast, because handle() receives events of other
        // kinds too. The zoom is off unless a test asks for it.
        if (zoomOnDoubleClick && event->type() == QEvent::MouseButtonDblClick)
            viewer->setTrackballZoomFocus(static_cast<QMouseEvent *>(event));
        // Reports the event as not handled, even when it has just been used for the zoom.
        return false;
    }
    // Called while a frame is drawn; the fixture's frame() waits for this count to grow.
    void decorate(IViewer *) override { ++frames; }
    bool zoomOnDoubleClick = false;
    int frames = 0;
};

// A copy of the trackball's transform at one moment, so that later camera changes do not alter it
// and two moments can be compared.
struct VpCamera
{
    explicit VpCamera(const IViewer &viewer) : track(viewer.getTrackball().track) {}
    Similarityf track;
};

::testing::AssertionResult vpSameCamera(const VpCamera &a, const VpCamera &b)
{
    // Checked first, because a NaN differs even from itself and would otherwise be reported as a
    // change of the camera.
    if (!a.track.isFinite() || !b.track.isFinite())
        return ::testing::AssertionFailure() << "camera not finite";
    // Compared exactly and without tolerance: these tests claim that the camera was not touched,
    // not that it moved little.
    if (a.track != b.track)
        return ::testing::AssertionFailure() << "scale " << a.track.sca << " -> " << b.track.sca << ", translation ("
                                             << a.track.tra[0] << ", " << a.track.tra[1] << ") -> ("
                                             << b.track.tra[0] << ", " << b.track.tra[1] << ")";
    return ::testing::AssertionSuccess();
}

} // namespace

class ViewerPickGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second argument is the action mask. 0x80 is the bit for the zoom on double-click,
        // which a case below switches off by passing 15 alone. The cast relies on this call making
        // a GL widget viewer.
        viewer.reset(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15 | 0x80)));
        ASSERT_TRUE(viewer);
        viewer->resize(kPickViewW, kPickViewH);
        handler = std::make_shared<VpFrameHandler>();
        viewer->addEventHandler(handler);
    }
    // A plane far wider than the view at z = 0 and a small square in front of it at z = 0.5.
    void addPlanes(bool backPlane = true, bool blend = true)
    {
        // Without the back plane, back stays null and pixels beside the small square show the
        // background.
        auto node = std::make_shared<Node>();
        if (backPlane) {
            back = vpSquare(10.0f, 0.0f, blend);
            node->addDrawable(back, 1);
        }
        front = vpSquare(0.5f, 0.5f, blend);
        node->addDrawable(front, 1);
        viewer->addChild(node);
    }
    ::testing::AssertionResult frame()
    {
        // Remembers the count before asking for an update, so that a frame already drawn does not
        // end the wait.
        const int before = handler->frames;
        viewer->show();
        viewer->update();
        if (!viewertest::waitFor([&] { return handler->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    // Fits the view to a box of diagonal 2 * sqrt(3) about the origin, seen from +z.
    ::testing::AssertionResult fittedFrame()
    {
        // Sets the camera before the frame is drawn, so the picks and projections that follow work
        // with the fitted view.
        viewer->setManipulatorBox(Box3<float>(Point3<float>(-1, -1, -1), Point3<float>(1, 1, 1)), VIEW_FRONT);
        return frame();
    }
    void doubleClick(Qt::MouseButton button, int x, int y)
    {
        // Sent directly and not through the window system, so it has been delivered when this
        // helper returns and the pick state can be checked at once. The position is in widget
        // coordinates, with y growing downwards.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(x, y), button, button, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &event);
    }
    std::unique_ptr<UGLViewer> viewer;
    std::shared_ptr<VpFrameHandler> handler;
    std::shared_ptr<Mesh> back, front;
};

TEST_F(ViewerPickGL, PicksGiveTheIntersectorsOrderedHitsOnTheSameSegment)
{
    addPlanes();
    ASSERT_TRUE(fittedFrame());
    struct Probe
    {
        float x, y;
        size_t hits;
    };
    // The first two probes lie within a few pixels of the centre, where the small square covers
    // the plane, so they give two hits; one of them has fractions of a pixel. The other three lie
    // outside the square and meet the plane alone.
    const Probe probes[] = {{84, 58, 2}, {78.5f, 61.5f, 2}, {10, 100, 1}, {0, 0, 1}, {159, 119, 1}};
    for (const Probe &probe : probes) {
        SCOPED_TRACE(testing::Message() << "at (" << probe.x << ", " << probe.y << ")");
        LineSegmentIntersector::Intersections got;
        ASSERT_TRUE(viewer->computeIntersections(probe.x, probe.y, got));

        // Window coordinates grow upwards, so y is mirrored at the full height: a probe at y = 58
        // becomes 120 - 58 = 62.
        const double wy = double(kPickViewH) - probe.y;
        // The reference pick: a segment from depth 0 to depth 1 under the same window point, sent
        // through the scene by a visitor without the viewer's own pick code.
        auto picker = std::make_shared<LineSegmentIntersector>(
            Intersector::WINDOW, viewer->unProject(Point3<double>(probe.x, wy, 0.0)),
            viewer->unProject(Point3<double>(probe.x, wy, 1.0)));
        IntersectionVisitor visitor(picker);
        visitor.apply(*viewer);
        const LineSegmentIntersector::Intersections &want = picker->intersections();

        // Both sizes are checked fatally before the loop, which advances two iterators but tests
        // only the first one for its end.
        ASSERT_EQ(got.size(), probe.hits);
        ASSERT_EQ(got.size(), want.size());
        for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
            // Exact equality is asked for, because both results should come from the same segment
            // and therefore from the same arithmetic.
            EXPECT_EQ(g->ratio, w->ratio);
            EXPECT_EQ(g->drawable, w->drawable);
            EXPECT_EQ(g->primitiveIndex, w->primitiveIndex);
        }
        // The square in front comes first where the two overlap.
        EXPECT_EQ(got.begin()->drawable, probe.hits == 2 ? std::shared_ptr<Drawable>(front) : back);
    }
}

TEST_F(ViewerPickGL, TopLeftPixelPicksAtTheWindowPointOfFullHeight)
{
    addPlanes();
    ASSERT_TRUE(fittedFrame());
    LineSegmentIntersector::Intersections hits;
    ASSERT_TRUE(viewer->computeIntersections(0, 0, hits));
    // Projecting the hit back closes the circle. Widget row 0 must land at a window height of 120,
    // not 119, as the mirroring uses the full height and not the last row's index.
    const Point3<float> at = viewer->project(hits.begin()->localPoint);
    EXPECT_NEAR(at[0], 0.0f, 0.5f);
    EXPECT_NEAR(at[1], float(kPickViewH), 0.5f);
}

// The step after drawing zooms by 1.25; the handler's call zooms by the settings' factor.
struct VpZoomCase
{
    const char *name;
    bool byHandler;
    // Every row of the table sets 2.0. The rows that zoom after drawing still expect 1.25, which
    // shows that the setting has no effect on that path.
    float settingsFactor;
    float expectedFactor;
    bool opaque = false;  // opaque planes leave no depth after the frame: the pick casts a ray
};

// ViewerPickGL is a plain fixture, so the parameter comes in through WithParamInterface and not
// through TestWithParam.
class ViewerPickZoomGL : public ViewerPickGL, public ::testing::WithParamInterface<VpZoomCase>
{
};

TEST_P(ViewerPickZoomGL, MovesThePickedPointToTheCentre)
{
    const VpZoomCase &c = GetParam();
    addPlanes(true, !c.opaque);
    handler->zoomOnDoubleClick = c.byHandler;
    if (!c.byHandler)  // the built-in trackball handler would take the pick first
        viewer->removeEventHandler(QStringLiteral("_TrackballEH_"));
    viewer->getSetting()->pickZoomFactor = c.settingsFactor;
    ASSERT_TRUE(fittedFrame());
    LineSegmentIntersector::Intersections hits;
    // The surface point under the pixel is taken before the zoom, as afterwards the same pixel
    // shows another point.
    ASSERT_TRUE(viewer->computeIntersections(40, 30, hits));
    const Point3<float> picked = hits.begin()->localPoint;
    const float scale = viewer->trackballScale();

    doubleClick(Qt::LeftButton, 40, 30);
    // Delivering the event just records the pick, on both paths. The zoom follows with the next
    // frame, after which nothing is pending any more.
    ASSERT_TRUE(viewer->isPickPending());
    // Starting from -1 makes it visible if getPickPoint leaves a value unset.
    int px = -1, py = -1;
    viewer->getPickPoint(px, py);
    EXPECT_EQ(px, 40);
    // The pick is stored with y growing upwards: 120 - 30 = 90.
    EXPECT_EQ(py, kPickViewH - 30);

    ASSERT_TRUE(frame());
    EXPECT_FALSE(viewer->isPickPending());
    EXPECT_FLOAT_EQ(viewer->trackballScale(), scale * c.expectedFactor);
    // The point recorded before the zoom must now appear at (80, 60), the middle of the view, to
    // within half a pixel.
    const Point3<float> at = viewer->project(picked);
    EXPECT_NEAR(at[0], kPickViewW / 2.0f, 0.5f);
    EXPECT_NEAR(at[1], kPickViewH / 2.0f, 0.5f);
    // The mouse pointer follows the picked point to the centre, set off by 2 pixels each way: (82,
    // 62) in the widget, then converted to the screen.
    EXPECT_EQ(QCursor::pos(), viewer->mapToGlobal(QPoint(kPickViewW / 2 + 2, kPickViewH / 2 + 2)));
}

INSTANTIATE_TEST_SUITE_P(Steps, ViewerPickZoomGL,
                         ::testing::Values(VpZoomCase{"AfterDrawing", false, 2.0f, 1.25f},
                                           VpZoomCase{"ByTheHandler", true, 2.0f, 2.0f},
                                           VpZoomCase{"OpaqueAfterDrawing", false, 2.0f, 1.25f, true},
                                           VpZoomCase{"OpaqueByTheHandler", true, 2.0f, 2.0f, true}),
                         [](const ::testing::TestParamInfo<VpZoomCase> &info) { return info.param.name; });

// Double-clicks that record no pick, or one on the background: the camera stays as it is, even
// where the bottom-left pixel shows a surface.
struct VpNoPickCase
{
    const char *name;
    Qt::MouseButton button;
    // Passed to setActionMask, so it replaces the mask given when the viewer was made.
    int actionMask;
    bool backPlane;
    // Whether the click is recorded at all. A left click on the background is, and the frame then
    // has to discard it without moving the camera.
    bool pending;
};

class ViewerNoPickGL : public ViewerPickGL, public ::testing::WithParamInterface<VpNoPickCase>
{
};

TEST_P(ViewerNoPickGL, DoubleClickChangesNothing)
{
    const VpNoPickCase &c = GetParam();
    addPlanes(c.backPlane);
    viewer->setActionMask(c.actionMask);
    handler->zoomOnDoubleClick = true;
    ASSERT_TRUE(fittedFrame());
    // Taken after the fitted frame, so that fitting the view does not count as a change.
    const VpCamera before(*viewer);

    // Near the corner and away from the small square, so it meets the back plane if there is one
    // and otherwise the background.
    doubleClick(c.button, 5, 5);
    EXPECT_EQ(viewer->isPickPending(), c.pending);
    ASSERT_TRUE(frame());
    // Drawing clears a pick even if it hit nothing; one left over would be tried again at each
    // later frame.
    EXPECT_FALSE(viewer->isPickPending());
    EXPECT_TRUE(vpSameCamera(before, VpCamera(*viewer)));
    // A second frame finds nothing pending either.
    ASSERT_TRUE(frame());
    EXPECT_TRUE(vpSameCamera(before, VpCamera(*viewer)));
}

// The first two rows have a surface under the pixel and fail to record for the button or the
// missing 0x80 bit. The third has both right but no plane behind the click.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ViewerNoPickGL,
    ::testing::Values(VpNoPickCase{"RightButton", Qt::RightButton, 15 | 0x80, true, false},
                      VpNoPickCase{"ZoomBitOff", Qt::LeftButton, 15, true, false},
                      VpNoPickCase{"OnTheBackground", Qt::LeftButton, 15 | 0x80, false, true}),
    [](const ::testing::TestParamInfo<VpNoPickCase> &info) { return info.param.name; });

TEST_F(ViewerPickGL, EmptySceneAndMissesPickNothing)
{
    ASSERT_TRUE(fittedFrame());
    LineSegmentIntersector::Intersections hits;
    // An entry left from before, to prove that a pick without hits also empties the set it is
    // given.
    hits.insert(LineSegmentIntersector::Intersection());
    EXPECT_FALSE(viewer->computeIntersections(80, 60, hits));
    EXPECT_TRUE(hits.empty());

    // Adds the small square alone: (3, 3) then misses it, while (80, 60) in the middle of the view
    // hits it.
    addPlanes(false);
    ASSERT_TRUE(frame());
    hits.insert(LineSegmentIntersector::Intersection());
    EXPECT_FALSE(viewer->computeIntersections(3, 3, hits));
    EXPECT_TRUE(hits.empty());
    EXPECT_TRUE(viewer->computeIntersections(80, 60, hits));
}

TEST(ViewerPickZeroSizeGL, AWindowWithoutAreaPicksNothingAndKeepsTheCamera)
{
    std::unique_ptr<UGLViewer> viewer(static_cast<UGLViewer *>(IViewer::CreateViewer(0, 15 | 0x80)));
    // Without width or height there is no valid mapping from the window to the scene, and a
    // division by the size would give values that are not finite, which vpSameCamera reports on
    // their own.
    viewer->resize(0, 0);
    auto node = std::make_shared<Node>();
    node->addDrawable(vpSquare(10.0f, 0.0f), 1);
    viewer->addChild(node);
    const VpCamera before(*viewer);
    LineSegmentIntersector::Intersections hits;
    hits.insert(LineSegmentIntersector::Intersection());
    EXPECT_FALSE(viewer->computeIntersections(0, 0, hits));
    EXPECT_TRUE(hits.empty());

    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &event);
    ASSERT_TRUE(viewer->isPickPending());
    // The viewer is not shown here and no frame is awaited, so the zoom step is called by hand. It
    // has to drop the pending pick and leave the camera alone.
    viewer->setTrackballZoomFocus(&event);
    EXPECT_FALSE(viewer->isPickPending());
    EXPECT_TRUE(vpSameCamera(before, VpCamera(*viewer)));
}
