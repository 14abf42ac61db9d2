#pragma once
#include "foundation/RenderExport.h"
#include <QColor>
#include <QFont>

namespace core {

// The style of a panel drawn over the view: where it sits, its margins, frame, title and colours.
struct ZY_RENDER_EXPORT UIExpandInfo
{
    UIExpandInfo();
    // "Microsoft Yahei" at 12 pixels, the font every record starts with.
    static QFont DefaultFont();

    // 0 and 1 top-left, 2 bottom-left, 3 top-right, 4 bottom-right, 5 centred.
    int position = 1;
    int hMargin = 5;
    int vMargin = 5;
    bool showFrame = false;
    QColor frameColor = QColor(255, 255, 255);
    int radius = 0;
    bool showTitle = true;
    QColor backgroundColor = QColor(128, 16, 16, 128);
    QColor titleColor = QColor(200, 200, 200, 255);
    QColor textColor = QColor(255, 255, 255);
    QFont font;
};

} // namespace core
