#include "jobpage/ZyRIRAridImple.h"

namespace ZyCNC {

void ZyRIRArid::onErrorEvent(CNCError) {}
void ZyRIRArid::stopOnError() {}
void ZyRIRArid::slotStop() {}
void ZyRIRArid::onDoorEvent(bool) {}
void ZyRIRArid::onAirPressureEvent(bool) {}
void ZyRIRArid::onVacuumEvent(bool) {}
void ZyRIRArid::slotTimeOut() {}
void ZyRIRArid::slotErrorInfo(int) {}

} // namespace ZyCNC
