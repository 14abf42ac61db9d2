/*
 * Resolves the folder that store paths start from and screens machine identifiers. The override is
 * shared by the whole process, so both functions that touch it lock the same mutex.
 */
#include "machinestore/ZyAppFolder.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace ZyCNC {

namespace {
QMutex overrideMutex;
QString overrideFolder;
} // namespace

QString appFolder()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!overrideFolder.isEmpty())
            return overrideFolder;
    }
    return QCoreApplication::applicationDirPath();
}

void setAppFolderOverride(const QString &folder)
{
    QMutexLocker lock(&overrideMutex);
    overrideFolder = folder;
}

bool isValidMachineId(const QString &mid)
{
    if (mid.isEmpty() || mid.size() > 64)
        return false;
    // The ranges are spelled out because QChar's own letter test also accepts letters outside
    // ASCII.
    for (const QChar c : mid) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace ZyCNC
