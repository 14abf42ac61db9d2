/*
 * Checks small widgets, the exception type and the fatal exit helper. Mouse input is sent as a
 * separate press and release, so a test can choose both points and the button. The exit test runs
 * in a child process with an automatic answer to the message box, because the call under test ends
 * its process.
 */
#include "MsgBox.h"
#include "SimpleControls.h"
#include "TException.h"
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolButton>
#include <cstdio>
#include <gtest/gtest.h>

namespace {
// The release event carries NoButton as its button state, since Qt reports the buttons still held
// after the event.
void click(QWidget *widget, const QPoint &press, const QPoint &release, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent down(QEvent::MouseButtonPress, press, widget->mapToGlobal(press), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, release, widget->mapToGlobal(release), button, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}
} // namespace

TEST(TException, CopiesCarryTheMessage)
{
    TException a(QStringLiteral("disk full"));
    TException b(a);
    TException c(QStringLiteral("other"));
    c = a;
    EXPECT_EQ(b.error(), QStringLiteral("disk full"));
    EXPECT_EQ(c.error(), QStringLiteral("disk full"));
}

TEST(DebugExitDeathTest, AnsweredBoxThenExitStatusOne)
{
    // This style starts the test binary again for the child instead of continuing after a bare
    // fork, which is risky once Qt has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MsgBox::ScopedAnswerer answer([](const MsgBoxRequest &request) {
                std::fprintf(stderr, "answered %s box: %s\n",
                             request.kind == MsgBoxRequest::Critical ? "critical" : "other",
                             qPrintable(request.text));
                return QMessageBox::Ok;
            });
            DebugExit(QStringLiteral("controller lost"));
        },
        ::testing::ExitedWithCode(1), "answered critical box: controller lost");
}

TEST(UCheckBox, RowToggleNeedsReleaseAtThePressPoint)
{
    UCheckBox box(QStringLiteral("Vacuum"), nullptr);
    box.resize(200, 30);
    QSignalSpy changed(&box, SIGNAL(stateChanged(int)));
    EXPECT_EQ(box.getCheckBox()->objectName(), QStringLiteral("UCheck_Box"));
    EXPECT_EQ(box.text(), QStringLiteral("Vacuum"));
    // The release is one pixel away from the press, which is enough to cancel the toggle.
    click(&box, QPoint(5, 5), QPoint(6, 5));
    EXPECT_FALSE(box.isChecked());
    click(&box, QPoint(5, 5), QPoint(5, 5));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(changed.count(), 1);
    // A change made in code is signalled like one made by mouse, so the count rises from one to
    // two.
    box.setChecked(false);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UMenuItem, LeftReleaseClicksTheMainButton)
{
    UMenuItem item;
    int clicks = 0;
    QObject::connect(item.button(), &QToolButton::clicked, [&] { ++clicks; });
    // The right button must not reach the main button's clicked signal.
    click(&item, QPoint(100, 10), QPoint(100, 10), Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    click(&item, QPoint(100, 10), QPoint(100, 10));
    EXPECT_EQ(clicks, 1);
    item.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(item.height(), 35);
    EXPECT_TRUE(item.button2()->isHidden());
    EXPECT_EQ(item.button()->objectName(), QStringLiteral("qmodeltree_button_order"));
}

TEST(UAction, CarriesParameters)
{
    UAction action;
    action.addPara(QStringLiteral("Machine"), 2);
    // Parameter names are matched without regard to case: stored as Machine, read as machine.
    EXPECT_EQ(action.valueInt(QStringLiteral("machine")), 2);
}

TEST(UNavigationWidget, FixedWidthSheet)
{
    UNavigationWidget nav;
    EXPECT_EQ(nav.objectName(), QStringLiteral("UNavigationWidget"));
    // Equal minimum and maximum widths keep a layout from resizing the sheet.
    EXPECT_EQ(nav.minimumWidth(), 280);
    EXPECT_EQ(nav.maximumWidth(), 280);
    EXPECT_NE(nav.addButton(QStringLiteral("A")), nullptr);
}
