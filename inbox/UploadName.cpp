#include "UploadName.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace Zy3d {
namespace net {

QString UploadName::normalized(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

bool UploadName::isPlainPart(const QString& part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // Qt's file-name encoding turns an unpaired surrogate into "?" or drops it, so the path would
    // name another file than the one checked here: only parts that survive the round trip pass.
    return part.isValidUtf16() && QFile::decodeName(QFile::encodeName(part)) == part;
}

bool UploadName::split(const QString& name, QString* folder, QString* file, QString* why)
{
    const QStringList parts = normalized(name).split(QLatin1Char('/'), Qt::KeepEmptyParts);
    QString reason;
    if (parts.size() != 2)
        reason = QStringLiteral("the name must be one folder and one file name");
    else if (!isPlainPart(parts[0]))
        reason = QStringLiteral("the folder part is not a plain name");
    else if (!isPlainPart(parts[1]))
        reason = QStringLiteral("the file part is not a plain name");
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return false;
    }
    if (folder)
        *folder = parts[0];
    if (file)
        *file = parts[1];
    return true;
}

QString UploadName::pathInside(const QString& cacheDir, const QStringList& parts)
{
    if (parts.isEmpty())
        return QString();
    const QString base = QDir::cleanPath(QDir(cacheDir).absolutePath());
    QString path = base;
    for (const QString& part : parts) {
        if (!isPlainPart(part))
            return QString();
        path += QLatin1Char('/') + part;
        // A link planted inside the cache folder would lead the write or the removal elsewhere.
        if (QFileInfo(path).isSymLink())
            return QString();
    }
    const QString clean = QDir::cleanPath(path);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!clean.startsWith(prefix) || clean.size() == prefix.size())
        return QString();
    return clean;
}

}  // namespace net
}  // namespace Zy3d
