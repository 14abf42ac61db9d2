/*
 * Keeps one process-wide folder setting: a non-empty override wins, otherwise the executable's
 * directory is returned.
 */
#include "appconfig/ProgramFolder.h"
#include <QCoreApplication>
#include <QDir>

namespace design {
namespace {
QString &overrideFolder()
{
    // Being local, the string is constructed on first use, even during static initialisation
    // elsewhere.
    static QString folder;
    return folder;
}
} // namespace

QString programFolder()
{
    const QString &folder = overrideFolder();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString &folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

} // namespace design
