#pragma once
#include "foundation/ProgramFolder.h"
#include <QString>

namespace design {

// The folder of shipped files below the program folder (core::programFolder): languages,
// skins, the installation defaults. One spelling for every lookup.
inline QString resourceFolderName()
{
    return QStringLiteral("Resource");
}

} // namespace design
