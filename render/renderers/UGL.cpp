/*
 * Defines three blend entry points, each null until something fills it.
 */
#include "renderers/UGL.h"

namespace ugl {

BlendFuncSeparateFn glBlendFuncSeparate = nullptr;
BlendFuncSeparateFn glBlendFuncSeparateEXT = nullptr;
BlendFuncSeparateFn glBlendFuncSeparateINGR = nullptr;

} // namespace ugl
