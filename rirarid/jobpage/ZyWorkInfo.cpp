#include "jobpage/ZyWorkInfo.h"

namespace ZyCNC {

void ZyWorkInfo::registerMetaType()
{
    qRegisterMetaType<ZyWorkInfo>("ZyWorkInfo");
    qRegisterMetaType<ZyWorkInfo>("ZyCNC::ZyWorkInfo");
}

namespace {
// Registered with the library, so string connections find the type before any panel exists.
const int registered = (ZyWorkInfo::registerMetaType(), 0);
} // namespace

} // namespace ZyCNC
