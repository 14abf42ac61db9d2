#pragma once
#include "foundation/RenderExport.h"
#include "viewer/IEventHandler.h"
#include "viewer/Shot.h"
#include "viewer/Trackball.h"
#include <Qt>

class QWheelEvent;

namespace core {

class IViewer;

// The viewer's built-in handler: Qt mouse, key and wheel input become the viewer's trackball
// operations (the camera trackball, or the light trackball for Shift+Ctrl+left drags), and
// modified wheel steps change the field of view, the near clip margin and the point size.
// It never consumes an event.
class ZY_RENDER_EXPORT TrackballEventHandler : public IEventHandler
{
public:
    // Limits of the wheel-driven settings.
    static constexpr float kFovStep = 1.2f;
    static constexpr float kFovMin = 5.0f, kFovMax = 90.0f;
    static constexpr float kNearMarginMin = 0.01f, kNearMarginMax = 50.0f;
    static constexpr float kPointSizeMin = 0.01f, kPointSizeMax = 150.0f;

    TrackballEventHandler(IViewer *viewer, int actionMask);
    TrackballEventHandler(const TrackballEventHandler &) = default;
    TrackballEventHandler &operator=(const TrackballEventHandler &) = default;
    ~TrackballEventHandler() override;

    bool handle(QEvent *event, IViewer *viewer) override;

    virtual void trackBallButtonDown(TrackButton button);
    virtual void trackBallButtonUp(TrackButton button);
    virtual void trackBallMouseDown(int x, int y, int buttons);
    virtual void trackBallMouseUp(int x, int y, int buttons);
    virtual void trackBallMouseMove(int x, int y);
    virtual void trackBallMouseWheel(int x, int y, float notch);

    void loadShot(const ShotAndScale &shot);
    ShotAndScale shotFromTrackball();

    IViewer *viewer() const { return m_viewer; }

    // Trackball bits of Qt buttons and keyboard modifiers.
    static int trackButtons(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

protected:
    // True when the wheel must be ignored because of what lies under the cursor.
    bool filter4MouseScroll(const QWheelEvent *event, IViewer *viewer);

private:
    void wheelStep(QWheelEvent *event, IViewer *viewer);

    // The last press this handler's viewer saw: a press whose release was lost is released
    // before the next one. Kept per handler, so per viewer: another viewer's lost release is
    // never sent here.
    struct PressMemory
    {
        bool pressed = false;
        bool released = false;
        int x = 0;
        int y = 0;
        Qt::MouseButtons buttons = Qt::NoButton;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };

    IViewer *m_viewer = nullptr;
    PressMemory m_press;
};

} // namespace core
