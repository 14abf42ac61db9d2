// The floating help panel and the splash screen under real X input (XTest): clicks and keys go
// through the server as a user's do. They run on a display of their own (see
// DentalOwnDisplay.InputShows), since the server's pointer and keyboard focus are shared.
#include "OwnDisplay.h"
#include "StandInViewer.h"
#include "XPointer.h"
#include "dental/FloatTextWidget.h"
#include "dental/USplashScreen.h"
#include "viewer/IEventHandler.h"
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
// Last: Xlib's macros clash with names in the headers above (and it has an XPointer of its own).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const char kDentalOwnDisplay[] = "ZY_DENTAL_OWN_DISPLAY";

QPoint dentalCentreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Presses and releases one key through the server.
void typeKeyThroughServer(unsigned long keysym)
{
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// Stands in for a viewer's widget: its key events go through the handler dispatch.
class HandlerHostWindow : public QWidget
{
public:
    core::EventHandlerRegistry handlers;
    int released = 0;

protected:
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (!event->isAutoRepeat()) {
            ++released;
            handlers.processEvent(event, nullptr);
        }
    }
};

// Counts the presses a widget receives, before the widget handles them.
class PressCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

QListWidget *floatListOf()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FloatTextWidget-List")
            return qobject_cast<QListWidget *>(w);
    return nullptr;
}

class DentalShow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kDentalOwnDisplay))
            GTEST_SKIP() << "runs on a display of its own through DentalOwnDisplay.InputShows";
        ASSERT_TRUE(pointer.isValid()) << "needs an X display with the XTest extension";
    }
    uitest::XPointer pointer;
};

} // namespace

TEST_F(DentalShow, SplashStaysUpWhenClicked)
{
    QPixmap picture(240, 140);
    picture.fill(Qt::darkCyan);
    USplashScreen splash(picture);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    PressCounter presses;
    splash.installEventFilter(&presses);
    pointer.click(dentalCentreOf(&splash));
    pointer.click(dentalCentreOf(&splash), 3);
    ASSERT_TRUE(uitest::XPointer::settle([&] { return presses.count == 2; })) << presses.count;
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash.isVisible());
    splash.close();
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(DentalShow, F1AndTheHelpButtonToggleTheList)
{
    static uitest::StandInViewer viewer;
    FloatTextWidget *panel = FloatTextWidget::Instance();
    ASSERT_NE(panel->createGraph(&viewer, 1), nullptr);
    QListWidget *list = floatListOf();
    ASSERT_NE(list, nullptr);
    panel->addDirectText("rotate", "Right drag: rotate");
    panel->addDirectText("zoom", "Wheel: zoom");

    HandlerHostWindow host;
    host.handlers.addEventHandler(std::make_shared<HelpHandler>(panel));
    host.setGeometry(300, 300, 300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    pointer.click(dentalCentreOf(&host));
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

    typeKeyThroughServer(XK_F1);
    ASSERT_TRUE(uitest::XPointer::settle([&] { return list->isVisible(); }));
    EXPECT_EQ(list->count(), 2);
    typeKeyThroughServer(XK_F1);
    ASSERT_TRUE(uitest::XPointer::settle([&] { return !list->isVisible(); }));
    // Other keys reach the host but leave the list alone.
    typeKeyThroughServer(XK_F2);
    ASSERT_TRUE(uitest::XPointer::settle([&] { return host.released == 3; }));
    EXPECT_FALSE(list->isVisible());

    panel->move(20, 20);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    auto button = panel->findChild<QPushButton *>("Zy_button_label");
    ASSERT_NE(button, nullptr);
    pointer.click(dentalCentreOf(button));
    ASSERT_TRUE(uitest::XPointer::settle([&] { return list->isVisible(); }));
    pointer.click(dentalCentreOf(button));
    ASSERT_TRUE(uitest::XPointer::settle([&] { return !list->isVisible(); }));
}

TEST(DentalOwnDisplay, InputShows)
{
    if (!qEnvironmentVariableIsEmpty(kDentalOwnDisplay))
        GTEST_SKIP() << "already on its own display";
    uitest::expectPassOnOwnDisplay(kDentalOwnDisplay, QStringLiteral("DentalShow.*"));
}
