// Spheres, quads, triangles, lines and points without GL: nets, wrappers per line type, and the
// refresh rules of their setters.
#include "geometry/CylinderGeometry.h"
#include "geometry/Geometry.h"
#include "geometry/PointGeometry.h"
#include "geometry/QuadsGeometry.h"
#include "geometry/SphereGeometry.h"
#include "PointChecks.h"
#include <gtest/gtest.h>
#include <cmath>

using core::Color4f;
using P3 = core::Point3<float>;

namespace {

// Checks what the geometries hold in memory, so no GL context is needed: vertex, index and colour
// arrays, bounding boxes and wrappers. Wrappers are extra drawables a geometry builds around
// itself, a cylinder for a line segment and a sphere for a point or sphere. cylinderAt and span
// turn a line's wrappers back into radius and end points. Setters are judged by their effect, that
// is whether the bound becomes invalid and whether a wrapper is replaced or kept. kGrey is the
// default colour expected of quads and triangles.
const Color4f kGrey(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);

// An index past the list throws from at(), which gtest reports as a failure; a wrapper of another
// type gives null.
std::shared_ptr<core::CylinderGeometry> cylinderAt(core::Drawable &d, size_t i)
{
    return std::dynamic_pointer_cast<core::CylinderGeometry>(d.wrapperDrawableList().at(i));
}

// The wrapper's span as (start, end).
std::pair<P3, P3> span(core::Drawable &d, size_t i)
{
    auto c = cylinderAt(d, i);
    // The cylinder's centre is the middle of its base, not of its body, and the axis must have
    // length 1 for the end to be right: start (0, 1, 0), axis +y and height 2 end at (0, 3, 0).
    return {c->getCenter(), c->getCenter() + c->getAxis() * c->height()};
}

TEST(SphereNet, DefaultNetAndPoles)
{
    core::SphereGeometry s(P3(0, 0, 0), 1.0f, 0.0f);
    // The default density of 10 by 10 gives 11 rings of 10 vertices, 110 in all, and 10 * 10 quads
    // of 4 indices, 400 in all.
    ASSERT_EQ(s.getVertexArray().size(), 110u);
    EXPECT_EQ(s.getIndexArray().size(), 400u);
    EXPECT_EQ(s.getPrimitiveType(), 7);
    EXPECT_TRUE(samePoint(s.getVertexArray()[0], P3(0, 0, 1)));
    // The last ring falls together at the lower pole, but keeps its ten vertices so that the quads
    // there still have four indices.
    for (size_t i = 100; i < 110; ++i)
        EXPECT_TRUE(samePoint(s.getVertexArray()[i], P3(0, 0, -1))) << i;
    // Holds because the sphere has radius 1 and its centre at the origin; a vertex is then its own
    // unit normal.
    for (size_t i = 0; i < 110; ++i)
        EXPECT_TRUE(samePoint(s.getNormalArray()[i], s.getVertexArray()[i])) << i;
    P3 p;
    // The first angle is measured from the +z axis: a quarter turn with the second angle 0 lands
    // on +x.
    s.getPointOnSphere(float(M_PI / 2), 0.0f, p);
    EXPECT_TRUE(samePoint(p, P3(1, 0, 0)));
    EXPECT_FALSE(s.hasWrapper());
    EXPECT_EQ(s.value("ClassName").toString(), "SphereGeometry");
}

TEST(SphereNet, WrapperAboveScaleOneIsReplacedOnChange)
{
    auto s = std::make_shared<core::SphereGeometry>(P3(1, 0, 0), 1.0f, 1.5f);
    ASSERT_EQ(s->wrapperDrawableList().size(), 1u);
    auto w = std::dynamic_pointer_cast<core::SphereGeometry>(s->wrapperDrawableList()[0]);
    // Sphere radius times scale, 1 * 1.5; after setRadius(2) the same rule gives 3.
    EXPECT_FLOAT_EQ(w->getRadius(), 1.5f);
    EXPECT_EQ(w->getFrontColor(), Color4f(1, 1, 1, 1));
    EXPECT_EQ(w->getWrapperSource(), s.get());
    EXPECT_FALSE(w->hasWrapper());
    // The box takes in the wrapper: centre 1 and radius 1.5 give -0.5 to 2.5 in x, where the
    // sphere alone would give 0 to 2.
    const core::Box3<float> &box = s->getBoundingBox();
    EXPECT_NEAR(box.max[0], 2.5f, 1e-5);
    EXPECT_NEAR(box.min[0], -0.5f, 1e-5);
    // Setting the radius it already has must keep the wrapper object.
    s->setRadius(1.0f);
    EXPECT_EQ(s->wrapperDrawableList()[0], w);
    s->setRadius(2.0f);
    ASSERT_EQ(s->wrapperDrawableList().size(), 1u);
    // w still owns the old wrapper, so a new one cannot have been given the same address by
    // chance.
    EXPECT_NE(s->wrapperDrawableList()[0], w);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<core::SphereGeometry>(s->wrapperDrawableList()[0])->getRadius(), 3.0f);
    // A scale of exactly 1 counts as no wrapper too.
    for (float scale : {1.0f, 0.0f})
        EXPECT_TRUE(core::SphereGeometry(P3(), 1.0f, scale).wrapperDrawableList().empty()) << scale;
}

TEST(SphereNet, SameDensityRegeneratesNothing)
{
    core::SphereGeometry s(P3(0, 0, 0), 1.0f, 0.0f);
    // Computes the box, so that boundValid is true and a needless regeneration would show by
    // making it false.
    s.getBoundingBox();
    s.setNetDensity(10, 10);
    EXPECT_TRUE(s.boundValid());
    s.setNetDensity(4, 2);
    EXPECT_FALSE(s.boundValid());
    // Four vertices round, in 2 + 1 rings, are 12; the clamped 3 by 1 net below has 3 * 2 = 6.
    EXPECT_EQ(s.getVertexArray().size(), 12u);
    s.setNetDensity(0, 0);  // clamped to 3 by 1
    EXPECT_EQ(s.getVertexArray().size(), 6u);
}

TEST(QuadsAndTriangles, DefaultsAndGrowth)
{
    core::QuadsGeometry quads;
    EXPECT_EQ(quads.getPrimitiveType(), 7);
    EXPECT_EQ(quads.getColorArray(), (std::vector<Color4f>{kGrey}));
    for (const P3 &p : {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0)})
        quads.addVertex(p);
    quads.addElement(0, 1, 2, 3);
    // The form with one argument appends a single index, leaving five entries and no second quad.
    quads.addElement(2);
    EXPECT_EQ(quads.getIndexArray(), (std::vector<int>{0, 1, 2, 3, 2}));
    quads.setOpacity(0.5f);
    // The opacity goes into the alpha of the stored colour as well as into the material, while
    // red, green and blue stay.
    EXPECT_EQ(quads.getColorArray(), (std::vector<Color4f>{Color4f(kGrey[0], kGrey[1], kGrey[2], 0.5f)}));
    EXPECT_DOUBLE_EQ(quads.render()->material().getOpacity(), 0.5);
    EXPECT_EQ(quads.render()->mode().renderMethod, core::RM_DISPLAYLIST);

    core::TriangleGeometry tri;
    EXPECT_EQ(tri.getPrimitiveType(), 4);
    // Unlike the quads, a triangle geometry starts with no colour entry and has its grey as front
    // colour.
    EXPECT_TRUE(tri.getColorArray().empty());
    EXPECT_EQ(tri.getFrontColor(), kGrey);
    tri.addVertex(P3(0, 0, 0));
    // The box has to be computed first, or addElement would have no valid bound to invalidate.
    tri.getBoundingBox();
    tri.addElement(0, 0, 0);
    EXPECT_FALSE(tri.boundValid());
    EXPECT_EQ(tri.value("ClassName").toString(), "TriangleGeometry");
}

TEST(LineWrappers, TwoPointsAndPointLists)
{
    core::LineGeometry single(P3(0, 0, 0), P3(10, 0, 0), Color4f(1, 0, 0, 1), 2.0f, true);
    ASSERT_EQ(single.wrapperDrawableList().size(), 1u);
    // The radius is 0.5 although the line width is 2, so the width does not set it.
    EXPECT_FLOAT_EQ(cylinderAt(single, 0)->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(cylinderAt(single, 0)->height(), 10.0f);
    EXPECT_EQ(cylinderAt(single, 0)->getWrapperSource(), &single);
    EXPECT_EQ(single.getPrimitiveType(), 1);

    core::LineGeometry pair(core::LineGeometry::LINES, {P3(0, 0, 0), P3(10, 0, 0)}, Color4f(), 1.0f, true);
    // A pair passed as a list gets a cylinder one unit longer than its segment, 11 for 10, while
    // the two-point constructor above gives exactly 10.
    EXPECT_FLOAT_EQ(cylinderAt(pair, 0)->height(), 11.0f);

    core::LineGeometry five(core::LineGeometry::LINES, std::vector<P3>(5, P3(1, 2, 3)), Color4f(), 1.0f, true);
    // LINES takes points in pairs, so the fifth is dropped and two wrappers remain.
    EXPECT_EQ(five.getVertexArray().size(), 4u);
    EXPECT_EQ(five.wrapperDrawableList().size(), 2u);

    core::LineGeometry strip(core::LineGeometry::LINE_STRIP,
                             {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0)}, Color4f(), 1.0f, true);
    EXPECT_EQ(strip.getPrimitiveType(), 3);
    EXPECT_EQ(strip.wrapperDrawableList().size(), 3u);
    strip.addVertexArray({P3(0, 2, 0), P3(0, 3, 0)});
    // Two more points add two segments, one joining the old end to them and one between them: 3 +
    // 2 = 5.
    ASSERT_EQ(strip.wrapperDrawableList().size(), 5u);
    EXPECT_TRUE(samePoint(span(strip, 3).first, P3(0, 1, 0)));  // joins the old end to the new start
    EXPECT_TRUE(samePoint(span(strip, 3).second, P3(0, 2, 0)));
    EXPECT_EQ(strip.getVertexArray().size(), 6u);
    strip.addVertexArray({});
    EXPECT_EQ(strip.wrapperDrawableList().size(), 5u);

    // A value outside the enumeration is accepted by the constructor but leaves the primitive type
    // invalid.
    core::LineGeometry other(core::LineGeometry::LineType(7), Color4f(), 1.0f, false);
    EXPECT_FALSE(other.primitiveTypeValid());
}

struct ResetCase
{
    const char *name;
    core::LineGeometry::LineType type;
    // The line is built from before and then reset to after; spans lists the start and end
    // expected of each wrapper, in order.
    std::vector<P3> before, after;
    std::vector<std::pair<P3, P3>> spans;
};

void PrintTo(const ResetCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineReset : public ::testing::TestWithParam<ResetCase>
{
};

// Mended: the wrappers were treated as a closed chain, the last spanning back to point 0, LINES
// pairs were read as a strip, and fewer points than wrappers were read past the list.
TEST_P(LineReset, WrapperKSpansSegmentK)
{
    const ResetCase &c = GetParam();
    core::LineGeometry line(c.type, c.before, Color4f(), 1.0f, true);
    line.resetLineGeo(c.after);
    // Asserted, because the loop below looks up wrappers by the index of the expected spans.
    ASSERT_EQ(line.wrapperDrawableList().size(), c.spans.size());
    for (size_t k = 0; k < c.spans.size(); ++k) {
        EXPECT_TRUE(samePoint(span(line, k).first, c.spans[k].first)) << k;
        // The end is computed as start plus axis times height and collects rounding, hence the
        // wider tolerance.
        EXPECT_TRUE(samePoint(span(line, k).second, c.spans[k].second, 1e-4f)) << k;
    }
    EXPECT_EQ(line.getVertexArray(), c.after);
}

// The cases cover an equal count, fewer segments (three wrappers down to one), more (one up to
// two) and none. In Pairs no wrapper may run from (0, 0, 1) to (5, 0, 0), since those points
// belong to different pairs.
INSTANTIATE_TEST_SUITE_P(
    LineWrappers, LineReset,
    ::testing::Values(
        ResetCase{"OpenStrip", core::LineGeometry::LINE_STRIP, {P3(0, 0, 0), P3(1, 0, 0), P3(2, 0, 0)},
                  {P3(0, 0, 0), P3(0, 1, 0), P3(0, 3, 0)},
                  {{P3(0, 0, 0), P3(0, 1, 0)}, {P3(0, 1, 0), P3(0, 3, 0)}}},
        ResetCase{"Pairs", core::LineGeometry::LINES, {P3(0, 0, 0), P3(1, 0, 0), P3(2, 0, 0), P3(3, 0, 0)},
                  {P3(0, 0, 0), P3(0, 0, 1), P3(5, 0, 0), P3(5, 2, 0)},
                  {{P3(0, 0, 0), P3(0, 0, 1)}, {P3(5, 0, 0), P3(5, 2, 0)}}},
        ResetCase{"FewerPointsThanWrappers", core::LineGeometry::LINE_STRIP,
                  {P3(0, 0, 0), P3(1, 0, 0), P3(2, 0, 0), P3(3, 0, 0)}, {P3(0, 0, 0), P3(0, 0, 4)},
                  {{P3(0, 0, 0), P3(0, 0, 4)}}},
        ResetCase{"MoreSegments", core::LineGeometry::LINE_STRIP, {P3(0, 0, 0), P3(1, 0, 0)},
                  {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0)}, {{P3(0, 0, 0), P3(1, 0, 0)}, {P3(1, 0, 0), P3(1, 1, 0)}}},
        ResetCase{"NoPoints", core::LineGeometry::LINE_STRIP, {P3(0, 0, 0), P3(1, 0, 0)}, {}, {}}),
    [](const ::testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.name); });

struct OffsetCase
{
    const char *name;
    std::vector<std::pair<const char *, QVariant>> para;
    int mode;
    float factor, units;
};

TEST(LineRenderOffset, ParametersAndTheirDefaults)
{
    // Factor and units are filled in even when no offset is asked for: mode 0 comes with -1 and 0,
    // and giving the mode alone keeps those two defaults.
    const OffsetCase cases[] = {
        {"none", {}, 0, -1, 0},
        {"line offset alone", {{"PolygonOffset", 2}}, 2, -1, 0},
        {"all given", {{"PolygonOffset", 3}, {"PolyOffsetFactor", 2.5f}, {"PolyOffsetUnits", 4.0f}}, 3, 2.5f, 4},
    };
    for (const OffsetCase &c : cases) {
        IPara para;
        for (const auto &kv : c.para)
            para.addPara(kv.first, kv.second);
        // Starting values that differ from the expected mode and factor, so an output left
        // unwritten is noticed.
        int mode = -9;
        float factor = 0, units = 0;
        core::LineRender::polygonOffset(para, mode, factor, units);
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_FLOAT_EQ(factor, c.factor) << c.name;
        EXPECT_FLOAT_EQ(units, c.units) << c.name;
    }
}

TEST(PointWrappers, OneSpherePerPoint)
{
    core::PointGeometry none(std::vector<P3>{}, Color4f(1, 0, 0, 1), 4.0f, true, 0.2f);
    EXPECT_TRUE(none.wrapperDrawableList().empty());
    auto three = std::make_shared<core::PointGeometry>(std::vector<P3>{P3(0, 0, 0), P3(1, 0, 0), P3(0, 0, 5)},
                                                       Color4f(1, 0, 0, 1), 4.0f, true, 0.2f);
    ASSERT_EQ(three->wrapperDrawableList().size(), 3u);
    for (const auto &w : three->wrapperDrawableList()) {
        auto s = std::dynamic_pointer_cast<core::SphereGeometry>(w);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->getRadius(), 0.2f);
        EXPECT_EQ(s->getWrapperSource(), three.get());
    }
    const core::Box3<float> &box = three->getBoundingBox();
    // The last point lies at z = 5 and its sphere has radius 0.2, so the box reaches 5.2; the
    // points alone would end at 5.
    EXPECT_NEAR(box.max[2], 5.2f, 1e-5);  // the pole of the last sphere
    EXPECT_FALSE(three->primitiveTypeValid());
    core::PointGeometry one(P3(1, 2, 3), Color4f(0, 1, 0, 1), 3.0f, false, 1.0f);
    EXPECT_EQ(one.points(), (std::vector<P3>{P3(1, 2, 3)}));
    EXPECT_EQ(one.value("ClassName").toString(), "PointGeometry");
}

} // namespace
