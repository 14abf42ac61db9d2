/*
 * Builds a throwaway program folder and makes it the current one for as long as the object lives.
 * The constructor creates the subfolders, remembers the folder in force and switches over; the
 * destructor switches back. Tests then fill it with copyResource() and writeFile(), whose relative
 * paths are resolved against the temporary folder.
 */
#include "zytest/TempProgramFolder.h"
#include "foundation/ProgramFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace zytest {

bool copyTree(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (!source.exists())
        return false;
    if (source.isFile()) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::copy() refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(to);
        return QFile::copy(from, to);
    }
    if (!QDir().mkpath(to))
        return false;
    // Without Hidden, dot files would be left out; without NoDotAndDotDot the recursion would
    // enter the folder itself and its parent.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        // The first failure ends the copy, and what was copied before it stays in place.
        if (!copyTree(it.filePath(), QDir(to).filePath(it.fileName())))
            return false;
    }
    return true;
}

TempProgramFolder::TempProgramFolder()
{
    if (m_dir.isValid()) {
        for (const char *sub : {"Resource", "Temp", "config", "dmp", "ZyCamNC"})
            QDir(m_dir.path()).mkpath(sub);
    }
    m_previous = core::programFolder();
    if (m_previous == QCoreApplication::applicationDirPath())
        m_previous.clear();
    core::setProgramFolder(m_dir.path());
}

TempProgramFolder::~TempProgramFolder()
{
    // Runs before m_dir is destroyed, so the program folder is switched back before the temporary
    // one is removed.
    core::setProgramFolder(m_previous);
}

bool TempProgramFolder::isValid() const
{
    return m_dir.isValid();
}

QString TempProgramFolder::path() const
{
    return m_dir.path();
}

QString TempProgramFolder::filePath(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

QString TempProgramFolder::builtProgramFolder()
{
    const QString env = qEnvironmentVariable("ZY_BIN_DIR");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../bin");
}

bool TempProgramFolder::copyResource(const QString &relative)
{
    return copyTree(QDir(builtProgramFolder()).filePath(relative), filePath(relative));
}

bool TempProgramFolder::writeFile(const QString &relative, const QByteArray &bytes)
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    // A short write counts as a failure too.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray TempProgramFolder::readFile(const QString &relative) const
{
    QFile f(filePath(relative));
    // A file that cannot be opened and an empty file both give an empty array; exists() tells a
    // missing one apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TempProgramFolder::exists(const QString &relative) const
{
    return QFileInfo::exists(filePath(relative));
}

} // namespace zytest
