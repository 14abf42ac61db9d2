#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/DrawableRender.h"
#include <vector>

namespace core {

// Round GL points of one colour and size; with the wrapper flag one sphere per point stands in
// for it when picking.
class ZY_RENDER_EXPORT PointGeometry : public Geometry
{
    Q_OBJECT
public:
    PointGeometry(const Point3<float> &point, const Color4<float> &color, float pointSize, bool hasWrapper,
                  float wrapperRadius);
    PointGeometry(const std::vector<Point3<float>> &points, const Color4<float> &color, float pointSize,
                  bool hasWrapper, float wrapperRadius);
    ~PointGeometry() override;

    const std::vector<Point3<float>> &points() const { return getVertexArray(); }
    Color4<float> pointColor() const { return getFrontColor(); }
    float pointSize() const { return m_pointSize; }
    float wrapperRadius() const { return m_wrapperRadius; }

private:
    void init(const Color4<float> &color);

    float m_wrapperRadius;
    float m_pointSize;
};

// The points drawn unlit, a little nearer than coincident surfaces.
class ZY_RENDER_EXPORT PointRender : public DrawableRender
{
public:
    PointRender();
    bool render(RenderInfo *info) override;
};

} // namespace core
