/*
 * Swallows mouse presses, because the handler of QSplashScreen would hide the splash.
 */
#include "dental/USplashScreen.h"

USplashScreen::USplashScreen(const QPixmap &pixmap, Qt::WindowFlags flags)
    : QSplashScreen(pixmap, flags)
{
}

void USplashScreen::mousePressEvent(QMouseEvent * /*event*/) {}
