/*
 * Gives a new record sixteen tool places numbered 1 to 16, matching the default ToolCount.
 */
#include "machinestore/ZyMachineData.h"

namespace ZyCNC {

ZyMachineData::ZyMachineData()
{
    tools.resize(16);
    for (int i = 0; i < 16; ++i)
        tools[i].tId = i + 1;
}

} // namespace ZyCNC
