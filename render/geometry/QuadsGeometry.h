#pragma once
#include "foundation/RenderExport.h"
#include "geometry/Geometry.h"
#include "renderers/DrawableRender.h"

namespace core {

// Free-form quads in one flat colour, filled by the caller vertex by vertex.
class ZY_RENDER_EXPORT QuadsGeometry : public Geometry
{
    Q_OBJECT
public:
    enum QuadsType { QUADS = 7, QUAD_STRIP = 8 };

    explicit QuadsGeometry(QuadsType type = QUADS);
    ~QuadsGeometry() override;

    // Refreshes bounds and drawing.
    void addVertex(const Point3<float> &point);
    // Indices show after the next refresh.
    void addElement(int index);
    void addElement(int a, int b, int c, int d);
    // The front colour with this alpha.
    void setOpacity(float opacity) override;
};

// Triangles (or any primitive of the stored type) in one flat colour.
class ZY_RENDER_EXPORT TriangleGeometry : public Geometry
{
    Q_OBJECT
public:
    enum TriangleType { TRIANGLES = 4 };

    explicit TriangleGeometry(int type = TRIANGLES);
    ~TriangleGeometry() override;

    void addVertex(const Point3<float> &point);
    void addElement(int a, int b, int c);
    void setOpacity(float opacity) override;
};

class ZY_RENDER_EXPORT QuadsRender : public DrawableRender
{
public:
    QuadsRender();
    bool render(RenderInfo *info) override;
};

class ZY_RENDER_EXPORT TriangleRender : public DrawableRender
{
public:
    TriangleRender();
    bool render(RenderInfo *info) override;
};

} // namespace core
