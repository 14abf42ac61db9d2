#pragma once
#include "appconfig/ConfigExport.h"
#include <QString>

namespace design {

// The program folder (QCoreApplication::applicationDirPath()): every shipped file (Resource/...)
// and every runtime folder is found from here, never from the current folder, which the skin
// binding changes on purpose.
ZY3D_CONFIG_EXPORT QString programFolder();

// Points the library at another program folder (tests use a temporary one); empty restores
// the running program's own folder.
ZY3D_CONFIG_EXPORT void setProgramFolder(const QString &folder);

// The name of the folder of shipped files below the program folder.
inline QString resourceFolderName()
{
    return QStringLiteral("Resource");
}

} // namespace design
