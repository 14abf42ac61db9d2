#pragma once
// A GL test with an orthographic view of [-1, 1]^2, lighting off and a black background.
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <QColor>
#include <cstdlib>

namespace gltest {

class OrthoScene : public zytest::GLFixture
{
protected:
    void SetUp() override
    {
        zytest::GLFixture::SetUp();
        if (HasFatalFailure())
            return;
        glViewport(0, 0, gl->width(), gl->height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        clear();
    }
    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The pixel whose centre lies at (x, y) in view coordinates.
    QColor at(float x, float y)
    {
        const int px = int((x + 1.0f) * 0.5f * float(gl->width()));
        const int py = int((y + 1.0f) * 0.5f * float(gl->height()));
        return gl->pixel(px < gl->width() ? px : gl->width() - 1, py < gl->height() ? py : gl->height() - 1);
    }
    // Whether a pixel around (x, y) passes: lines and points land within one pixel of it.
    template <class Pass>
    bool anyNear(float x, float y, Pass pass)
    {
        const float px = 2.0f / float(gl->width());
        const float py = 2.0f / float(gl->height());
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                if (pass(at(x + float(i) * px, y + float(j) * py)))
                    return true;
            }
        }
        return false;
    }
    static bool bright(const QColor &c) { return c.red() + c.green() + c.blue() > 60; }
    bool litNear(float x, float y) { return anyNear(x, y, bright); }
    static ::testing::AssertionResult near(const QColor &c, int r, int g, int b)
    {
        if (std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got (" << c.red() << ", " << c.green() << ", " << c.blue()
                                             << "), want (" << r << ", " << g << ", " << b << ")";
    }
};

} // namespace gltest
