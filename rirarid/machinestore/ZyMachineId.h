#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>

namespace ZyCNC {

// A machine identifier becomes a file name, so only plain names are accepted:
// 1 to 64 ASCII letters, digits, '_' or '-'.
ZY_RIRARID_EXPORT bool isValidMachineId(const QString &mid);

// A refused identifier as a log shows it: its first 80 characters, printable ASCII as it is and
// everything else escaped (\n, \xNN, \uNNNN, a backslash doubled), so it cannot split a log line.
ZY_RIRARID_EXPORT QString loggableMachineId(const QString &mid);

} // namespace ZyCNC
