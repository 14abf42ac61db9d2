#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/GeometryRender.h"

namespace core {

// A cone on a base that is flat (ratio 0), hollowed (0 < ratio) or bulged (ratio < 0).
class ZY_RENDER_EXPORT ConeGeometry : public Geometry
{
    Q_OBJECT
public:
    ConeGeometry(const Point3<float> &center, const Point3<float> &axis, float radius, float height, float ratio);
    ~ConeGeometry() override;

    const Point3<float> &getCenter() const { return m_center; }
    const Point3<float> &getAxis() const { return m_axis; }
    float getRadius() const { return m_radius; }
    float height() const { return m_height; }
    float getRatio() const { return m_ratio; }
    void getNetDensity(int &slices, int &innerRows, int &outerRows) const;
    std::vector<Point3<float>> &getRidgeNormalList() { return m_ridgeNormals; }
    void getPointOnCone(float angle, float h, float r, Point3<float> &point) const;

    // These four regenerate only on a changed value.
    void setCenter(const Point3<float> &center);
    void setAxis(const Point3<float> &axis);
    void setRadius(float radius);
    void setHeight(float height);
    // Slices below 3 are taken as 3, rows below 1 as 1.
    void setNetDensity(int slices, int innerRows, int outerRows);
    void setRatio(float ratio);
    // The material's opacity; nothing is rebuilt.
    void setOpacity(float opacity) override;

protected:
    void sampleOnCone();
    void generateNet() override;

private:
    Point3<float> m_center;
    float m_radius;
    Point3<float> m_axis;
    float m_height;
    int m_slices = 10;
    int m_innerRows = 1;
    int m_outerRows = 1;
    float m_ratio;
    std::vector<Point3<float>> m_ridgeNormals;
};

class ZY_RENDER_EXPORT ConeRender : public GeometryRender
{
public:
    void drawGeometry() override;
};

} // namespace core
