#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QMetaType>
#include <QString>

namespace ZyCNC {

// The job page's snapshot of the running job, sent by value to the panels of a machine page.
struct ZY_RIRARID_EXPORT ZyWorkInfo
{
    float workPosition[5] = {0, 0, 0, 0, 0};    // X, Y, Z, A, B
    float machinePosition[5] = {0, 0, 0, 0, 0}; // X, Y, Z, A, B
    qint32 spindleSpeed = 0;
    qint32 lineCount = 0;
    qint32 currentLine = 0;
    qint32 workingState = 0; // WorkingStatus
    qint32 toolNumber = 0;
    bool needsHome = true;
    QString cycleName;
    double estimatedTime = 0.0; // milliseconds
    qint32 machineState = 0;    // cmCombinedState

    // Registers the type under the names queued connections and string connections use.
    static void registerMetaType();
};

} // namespace ZyCNC

Q_DECLARE_METATYPE(ZyCNC::ZyWorkInfo)
