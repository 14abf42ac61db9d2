/*
 * Declares a geometry that carries a list of points and the settings to draw them with. The values
 * are fixed at construction and can only be read afterwards; the bounding box is computed from the
 * points alone, without regard to point size or scale.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <vector>

namespace core {

// Points drawn in one colour and size: markers laid over a mesh.
class ZY_RENDER_EXPORT PointGeometry : public Geometry
{
    Q_OBJECT
public:
    PointGeometry(const std::vector<Point3<float>> &points, const Color4<float> &color, float pointSize,
                  bool smooth, float scale);
    ~PointGeometry() override;

    const std::vector<Point3<float>> &points() const { return m_points; }
    const Color4<float> &pointColor() const { return m_color; }
    float pointSize() const { return m_pointSize; }
    bool smooth() const { return m_smooth; }
    float scale() const { return m_scale; }

protected:
    Box3<float> computeBoundingBox() override;

private:
    // A copy of the caller's list, so later changes there do not show here.
    std::vector<Point3<float>> m_points;
    Color4<float> m_color;
    float m_pointSize;
    bool m_smooth;
    float m_scale;
};

} // namespace core
