#pragma once
#include "machinestore/ZyMachineData.h"
#include <QString>
#include <memory>

namespace ZyCNC {

// Fills a G-code template's placeholders with one machine's values.
class ZY_RIRARID_EXPORT ZyAutoAlignParser
{
public:
    // Empty when nothing usable results.
    QString fillTemplate(const QString &gcodeTemplate, std::shared_ptr<ZyMachineData> record) const;
};

} // namespace ZyCNC
