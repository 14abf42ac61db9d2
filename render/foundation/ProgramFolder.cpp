/*
 * Builds paths from a program folder, which is a mutex-guarded override or else the running
 * application's directory. For shared files it can fall back to the folder of the library that
 * contains this code, found from a function's own address.
 */
#include "foundation/ProgramFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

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
    // QDir::filePath returns an absolute argument unchanged.
    return QDir(programFolder()).filePath(relative);
}

void setProgramFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_override = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString toolkitFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&toolkitFolder), &info) == 0 || !info.dli_fname)
        return QString();
    // canonicalFilePath follows symbolic links, so a linked library leads to the folder of the
    // real file.
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath()).absolutePath();
}

QString sharedFilePath(const QString &relative)
{
    const QString own = programPath(relative);
    bool chosen = false;
    {
        // The lock covers only this read: programPath locks the same non-recursive mutex through
        // programFolder, so holding it across the next calls would deadlock.
        QMutexLocker lock(&g_mutex);
        chosen = !g_override.isEmpty();
    }
    // A program folder set on purpose, or laid out as the suite's (it has the path's first folder),
    // keeps its own files.
    if (chosen || QFileInfo::exists(own) || QFileInfo::exists(programPath(relative.section(QLatin1Char('/'), 0, 0))))
        return own;
    const QString toolkit = toolkitFolder();
    const QString beside = toolkit.isEmpty() ? QString() : QDir(toolkit).filePath(relative);
    if (!beside.isEmpty() && QFileInfo::exists(beside))
        return beside;
    qWarning("%s is missing: neither %s nor %s exists", qPrintable(relative), qPrintable(own),
             beside.isEmpty() ? "the toolkit's folder" : qPrintable(beside));
    return own;
}

} // namespace core
