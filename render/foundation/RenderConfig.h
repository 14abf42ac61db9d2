#pragma once
#include "foundation/IPara.h"
#include "foundation/RenderExport.h"

namespace core {

// Toolkit-wide render settings, empty at load.
class ZY_RENDER_EXPORT RenderConfig
{
public:
    static IPara gRenderConfig;
};

} // namespace core
