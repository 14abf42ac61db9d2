#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/GeometryRender.h"

namespace core {

// A closed cylinder, a cup open at the top, or an open tube.
class ZY_RENDER_EXPORT CylinderGeometry : public Geometry
{
    Q_OBJECT
public:
    enum CYLINDER_TYPE { CLOSED_CYLINDER = 0, CUP_CYLINDER = 1, TUBE_CYLINDER = 2 };

    // From start to end, closed.
    CylinderGeometry(const Point3<float> &start, const Point3<float> &end, float radius);
    CylinderGeometry(const Point3<float> &center, const Point3<float> &axis, float radius, float height,
                     CYLINDER_TYPE type);
    ~CylinderGeometry() override;

    const Point3<float> &getCenter() const { return m_center; }
    const Point3<float> &getAxis() const { return m_axis; }
    float getRadius() const { return m_radius; }
    float height() const { return m_height; }
    CYLINDER_TYPE getCylinderType() const { return m_type; }
    void getNetDensity(int &slices, int &capRows, int &sideRows) const;
    std::vector<Point3<float>> &getRidgeNormalList() { return m_ridgeNormals; }
    void getPointOnCylinder(float angle, float h, float r, Point3<float> &point) const;

    // These four regenerate only on a changed value.
    void setCenter(const Point3<float> &center);
    void setAxis(const Point3<float> &axis);
    void setRadius(float radius);
    void setHeight(float height);
    // Slices below 3 are taken as 3, rows below 1 as 1.
    void setNetDensity(int slices, int capRows, int sideRows);
    void setCylinderType(CYLINDER_TYPE type);
    // The material's opacity; nothing is rebuilt.
    void setOpacity(float opacity) override;

protected:
    void sampleOnClosedCylinder();
    void sampleOnCupCylinder();
    void sampleOnTubeCylinder();
    void generateNet() override;

private:
    // Bottom cap rows, side rows (the top rim too when asked), top cap rows.
    void sample(bool bottomCap, bool topRim, bool topCap);

    Point3<float> m_center;
    float m_radius;
    Point3<float> m_axis;
    float m_height;
    int m_slices = 10;
    int m_capRows = 1;
    int m_sideRows = 1;
    CYLINDER_TYPE m_type;
    std::vector<Point3<float>> m_ridgeNormals;
};

class ZY_RENDER_EXPORT CylinderRender : public GeometryRender
{
public:
    void drawGeometry() override;
};

} // namespace core
