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

// The folder of the toolkit's own library. Installed, that is the suite's program folder, which
// holds the files the toolkit reads at run time also for programs outside it.
ZY_RENDER_EXPORT QString toolkitFolder();
// A shipped file or folder the toolkit reads ("Resource/skins/default"): the program folder's
// where that was set (setProgramFolder) or has the path's first folder ("Resource"), else the one
// beside the toolkit's library. When neither has it, the program folder's path, after a warning
// that names both places.
ZY_RENDER_EXPORT QString sharedFilePath(const QString &relative);

} // namespace core
