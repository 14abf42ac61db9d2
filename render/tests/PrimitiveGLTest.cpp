// Primitive geometries drawn in a GL context, read back at pixel centres.
#include "GLScene.h"
#include "geometry/CircleGeometry.h"
#include "geometry/CylinderGeometry.h"
#include "geometry/PointGeometry.h"
#include "geometry/QuadsGeometry.h"
#include "geometry/SphereGeometry.h"
#include "renderers/MeshRender.h"
#include "scene/GLInfo.h"
#include "viewer/IViewer.h"

using core::Color4f;
using P3 = core::Point3<float>;

namespace {

// Draws small geometries through their own renders into the orthographic scene of the base class
// and compares colours read back with at() to expected bytes. Sample points are chosen inside a
// shape, where its colour must appear, and outside it, where the black background must remain.
// clear() separates several pictures in one test. Tests that change the depth function, the blend
// function or the vendor source set them again before they end. Two tests read GL state instead of
// pixels.
class PrimitiveGL : public gltest::OrthoScene
{
protected:
    void draw(core::Drawable &d)
    {
        // Without lighting the pixel holds the plain colour, so it can be compared with fixed
        // bytes such as 128 for the geometry grey.
        d.render()->mode().lighting = false;
        d.render()->draw(&info);
    }
    // h is half the side: 0.5 covers -0.5 to 0.5 on both axes, so (0.3, 0.3) is inside and (0.8,
    // 0.8) outside. The corners run counter-clockwise seen from +z.
    static std::shared_ptr<core::QuadsGeometry> square(float h, float z)
    {
        auto q = std::make_shared<core::QuadsGeometry>();
        for (const P3 &p : {P3(-h, -h, z), P3(h, -h, z), P3(h, h, z), P3(-h, h, z)})
            q->addVertex(p);
        q->addElement(0, 1, 2, 3);
        return q;
    }
    core::RenderInfo info;
};

TEST_F(PrimitiveGL, QuadsAndTrianglesInTheGeometryGrey)
{
    auto quads = square(0.5f, 0);
    draw(*quads);
    EXPECT_TRUE(near(at(0, 0), 128, 128, 128));
    EXPECT_TRUE(near(at(0.8f, 0.8f), 0, 0, 0));
    clear();
    core::TriangleGeometry tri;
    // No elements are added, so each three vertices in turn form a triangle. The two meet on the
    // diagonal from (1, -1) to (-1, 1), and the two samples below fall one into each.
    for (const P3 &p : {P3(-1, -1, 0), P3(1, -1, 0), P3(-1, 1, 0), P3(1, -1, 0), P3(1, 1, 0), P3(-1, 1, 0)})
        tri.addVertex(p);
    draw(tri);
    EXPECT_TRUE(near(at(0.5f, 0.5f), 128, 128, 128));  // two triangles from the vertices in order
    EXPECT_TRUE(near(at(-0.5f, -0.5f), 128, 128, 128));
}

// Mended: with no colour of its own the triangle read the first entry of an empty array (here
// the red a cleared array still holds in its storage).
TEST_F(PrimitiveGL, TriangleWithoutAColourIsGrey)
{
    core::TriangleGeometry tri;
    tri.getColorArray().push_back(Color4f(1, 0, 0, 1));
    tri.getColorArray().clear();
    for (const P3 &p : {P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0)})
        tri.addVertex(p);
    draw(tri);
    EXPECT_TRUE(near(at(0, -0.5f), 128, 128, 128));
}

TEST_F(PrimitiveGL, IndexedTrianglesDrawOnlyTheIndexedVertices)
{
    core::TriangleGeometry tri;
    // The first three vertices would cover (-0.8, -0.8), but the index list names 3, 4 and 5, so
    // that pixel has to stay black.
    for (const P3 &p : {P3(-1, -1, 0), P3(0, -1, 0), P3(-1, 0, 0), P3(0.2f, 0.2f, 0), P3(1, 0.2f, 0), P3(1, 1, 0)})
        tri.addVertex(p);
    tri.addElement(3, 4, 5);
    draw(tri);
    EXPECT_TRUE(near(at(-0.8f, -0.8f), 0, 0, 0));
    EXPECT_TRUE(near(at(0.8f, 0.5f), 128, 128, 128));
}

TEST_F(PrimitiveGL, SolidsInTheMaterialGrey)
{
    // Seen along its axis, the cylinder is a disc of radius 0.5. It has to be closed: without the
    // end caps the sample at the centre would look straight through it.
    core::CylinderGeometry cylinder(P3(0, 0, -0.5f), P3(0, 0, 1), 0.5f, 1.0f, core::CylinderGeometry::CLOSED_CYLINDER);
    draw(cylinder);
    // These solids show the material's grey, 173, where quads and triangles show the 128 of their
    // own colour.
    EXPECT_TRUE(near(at(0, 0), 173, 173, 173));
    EXPECT_TRUE(near(at(0.8f, 0), 0, 0, 0));
    clear();
    core::SphereGeometry sphere(P3(0, 0, 0), 0.5f, 0.0f);
    draw(sphere);
    EXPECT_TRUE(near(at(0.2f, 0.1f), 173, 173, 173));
    EXPECT_TRUE(near(at(0.8f, 0.8f), 0, 0, 0));
}

TEST_F(PrimitiveGL, CircleFaceAndRimInTheirOwnColours)
{
    // The face is red and the 3 wide rim blue. At (0.8, 0) the sample lies exactly on the radius
    // and so hits the rim, while (0.95, 0.95) is about 1.34 from the centre and misses the circle.
    core::CircleGeometry circle(P3(0, 0, 0), 0.8f, P3(0, 0, 1), Color4f(1, 0, 0, 1), 32, 3.0f, Color4f(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(circle.getThickEdge(), 3.0f);
    draw(circle);
    EXPECT_TRUE(near(at(0, 0), 255, 0, 0));
    EXPECT_TRUE(near(at(0.8f, 0), 0, 0, 255));
    EXPECT_TRUE(near(at(0.95f, 0.95f), 0, 0, 0));
}

TEST_F(PrimitiveGL, LinesAreBlendedAtHalfAlpha)
{
    // The colour is opaque red, yet 128 is expected on black: the line render's blend halves it,
    // 255 * 0.5. The width of 5 makes sure the sampled pixel is covered.
    core::LineGeometry line(P3(-1, 0, 0), P3(1, 0, 0), Color4f(1, 0, 0, 1), 5.0f, false);
    draw(line);
    EXPECT_TRUE(near(at(0, 0), 128, 0, 0));
    EXPECT_TRUE(near(at(0, 0.5f), 0, 0, 0));
    clear();
    // The sample at (0, 0.5) lies on the second segment, which is drawn only if the three points
    // are joined as a strip.
    core::LineGeometry strip(core::LineGeometry::LINE_STRIP, {P3(-1, -0.5f, 0), P3(0, -0.5f, 0), P3(0, 1, 0)},
                             Color4f(0, 1, 0, 1), 5.0f, false);
    draw(strip);
    EXPECT_TRUE(near(at(-0.5f, -0.5f), 0, 128, 0));
    EXPECT_TRUE(near(at(0, 0.5f), 0, 128, 0));
}

TEST_F(PrimitiveGL, LineWidthChangesShowAfterARefresh)
{
    core::LineGeometry line(P3(-1, 0, 0), P3(1, 0, 0), Color4f(1, 0, 0, 1), 1.0f, false);
    draw(line);
    // The line has been compiled with width 1, and the setter alone does not change what is drawn:
    // y = 0.1 stays black until updateGeometryData, and then falls inside the 9 wide line.
    line.setLineWidth(9.0f);
    clear();
    draw(line);
    EXPECT_TRUE(near(at(0, 0.1f), 0, 0, 0));
    line.updateGeometryData();
    clear();
    draw(line);
    EXPECT_TRUE(near(at(0, 0.1f), 128, 0, 0));
}

TEST_F(PrimitiveGL, WrapperRadiusFromTheParameterAtTheNextCompile)
{
    core::LineGeometry line(core::LineGeometry::LINE_STRIP, {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0)}, Color4f(), 1, true);
    // Added after the constructor has built the wrappers, so the new radius can reach them only
    // when draw compiles the line.
    line.addPara("LineWrapperRadius", 2.0f);
    draw(line);
    for (const auto &w : line.wrapperDrawableList())
        EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<core::CylinderGeometry>(w)->getRadius(), 2.0f);
}

TEST_F(PrimitiveGL, APointWinsOverACoplanarSurface)
{
    glDepthFunc(GL_LEQUAL);  // a later surface at the same depth would cover the point
    core::PointGeometry point(P3(0, 0, 0), Color4f(0, 1, 0, 1), 8.0f, false, 0.1f);
    draw(point);
    auto surface = square(0.5f, 0);
    draw(*surface);
    EXPECT_TRUE(near(at(0, 0), 0, 255, 0));
    // Shows that the surface really was drawn, so the green at the centre is not due to a missing
    // square.
    EXPECT_TRUE(near(at(0.3f, 0.3f), 128, 128, 128));
    // The depth function belongs to the context and not to a geometry; GL_LESS is GL's default.
    glDepthFunc(GL_LESS);
}

TEST_F(PrimitiveGL, EmptyPrimitivesDrawNothing)
{
    core::QuadsGeometry quads;
    core::TriangleGeometry tri;
    core::LineGeometry line(core::LineGeometry::LINES, Color4f(1, 1, 1, 1), 1.0f, false);
    // The spelled-out empty vector selects the constructor for a list of points, not the one for a
    // single point.
    core::PointGeometry points(std::vector<P3>{}, Color4f(1, 1, 1, 1), 3.0f, false, 0.1f);
    for (core::Drawable *d : std::vector<core::Drawable *>{&quads, &tri, &line, &points})
        draw(*d);
    EXPECT_TRUE(near(at(0, 0), 0, 0, 0));
    // Drawing nothing must not leave a GL error behind either.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

namespace {

// Replaces the vendor string alone; the other answers come from the base class.
class FakeVendor : public core::GLInfoSource
{
public:
    QString vendor() const override { return "NVIDIA Corporation"; }
};

// Which blend the line keeps is a vendor rule: on NVIDIA the current function stays.
TEST_F(PrimitiveGL, VendorRuleOfTheLineBlend)
{
    const QString vendor = core::GLInfoSource::instance()->vendor();
    EXPECT_FALSE(vendor.isEmpty());
    EXPECT_FALSE(core::IViewer::gIsNvidia()) << vendor.toStdString();
    // With GL_ONE and GL_ZERO the source replaces the background and alpha has no effect. The line
    // would then be 255, so the 128 below shows that the render set a blend of its own.
    glBlendFunc(GL_ONE, GL_ZERO);
    core::LineGeometry line(P3(-1, 0, 0), P3(1, 0, 0), Color4f(1, 0, 0, 1), 5.0f, false);
    draw(line);
    EXPECT_TRUE(near(at(0, 0), 128, 0, 0));

    core::GLInfoSource::setInstance(std::make_shared<FakeVendor>());
    EXPECT_TRUE(core::IViewer::gIsNvidia());
    EXPECT_TRUE(core::MeshRender::IsNvidia());
    clear();
    // The line was compiled under the real vendor. Without this refresh the draw would repeat that
    // result and the fake vendor would not show.
    line.updateGeometryData();
    draw(line);
    // The source is process-wide, so the fake is taken out straight after the draw it is needed
    // for.
    core::GLInfoSource::setInstance(nullptr);
    EXPECT_TRUE(near(at(0, 0), 255, 0, 0));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace

namespace {

// GL_LINES are not offset by the GL, so the offset the line render sets is read back as state.
TEST_F(PrimitiveGL, PolygonOffsetStateOfTheLineRender)
{
    // Modes 1, 2 and 3 stand for the point, line and fill offset; mode 0, tried after the loop,
    // switches all three off.
    const struct
    {
        int mode;
        GLenum on;
    } cases[] = {{1, GL_POLYGON_OFFSET_POINT}, {2, GL_POLYGON_OFFSET_LINE}, {3, GL_POLYGON_OFFSET_FILL}};
    for (const auto &c : cases) {
        // Fill is switched on beforehand, so modes 1 and 2 pass only if they also disable the
        // offsets they do not use.
        glEnable(GL_POLYGON_OFFSET_FILL);
        core::LineRender::applyPolygonOffset(c.mode, -1.0f, 0.5f);
        for (GLenum e : {GLenum(GL_POLYGON_OFFSET_POINT), GLenum(GL_POLYGON_OFFSET_LINE), GLenum(GL_POLYGON_OFFSET_FILL)})
            EXPECT_EQ(glIsEnabled(e), GLboolean(e == c.on)) << c.mode << " " << e;
        GLfloat factor = 0, units = 0;
        glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
        glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
        EXPECT_FLOAT_EQ(factor, -1.0f);
        EXPECT_FLOAT_EQ(units, 0.5f);
    }
    core::LineRender::applyPolygonOffset(0, 3.0f, 3.0f);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_POINT) || glIsEnabled(GL_POLYGON_OFFSET_LINE) ||
                 glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(PrimitiveGL, TheInformationSourceReadsTheCurrentContext)
{
    // This local hides the fixture's RenderInfo member of the same name.
    const std::shared_ptr<core::GLInfoSource> info = core::GLInfoSource::instance();
    EXPECT_TRUE(info->renderer().contains("llvmpipe")) << info->renderer().toStdString();
    EXPECT_FALSE(info->version().isEmpty());
    GLfloat range[2] = {0, 0}, step = 0;
    glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    glGetFloatv(GL_LINE_WIDTH_GRANULARITY, &step);
    float mn = 0, mx = 0;
    info->lineWidthRange(mn, mx);
    EXPECT_EQ(mn, range[0]);
    EXPECT_EQ(mx, range[1]);
    EXPECT_EQ(info->lineWidthGranularity(), step);
    // The short form has to take range and step from the current context, so it must agree with
    // the long form given the same values.
    EXPECT_FLOAT_EQ(core::snapLineWidth(2.34f), core::snapLineWidth(2.34f, mn, mx, step));
}

} // namespace
