#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::Imple::updateRuntime(const _CNCRuntimeCoefs *) {}
bool ZyRIRArid::Imple::isMachineIdle(const _CNCRuntimeCoefs *) const { return false; }
void ZyRIRArid::Imple::showWorkFinished() {}

} // namespace ZyCNC
