#include "calibration/ZyAutoAlignParser.h"

namespace ZyCNC {

QString ZyAutoAlignParser::fillTemplate(const QString &gcodeTemplate, std::shared_ptr<ZyMachineData> record) const
{
    if (!record)
        return QString();
    return gcodeTemplate.trimmed().isEmpty() ? QString() : gcodeTemplate;
}

} // namespace ZyCNC
