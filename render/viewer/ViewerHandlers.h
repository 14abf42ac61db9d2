#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/IRenderCore.h"
#include "viewer/IEventHandler.h"
#include <QString>
#include <Qt>
#include <memory>

namespace core {

class Drawable;
class IViewer;

// A Ctrl+left press on the model moves the camera trackball's centre of rotation to the picked
// surface point. Never consumes an event.
class ZY_RENDER_EXPORT DynamicRotateHandler : public IEventHandler
{
public:
    // Nearer than this to the current centre, a pick leaves the trackball alone.
    static constexpr float kMinCentreShift = 1.0f;

    DynamicRotateHandler();
    bool handle(QEvent *event, IViewer *viewer) override;
    // Brings the world point to the camera trackball's centre unless it is within 1 unit of it.
    static void rotateAbout(IViewer *viewer, const Point3<float> &point);
};

// Decides whether a drawable under the cursor may take the focus: meshes only.
class ZY_RENDER_EXPORT ShouldFocusFunctor
{
public:
    virtual ~ShouldFocusFunctor() = default;
    virtual bool operator()(Drawable *drawable);
};

// Gives a drawable the focus look, keeping its own colour and highlight to come back to.
class ZY_RENDER_EXPORT GetFocusFunctor
{
public:
    virtual ~GetFocusFunctor() = default;
    virtual void operator()(Drawable *drawable);
};

// Takes the focus look away: the drawable's colour, highlight, specular factor and shininess
// come back exactly as the get-focus functor found them.
class ZY_RENDER_EXPORT LostFocusFunctor
{
public:
    virtual ~LostFocusFunctor() = default;
    virtual void operator()(Drawable *drawable);
};

// While the mouse hovers with no button and no modifier held, the nearest focusable drawable
// under the cursor has the focus look. Copies share one focus state. Never consumes an event.
class ZY_RENDER_EXPORT FocusHandler : public IEventHandler
{
public:
    FocusHandler();
    bool handle(QEvent *event, IViewer *viewer) override;
    // Replaces all three, empty ones included (a hover then only logs a warning).
    void setFunctor(const std::shared_ptr<ShouldFocusFunctor> &should, const std::shared_ptr<GetFocusFunctor> &get,
                    const std::shared_ptr<LostFocusFunctor> &lost);

    // The focus steps of a hover: the new focus (nothing when it already has it), or none.
    void setFocus(const std::shared_ptr<Drawable> &drawable);
    void loseFocus();
    std::shared_ptr<Drawable> focused() const;

    struct PImpl;

private:
    std::shared_ptr<PImpl> m_impl;
};

// The developer keys: with the handler switched on and the marker file "look.debug" in the
// program folder, Ctrl+Shift key releases switch the scene's draw mode, toggle the scene
// inspector, make every node visible or log the handler list. The marker is honoured only in
// builds made with ZY_LOOK_DEBUG_KEYS; elsewhere the keys stay locked.
class ZY_RENDER_EXPORT LookHandler : public IEventHandler, public IRenderCore
{
public:
    LookHandler();
    bool handle(QEvent *event, IViewer *viewer) override;

    // Whether this build honours the marker file at all.
    static bool debugKeysBuilt();
    // The answer for a build: only a debug-key build with the marker present unlocks the keys.
    static bool debugKeysUnlocked(bool built, const QString &markerPath);

protected:
    // The action of one key, unlocked or not; false for a key without one.
    bool runKey(int key, IViewer *viewer);

    int m_pointsKey = Qt::Key_P;
    int m_hiddenLineKey = Qt::Key_W;
    int m_flatKey = Qt::Key_L;
    int m_smoothKey = Qt::Key_S;
    int m_flatWireKey = Qt::Key_A;
    int m_inspectorKey = Qt::Key_O;
    int m_visibleKey = Qt::Key_V;
    int m_handlersKey = Qt::Key_E;
};

} // namespace core
