#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>
#include <QStringList>
#include <QVector>

// The file dialog's memory across runs: the folder it showed last and the IPv4 hosts whose
// shares were opened by typing their path, in netShare.ini in the program folder.
class ZY_RIRARID_EXPORT netShareSettings
{
public:
    static netShareSettings *instance();

    static const char *const AccessPathKey; // "/AccessPath/Path"
    static const char *const HostKeyPrefix; // "/IPAddr/IP."
    static const char *const HostCountKey;  // "/IPNum/Conut"

    QString iniPath() const;
    // Empty when the key is missing.
    QString readValue(const QString &filePath, const QString &key) const;
    QString readHost(const QString &filePath, int index) const;
    // index != -1: the value goes under the host key of that index and key is ignored.
    // Returns false when the file could not be written.
    bool writeValue(const QString &filePath, const QString &key, const QString &value, int index = -1) const;

    // Hosts from index 0 up to the first missing or empty entry. Only entries of the IPv4 form
    // the dialog stores are returned; others stay in the file, are logged and skipped. *read gets
    // the number of entries read, skipped ones included, since they hold their indexes.
    QStringList loadHosts(const QString &filePath, int *read) const;
    // The stored count (missing or not a number: 0) becomes the new host's index.
    bool storeHost(const QString &filePath, const QString &host) const;

private:
    netShareSettings() = default;
};

namespace ZyCNC {

// Four dot-separated numbers, each 0 to 255.
ZY_RIRARID_EXPORT bool isIPv4Host(const QString &host);

// SMB shares mounted on this computer. The dialog mounts nothing: a share is reachable only when
// the desktop (gvfs, under the user's runtime folder) or the system (a CIFS mount) mounted it.
struct ZY_RIRARID_EXPORT ZyNetShare
{
    QString host;      // as the mount names it
    QString share;
    QString mountPath; // local folder, no trailing slash
};

class ZY_RIRARID_EXPORT ZyNetShares
{
public:
    // Empty texts: the defaults, <runtime folder>/gvfs and /proc/mounts.
    ZyNetShares(const QString &gvfsFolder = QString(), const QString &mountsFile = QString());

    QVector<ZyNetShare> shares() const { return m_shares; }
    // The shares of one host (compared without case), in name order ignoring case.
    QVector<ZyNetShare> sharesOf(const QString &host) const;

    // "//host/share/rest" or "\\host\share\rest" read as the local path under that share's mount.
    struct Resolved
    {
        bool network = false;  // the path names a host
        bool hostRoot = false; // only the host: its shares are the folder's entries
        QString host;
        QString localPath;     // empty when the share is not mounted
    };
    Resolved resolve(const QString &path) const;
    // The local form of a path: network paths through their mount, others unchanged.
    QString localPath(const QString &path) const;

    static QString defaultGvfsFolder();
    static QString defaultMountsFile();

private:
    void readGvfs(const QString &folder);
    void readMounts(const QString &file);

    QVector<ZyNetShare> m_shares;
};

} // namespace ZyCNC
