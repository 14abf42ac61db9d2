#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"

namespace core {

// Reads GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX of the current context into a row-by-row
// matrix. Needs a current OpenGL context.
ZY_RENDER_EXPORT void getGLMatrix(unsigned int matrixName, Matrix44<float> &matrix);

} // namespace core
