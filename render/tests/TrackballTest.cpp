// The trackball and its modes without GL: scripted drags against closed forms.
#include "foundation/RenderConfig.h"
#include "viewer/TrackMode.h"
#include "viewer/Trackball.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

using core::Trackball;
using Point3f = core::Point3<float>;
using Quatf = core::Quaternion<float>;

namespace {

// setCamera moves the scene back by this distance and sphereHit starts its rays at it, so the
// closed forms hold only while both use the same value.
constexpr float kEye = 5.0f;

// Identity projection, the scene 5 units in front of the eye, a 100 x 100 viewport: the window
// point (50 + 50 x, 50 + 50 y) looks along the line from (0, 0, 5) through (x, y, 4).
void setCamera(Trackball &tb, int height = 100)
{
    // The model matrix alone places the eye; the matrix passed before it stays the identity. A
    // height of 0 is a legal argument here and drives the zero-height cases further down.
    core::Matrix44<float> model;
    model.setTranslate(0, 0, -kEye);
    const int viewport[4] = {0, 0, 100, height};
    tb.camera.SetView(core::Matrix44<float>(), model, viewport);
}

// Builds a trackball ready for scripted drags. The mask has to be set before setDefaultMapping,
// which fills the mode table from it, and a test that wants EnableCtrlSphere must set that
// parameter before calling this.
std::unique_ptr<Trackball> ball(int mask)
{
    auto tb = std::make_unique<Trackball>();
    tb->setActionMask(mask);
    tb->setDefaultMapping();
    setCamera(*tb);
    return tb;
}

// Where the view line through the window x (on the middle row) meets the trackball sphere.
Point3f sphereHit(float windowX, float r)
{
    // Solves |o + t d| = r for t. With d of unit length this is t² + 2bt + c = 0, and the smaller
    // root -b - sqrt(b² - c) is the hit facing the eye. The line must meet the sphere: otherwise
    // the root is taken of a negative number and the result is NaN.
    const float x = (windowX - 50) / 50;
    const Point3f d = Point3f(x, 0, -1).normalized();
    const Point3f o(0, 0, kEye);
    const float b = d.dot(o), c = o.squaredNorm() - r * r;
    return o + d * (-b - std::sqrt(b * b - c));
}

// Component 0 is the real part w. The comparison is by component, so q and -q count as different
// although they describe the same rotation.
void expectQuat(const Quatf &q, float w, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(q[0], w, tol);
    EXPECT_NEAR(q[1], x, tol);
    EXPECT_NEAR(q[2], y, tol);
    EXPECT_NEAR(q[3], z, tol);
}

// Writes the table as "key:name " with decimal keys and a blank after each entry, the last one
// included. Entries without a mode are skipped, which is why key 0 does not show up in the
// expected strings.
std::string table(const Trackball &tb)
{
    std::string out;
    for (const auto &entry : tb.modes)
        if (entry.second)
            out += std::to_string(entry.first) + ":" + entry.second->Name() + " ";
    return out;
}

} // namespace

struct MappingCase
{
    // The name becomes part of the test name, so it may hold no blanks or punctuation.
    const char *name;
    int mask;
    bool ctrlSphere;
    const char *expected;
};

class ModeTable : public ::testing::TestWithParam<MappingCase>
{
protected:
    // The parameter lives in a global object. Removing it here, which also happens after a failed
    // expectation, keeps one case from changing the table of the next.
    void TearDown() override { core::RenderConfig::gRenderConfig.removePara("EnableCtrlSphere"); }
};

TEST_P(ModeTable, FollowsTheActionMask)
{
    core::RenderConfig::gRenderConfig.addPara("EnableCtrlSphere", GetParam().ctrlSphere);
    auto tb = ball(GetParam().mask);
    EXPECT_EQ(table(*tb), GetParam().expected);
    // Key 0, no button held, must exist in the table even though it has no mode to print.
    EXPECT_TRUE(tb->modes.count(0));
    EXPECT_EQ(tb->getScaleMode(), tb->modes[core::TB_WHEEL]);
    // The Ctrl entry needs both the parameter and the rotate bit 4. CtrlSphereWithoutRotate has
    // the parameter but mask 1, so its table has no key 36.
    if (GetParam().ctrlSphere && (GetParam().mask & 4)) {
        EXPECT_EQ(tb->modes[0x24], tb->modes[core::TB_RIGHT]); // one object, deleted once
    }
}

// Keys are sums of button bits: 5 is 1 + 4, left and right together, 36 is 0x24, and 68 is 64 + 4,
// the Alt and right drag of the ZMode test. In the mask, bit 1 brings the pan entries, bit 4 the
// sphere and bit 0x10 the depth entry, while the wheel entry is there even for mask 0.
INSTANTIATE_TEST_SUITE_P(
    Trackball, ModeTable,
    ::testing::Values(MappingCase{"None", 0, false, "8:ScaleMode "},
                      MappingCase{"Pan", 1, false, "2:PanMode 5:PanMode 8:ScaleMode "},
                      MappingCase{"Rotate", 4, false, "4:SphereMode 8:ScaleMode "},
                      MappingCase{"Default", 15, false, "2:PanMode 4:SphereMode 5:PanMode 8:ScaleMode "},
                      MappingCase{"DefaultCtrlSphere", 15, true,
                                  "2:PanMode 4:SphereMode 5:PanMode 8:ScaleMode 36:SphereMode "},
                      MappingCase{"CtrlSphereWithoutRotate", 1, true, "2:PanMode 5:PanMode 8:ScaleMode "},
                      MappingCase{"Depth", 0x15, false, "2:PanMode 4:SphereMode 5:PanMode 8:ScaleMode 68:ZMode "}),
    [](const auto &info) { return std::string(info.param.name); });

// The table strings above and the remapping test below compare these names, so renaming a mode
// changes them too.
TEST(TrackMode, NamesAreClassNames)
{
    EXPECT_STREQ(core::TrackMode().Name(), "TrackMode");
    EXPECT_STREQ(core::InactiveMode().Name(), "InactiveMode");
    EXPECT_STREQ(core::SphereMode().Name(), "SphereMode");
    EXPECT_STREQ(core::PanMode().Name(), "PanMode");
    EXPECT_STREQ(core::ScaleMode().Name(), "ScaleMode");
    EXPECT_STREQ(core::ZMode().Name(), "ZMode");
}

TEST(Trackball, NewTrackballOnlyZooms)
{
    // Made without ball(), so setDefaultMapping has not run: presses and drags find no mode, but
    // the wheel still works.
    Trackball tb;
    setCamera(tb);
    for (int button : {core::TB_LEFT, core::TB_MIDDLE, core::TB_RIGHT}) {
        tb.MouseDown(50, 50, button);
        tb.MouseMove(70, 80);
        tb.MouseUp(70, 80, button);
    }
    // Compares the whole similarity, so no button may have touched rotation, translation or scale.
    EXPECT_EQ(tb.track, core::Similarityf());
    tb.MouseWheel(1);
    EXPECT_FLOAT_EQ(tb.track.sca, 1 / 1.2f);
}

TEST(SphereMode, DragTurnsByTheChordOverTheRadiusAndBackRestores)
{
    auto tb = ball(15);
    tb->MouseDown(50, 50, core::TB_RIGHT);
    tb->MouseMove(52, 50); // the first move after a press with coordinates already turns
    // Window point (50, 50) looks straight down the z axis, so the press hits the sphere at (0, 0,
    // radius) and needs no ray computation.
    const Point3f hitOld(0, 0, tb->radius), hitNew = sphereHit(52, tb->radius);
    // The angle is the straight distance between the two hits divided by the radius, not the arc
    // between them. The quaternion then takes half of it.
    const float phi = (hitNew - hitOld).norm() / tb->radius;
    expectQuat(tb->track.rot, std::cos(phi / 2), 0, std::sin(phi / 2), 0); // +phi about +Y
    ASSERT_EQ(tb->Hits.size(), 1u);
    EXPECT_NEAR((tb->Hits[0] - hitNew).norm(), 0, 1e-5f);
    // Moving back to the start covers the same chord the other way, so the turn must cancel to the
    // identity.
    tb->MouseMove(50, 50);
    expectQuat(tb->track.rot, 1, 0, 0, 0);
}

TEST(SphereMode, CtrlDuringADragOnlyRecordsTheNextPoint)
{
    // The parameter matters only while ball() builds the table, so it is removed at once and
    // cannot leak into other tests, even if an expectation below fails.
    core::RenderConfig::gRenderConfig.addPara("EnableCtrlSphere", true);
    auto tb = ball(15);
    core::RenderConfig::gRenderConfig.removePara("EnableCtrlSphere");
    tb->MouseDown(50, 50, core::TB_RIGHT);
    // Adding Ctrl in mid-drag changes the key from 4 to 36. Both hold the same mode object, yet
    // the drag starts afresh: the move to 52 only stores a point.
    tb->ButtonDown(core::TB_CTRL);
    tb->MouseMove(52, 50);
    EXPECT_EQ(tb->track.rot, Quatf());
    tb->MouseMove(50, 50);
    // The turn runs from the stored point 52 back to 50, hence the same phi as a drag from 50 to
    // 52 but with a negative sine.
    const float phi = (sphereHit(52, tb->radius) - Point3f(0, 0, tb->radius)).norm() / tb->radius;
    expectQuat(tb->track.rot, std::cos(phi / 2), 0, -std::sin(phi / 2), 0);
}

TEST(SphereMode, AxisLockedHalves)
{
    auto tb = ball(4);
    tb->setAxes(Point3f(0, 1, 0), Point3f(1, 0, 0));
    // Three different start values show which angle a drag writes. The written one takes the
    // drag's own angle and does not add it to the old value, so the 7 is gone afterwards.
    tb->setAngles(7, 8, 9);
    tb->MouseDown(50, 50, core::TB_RIGHT);
    tb->MouseMove(52, 50, true); // horizontal only: the vertical half changes nothing
    const float phi = (sphereHit(52, tb->radius) - Point3f(0, 0, tb->radius)).norm() / tb->radius;
    double a, b, c;
    tb->getAngles(a, b, c);
    EXPECT_NEAR(a, -phi * 180 / 3.1415926, 1e-3);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9);
    expectQuat(tb->axisRotX.rot, 1, 0, 0, 0);
    expectQuat(tb->track.rot, std::cos(phi / 2), 0, std::sin(phi / 2), 0);

    // The viewport is square, so two pixels up give the same chord as two pixels sideways and phi
    // can be reused. This time the third angle changes and the first keeps its 7.
    auto vertical = ball(4);
    vertical->setAxes(Point3f(0, 1, 0), Point3f(1, 0, 0));
    vertical->setAngles(7, 8, 9);
    vertical->MouseDown(50, 50, core::TB_RIGHT);
    vertical->MouseMove(50, 52, true);
    vertical->getAngles(a, b, c);
    EXPECT_EQ(a, 7);
    EXPECT_NEAR(c, -phi * 180 / 3.1415926, 1e-3);
    expectQuat(vertical->axisRotY.rot, 1, 0, 0, 0);
}

TEST(SphereMode, SubViewDragLeavingTheDiscFollowsItsRim)
{
    auto tb = ball(4);
    // Window y 75 is 0.5 on the unit disc, so z = sqrt(1 - 0.25).
    const Point3f inside = core::trackutil::HitScreenSphere(tb.get(), Point3f(50, 75, 0));
    EXPECT_NEAR(inside[2], std::sqrt(0.75f), 1e-6f);
    // The corner maps to (1, 1), which lies outside the disc. It is pulled back along its
    // direction to the rim, (sqrt(0.5), sqrt(0.5)), where z is 0.
    const Point3f outside = core::trackutil::HitScreenSphere(tb.get(), Point3f(100, 100, 0));
    EXPECT_NEAR(outside[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(outside[2], 0);
}

struct WareCase
{
    const char *name;
    Point3f v;
    // The rotation after one step from the identity, with w first.
    Quatf expected;
};

class WareRotate : public ::testing::TestWithParam<WareCase>
{
};

TEST_P(WareRotate, TurnsATenthRadianPerUnit)
{
    auto tb = ball(4);
    const Point3f v = GetParam().v;
    tb->wareRotate(v[0], v[1], v[2]);
    const Quatf &q = GetParam().expected;
    expectQuat(tb->track.rot, q[0], q[1], q[2], q[3]);
    tb->wareRotate(v[0], v[1], v[2]); // steps add up
    // Two steps make 0.2 radians, and the quaternion holds the half angle, so w is cos(0.1).
    EXPECT_NEAR(tb->track.rot[0], std::cos(0.1f), 1e-6f);
}

// Half of the 0.1 radian step, as quaternions need it. Note the axis order in the cases: the
// second argument turns about Z and the third about Y.
const float kC = std::cos(0.05f), kS = std::sin(0.05f);
INSTANTIATE_TEST_SUITE_P(Trackball, WareRotate,
                         ::testing::Values(WareCase{"AboutX", {1, 0, 0}, Quatf(kC, kS, 0, 0)},
                                           WareCase{"SecondAboutZ", {0, 1, 0}, Quatf(kC, 0, 0, kS)},
                                           WareCase{"ThirdAboutY", {0, 0, 1}, Quatf(kC, 0, kS, 0)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Trackball, WareStepsNeedTheirBindings)
{
    // Mask 1 binds no sphere mode, so wareRotate must change nothing and Back must end in the same
    // transform as Home.
    auto tb = ball(1);
    tb->wareRotate(1, 1, 1);
    EXPECT_EQ(tb->track, core::Similarityf());
    tb->Back();
    auto home = ball(1);
    home->Home();
    EXPECT_EQ(tb->track, home->track);

    tb->track.sca = 2;
    tb->warePos(1, 0);
    EXPECT_FLOAT_EQ(tb->track.tra[0], 0.05f); // 0.1 in view x, divided by the scale
}

TEST(Trackball, StandardViews)
{
    auto tb = ball(4);
    // Home is expected to put the center into the translation.
    tb->center = Point3f(1, 2, 3);
    tb->Home();
    EXPECT_EQ(tb->track.tra, Point3f(1, 2, 3));
    // Each view sets the rotation outright instead of adding to the last one: Back right after
    // Left gives 180 degrees, not 270. The constants are half angles, so 0.785399 stands for a
    // quarter turn.
    tb->Left();
    expectQuat(tb->track.rot, std::cos(0.785399f), 0, std::sin(0.785399f), 0);
    tb->Back();
    expectQuat(tb->track.rot, std::cos(1.570798f), 0, std::sin(1.570798f), 0);
    tb->Top();
    expectQuat(tb->track.rot, std::cos(0.785399f), std::sin(0.785399f), 0, 0);
}

TEST(PanMode, MainViewFollowsThePointerSubViewGoesAgainstIt)
{
    auto tb = ball(1);
    // The scale divides the pan. Window x 60 is a slope of 0.2, which reaches 1.0 at distance 5
    // and becomes 0.5 after dividing by 2.
    tb->track.sca = 2;
    tb->MouseDown(50, 50, core::TB_MIDDLE);
    tb->MouseMove(60, 40); // the view plane z = 0 is hit at 5 times the line's slope
    EXPECT_NEAR(tb->track.tra[0], 0.5f, 1e-5f);
    EXPECT_NEAR(tb->track.tra[1], -0.5f, 1e-5f);
    tb->MouseUp(60, 40, core::TB_MIDDLE);

    // The sub-view move runs at scale 1, so the same ten pixels give the full 1.0, with the
    // opposite sign.
    auto sub = ball(1);
    sub->MouseDown(50, 50, core::TB_LEFT | core::TB_RIGHT);
    sub->MouseMove_(60, 50);
    EXPECT_NEAR(sub->track.tra[0], -1.0f, 1e-5f);
}

TEST(ScaleMode, WheelSteps)
{
    auto tb = ball(0);
    tb->MouseWheel(1);
    EXPECT_FLOAT_EQ(tb->track.sca, 1 / 1.2f);
    // 1.2 to the power of 100 is about 8e7, enough to reach either limit from anywhere in the
    // range. The limits are stored as they are, so the comparison can be exact.
    for (int i = 0; i < 100; ++i)
        tb->MouseWheel(1);
    EXPECT_EQ(tb->track.sca, 0.005f);
    for (int i = 0; i < 100; ++i)
        tb->MouseWheel(-1);
    EXPECT_EQ(tb->track.sca, 20.0f);

    tb->ButtonDown(core::TB_CTRL); // Ctrl with the wheel is not bound
    tb->MouseWheel(1);
    EXPECT_EQ(tb->track.sca, 20.0f);
}

struct DragCase
{
    const char *name;
    int height;
    int toY;
    // The expected scale after a drag that starts from scale 2.
    float scale;
};

class ScaleDrag : public ::testing::TestWithParam<DragCase>
{
};

// 3^(-dy/H) with no clamp; a zero-height viewport gives no finite step, which is ignored.
TEST_P(ScaleDrag, FollowsThePowerLaw)
{
    auto tb = ball(0);
    setCamera(*tb, GetParam().height);
    tb->track.sca = 2;
    tb->MouseWheel(1, core::TB_MIDDLE); // no mode: a temporary scale mode takes the notch
    EXPECT_FLOAT_EQ(tb->track.sca, 2 / 1.2f);
    tb->track.sca = 2;
    // Apply is called directly, without a MouseDown to record where the drag began, so the start
    // transform and start point are filled in by hand.
    core::ScaleMode scale;
    tb->last_track = tb->track;
    tb->last_point = Point3f(50, 50, 0);
    scale.Apply(tb.get(), Point3f(50, float(GetParam().toY), 0));
    EXPECT_FLOAT_EQ(tb->track.sca, GetParam().scale);
    EXPECT_TRUE(tb->track.isFinite());
}

// With H = 100, 100 pixels up give 2 · 3^-1 and 500 down give 2 · 3^5 = 486, far above the wheel's
// limit of 20. With H = 0 the quotients are two infinities and 0/0, so the scale has to stay 2.
INSTANTIATE_TEST_SUITE_P(Trackball, ScaleDrag,
                         ::testing::Values(DragCase{"UpOneHeight", 100, 150, 2 / 3.0f},
                                           DragCase{"DownOneHeight", 100, -50, 6.0f},
                                           DragCase{"DownFiveHeights", 100, -450, 2 * 243.0f},
                                           DragCase{"ZeroHeightUp", 0, 150, 2.0f},
                                           DragCase{"ZeroHeightDown", 0, -50, 2.0f},
                                           DragCase{"ZeroHeightStill", 0, 50, 2.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ZMode, WheelAndDragAlongTheViewNormal)
{
    auto tb = ball(0x15);
    core::ZMode z;
    // A wheel amount of 2 moves the model by -2 along z, away from the eye.
    z.Apply(tb.get(), 2.0f);
    EXPECT_EQ(tb->track.tra, Point3f(0, 0, -2));

    auto drag = ball(0x15);
    drag->MouseDown(50, 50, core::TB_ALT | core::TB_RIGHT);
    // 25 pixels are half of the half height, hence -0.5.
    drag->MouseMove(50, 75);
    EXPECT_NEAR(drag->track.tra[2], -0.5f, 1e-6f);

    // Up, down and no movement at all are separate cases: dividing by a height of 0 gives an
    // infinity of either sign or NaN, and none of them may reach the translation.
    for (int toY : {75, 25, 50}) {
        auto flat = ball(0x15);
        setCamera(*flat, 0);
        flat->MouseDown(50, 50, core::TB_ALT | core::TB_RIGHT);
        flat->MouseMove(50, toY);
        EXPECT_TRUE(flat->track.isFinite()) << toY;
        EXPECT_EQ(flat->track.tra, Point3f(0, 0, 0)) << toY;
    }
}

// Re-mapping with a button held must not leave the old mode selected: the buttons held choose
// again from the new table, and the next move starts a new drag.
TEST(Trackball, RemappingWhileAButtonIsHeld)
{
    auto tb = ball(4);
    tb->MouseDown(50, 50, core::TB_RIGHT);
    tb->MouseMove(60, 50);
    const core::Similarityf turned = tb->track;
    ASSERT_FALSE(turned.rot == Quatf());

    // Mask 1 has no entry for the right button alone, so the button still held selects nothing and
    // the next move is ignored.
    tb->setActionMask(1);
    tb->setDefaultMapping();
    EXPECT_EQ(tb->currentMode(), nullptr);
    tb->MouseMove(70, 50);
    EXPECT_EQ(tb->track, turned);

    // The right button has not been pressed again. The held state alone must find the sphere mode
    // in the new table.
    tb->setActionMask(5);
    tb->setDefaultMapping();
    ASSERT_NE(tb->currentMode(), nullptr);
    EXPECT_STREQ(tb->currentMode()->Name(), "SphereMode");
    tb->MouseMove(50, 50); // records the start point only
    EXPECT_EQ(tb->track, turned);
    tb->MouseMove(60, 50);
    EXPECT_FALSE(tb->track.rot == turned.rot);
}

TEST(TrackballText, FreshTrackballPrintsIdentity)
{
    Trackball tb;
    char text[256];
    tb.ToAscii(text);
    // The order is rotation with w first, then translation, then scale, each with six decimals.
    EXPECT_STREQ(text, "trackball(1.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,1.000000)");
    Trackball other;
    // A scale other than 1 shows that reading the text really overwrites the transform.
    other.track.sca = 3;
    EXPECT_TRUE(other.SetFromAscii(text));
    EXPECT_EQ(other.track, tb.track);
}

TEST(TrackballText, RoundTrip)
{
    auto tb = ball(4);
    // Rotation components are rounded to six decimals in the text, hence the tolerance below. The
    // translation and scale are chosen to have exact short decimals, so they must come back
    // unchanged.
    tb->wareRotate(3, 2, 1);
    tb->track.tra = Point3f(0.25f, -1.5f, 2);
    tb->track.sca = 0.5f;
    char text[256];
    tb->ToAscii(text);
    Trackball back;
    ASSERT_TRUE(back.SetFromAscii(text));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back.track.rot[i], tb->track.rot[i], 1e-6f);
    EXPECT_EQ(back.track.tra, tb->track.tra);
    EXPECT_EQ(back.track.sca, 0.5f);
}

class MalformedText : public ::testing::TestWithParam<const char *>
{
};

TEST_P(MalformedText, IsRefusedAndLeavesTheTransform)
{
    Trackball tb;
    // The start transform is not the default, so a reader that stored some values before it
    // failed, or reset the transform, would be noticed.
    tb.track.tra = Point3f(1, 2, 3);
    const core::Similarityf before = tb.track;
    EXPECT_FALSE(tb.SetFromAscii(GetParam()));
    EXPECT_EQ(tb.track, before);
}

// The first text has seven numbers, one short of a full transform, and the second breaks off at
// something that is no number. The cases are named by index because the texts hold characters that
// test names may not contain.
INSTANTIATE_TEST_SUITE_P(TrackballText, MalformedText,
                         ::testing::Values("trackball(0.5,0.5,0.5,0.5,9,9,9)", "trackball(0.5,0.5,x)", "", "rotate(1)"),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });
