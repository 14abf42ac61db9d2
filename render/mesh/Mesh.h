#pragma once
#include "foundation/RenderExport.h"
#include "scene/Drawable.h"

namespace core {

// The editable triangle-mesh drawable. Its geometry and renderer come with the mesh model; the
// scene graph needs its kind.
class ZY_RENDER_EXPORT Mesh : public Drawable
{
    Q_OBJECT
public:
    Mesh();
    ~Mesh() override;
};

} // namespace core
