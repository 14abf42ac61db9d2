#pragma once
#include <GL/gl.h>

namespace core {

// The whole viewport under identity matrices, texture (0, 0) at its lower left and (1, 1) at its
// upper right: one quad that covers every pixel once.
inline void DrawFullScreenQuad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
}

} // namespace core
