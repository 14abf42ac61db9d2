#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "renderers/DrawableRender.h"
#include <utility>
#include <vector>

namespace core {

// The render object of the primitive geometries: cached in a display list, drawn by the
// subclass in immediate mode.
class ZY_RENDER_EXPORT GeometryRender : public DrawableRender
{
public:
    GeometryRender();
    ~GeometryRender() override;

    bool render(RenderInfo *info) override;
    virtual void drawGeometry() = 0;

protected:
    // Points, a line loop or a quad by the draw mode; each corner with its normal.
    void drawQuad(const Point3<float> &a, const Point3<float> &b, const Point3<float> &c, const Point3<float> &d,
                  const Point3<float> &na, const Point3<float> &nb, const Point3<float> &nc,
                  const Point3<float> &nd);
    // One quad per cell of a net of rows of ringSize vertices. In each listed (row, offset) the
    // normals of that row come from ridge[offset + column] for the quads reaching it from below.
    void drawRingQuads(const std::vector<Point3<float>> &vertices, const std::vector<Point3<float>> &normals,
                       int ringSize, const std::vector<Point3<float>> &ridge,
                       const std::vector<std::pair<int, int>> &ridgeRows);
};

} // namespace core
