#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/GeometryRender.h"

namespace core {

// A latitude-longitude sphere about the Z axis. With a wrapper scale above 1 it carries one
// white sphere of radius x scale that stands in for it when picking.
class ZY_RENDER_EXPORT SphereGeometry : public Geometry
{
    Q_OBJECT
public:
    SphereGeometry(const Point3<float> &center, float radius, float wrapperScale);
    ~SphereGeometry() override;

    const Point3<float> &getCenter() const { return m_center; }
    float getRadius() const { return m_radius; }
    void getNetDensity(int &slices, int &stacks) const;
    // centre + radius (sin t cos p, sin t sin p, cos t)
    void getPointOnSphere(float theta, float phi, Point3<float> &point) const;

    // Ignored when equal; otherwise the net is rebuilt and a wrapper replaced.
    void setCenter(const Point3<float> &center);
    void setRadius(float radius);
    // Slices below 3 are taken as 3, stacks below 1 as 1. The wrapper keeps its own.
    void setNetDensity(int slices, int stacks);
    // The material's opacity; nothing is rebuilt.
    void setOpacity(float opacity) override;

protected:
    void samplePointsOnSphere();
    void generateNet() override;

private:
    void replaceWrapper();

    Point3<float> m_center;
    float m_radius;
    int m_slices = 10;
    int m_stacks = 10;
    float m_wrapperScale;
};

class ZY_RENDER_EXPORT SphereRender : public GeometryRender
{
public:
    void drawGeometry() override;
};

} // namespace core
