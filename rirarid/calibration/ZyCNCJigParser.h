#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>
#include <memory>

namespace ZyCNC {

// The allowed ranges of the jig centre of one kind of machine (limits inclusive).
struct ZY_RIRARID_EXPORT JigCenterData
{
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    float minZ = 0.0f;
    float maxZ = 0.0f;

    // A value that is not a number is never inside.
    bool isInRange(float x, float y, float z) const;
};

// Reads a jig-centre file (JSON: "JigX", "JigY", "JigZ" objects with "min" and "max" numbers).
class ZY_RIRARID_EXPORT ZyCNCJigParser
{
public:
    // Larger files are not read; jig-centre files are a few hundred bytes.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // Keeps the path only when it names an existing regular file.
    explicit ZyCNCJigParser(const QString &path);
    ~ZyCNCJigParser();

    QString path() const;
    // Read afresh on every call; null when the file is missing, unreadable, not JSON or holds a
    // member of the wrong type.
    std::shared_ptr<JigCenterData> getJigData() const;
    // Why the last getJigData gave null (empty after a successful read).
    QString lastError() const;

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

} // namespace ZyCNC
