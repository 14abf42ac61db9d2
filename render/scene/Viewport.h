#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"

namespace core {

// An integer window rectangle.
class ZY_RENDER_EXPORT Viewport
{
public:
    Viewport() = default;
    Viewport(int x, int y, int width, int height) : m_x(x), m_y(y), m_width(width), m_height(height) {}
    Viewport(const Viewport &) = default;
    Viewport &operator=(const Viewport &) = default;
    virtual ~Viewport();

    void setViewport(int x, int y, int width, int height)
    {
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
    }
    int &x() { return m_x; }
    int x() const { return m_x; }
    int &y() { return m_y; }
    int y() const { return m_y; }
    int &width() { return m_width; }
    int width() const { return m_width; }
    int &height() { return m_height; }
    int height() const { return m_height; }

    bool valid() const { return m_width > 0 && m_height > 0; }
    double aspectRatio() const
    {
        return m_height != 0 ? double(m_width) / double(m_height) : 1.0;
    }
    // Sets the GL viewport to this rectangle; needs a current GL context.
    void apply() const;
    // Maps normalised device coordinates (as a column) to window coordinates and depth 0..1.
    Matrix44<float> computeWindowMatrix() const;

private:
    int m_x = 0;
    int m_y = 0;
    int m_width = 800;
    int m_height = 600;
};

} // namespace core
