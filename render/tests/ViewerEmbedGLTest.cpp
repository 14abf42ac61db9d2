// The GL widget viewer laid out in a parent, under Xvfb: its native window is made while it has no
// parent, a top-level one, and a window manager carries out a top-level window's geometry requests
// when it gets to them. A request carried out only after the viewer was laid out must leave the
// window the viewer draws in as it is.
#include "viewer/IViewer.h"
#include "ViewerFrameDoubles.h"
#include <QHBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <ostream>

// Last: Xlib's macros (None, Bool, Status) and types (Drawable) would break the headers above; the
// source compiles outside unity batches for the same reason.
#include <X11/Xlib.h>

// QSize as its width and height in failure messages.
void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << "x" << size.height();
}

namespace {

int veIgnoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Resizes the X window as another client (the window manager) would; a window that is gone
// only gives that client an error.
void veResizeAsAnotherClient(unsigned long window, unsigned width, unsigned height)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto previous = XSetErrorHandler(veIgnoreXErrors);
    XResizeWindow(display, Window(window), width, height);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}

TEST(ViewerEmbedGL, ALateResizeOfTheFirstWindowLeavesTheLaidOutViewerAsItWas)
{
    QWidget pane;
    auto *layout = new QHBoxLayout(&pane);
    core::IViewer *viewer = core::IViewer::CreateViewer(core::IViewer::VT_GL_WIDGET, 15, nullptr);
    QWidget *widget = viewer->asWidget();  // the pane owns it from here
    const unsigned long first = widget->internalWinId();
    ASSERT_NE(first, 0u);
    layout->addWidget(widget);
    // After the viewer in the layout: events the server sends it come in order.
    auto *marker = new QWidget(&pane);
    marker->setAttribute(Qt::WA_NativeWindow);
    marker->setMinimumSize(10, 10);
    layout->addWidget(marker);
    pane.resize(240, 180);
    pane.show();
    ASSERT_TRUE(viewertest::waitFor([&] {
        return widget->windowHandle() && widget->windowHandle()->isExposed() && marker->windowHandle() &&
               marker->windowHandle()->isExposed();
    }));
    const QSize laidOut = widget->size();
    ASSERT_LT(laidOut.width(), 240);
    ASSERT_LT(laidOut.height(), 180);

    veResizeAsAnotherClient(first, 640, 480);
    // The marker's resize reaches the pane after any the first window had.
    veResizeAsAnotherClient(marker->internalWinId(), 12, 12);
    ASSERT_TRUE(viewertest::waitFor([&] { return marker->size() == QSize(12, 12); }));

    EXPECT_EQ(widget->size(), laidOut);
    EXPECT_EQ(widget->windowHandle()->geometry().size(), laidOut);
}

} // namespace
