/*
 * Reads and writes a record through the shared field routines, passing them this object's XML
 * document, its path and the backup's field count.
 */
#include "machinestore/ZyBackConfig.h"

#include "machinestore/ZyMachineFields.h"

namespace ZyCNC {

class ZyBackConfig::Imple
{
public:
    Imple(const QString &p, ZyBackConfig &o) : path(p), owner(o) {}
    QString path;
    ZyBackConfig &owner;
};

ZyBackConfig::ZyBackConfig(const QString &path) : d(std::make_shared<Imple>(path, *this)) {}

ZyBackConfig::~ZyBackConfig() = default;

bool ZyBackConfig::getMachines(std::shared_ptr<ZyMachineData> record)
{
    // loadRecord needs somewhere to put the machine element; it is dropped here because only the
    // record matters.
    QDomElement machine;
    return record
           && fields::loadRecord(*this, d->path, *record, fields::kBackupFieldCount,
                                 "ZyCNC::ZyBackConfig::getMachines", machine);
}

bool ZyBackConfig::saveMachine(std::shared_ptr<ZyMachineData> record)
{
    return record && fields::storeRecord(*this, d->path, *record, fields::kBackupFieldCount, false);
}

} // namespace ZyCNC
