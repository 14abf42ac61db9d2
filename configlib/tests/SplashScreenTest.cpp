/*
 * Checks that mouse clicks do not dismiss the splash screen, which Qt's own splash screen would
 * allow, and that closing it or finishing it with a main window does.
 */
#include "dental/USplashScreen.h"
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QPixmap splashPicture()
{
    QPixmap picture(200, 120);
    picture.fill(Qt::darkCyan);
    return picture;
}

} // namespace

TEST(SplashScreen, ClicksLeaveItUpUntilTheProgramEndsIt)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        USplashScreen splash(splashPicture());
        splash.show();
        // The clicks must reach a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
        QTest::mouseClick(&splash, button, Qt::NoModifier, QPoint(100, 60));
        QTest::mouseDClick(&splash, button, Qt::NoModifier, QPoint(10, 10));
        // Handles pending events first, so that a delayed hide would be noticed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(splash.isVisible()) << button;
        splash.close();
        EXPECT_FALSE(splash.isVisible()) << button;
    }

    USplashScreen splash(splashPicture(), Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.pixmap().size(), QSize(200, 120));
    QMainWindow main;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_TRUE(splash.isVisible());
    main.show();
    // finish waits for the main window to appear, so it is shown beforehand.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    splash.finish(&main);
    EXPECT_FALSE(splash.isVisible());
}

TEST(SplashScreen, DefaultsToAnEmptyPicture)
{
    // Without arguments the picture is null, not a default image.
    USplashScreen splash;
    EXPECT_TRUE(splash.pixmap().isNull());
}
