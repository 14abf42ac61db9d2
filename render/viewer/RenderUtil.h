#pragma once
#include "foundation/RenderExport.h"

namespace core {

// Process-wide render settings that new materials start from.
class ZY_RENDER_EXPORT RenderUtil
{
public:
    static float gShininess;       // 128 at start
    static float gSpecularFactor;  // 0.4 at start; the viewer's settings dialog stores into it
    // Mesh reads run on a worker thread while the caller keeps its events going; true at start.
    static bool EnableOpenMeshUsingFilterThread;
    // Size of a new trackball's sphere in model space; 0.8 at start.
    static float gDefaultTrackballRadius;
};

} // namespace core
