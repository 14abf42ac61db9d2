// The viewer's camera maths without GL: fits, standard views, look-at, zoom and shots.
#include "scene/Document.h"
#include "viewer/IViewer.h"
#include "viewer/Shot.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <ostream>

using namespace core;

namespace {

// Exercises the camera maths on a viewer with a made-up window size and no GL context, where
// update only counts redraw requests. Most tests put a box in the document, bring the trackball to
// a known state, call one camera operation and then compare rotation, translation, scale and field
// of view. Refused operations are detected by starting from an unusual camera and finding it
// unchanged. The starting state matters, since createOrthoView fits the box when the trackball has
// just been reset.
class CameraMathViewer : public IViewer
{
public:
    int width() const override { return w; }
    int height() const override { return h; }
    void update() override { ++updates; }
    using IViewer::createOrthoView;
    int w = 800;
    int h = 600;
    int updates = 0;
};

// The sides are 4, 2 and 4, so the diagonal is sqrt(16 + 4 + 16) = 6, and the centre is (1, 3, 2).
// A fit therefore gives translation (-1, -3, -2).
const Box3<float> kCamNormalBox(Point3<float>(-1, 2, 0), Point3<float>(3, 4, 4));  // diagonal 6
// A single point has a centre but a zero diagonal, so dividing by its size would give an infinite
// scale.
const Box3<float> kCamPointBox(Point3<float>(2, 2, 2), Point3<float>(2, 2, 2));
const Box3<float> kCamEmptyBox;

void expectNearPoint(const Point3<float> &got, const Point3<float> &want, float tol = 1e-4f)
{
    EXPECT_NEAR(got[0], want[0], tol);
    EXPECT_NEAR(got[1], want[1], tol);
    EXPECT_NEAR(got[2], want[2], tol);
}

// A trackball state no fit produces, so a refused fit shows as unchanged.
void setOddCamera(Trackball &tb)
{
    tb.track.rot = Quaternionf::fromAxisAngle(0.3f, Point3<float>(1, 1, 0));
    tb.track.tra = Point3<float>(5, -6, 7);
    tb.track.sca = 2.0f;
}

// Factor and OrthoView take no box argument and rely on the document's box; the other two are
// given theirs in the call.
enum class FitForm { Factor, Box, CenterSize, OrthoView };

struct FitCase
{
    const char *name;
    FitForm form;
    Box3<float> box;
    float size;         // the centre-and-size form's size
    bool fits;          // false: the camera stays as it was
    // Not read when fits is false, so those rows just hold 0.
    float wantScale;    // when it fits
};

void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << c.name;
}

class CameraFit : public ::testing::TestWithParam<FitCase>
{
};

} // namespace

TEST_P(CameraFit, FitsOrLeavesTheCameraFiniteAndUnchanged)
{
    const FitCase &c = GetParam();
    CameraMathViewer v;
    v.getDocument()->setManipulatorNode(c.box);
    Trackball &tb = v.getTrackball();
    if (c.form == FitForm::OrthoView)
        tb.Reset();  // the fitting path: a freshly reset trackball
    else
        setOddCamera(tb);
    // Taken after the starting state is set, so it is what a refused fit must leave behind.
    const Similarityf before = tb.track;

    switch (c.form) {
    case FitForm::Factor: v.resetTrackball(4.5f, true); break;
    case FitForm::Box: v.resetTrackball(c.box, true); break;
    case FitForm::CenterSize: v.resetTrackball(c.box.center(), c.size, true); break;
    case FitForm::OrthoView: v.createOrthoView(VIEW_FIT); break;
    }

    // Checked before the branch so that refused fits are covered too: a zero or NaN size must not
    // leak into the trackball.
    EXPECT_TRUE(tb.track.isFinite());
    if (!c.fits) {
        if (c.form == FitForm::OrthoView) {
            // Only the scale is compared here, with the 1 that Reset left, because this form may
            // still turn the camera.
            EXPECT_EQ(tb.track.sca, 1.0f) << "keeps the scale";
        } else {
            EXPECT_EQ(tb.track, before);
            // A refused fit must not ask for a redraw either.
            EXPECT_EQ(v.updates, 0);
        }
        return;
    }
    EXPECT_NEAR(tb.track.sca, c.wantScale, 1e-6f);
    // Moving by the negated centre brings the middle of the box to the origin, the point the
    // trackball turns about.
    expectNearPoint(tb.track.tra, -c.box.center());
    EXPECT_GE(v.updates, 1);
    // The ortho view picks its own rotation from the view code, so only the other forms must drop
    // the odd rotation.
    if (c.form != FitForm::OrthoView) {
        EXPECT_EQ(tb.track.rot, Quaternionf()) << "reset";
    }
}

// The scale is the factor over the size. The factor form passes 4.5, so 4.5 / 6 = 0.75; the forms
// that pass none give 3 / 6 = 0.5.
INSTANTIATE_TEST_SUITE_P(
    AllForms, CameraFit,
    ::testing::Values(FitCase{"FactorNormal", FitForm::Factor, kCamNormalBox, 0, true, 4.5f / 6},
                      FitCase{"FactorPoint", FitForm::Factor, kCamPointBox, 0, false, 0},
                      FitCase{"FactorEmpty", FitForm::Factor, kCamEmptyBox, 0, false, 0},
                      FitCase{"BoxNormal", FitForm::Box, kCamNormalBox, 0, true, 0.5f},
                      FitCase{"BoxPoint", FitForm::Box, kCamPointBox, 0, false, 0},
                      FitCase{"BoxEmpty", FitForm::Box, kCamEmptyBox, 0, false, 0},
                      FitCase{"CenterSizeNormal", FitForm::CenterSize, kCamNormalBox, 6, true, 0.5f},
                      FitCase{"CenterSizeZero", FitForm::CenterSize, kCamPointBox, 0, false, 0},
                      FitCase{"CenterSizeNaN", FitForm::CenterSize, kCamEmptyBox,
                              std::numeric_limits<float>::quiet_NaN(), false, 0},
                      FitCase{"OrthoViewNormal", FitForm::OrthoView, kCamNormalBox, 0, true, 0.5f},
                      FitCase{"OrthoViewPoint", FitForm::OrthoView, kCamPointBox, 0, false, 0},
                      FitCase{"OrthoViewEmpty", FitForm::OrthoView, kCamEmptyBox, 0, false, 0}),
    [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

namespace {

struct StandardViewCase
{
    // Kept as an int and cast at the call, so the table can also hold codes such as 11 that the
    // round-trip range of 0 to 10 leaves out.
    int code;
    const char *viewDir;  // "view_dir" for code 10, null for none
    Point3<float> dir;    // from the scene towards the eye
    Point3<float> up;
};

class CameraStandardView : public ::testing::TestWithParam<StandardViewCase>
{
};

} // namespace

TEST_P(CameraStandardView, EyeDirectionAndUpFollowTheCode)
{
    const StandardViewCase &c = GetParam();
    CameraMathViewer v;
    v.getDocument()->setManipulatorNode(kCamNormalBox);
    if (c.viewDir) {
        v.addPara("view_dir", QString(c.viewDir));
        // The roll about the view direction is set only together with a direction; 90 degrees
        // turns the up vector from +y to +x in the "0,0,1" row.
        v.addPara("view_deg", 90.0);
    }
    // Without this reset createOrthoView would not take the fitting path, and the scale and
    // translation checks below rely on it.
    v.getTrackball().Reset();
    v.createOrthoView(ViewDirection(c.code));
    const Trackball &tb = v.getTrackball();
    expectNearPoint(v.getViewDir(), c.dir);
    // The track rotation takes world to camera, so its conjugate carries the camera's y axis back
    // into the world, where it can be compared with up.
    expectNearPoint(tb.track.rot.conjugate().rotate(Point3<float>(0, 1, 0)), c.up);
    EXPECT_NEAR(tb.track.sca, 0.5f, 1e-6f);
    expectNearPoint(tb.track.tra, -kCamNormalBox.center());
    EXPECT_EQ(v.getSetting()->fov, v.getSetting()->orthoFov);
}

// Codes 7 and 9 both look from -z and differ only by a half turn in up. For code 10, a direction
// with two numbers or none at all falls back to the view from +z, and the roll is ignored as well.
// Code 11 gives that same view.
INSTANTIATE_TEST_SUITE_P(
    Codes, CameraStandardView,
    ::testing::Values(StandardViewCase{0, nullptr, {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{1, nullptr, {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{2, nullptr, {0, 1, 0}, {0, 0, -1}},
                      StandardViewCase{3, nullptr, {0, -1, 0}, {0, 0, 1}},
                      StandardViewCase{4, nullptr, {-1, 0, 0}, {0, 1, 0}},
                      StandardViewCase{5, nullptr, {1, 0, 0}, {0, 1, 0}},
                      StandardViewCase{6, nullptr, {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{7, nullptr, {0, 0, -1}, {0, 1, 0}},
                      StandardViewCase{8, nullptr, {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{9, nullptr, {0, 0, -1}, {0, -1, 0}},
                      StandardViewCase{10, "0,0,1", {0, 0, 1}, {1, 0, 0}},
                      StandardViewCase{10, "0,0", {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{10, nullptr, {0, 0, 1}, {0, 1, 0}},
                      StandardViewCase{11, nullptr, {0, 0, 1}, {0, 1, 0}}));

TEST(CameraViewChange, SetViewDirectionNoneChangesNothing)
{
    CameraMathViewer v;
    v.getDocument()->setManipulatorNode(kCamNormalBox);
    setOddCamera(v.getTrackball());
    const Similarityf before = v.getTrackball().track;
    v.setViewDirection(VIEW_NONE);
    EXPECT_EQ(v.getTrackball().track, before);
    // Shows that the call does work for a real direction, so the unchanged camera above comes from
    // VIEW_NONE itself.
    v.setViewDirection(VIEW_RIGHT);
    expectNearPoint(v.getViewDir(), Point3<float>(1, 0, 0));
}

TEST(CameraViewChange, ZeroHeightWindowLeavesTheCamera)
{
    CameraMathViewer v;
    // With no height there is no usable aspect ratio, so the whole view change is refused,
    // rotation included.
    v.h = 0;
    v.getDocument()->setManipulatorNode(kCamNormalBox);
    setOddCamera(v.getTrackball());
    const Similarityf before = v.getTrackball().track;
    v.createOrthoView(VIEW_TOP);
    EXPECT_EQ(v.getTrackball().track, before);
}

TEST(CameraLookAt, AimsAlongTheEyeAndScalesByTheDiagonal)
{
    CameraMathViewer v;
    v.getDocument()->setManipulatorNode(kCamNormalBox);
    setOddCamera(v.getTrackball());
    // The eye's distance of 10 does not affect the zoom: the last argument over the box diagonal
    // gives 6 / 6 = 1. The translation checked below comes from the box centre, not from the
    // target at the origin.
    v.setLookAt(Point3<float>(10, 0, 0), Point3<float>(0, 0, 0), Point3<float>(0, 0, 1), 6.0f);
    const Trackball &tb = v.getTrackball();
    expectNearPoint(v.getViewDir(), Point3<float>(1, 0, 0));
    expectNearPoint(tb.track.rot.conjugate().rotate(Point3<float>(0, 1, 0)), Point3<float>(0, 0, 1));
    EXPECT_NEAR(tb.track.sca, 1.0f, 1e-6f);
    expectNearPoint(tb.track.tra, -kCamNormalBox.center());
}

TEST(CameraLookAt, ScaleMinusOneKeepsTheZoomAndTheParameterSkipsTheFit)
{
    CameraMathViewer v;
    v.getDocument()->setManipulatorNode(kCamNormalBox);
    setOddCamera(v.getTrackball());
    // A scale of -1 means keep the present one, here the 2 from setOddCamera. Up is -z because the
    // view runs along y, and an up vector parallel to it would leave the roll undefined.
    v.setLookAt(Point3<float>(0, 5, 0), Point3<float>(0, 0, 0), Point3<float>(0, 0, -1), -1.0f);
    EXPECT_NEAR(v.getTrackball().track.sca, 2.0f, 1e-6f);
    expectNearPoint(v.getViewDir(), Point3<float>(0, 1, 0));

    // A value no fit would give, since fitting this box yields (-1, -3, -2).
    v.getTrackball().track.tra = Point3<float>(7, 7, 7);
    v.addPara("EnableDisableCallReset", true);
    v.setLookAt(Point3<float>(0, 0, 5), Point3<float>(0, 0, 0), Point3<float>(0, 1, 0), 3.0f);
    // The parameter works once: setLookAt removes it, so a later call fits again. The rotation is
    // still applied while the fit is skipped.
    EXPECT_FALSE(v.exist("EnableDisableCallReset"));
    expectNearPoint(v.getTrackball().track.tra, Point3<float>(7, 7, 7));
    expectNearPoint(v.getViewDir(), Point3<float>(0, 0, 1));
}

TEST(CameraZoom, WheelNotchesWithinTheClamp)
{
    CameraMathViewer v;
    for (int i = 0; i < 5; ++i)
        v.zoomIn();
    EXPECT_NEAR(v.trackballScale(), std::pow(1.2f, 5.0f), 1e-4f);
    for (int i = 0; i < 30; ++i)
        v.zoomIn();
    // Unclamped, 35 notches would reach about 590. The limit is met on the 17th, as 1.2 to the
    // 16th is about 18.5 and to the 17th about 22.2.
    EXPECT_EQ(v.trackballScale(), 20.0f);
    v.zoomOut();
    // Zooming out starts from the clamped 20 and gives about 16.67, so notches spent at the limit
    // are not remembered.
    EXPECT_NEAR(v.trackballScale(), 20.0f / 1.2f, 1e-4f);
    // 5 + 30 + 1 calls: a notch asks for a redraw even when the clamp leaves the scale as it was.
    EXPECT_EQ(v.updates, 36);
}

TEST(CameraProjection, ModeChoosesTheFieldOfViewAndTheDistance)
{
    CameraMathViewer v;
    // The distance is 1.75 / tan(fov / 2), so the default of 1 degree gives 200.53 and 60 degrees
    // gives 3.0311.
    EXPECT_NEAR(v.getCameraDistance(), 200.53f, 0.01f);
    v.setProjectionMode(PM_PERSPECTIVE);
    EXPECT_EQ(v.getSetting()->fov, 60.0f);
    EXPECT_NEAR(v.getCameraDistance(), 3.0311f, 1e-3f);
    EXPECT_EQ(v.getProjectionMode(), PM_PERSPECTIVE);
    // An unknown mode is ignored and the 60 degrees stay.
    v.setProjectionMode(ProjectionMode(7));
    EXPECT_EQ(v.getSetting()->fov, 60.0f);
    v.setProjectionMode(PM_ORTHOGRAPHIC);
    EXPECT_EQ(v.getSetting()->fov, 1.0f);
}

TEST(CameraActionMask, ReachesBothTrackballsAndTheSettings)
{
    CameraMathViewer v;
    v.setActionMask(1);
    EXPECT_EQ(v.getActionMask(), 1);
    EXPECT_EQ(v.getTrackball().actionMask(), 1);
    EXPECT_EQ(v.getLightTrackball().actionMask(), 1);
    EXPECT_EQ(v.getTrackball().modes.count(TB_RIGHT), 0u) << "no rotation without bit 4";
    // The mode table is rebuilt from the mask, dropping the rotation entry while the middle button
    // keeps its own.
    EXPECT_EQ(v.getTrackball().modes.count(TB_MIDDLE), 1u);
}

TEST(CameraShot, TrackballThroughAShotAndBack)
{
    CameraMathViewer v;
    v.setProjectionMode(PM_PERSPECTIVE);
    Trackball &tb = v.getTrackball();
    setOddCamera(tb);
    const Similarityf before = tb.track;
    const ShotAndScale shot = shotFromTrackball(&v);
    // Both the trackball and the field of view are moved away from the saved values, so a loadShot
    // that did nothing would fail.
    tb.SetIdentity();
    v.getSetting()->fov = 30.0f;
    loadShot(&v, shot);
    // A quaternion and its negative describe the same rotation, so the signs are aligned on
    // component 0 before comparing.
    const float sign = tb.track.rot[0] * before.rot[0] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(tb.track.rot[i] * sign, before.rot[i], 1e-4f);
    expectNearPoint(tb.track.tra, before.tra, 1e-3f);
    // Compared exactly, because the scale travels beside the shot and is not recomputed from it as
    // the pose is.
    EXPECT_EQ(tb.track.sca, before.sca);
    EXPECT_NEAR(v.getSetting()->fov, 60.0f, 1e-3f);
}

TEST(CameraShot, ShotWithoutAFieldOfViewIsRefused)
{
    CameraMathViewer v;
    v.setProjectionMode(PM_PERSPECTIVE);
    Trackball &tb = v.getTrackball();
    setOddCamera(tb);
    const Similarityf before = tb.track;
    for (int which = 0; which < 3; ++which) {
        // Made afresh on each pass so that only one intrinsic is zero at a time.
        ShotAndScale shot = shotFromTrackball(&v);
        // Moves the shot away from the current camera; otherwise loading it by mistake could leave
        // the trackball looking unchanged.
        shot.first.Extrinsics.tra = Point3<float>(1, 2, 3);
        if (which == 0)
            shot.first.Intrinsics.FocalMm = 0.0f;
        else if (which == 1)
            shot.first.Intrinsics.PixelSizeMm[1] = 0.0f;
        else
            shot.first.Intrinsics.ViewportPx[1] = 0;
        // Counted from here because the earlier set-up may already have asked for redraws.
        const int updates = v.updates;
        loadShot(&v, shot);
        EXPECT_EQ(tb.track, before) << which;
        EXPECT_EQ(v.getSetting()->fov, 60.0f) << which;
        EXPECT_EQ(v.updates, updates) << which;
    }
}

TEST(CameraShot, InitialShotOfTheWindow)
{
    CameraMathViewer v;
    // Odd sizes show that the centre is halved in whole pixels: 801 gives 400, not 400.5.
    v.w = 801;
    v.h = 601;
    Shotf shot;
    initializeShot(&v, shot);
    EXPECT_EQ(shot.Intrinsics.CenterPx[0], 400.0f);
    EXPECT_EQ(shot.Intrinsics.CenterPx[1], 300.0f);
    EXPECT_EQ(shot.Intrinsics.ViewportPx[0], 801);
    EXPECT_EQ(shot.Intrinsics.ViewportPx[1], 601);
    // 0.5235988 is 30 degrees in radians, half of a 60 degree field of view, so the focal length
    // is about 520.5 pixel sizes. The shot uses 60 degrees although the viewer itself is still at
    // its default of 1.
    EXPECT_NEAR(shot.Intrinsics.FocalMm, 601 * kShotPixelSizeMm / (2 * std::tan(0.5235988)), 1e-5);
}
