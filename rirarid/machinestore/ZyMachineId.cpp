#include "machinestore/ZyMachineId.h"

namespace ZyCNC {

bool isValidMachineId(const QString &mid)
{
    if (mid.isEmpty() || mid.size() > 64)
        return false;
    for (const QChar c : mid) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace ZyCNC
