#pragma once
#include "foundation/ProgramFolder.h"
#include <QString>

namespace design {

// The toolkit's program folder, under the names the library's users know.
inline QString programFolder()
{
    return core::programFolder();
}
inline void setProgramFolder(const QString &folder)
{
    core::setProgramFolder(folder);
}

// The folder of shipped files below the program folder (core::programFolder): languages,
// skins, the installation defaults. One spelling for every lookup.
inline QString resourceFolderName()
{
    return QStringLiteral("Resource");
}

} // namespace design
