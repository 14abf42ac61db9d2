#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/GeometryRender.h"

namespace core {

// A filled disc with a rim line of its own colour and width.
class ZY_RENDER_EXPORT CircleGeometry : public Geometry
{
    Q_OBJECT
public:
    // Fewer than 3 slices are taken as 3; the edge width is snapped to the GL line-width grid.
    CircleGeometry(const Point3<float> &center, float radius, const Point3<float> &normal,
                   const Color4<float> &faceColor, int triangleSlice, float thickEdge,
                   const Color4<float> &edgeColor);
    ~CircleGeometry() override;

    // Writing through it regenerates nothing.
    Point3<float> &getCenter() { return m_center; }
    float getRadius() const { return m_radius; }
    float getThickEdge() const { return m_thickEdge; }
    int getTriangleSlice() const { return m_triangleSlice; }
    Color4<float> getColorEdge() const { return m_edgeColor; }
    Point3<float> getNormal() const;

    // Each setter regenerates, also with the stored value.
    void setCenter(const Point3<float> &center);
    void setRadius(float radius);
    void setColorEdge(const Color4<float> &color);
    void setTriangleSlice(int slices);
    void setColorFace(const Color4<float> &color);
    void setNormal(const Point3<float> &normal);
    void setThickEdge(float width);
    void setOpacity(float opacity) override;

protected:
    void generateNet() override;

private:
    int m_triangleSlice;
    Point3<float> m_center;
    float m_radius;
    Color4<float> m_edgeColor;
    float m_thickEdge;
};

// The rim as a line loop, the disc as a triangle fan, each in its own colour.
class ZY_RENDER_EXPORT CircleRender : public GeometryRender
{
public:
    void drawGeometry() override;
};

} // namespace core
