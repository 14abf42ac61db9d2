#pragma once
#include "machinestore/ZyMachineData.h"
#include <Tarn/CNCTypes.h>
#include <memory>

namespace ZyCNC {

// The two copies between a machine record and the controller's parameter record.
class ZY_RIRARID_EXPORT ZyDataMngr
{
public:
    // The parameter record the page builds before every exchange with the controller.
    static _CNCMachineParams defaultParams();
    // Controller parameters into the record (after a read).
    static void copyMDataToUI(std::shared_ptr<ZyMachineData> record, const _CNCMachineParams *params);
    // Record into the parameter record (before a write); also sets the record's G54 offsets.
    static void copyUIDataToMData(std::shared_ptr<ZyMachineData> record, _CNCMachineParams *params);
};

} // namespace ZyCNC
