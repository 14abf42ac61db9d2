#pragma once
#include "foundation/RenderExport.h"
#include <QString>

namespace core {

// The program folder every shipped or runtime path is built from: the folder of the running
// program (QCoreApplication::applicationDirPath), never the current directory. Tests point it
// at a temporary program folder.
ZY_RENDER_EXPORT QString programFolder();
// A path below the program folder ("Resource/Velmora.ini", "Temp").
ZY_RENDER_EXPORT QString programPath(const QString &relative);
// Empty: back to the running program's folder.
ZY_RENDER_EXPORT void setProgramFolder(const QString &folder);

} // namespace core
