#pragma once
#include "foundation/RenderExport.h"

namespace core {

// The scene render pass. A drawable render reads only whether the last translucent pass was
// done by depth peeling.
class ZY_RENDER_EXPORT Renderer
{
public:
    Renderer();
    virtual ~Renderer();

    bool lastRenderingUsedDepthPeeling = false;
};

} // namespace core
