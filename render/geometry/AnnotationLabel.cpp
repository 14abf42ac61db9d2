/*
 * Overwrites just the channels a drawable's parameters give for its label colour, so "1,0" leaves
 * blue and alpha as passed in.
 */
#include "geometry/AnnotationLabel.h"
#include <QStringList>

namespace core {

bool readTextColor(const IPara &para, Color4<float> &color)
{
    if (!para.exist(QStringLiteral("TextColor")))
        return false;
    const QStringList parts = para.value(QStringLiteral("TextColor")).toString().split(QLatin1Char(','));
    for (int i = 0; i < parts.size() && i < 4; ++i)
        color[i] = parts[i].toFloat();
    return true;
}

} // namespace core
