#pragma once
// Texts of the settings pages: every one comes from the language file, "NullValue" when missing.
#include "appconfig/LanguageLoader.h"
#include <QString>

namespace ZyCNC {
namespace settings {

inline QString lang(const char *id, const char *module)
{
    return LanguageLoader::instance()->lang(QString::fromLatin1(id), QString::fromLatin1(module),
                                            QStringLiteral("NullValue"));
}

} // namespace settings
} // namespace ZyCNC
