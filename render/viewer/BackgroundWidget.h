#pragma once
#include "foundation/RenderExport.h"
#include <QSplashScreen>

namespace core {

// A splash screen that stays when clicked: the viewer's logo overlay.
class ZY_RENDER_EXPORT BackgroundWidget : public QSplashScreen
{
public:
    explicit BackgroundWidget(const QPixmap &pixmap = QPixmap(), Qt::WindowFlags flags = Qt::WindowFlags())
        : QSplashScreen(pixmap, flags)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override {}
};

} // namespace core
