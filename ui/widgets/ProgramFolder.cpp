/*
 * Returns the application's directory unless a non-empty override is set; setProgramFolder keeps
 * that override in one process-wide string.
 */
#include "ProgramFolder.h"
#include <QCoreApplication>

namespace ZyUI {
namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    const QString &f = overrideFolder();
    return f.isEmpty() ? QCoreApplication::applicationDirPath() : f;
}

void setProgramFolder(const QString &folder)
{
    overrideFolder() = folder;
}

} // namespace ZyUI
