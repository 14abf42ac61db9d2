/*
 * Derives the socket path from the canonical program folder, so that the suite and the panel reach
 * the same name without exchanging it. The runtime folder is tried first, and the reason against
 * it is kept while the folder in /tmp is tried next. The result holds either a path or a problem,
 * and its folder field is filled in both cases.
 */
#include "PanelSocket.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ZySim {

namespace {

// Empty when the folder is this user's and closed to everyone else; ENOENT in *missing.
QString privateFolderProblem(const QString &folder, bool *missing)
{
    // lstat() describes a symbolic link itself, so a link to a folder is refused as not a folder.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        *missing = errno == ENOENT;
        return folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    *missing = false;
    if (!S_ISDIR(st.st_mode))
        return folder + QStringLiteral(" is not a folder");
    if (st.st_uid != ::geteuid())
        return folder + QStringLiteral(" belongs to another user");
    // Group and other bits must be clear: 0700 passes, 0750 is refused.
    if (st.st_mode & 077)
        return folder + QStringLiteral(" may be opened by other users (mode ") +
               QString::number(st.st_mode & 0777, 8) + QLatin1Char(')');
    return QString();
}

bool fits(const QString &path)
{
    // Counted in encoded bytes, not characters: a non-ASCII name takes more of the 107.
    return QFile::encodeName(path).size() <= kPanelSocketPathMax;
}

} // namespace

PanelSocket panelSocket(const QString &programFolder, const QString &runtimeFolder, bool create)
{
    PanelSocket where;
    where.folder = QFileInfo(programFolder).canonicalFilePath();
    if (where.folder.isEmpty()) {
        where.folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
        where.problem = QStringLiteral("it does not exist");
        return where;
    }
    // 16 hex digits make a name of 27 bytes, which leaves a runtime folder up to 79 bytes besides
    // the slash.
    const QString name = QStringLiteral("ZySimPanel-") +
                         QString::fromLatin1(
                             QCryptographicHash::hash(where.folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    QStringList problems;
    if (!runtimeFolder.isEmpty()) {
        bool missing = false;
        const QString why = QDir::isAbsolutePath(runtimeFolder) ? privateFolderProblem(runtimeFolder, &missing)
                                                                 : runtimeFolder + QStringLiteral(" is not an absolute path");
        const QString path = QDir(runtimeFolder).filePath(name);
        if (why.isEmpty() && fits(path)) {
            where.path = path;
            return where;
        }
        problems << QStringLiteral("XDG_RUNTIME_DIR: ") +
                        (why.isEmpty() ? path + QStringLiteral(" is too long for a socket") : why);
    }
    const QString fallback = QStringLiteral("/tmp/zycnc-") + QString::number(::geteuid());
    bool missing = false;
    QString why;
    // An existing folder is no error here, but it may be someone else's, so it goes through the
    // same check as one just made.
    if (create && ::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST)
        why = fallback + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    else
        why = privateFolderProblem(fallback, &missing);
    // A folder not made yet: no suite has served from it, which the connection then says.
    if (why.isEmpty() || (missing && !create)) {
        where.path = QDir(fallback).filePath(name);
        return where;
    }
    problems << why;
    where.problem = problems.join(QStringLiteral("; "));
    return where;
}

} // namespace ZySim
