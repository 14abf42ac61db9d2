#include "viewer/GLMatrix.h"
#include <GL/gl.h>

namespace core {

void getGLMatrix(unsigned int matrixName, Matrix44<float> &matrix)
{
    Matrix44<float> columnMajor;  // identity, kept where the driver writes nothing
    glGetFloatv(static_cast<GLenum>(matrixName), columnMajor.V());
    columnMajor.transposeInPlace();
    matrix = columnMajor;
}

} // namespace core
