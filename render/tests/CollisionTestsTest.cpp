// Segment-triangle, continuous collision and distance kernels.
#include "ExactOracle.h"
#include "surface/CollisionTests.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace ccd;

namespace {

// The unit right triangle in the plane z = 0, wound so that points with positive z have a positive
// signed volume. The up and down cases below rest on this.
const Vec3d T0(0, 0, 0), T1(1, 0, 0), T2(0, 1, 0);

// Six times the signed volume of the tetrahedron, as the determinant of the edges from a. A finite
// double converts to a rational without loss, so the sign is exact.
mpq_class exactVolume(const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &d)
{
    mpq_class u[3], v[3], w[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = mpq_class(b[i]) - mpq_class(a[i]);
        v[i] = mpq_class(c[i]) - mpq_class(a[i]);
        w[i] = mpq_class(d[i]) - mpq_class(a[i]);
    }
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// One segment tested against the unit triangle, with a verdict for each setting of the degenerate
// switch.
struct SegmentCase
{
    const char *name;
    Vec3d x0, x1;
    bool hit;          // counted without degenerate contacts
    bool degenerateHit; // counted with them
};

class SegmentTriangle : public ::testing::TestWithParam<SegmentCase>
{
};

} // namespace

TEST_P(SegmentTriangle, Verdicts)
{
    // The same segment is tried with the switch off and on. The final argument stays false in both
    // calls.
    const SegmentCase &c = GetParam();
    EXPECT_EQ(segmentTriangleIntersect(c.x0, c.x1, T0, T1, T2, false, false), c.hit);
    EXPECT_EQ(segmentTriangleIntersect(c.x0, c.x1, T0, T1, T2, true, false), c.degenerateHit);
}

// With the switch on, a touching contact counts in one direction: ending in the plane or crossing
// an edge is a hit coming from above and a miss coming from below. A segment lying in the plane
// misses in both modes.
INSTANTIATE_TEST_SUITE_P(
    Collision, SegmentTriangle,
    ::testing::Values(SegmentCase{"throughUpwards", {0.2, 0.2, -1}, {0.2, 0.2, 1}, true, true},
                      SegmentCase{"throughDownwards", {0.2, 0.2, 1}, {0.2, 0.2, -1}, true, true},
                      SegmentCase{"endingInThePlaneFromAbove", {0.2, 0.2, 1}, {0.2, 0.2, 0}, false, true},
                      SegmentCase{"endingInThePlaneFromBelow", {0.2, 0.2, -1}, {0.2, 0.2, 0}, false, false},
                      SegmentCase{"throughAnEdgeDownwards", {0, 0.5, 1}, {0, 0.5, -1}, false, true},
                      SegmentCase{"throughAnEdgeUpwards", {0, 0.5, -1}, {0, 0.5, 1}, false, false},
                      SegmentCase{"inThePlane", {-1, 0.2, 0}, {2, 0.2, 0}, false, false},
                      SegmentCase{"besideTheTriangle", {2, 2, -1}, {2, 2, 1}, false, false},
                      SegmentCase{"shortOfThePlane", {0.2, 0.2, 2}, {0.2, 0.2, 1}, false, false},
                      SegmentCase{"notANumber", {std::nan(""), 0.2, -1}, {0.2, 0.2, 1}, false, false}),
    [](const ::testing::TestParamInfo<SegmentCase> &info) { return std::string(info.param.name); });

TEST(Collision, SegmentTriangleWeights)
{
    double wx0, wx1, w0, w1, w2;
    // Reversing the segment must not change the triangle weights. At (0.2, 0.2) they are 1 - 0.2 -
    // 0.2 = 0.6, then 0.2 and 0.2. The plane halves the segment, so its weights are 0.5 either
    // way.
    for (bool reversed : {false, true}) {
        const Vec3d a(0.2, 0.2, -1), b(0.2, 0.2, 1);
        ASSERT_TRUE(segmentTriangleIntersect(reversed ? b : a, reversed ? a : b, T0, T1, T2, false, false, wx0, wx1,
                                             w0, w1, w2));
        EXPECT_NEAR(w0, 0.6, 1e-12);
        EXPECT_NEAR(w1, 0.2, 1e-12);
        EXPECT_NEAR(w2, 0.2, 1e-12);
        EXPECT_NEAR(wx0, 0.5, 1e-12);
        EXPECT_NEAR(wx1, 0.5, 1e-12);
    }
}

TEST(Collision, SegmentTriangleAgreesWithExactVolumesAwayFromDegeneracy)
{
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    int hits = 0, decided = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3d x0(u(rng), u(rng), u(rng)), x1(u(rng), u(rng), u(rng));
        const Vec3d t0(u(rng), u(rng), u(rng)), t1(u(rng), u(rng), u(rng)), t2(u(rng), u(rng), u(rng));
        // The first two are the volumes at the segment's ends, one negated, so equal signs mean
        // opposite sides of the plane. The other three compare the line with the triangle's edges
        // and agree in sign when it passes inside.
        const mpq_class vols[] = {exactVolume(t0, t1, t2, x1), -exactVolume(t0, t1, t2, x0),
                                  exactVolume(t1, t2, x0, x1), exactVolume(t2, t0, x0, x1), exactVolume(t0, t1, x0, x1)};
        bool clear = true;
        // Cases with a volume close to zero are left out, because rounding in the kernel could
        // turn their sign and the comparison would test degenerate handling instead.
        for (const auto &v : vols)
            clear = clear && abs(v) > 1e-5;
        if (!clear)
            continue;
        ++decided;
        const bool exact = (sgn(vols[0]) == sgn(vols[1])) && (sgn(vols[2]) == sgn(vols[3])) &&
                           (sgn(vols[2]) == sgn(vols[4]));
        double wx0, wx1, w0, w1, w2;
        const bool hit = segmentTriangleIntersect(x0, x1, t0, t1, t2, false, false, wx0, wx1, w0, w1, w2);
        ASSERT_EQ(hit, exact) << i;
        if (hit) {
            ++hits;
            // An end is weighted by the volume of the other end. With x0 at height -1 and x1 at
            // height 3, the volumes are in the ratio 1 to 3, so wx0 is 3/4 and the weighted height
            // is 0.
            const mpq_class sum = vols[2] + vols[3] + vols[4], de = vols[0] + vols[1];
            EXPECT_NEAR(w0, mpq_class(vols[2] / sum).get_d(), 1e-9);
            EXPECT_NEAR(wx0, mpq_class(vols[0] / de).get_d(), 1e-9);
            // The two weightings name the same point.
            const Vec3d onSegment = x0 * wx0 + x1 * wx1, onTriangle = t0 * w0 + t1 * w1 + t2 * w2;
            EXPECT_LT((onSegment - onTriangle).norm(), 1e-9);
        }
    }
    // These limits keep the test from passing on an empty sample: most of the 4000 cases must be
    // decided and more than 50 must be hits.
    EXPECT_GT(decided, 3000);
    EXPECT_GT(hits, 50);
}

namespace {

// Exact value of the coplanarity polynomial at a double time.
mpq_class exactCoplanarity(const Vec3d *old, const Vec3d *moved, double t)
{
    // The time is converted exactly as well, so the positions and the determinant below carry no
    // rounding.
    const mpq_class tq(t);
    mpq_class p[4][3];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            p[k][i] = (1 - tq) * mpq_class(old[k][i]) + tq * mpq_class(moved[k][i]);
    mpq_class u[3][3];
    // Subtracting the fourth point leaves three edge vectors. Their determinant is zero exactly
    // when the four points lie in one plane.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            u[k][i] = p[k][i] - p[3][i];
    return u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) - u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
           u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
}

// Four points with their positions at time 0 and time 1. For cubicThreeRoots the moving
// coordinates are t - 0.2, t - 0.5 and t - 0.8, which gives the roots directly.
struct CoplanarCase
{
    const char *name;
    Vec3d old[4], moved[4];
    std::vector<double> roots; // exact roots in [0, 1]
};

class Coplanarity : public ::testing::TestWithParam<CoplanarCase>
{
};

} // namespace

TEST_P(Coplanarity, TimesBracketTheExactRoots)
{
    const CoplanarCase &c = GetParam();
    std::vector<double> times;
    // The arguments alternate between the old and the moved position of each point, not the four
    // old ones first.
    coplanarityTimes(c.old[0], c.moved[0], c.old[1], c.moved[1], c.old[2], c.moved[2], c.old[3], c.moved[3], times);
    // An assertion that ends the test, since the loop below reads roots with the index of times.
    ASSERT_EQ(times.size(), c.roots.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], c.roots[i], 1e-7);
        // Exactly: the polynomial vanishes at the time, changes sign within 1e-7 of it, or (a
        // touching contact) comes within the tolerance of zero there.
        const mpq_class at = exactCoplanarity(c.old, c.moved, times[i]);
        const mpq_class lo = exactCoplanarity(c.old, c.moved, times[i] - 1e-7);
        const mpq_class hi = exactCoplanarity(c.old, c.moved, times[i] + 1e-7);
        // A touching root has the same sign on both sides, so it passes by size. In
        // cubicTouchingWithinTolerance the value at 0.5 is 1e-12 * 1.5 = 1.5e-12, below 1e-10. In
        // cubicPassingAboveZero it is 1.5e-4, and no time is expected.
        EXPECT_TRUE(sgn(at) == 0 || sgn(lo) * sgn(hi) <= 0 || abs(at) < 1e-10) << times[i];
    }
}

// x3 rests at the origin; the other three move along the axes, so the polynomial is the product
// of their moving coordinates.
INSTANTIATE_TEST_SUITE_P(
    Collision, Coplanarity,
    ::testing::Values(
        CoplanarCase{"pointThroughTriangle",
                     {{0.2, 0.2, -1}, T0, T1, T2},
                     {{0.2, 0.2, 1}, T0, T1, T2},
                     {0.5}},
        CoplanarCase{"triangleRisingUnderPoint",
                     {{0.2, 0.2, 0.5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                     {{0.2, 0.2, 0.5}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                     {0.5}},
        CoplanarCase{"cubicThreeRoots",
                     {{-0.2, 0, 0}, {0, -0.5, 0}, {0, 0, -0.8}, {0, 0, 0}},
                     {{0.8, 0, 0}, {0, 0.5, 0}, {0, 0, 0.2}, {0, 0, 0}},
                     {0.2, 0.5, 0.8}},
        CoplanarCase{"quadraticTwoRoots",
                     {{-0.25, 0, 0}, {0, -0.75, 0}, {0, 0, 1}, {0, 0, 0}},
                     {{0.75, 0, 0}, {0, 0.25, 0}, {0, 0, 1}, {0, 0, 0}},
                     {0.25, 0.75}},
        CoplanarCase{"cubicTouchingZero",
                     {{-0.5, 0, 0}, {0, -0.5, 0}, {0, 0, 1}, {0, 0, 0}},
                     {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {0, 0, 0}},
                     {0.5}},
        CoplanarCase{"cubicTouchingWithinTolerance",
                     {{-0.5, 1e-6, 0}, {-1e-6, -0.5, 0}, {0, 0, 1}, {0, 0, 0}},
                     {{0.5, 1e-6, 0}, {-1e-6, 0.5, 0}, {0, 0, 2}, {0, 0, 0}},
                     {0.5}},
        CoplanarCase{"cubicPassingAboveZero",
                     {{-0.5, 1e-2, 0}, {-1e-2, -0.5, 0}, {0, 0, 1}, {0, 0, 0}},
                     {{0.5, 1e-2, 0}, {-1e-2, 0.5, 0}, {0, 0, 2}, {0, 0, 0}},
                     {}},
        CoplanarCase{"notANumber",
                     {{std::nan(""), 0, 0}, {0, -0.5, 0}, {0, 0, 1}, {0, 0, 0}},
                     {{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {0, 0, 0}},
                     {}}),
    [](const ::testing::TestParamInfo<CoplanarCase> &info) { return std::string(info.param.name); });

TEST(Collision, CollinearityTimes)
{
    // Coefficients of a*t*t + b*t + c with the times expected in [0, 1). For 1, -0.75, 0.125 the
    // discriminant is 0.0625 with root 0.25, so the times are (0.75 - 0.25) / 2 = 0.25 and (0.75 +
    // 0.25) / 2 = 0.5.
    struct Case
    {
        double a, b, c;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, 0, 1, {}},                // no root at all
        {0, 1, 5e-7, {0.0}},          // -5e-7 is within the tolerance, raised to 0
        {0, 1, -1, {}},               // a root at exactly 1 is dropped
        {0, 1, -0.25, {0.25}},        // linear
        {1, -0.75, 0.125, {0.25, 0.5}}, // two roots, smaller first
        {1, -1, 0.25, {0.5}},         // double root
        {1, 0, 1, {0.0}},             // no real root: the vertex time -b/2a
    };
    for (const Case &c : cases) {
        // The -9 has to survive, so the function must append its times and not clear the vector.
        std::vector<double> times{-9.0};
        collinearityTimes2d(c.a, c.b, c.c, 1e-6, times);
        std::vector<double> expected{-9.0};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // The comparison is exact. The coefficients with roots between 0 and 1 are binary
        // fractions, so their roots come out without rounding.
        EXPECT_EQ(times, expected) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(Collision, ContinuousPointTriangle)
{
    double w1, w2, w3, rel;
    Vec3d n;
    ASSERT_TRUE(continuousPointTriangleTest({0.2, 0.2, -1}, {0.2, 0.2, 1}, T0, T0, T1, T1, T2, T2, w1, w2, w3, n, rel));
    EXPECT_NEAR(w1, 0.6, 1e-9);
    EXPECT_NEAR(w2, 0.2, 1e-9);
    EXPECT_NEAR(w3, 0.2, 1e-9);
    EXPECT_NEAR((n - Vec3d(0, 0, 1)).norm(), 0, 1e-12);
    // The point moves by (0, 0, 2) while the triangle rests, so the relative displacement along
    // the normal is 2.
    EXPECT_NEAR(rel, 2, 1e-12);
    EXPECT_FALSE(continuousPointTriangleTest({2, 2, -1}, {2, 2, 1}, T0, T0, T1, T1, T2, T2));
    // The first miss crosses the plane beside the triangle. This one moves away from the plane and
    // does not reach it at all.
    EXPECT_FALSE(continuousPointTriangleTest({0.2, 0.2, 1}, {0.2, 0.2, 2}, T0, T0, T1, T1, T2, T2));
}

TEST(Collision, ContinuousEdgeEdge)
{
    double s, u, rel;
    Vec3d n;
    const Vec3d a(-1, 0, 1), b(1, 0, 1), a2(-1, 0, -1), b2(1, 0, -1), c(0, -1, 0), d(0, 1, 0);
    // The first edge sinks from z = 1 to z = -1 and meets the resting one at the origin at half
    // time. It moves by -2 along the normal (0, 0, 1), which gives rel its sign.
    ASSERT_TRUE(continuousEdgeEdgeTest(a, a2, b, b2, c, c, d, d, s, u, n, rel));
    EXPECT_NEAR(s, 0.5, 1e-9);
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR((n - Vec3d(0, 0, 1)).norm(), 0, 1e-12);
    EXPECT_NEAR(rel, -2, 1e-12);
    // Shifted by 5 in x, the four points still become coplanar at half time, but the edges are
    // then 4 apart, so coplanarity alone must not count as contact.
    const Vec3d shift(5, 0, 0);
    EXPECT_FALSE(continuousEdgeEdgeTest(a + shift, a2 + shift, b + shift, b2 + shift, c, c, d, d));
}

TEST(Collision, ContinuousPointEdge2d)
{
    double s, rel;
    Vec2d n;
    // The point falls from y = 1 to y = -1 through the middle of a resting edge: s is 0.5, and the
    // displacement along the normal (0, 1) is -2.
    ASSERT_TRUE(continuousPointEdgeTest2d({0, 1}, {0, -1}, {-1, 0}, {-1, 0}, {1, 0}, {1, 0}, s, n, rel));
    EXPECT_NEAR(s, 0.5, 1e-9);
    EXPECT_NEAR(n.x, 0, 1e-12);
    EXPECT_NEAR(n.y, 1, 1e-12);
    EXPECT_NEAR(rel, -2, 1e-12);
    EXPECT_FALSE(continuousPointEdgeTest2d({5, 1}, {5, -1}, {-1, 0}, {-1, 0}, {1, 0}, {1, 0}));
    // Resting on the edge at the end of the step: time 1 is always tried.
    EXPECT_TRUE(continuousPointEdgeTest2d({0, 1}, {0, 0}, {-1, 0}, {-1, 0}, {1, 0}, {1, 0}));
}

TEST(Collision, PointInTetrahedron)
{
    const Vec3d a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
    struct Case
    {
        Vec3d p;
        bool inside;
    };
    // Points on a face or at a corner count as inside. A NaN coordinate has to give false.
    const Case cases[] = {{{0.1, 0.1, 0.1}, true},  {{1, 1, 1}, false},   {{0.2, 0.2, 0}, true},
                          {{0.2, 0.2, -0.1}, false}, {{0, 0, 0}, true}, {{std::nan(""), 0.1, 0.1}, false}};
    for (const Case &k : cases)
        EXPECT_EQ(pointInTetrahedron(k.p, a, b, c, d), k.inside) << k.p.x() << " " << k.p.y() << " " << k.p.z();
}

TEST(Collision, SegmentSegment2d)
{
    double s, t;
    ASSERT_TRUE(segmentSegmentIntersect2d({0, 0}, {4, 0}, {1, -1}, {1, 3}, s, t));
    // s and t are the weights of each segment's first end. The crossing is at (1, 0), and 0 * 0.75
    // + 4 * 0.25 = 1. On the second segment -1 * 0.75 + 3 * 0.25 = 0.
    EXPECT_DOUBLE_EQ(s, 0.75);
    EXPECT_DOUBLE_EQ(t, 0.75);
    EXPECT_FALSE(segmentSegmentIntersect2d({0, 0}, {4, 0}, {5, -1}, {5, 3}));
    EXPECT_FALSE(segmentSegmentIntersect2d({0, 0}, {4, 0}, {0, 1}, {4, 1})); // parallel
    // Just past an end, within the tolerance: clamped.
    ASSERT_TRUE(segmentSegmentIntersect2d({0, 0}, {4, 0}, {4 + 1e-6, -1}, {4 + 1e-6, 1}, s, t));
    // The unclamped weight would be about -2.5e-7. The exact comparison shows that it is set to 0
    // and not just accepted as close.
    EXPECT_EQ(s, 0.0);
}

namespace {

double bruteTriangle(const Vec3d &p, const Vec3d &a, const Vec3d &b, const Vec3d &c)
{
    double best = 1e300;
    // The triangle is sampled in barycentric steps of 1/300. Samples lie on the triangle, so the
    // smallest distance found can exceed the true one but, apart from rounding, not fall below it.
    const int n = 300;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            const double u = double(i) / n, v = double(j) / n;
            best = std::min(best, (a * (1 - u - v) + b * u + c * v - p).norm());
        }
    return best;
}

double bruteSegments(const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &d)
{
    double best = 1e300;
    // Both parameters are sampled in 401 places, ends included, so contacts at an end point are
    // hit exactly and inner ones are approached from above.
    const int n = 400;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            best = std::min(best, ((a + (b - a) * (double(i) / n)) - (c + (d - c) * (double(j) / n))).norm());
    return best;
}

} // namespace

TEST(Collision, DistanceKernelsAgainstBruteForce)
{
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 40; ++i) {
        const Vec3d p(u(rng), u(rng), u(rng)), a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)),
            c(u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng));
        double dist, w1, w2, w3;
        Vec3d n;
        pointTriangleDistance(p, a, b, c, dist, w1, w2, w3, n);
        const double brute = bruteTriangle(p, a, b, c);
        // The true minimum cannot exceed a sampled distance, so this side gets a rounding
        // allowance alone. The lower side allows 1e-2 for the coarseness of the grid.
        EXPECT_LE(dist, brute + 1e-12);
        EXPECT_GE(dist, brute - 1e-2);
        EXPECT_NEAR(w1 + w2 + w3, 1, 1e-12);
        // The weights name the closest point and the normal points from it to p.
        const Vec3d closest = a * w1 + b * w2 + c * w3;
        EXPECT_NEAR((p - closest).norm(), dist, 1e-9);
        EXPECT_NEAR((closest + n * dist - p).norm(), 0, 1e-9);

        double s, t;
        edgeEdgeDistance(a, b, c, d, dist, s, t, n);
        const double bruteE = bruteSegments(a, b, c, d);
        EXPECT_LE(dist, bruteE + 1e-12);
        EXPECT_GE(dist, bruteE - 1e-2);
        // s weights a and t weights c, the first end of each edge. Taking them for fractions
        // travelled from a or c would swap the ends.
        const Vec3d pa = a * s + b * (1 - s), pc = c * t + d * (1 - t);
        EXPECT_NEAR((pa - pc).norm(), dist, 1e-9);
        double only;
        // The short overload must return the very same number, so no tolerance is used.
        EXPECT_EQ(edgeEdgeDistance(a, b, c, d, only), dist);
    }
}

TEST(Collision, PointEdgeDistanceUpdatesOnlyWhenSmaller)
{
    double dist = 0.5, w = -1;
    Vec3d n(9, 9, 9);
    // The true distance here is 1, which is not below the 0.5 already held, so dist and w have to
    // stay as they were.
    pointEdgeDistance({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, true, 1.0, dist, w, n);
    EXPECT_EQ(dist, 0.5);
    EXPECT_EQ(w, -1);
    // Now 0.25 beats the held 0.5 and the outputs are replaced. The factor -1.0 turns the normal
    // round: the point lies on the +y side, yet the normal is (0, -1, 0).
    pointEdgeDistance({0, 0.25, 0}, {-1, 0, 0}, {1, 0, 0}, true, -1.0, dist, w, n);
    EXPECT_DOUBLE_EQ(dist, 0.25);
    EXPECT_DOUBLE_EQ(w, 0.5);
    EXPECT_NEAR((n - Vec3d(0, -1, 0)).norm(), 0, 1e-12);
    double held = 0.1;
    // With true the held 0.1 wins over the distance 1. With false the held value is ignored and 1
    // is returned.
    EXPECT_EQ(pointEdgeDistance({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, true, held), 0.1);
    EXPECT_EQ(pointEdgeDistance({0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, false, held), 1.0);
    // 2-D, on the edge: the unit perpendicular.
    double d2, w2;
    Vec2d n2;
    // At distance zero there is no direction from the edge to the point, so the normal has to come
    // from the edge itself: for an edge along x that is (0, 1).
    pointEdgeDistance2d({0, 0}, {-1, 0}, {1, 0}, false, 1.0, d2, w2, n2);
    EXPECT_EQ(d2, 0);
    EXPECT_NEAR(n2.y, 1, 1e-12);
}

TEST(Collision, SignedVolumeSign)
{
    // The value is the plain determinant, six times the volume: the triangle's area 0.5 and height
    // 1 give a volume of 1/6 and a result of 1. In the plane it must be exactly 0.
    EXPECT_DOUBLE_EQ(signedVolume(T0, T1, T2, {0.2, 0.2, 1}), 1.0);
    EXPECT_DOUBLE_EQ(signedVolume(T0, T1, T2, {0.2, 0.2, -1}), -1.0);
    EXPECT_EQ(signedVolume(T0, T1, T2, {0.3, 0.3, 0}), 0.0);
}
