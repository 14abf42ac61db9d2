#include "calibration/ZyCNCJigParser.h"

#include <QFileInfo>

namespace ZyCNC {

ZyCNCJigParser::ZyCNCJigParser(const QString &path)
{
    if (QFileInfo(path).isFile())
        m_path = path;
}

} // namespace ZyCNC
