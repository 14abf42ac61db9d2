#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "renderers/DrawableRender.h"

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
};

} // namespace core
