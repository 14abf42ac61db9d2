/*
 * Hands the window rectangle to GL or expresses it as a matrix.
 */
#include "scene/Viewport.h"
#include <GL/gl.h>

namespace core {

Viewport::~Viewport() = default;

void Viewport::apply() const
{
    glViewport(m_x, m_y, m_width, m_height);
}

Matrix44<float> Viewport::computeWindowMatrix() const
{
    const float sx = float(0.5 * m_width);
    const float sy = float(0.5 * m_height);
    Matrix44<float> m;
    m(0, 0) = sx;
    // With x = 10 and width 800, -1 maps to 10 and 1 to 810.
    m(0, 3) = sx + float(m_x);
    m(1, 1) = sy;
    m(1, 3) = sy + float(m_y);
    m(2, 2) = 0.5f;
    m(2, 3) = 0.5f;
    return m;
}

} // namespace core
