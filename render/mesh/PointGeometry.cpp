/*
 * Stores the marker points with their drawing settings and computes the box around them.
 */
#include "mesh/PointGeometry.h"

namespace core {

PointGeometry::PointGeometry(const std::vector<Point3<float>> &points, const Color4<float> &color,
                             float pointSize, bool smooth, float scale)
    : m_points(points), m_color(color), m_pointSize(pointSize), m_smooth(smooth), m_scale(scale)
{
    addPara("ClassName", QString("PointGeometry"));
}

PointGeometry::~PointGeometry() = default;

Box3<float> PointGeometry::computeBoundingBox()
{
    // Without points the box is returned just as its default constructor made it.
    Box3<float> box;
    for (const Point3<float> &p : m_points)
        box.add(p);
    return box;
}

} // namespace core
