#include "viewer/UIExpandInfo.h"

namespace core {

UIExpandInfo::UIExpandInfo()
{
    font.setFamily(QStringLiteral("Microsoft Yahei"));
    font.setPixelSize(12);
}

} // namespace core
