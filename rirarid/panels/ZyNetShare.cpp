/*
 * Keeps a list of network hosts in an ini file and translates //host/share paths into local
 * folders where those shares are mounted. netShareSettings holds no data: each call opens the file
 * it is given. ZyNetShares works from a snapshot instead, as its constructor reads the gvfs folder
 * and then the mount table into one list. sharesOf and resolve search that list, so a share
 * mounted later is not found by an object that already exists.
 */
#include "panels/ZyNetShare.h"
#include "foundation/ProgramFolder.h"
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

// These strings are the file's format: changing one would leave values in existing files unread.
// QSettings drops the leading slash, so host 0 is the entry IP.0 in the section IPAddr.
const char *const netShareSettings::AccessPathKey = "/AccessPath/Path";
const char *const netShareSettings::HostKeyPrefix = "/IPAddr/IP.";
const char *const netShareSettings::HostCountKey = "/IPNum/Conut";

netShareSettings *netShareSettings::instance()
{
    static netShareSettings accessor; // thread-safe first use; it holds no state
    return &accessor;
}

QString netShareSettings::iniPath() const
{
    return QDir(core::programFolder()).filePath(QStringLiteral("netShare.ini"));
}

namespace {
QString hostKey(int index)
{
    return QString::fromLatin1(netShareSettings::HostKeyPrefix) + QString::number(index);
}
} // namespace

QString netShareSettings::readValue(const QString &filePath, const QString &key) const
{
    // A fresh settings object each time: every call sees what the previous one wrote.
    QSettings ini(filePath, QSettings::IniFormat);
    // A missing key gives an invalid variant and so an empty string, the same answer as for a
    // stored empty value.
    const QVariant value = ini.value(key);
    return value.canConvert<QString>() ? value.toString() : QString();
}

QString netShareSettings::readHost(const QString &filePath, int index) const
{
    return readValue(filePath, hostKey(index));
}

// An index other than -1 selects a host entry and key is ignored; with -1 the key is used.
bool netShareSettings::writeValue(const QString &filePath, const QString &key, const QString &value, int index) const
{
    QSettings ini(filePath, QSettings::IniFormat); // writes through a save file: whole or not at all
    ini.setValue(index != -1 ? hostKey(index) : key, value);
    // Forces the write now; otherwise status() could not yet tell whether it succeeded.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        qWarning() << "netShare.ini could not be written:" << filePath;
        return false;
    }
    return true;
}

// Reads entries from 0 up to the first empty one, without consulting the stored count, so a gap
// ends the list.
QStringList netShareSettings::loadHosts(const QString &filePath, int *read) const
{
    QSettings ini(filePath, QSettings::IniFormat);
    QStringList hosts;
    int index = 0;
    // An entry per index is all a file can hold, so a huge count in the file costs nothing.
    for (;; ++index) {
        const QString host = ini.value(hostKey(index)).toString();
        if (host.isEmpty())
            break;
        if (ZyCNC::isIPv4Host(host))
            hosts << host;
        else
            qWarning() << "netShare.ini: host entry" << index << "is not an IPv4 address and is not listed";
    }
    // Counts rejected entries too: with IP.0 and IP.2 valid, IP.1 malformed and IP.3 absent, two
    // hosts are returned and read is 3.
    if (read)
        *read = index;
    return hosts;
}

bool netShareSettings::storeHost(const QString &filePath, const QString &host) const
{
    bool ok = false;
    int count = readValue(filePath, QString::fromLatin1(HostCountKey)).toInt(&ok);
    // A missing, unreadable or negative count is taken as 0.
    if (!ok || count < 0)
        count = 0;
    // The count is also the next free index: with 3 stored, the host goes to IP.3 and the count
    // becomes 4. The host is written first, so if that fails the count does not move on.
    return writeValue(filePath, QString(), host, count)
        && writeValue(filePath, QString::fromLatin1(HostCountKey), QString::number(count + 1));
}

namespace ZyCNC {

bool isIPv4Host(const QString &host)
{
    // Each number runs from 0 to 255, and leading zeros are accepted. \z also refuses a trailing
    // line feed, which $ would let through. Host names do not match.
    static const QRegularExpression ipv4(QStringLiteral(
        "\\A((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\z"));
    return ipv4.match(host).hasMatch();
}

namespace {
constexpr qint64 MaxMountsBytes = 4 * 1024 * 1024;
constexpr int MaxGvfsEntries = 4096;

// /proc/mounts writes space, tab, line feed and backslash as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash: "My\040Docs" becomes "My Docs", as octal 040
        // is 32. Anything that is not an octal byte, such as \777 (511), is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray octal = field.mid(i + 1, 3);
            bool ok = false;
            const int code = octal.toInt(&ok, 8);
            if (ok && octal.size() == 3 && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    // Decoded once at the end, because the bytes of one UTF-8 character may arrive partly escaped.
    return QString::fromUtf8(out);
}

// Empty parts are dropped, so leading, doubled and trailing slashes do not count: "//nas/docs/"
// gives nas and docs.
QStringList pathParts(const QString &text)
{
    return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

ZyNetShares::ZyNetShares(const QString &gvfsFolder, const QString &mountsFile)
{
    // The order matters: both lookups keep the first of equal matches, so a gvfs mount wins over a
    // kernel mount of the same share.
    readGvfs(gvfsFolder.isEmpty() ? defaultGvfsFolder() : gvfsFolder);
    readMounts(mountsFile.isEmpty() ? defaultMountsFile() : mountsFile);
}

QString ZyNetShares::defaultGvfsFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(QStringLiteral("gvfs"));
}

QString ZyNetShares::defaultMountsFile()
{
    return QStringLiteral("/proc/mounts");
}

void ZyNetShares::readGvfs(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const QString prefix = QStringLiteral("smb-share:");
    for (int i = 0; i < names.size() && i < MaxGvfsEntries; ++i) {
        const QString &name = names[i];
        if (!name.startsWith(prefix))
            continue;
        ZyNetShare share;
        // A folder named "smb-share:server=nas,share=docs" gives host nas and share docs.
        // Splitting comes before percent decoding, so an encoded comma or equals sign stays inside
        // its value.
        for (const QString &pair : name.mid(prefix.size()).split(QLatin1Char(','))) {
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString key = pair.left(eq);
            const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
            if (key == QLatin1String("server"))
                share.host = value;
            else if (key == QLatin1String("share"))
                share.share = value;
        }
        // Requires a host and a share name of exactly one part; a decoded name such as "a/b" is
        // dropped.
        if (share.host.isEmpty() || pathParts(share.share).size() != 1)
            continue;
        // The name goes in undecoded, as that is what the folder is called on disk.
        share.mountPath = QDir(folder).filePath(name);
        m_shares << share;
    }
}

void ZyNetShares::readMounts(const QString &file)
{
    QFile mounts(file);
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    // /proc files report no size: read to a bound instead of trusting size().
    const QByteArray text = mounts.read(MaxMountsBytes);
    for (const QByteArray &line : text.split('\n')) {
        // The fields are source, mount point and type. Splitting at spaces works because spaces
        // within a field are still escaped here.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const QByteArray type = fields[2];
        if (type != "cifs" && type != "smb3")
            continue;
        // Unescape first: the escapes themselves begin with a backslash, which the replacement
        // would turn into a slash.
        const QString source = unescapeMountField(fields[0]).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!source.startsWith(QLatin1String("//")))
            continue;
        const QStringList parts = pathParts(source);
        if (parts.size() < 2)
            continue;
        ZyNetShare share;
        share.host = parts[0];
        // A mounted subfolder stays part of the share: "//nas/docs/plans" gives "docs/plans",
        // which resolve matches part by part.
        share.share = parts.mid(1).join(QLatin1Char('/'));
        share.mountPath = unescapeMountField(fields[1]);
        // Avoids a double slash when resolve joins the rest of a path; the root "/" is kept whole.
        if (share.mountPath.size() > 1 && share.mountPath.endsWith(QLatin1Char('/')))
            share.mountPath.chop(1);
        m_shares << share;
    }
}

QVector<ZyNetShare> ZyNetShares::sharesOf(const QString &host) const
{
    QVector<ZyNetShare> found;
    for (const ZyNetShare &share : m_shares) {
        // Mounts of a subfolder are left out, since "docs/plans" is not the name of a share.
        if (share.host.compare(host, Qt::CaseInsensitive) != 0 || share.share.contains(QLatin1Char('/')))
            continue;
        const bool seen = std::any_of(found.cbegin(), found.cend(), [&](const ZyNetShare &s) {
            return s.share.compare(share.share, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            found << share;
    }
    std::sort(found.begin(), found.end(), [](const ZyNetShare &a, const ZyNetShare &b) {
        return a.share.compare(b.share, Qt::CaseInsensitive) < 0;
    });
    return found;
}

// Sets network for a path that starts with two slashes or backslashes, and hostRoot when it names
// just the host. localPath is filled only when a mounted share covers the path.
ZyNetShares::Resolved ZyNetShares::resolve(const QString &path) const
{
    Resolved r;
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1String("//")))
        return r;
    r.network = true;
    const QStringList parts = pathParts(p);
    if (parts.isEmpty())
        return r;
    r.host = parts[0];
    const QStringList rest = parts.mid(1);
    if (rest.isEmpty()) {
        r.hostRoot = true;
        return r;
    }
    // "." and ".." would leave the share while the path still names it.
    for (const QString &part : rest)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return r;
    const ZyNetShare *best = nullptr;
    int bestDepth = 0;
    for (const ZyNetShare &share : m_shares) {
        if (share.host.compare(r.host, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList shareParts = pathParts(share.share);
        // Takes the deepest mount, and the size check keeps rest[i] in range. With docs and
        // docs/plans both mounted, //nas/docs/plans/a.nc uses the second. Comparing whole parts
        // keeps docs from matching docs2.
        if (shareParts.isEmpty() || shareParts.size() > rest.size() || shareParts.size() <= bestDepth)
            continue;
        bool match = true;
        for (int i = 0; i < shareParts.size() && match; ++i)
            match = shareParts[i].compare(rest[i], Qt::CaseInsensitive) == 0;
        if (match) {
            best = &share;
            bestDepth = shareParts.size();
        }
    }
    if (!best)
        return r;
    QStringList local{best->mountPath};
    // Appends what lies below the share, in the case it was given: mount path /mnt/plans and the
    // remaining part a.nc give /mnt/plans/a.nc.
    local += rest.mid(bestDepth);
    r.localPath = local.join(QLatin1Char('/'));
    return r;
}

QString ZyNetShares::localPath(const QString &path) const
{
    const Resolved r = resolve(path);
    // A local path comes back untouched. An empty result for a network path means that no mount
    // covers it, so callers must check for it.
    return r.network ? r.localPath : path;
}

} // namespace ZyCNC
