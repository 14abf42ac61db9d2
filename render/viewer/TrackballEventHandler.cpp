/*
 * Translates Qt key, mouse and wheel events into trackball calls on the viewer. Under the viewer's
 * action mask lock, handle flips y to point upwards and sends mouse input either to the default
 * trackball or, for Ctrl+Shift+left, to the light's. m_press remembers the open press so that
 * overlapping presses can be closed in order. Wheel events go to wheelStep, where the modifiers
 * choose between zoom, field of view, point size and near clipping. handle returns false on every
 * path, also for events it acted on.
 */
#include "viewer/TrackballEventHandler.h"
#include "mesh/ViewerSetting.h"
#include "renderers/GlTrimesh.h"
#include "renderers/MeshRender.h"
#include "scene/Document.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace core {

namespace {

// Gives every mesh render of the document the viewer's point size.
class PointSizeDrawableFunctor : public DrawableFunctor
{
public:
    explicit PointSizeDrawableFunctor(float size) : m_size(size) {}
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        // Any link may be missing: no drawable, a render of another kind, or no GlTrimesh. Such
        // drawables are left alone.
        if (drawable)
            if (auto *render = dynamic_cast<MeshRender *>(drawable->render().get()))
                if (const std::shared_ptr<GlTrimesh> gl = render->glTrimesh())
                    gl->pointSize = m_size;
        return true;
    }

private:
    float m_size;
};

int trackModifierBits(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= TB_SHIFT;
    if (modifiers & Qt::ControlModifier)
        bits |= TB_CTRL;
    if (modifiers & Qt::AltModifier)
        bits |= TB_ALT;
    return bits;
}

TrackButton modifierKeyBit(int key)
{
    switch (key) {
    case Qt::Key_Control: return TB_CTRL;
    case Qt::Key_Shift: return TB_SHIFT;
    case Qt::Key_Alt: return TB_ALT;
    // This value is 0, so the `if` around each call in handle skips keys that are not modifiers.
    default: return TB_BUTTON_NONE;
    }
}

// The wheel's vertical steps; Qt may hand Alt+wheel over as horizontal.
int wheelDelta(const QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    return angle.y() != 0 ? angle.y() : angle.x();
}

// Drops flags such as the keypad one, so that the == tests in wheelStep hold. Meta stays in, so
// Meta+wheel matches no branch.
const Qt::KeyboardModifiers kWheelModifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                 Qt::MetaModifier;

} // namespace

TrackballEventHandler::TrackballEventHandler(IViewer *viewer, int actionMask) : m_viewer(viewer)
{
    setName(QString::fromLatin1(EventHandlerRegistry::TrackballHandlerName));
    setActionMask(actionMask);
}

TrackballEventHandler::~TrackballEventHandler() = default;

// Left and right with Ctrl give 1 | 4 | 0x20 = 0x25, the form of key Trackball looks up.
int TrackballEventHandler::trackButtons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    int bits = trackModifierBits(modifiers);
    if (buttons & Qt::LeftButton)
        bits |= TB_LEFT;
    if (buttons & Qt::RightButton)
        bits |= TB_RIGHT;
    if (buttons & Qt::MiddleButton)
        bits |= TB_MIDDLE;
    return bits;
}

bool TrackballEventHandler::handle(QEvent *event, IViewer *viewer)
{
    if (!event || !valid() || !viewer)
        return false;
    // Held for the whole event, wheelStep included. std::mutex is not recursive, so nothing called
    // below may lock it again.
    std::lock_guard<std::mutex> lock(viewer->getActionMaskMutex());
    // Qt's y grows downwards, the trackball's upwards: at height 600, mouse y 100 becomes 500.
    const int h = viewer->height();
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && (actionMask() & 8))
            viewer->callHomeViewPointer();
        if (const TrackButton bit = modifierKeyBit(key->key()))
            viewer->trackBallButtonDown(bit);
        break;
    }
    case QEvent::KeyRelease: {
        if (const TrackButton bit = modifierKeyBit(static_cast<QKeyEvent *>(event)->key()))
            viewer->trackBallButtonUp(bit);
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::KeyboardModifiers mods = mouse->modifiers();
        // Decided once, at the press. Moves and releases do not test the modifiers for this again
        // but ask isDefaultTrackBall.
        const bool light = (mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier) &&
                           mouse->button() == Qt::LeftButton;
        viewer->setActiveDefaultTrackball(!light);
        const int x = mouse->x(), y = h - mouse->y();
        if (light) {
            // Modifiers are left out, so the light trackball gets plain left (1) rather than 0x31.
            viewer->getLightTrackball().MouseDown(x, y, trackButtons(mouse->button(), Qt::NoModifier));
            break;
        }
        // Another press is still open, so it is closed first, at its own position and with its own
        // buttons. Pressing right during a left drag thus ends left, and the trackBallMouseDown
        // below starts left+right (5) as one new action.
        if (m_press.pressed && !m_press.released)
            viewer->trackBallMouseUp(m_press.x, m_press.y, trackButtons(m_press.buttons, m_press.modifiers));
        // A modifier pressed or let go while another widget had the focus sent no key event here,
        // so the bits are set from the keyboard state before the press is passed on.
        const Qt::KeyboardModifiers keyboard = QApplication::keyboardModifiers();
        for (const auto &pair : {std::make_pair(Qt::ControlModifier, TB_CTRL), std::make_pair(Qt::ShiftModifier, TB_SHIFT),
                                 std::make_pair(Qt::AltModifier, TB_ALT)}) {
            if (keyboard & pair.first)
                viewer->trackBallButtonDown(pair.second);
            else
                viewer->trackBallButtonUp(pair.second);
        }
        viewer->trackBallMouseDown(x, y, trackButtons(mouse->buttons(), mods));
        m_press.pressed = true;
        m_press.released = false;
        m_press.x = x;
        m_press.y = y;
        m_press.buttons = mouse->buttons();
        m_press.modifiers = mods;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int x = mouse->x(), y = h - mouse->y();
        const int bits = trackButtons(mouse->button(), mouse->modifiers());
        if (viewer->isDefaultTrackBall()) {
            if (m_press.pressed) {
                // Closes the recorded press; otherwise the next one would send a second mouse-up
                // for it.
                m_press.released = true;
                m_press.pressed = false;
            }
            viewer->trackBallMouseUp(x, y, bits);
        } else {
            viewer->getLightTrackball().MouseUp(x, y, bits);
        }
        if (mouse->button() == Qt::RightButton)
            viewer->setCursorTrack(viewer->getTrackMode());
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Qt delivers a double click in place of the second press, so m_press is not set and no
        // mouse-down goes out for it.
        if (actionMask() & 0x80)
            viewer->setTrackballZoomFocus(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int x = mouse->x(), y = h - mouse->y();
        if (viewer->isDefaultTrackBall()) {
            viewer->trackBallMouseMove(x, y);
            if (!(mouse->buttons() & Qt::LeftButton))
                viewer->setCursorTrack(viewer->getTrackMode());
        } else {
            viewer->getLightTrackball().MouseMove(x, y, false);
        }
        break;
    }
    case QEvent::Wheel:
        wheelStep(static_cast<QWheelEvent *>(event), viewer);
        break;
    default:
        break;
    }
    return false;
}

void TrackballEventHandler::wheelStep(QWheelEvent *event, IViewer *viewer)
{
    if (viewer->valueBool("FilterScroll") || filter4MouseScroll(event, viewer))
        return;
    const int delta = wheelDelta(event);
    // Qt reports 120 per wheel step; finer devices send less, so 60 counts as half a notch.
    const float notch = float(delta) / 120.0f;
    ViewerSetting *s = viewer->getSetting();
    const Qt::KeyboardModifiers mods = event->modifiers() & kWheelModifierMask;
    // Bit tests, not ==, so Alt may be held as well. With mask bit 0x20 off, Ctrl+Shift falls
    // through and equals none of the single modifiers below. One notch changes the margin by
    // 1.2^0.25, about 4.7 percent.
    if ((actionMask() & 0x20) && (mods & Qt::ShiftModifier) && (mods & Qt::ControlModifier)) {
        s->nearClipMargin =
            std::clamp(s->nearClipMargin * std::pow(1.2f, notch * 0.25f), kNearMarginMin, kNearMarginMax);
        return;
    }
    if (mods == Qt::ShiftModifier) {
        if (actionMask() & 0x10)
            s->fov = std::clamp(s->fov + notch * kFovStep, kFovMin, kFovMax);
    } else if (mods == Qt::AltModifier) {
        if (actionMask() & 0x40) {
            // A factor per notch, not a fixed step: one notch up takes a size of 5 to 6, subject
            // to the limits.
            s->pointSize = std::clamp(s->pointSize * std::pow(1.2f, notch), kPointSizeMin, kPointSizeMax);
            PointSizeDrawableFunctor functor(s->pointSize);
            if (Document *doc = viewer->getDocument())
                doc->traverseDrawable(functor);
        }
    } else if (mods == Qt::NoModifier) {
        // This bit is read from the viewer's mask, the other wheel bits from the handler's own.
        if (viewer->getActionMask() & 2) {
            const QPointF at = event->position();
            // The sign flips: a delta of 120 becomes -1, which ScaleMode's 1.2^-notch would turn
            // into an enlargement by 1.2.
            viewer->trackBallMouseWheel(int(at.x()), viewer->height() - int(at.y()), -float(delta) / 120.0f);
        }
    }
}

bool TrackballEventHandler::filter4MouseScroll(const QWheelEvent *event, IViewer *viewer)
{
    if (!viewer || !event)
        return false;
    LineSegmentIntersector::Intersections hits;
    const QPointF at = event->position();
    // The pick takes Qt's downward y unflipped, unlike the trackball calls. Without a hit the
    // wheel is not filtered.
    if (!viewer->computeIntersections(float(at.x()), float(at.y()), hits))
        return false;
    // All hits are searched, not just the first, so a matching drawable behind others also blocks
    // the wheel.
    for (const LineSegmentIntersector::Intersection &hit : hits) {
        const QString name = hit.drawable ? hit.drawable->getName() : QString();
        if (name.contains(QLatin1String("R_S_D")) || viewer->containFilterScrollName(name))
            return true;
    }
    return false;
}

// This and the forwarders below use the viewer given to the constructor, which must not be null;
// handle works on the viewer passed with the event.
void TrackballEventHandler::trackBallButtonDown(TrackButton button)
{
    m_viewer->trackBallButtonDown(button);
}

void TrackballEventHandler::trackBallButtonUp(TrackButton button)
{
    m_viewer->trackBallButtonUp(button);
}

void TrackballEventHandler::trackBallMouseDown(int x, int y, int buttons)
{
    m_viewer->trackBallMouseDown(x, y, buttons);
}

void TrackballEventHandler::trackBallMouseUp(int x, int y, int buttons)
{
    m_viewer->trackBallMouseUp(x, y, buttons);
}

void TrackballEventHandler::trackBallMouseMove(int x, int y)
{
    m_viewer->trackBallMouseMove(x, y);
}

void TrackballEventHandler::trackBallMouseWheel(int x, int y, float notch)
{
    m_viewer->trackBallMouseWheel(x, y, notch);
}

void TrackballEventHandler::loadShot(const ShotAndScale &shot)
{
    // The core:: is needed: inside the class the plain name finds this member, which hides the
    // free function.
    core::loadShot(m_viewer, shot);
}

ShotAndScale TrackballEventHandler::shotFromTrackball()
{
    return core::shotFromTrackball(m_viewer);
}

} // namespace core
