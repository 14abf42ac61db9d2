#include "foundation/ProgramFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace core {

namespace {
QMutex g_mutex;
QString g_override;
} // namespace

QString programFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    return QCoreApplication::applicationDirPath();
}

QString programPath(const QString &relative)
{
    return QDir(programFolder()).filePath(relative);
}

void setProgramFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_override = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

} // namespace core
