#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>

namespace ZyCNC {

// A machine identifier becomes a file name, so only plain names are accepted:
// 1 to 64 ASCII letters, digits, '_' or '-'.
ZY_RIRARID_EXPORT bool isValidMachineId(const QString &mid);

} // namespace ZyCNC
