#pragma once
#include "machinestore/ZyCNCXml.h"
#include "machinestore/ZyMachineData.h"
#include <memory>

namespace ZyCNC {

// The history backup config/HistoryData/<MID>.config: the first 28 elements of the machine
// configuration file (identity, calibration, geometry, tool change), without tools.
class ZY_RIRARID_EXPORT ZyBackConfig : public ZyCNCXml
{
public:
    explicit ZyBackConfig(const QString &path);
    ~ZyBackConfig() override;

    bool getMachines(std::shared_ptr<ZyMachineData> record);
    // Replaces the file at once; false when it could not be written (the former file stays).
    bool saveMachine(std::shared_ptr<ZyMachineData> record);

private:
    Q_DISABLE_COPY(ZyBackConfig)
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
