// Circle, cone and cylinder nets without GL: vertex counts, indices, normals and ridge normals,
// the regenerating setters, and the line-width grid with injected GL ranges.
#include "geometry/CircleGeometry.h"
#include "geometry/ConeGeometry.h"
#include "geometry/CylinderGeometry.h"
#include "scene/GLInfo.h"
#include "PointChecks.h"
#include <gtest/gtest.h>
#include <cmath>

using core::Color4f;
using P3 = core::Point3<float>;

namespace {

// Line-width range and granularity as a test says.
class FakeLineWidths : public core::GLInfoSource
{
public:
    FakeLineWidths(float mn, float mx, float step) : m_min(mn), m_max(mx), m_step(step) {}
    void lineWidthRange(float &mn, float &mx) const override
    {
        mn = m_min;
        mx = m_max;
    }
    float lineWidthGranularity() const override { return m_step; }

private:
    float m_min, m_max, m_step;
};

// Installs a source for the lifetime of a block. The destructor also runs when a failed ASSERT
// returns early, so no later test sees this source. It puts back null, not the source that was
// there before, so two scopes must not be nested.
class GLInfoScope
{
public:
    explicit GLInfoScope(std::shared_ptr<core::GLInfoSource> s) { core::GLInfoSource::setInstance(std::move(s)); }
    ~GLInfoScope() { core::GLInfoSource::setInstance(nullptr); }
};

// Unit circle at the origin, red inside with a blue edge. Four slices put the ring on the axes,
// where the expected points can be written by hand.
std::shared_ptr<core::CircleGeometry> circle(const P3 &normal, int slices = 4, float edge = 1.0f)
{
    return std::make_shared<core::CircleGeometry>(P3(0, 0, 0), 1.0f, normal, Color4f(1, 0, 0, 1), slices, edge,
                                                  Color4f(0, 0, 1, 1));
}

TEST(CircleNet, RingOfFourAroundY)
{
    auto c = circle(P3(0, 1, 0));
    // The ring starts at +Z and makes quarter turns by way of -X. The first point is repeated at
    // the end, so four slices give five vertices.
    const std::vector<P3> ring = {P3(0, 0, 1), P3(-1, 0, 0), P3(0, 0, -1), P3(1, 0, 0), P3(0, 0, 1)};
    ASSERT_EQ(c->getVertexArray().size(), ring.size());
    for (size_t i = 0; i < ring.size(); ++i)
        EXPECT_TRUE(samePoint(c->getVertexArray()[i], ring[i])) << i;
    // Turning the normal round negates the whole ring: it starts at -Z and passes +X first.
    auto down = circle(P3(0, -1, 0));
    for (size_t i = 0; i < ring.size(); ++i)
        EXPECT_TRUE(samePoint(down->getVertexArray()[i], -ring[i])) << i;
    EXPECT_FALSE(c->primitiveTypeValid());
    EXPECT_TRUE(c->getIndexArray().empty());
    // One colour stands for the whole net, not one per vertex.
    EXPECT_EQ(c->getColorArray(), (std::vector<Color4f>{Color4f(1, 0, 0, 1)}));
    EXPECT_EQ(c->value("ClassName").toString(), "CircleGeometry");
}

TEST(CircleNet, EverySetterRegeneratesEvenWithTheStoredValue)
{
    auto c = circle(P3(0, 1, 0));
    c->getCenter() = P3(5, 0, 0);  // regenerates nothing by itself
    EXPECT_TRUE(samePoint(c->getVertexArray()[0], P3(0, 0, 1)));
    // The radius is already 1, yet the call rebuilds the ring and so picks up the moved centre:
    // vertex 0 goes from (0, 0, 1) to (5, 0, 1). A setter that compared first would leave the old
    // ring standing.
    c->setRadius(1.0f);
    EXPECT_TRUE(samePoint(c->getVertexArray()[0], P3(5, 0, 1)));
    c->setOpacity(0.25f);
    // Opacity replaces the alpha alone; the red of the constructor stays.
    EXPECT_EQ(c->getColorArray(), (std::vector<Color4f>{Color4f(1, 0, 0, 0.25f)}));
}

struct WidthCase
{
    const char *name;
    float min, max, step, request, expected;
};

// gtest finds this by argument-dependent lookup and prints the case name in place of the raw bytes
// of the struct. It has to stay in the namespace of the type.
void PrintTo(const WidthCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineWidthGrid : public ::testing::TestWithParam<WidthCase>
{
};

// Mended: with no positive granularity the running width never reached the request.
TEST_P(LineWidthGrid, FirstGridValueNotBelowTheRequest)
{
    const WidthCase &c = GetParam();
    // The arithmetic is checked by itself first, then the same numbers by way of the installed
    // source. The scope must exist before the circle, since the edge width is snapped while the
    // circle is made.
    EXPECT_FLOAT_EQ(core::snapLineWidth(c.request, c.min, c.max, c.step), c.expected);
    GLInfoScope scope(std::make_shared<FakeLineWidths>(c.min, c.max, c.step));
    EXPECT_FLOAT_EQ(circle(P3(0, 1, 0), 4, c.request)->getThickEdge(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CircleNet, LineWidthGrid,
    ::testing::Values(WidthCase{"HalfSteps", 1, 10, 0.5f, 2.3f, 2.5f}, WidthCase{"OnTheGrid", 1, 10, 0.5f, 2.0f, 2.0f},
                      WidthCase{"BelowTheMinimum", 1, 10, 0.5f, 0.5f, 1.0f},
                      WidthCase{"MaximumNotApplied", 1, 10, 0.5f, 12.2f, 12.5f},
                      WidthCase{"TenthSteps", 0.5f, 10, 0.1f, 2.31f, 2.4f},
                      WidthCase{"NoGranularityClamps", 1, 4, 0.0f, 6.0f, 4.0f},
                      WidthCase{"NegativeGranularityClamps", 1, 4, -1.0f, 0.2f, 1.0f},
                      WidthCase{"NoGranularityInRange", 1, 4, 0.0f, 2.3f, 2.3f}),
    [](const ::testing::TestParamInfo<WidthCase> &info) { return std::string(info.param.name); });

TEST(CircleNet, WithoutAContextTheWidthIsTheMinimumOfOne)
{
    // A request of 3 comes back as 1. This relies on no source being installed, which is why
    // GLInfoScope has to clear its own.
    EXPECT_FLOAT_EQ(circle(P3(0, 1, 0), 4, 3.0f)->getThickEdge(), 1.0f);
}

// Mended: fewer than three slices divided by zero.
TEST(CircleNet, TooFewSlicesAreThree)
{
    auto c = circle(P3(0, 1, 0), 0);
    EXPECT_EQ(c->getTriangleSlice(), 3);
    // Three slices and the repeated closing point.
    EXPECT_EQ(c->getVertexArray().size(), 4u);
    // The setter has to apply the same lower limit as the constructor; a division by zero would
    // show up as a coordinate that is not finite.
    c->setTriangleSlice(-5);
    for (const P3 &p : c->getVertexArray())
        EXPECT_TRUE(p.isFinite());
}

TEST(ConeNet, DefaultCountsAndTheFlatBase)
{
    // The axis is given with length 2 and stored as a unit vector; the apex at (0, 2, 0) comes
    // from that unit axis times the height of 2.
    core::ConeGeometry cone(P3(0, 0, 0), P3(0, 2, 0), 1.0f, 2.0f, 0.0f);
    EXPECT_TRUE(samePoint(cone.getAxis(), P3(0, 1, 0)));
    EXPECT_EQ(cone.getPrimitiveType(), 7);
    // Three rows of ten columns: base centre, rim, apex. The two bands between them have 10 quads
    // each, so 20 * 4 = 80 indices. The centre and the apex are repeated per column because a
    // normal belongs to a vertex.
    ASSERT_EQ(cone.getVertexArray().size(), 30u);
    EXPECT_EQ(cone.getIndexArray().size(), 80u);
    ASSERT_EQ(cone.getRidgeNormalList().size(), 10u);
    const auto &v = cone.getVertexArray();
    const auto &n = cone.getNormalArray();
    for (int j = 0; j < 10; ++j) {
        const float a = float(j) * float(2.0 * M_PI / 10.0);
        EXPECT_TRUE(samePoint(v[size_t(j)], P3(0, 0, 0))) << j;  // Q, the base centre at ratio 0
        // Columns start at +Z and turn towards +X, 36 degrees apart.
        EXPECT_TRUE(samePoint(v[size_t(10 + j)], P3(std::sin(a), 0, std::cos(a)))) << j;
        EXPECT_TRUE(samePoint(v[size_t(20 + j)], P3(0, 2, 0))) << j;
        EXPECT_TRUE(samePoint(n[size_t(j)], P3(0, -1, 0))) << j;
        // A rim vertex has a single normal and it belongs to the side. The ridge list holds the
        // base normal for the same ten rim positions.
        EXPECT_TRUE(samePoint(cone.getRidgeNormalList()[size_t(j)], P3(0, -1, 0))) << j;
    }
    // The slant at column 0 runs along (0, 2, -1), and (0, 1, 2) is perpendicular to it: 2 * 1 - 1
    // * 2 = 0.
    EXPECT_TRUE(samePoint(n[10], P3(0, 1, 2).normalized()));  // the side, up and out
    const std::vector<int> firstQuad(cone.getIndexArray().begin(), cone.getIndexArray().begin() + 4);
    // Columns 0 and 1 of the first two rows, taken round the quad: centre, rim, next rim, next
    // centre.
    EXPECT_EQ(firstQuad, (std::vector<int>{0, 10, 11, 1}));
}

TEST(ConeNet, RatioShapesTheBaseNormals)
{
    core::ConeGeometry hollow(P3(0, 0, 0), P3(0, 1, 0), 1.0f, 2.0f, 0.5f);
    core::ConeGeometry bulge(P3(0, 0, 0), P3(0, 1, 0), 1.0f, 2.0f, -0.5f);
    for (int j = 0; j < 10; ++j) {
        // The base centre is the origin, so a rim point is also the outward direction of its
        // column. The sign of a dot product with it tells inward from outward.
        const P3 rim = hollow.getVertexArray()[size_t(10 + j)];
        const P3 in = hollow.getRidgeNormalList()[size_t(j)], out = bulge.getRidgeNormalList()[size_t(j)];
        EXPECT_LT(in[1], 0.0f) << j;  // both face down, away from the apex
        EXPECT_LT(out[1], 0.0f) << j;
        EXPECT_LT(in.dot(rim), 0.0f) << j;  // into the recess, towards the axis
        EXPECT_GT(out.dot(rim), 0.0f) << j;  // the bulge faces outward
    }
    // The inner base point lies at ratio * height along the axis: -0.5 * 2 = -1, on the far side
    // from the apex.
    EXPECT_TRUE(samePoint(bulge.getVertexArray()[0], P3(0, -1, 0)));
}

TEST(ConeNet, ComparingSettersAndDensity)
{
    core::ConeGeometry cone(P3(0, 0, 0), P3(0, 1, 0), 1.0f, 2.0f, 0.0f);
    // Computes the box, so that boundValid has something to lose in the steps that follow.
    cone.getBoundingBox();
    // Unlike the circle's setters, these compare first: storing the same radius or axis leaves the
    // bound valid, and the new radius of 2 drops it.
    cone.setRadius(1.0f);
    cone.setAxis(P3(0, 1, 0));
    EXPECT_TRUE(cone.boundValid());
    cone.setRadius(2.0f);
    EXPECT_FALSE(cone.boundValid());
    cone.setNetDensity(6, 2, 3);
    // Six columns by 2 + 3 + 1 rows. The clamped density below gives 3 * (1 + 1 + 1) = 9 in the
    // same way.
    EXPECT_EQ(cone.getVertexArray().size(), 36u);
    EXPECT_EQ(cone.getRidgeNormalList().size(), 6u);
    cone.setNetDensity(0, 0, -1);  // mended: clamped, nothing divides by zero
    int s = 0, a = 0, b = 0;
    cone.getNetDensity(s, a, b);
    EXPECT_EQ(std::vector<int>({s, a, b}), std::vector<int>({3, 1, 1}));
    EXPECT_EQ(cone.getVertexArray().size(), 9u);
    for (const P3 &p : cone.getVertexArray())
        EXPECT_TRUE(p.isFinite());
    cone.setOpacity(0.5f);
    EXPECT_DOUBLE_EQ(cone.render()->material().getOpacity(), 0.5);
}

// Expected sizes per type, with the faces counted in quads; the test multiplies by four to get
// indices.
struct CylinderCase
{
    const char *name;
    core::CylinderGeometry::CYLINDER_TYPE type;
    size_t vertices, quads, ridge;
};

void PrintTo(const CylinderCase &c, std::ostream *os)
{
    *os << c.name;
}

class CylinderNet : public ::testing::TestWithParam<CylinderCase>
{
};

TEST_P(CylinderNet, CountsByType)
{
    const CylinderCase &c = GetParam();
    core::CylinderGeometry cyl(P3(0, 0, 0), P3(0, 0, 1), 1.0f, 3.0f, c.type);
    EXPECT_EQ(cyl.getVertexArray().size(), c.vertices);
    EXPECT_EQ(cyl.getIndexArray().size(), 4 * c.quads);
    EXPECT_EQ(cyl.getRidgeNormalList().size(), c.ridge);
    cyl.setRadius(2.0f);
    // Were the list appended to instead of refilled, a cup would have 20 entries here instead of
    // 10.
    EXPECT_EQ(cyl.getRidgeNormalList().size(), c.ridge);  // one ring's worth after regenerating
}

// Ten columns throughout. Closed has four rows (base centre, base rim, top rim, top centre), thus
// three bands and two ridges; the cup has one row, one band and one ridge less; the tube keeps the
// two rims alone and has no ridge. Value 3 lies outside the named types and gives the closed
// counts.
INSTANTIATE_TEST_SUITE_P(
    Cylinder, CylinderNet,
    ::testing::Values(CylinderCase{"Closed", core::CylinderGeometry::CLOSED_CYLINDER, 40, 30, 20},
                      CylinderCase{"Cup", core::CylinderGeometry::CUP_CYLINDER, 30, 20, 10},
                      CylinderCase{"Tube", core::CylinderGeometry::TUBE_CYLINDER, 20, 10, 0},
                      CylinderCase{"UnknownTypeIsBuiltClosed", core::CylinderGeometry::CYLINDER_TYPE(3), 40, 30, 20}),
    [](const ::testing::TestParamInfo<CylinderCase> &info) { return std::string(info.param.name); });

TEST(CylinderNetNormals, ClosedRowsAndRidge)
{
    // This constructor takes no height: the vector (0, 0, 3) supplies both the unit axis and the
    // height of 3, and the type defaults to closed.
    core::CylinderGeometry cyl(P3(0, 0, 0), P3(0, 0, 3), 1.0f);
    EXPECT_TRUE(samePoint(cyl.getAxis(), P3(0, 0, 1)));
    EXPECT_FLOAT_EQ(cyl.height(), 3.0f);
    EXPECT_EQ(cyl.getCylinderType(), core::CylinderGeometry::CLOSED_CYLINDER);
    const auto &v = cyl.getVertexArray();
    const auto &n = cyl.getNormalArray();
    const auto &ridge = cyl.getRidgeNormalList();
    for (int j = 0; j < 10; ++j) {
        const P3 radial = (v[size_t(10 + j)] - P3(0, 0, 0)).normalized();
        EXPECT_TRUE(samePoint(v[size_t(j)], P3(0, 0, 0))) << j;
        EXPECT_TRUE(samePoint(n[size_t(j)], P3(0, 0, -1))) << j;
        EXPECT_NEAR(v[size_t(10 + j)].norm(), 1.0f, 1e-6) << j;
        // The two rims carry different normals: the base rim has that of the side, the top rim
        // that of the cap. The ridge list supplies the other one of each pair, with the base
        // normal in entries 0 to 9 and the side normal for the top rim in 10 to 19.
        EXPECT_TRUE(samePoint(n[size_t(10 + j)], radial)) << j;
        EXPECT_TRUE(samePoint(v[size_t(20 + j)], v[size_t(10 + j)] + P3(0, 0, 3))) << j;
        EXPECT_TRUE(samePoint(n[size_t(20 + j)], P3(0, 0, 1))) << j;
        EXPECT_TRUE(samePoint(v[size_t(30 + j)], P3(0, 0, 3))) << j;
        EXPECT_TRUE(samePoint(ridge[size_t(j)], P3(0, 0, -1))) << j;
        EXPECT_TRUE(samePoint(ridge[size_t(10 + j)], radial)) << j;
    }
    cyl.getBoundingBox();
    // The stored height again: the setter compares and leaves the bound alone.
    cyl.setHeight(3.0f);
    EXPECT_TRUE(cyl.boundValid());
}

} // namespace
