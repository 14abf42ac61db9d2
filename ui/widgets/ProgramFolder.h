#pragma once
#include "UIGlobal.h"
#include <QString>

namespace ZyUI {

// The folder every shipped file is found under (Resource/..., Temp/...). It is the program's
// own folder; tests point it at a temporary program folder before the first reader is made.
ZY3D_UI_EXPORT QString programFolder();
ZY3D_UI_EXPORT void setProgramFolder(const QString &folder);

} // namespace ZyUI
