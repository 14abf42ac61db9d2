/*
 * Turns the [Inbox] group of an INI file into settings, starting from the defaults so that an
 * absent file or size key leaves them in place.
 */
#include "InboxSettings.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace Zy3d {
namespace net {

namespace {

// Large enough for any disk, small enough that the byte count cannot overflow.
constexpr qint64 kMaxMiB = qint64(1) << 40;

// The fallback is in bytes but the file counts MiB, so 2048 in the file returns 2147483648. Zero
// is accepted; text, a negative number or one above the bound logs a warning and gives the
// fallback.
qint64 readMiB(const QSettings& settings, const char* key, qint64 fallback)
{
    const QVariant v = settings.value(QLatin1String(key));
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 mib = v.toString().trimmed().toLongLong(&ok);
    if (!ok || mib < 0 || mib > kMaxMiB) {
        qCWarning(lcInbox, "inbox setting %s is not a size in MiB; %lld MiB is used", key,
                  static_cast<long long>(fallback / kMiB));
        return fallback;
    }
    return mib * kMiB;
}

}  // namespace

InboxSettings InboxSettings::read(const QString& iniFile)
{
    InboxSettings out;
    if (!QFileInfo(iniFile).isFile())
        return out;
    QSettings settings(iniFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Inbox"));
    out.listenAddress = settings.value(QStringLiteral("ListenAddress")).toString().trimmed();
    // QSettings gives a comma-separated value as a list already.
    for (const QString& entry : settings.value(QStringLiteral("AllowedPeers")).toStringList()) {
        // A quoted value such as "a, b" arrives as one string with its comma, so each entry is
        // split again.
        for (const QString& part : entry.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!part.trimmed().isEmpty())
                out.allowedPeers << part.trimmed();
        }
    }
    out.freeDiskReserve = readMiB(settings, "FreeDiskReserveMiB", kDefaultFreeDiskReserve);
    out.maxTotal = readMiB(settings, "MaxTotalMiB", kDefaultMaxInboxTotal);
    return out;
}

}  // namespace net
}  // namespace Zy3d
