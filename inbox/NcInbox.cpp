/*
 * Defines the exported class's defaulted members and looks up the inbox port from the environment
 * afresh on each call.
 */
#include "NcInbox.h"

NcInbox::NcInbox() = default;
NcInbox::NcInbox(const NcInbox&) = default;
NcInbox::~NcInbox() = default;
NcInbox& NcInbox::operator=(const NcInbox&) = default;

namespace Zy3d {
namespace net {

quint16 configuredInboxPort()
{
    if (qEnvironmentVariableIsEmpty(kInboxPortVariable))
        return kDefaultInboxPort;
    bool ok = false;
    const uint port = qEnvironmentVariable(kInboxPortVariable).trimmed().toUInt(&ok);
    // Zero is refused because listening on port 0 would pick an arbitrary free port.
    if (ok && port >= 1 && port <= 65535)
        return quint16(port);
    qCWarning(lcInbox, "%s is not a port number: the inbox listens on %u", kInboxPortVariable,
              uint(kDefaultInboxPort));
    return kDefaultInboxPort;
}

}  // namespace net
}  // namespace Zy3d
