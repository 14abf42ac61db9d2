#pragma once
#include "foundation/RenderExport.h"
#include <GL/gl.h>

// The program-wide table of GL entry points that the extension loaders fill by name. Every
// pointer starts null; draw code takes a null pointer for an entry point that is not there.
namespace ugl {

using BlendFuncSeparateFn = void (*)(GLenum, GLenum, GLenum, GLenum);

extern ZY_RENDER_EXPORT BlendFuncSeparateFn glBlendFuncSeparate;
extern ZY_RENDER_EXPORT BlendFuncSeparateFn glBlendFuncSeparateEXT;
extern ZY_RENDER_EXPORT BlendFuncSeparateFn glBlendFuncSeparateINGR;

} // namespace ugl
