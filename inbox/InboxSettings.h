#pragma once
// What the machine's owner may set for the inbox, in the group [Inbox] of an INI file:
//   ListenAddress       the address to listen on; empty or missing: every IPv4 interface
//   AllowedPeers        addresses or networks (192.168.1.20, 192.168.1.0/24) that may connect,
//                       separated by commas; empty or missing: any peer
//   FreeDiskReserveMiB  free disk space that must remain after a file is stored
//   MaxTotalMiB         the most the inbox folder may hold
// A value that cannot be read is logged and its default used.
#include "NcInboxGlobal.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Zy3d {
namespace net {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kDefaultFreeDiskReserve = 2048 * kMiB;
constexpr qint64 kDefaultMaxInboxTotal = 10240 * kMiB;

struct NCINBOX_EXPORT InboxSettings
{
    QString listenAddress;
    QStringList allowedPeers;
    qint64 freeDiskReserve = kDefaultFreeDiskReserve;
    qint64 maxTotal = kDefaultMaxInboxTotal;

    // The settings of the file; the defaults where it or a value is missing.
    static InboxSettings read(const QString& iniFile);
};

}  // namespace net
}  // namespace Zy3d
