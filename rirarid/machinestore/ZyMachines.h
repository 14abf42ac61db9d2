#pragma once
#include "machinestore/ZyMachineData.h"
#include <memory>
#include <vector>

namespace ZyCNC {

// Gateway between machine records and their files under the program folder:
// config/machines/<MID>.config and the history backup config/HistoryData/<MID>.config.
// Keeps no state; make one for an operation and drop it. A record whose MID is not a plain
// name (see isValidMachineId) is never turned into a path.
class ZY_RIRARID_EXPORT ZyMachines
{
public:
    ZyMachines();
    ~ZyMachines();

    // Appends one new record per machine file of config/machines; always true.
    bool loadMachines(std::vector<std::shared_ptr<ZyMachineData>> &machines);
    // Reads the record's machine file back into it; false for an unusable MID or no file.
    bool importMachine(std::shared_ptr<ZyMachineData> record);
    // Writes the machine file, then a backup unless one exists. false when the machine file
    // could not be written.
    bool saveMachine(std::shared_ptr<ZyMachineData> record);
    // Writes the history backup unless one exists and overwrite is false. true when the backup
    // was written or was kept as asked; false when it could not be written.
    bool backupMachine(std::shared_ptr<ZyMachineData> record, bool &overwrite);
    // Reads the history backup's fields into the record when a backup exists.
    bool recoverMachine(std::shared_ptr<ZyMachineData> record);

    static QString machineFolder();
    static QString historyFolder();

private:
    Q_DISABLE_COPY(ZyMachines)
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
