#pragma once
#include "machinestore/ZyMachineData.h"
#include <QString>
#include <memory>

namespace ZyCNC {

// Fills a G-code template's placeholder words (HOMECODE, RINGX, MACHINEZ, ...) with one machine's
// values. A pure text transformation: reads the record, never writes it, keeps no state.
class ZY_RIRARID_EXPORT ZyAutoAlignParser
{
public:
    ZyAutoAlignParser();
    ~ZyAutoAlignParser();

    // Empty when the record is null.
    QString fillTemplate(const QString &gcodeTemplate, std::shared_ptr<ZyMachineData> record) const;
    // Z to machine zero first, then the other axes one after the other.
    QString getMoveHomeCode(std::shared_ptr<ZyMachineData> record) const;
    // The homing cycle line.
    QString getHomeCode(std::shared_ptr<ZyMachineData> record) const;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
