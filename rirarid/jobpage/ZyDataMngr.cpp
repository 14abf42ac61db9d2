#include "jobpage/ZyDataMngr.h"

namespace ZyCNC {

_CNCMachineParams ZyDataMngr::defaultParams() { return _CNCMachineParams(); }
void ZyDataMngr::copyMDataToUI(std::shared_ptr<ZyMachineData>, const _CNCMachineParams *) {}
void ZyDataMngr::copyUIDataToMData(std::shared_ptr<ZyMachineData>, _CNCMachineParams *) {}

} // namespace ZyCNC
