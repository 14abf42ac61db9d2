// The axis and bounding-box renders in a GL context.
#include "GLScene.h"
#include "geometry/AxisDrawable.h"
#include "geometry/BoundingBoxDrawable.h"
#include "geometry/CoordinateFrame.h"

using P3 = core::Point3<float>;
using C4 = core::Color4<float>;

namespace {

class AnnotationGL : public gltest::OrthoScene
{
protected:
    void drawOnce(core::Drawable &d)
    {
        clear();
        d.render()->draw(&info);
        glFinish();
    }
    // A line lies within a pixel of (x, y) in about this colour.
    bool lineNear(float x, float y, int r, int g, int b)
    {
        return anyNear(x, y, [&](const QColor &c) { return bool(near(c, r, g, b)); });
    }
    core::RenderInfo info;
};

TEST_F(AnnotationGL, AxisLinesKeepTheirColoursAfterAOneColourSetColor)
{
    core::AxisDrawable axis(core::Box3<float>(P3(-0.5f, -0.5f, -0.5f), P3(0.5f, 0.5f, 0.5f)));
    axis.setOriginCenter(true);
    // Colours that a stale read past a one-entry array would find.
    axis.getColorArray() = {C4(1, 1, 0, 1), C4(0, 1, 1, 1), C4(1, 0, 1, 1)};
    axis.setColor(C4(1, 1, 1, 1));
    ASSERT_EQ(axis.getColorArray().size(), 1u);
    drawOnce(axis);
    // The axes run from the origin towards +X, +Y and +Z (at the viewer) only.
    EXPECT_TRUE(lineNear(0.3f, 0.0f, 255, 0, 0));
    EXPECT_TRUE(lineNear(0.0f, 0.3f, 0, 255, 0));
    EXPECT_FALSE(litNear(-0.3f, 0.0f));
}

TEST_F(AnnotationGL, AxisLinesInTheDrawableColours)
{
    core::AxisDrawable axis(core::Box3<float>(P3(-0.5f, -0.5f, -0.5f), P3(0.5f, 0.5f, 0.5f)));
    axis.setOriginCenter(true);
    axis.getColorArray() = {C4(1, 1, 0, 1), C4(0, 1, 1, 1), C4(1, 0, 1, 1)};
    drawOnce(axis);
    EXPECT_TRUE(lineNear(0.3f, 0.0f, 255, 255, 0));
    EXPECT_TRUE(lineNear(0.0f, 0.3f, 0, 255, 255));
}

TEST_F(AnnotationGL, BoxDrawsItsEdgesInItsColour)
{
    core::BoundingBoxDrawable box(core::Box3<float>(P3(-0.5f, -0.5f, -0.5f), P3(0.5f, 0.5f, 0.5f)));
    box.setColor(C4(0, 0, 1, 1));
    box.setShowText(false);
    drawOnce(box);
    EXPECT_TRUE(anyNear(-0.5f, 0.0f, [](const QColor &c) { return c.blue() > 200 && c.red() < 50; }));
    EXPECT_TRUE(anyNear(0.0f, 0.5f, [](const QColor &c) { return c.blue() > 200 && c.red() < 50; }));
    EXPECT_TRUE(near(at(0, 0), 0, 0, 0));
}

TEST_F(AnnotationGL, CoordinateFrameDrawsItsAxesAndLeavesNoGlError)
{
    core::CoordinateFrame frame(0.8f);
    clear();
    frame.render(nullptr, nullptr);
    frame.render(nullptr, nullptr);  // the second draw replays the cached cone list
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(anyNear(-0.4f, 0.0f, [](const QColor &c) { return c.red() > 100 && c.green() < 80; }));
    EXPECT_TRUE(anyNear(0.0f, -0.4f, [](const QColor &c) { return c.green() > 100 && c.red() < 80; }));
    EXPECT_TRUE(litNear(0.8f, 0.0f));
}

TEST_F(AnnotationGL, PlacedFrameDrawsAtItsPositionAndTurn)
{
    core::MovableCoordinateFrame frame(0.4f);
    frame.setPosition(P3(0.5f, 0, 0));
    frame.rotate(45.0f, P3(0, 0, 1));
    clear();
    frame.renderPlaced(nullptr);
    glFinish();
    // The frame's X axis now runs along world (1, 1) through (0.5, 0), not along (1, -1).
    auto red = [](const QColor &c) { return c.red() > 100 && c.green() < 80; };
    EXPECT_TRUE(anyNear(0.7f, 0.2f, red));
    EXPECT_TRUE(anyNear(0.3f, -0.2f, red));
    EXPECT_FALSE(anyNear(0.7f, -0.2f, red));
}

} // namespace
