#pragma once
// 3D-mouse input of a viewer: the daemon's motion becomes pan, zoom and rotate steps of the
// viewer's trackball, its buttons standard views. GUI thread only.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "viewer/U3DEventSource.h"
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace core {

class IViewer;
class Trackball;

// The virtual keys a device button can stand for; 30 and 31 are aliases of menu and fit.
enum V3DKey {
    V3DK_NONE = 0,
    V3DK_MENU = 1,
    V3DK_FIT = 2,
    V3DK_TOP = 3,
    V3DK_LEFT = 4,
    V3DK_RIGHT = 5,
    V3DK_FRONT = 6,
    V3DK_BOTTOM = 7,
    V3DK_BACK = 8,
    V3DK_ROLL_CW = 9,
    V3DK_ROLL_CCW = 10,
    V3DK_ISO1 = 11,
    V3DK_ISO2 = 12,
    V3DK_PLUS = 30,
    V3DK_MINUS = 31
};

class ZY_RENDER_EXPORT U3DWareFilter : public QObject
{
public:
    U3DWareFilter();
    ~U3DWareFilter() override;

    // The host's native window; kept for the host, the daemon's connection does not need it.
    void setWindow(quintptr window) { m_window = window; }
    quintptr window() const { return m_window; }
    // Also takes the viewer's trackball; the viewer's widget getting focus makes this filter the
    // one the device drives.
    void setViewer(IViewer *viewer);
    IViewer *viewer() const { return m_viewer; }
    bool isOpen() const { return m_open; }
    // Joins the process's connection to the daemon; false (and closed) without a daemon.
    bool open();

    // Decodes one event; true when it changed the view, so the host repaints.
    bool handleEvent(const U3DRawEvent &event);
    void onMotion(const U3DRawEvent &event);
    // The key's action, by key number.
    void onButtonPress(int key);
    void onButtonRelease(int key);

    // Device button (from 0) to key number; a button outside the table does nothing. The default
    // table gives button n the key n + 1.
    void setButtonKey(int button, int key);
    int buttonKey(int button) const;

    void viewTop();
    void viewBottom();
    void viewLeft();
    void viewRight();
    void viewBack();
    void viewFit();
    void viewFront();

    // A raw axis value clamped to -350..350 and scaled to -1..1.
    static float axisValue(int raw);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void standardView(const Point3<float> &axis, float degrees);
    void close();

    bool m_open = false;
    quintptr m_window = quintptr(-1);
    Trackball *m_trackball = nullptr;
    IViewer *m_viewer = nullptr;
    QPointer<QWidget> m_watched;
    std::map<int, int> m_buttonKeys;
};

// The process's one connection to the 3D-mouse daemon (the library keeps one per process). When
// its descriptor is readable, on the GUI thread, every waiting event goes to the active filter,
// and that filter's viewer is asked for one repaint per batch.
class ZY_RENDER_EXPORT U3DWareConnection
{
public:
    using SourceFactory = std::function<std::unique_ptr<U3DEventSource>()>;

    static U3DWareConnection &instance();

    // Where the next connection's events come from; empty: the daemon.
    void setSourceFactory(SourceFactory factory);
    // The first filter opens the source; false when it cannot be opened.
    bool attach(U3DWareFilter *filter);
    // The last filter closes the source.
    void detach(U3DWareFilter *filter);
    void setActive(U3DWareFilter *filter);
    U3DWareFilter *active() const { return m_active; }
    bool isConnected() const { return bool(m_source); }
    U3DEventSource *source() const { return m_source.get(); }

    // Takes every waiting event; returns how many.
    int dispatchPending();

private:
    U3DWareConnection() = default;
    void disconnectSource();

    SourceFactory m_factory;
    std::unique_ptr<U3DEventSource> m_source;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<U3DWareFilter *> m_filters;
    U3DWareFilter *m_active = nullptr;
};

} // namespace core
