// Line segment tests: the edge cases as tables, and random segments against brute force.
#include "scene/LineSegment.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>

using core::BoundingSphere;
using core::Box3;
using core::LineSegment;
using core::Matrix44;
using P3 = core::Point3<float>;

TEST(LineSegment, Validity)
{
    EXPECT_FALSE(LineSegment().valid());
    EXPECT_FALSE(LineSegment(P3(0, 0, 0), P3(std::numeric_limits<float>::infinity(), 0, 0)).valid());
    EXPECT_FALSE(LineSegment(P3(std::nanf(""), 0, 0), P3(1, 0, 0)).valid());
    // The squared length, 1e-60, underflows to zero in float, so validity cannot rest on it: two
    // ends that differ at all are enough.
    EXPECT_TRUE(LineSegment(P3(0, 0, 0), P3(0, 0, 1e-30f)).valid());
}

// One row of the triangle table: segment s to e against corners a, b, c. The ratio r is the
// fraction of the way from s to e and is compared only where hit is true.
struct TriangleCase
{
    const char *name;
    P3 s, e, a, b, c;
    bool hit;
    float r;
};

class SegmentTriangle : public ::testing::TestWithParam<TriangleCase>
{
};

TEST_P(SegmentTriangle, FloatAndDoubleForms)
{
    const TriangleCase &t = GetParam();
    const LineSegment seg(t.s, t.e);
    // Starts outside the range 0 to 1, so a hit that forgot to write the ratio would fail the
    // comparison below.
    float r = -1;
    EXPECT_EQ(seg.intersect(t.a, t.b, t.c, r), t.hit);
    double rd = -1;
    EXPECT_EQ(seg.intersect(core::Point3<double>(t.a), core::Point3<double>(t.b), core::Point3<double>(t.c), rd), t.hit);
    if (t.hit) {
        EXPECT_FLOAT_EQ(r, t.r);
        EXPECT_FLOAT_EQ(float(rd), t.r);
    }
}

// "Through" runs from z = -1 to 1 and meets the plane z = 0 halfway, hence 0.5. "OtherWinding"
// swaps two corners: both faces count. "TwoEqualCorners" has no area and is a miss, while
// "EndOnTheTriangle" touches at exactly 1, so the end belongs to the segment. The lambda turns the
// row's name into part of the test name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTriangle,
    ::testing::Values(
        TriangleCase{"Through", P3(0, 0, -1), P3(0, 0, 1), P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), true, 0.5f},
        TriangleCase{"OtherWinding", P3(0, 0, -1), P3(0, 0, 1), P3(-1, -1, 0), P3(0, 1, 0), P3(1, -1, 0), true, 0.5f},
        TriangleCase{"Beyond", P3(0, 0, 1), P3(0, 0, 3), P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), false, 0},
        TriangleCase{"TwoEqualCorners", P3(0, 0, -1), P3(0, 0, 1), P3(-1, -1, 0), P3(-1, -1, 0), P3(0, 1, 0), false, 0},
        TriangleCase{"EndOnTheTriangle", P3(0, 0, -1), P3(0, 0, 0), P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), true, 1.0f},
        TriangleCase{"Beside", P3(5, 0, -1), P3(5, 0, 1), P3(-1, -1, 0), P3(1, -1, 0), P3(0, 1, 0), false, 0}),
    [](const ::testing::TestParamInfo<TriangleCase> &info) { return std::string(info.param.name); });

TEST(LineSegment, TriangleAgainstBruteForce)
{
    // The fixed seed repeats the same segments on each run of a build, so the index printed with a
    // failure leads back to its case.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const P3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const P3 s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng));
        // Brute force: solve s + t(e - s) = a + v(b - a) + w(c - a) in double.
        const core::Point3<double> S(s), E(e), A(a), B(b), C(c);
        const core::Point3<double> d = E - S, e1 = B - A, e2 = C - A;
        const core::Point3<double> pv = d.cross(e2);
        const double det = e1.dot(pv);
        // The determinant nears zero when the segment runs almost parallel to the plane or the
        // triangle is a sliver. Dividing by it would magnify rounding until the reference itself
        // could not be relied on.
        if (std::abs(det) < 1e-3)
            continue;
        const core::Point3<double> tv = S - A;
        const double v = tv.dot(pv) / det;
        const core::Point3<double> qv = tv.cross(e1);
        const double w = d.dot(qv) / det;
        const double t = e2.dot(qv) / det;
        // Within this distance of an edge or an end, float and double may rightly disagree. Such
        // cases are neither clearly in nor clearly out, and nothing is asserted about them.
        const double margin = 1e-3;
        const bool clearlyIn = v > margin && w > margin && v + w < 1 - margin && t > margin && t < 1 - margin;
        const bool clearlyOut = v < -margin || w < -margin || v + w > 1 + margin || t < -margin || t > 1 + margin;
        float r = -1;
        const bool hit = LineSegment(s, e).intersect(a, b, c, r);
        if (clearlyIn) {
            ++hits;
            EXPECT_TRUE(hit) << i;
            EXPECT_NEAR(r, t, 1e-3) << i;
        } else if (clearlyOut) {
            EXPECT_FALSE(hit) << i;
        }
    }
    // Keeps the test from passing emptily: if the random triangles were hardly ever hit, the ratio
    // check above would prove little.
    EXPECT_GT(hits, 50);
}

struct SegmentSphereCase
{
    const char *name;
    P3 s, e;
    P3 centre;
    float radius;
    bool hit;
};

class SegmentSphere : public ::testing::TestWithParam<SegmentSphereCase>
{
};

TEST_P(SegmentSphere, WithoutRatios)
{
    const SegmentSphereCase &t = GetParam();
    EXPECT_EQ(LineSegment(t.s, t.e).intersect(BoundingSphere(t.centre, t.radius)), t.hit);
}

// In "StartInsidePointingAway" the start is 0.5 from the centre, so it is a hit although the
// segment only moves away. For "Behind" and "Beyond" the infinite line would cross the sphere, but
// the segment stops short of it. "PointOnSurface" lies exactly one radius away, and touching
// counts as a hit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentSphere,
    ::testing::Values(SegmentSphereCase{"StartInsidePointingAway", P3(0, 0, 0), P3(10, 0, 0), P3(-0.5f, 0, 0), 1, true},
                      SegmentSphereCase{"Through", P3(-5, 0, 0), P3(5, 0, 0), P3(0, 0, 0), 1, true},
                      SegmentSphereCase{"Behind", P3(2, 0, 0), P3(5, 0, 0), P3(0, 0, 0), 1, false},
                      SegmentSphereCase{"Beyond", P3(-5, 0, 0), P3(-2, 0, 0), P3(0, 0, 0), 1, false},
                      SegmentSphereCase{"Missing", P3(-5, 2, 0), P3(5, 2, 0), P3(0, 0, 0), 1, false},
                      // A zero-length segment is a point: no division by its zero length.
                      SegmentSphereCase{"PointOutside", P3(3, 0, 0), P3(3, 0, 0), P3(0, 0, 0), 1, false},
                      SegmentSphereCase{"PointOnSurface", P3(1, 0, 0), P3(1, 0, 0), P3(0, 0, 0), 1, true},
                      SegmentSphereCase{"PointInside", P3(0.5f, 0, 0), P3(0.5f, 0, 0), P3(0, 0, 0), 1, true}),
    [](const ::testing::TestParamInfo<SegmentSphereCase> &info) { return std::string(info.param.name); });

TEST(LineSegment, SphereRatios)
{
    float r1 = 0, r2 = 0;
    EXPECT_TRUE(LineSegment(P3(1, 0, 0), P3(1, 0, 0)).intersect(BoundingSphere(P3(0, 0, 0), 1), r1, r2));
    // A zero-length segment has no entry or exit to measure. A hit then reports 1 and 0, so
    // callers cannot rely on r1 <= r2 here.
    EXPECT_EQ(r1, 1.0f);
    EXPECT_EQ(r2, 0.0f);
    EXPECT_FALSE(LineSegment(P3(3, 0, 0), P3(3, 0, 0)).intersect(BoundingSphere(P3(0, 0, 0), 1), r1, r2));
    double d1 = 0, d2 = 0;
    EXPECT_TRUE(LineSegment(P3(-2, 0, 0), P3(2, 0, 0)).intersect(BoundingSphere(P3(0, 0, 0), 1), d1, d2));
    // The segment is 4 long from x = -2; it enters at x = -1, after 1/4, and leaves at x = 1,
    // after 3/4. Both ratios count from the start.
    EXPECT_DOUBLE_EQ(d1, 0.25);
    EXPECT_DOUBLE_EQ(d2, 0.75);
    // Start inside: entry before the start, exit after it.
    EXPECT_TRUE(LineSegment(P3(0, 0, 0), P3(4, 0, 0)).intersect(BoundingSphere(P3(0, 0, 0), 1), r1, r2));
    // The ratios are not limited to the segment: the entry at x = -1 lies a quarter length before
    // the start.
    EXPECT_LT(r1, 0.0f);
    EXPECT_FLOAT_EQ(r2, 0.25f);
}

TEST(LineSegment, SphereAgainstBruteForce)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 3000; ++i) {
        const P3 s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const float radius = std::abs(u(rng)) * 0.7f;
        // Closest point of the segment to the centre.
        const P3 d = e - s;
        // Projects the centre onto the segment's line as a fraction of its length, then limits it
        // to the two ends. A zero-length segment uses its start, which avoids dividing by zero.
        float t = d.squaredNorm() > 0 ? (c - s).dot(d) / d.squaredNorm() : 0.0f;
        t = std::max(0.0f, std::min(1.0f, t));
        const float dist = (s + d * t - c).norm();
        // Nearly tangent cases are left out, since rounding alone could turn them either way.
        if (std::abs(dist - radius) < 1e-3f)
            continue;
        EXPECT_EQ(LineSegment(s, e).intersect(BoundingSphere(c, radius)), dist < radius) << i;
    }
}

TEST(LineSegment, BoxRatiosAndMisses)
{
    const Box3<float> cube(P3(-1, -1, -1), P3(1, 1, 1));
    float r1 = 0, r2 = 0;
    EXPECT_TRUE(LineSegment(P3(-2, 0, 0), P3(2, 0, 0)).intersect(cube, r1, r2));
    // Unlike the sphere's, the second box ratio counts back from the end: from x = -2 to 2 the
    // segment enters after 1/4 and leaves 1/4 before the end.
    EXPECT_FLOAT_EQ(r1, 0.25f);
    EXPECT_FLOAT_EQ(r2, 0.25f);
    double d1 = 0, d2 = 0;
    EXPECT_TRUE(LineSegment(P3(-3, 0, 0), P3(1, 0, 0)).intersect(cube, d1, d2));
    // Entry at x = -1 is 2 of 4 along; the end lies on the face x = 1, so nothing is cut off there
    // and the second ratio is 0.
    EXPECT_DOUBLE_EQ(d1, 0.5);
    EXPECT_DOUBLE_EQ(d2, 0.0);
    EXPECT_FALSE(LineSegment(P3(2, 0, 0), P3(3, 0, 0)).intersect(cube));
    // A default box is empty, so even a segment through the origin misses it.
    EXPECT_FALSE(LineSegment(P3(-2, 0, 0), P3(2, 0, 0)).intersect(Box3<float>()));
    EXPECT_FALSE(LineSegment(P3(-2, 0, 0), P3(2, 0, 0)).intersect(Box3<float>(), r1, r2));
    // Lying in the face x = -1: kept whole on x.
    P3 s(-1, -2, 0), e(-1, 2, 0);
    // Both ends are clipped in place. The segment has no extent in x, so only y is cut, from -2
    // and 2 to -1 and 1.
    EXPECT_TRUE(LineSegment::intersectAndClip(s, e, cube));
    EXPECT_EQ(s, P3(-1, -1, 0));
    EXPECT_EQ(e, P3(-1, 1, 0));
}

TEST(LineSegment, BoxClipAgainstBruteForce)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    const Box3<float> box(P3(-1, -0.5f, -2), P3(1.5f, 1, 0.5f));
    for (int i = 0; i < 3000; ++i) {
        const P3 s(u(rng), u(rng), u(rng)), e(u(rng), u(rng), u(rng));
        // Sample the segment finely: does any sample lie clearly inside the box?
        bool inside = false, near = false;
        // A segment here is at most about 10.4 long, so neighbouring samples are at most about
        // 0.026 apart.
        for (int k = 0; k <= 400; ++k) {
            const P3 p = s + (e - s) * (k / 400.0f);
            // Becomes the smallest signed distance to the six faces, negative outside. The origin,
            // for example, gives 0.5, from the faces y = -0.5 and z = 0.5.
            float depth = 1e9f;
            for (int a = 0; a < 3; ++a)
                depth = std::min(depth, std::min(p[a] - box.min[a], box.max[a] - p[a]));
            inside = inside || depth > 1e-2f;
            near = near || std::abs(depth) <= 2e-2f;
        }
        // A segment that only grazes a face or cuts a corner may slip between the samples, so
        // sampling cannot settle it.
        if (near && !inside)
            continue;
        P3 cs = s, ce = e;
        const bool hit = LineSegment::intersectAndClip(cs, ce, box);
        EXPECT_EQ(hit, inside) << i;
        if (hit) {
            // The clipped ends are interpolated and may land just off a face by rounding, hence
            // the small allowance.
            for (int a = 0; a < 3; ++a) {
                EXPECT_GE(cs[a], box.min[a] - 1e-4f);
                EXPECT_LE(cs[a], box.max[a] + 1e-4f);
                EXPECT_GE(ce[a], box.min[a] - 1e-4f);
                EXPECT_LE(ce[a], box.max[a] + 1e-4f);
            }
        }
    }
}

TEST(LineSegment, MultAsRowsAndAsColumns)
{
    Matrix44<float> t;
    t.setTranslate(1, 2, 3);
    LineSegment seg;
    seg.mult(t, LineSegment(P3(0, 0, 0), P3(1, 0, 0)));
    EXPECT_EQ(seg.start(), P3(1, 2, 3));
    EXPECT_EQ(seg.end(), P3(2, 2, 3));
    // The argument order picks the convention: with the segment on the left its points are rows,
    // so the transposed matrix is needed for the same result.
    seg.mult(LineSegment(P3(0, 0, 0), P3(1, 0, 0)), t.transposed());
    EXPECT_EQ(seg.start(), P3(1, 2, 3));
    EXPECT_EQ(seg.end(), P3(2, 2, 3));
    // The start (1, 2, 3) moves by (1, 2, 3) again to (2, 4, 6), so writing the result must not
    // disturb a source still being read.
    seg.mult(t, seg);  // the segment itself as the source
    EXPECT_EQ(seg.start(), P3(2, 4, 6));
}
