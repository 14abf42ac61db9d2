// The geometry base without GL: arrays, the primitive feed, bounds, the ring-quad index and the
// placement rotation.
#include "SceneDoubles.h"
#include "foundation/Notify.h"
#include "geometry/Geometry.h"
#include "meshproc/PrimitiveFunctor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using core::Color4f;
using P3 = core::Point3<float>;

namespace {

// Brings two functions of the base into reach of the tests and counts calls of generateNet, so
// that a rebuild can be seen without producing any vertices.
class OpenGeometry : public core::Geometry
{
public:
    using core::Geometry::Geometry;
    using core::Geometry::buildRingQuadIndex;
    using core::Geometry::computeBoundingBox;
    int nets = 0;

protected:
    void generateNet() override { ++nets; }
};

// Stands in for a consumer of primitives and records what accept passes to it. The counts start at
// -1, so a call that never came differs from one with a count of 0.
struct RecordingFunctor : core::PrimitiveFunctor
{
    void setVertexArray(unsigned int count, const std::vector<P3> *v) override
    {
        vertexCount = int(count);
        // Keeps the address instead of a copy, so the test can tell that the geometry's own array
        // was passed.
        vertices = v;
    }
    void drawElements(int mode, int count, const std::vector<int> *) override
    {
        modes.push_back(mode);
        indexCount = count;
    }
    int vertexCount = -1;
    int indexCount = -1;
    const std::vector<P3> *vertices = nullptr;
    std::vector<int> modes;
};

class CollectWarnings : public core::NotifyHandler
{
public:
    void notify(core::NotifySeverity severity, const char *message) override
    {
        // Puts the severity number in front, so one string comparison checks both level and text.
        lines.push_back(std::to_string(int(severity)) + ":" + message);
    }
    std::vector<std::string> lines;
};

TEST(GeometryBase, ColourArraysOfTheConstructors)
{
    const Color4f grey(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1);
    OpenGeometry plain;
    ASSERT_EQ(plain.getColorArray().size(), 1u);
    EXPECT_EQ(plain.getFrontColor(), grey);
    EXPECT_FALSE(plain.primitiveTypeValid());
    OpenGeometry quads(7);
    // The constructor that takes a primitive type leaves the colour array empty, yet the front
    // colour is the same grey, so getFrontColor has a fallback for an empty array.
    EXPECT_TRUE(quads.getColorArray().empty());
    EXPECT_EQ(quads.getFrontColor(), grey);
    EXPECT_EQ(quads.getPrimitiveType(), 7);
    OpenGeometry wrapped(true, false);
    EXPECT_TRUE(wrapped.hasWrapper());
    EXPECT_EQ(wrapped.getColorArray().size(), 1u);
    EXPECT_EQ(plain.value("ClassName").toString(), "Geometry");
}

TEST(GeometryBase, AcceptFeedsVerticesAndIndicesOnlyWhenBothAndTheTypeAreThere)
{
    auto collect = std::make_shared<CollectWarnings>();
    // The handler is shared by the whole program, so the old one is kept and put back after the
    // last accept. Otherwise later tests would report into this collector.
    const auto previous = core::getNotifyHandler();
    core::setNotifyHandler(collect);

    OpenGeometry noType;
    noType.getVertexArray() = {P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0)};
    RecordingFunctor f;
    noType.accept(f);
    EXPECT_TRUE(f.modes.empty());
    noType.getIndexArray() = {0, 1, 2, 3};
    noType.accept(f);
    EXPECT_TRUE(f.modes.empty());

    OpenGeometry quads(7);
    quads.getVertexArray() = noType.getVertexArray();
    quads.accept(f);
    EXPECT_TRUE(f.modes.empty());
    quads.getIndexArray() = {0, 1, 2, 3};
    quads.accept(f);
    core::setNotifyHandler(previous);

    // Three calls feed nothing, yet only one warning is collected, so a missing array alone is
    // passed over without a message.
    EXPECT_EQ(collect->lines, (std::vector<std::string>{"2:Invalid Primitive Type\n"}));
    EXPECT_EQ(f.modes, (std::vector<int>{7}));
    EXPECT_EQ(f.vertexCount, 4);
    EXPECT_EQ(f.indexCount, 4);
    EXPECT_EQ(f.vertices, &quads.getVertexArray());
}

TEST(GeometryBase, BoundsOfVerticesOrOfTheWrappers)
{
    OpenGeometry g;
    // Without vertices the box is null instead of a point at the origin.
    EXPECT_TRUE(g.computeBoundingBox().isNull());
    g.getVertexArray() = {P3(1, 2, 3), P3(-1, 0, 5)};
    const core::Box3<float> box = g.computeBoundingBox();
    // Each axis is taken on its own: x from the second point, y from the second, z from the first,
    // so the corner is not one of the given vertices.
    EXPECT_EQ(box.min, P3(-1, 0, 3));
    EXPECT_EQ(box.max, P3(1, 2, 5));

    OpenGeometry wrapped(true, false);
    wrapped.getVertexArray() = {P3(0, 0, 0)};
    auto a = std::make_shared<OpenGeometry>();
    a->getVertexArray() = {P3(5, 5, 5)};
    auto empty = std::make_shared<OpenGeometry>();
    auto b = std::make_shared<OpenGeometry>();
    b->getVertexArray() = {P3(-2, 0, 1), P3(-1, 1, 1)};
    wrapped.wrapperDrawableList() = {a, empty, b};
    const core::Box3<float> w = wrapped.computeBoundingBox();
    // A z of 1 shows that the wrapping geometry's own vertex at the origin is left out, and that
    // the empty wrapper adds no point there either. Either of them would pull z down to 0.
    EXPECT_EQ(w.min, P3(-2, 0, 1));
    EXPECT_EQ(w.max, P3(5, 5, 5));
}

TEST(GeometryBase, RingQuadIndexClosesEachRing)
{
    OpenGeometry g(7);
    g.getVertexArray().resize(12);
    g.buildRingQuadIndex(4);
    const std::vector<int> &idx = g.getIndexArray();
    // Twelve vertices in rings of 4 make 3 rings, so 2 bands of 4 quads with 4 indices each: 32.
    ASSERT_EQ(idx.size(), 32u);
    // The first quad goes from vertex 0 to 4 on the next ring, along to 5 and back to 1. The last
    // of the band starts at 3, where the neighbour wraps round to 0 and 4, giving 3, 7, 4, 0.
    EXPECT_EQ(std::vector<int>(idx.begin(), idx.begin() + 4), (std::vector<int>{0, 4, 5, 1}));
    EXPECT_EQ(std::vector<int>(idx.begin() + 12, idx.begin() + 16), (std::vector<int>{3, 7, 4, 0}));
    EXPECT_EQ(std::vector<int>(idx.end() - 4, idx.end()), (std::vector<int>{7, 11, 8, 4}));

    OpenGeometry one(7);
    one.getVertexArray().resize(4);
    one.getIndexArray() = {9};
    one.buildRingQuadIndex(4);
    // A single ring has no neighbour to join, and the old index is cleared instead of left behind.
    EXPECT_TRUE(one.getIndexArray().empty());

    // Type 1 is not quads, so the call leaves the index array alone, old entry included.
    OpenGeometry lines(1);
    lines.getVertexArray().resize(12);
    lines.getIndexArray() = {9};
    lines.buildRingQuadIndex(4);
    EXPECT_EQ(lines.getIndexArray(), (std::vector<int>{9}));
    g.buildRingQuadIndex(0);  // no ring: nothing changes, nothing divides by zero
    EXPECT_EQ(g.getIndexArray().size(), 32u);
}

TEST(GeometryBase, SetColourReplacesTheArrayAndRebuilds)
{
    auto g = std::make_shared<OpenGeometry>();
    auto render = std::make_shared<scenetest::RecordingRender>();
    g->setRender(render);
    // Adds a second colour to the one from the constructor, so the check below can tell replacing
    // the array from changing its first entry.
    g->getColorArray().push_back(Color4f(0, 0, 0, 1));
    // Computes the box so that it counts as valid; only then can setColor be seen to invalidate
    // it.
    g->getBoundingBox();
    ASSERT_TRUE(g->boundValid());
    g->setColor(Color4f(1, 0, 0, 0.5f));
    EXPECT_EQ(g->getColorArray(), (std::vector<Color4f>{Color4f(1, 0, 0, 0.5f)}));
    EXPECT_FALSE(g->boundValid());
    EXPECT_EQ(render->dirties, 2);  // the render's own colour, then the refresh
    EXPECT_EQ(g->nets, 1);
    // The alpha of the colour reaches the render's material as its opacity.
    EXPECT_DOUBLE_EQ(render->material().getOpacity(), 0.5);
    EXPECT_TRUE(g->exist("_DirectColor_"));
    g->updateGeometryData();
    // An explicit update builds the net once more and marks the render dirty once more, with no
    // colour step this time.
    EXPECT_EQ(g->nets, 2);
    EXPECT_EQ(render->dirties, 3);
}

struct RotationCase
{
    const char *name;
    P3 from, to, offset, point, expected;
};

// GoogleTest finds this overload through the argument's type and prints the case name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const RotationCase &c, std::ostream *os)
{
    *os << c.name;
}

class RotateBetween : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P(RotateBetween, TurnsFromOntoToThenOffsets)
{
    const RotationCase &c = GetParam();
    // Works on a copy, because rotateBetween changes the point in place and GetParam returns a
    // const reference.
    P3 p = c.point;
    core::rotateBetween(c.from, c.to, c.offset, p);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p[i], c.expected[i], 1e-6) << i;
}

// YOntoZ turns y into z and keeps x, so (1, 1, 0) becomes (1, 0, 1), and the target's length of 2
// does not scale it. Parallel leaves only the offset: (1, 1, 1) + (1, 2, 3) = (2, 3, 4). The
// lambda turns each case name into the test's suffix, which has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    GeometryBase, RotateBetween,
    ::testing::Values(RotationCase{"ZOntoX", {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                      RotationCase{"YOntoZ", {0, 1, 0}, {0, 0, 2}, {0, 0, 0}, {1, 1, 0}, {1, 0, 1}},
                      RotationCase{"Parallel", {0, 1, 0}, {0, 3, 0}, {1, 2, 3}, {1, 1, 1}, {2, 3, 4}},
                      RotationCase{"Opposite", {0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {1, 2, 3}, {-1, -2, -3}},
                      RotationCase{"ZeroTarget", {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<RotationCase> &info) { return std::string(info.param.name); });

// Mended: two normalised copies of one direction can have a dot product just above 1, whose
// sine sqrt(1 - c^2) was not a number.
TEST(GeometryBase, NearlyParallelDirectionsNeverGiveNaN)
{
    int rounded = 0;
    // A hundred directions are tried because the rounding differs from one to the next, and only
    // some of them push the dot product above 1.
    for (int i = 1; i <= 100; ++i) {
        const P3 from(float(i) * 0.37f, float(i) * 0.11f + 1, 0.3f * float(i) - 2);
        const P3 to = from * 3.0f;
        rounded += from.normalized().dot(to.normalized()) > 1.0f ? 1 : 0;
        P3 p(1, 2, 3);
        core::rotateBetween(from, to, P3(0, 0, 0), p);
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << i;
        // Parallel directions and a zero offset should leave the point where it was, so the
        // distance to the start is the whole error.
        EXPECT_NEAR((p - P3(1, 2, 3)).norm(), 0.0f, 5e-3) << i;  // float noise of the axis
    }
    EXPECT_GT(rounded, 0);  // the case the clamp is there for did occur
}

} // namespace
