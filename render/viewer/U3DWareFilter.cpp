/*
 * Turns raw 3D-mouse events into trackball steps and standard views, with one shared connection
 * serving the filters of several viewers. A filter joins the connection in open(), and focus,
 * activation or the mouse entering its widget makes it the active one. When the source's
 * descriptor becomes readable, dispatchPending() drains it and passes each event to the active
 * filter's handleEvent(), then requests a single repaint. The first filter to attach opens the
 * source and the last to detach closes it, so setViewer() and open() are both needed before a
 * filter can move anything.
 */
#include "viewer/U3DWareFilter.h"
#include "viewer/IViewer.h"
#include "viewer/Trackball.h"
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace core {

namespace {

// Full deflection on an axis: a raw 175 becomes 0.5, and a raw 500 is clamped to 350 and becomes
// 1.
constexpr int kWareAxisRange = 350;
constexpr float kWareFitSize = 3.0f;
constexpr int kWareDefaultButtons = 12;
constexpr double kWarePi = 3.14159265358979323846;

} // namespace

U3DWareFilter::U3DWareFilter()
{
    // Button 0 gets key 1 (menu), button 1 gets key 2 (fit), and so on up to button 11 with key
    // 12.
    for (int b = 0; b < kWareDefaultButtons; ++b)
        m_buttonKeys[b] = b + 1;
}

U3DWareFilter::~U3DWareFilter()
{
    // The connection holds plain pointers to its filters, so this one must leave the list before
    // it is destroyed. m_watched reads as null if the widget went first.
    close();
    if (m_watched)
        m_watched->removeEventFilter(this);
}

// The filter moves from the old widget to the new one. A null viewer clears all three pointers,
// after which handleEvent() refuses every event. The trackball pointer refers into the viewer, so
// it is valid only as long as the viewer lives.
void U3DWareFilter::setViewer(IViewer *viewer)
{
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_viewer = viewer;
    m_trackball = viewer ? &viewer->getTrackball() : nullptr;
    m_watched = viewer ? viewer->asWidget() : nullptr;
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool U3DWareFilter::open()
{
    // Reopening starts by leaving the connection. If this was the only filter, that closes the
    // source and attach() opens a new one.
    close();
    if (!U3DWareConnection::instance().attach(this)) {
        // No daemon to talk to: the viewer goes on without 3D-mouse input.
        qDebug("Error: Could not load SiAppDll dll files");
        qDebug("Error: SiOpen Failure!");
        return false;
    }
    m_open = true;
    return true;
}

void U3DWareFilter::close()
{
    if (m_open)
        U3DWareConnection::instance().detach(this);
    m_open = false;
}

bool U3DWareFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (m_open && watched == m_watched &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::WindowActivate ||
         event->type() == QEvent::Enter))
        U3DWareConnection::instance().setActive(this);
    // The event is only observed, so the widget still receives it.
    return false;
}

float U3DWareFilter::axisValue(int raw)
{
    return float(std::clamp(raw, -kWareAxisRange, kWareAxisRange)) / float(kWareAxisRange);
}

void U3DWareFilter::setButtonKey(int button, int key)
{
    // An absent entry reads back as V3DK_NONE in buttonKey(), so clearing a key erases its entry.
    if (key == V3DK_NONE)
        m_buttonKeys.erase(button);
    else
        m_buttonKeys[button] = key;
}

int U3DWareFilter::buttonKey(int button) const
{
    const auto it = m_buttonKeys.find(button);
    return it == m_buttonKeys.end() ? int(V3DK_NONE) : it->second;
}

// The result asks for a repaint: motion, button and device events all return true, even a button
// without a key.
bool U3DWareFilter::handleEvent(const U3DRawEvent &event)
{
    if (!m_viewer || !m_trackball)
        return false;
    switch (event.type) {
    case U3DRawEvent::Motion:
        onMotion(event);
        return true;
    case U3DRawEvent::Button:
        if (event.press) {
            qDebug("Sb Button Press Event. buttonNumber: %d ", event.button);
            onButtonPress(buttonKey(event.button));
        } else {
            qDebug("Sb Button Release Event. buttonNumber: %d ", event.button);
            onButtonRelease(buttonKey(event.button));
        }
        return true;
    case U3DRawEvent::Device:
        qDebug("SI_DEVICE_CHANGE_EVENT");
        return true;
    default:
        return false;
    }
}

void U3DWareFilter::onMotion(const U3DRawEvent &event)
{
    qDebug("SI_MOTION_EVENT");
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = axisValue(event.axis[i]);
    m_trackball->warePos(v[0], v[1]);
    // The raw value is tested, so an untouched zoom axis makes no wareZoom() call, while pan and
    // rotation are passed on even at zero.
    if (event.axis[2] != 0)
        m_trackball->wareZoom(v[2]);
    m_trackball->wareRotate(v[3], v[4], v[5]);
    qDebug("Period=%u ms", event.period);
}

void U3DWareFilter::onButtonPress(int key)
{
    switch (key) {
    case V3DK_MENU:
    case V3DK_PLUS:
        qDebug("V3DK_MENU");
        break;
    case V3DK_FIT:
    case V3DK_MINUS:
        qDebug("V3DK_FIT");
        viewFit();
        break;
    case V3DK_TOP:
        qDebug("V3DK_TOP");
        viewTop();
        break;
    case V3DK_LEFT:
        qDebug("V3DK_LEFT");
        viewLeft();
        break;
    case V3DK_RIGHT:
        qDebug("V3DK_RIGHT");
        viewRight();
        break;
    case V3DK_FRONT:
        qDebug("V3DK_FRONT");
        viewFront();
        break;
    case V3DK_BOTTOM:
        qDebug("V3DK_BOTTOM");
        viewBottom();
        break;
    case V3DK_BACK:
        qDebug("V3DK_BACK");
        viewBack();
        break;
    case V3DK_ROLL_CW:
        qDebug("V3DK_ROLL_CW");
        break;
    case V3DK_ROLL_CCW:
        qDebug("V3DK_ROLL_CCW");
        break;
    case V3DK_ISO1:
        qDebug("V3DK_ISO1");
        break;
    case V3DK_ISO2:
        qDebug("V3DK_ISO2");
        break;
    default:
        break;
    }
}

void U3DWareFilter::onButtonRelease(int) {}

void U3DWareFilter::standardView(const Point3<float> &axis, float degrees)
{
    if (!m_viewer || !m_trackball)
        return;
    Similarityf &track = m_trackball->track;
    // Earlier pan, scale and rotation are dropped, so the view depends only on the axis and angle
    // given; 90 degrees becomes about 1.571 radians.
    track.SetIdentity();
    track.rot = Quaternion<float>::fromAxisAngle(float(degrees * kWarePi / 180.0), axis);
    // The viewer's fit refuses an empty or degenerate box, so the rotated view keeps unit scale.
    m_viewer->resetTrackball(kWareFitSize, false);
    m_viewer->update();
}

void U3DWareFilter::viewTop() { standardView(Point3<float>(1, 0, 0), 90.0f); }
void U3DWareFilter::viewBottom() { standardView(Point3<float>(1, 0, 0), -90.0f); }
void U3DWareFilter::viewLeft() { standardView(Point3<float>(0, 1, 0), 90.0f); }
void U3DWareFilter::viewRight() { standardView(Point3<float>(0, 1, 0), -90.0f); }
void U3DWareFilter::viewBack() { standardView(Point3<float>(0, 1, 0), 180.0f); }

void U3DWareFilter::viewFit()
{
    if (m_viewer)
        m_viewer->resetTrackball(kWareFitSize, false);
}

void U3DWareFilter::viewFront()
{
    // Passes true where viewFit() and standardView() pass false, and sets no rotation of its own.
    if (m_viewer)
        m_viewer->resetTrackball(kWareFitSize, true);
}

U3DWareConnection &U3DWareConnection::instance()
{
    static U3DWareConnection connection;
    return connection;
}

// An open source is kept; the factory is used the next time attach() finds none.
void U3DWareConnection::setSourceFactory(SourceFactory factory)
{
    m_factory = std::move(factory);
}

bool U3DWareConnection::attach(U3DWareFilter *filter)
{
    if (!filter)
        return false;
    if (!m_source) {
        std::unique_ptr<U3DEventSource> source =
            m_factory ? m_factory() : U3DEventSource::createDaemonSource();
        // The source is stored only after it has opened, so a failed attempt leaves isConnected()
        // false and the next attach() tries again.
        if (!source || !source->open())
            return false;
        m_source = std::move(source);
        // The source can be opened many times in one process, but the exit routine is registered
        // once.
        static bool routineAdded = false;
        if (!routineAdded) {
            // The notifier must go before the application does.
            qAddPostRoutine([] { instance().disconnectSource(); });
            routineAdded = true;
        }
        // A source without a descriptor gets no notifier, so its events are taken only when
        // dispatchPending() is called directly.
        if (m_source->fd() >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_source->fd(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { dispatchPending(); });
        }
    }
    if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
        m_filters.push_back(filter);
    // The first filter is active at once, without waiting for focus; later ones do not take the
    // device from it.
    if (!m_active)
        m_active = filter;
    return true;
}

void U3DWareConnection::detach(U3DWareFilter *filter)
{
    m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
    // The device is not handed to another filter: events are dropped until setActive() or a new
    // attach() names one.
    if (m_active == filter)
        m_active = nullptr;
    if (m_filters.empty())
        disconnectSource();
}

void U3DWareConnection::setActive(U3DWareFilter *filter)
{
    // Null is accepted and leaves no viewer active; a filter that is not attached is ignored.
    if (!filter || std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end())
        m_active = filter;
}

void U3DWareConnection::disconnectSource()
{
    // The notifier goes first because it watches the descriptor that close() is about to give up.
    // The filters stay listed, so a later attach() reconnects them too.
    m_notifier.reset();
    if (m_source)
        m_source->close();
    m_source.reset();
}

int U3DWareConnection::dispatchPending()
{
    if (!m_source)
        return 0;
    int taken = 0;
    bool changed = false;
    U3DRawEvent event;
    while (m_source->poll(event)) {
        ++taken;
        // The event is still taken from the source; left waiting, it would keep the descriptor
        // readable and wake the notifier again and again.
        if (!m_active) {
            qDebug("U3DWareFilter: a 3D-mouse event for no viewer, ignored");
            continue;
        }
        // handleEvent() stands on the left of the || so that it runs for every event; the other
        // way round, the first true would skip the rest of the batch.
        changed = m_active->handleEvent(event) || changed;
    }
    // Repaints coalesce: one request for the whole batch.
    if (changed && m_active && m_active->viewer())
        m_active->viewer()->update();
    // Only a wake-up that yields nothing is checked. If three events arrive before the daemon
    // ends, one call takes the three and the next, taking none, disconnects.
    if (taken == 0 && !m_source->connected()) {
        // At end of stream the descriptor stays readable: stop listening instead of spinning.
        qDebug("U3DWareFilter: the 3D-mouse daemon has gone");
        disconnectSource();
    }
    return taken;
}

} // namespace core
