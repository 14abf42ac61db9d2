/*
 * Sets the default font of a panel style, sized in pixels, not points.
 */
#include "viewer/UIExpandInfo.h"

namespace core {

UIExpandInfo::UIExpandInfo() : font(DefaultFont()) {}

QFont UIExpandInfo::DefaultFont()
{
    QFont font;
    font.setFamily(QStringLiteral("Microsoft Yahei"));
    font.setPixelSize(12);
    return font;
}

} // namespace core
