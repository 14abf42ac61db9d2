#pragma once
#include "foundation/RenderExport.h"
#include "scene/Drawable.h"

namespace core {

// The triangle-mesh drawable over the half-edge mesh kernel; the scene graph needs its kind.
class ZY_RENDER_EXPORT CTriMesh : public Drawable
{
    Q_OBJECT
public:
    CTriMesh();
    ~CTriMesh() override;
};

} // namespace core
