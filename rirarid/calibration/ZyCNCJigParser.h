#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>

namespace ZyCNC {

// The jig-centre file of a machine family. Reading its content belongs to calibration; for now
// the parser only holds the path the factory chose.
class ZY_RIRARID_EXPORT ZyCNCJigParser
{
public:
    // Keeps the path only when it names an existing regular file.
    explicit ZyCNCJigParser(const QString &path);

    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace ZyCNC
