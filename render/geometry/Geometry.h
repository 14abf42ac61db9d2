#pragma once
#include "foundation/RenderExport.h"
#include "scene/Drawable.h"

namespace core {

// The base of the primitive geometries.
class ZY_RENDER_EXPORT Geometry : public Drawable
{
    Q_OBJECT
public:
    explicit Geometry(bool hasWrapper = false, bool enableDrawWrapper = false);
    ~Geometry() override;
};

// A line between two points.
class ZY_RENDER_EXPORT LineGeometry : public Geometry
{
    Q_OBJECT
public:
    explicit LineGeometry(bool hasWrapper = false, bool enableDrawWrapper = false);
    ~LineGeometry() override;
};

} // namespace core
