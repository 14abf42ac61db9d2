#pragma once
#include "UIGlobal.h"
#include <QString>
#include <QUrl>

namespace ZyUI {

// The address a setting names, when it is a web page: http or https with a host. A value
// without a scheme is read as a host ("www.example.com" -> http://www.example.com). Anything
// else (file:, custom schemes, local paths) gives an empty QUrl.
ZY3D_UI_EXPORT QUrl webPageUrl(const QString &address);

// Reads "Common/Web" from Resource/Velmora.ini below the program folder (fallback when the
// key is missing) and opens it in the desktop's browser when it is a web page. Returns
// whether an address was handed to the desktop.
ZY3D_UI_EXPORT bool openMakerWebPage(const QString &fallback);

} // namespace ZyUI
