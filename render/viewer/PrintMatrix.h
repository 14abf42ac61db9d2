#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include <QString>

namespace core {

// Writes "Matrix=<label>" and then one debug line per row.
ZY_RENDER_EXPORT void PrintMatrix(const Matrix44<float> &matrix, const QString &label);

} // namespace core
