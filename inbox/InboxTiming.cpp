/*
 * Defines the inbox's log category, its fixed upload reply and its adjustable idle time-out.
 */
#include "InboxTiming.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcInbox, "zy.inbox")

namespace Zy3d {
namespace net {

QByteArray uploadReply()
{
    static const char bytes[] = {0, 0, 0, 4, '2', '0', '0', 0};
    // The explicit size matters: the first byte is zero, so a C-string copy would be empty.
    return QByteArray(bytes, sizeof bytes);
}

namespace timing {
namespace {
std::atomic<int> idleTimeoutMs{kDefaultUploadIdleTimeoutMs};
}

int uploadIdleTimeoutMs()
{
    return idleTimeoutMs.load();
}

void setUploadIdleTimeoutMs(int ms)
{
    idleTimeoutMs.store(ms > 0 ? ms : kDefaultUploadIdleTimeoutMs);
}

}  // namespace timing
}  // namespace net
}  // namespace Zy3d
