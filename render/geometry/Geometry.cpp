#include "geometry/Geometry.h"

namespace core {

Geometry::Geometry(bool hasWrapper, bool enableDrawWrapper) : Drawable(hasWrapper, enableDrawWrapper) {}

Geometry::~Geometry() = default;

LineGeometry::LineGeometry(bool hasWrapper, bool enableDrawWrapper)
    : Geometry(hasWrapper, enableDrawWrapper)
{
}

LineGeometry::~LineGeometry() = default;

} // namespace core
