#pragma once
#include "machinestore/ZyCNCXml.h"
#include "machinestore/ZyMachineData.h"
#include <memory>

namespace ZyCNC {

// The machine configuration file config/machines/<MID>.config: one element per record field
// under ROOT/Machine, the value in the attribute "va", the rack places under ToolCount.
class ZY_RIRARID_EXPORT ZyMachineConfig : public ZyCNCXml
{
public:
    explicit ZyMachineConfig(const QString &path);
    ~ZyMachineConfig() override;

    // Fills the record from the file; false when the file is missing or unreadable (the record
    // is then untouched).
    bool getMachines(std::shared_ptr<ZyMachineData> record);
    // Writes the whole record; the file is replaced at once, never left half-written.
    // false when nothing could be written (the former file is unchanged).
    bool saveMachine(std::shared_ptr<ZyMachineData> record);
    // Updates the lastFile element in place.
    bool saveLastFile(std::shared_ptr<ZyMachineData> record);
    // Updates lastFile, lastLine and disNePressureDectection in place.
    bool saveLastJob(std::shared_ptr<ZyMachineData> record);

private:
    Q_DISABLE_COPY(ZyMachineConfig)
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
