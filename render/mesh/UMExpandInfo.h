#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <map>
#include <utility>
#include <vector>

namespace core {

// Optional extra data of a .um file: numbered entries with a centre, a direction, a margin list
// and marked points each.
struct ZY_RENDER_EXPORT UMExpandInfo
{
    int number = 0;
    bool multiple = false;
    std::vector<std::pair<int, int>> units;
    std::map<int, Point3<float>> centers;
    std::map<int, Point3<float>> directions;
    std::map<int, std::vector<int>> margins;
    std::map<int, std::map<int, Point3<float>>> markPoints;
};

} // namespace core
