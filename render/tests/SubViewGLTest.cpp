// Sub-views of the GL widget viewer under Xvfb with llvmpipe: their region, depth clear and
// overlay read back from the frame, their picking and the routing of input to them, and the
// record, fit and look-at rules that need no frame.
#include "geometry/TextDrawable.h"
#include "mesh/Mesh.h"
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/SubView.h"
#include "viewer/UGLViewer.h"
#include "MeshFixtures.h"
#include "ViewerFrameDoubles.h"
#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace core;

namespace {

// Probe points in the tests are worked out for this 200 by 150 window, so changing either size
// moves the expected pixels. It has the same 4:3 shape as the 80 by 60 regions used below.
constexpr int kSvViewW = 200;
constexpr int kSvViewH = 150;

// The GL widget viewer with its trackball entry points open to the tests.
class SvViewer : public UGLViewer
{
public:
    using UGLViewer::trackBallButtonDown;
    using UGLViewer::trackBallButtonUp;
    using UGLViewer::trackBallMouseDown;
    using UGLViewer::trackBallMouseMove;
    using UGLViewer::trackBallMouseUp;
    using UGLViewer::trackBallMouseWheel;
};

// A square of side 2 * half at height z, facing +z, unlit, in one colour.
std::shared_ptr<Mesh> svSquare(float half, float z, const Color4<float> &color)
{
    // The corners run counter-clockwise seen from +z and the two triangles share the diagonal from
    // corner 0 to corner 2. Swapping the order would turn the face away from the eye.
    auto mesh = meshtest::build({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
                                {0, 1, 2, 0, 2, 3});
    // With lighting off the pixel read back is the colour set here, which lets svIs compare it
    // with a plain RGB value.
    mesh->render()->mode().lighting = false;
    mesh->setColor(color);
    return mesh;
}

std::shared_ptr<Node> svNodeOf(const std::shared_ptr<Drawable> &drawable)
{
    auto node = std::make_shared<Node>();
    // A null drawable gives a node with nothing in it. The fit tests use that as a root that has
    // no box.
    if (drawable)
        node->addDrawable(drawable, 1);
    return node;
}

// Fields other than position and size keep the SubViewInfo defaults, so a test that depends on the
// frame or the background sets it explicitly.
SubViewInfo svRegion(int x, int y, int w, int h)
{
    SubViewInfo info;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    return info;
}

// The picture pixel of the GL window point (x, y), y up.
QColor svPixel(const QImage &picture, int x, int y)
{
    // QImage counts rows from the top while the tests count from the bottom: in the 150 high
    // picture, y = 60 is row 89.
    return picture.pixelColor(x, picture.height() - 1 - y);
}

bool svIs(const QColor &c, int r, int g, int b)
{
    // Each channel may differ by at most 39, which absorbs rounding and blending yet keeps the
    // pure colours apart: green 216 passes for 255, green 215 does not. Alpha is not compared.
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
}

std::string svText(const QColor &c)
{
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ")";
}

const Color4<float> kSvRed(1, 0, 0, 1);
const Color4<float> kSvWhite(1, 1, 1, 1);

// Gives each test a fresh viewer with a drawable that stores the finished frame. A test changes
// the scene, calls frame(), then reads picture(); without the frame() call it would still see the
// previous picture.
class SubViewGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer = std::make_unique<SvViewer>();
        viewer->resize(kSvViewW, kSvViewH);
        readBack = std::make_shared<viewertest::ReadBackDrawable>();
        viewer->setRenderDrawable(readBack);
    }
    ::testing::AssertionResult frame()
    {
        // Taken before show(), so a frame drawn because the window first appears counts too.
        // update() merely schedules a repaint, hence the wait for the counter to pass this value.
        const int before = readBack->frames;
        viewer->show();
        viewer->update();
        if (!viewertest::waitFor([&] { return readBack->frames > before; }))
            return ::testing::AssertionFailure() << "no frame was drawn";
        return ::testing::AssertionSuccess();
    }
    // Opaque green with a blue frame.
    static SubViewInfo greenRegion(int x, int y, int w, int h)
    {
        SubViewInfo info = svRegion(x, y, w, h);
        info.backgroundColor = Color4<unsigned char>(0, 255, 0, 255);
        info.frameColor = Color4<unsigned char>(0, 0, 255, 255);
        info.showFrame = true;
        return info;
    }
    // A reference to the latest picture, not a snapshot. A test that compares two frames must copy
    // the image or the pixel before it calls frame() again.
    const QImage &picture() const { return readBack->picture; }

    std::unique_ptr<SvViewer> viewer;
    std::shared_ptr<viewertest::ReadBackDrawable> readBack;
};

} // namespace

// Drawn by the built-in traversal, or by the sub-view's own scene pass, which draws its roots.
class SubViewDrawGL : public SubViewGL, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SubViewDrawGL, OverlayFrameAndRootsDrawInTheRegionOnly)
{
    ASSERT_TRUE(frame());
    // Sampled while no sub-view exists, then compared exactly after one is added: drawing in the
    // region must not change this pixel at all.
    const QColor outsideBefore = svPixel(picture(), 150, 20);
    auto sub = std::make_shared<SubView>(greenRegion(20, 30, 80, 60), svNodeOf(svSquare(0.5f, 0.0f, kSvRed)));
    sub->setRenderMethod(GetParam());
    viewer->addSubView(sub);
    ASSERT_TRUE(frame());
    EXPECT_EQ(sub->getViewer(), viewer.get());
    const int *vp = sub->getViewport();
    // getViewport() gives a bare pointer to four ints, so they are copied into a vector; comparing
    // the pointer itself would compare addresses. The order is x, y, width, height with y up.
    EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{20, 30, 80, 60}));

    // The region spans x 20 to 100 and y 30 to 90. (60, 60) is its centre, on the square; (26, 36)
    // is six pixels in from the corner, past the frame and off the square; (20, 60) is the
    // leftmost column, where the frame runs.
    const QColor centre = svPixel(picture(), 60, 60);
    const QColor interior = svPixel(picture(), 26, 36);
    const QColor edge = svPixel(picture(), 20, 60);
    EXPECT_TRUE(svIs(centre, 255, 0, 0)) << svText(centre);
    EXPECT_TRUE(svIs(interior, 0, 255, 0)) << svText(interior);
    EXPECT_TRUE(svIs(edge, 0, 0, 255)) << svText(edge);
    EXPECT_EQ(svPixel(picture(), 150, 20), outsideBefore);
    // Both points have the same height, so a background that varies from top to bottom does not
    // matter. A region placed upside down would span y 60 to 120 and turn (60, 100) green.
    EXPECT_EQ(svPixel(picture(), 60, 100), svPixel(picture(), 150, 100)) << "above the region";
}

INSTANTIATE_TEST_SUITE_P(Method, SubViewDrawGL, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The name becomes the suffix of the test, so a failure tells which
                             // of the two drawing paths broke.
                             return std::string(info.param ? "ScenePass" : "Traversal");
                         });

TEST_F(SubViewGL, EachSubViewClearsTheDepthOfItsRegion)
{
    // The second sub-view's square lies behind the first's and its overlay is transparent: only
    // the depth clear lets it show.
    viewer->addSubView(
        std::make_shared<SubView>(greenRegion(20, 30, 80, 60), svNodeOf(svSquare(0.5f, 0.5f, kSvRed))));
    // Same region as the first sub-view, drawn after it because it is added later. Its frame is
    // switched off so that nothing but its square adds colour.
    SubViewInfo clear = svRegion(20, 30, 80, 60);
    clear.showFrame = false;
    viewer->addSubView(std::make_shared<SubView>(clear, svNodeOf(svSquare(0.5f, -0.5f, kSvWhite))));
    ASSERT_TRUE(frame());
    const QColor centre = svPixel(picture(), 60, 60);
    EXPECT_TRUE(svIs(centre, 255, 255, 255)) << svText(centre);
    // This point lies off both squares. The first overlay's green must survive the second
    // sub-view, so the clear may touch depth but not colour.
    EXPECT_TRUE(svIs(svPixel(picture(), 26, 36), 0, 255, 0));
}

TEST_F(SubViewGL, LabelsOfASubViewAreProjectedWithItsMatrices)
{
    // The origin projects to the region's centre; the label starts there, in a region at the
    // window's bottom as in one higher up (whose label a mirrored anchor puts outside the window).
    for (const int regionY : {0, 60}) {
        SCOPED_TRACE(regionY);
        // Called without an argument it empties the list, so the second pass does not also draw
        // the region of the first.
        viewer->removeSubView();
        auto label = std::make_shared<TextDrawable>(TextDrawable::TDLabel);
        label->setText(QStringLiteral("WWWW"));
        label->setColor(Color4<float>(1, 1, 1, 1));
        label->setPosition(Point3<float>(0, 0, 0));
        label->render()->mode().labelTarget = 2;
        SubViewInfo info = svRegion(20, regionY, 80, 60);
        // An opaque black ground makes the white glyphs countable by brightness, whatever the
        // viewer's own background is.
        info.backgroundColor = Color4<unsigned char>(0, 0, 0, 255);
        info.showFrame = false;
        viewer->addSubView(std::make_shared<SubView>(info, svNodeOf(label)));
        ASSERT_TRUE(frame());
        // The anchor in window pixels is x = 20 + 40 = 60 and y = regionY + 30, so 30 on the first
        // pass and 90 on the second.
        const int centreY = regionY + 30;
        int lit = 0;
        for (int x = 60; x < 95; ++x)
            for (int y = centreY - 10; y < centreY + 10; ++y)
                lit += qGray(svPixel(picture(), x, y).rgb()) > 128 ? 1 : 0;
        // The scan covers 35 by 20 pixels right of the anchor. More than ten bright ones prove
        // that text is there without tying the test to a font's exact shapes.
        EXPECT_GT(lit, 10);
        EXPECT_LT(qGray(svPixel(picture(), 30, regionY + 50).rgb()), 60) << "the overlay's black elsewhere";
    }
}

TEST_F(SubViewGL, RootsAfterALabelStillDrawInTheRegion)
{
    auto label = std::make_shared<TextDrawable>(TextDrawable::TDLabel);
    label->setText(QStringLiteral("W"));
    label->setPosition(Point3<float>(0, 0, 0));
    label->render()->mode().labelTarget = 2;
    SubViewInfo info = svRegion(20, 60, 80, 60);
    info.showFrame = false;
    // The order of the roots is the point of the test: the square must come after the label to
    // show whether drawing the label leaves the region's viewport in force.
    viewer->addSubView(std::make_shared<SubView>(
        info, std::vector<std::shared_ptr<Node>>{svNodeOf(label), svNodeOf(svSquare(0.5f, 0.5f, kSvRed))}));
    ASSERT_TRUE(frame());
    // Drawn in the whole window's viewport, the square would cover (115, 75), right of the region.
    EXPECT_FALSE(svIs(svPixel(picture(), 115, 75), 255, 0, 0));
    // The region's centre is (60, 90). The probe is five pixels left of it and three below, on the
    // square but clear of the label, which starts at the centre and runs right.
    EXPECT_TRUE(svIs(svPixel(picture(), 55, 87), 255, 0, 0)) << svText(svPixel(picture(), 55, 87));
}

TEST_F(SubViewGL, RegionWithoutAreaDrawsNothing)
{
    ASSERT_TRUE(frame());
    const QImage before = picture();
    // Width without height is the harder case, since an aspect ratio would divide 80 by 0. The
    // second sub-view has neither size nor a root.
    auto flat = std::make_shared<SubView>(greenRegion(20, 30, 80, 0), svNodeOf(svSquare(0.5f, 0.0f, kSvRed)));
    auto empty = std::make_shared<SubView>(greenRegion(20, 30, 0, 0), std::shared_ptr<Node>());
    viewer->addSubView(flat);
    viewer->addSubView(empty);
    ASSERT_TRUE(frame());
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(flat->getViewer(), viewer.get());
    const int *vp = flat->getViewport();
    EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{0, 0, 0, 0})) << "nothing was drawn";
    EXPECT_TRUE(flat->overlayImage().isNull());
    // A division by the zero height would show up here as an infinite or undefined clip distance.
    EXPECT_TRUE(std::isfinite(flat->nearClip()));
}

TEST_F(SubViewGL, SetViewInfoWithoutDirtyKeepsTheOldOverlay)
{
    auto sub = std::make_shared<SubView>(greenRegion(20, 30, 80, 60), std::shared_ptr<Node>());
    viewer->addSubView(sub);
    ASSERT_TRUE(frame());
    ASSERT_EQ(sub->overlayImage().size(), QSize(80, 60));
    // This copy keeps the old pixels even if the sub-view later paints its overlay anew, because
    // QImage detaches on write.
    const QImage before = sub->overlayImage();

    // viewInfo() gives access to the live record, so the edits go into a copy and reach the
    // sub-view through setViewInfo() alone.
    SubViewInfo red = sub->viewInfo();
    red.backgroundColor = Color4<unsigned char>(255, 0, 0, 255);
    red.showTitle = true;
    red.title = QStringLiteral("Occlusal");
    sub->setViewInfo(red);
    ASSERT_TRUE(frame());
    EXPECT_EQ(sub->overlayImage(), before);
    // The record already says red here, yet the frame still shows the cached green image. A caller
    // that changes the look must also call dirty(), as below.
    EXPECT_TRUE(svIs(svPixel(picture(), 60, 40), 0, 255, 0));

    sub->dirty();
    ASSERT_TRUE(frame());
    EXPECT_NE(sub->overlayImage(), before);
    EXPECT_TRUE(svIs(svPixel(picture(), 60, 40), 255, 0, 0));
}

struct SvProjectionCase
{
    const char *name;
    float fov;
    float nearClip, farClip;
    bool depthMovesX;  // a perspective projection moves a point's x with its depth
};

// GoogleTest finds this overload by the argument's type and prints the case name; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const SvProjectionCase &c, std::ostream *os)
{
    *os << c.name;
}

class SubViewProjectionGL : public SubViewGL, public ::testing::WithParamInterface<SvProjectionCase>
{
};

TEST_P(SubViewProjectionGL, OrthographicAtFiveDegreesPerspectiveOtherwise)
{
    const SvProjectionCase &c = GetParam();
    auto sub = std::make_shared<SubView>(svRegion(20, 30, 80, 60), std::shared_ptr<Node>());
    sub->setFieldOfView(c.fov);
    viewer->addSubView(sub);
    ASSERT_TRUE(frame());
    EXPECT_NEAR(sub->nearClip(), c.nearClip, 1e-3f);
    EXPECT_NEAR(sub->farClip(), c.farClip, 1e-3f);
    // Two points with equal x, one unit apart in depth. Seen from about 6.53 away at 30 degrees
    // they would land roughly 18.6 and 15.9 pixels right of the centre, well over the half pixel
    // limit; an orthographic projection puts them at the same x.
    const Point3<float> nearPoint = sub->Projectf(Point3<float>(1, 0, 0.5f));
    const Point3<float> farPoint = sub->Projectf(Point3<float>(1, 0, -0.5f));
    EXPECT_EQ(std::fabs(nearPoint[0] - farPoint[0]) > 0.5f, c.depthMovesX)
        << nearPoint[0] << " vs " << farPoint[0];
    // The origin projects to the region's centre either way.
    const Point3<float> origin = sub->Projectf(Point3<float>(0, 0, 0));
    // Projectf gives window coordinates, not ones relative to the region: 20 + 40 and 30 + 30.
    EXPECT_NEAR(origin[0], 60.0f, 0.01f);
    EXPECT_NEAR(origin[1], 60.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Fov, SubViewProjectionGL,
    ::testing::Values(SvProjectionCase{"Ortho5", 5.0f, 800.0f, 1010.0f, false},
                      // d = 1.75 / tan(15 deg); the near plane d - 200 is raised to 0.1 d.
                      SvProjectionCase{"Perspective30", 30.0f, 0.1f * 1.75f / std::tan(0.2617994f),
                                       10.0f + 1.75f / std::tan(0.2617994f), true}),
    [](const ::testing::TestParamInfo<SvProjectionCase> &info) { return std::string(info.param.name); });

TEST_F(SubViewGL, PicksInsideASubViewGiveItsHitsAMissThereFallsToTheMainScene)
{
    auto back = svSquare(10.0f, 0.0f, kSvWhite);
    viewer->addChild(svNodeOf(back));
    // Frames the main scene from the front, so the large square faces the eye behind each probe
    // point.
    viewer->setManipulatorBox(Box3<float>(Point3<float>(-1, -1, -1), Point3<float>(1, 1, 1)), VIEW_FRONT);
    auto own = svSquare(0.5f, 0.0f, kSvRed);
    auto sub = std::make_shared<SubView>(greenRegion(20, 30, 80, 60), svNodeOf(own));
    viewer->addSubView(sub);
    ASSERT_TRUE(frame());

    struct Probe
    {
        const char *where;
        float x, y;  // widget point, y down
        std::shared_ptr<Mesh> hit;
    };
    // The viewer takes y down, so 150 - 60 = 90 is the region's centre row. Both squares lie at z
    // = 0, so the first probe shows that the sub-view is asked before the main scene, not that its
    // square is nearer.
    const Probe probes[] = {
        {"on the sub-view's square", 60, kSvViewH - 60, own},
        {"in the region, off its square", 26, kSvViewH - 36, back},
        {"outside every sub-view", 150, 20, back},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.where);
        LineSegmentIntersector::Intersections hits;
        ASSERT_TRUE(viewer->computeIntersections(p.x, p.y, hits));
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.begin()->drawable, p.hit);
    }

    // The sub-view alone: a miss in its region empties the hits, a point outside leaves them.
    LineSegmentIntersector::Intersections hits;
    // Called directly, the sub-view takes window coordinates with y up, unlike the viewer above.
    // This hit fills the list that the next two calls must keep or empty.
    ASSERT_TRUE(sub->computeIntersections(60.5f, 60.5f, hits));
    const LineSegmentIntersector::Intersections kept = hits;
    // The right bound is 20 + 80 = 100, so 101 is outside and the call returns before it touches
    // the caller's hits.
    EXPECT_FALSE(sub->computeIntersections(101.0f, 60.0f, hits));
    EXPECT_EQ(hits.size(), kept.size()) << "outside the region";
    // 100.9 is tested as 100, the region's right bound.
    EXPECT_FALSE(sub->computeIntersections(100.9f, 60.0f, hits));
    EXPECT_TRUE(hits.empty()) << "in the region, nothing hit";
}

TEST_F(SubViewGL, InputGoesToTheSubViewUnderTheCursorAndButtonsToAll)
{
    // The first region spans 0 to 100 both ways, the second x 50 to 150 and y 50 to 140. They
    // overlap from 50 to 100, and (190, 10) and (190, 140) are in neither.
    auto first = std::make_shared<SubView>(svRegion(0, 0, 100, 100), std::shared_ptr<Node>());
    auto second = std::make_shared<SubView>(svRegion(50, 50, 100, 90), std::shared_ptr<Node>());
    viewer->addSubView(first);
    viewer->addSubView(second);
    ASSERT_TRUE(frame());
    Trackball &main = viewer->getTrackball();
    Trackball &a = first->getTrackBall();
    Trackball &b = second->getTrackBall();

    // Where both overlap, the first in the list takes the press, and the drag follows it.
    viewer->trackBallMouseDown(60, 60, TB_LEFT);
    EXPECT_EQ(viewer->mouseTarget(), IViewer::kMouseTargetSubView);
    EXPECT_EQ(viewer->mouseTargetId(), first->getId());
    // The button state is a set of flags, so each check masks the one bit it is about.
    EXPECT_EQ(a.current_button & TB_LEFT, TB_LEFT);
    EXPECT_EQ(b.current_button & TB_LEFT, 0);
    EXPECT_EQ(main.current_button & TB_LEFT, 0);
    const Similarityf mainBefore = main.track;
    viewer->trackBallMouseMove(190, 140);
    // (190, 140) is outside both regions, yet the main trackball stays still: the target chosen at
    // the press holds until the release, which also reaches the first sub-view.
    EXPECT_EQ(main.track, mainBefore);
    viewer->trackBallMouseUp(190, 140, TB_LEFT);
    EXPECT_EQ(a.current_button & TB_LEFT, 0);

    // A wheel step in the second alone.
    viewer->trackBallMouseWheel(140, 130, 1.0f);
    // A wheel step picks its target from its own position. (140, 130) is right of the first
    // region, so overlap plays no part here.
    EXPECT_EQ(viewer->mouseTargetId(), second->getId());
    EXPECT_NE(b.track.sca, 1.0f);
    EXPECT_EQ(a.track.sca, 1.0f);
    EXPECT_EQ(main.track.sca, mainBefore.sca);

    // Outside both: the viewer itself.
    viewer->trackBallMouseDown(190, 10, TB_LEFT);
    EXPECT_EQ(viewer->mouseTarget(), IViewer::kMouseTargetViewer);
    EXPECT_EQ(viewer->mouseTargetId(), viewer->getId());
    EXPECT_EQ(main.current_button & TB_LEFT, TB_LEFT);
    viewer->trackBallMouseUp(190, 10, TB_LEFT);

    // A button change reaches every sub-view and the main trackball.
    viewer->trackBallButtonDown(TB_SHIFT);
    for (Trackball *tb : {&a, &b, &main})
        EXPECT_EQ(tb->current_button & TB_SHIFT, TB_SHIFT);
    viewer->trackBallButtonUp(TB_SHIFT);
    for (Trackball *tb : {&a, &b, &main})
        EXPECT_EQ(tb->current_button & TB_SHIFT, 0);
}

namespace {

class SvDoubleClickCounter : public IEventHandler
{
public:
    bool handle(QEvent *event, IViewer *) override
    {
        if (event->type() == QEvent::MouseButtonDblClick)
            ++doubleClicks;
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        // False leaves the event unclaimed, so counting does not change how the viewer goes on to
        // treat it.
        return false;
    }
    void decorate(IViewer *) override { ++frames; }
    int doubleClicks = 0;
    int presses = 0;
    int frames = 0;
};

} // namespace

TEST_F(SubViewGL, DoubleClickInABlockingSubViewReachesNoHandler)
{
    auto counter = std::make_shared<SvDoubleClickCounter>();
    viewer->addEventHandler(counter);
    auto sub = std::make_shared<SubView>(svRegion(20, 30, 80, 60), std::shared_ptr<Node>());
    viewer->addSubView(sub);
    ASSERT_TRUE(frame());
    // Sends one click at a point given with y up and turns it into Qt's y down. The release keeps
    // the button from staying held into the next click, and the closing frame() gives handlers
    // that run with a frame their turn before the counts are read.
    const auto send = [&](QEvent::Type type, int x, int yUp) {
        QMouseEvent event(type, QPointF(x, kSvViewH - yUp), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, kSvViewH - yUp), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &release);
        return frame();
    };
    ASSERT_TRUE(send(QEvent::MouseButtonDblClick, 60, 60));
    EXPECT_EQ(counter->doubleClicks, 0);
    // Blocking is on by default and concerns double clicks alone: a plain press at the same point
    // still reaches the handler.
    ASSERT_TRUE(send(QEvent::MouseButtonPress, 60, 60));
    EXPECT_EQ(counter->presses, 1);
    ASSERT_TRUE(send(QEvent::MouseButtonDblClick, 150, 120));
    EXPECT_EQ(counter->doubleClicks, 1) << "outside the region";
    sub->setBlockDoubleClick(false);
    ASSERT_TRUE(send(QEvent::MouseButtonDblClick, 60, 60));
    // The counter is never reset, so 2 means one more than after the click outside the region.
    EXPECT_EQ(counter->doubleClicks, 2) << "a sub-view that lets them through";
}

TEST_F(SubViewGL, SubViewListAndChildViewers)
{
    auto one = std::make_shared<SubView>(svRegion(0, 0, 10, 10), std::shared_ptr<Node>());
    viewer->addSubView(one);
    viewer->addSubView(one);
    EXPECT_EQ(viewer->getSubViewList().size(), 2u) << "no duplicate check";
    viewer->removeSubView();
    EXPECT_TRUE(viewer->getSubViewList().empty());

    EXPECT_EQ(viewer->getChildViewer(7), nullptr);
    SvViewer other;
    viewer->setChildViewer(7, viewer.get());
    // Setting an id that is already taken replaces its viewer, while an id that was never set
    // gives null.
    viewer->setChildViewer(7, &other);
    EXPECT_EQ(viewer->getChildViewer(7), &other);
    EXPECT_EQ(viewer->getChildViewer(8), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Rules of the record, the fits and the look-at, without a frame.

TEST(SubViewRecord, IdsCountUpAndCopiesAreTheSameSubView)
{
    SubView a(svRegion(0, 0, 10, 10), std::shared_ptr<Node>());
    SubView b(svRegion(0, 0, 10, 10), SubView::NodeList{});
    // Ids run on through the whole process, so the first value depends on which tests ran earlier.
    // What can be checked is that it is positive and that the next one follows directly.
    EXPECT_GE(a.getId(), 1);
    EXPECT_EQ(b.getId(), a.getId() + 1);
    // The single-root constructor stores even a null pointer, so code that walks the roots has to
    // skip nulls.
    EXPECT_EQ(a.getRootNode().size(), 1u) << "a null root is kept";
    EXPECT_TRUE(b.getRootNode().empty());
    EXPECT_TRUE(a.blockDoubleClick());
    EXPECT_EQ(a.getViewer(), nullptr);

    SubView copy(a);
    EXPECT_EQ(copy.getId(), a.getId());
    // Copies share one record: a title set through the copy shows in the original, and both hand
    // out the same trackball. Code that needs an independent sub-view must construct a new one.
    copy.viewInfo().title = QStringLiteral("Buccal");
    EXPECT_EQ(a.viewInfo().title, QStringLiteral("Buccal"));
    EXPECT_EQ(&copy.getTrackBall(), &a.getTrackBall());
    // Assignment makes b another handle on a's record, id included; the id it had before is no
    // longer reported.
    b = a;
    EXPECT_EQ(b.getId(), a.getId());
    EXPECT_EQ(&b.getTrackBall(), &a.getTrackBall());

    // Callers such as svRegion fill in position and size alone, so a changed default would alter
    // their sub-views without any error.
    const SubViewInfo defaults;
    EXPECT_EQ(defaults.spareFloat, 1.0f);
    EXPECT_EQ(defaults.spareInt2, 25);
    EXPECT_EQ(defaults.frameColor[2], 255);
    EXPECT_EQ(defaults.titleColor[0], 255);
    EXPECT_EQ(a.getTrackBall().radius, RenderUtil::gDefaultTrackballRadius);
    EXPECT_EQ(a.getTrackBall().actionMask(), 15);
}

struct SvRegionCase
{
    int x, y;
    bool inside;
};

TEST(SubViewRecord, RegionTestIncludesBothBounds)
{
    SubView sub(svRegion(10, 20, 30, 40), std::shared_ptr<Node>());
    // With x from 10 to 40 and y from 20 to 60 inclusive, a region 30 wide accepts 31 columns. Two
    // regions that touch therefore share an edge, where list order decides.
    const SvRegionCase cases[] = {
        {10, 20, true}, {40, 60, true}, {25, 40, true}, {9, 20, false},
        {10, 19, false}, {41, 60, false}, {40, 61, false}, {-10, -20, false},
    };
    for (const SvRegionCase &c : cases)
        EXPECT_EQ(sub.isRegionValid(c.x, c.y), c.inside) << "(" << c.x << ", " << c.y << ")";
    // reSize replaces the origin as well as the size: (5, 5) was outside the old region and is now
    // its far corner.
    sub.reSize(0, 0, 5, 5);
    EXPECT_TRUE(sub.isRegionValid(5, 5));
    EXPECT_FALSE(sub.isRegionValid(6, 5));
}

TEST(SubViewRecord, ZoomInAndOutAreOppositeWheelSteps)
{
    SubView sub(svRegion(0, 0, 10, 10), std::shared_ptr<Node>());
    Trackball &tb = sub.getTrackBall();
    sub.zoomIn(2.0f);
    const float zoomed = tb.track.sca;
    // Without this check, two zoom calls that both did nothing would pass as opposites.
    EXPECT_NE(zoomed, 1.0f);
    sub.zoomOut(2.0f);
    EXPECT_NEAR(tb.track.sca, 1.0f, 1e-5f);
}

struct SvFitCase
{
    const char *name;
    // A factory rather than a finished node, so the mesh is built when the test runs and not while
    // the cases are being registered.
    std::function<std::shared_ptr<Node>()> make;
};

void PrintTo(const SvFitCase &c, std::ostream *os)
{
    *os << c.name;
}

class SubViewFit : public ::testing::TestWithParam<SvFitCase>
{
};

// An empty union or a box without extent gives no fit scale: both fits keep the trackball.
TEST_P(SubViewFit, UnfittableBoxesLeaveTheTrackballAlone)
{
    const std::shared_ptr<Node> root = GetParam().make();
    SubView sub(svRegion(0, 0, 10, 10), root);
    Trackball &tb = sub.getTrackBall();
    // A translation away from the default, so a fit that wrongly reset it to zero would be
    // noticed.
    tb.track.tra = Point3<float>(1, 2, 3);
    sub.resetTrackball();
    EXPECT_EQ(tb.track.sca, 1.0f);
    EXPECT_EQ(tb.track.tra, Point3<float>(1, 2, 3));
    sub.resetTrackball(root);
    EXPECT_EQ(tb.track.sca, 1.0f);
    EXPECT_EQ(tb.track.tra, Point3<float>(1, 2, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SubViewFit,
    ::testing::Values(SvFitCase{"NoDrawable", [] { return svNodeOf(nullptr); }},
                      SvFitCase{"NullRoot", [] { return std::shared_ptr<Node>(); }},
                      SvFitCase{"SinglePoint",
                                [] {
                                    // Three vertices at one point give a box whose diagonal is 0,
                                    // and a scale computed as size over diagonal would be
                                    // infinite.
                                    auto m = meshtest::build({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 1, 2});
                                    return svNodeOf(m);
                                }}),
    [](const ::testing::TestParamInfo<SvFitCase> &info) { return std::string(info.param.name); });

TEST(SubViewFitValid, FitsTheUnionOfTheRootsAndSkipsEmptyOnes)
{
    SubView sub(svRegion(0, 0, 10, 10),
                SubView::NodeList{svNodeOf(meshtest::cubeOfSize(2.0f)), svNodeOf(nullptr), nullptr});
    sub.resetTrackball();
    Trackball &tb = sub.getTrackBall();
    // The box of the cube has the diagonal sqrt(4 + 4 + 4) = sqrt(12), about 3.46, so the scale is
    // about 0.866. The translation is minus the box centre, here (1, 1, 1). The empty node and the
    // null root must not stretch that box.
    EXPECT_NEAR(tb.track.sca, 3.0f / std::sqrt(12.0f), 1e-5f);
    EXPECT_NEAR(tb.track.tra[0], -1.0f, 1e-6f);
    EXPECT_NEAR(tb.track.tra[2], -1.0f, 1e-6f);
}

TEST(SubViewLookAt, TurnsTheTrackballAndKeepsTranslationAndScale)
{
    SubView sub(svRegion(0, 0, 80, 60), std::shared_ptr<Node>());
    Trackball &tb = sub.getTrackBall();
    // Scale and translation get values unlike the defaults, so a look-at that rebuilt the whole
    // transform instead of its rotation would fail below.
    tb.track.sca = 2.0f;
    tb.track.tra = Point3<float>(1, 2, 3);
    // Looking down from +y: the scene's +y turns toward the eye (+z of the camera).
    sub.setLookAt(Point3<float>(0, 5, 0), Point3<float>(0, 0, 0), Point3<float>(0, 0, -1));
    EXPECT_EQ(tb.track.sca, 2.0f);
    EXPECT_EQ(tb.track.tra, Point3<float>(1, 2, 3));
    const Point3<float> up = tb.track.rot.rotate(Point3<float>(0, 1, 0));
    EXPECT_NEAR(up[2], 1.0f, 1e-4f);
    EXPECT_NEAR(sub.fieldOfView(), 5.0f, 1e-4f);
}

TEST(SubViewLookAt, RegionWithoutHeightIsIgnored)
{
    // A height of 0 leaves no usable aspect ratio. The call must leave the transform exactly as it
    // was, since a non-finite value in it would spoil later trackball moves.
    SubView sub(svRegion(0, 0, 80, 0), std::shared_ptr<Node>());
    Trackball &tb = sub.getTrackBall();
    const Similarityf before = tb.track;
    sub.setLookAt(Point3<float>(0, 5, 0), Point3<float>(0, 0, 0), Point3<float>(0, 0, -1));
    EXPECT_EQ(sub.fieldOfView(), 5.0f);
    EXPECT_EQ(tb.track, before);
    EXPECT_TRUE(tb.track.isFinite());
}
