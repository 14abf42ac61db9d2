/*
 * Sends fake pointer input to the X server over a connection of its own, separate from the one Qt
 * uses. The constructor leaves m_display null when the platform is not xcb or XTest is missing,
 * and callers must check isValid() first, since the input methods use the connection
 * unconditionally. Each of them ends in flush(), which lets the program react before the next
 * step.
 */
#include "XPointer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace uitest {

namespace {
Display *display(void *handle)
{
    return static_cast<Display *>(handle);
}
} // namespace

XPointer::XPointer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return;
    }
    m_display = d;
}

XPointer::~XPointer()
{
    if (m_display)
        XCloseDisplay(display(m_display));
}

void XPointer::flush()
{
    // XSync returns once the server has processed the requests; False keeps events queued on this
    // connection.
    XSync(display(m_display), False);
    // Give the program's own connection time to read and dispatch what the server sent.
    QTest::qWait(30);
}

void XPointer::moveTo(const QPoint &global)
{
    // Screen -1 means the one the pointer is on now.
    XTestFakeMotionEvent(display(m_display), -1, global.x(), global.y(), CurrentTime);
    flush();
}

// The server holds the button down until release() is called with the same number.
void XPointer::press(int button)
{
    XTestFakeButtonEvent(display(m_display), unsigned(button), True, CurrentTime);
    flush();
}

void XPointer::release(int button)
{
    XTestFakeButtonEvent(display(m_display), unsigned(button), False, CurrentTime);
    flush();
}

void XPointer::click(const QPoint &global, int button)
{
    moveTo(global);
    press(button);
    release(button);
}

void XPointer::doubleClick(const QPoint &global)
{
    moveTo(global);
    Display *d = display(m_display);
    // Both clicks at once, well inside the double-click interval.
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    flush();
}

void XPointer::drag(const QPoint &from, const QPoint &to)
{
    moveTo(from);
    press();
    const int steps = 4;
    // From (0,0) to (40,20) the moves go to (10,5), (20,10), (30,15) and (40,20), so the last one
    // lands exactly on the target before the release.
    for (int i = 1; i <= steps; ++i)
        moveTo(from + (to - from) * i / steps);
    release();
}

bool XPointer::settle(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so one that already holds returns without handling any
    // events.
    while (!condition()) {
        if (timer.elapsed() > 3000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

} // namespace uitest
