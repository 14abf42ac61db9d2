/*
 * Decides whether a machine identifier is plain enough for a file name, and turns refused ones
 * into escaped text for the log.
 */
#include "machinestore/ZyMachineId.h"

namespace ZyCNC {

bool isValidMachineId(const QString &mid)
{
    if (mid.isEmpty() || mid.size() > 64)
        return false;
    // Compares against ASCII ranges because QChar's own letter test would also accept letters such
    // as é. Dots and slashes fail, so an identifier cannot add a suffix or a folder.
    for (const QChar c : mid) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString loggableMachineId(const QString &mid)
{
    QString out;
    for (const QChar c : mid.left(80)) {
        const ushort u = c.unicode();
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u >= 0x20 && u < 0x7f)
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace ZyCNC
