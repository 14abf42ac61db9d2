#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>

namespace ZyCNC {

// The program folder every store path is built from: the folder of the executable, never the
// current directory (the skin loader changes that on purpose).
ZY_RIRARID_EXPORT QString appFolder();

// Points the store at another program folder (tests, tools working on a copied folder).
// An empty path goes back to the executable's folder.
ZY_RIRARID_EXPORT void setAppFolderOverride(const QString &folder);

// A machine identifier becomes a file name, so only plain names are accepted:
// 1 to 64 ASCII letters, digits, '_' or '-'.
ZY_RIRARID_EXPORT bool isValidMachineId(const QString &mid);

} // namespace ZyCNC
