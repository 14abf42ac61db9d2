// The trackball event handler on a viewer without a widget: buttons, the light trackball, the
// per-viewer press memory and the wheel-driven settings; the focus look, the dynamic-rotate
// centre and the developer keys' lock.
#include "renderers/DrawableRender.h"
#include "scene/Document.h"
#include "scene/MaterialData.h"
#include "scene/Node.h"
#include "scene/NodeTreeUtil.h"
#include "viewer/IViewer.h"
#include "viewer/TrackballEventHandler.h"
#include "viewer/ViewerHandlers.h"
#include "MeshFixtures.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <zytest/TempProgramFolder.h>

using namespace core;

namespace {

// One release as the viewer received it. Here y counts up from the bottom, unlike in the Qt events
// the tests send.
struct TkUpCall
{
    int x, y, buttons;
    // Lets a test compare the whole list of releases at once, including order and count.
    bool operator==(const TkUpCall &o) const { return x == o.x && y == o.y && buttons == o.buttons; }
};

// A 200 x 100 viewer without a widget that records the releases the handler sends it.
class TkViewer : public IViewer
{
public:
    int width() const override { return 200; }
    int height() const override { return 100; }
    void trackBallMouseUp(int x, int y, int buttons) override
    {
        // Notes the call, then passes it on, so the trackball still behaves as in an ordinary
        // viewer.
        ups.push_back({x, y, buttons});
        IViewer::trackBallMouseUp(x, y, buttons);
    }
    void trackBallMouseWheel(int x, int y, float notch) override
    {
        wheels.push_back(notch);
        IViewer::trackBallMouseWheel(x, y, notch);
    }
    // Hands the event straight to the trackball handler and returns its answer, which tells
    // whether the event was consumed.
    bool send(QEvent *event) { return getTrackballEventHandler()->handle(event, this); }
    std::vector<TkUpCall> ups;
    std::vector<float> wheels;
};

QMouseEvent tkMouse(QEvent::Type type, QPointF at, Qt::MouseButton button,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt reports the buttons still held after the event, so a release of the single button carries
    // none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    return QMouseEvent(type, at, at, at, button, held, modifiers);
}

// The delta goes into the vertical angle, where 120 is one notch of a common wheel. The pixel
// delta stays empty.
QWheelEvent tkWheel(int delta, Qt::KeyboardModifiers modifiers)
{
    return QWheelEvent(QPointF(50, 40), QPointF(50, 40), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
}

} // namespace

TEST(TrackballHandler, IsTheViewersFirstReceiverAndFollowsItsActionMask)
{
    TkViewer viewer;
    auto *handler = dynamic_cast<TrackballEventHandler *>(viewer.getTrackballEventHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getName(), "_TrackballEH_");
    EXPECT_EQ(handler->viewer(), &viewer);
    // The mask is set on the viewer but read from the handler, so the viewer has to pass it on.
    viewer.setActionMask(0x7f);
    EXPECT_EQ(handler->actionMask(), 0x7f);
    // The trackball handler is kept apart from the list of added handlers and is not counted in
    // it.
    EXPECT_EQ(viewer.getEventHandlerCount(), 0);
}

TEST(TrackballHandler, ShiftCtrlLeftDragsTheLightTrackballUntilTheNextPlainPress)
{
    TkViewer viewer;
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    QMouseEvent press = tkMouse(QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton, shiftCtrl);
    // The press switches trackballs and still returns false, so the event stays open to other
    // receivers.
    EXPECT_FALSE(viewer.send(&press));
    EXPECT_FALSE(viewer.isDefaultTrackBall());
    QMouseEvent release = tkMouse(QEvent::MouseButtonRelease, {25, 30}, Qt::LeftButton, shiftCtrl);
    viewer.send(&release);
    EXPECT_TRUE(viewer.ups.empty());  // the light trackball had the release
    // A press without modifiers is what brings the camera trackball back; nothing but that press
    // is relied on here.
    QMouseEvent plain = tkMouse(QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton);
    viewer.send(&plain);
    EXPECT_TRUE(viewer.isDefaultTrackBall());
}

// The bits follow key events, but a key release can be lost, for instance when another window
// takes the focus. Each press therefore takes the modifiers from the mouse event itself.
TEST(TrackballHandler, ModifierKeysSetTrackballBitsAndAPressAlignsThemWithTheKeyboard)
{
    TkViewer viewer;
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    viewer.send(&ctrl);
    EXPECT_EQ(viewer.getTrackball().current_button & TB_CTRL, TB_CTRL);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    viewer.send(&ctrlUp);
    EXPECT_EQ(viewer.getTrackball().current_button & TB_CTRL, 0);
    // A lost key release: the next press, with no key held, clears the bit.
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    viewer.send(&alt);
    ASSERT_EQ(viewer.getTrackball().current_button & TB_ALT, TB_ALT);
    QMouseEvent press = tkMouse(QEvent::MouseButtonPress, {20, 30}, Qt::RightButton);
    viewer.send(&press);
    // Compares the whole value, not just the Alt bit: after the press the right button is all that
    // may be left.
    EXPECT_EQ(viewer.getTrackball().current_button, TB_RIGHT);
}

TEST(TrackballHandler, SpaceCallsTheHomeViewOnlyWithItsBit)
{
    // 15 contains bit 8 and 7 does not, so the callback must run once for the first mask and not
    // at all for the second.
    for (const int mask : {15, 7}) {
        TkViewer viewer;
        viewer.setActionMask(mask);
        int calls = 0;
        // The callback is a plain function pointer with a void pointer beside it, so the counter
        // travels through that pointer instead of a capture.
        viewer.registerHomeViewPointer([](void *count) { ++*static_cast<int *>(count); }, &calls);
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        viewer.send(&space);
        EXPECT_EQ(calls, mask & 8 ? 1 : 0) << mask;
    }
}

// A press that finds an earlier one still open first sends the missing release. The memory of that
// press belongs to a viewer; shared memory would send the first viewer's release to the second.
TEST(TrackballHandler, ALostReleaseIsSentBeforeTheNextPressOfTheSameViewerOnly)
{
    TkViewer first, second;
    QMouseEvent press = tkMouse(QEvent::MouseButtonPress, {10, 20}, Qt::RightButton);
    first.send(&press);  // its release never comes
    QMouseEvent other = tkMouse(QEvent::MouseButtonPress, {60, 70}, Qt::LeftButton);
    second.send(&other);
    EXPECT_TRUE(second.ups.empty()) << "the first viewer's lost release reached the second";
    QMouseEvent again = tkMouse(QEvent::MouseButtonPress, {40, 50}, Qt::RightButton);
    first.send(&again);
    // The release carries the place and button of the lost press, not of the new one. Its y is
    // turned over: 20 from the top of a 100 pixel high view is 80 from the bottom.
    EXPECT_EQ(first.ups, (std::vector<TkUpCall>{{10, 80, TB_RIGHT}}));
    // Released properly, the next press sends nothing more.
    QMouseEvent up = tkMouse(QEvent::MouseButtonRelease, {40, 50}, Qt::RightButton);
    first.send(&up);
    first.send(&again);
    // Two in all: the release made up for the lost one and the real one. The last press adds none
    // because nothing was open.
    EXPECT_EQ(first.ups.size(), 2u);
}

TEST(TrackballHandler, APlainWheelStepZoomsTheCameraTrackballWithTheSignTurned)
{
    TkViewer viewer;
    viewer.setActionMask(15);
    const float before = viewer.getTrackball().track.sca;
    QWheelEvent up = tkWheel(120, Qt::NoModifier);
    viewer.send(&up);
    // One notch up arrives as -1, yet the scale grows by the factor 1.2, so both signs have to
    // change together.
    EXPECT_EQ(viewer.wheels, std::vector<float>{-1.0f});
    EXPECT_FLOAT_EQ(viewer.getTrackball().track.sca, before * 1.2f);
    // Leaves 13, without bit 2. The step is then dropped before it reaches the viewer, and the
    // list of notches does not grow.
    viewer.setActionMask(15 & ~2);
    viewer.send(&up);
    EXPECT_EQ(viewer.wheels.size(), 1u);
}

// ---- the wheel-driven settings and their clamps ----

enum TkField { TK_FOV, TK_NEAR, TK_POINT };

// One row of the wheel table: the setting starts at start, gets one wheel event of delta under the
// given mask and modifiers, and must end at expected. Rows whose start equals expected show that a
// step was refused or stopped at a limit.
struct TkWheelCase
{
    const char *name;
    TkField field;
    int mask;
    Qt::KeyboardModifiers modifiers;
    float start;
    int delta;
    float expected;
};

// Returns a reference so the same choice serves to write the start value and to read the result.
// Whatever is neither TK_FOV nor TK_NEAR falls through to the point size.
float &tkField(ViewerSetting &s, TkField field)
{
    return field == TK_FOV ? s.fov : field == TK_NEAR ? s.nearClipMargin : s.pointSize;
}

class TrackballHandlerWheel : public ::testing::TestWithParam<TkWheelCase>
{
};

TEST_P(TrackballHandlerWheel, ChangesTheSettingWithinItsLimits)
{
    const TkWheelCase &c = GetParam();
    TkViewer viewer;
    viewer.setActionMask(c.mask);
    ViewerSetting &s = *viewer.getSetting();
    // Fixes the field of view for all rows; the next line replaces it where the row tests that
    // field itself.
    s.fov = 60.0f;
    tkField(s, c.field) = c.start;
    const float scale = viewer.getTrackball().track.sca;
    QWheelEvent wheel = tkWheel(c.delta, c.modifiers);
    viewer.send(&wheel);
    // The tolerance grows with the value: 0.0015 at 150, but never below 0.00001, which is still
    // fine enough for the limit of 0.01.
    EXPECT_NEAR(tkField(s, c.field), c.expected, 1e-5f * std::max(1.0f, c.expected));
    EXPECT_EQ(viewer.getTrackball().track.sca, scale) << "a modified wheel step never zooms";
}

const Qt::KeyboardModifiers kTkShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kTkAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kTkShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
const Qt::KeyboardModifiers kTkShiftCtrlAlt = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The field of view moves by 1.2 per notch: 60 - 2 * 1.2 = 57.6, and 5.5 - 1.2 = 4.3 is held at 5.
// The near margin is multiplied by the fourth root of 1.2 per notch, so 480, four notches, gives
// 1.2. The point size takes the full factor: 140 * 1.2 = 168 is held at 150. The bits are 0x10,
// 0x20 and 0x40 in that order. The last argument names each case after its row, so row names must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackballHandlerWheel,
    ::testing::Values(TkWheelCase{"FovUpOneNotch", TK_FOV, 0x10, kTkShift, 60.0f, 120, 61.2f},
                      TkWheelCase{"FovDownTwoNotches", TK_FOV, 0x10, kTkShift, 60.0f, -240, 57.6f},
                      TkWheelCase{"FovStopsAtNinety", TK_FOV, 0x10, kTkShift, 89.5f, 120, 90.0f},
                      TkWheelCase{"FovStopsAtFive", TK_FOV, 0x10, kTkShift, 5.5f, -120, 5.0f},
                      TkWheelCase{"FovNeedsItsBit", TK_FOV, 0x20, kTkShift, 60.0f, 120, 60.0f},
                      TkWheelCase{"FovNeedsShiftAlone", TK_FOV, 0x10, kTkShiftCtrl, 60.0f, 120, 60.0f},
                      TkWheelCase{"NearMarginQuarterPower", TK_NEAR, 0x20, kTkShiftCtrl, 1.0f, 480, 1.2f},
                      TkWheelCase{"NearMarginOtherModifiersAllowed", TK_NEAR, 0x20, kTkShiftCtrlAlt, 1.0f, -480,
                                  1.0f / 1.2f},
                      TkWheelCase{"NearMarginStopsAtFifty", TK_NEAR, 0x20, kTkShiftCtrl, 50.0f, 120, 50.0f},
                      TkWheelCase{"NearMarginStopsAtOneHundredth", TK_NEAR, 0x20, kTkShiftCtrl, 0.011f, -480, 0.01f},
                      TkWheelCase{"NearMarginNeedsItsBit", TK_NEAR, 0x10, kTkShiftCtrl, 1.0f, 480, 1.0f},
                      TkWheelCase{"PointSizeTimesOnePointTwo", TK_POINT, 0x40, kTkAlt, 1.0f, 120, 1.2f},
                      TkWheelCase{"PointSizeStopsAtOneHundredFifty", TK_POINT, 0x40, kTkAlt, 140.0f, 120, 150.0f},
                      TkWheelCase{"PointSizeStopsAtOneHundredth", TK_POINT, 0x40, kTkAlt, 0.011f, -120, 0.01f},
                      TkWheelCase{"PointSizeNeedsItsBit", TK_POINT, 0x10, kTkAlt, 1.0f, 120, 1.0f}),
    [](const ::testing::TestParamInfo<TkWheelCase> &info) { return std::string(info.param.name); });

TEST(TrackballHandler, FilterScrollIgnoresEveryWheelStep)
{
    TkViewer viewer;
    // Turns on the bits of the settings and the plain zoom together, so only the FilterScroll
    // parameter can be what stops the two steps.
    viewer.setActionMask(0x7f);
    viewer.addPara("FilterScroll", true);
    viewer.getSetting()->fov = 60.0f;
    QWheelEvent shift = tkWheel(120, Qt::ShiftModifier);
    QWheelEvent plain = tkWheel(120, Qt::NoModifier);
    viewer.send(&shift);
    viewer.send(&plain);
    EXPECT_EQ(viewer.getSetting()->fov, 60.0f);
    EXPECT_TRUE(viewer.wheels.empty());
}

// ---- focus look ----

namespace {

// The parts of a drawable's look that the focus changes. Equality is exact on purpose: the old
// values must come back as stored, not as recomputed approximations.
struct TkLook
{
    Color4<float> colour;
    bool highlight;
    float specular;
    float shininess;
    bool operator==(const TkLook &o) const
    {
        return colour == o.colour && highlight == o.highlight && specular == o.specular && shininess == o.shininess;
    }
};

// Lets a failed comparison print both looks in readable form instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const TkLook &l)
{
    return os << "(" << l.colour[0] << "," << l.colour[1] << "," << l.colour[2] << "," << l.colour[3]
              << ") highlight " << l.highlight << " specular " << l.specular << " shininess " << l.shininess;
}

// The colour is read from the drawable, the other three from its render object, so a restore that
// reaches only one of them is noticed.
TkLook tkLookOf(const Drawable &d)
{
    const std::shared_ptr<DrawableRender> r = d.render();
    return {d.getColor(), r->mode().highlight, r->material().specularFactor(), r->material().shininess()};
}

// The specular factor and shininess are passed even when the highlight is off, so a mesh without
// highlight still has values of its own to get back.
std::shared_ptr<Mesh> tkMeshWithLook(bool highlight, float specular, float shininess)
{
    auto mesh = meshtest::cube();
    mesh->setColor(Color4<float>(0.2f, 0.4f, 0.6f, 0.7f));
    mesh->render()->toggleHighLight(highlight, specular, shininess);
    return mesh;
}

} // namespace

TEST(FocusLook, LosingTheFocusGivesBackColourHighlightSpecularAndShininessExactly)
{
    // Both starting states are needed: with the highlight already on, simply switching it off when
    // the focus goes would be wrong.
    for (const bool highlight : {false, true}) {
        auto mesh = tkMeshWithLook(highlight, 0.3f, 17.0f);
        const TkLook own = tkLookOf(*mesh);
        const QVariant direct = mesh->value("_DirectColor_");
        GetFocusFunctor()(mesh.get());
        EXPECT_EQ(tkLookOf(*mesh), (TkLook{Color4<float>(0.9f, 0.9f, 0.9f, 1.0f), true, 0.8f, 40.0f}));
        // While the focus colour is showing, the mesh's own red, 0.2, can be read from its "R"
        // value.
        EXPECT_FLOAT_EQ(mesh->value("R").toFloat(), 0.2f);
        LostFocusFunctor()(mesh.get());
        EXPECT_EQ(tkLookOf(*mesh), own) << "highlight " << highlight;
        // The direct colour entry must also be as it was before the focus, so gaining and losing
        // it leaves no trace there.
        EXPECT_EQ(mesh->value("_DirectColor_"), direct);
    }
}

TEST(FocusLook, MovingTheFocusRestoresThePreviousDrawableAndCopiesShareIt)
{
    auto a = tkMeshWithLook(false, 0.0f, 10.0f);
    auto b = tkMeshWithLook(true, 0.5f, 64.0f);
    const TkLook ownA = tkLookOf(*a), ownB = tkLookOf(*b);
    FocusHandler handler;
    // The copy shares the focus with the original: what one sets, the other reports and can move
    // on or drop.
    FocusHandler copy = handler;
    handler.setFocus(a);
    // If this saved the look a second time, it would store the focus look as the mesh's own, and
    // the comparison with ownA below would fail.
    handler.setFocus(a);  // already focused: nothing happens
    EXPECT_EQ(copy.focused(), a);
    // Moving the focus has to restore the first mesh before the second is highlighted, without a
    // call to loseFocus in between.
    copy.setFocus(b);
    EXPECT_EQ(tkLookOf(*a), ownA);
    EXPECT_EQ(handler.focused(), b);
    handler.loseFocus();
    EXPECT_EQ(tkLookOf(*b), ownB);
    EXPECT_EQ(copy.focused(), nullptr);
}

TEST(FocusLook, OnlyMeshesAreFocusable)
{
    ShouldFocusFunctor should;
    // The temporary cube lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    EXPECT_TRUE(should(meshtest::cube().get()));
    EXPECT_FALSE(should(nullptr));
}

// ---- dynamic rotate ----

TEST(DynamicRotate, ThePointBecomesTheCentreUnlessItIsWithinOneUnit)
{
    struct Case
    {
        Point3<float> centre, point, expectedTranslation;
    };
    // The distances are 5, about 0.71, exactly 1 and about 0.87. The second and fourth leave the
    // centre alone; exactly one unit already moves it, so the third goes from (-2, 0, 0) to (-2,
    // -1, 0).
    const Case cases[] = {
        {{0, 0, 0}, {5, 0, 0}, {-5, 0, 0}},
        {{0, 0, 0}, {0.5f, 0.5f, 0}, {0, 0, 0}},
        {{2, 0, 0}, {2, 1, 0}, {-2, -1, 0}},
        {{2, 0, 0}, {2.5f, 0.5f, 0.5f}, {-2, 0, 0}},
    };
    for (const Case &c : cases) {
        TkViewer viewer;
        // The trackball stores the centre negated, as the translation that brings it to the
        // origin; the expected values have the same sign.
        viewer.getTrackball().track.tra = -c.centre;
        DynamicRotateHandler::rotateAbout(&viewer, c.point);
        EXPECT_EQ(viewer.getTrackball().track.tra, c.expectedTranslation);
    }
    EXPECT_EQ(DynamicRotateHandler().getName(), "DynamicRotateHandler");
}

// ---- developer keys ----

namespace {

// Makes runKey callable from the tests, so the key actions can be checked in any build, without
// passing the lock that handle applies.
class TkLookKeys : public LookHandler
{
public:
    using LookHandler::runKey;
};

// The node is returned so a test can reach its one drawable and switch its visibility.
std::shared_ptr<Node> tkAddCube(IViewer &viewer)
{
    auto node = std::make_shared<Node>();
    node->addDrawable(meshtest::cube());
    viewer.addChild(node);
    return node;
}

// The developer keys are sent as releases, unlike the space and modifier keys above, which the
// trackball handler takes on press.
QKeyEvent tkKeyRelease(int key, Qt::KeyboardModifiers modifiers)
{
    return QKeyEvent(QEvent::KeyRelease, key, modifiers);
}

} // namespace

// Both conditions must hold: the build option and the marker file. The file may be empty, as only
// its presence counts, and an absent marker keeps the keys locked even in a debug build.
TEST(LookKeys, TheMarkerUnlocksOnlyABuildMadeWithTheDebugKeys)
{
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.writeFile("look.debug", QByteArray()));
    const QString marker = folder.filePath("look.debug");
    EXPECT_TRUE(LookHandler::debugKeysUnlocked(true, marker));
    EXPECT_FALSE(LookHandler::debugKeysUnlocked(false, marker));
    EXPECT_FALSE(LookHandler::debugKeysUnlocked(true, folder.filePath("absent.debug")));
}

TEST(LookKeys, CtrlShiftWWithTheMarkerPresentFollowsTheBuildOption)
{
    // The marker is put in place first, so the build option is the one thing left that decides
    // what the key does.
    zytest::TempProgramFolder folder;
    ASSERT_TRUE(folder.writeFile("look.debug", QByteArray()));
    TkViewer viewer;
    const std::shared_ptr<Node> node = tkAddCube(viewer);
    const std::shared_ptr<Drawable> mesh = node->getDrawable(0);
    LookHandler look;
    QKeyEvent ctrlW = tkKeyRelease(Qt::Key_W, Qt::ControlModifier);
    QKeyEvent ctrlShiftW = tkKeyRelease(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    // Control alone is not enough, whatever the build: the mode must still be smooth afterwards.
    EXPECT_FALSE(look.handle(&ctrlW, &viewer));
    EXPECT_EQ(mesh->render()->mode().drawMode, DMSmooth);
    // The answer is false in both kinds of build, so it cannot tell whether the key acted; the
    // draw mode has to.
    EXPECT_FALSE(look.handle(&ctrlShiftW, &viewer));
    EXPECT_EQ(mesh->render()->mode().drawMode, LookHandler::debugKeysBuilt() ? DMHidden : DMSmooth);
}

TEST(LookKeys, KeysSwitchDrawModesTheInspectorAndVisibility)
{
    TkViewer viewer;
    const std::shared_ptr<Node> node = tkAddCube(viewer);
    const std::shared_ptr<Drawable> mesh = node->getDrawable(0);
    TkLookKeys look;
    // The cube starts out smooth and no two neighbours in this list are equal, so each key must
    // cause a real change to pass. The last entry brings the cube back to smooth.
    const std::pair<int, DrawMode> modes[] = {
        {Qt::Key_P, DMPoints}, {Qt::Key_W, DMHidden}, {Qt::Key_L, DMFlat}, {Qt::Key_A, DMFlatWire}, {Qt::Key_S, DMSmooth}};
    for (const auto &m : modes) {
        EXPECT_TRUE(look.runKey(m.first, &viewer));
        EXPECT_EQ(mesh->render()->mode().drawMode, m.second);
    }
    // The same key shows the inspector and hides it again, so it is pressed twice and checked
    // after each press.
    EXPECT_TRUE(look.runKey(Qt::Key_O, &viewer));
    EXPECT_TRUE(viewer.getNodeTreeUtil()->isVisible());
    EXPECT_TRUE(look.runKey(Qt::Key_O, &viewer));
    EXPECT_FALSE(viewer.getNodeTreeUtil()->isVisible());
    // Hidden by hand first, so the V key has something to bring back; on a visible node the check
    // could pass without any action.
    node->setVisible(false);
    EXPECT_TRUE(look.runKey(Qt::Key_V, &viewer));
    EXPECT_TRUE(node->visible());
    // A key without an action returns false, which sets it apart from the handled keys above.
    EXPECT_FALSE(look.runKey(Qt::Key_Q, &viewer));
}
