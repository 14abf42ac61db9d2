#pragma once
#include "appconfig/ConfigExport.h"
#include <QPixmap>
#include <QSplashScreen>

// The start-up splash: a click does not close it; only the program that shows it does
// (finish or close).
class ZY3D_CONFIG_EXPORT USplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    explicit USplashScreen(const QPixmap &pixmap = QPixmap(), Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
