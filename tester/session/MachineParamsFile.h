#pragma once
// The controller's machine parameters in ZyCNC_Config.ini, section "CNC_Diamentions": one key per
// field of _CNCMachineParams, written "%0.3f" in a fixed order and read at single precision.

#include "Tarn/CNCTypes.h"

#include <QString>
#include <QStringList>

namespace tester {

extern const char kParamsSection[];  // "CNC_Diamentions"
extern const char kParamsFileName[];  // "ZyCNC_Config.ini"

// The key names in write order.
QStringList machineParamKeys();

// Writes every named field; other lines of the file stay. False when the file could not be written,
// or would be too large to load again (it is then left as it was).
bool saveParamsToIni(const QString &path, const _CNCMachineParams &params);

struct ParamsLoad {
    enum Result { Ok, NoFile, Unreadable, NoSection, MissingKeys, BadValues };
    Result result = Ok;
    QStringList keys;  // the missing keys, or those whose value is no number
};
// Fills every named field, or on any fault none: a file that is missing, lacks the section or a key,
// or holds a value that is no number leaves params as it was.
ParamsLoad loadParamsFromIni(const QString &path, _CNCMachineParams &params);

} // namespace tester

namespace tester {

// Where the tester keeps its parameter file and planner traces: the program folder when it is
// writable, otherwise the user's configuration folder for the tester. Decided once at start.
QString testerDataFolder(const QString &programFolder);

} // namespace tester
