#pragma once
// The one place the inbox takes its waits from, so tests can shorten them.
#include "NcInboxGlobal.h"

namespace Zy3d {
namespace net {
namespace timing {

// A client silent this long in the middle of an upload is dropped.
constexpr int kDefaultUploadIdleTimeoutMs = 60000;

NCINBOX_EXPORT int uploadIdleTimeoutMs();
// ms <= 0 restores the default.
NCINBOX_EXPORT void setUploadIdleTimeoutMs(int ms);

}  // namespace timing
}  // namespace net
}  // namespace Zy3d
