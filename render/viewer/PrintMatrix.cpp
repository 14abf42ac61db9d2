/*
 * Prints a 4x4 float matrix to the Qt debug log, one labelled heading, then rows 0 to 3.
 */
#include "viewer/PrintMatrix.h"
#include <QtGlobal>

namespace core {

void PrintMatrix(const Matrix44<float> &matrix, const QString &label)
{
    qDebug("Matrix=%s", label.toUtf8().constData());
    for (int r = 0; r < 4; ++r)
        qDebug("    %f, %f, %f, %f", double(matrix(r, 0)), double(matrix(r, 1)), double(matrix(r, 2)),
               double(matrix(r, 3)));
}

} // namespace core
