#pragma once
#include "scene/Color4.h"
#include "mesh/Point3.h"
#include <GL/gl.h>
#include <GL/glu.h>

namespace core {

// Window pixels as the coordinate system, with the colour and raster position of a text set, for
// the lifetime of the scope; the matrices and enables in force before come back after it.
class WindowRasterScope
{
public:
    WindowRasterScope(const Color4<float> &color, const Point3<float> &position)
    {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluOrtho2D(0, viewport[2] - 1, 0, viewport[3] - 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glPushAttrib(GL_ENABLE_BIT);
        glColor3fv(color.data());
        glRasterPos3f(position[0], position[1], position[2]);
    }
    ~WindowRasterScope()
    {
        glPopAttrib();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    WindowRasterScope(const WindowRasterScope &) = delete;
    WindowRasterScope &operator=(const WindowRasterScope &) = delete;
};

} // namespace core
