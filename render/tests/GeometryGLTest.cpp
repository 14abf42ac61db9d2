// The geometry render in a GL context: the display list replays the arrays as they were, and
// the draw modes of a quad.
#include "GLScene.h"
#include "geometry/Geometry.h"
#include "renderers/GeometryRender.h"

using P3 = core::Point3<float>;

namespace {

// Draws its geometry's vertices four by four as quads facing +Z.
class QuadNetRender : public core::GeometryRender
{
public:
    void drawGeometry() override
    {
        const auto &v = static_cast<core::Geometry *>(drawable())->getVertexArray();
        const P3 n(0, 0, 1);
        // Writing i + 3 < size instead of subtracting from the unsigned size keeps an empty array
        // from wrapping around. Four vertices give one quad, and one to three left over are
        // skipped.
        for (size_t i = 0; i + 3 < v.size(); i += 4)
            drawQuad(v[i], v[i + 1], v[i + 2], v[i + 3], n, n, n, n);
    }
};

class GeometryRenderGL : public gltest::OrthoScene
{
protected:
    void SetUp() override
    {
        gltest::OrthoScene::SetUp();
        geometry->setRender(render);
        // The link is needed both ways: the geometry holds its render, and the render reads the
        // vertices through this plain pointer, which does not keep the geometry alive.
        render->setDrawable(geometry.get());
        render->mode().lighting = false;
        geometry->getVertexArray() = square(0.8f);
    }
    static std::vector<P3> square(float h)
    {
        return {P3(-h, -h, 0), P3(h, -h, 0), P3(h, h, 0), P3(-h, h, 0)};
    }
    void redraw()
    {
        clear();
        render->draw(&info);
    }
    // 7 is GL_QUADS, which fits the corner order that square() returns.
    std::shared_ptr<core::Geometry> geometry = std::make_shared<core::Geometry>(7);
    std::shared_ptr<QuadNetRender> render = std::make_shared<QuadNetRender>();
    core::RenderInfo info;
};

TEST_F(GeometryRenderGL, StartsCachedInADisplayList)
{
    EXPECT_EQ(render->mode().renderMethod, core::RM_DISPLAYLIST);
    redraw();
    EXPECT_TRUE(near(at(0, 0), 173, 173, 173));
    // The square reaches only to 0.8, so this point lies outside it and shows the background.
    EXPECT_TRUE(near(at(0.9f, 0.9f), 0, 0, 0));
    EXPECT_GT(render->displayListId(), 0);
}

TEST_F(GeometryRenderGL, ArraysChangedWithoutARefreshKeepTheOldPicture)
{
    redraw();
    geometry->getVertexArray() = square(0.3f);
    redraw();
    // (0.6, 0.6) is inside the old square of 0.8 and outside the new one of 0.3, so a lit pixel
    // proves that the old list was replayed. After updateGeometryData it turns black.
    EXPECT_TRUE(near(at(0.6f, 0.6f), 173, 173, 173));
    geometry->updateGeometryData();
    redraw();
    EXPECT_TRUE(near(at(0.6f, 0.6f), 0, 0, 0));
    EXPECT_TRUE(near(at(0, 0), 173, 173, 173));
}

TEST_F(GeometryRenderGL, WireAndPointModesLeaveTheInteriorEmpty)
{
    for (core::DrawMode mode : {core::DMWire, core::DMPoints}) {
        // No refresh follows the change of mode, so setDrawMode alone has to bring about the new
        // picture.
        render->setDrawMode(mode);
        redraw();
        EXPECT_TRUE(near(at(0, 0), 0, 0, 0)) << mode;
    }
    render->setDrawMode(core::DMWire);
    redraw();
    EXPECT_TRUE(near(at(0, -0.8f), 173, 173, 173));  // the bottom edge
}

TEST_F(GeometryRenderGL, NoVerticesDrawNothing)
{
    // With no vertices the loop in drawGeometry never starts, and the draw must still finish
    // without a GL error.
    geometry->getVertexArray().clear();
    geometry->updateGeometryData();
    redraw();
    EXPECT_TRUE(near(at(0, 0), 0, 0, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
