#pragma once
// The method table shared by the GL tests of the triangle and index mesh renders: a case draws
// a mesh through the render's own choice of back-end, in one colour mode.
#include "renderers/DrawableRender.h"
#include "scene/MaterialData.h"
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace kindcase {

struct MethodCase
{
    const char *label;
    core::RenderMethod method;
    const char *name;  // of the back-end made
    core::ColorMode colour;
    int rgb[3];  // drawn inside the faces
};

inline void PrintTo(const MethodCase &c, std::ostream *os)
{
    *os << c.label;
}

inline std::string caseName(const ::testing::TestParamInfo<MethodCase> &info)
{
    return info.param.label;
}

// Frees the render, chooses the case's colour mode and method (so RM_ARRAY is also chosen after
// a free) and draws unlit, the material colour (0.2, 0.6, 0.4).
template <class Render>
void drawCase(Render &r, const MethodCase &c)
{
    r.setColorMode(c.colour);
    r.free();
    r.setRenderMethod(c.method);
    ASSERT_TRUE(r.hasRender());
    EXPECT_EQ(r.renderMethodObject()->getName(), QString(c.name));
    r.mode().material.setColor(0.2, 0.6, 0.4);
    r.mode().lighting = false;
    core::RenderInfo info;
    r.draw(&info);
}

} // namespace kindcase
