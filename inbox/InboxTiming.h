#pragma once
// The one place the inbox takes its waits from, so tests can shorten them.
#include "NcInboxGlobal.h"

namespace Zy3d {
namespace net {
namespace timing {

// A client that sends nothing this long, inside an upload or between uploads, is dropped; so is
// an unfinished upload when the connection moved fewer than kMinUploadBytesPerSecond on average
// over this long since its last complete file (or its start). Either way a peer that completes
// nothing keeps the slot for the time-out and a quarter at most.
constexpr int kDefaultUploadIdleTimeoutMs = 60000;
constexpr qint64 kMinUploadBytesPerSecond = 1024;

NCINBOX_EXPORT int uploadIdleTimeoutMs();
// ms <= 0 restores the default.
NCINBOX_EXPORT void setUploadIdleTimeoutMs(int ms);

}  // namespace timing
}  // namespace net
}  // namespace Zy3d
