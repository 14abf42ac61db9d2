// The geometry toolbox, per function family.
#include "surface/GeometryUtil.h"
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>
#include "zytest/MessageCapture.h"
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

using P = GeometryUtil::Point3f;
using P2 = GeometryUtil::Point2D;
using G = GeometryUtil;

namespace {

// These are the corners of a right triangle with unit legs in the plane z = 0. Taken in the order
// O, X, Y its normal points to +z, and the expected normals and angles below rely on that.
const P O(0, 0, 0), X(1, 0, 0), Y(0, 1, 0);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares each coordinate on its own, so a failure shows which axis is off. The tolerance is
// absolute, so it suits coordinates of about unit size and is too strict for large ones.
void expectNear(const P &a, const P &b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

} // namespace

TEST(GeometryUtilMeasures, Triangles)
{
    EXPECT_FLOAT_EQ(G::triangleArea(O, X, Y), 0.5f);
    // A repeated corner is answered with -1 rather than an area of 0, so a caller that sums areas
    // has to look at the sign first.
    EXPECT_EQ(G::triangleArea(O, X, X), -1.0f);
    EXPECT_FLOAT_EQ(G::triangleArea(G::Triangle{O, X * 2, Y * 2}), 2.0f);
    expectNear(G::triangleCentroid(O, X * 3, Y * 3), P(1, 1, 0));

    P2 c;
    double r;
    // The circumcentre of a right triangle is the middle of its hypotenuse. From (2, 0) to (0, 2)
    // that is (1, 1), and half the length sqrt(8) gives the radius sqrt(2).
    G::circumcircle2D({0, 0}, {2, 0}, {0, 2}, c, r);
    EXPECT_DOUBLE_EQ(c.x, 1);
    EXPECT_DOUBLE_EQ(c.y, 1);
    EXPECT_DOUBLE_EQ(r, std::sqrt(2.0));

    P centre(7, 7, 7);
    float radius = 7;
    G::circumcircle(O, X * 2, Y * 2, centre, radius);
    expectNear(centre, P(1, 1, 0));
    EXPECT_NEAR(radius, std::sqrt(2.0f), 1e-5f);
    // The centre is set back to a value no circle here has, so the next call shows that equal
    // corners leave the output untouched.
    centre = P(7, 7, 7);
    G::circumcircle(O, O, Y, centre, radius);
    EXPECT_EQ(centre, P(7, 7, 7));

    // The sides from the apex (1, 3, 0) are equal, so both base angles have the cosine 1 /
    // sqrt(10) and the smallest gap between two cosines is 0. The right triangle on the next line
    // has the cosines 0, 0.316 and 0.949, so its smallest gap is 0.316.
    EXPECT_NEAR(G::minCosineDifference(O, P(2, 0, 0), P(1, 3, 0)), 0.0f, 1e-6f);
    EXPECT_GT(G::minCosineDifference(O, P(3, 0, 0), P(0, 1, 0)), 0.1f);

    // Y and (0, -1, 0) lie in one plane on opposite sides of the edge O-X, and this flat case
    // counts as 0, not pi. Moving the last point to (0, 0, 1) folds that half up by a right angle.
    EXPECT_NEAR(G::dihedralAngle(O, X, Y, P(0, -1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(G::dihedralAngle(O, X, Y, P(0, 0, 1)), float(M_PI / 2), 1e-6f);

    float angle = 0;
    // The result is the corner's number counted from 1, and the angle comes back in radians. X and
    // Y tie at 45 degrees here and the later corner is expected, which pins down how a tie is
    // settled.
    EXPECT_EQ(G::minAngle(O, X, Y, angle), 3);
    EXPECT_NEAR(angle, float(M_PI / 4), 1e-6f);
    EXPECT_EQ(G::minAngle(O, P(10, 1, 0), P(10, -1, 0), angle), 1);

    P n(5, 5, 5);
    // A triangle without a normal returns false and leaves n as it was, so the result must be
    // checked before n is used.
    EXPECT_FALSE(G::triangleNormal(O, O, Y, n));
    EXPECT_EQ(n, P(5, 5, 5));
    // Legs of 3 give a cross product of length 9, yet (0, 0, 1) is expected, so the normal must
    // come back with unit length.
    ASSERT_TRUE(G::triangleNormal(O, X * 3, Y * 3, n));
    expectNear(n, P(0, 0, 1));
}

TEST(GeometryUtilDistances, LinesAndSegments)
{
    P foot;
    // Two equal points define no line. The answer is -1, which no real distance can be.
    EXPECT_EQ(G::distanceToLine(P(0, 1, 0), O, O, foot), -1.0f);
    EXPECT_FLOAT_EQ(G::distanceToLine(P(5, 2, 0), O, X, foot), 2.0f);
    expectNear(foot, P(5, 0, 0)); // not clamped
    EXPECT_FLOAT_EQ(G::distance(O, P(3, 4, 0)), 5.0f);

    struct Case
    {
        P p, closest;
    };
    // The projections fall at 0.5, -2 and 3 along O-X. The first keeps its foot, the second is
    // pulled back to O and the third to X. The expected distance is worked out from the expected
    // point, so a row cannot contradict itself.
    const Case cases[] = {{{0.5f, 1, 0}, {0.5f, 0, 0}}, {{-2, 1, 0}, O}, {{3, 0, 0}, X}};
    for (const Case &c : cases) {
        P closest;
        EXPECT_FLOAT_EQ(G::distanceToSegment(O, X, c.p, closest), G::distance(c.p, c.closest));
        expectNear(closest, c.closest);
    }
    P closest;
    G::distanceToSegment(X, X, P(0, 1, 0), closest); // a equals b: the end b
    EXPECT_EQ(closest, X);

    EXPECT_TRUE(G::projectsOntoSegment(O, X, P(0.5f, 3, 0)));
    EXPECT_FALSE(G::projectsOntoSegment(O, X, P(1.5f, 3, 0)));
    EXPECT_TRUE(G::projectsOntoSegment(X, X, P(0, 3, 0))); // undefined parameter passes
    // A segment of zero length also returns true, but its foot is NaN, so true alone does not mean
    // that the foot can be used.
    EXPECT_TRUE(G::projectOntoSegment(X, X, P(0, 3, 0), foot));
    EXPECT_TRUE(std::isnan(foot.x()));
    foot = P(9, 9, 9);
    EXPECT_FALSE(G::projectOntoSegment(O, X, P(-1, 3, 0), foot));
    EXPECT_EQ(foot, P(9, 9, 9));
}

// Off the prism the distance is that of the nearest edge segment, and the point is on it.
TEST(GeometryUtilDistances, DistanceToTriangleBesideTheTriangle)
{
    P closest;
    // From (2, -1, 0) the nearest point is the corner X, one unit away in x and in y, hence
    // sqrt(2). The next point is 1 away from the edge O-X in y and 3 in z, hence sqrt(10).
    EXPECT_NEAR(G::distanceToTriangle(O, X, Y, P(2, -1, 0), closest), std::sqrt(2.0f), 1e-6f);
    expectNear(closest, X);
    EXPECT_NEAR(G::distanceToTriangle(O, X, Y, P(0.5f, -1, 3), closest), std::sqrt(10.0f), 1e-5f);
    expectNear(closest, P(0.5f, 0, 0));
    // Above the triangle: the plane distance and the foot.
    EXPECT_NEAR(G::distanceToTriangle(O, X, Y, P(0.2f, 0.2f, -4), closest), 4.0f, 1e-6f);
    expectNear(closest, P(0.2f, 0.2f, 0));
}

TEST(GeometryUtilDistances, DistanceToTriangleAgainstBruteForce)
{
    // The fixed seed repeats the same triangles on each run, so the index printed with a failure
    // is enough to find its case again.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-2, 2);
    for (int i = 0; i < 200; ++i) {
        const P t0(u(rng), u(rng), u(rng)), t1(u(rng), u(rng), u(rng)), t2(u(rng), u(rng), u(rng));
        const P p(u(rng), u(rng), u(rng));
        double best = 1e30;
        const int n = 200;
        for (int a = 0; a <= n; ++a)
            for (int b = 0; a + b <= n; ++b) {
                // Keeping a + b <= n makes all three weights non-negative, so each sample lies on
                // the triangle. The sums are done in double to keep rounding in the reference well
                // below the tolerances.
                const double wa = double(a) / n, wb = double(b) / n;
                double d2 = 0;
                for (int k = 0; k < 3; ++k) {
                    const double q = t0[k] * (1 - wa - wb) + t1[k] * wa + t2[k] * wb;
                    d2 += (q - p[k]) * (q - p[k]);
                }
                best = std::min(best, std::sqrt(d2));
            }
        P closest;
        const float d = G::distanceToTriangle(t0, t1, t2, p, closest);
        // A sampled minimum can only be too large, so the upper limit is tight. The lower one has
        // to allow for the grid: an edge is at most sqrt(48), about 6.93, and 200 steps make that
        // 0.035, which is below 0.05.
        EXPECT_LE(d, best + 1e-4) << i;
        EXPECT_GE(d, best - 0.05) << i;
        // The point agrees with the distance and lies on the triangle.
        EXPECT_NEAR(G::distance(closest, p), d, 1e-4f) << i;
        EXPECT_LT(std::fabs(G::signedDistanceToPlane(t0, (t1 - t0).cross(t2 - t0), closest)), 1e-4f);
    }
}

TEST(GeometryUtilPlanes, SidesAndProjections)
{
    // The normal has length 2. The signed distance of z = 3 from the plane z = 1 is expected to be
    // 2 and would be 4 if the length were not divided out.
    const P n(0, 0, 2), q(0, 0, 1);
    struct Case
    {
        P x;
        int side;
    };
    // The side is 1 where the normal points, 0 on the plane and -1 behind it. A NaN coordinate is
    // neither above nor on the plane and is expected as -1.
    const Case cases[] = {{{5, 5, 1}, 0}, {{0, 0, 1.5f}, 1}, {{0, 0, 0}, -1}, {{kNaN, 0, 0}, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(G::pointPlaneSide(n, q, c.x), c.side);
    EXPECT_TRUE(G::sameSideOfPlane(n, q, P(0, 0, 2), P(3, 3, 5)));
    EXPECT_FALSE(G::sameSideOfPlane(n, q, P(0, 0, 2), P(3, 3, 1)));

    EXPECT_FLOAT_EQ(G::signedDistanceToPlane(q, n, P(4, 4, 3)), 2.0f);
    P foot;
    EXPECT_FLOAT_EQ(G::projectOntoPlane(q, n, P(4, 4, -1), foot), -2.0f);
    expectNear(foot, P(4, 4, 1));
    expectNear(G::projectOntoPlane(q, n, P(4, 4, -1)), P(4, 4, 1));

    P a(1, 2, 3), b(4, 5, 6), c(7, 8, -9);
    // This overload takes the normal first and the plane point second, the reverse of the calls
    // above, and moves the three points in place. Swapping n and q would put them on z = 2 instead
    // of z = 1.
    G::projectOntoPlane(n, q, a, b, c);
    expectNear(a, P(1, 2, 1));
    expectNear(c, P(7, 8, 1));
    P d(1, 2, 3), e(1, 2, 3), f(0, 0, 0);
    // With d equal to e the three points span no triangle, and f stays at z = 0 instead of moving
    // to z = 1.
    G::projectOntoPlane(n, q, d, e, f);
    EXPECT_EQ(f, P(0, 0, 0));
}

TEST(GeometryUtilIntersections, LinesSegmentsAndPlanes)
{
    const P n(0, 0, 1);
    struct Case
    {
        const char *name;
        P a, b;
        // 1 means one crossing, 0 none, and -1 that both points lie in the plane. The line ignores
        // the ends, so "short" misses as a segment but hits as a line.
        int segment, line;
        P point;
    };
    const Case cases[] = {
        {"perpendicular", {0, 0, -1}, {0, 0, 1}, 1, 1, {0, 0, 0}},
        {"short", {0, 0, 1}, {0, 0, 2}, 0, 1, {0, 0, 0}},
        {"inThePlane", {0, 0, 0}, {1, 0, 0}, -1, -1, {}},
        {"parallelAbove", {0, 0, 1}, {1, 0, 1}, 0, 0, {}},
    };
    for (const Case &c : cases) {
        // The odd start value shows that a segment without a single crossing leaves the point
        // alone.
        P point(9, 9, 9);
        EXPECT_EQ(G::intersectSegmentPlane(n, O, c.a, c.b, point), c.segment) << c.name;
        if (c.segment == 1)
            expectNear(point, c.point);
        else
            EXPECT_EQ(point, P(9, 9, 9)) << c.name;
        EXPECT_EQ(G::intersectLinePlane(n, O, c.a, c.b, point), c.line) << c.name;
        if (c.line == 1)
            expectNear(point, c.point);
    }
    // The parameter is measured from the first point in units of the segment: 1 + t * (2 - 1) = 0
    // gives t = -1, one length before the start.
    EXPECT_FLOAT_EQ(G::linePlaneParameter(n, O, P(0, 0, 1), P(0, 0, 2)), -1.0f);
    P point;
    EXPECT_EQ(G::intersectSegmentPlaneWithin(n, O, P(1, 0, 0), P(0, 0, -1), P(0, 0, 1), point), 1);
    EXPECT_EQ(G::intersectSegmentPlaneWithin(n, P(-1, 0, 0), P(1, 0, 0), P(2, 0, -1), P(2, 0, 1), point), -1);
    // For a ray, -1 means that the plane lies behind the start and 0 that the ray runs parallel to
    // it, so the codes differ from those for segments.
    EXPECT_EQ(G::intersectRayPlane(P(0, 0, 1), P(0, 0, -1), n, O, point), 1);
    EXPECT_EQ(G::intersectRayPlane(P(0, 0, 1), P(0, 0, 1), n, O, point), -1);
    EXPECT_EQ(G::intersectRayPlane(P(0, 0, 1), P(1, 0, 0), n, O, point), 0);
}

TEST(GeometryUtilIntersections, Triangles)
{
    const P t0 = O, t1 = X * 2, t2 = Y * 2;
    P point;
    // Both points lie above the triangle, but the line runs on without end and hits. The same
    // points taken as a segment miss further down.
    EXPECT_EQ(G::intersectLineTriangle(P(0.5f, 0.5f, 3), P(0.5f, 0.5f, 4), t0, t1, t2, point), 1);
    expectNear(point, P(0.5f, 0.5f, 0));
    EXPECT_EQ(G::intersectLineTriangle(P(5, 5, 3), P(5, 5, 4), t0, t1, t2, point), -1);
    EXPECT_EQ(G::intersectLineTriangle(P(0, 0, 3), P(0, 0, 4), t0, t0, t2, point), -1);
    EXPECT_EQ(G::intersectSegmentTriangle(P(0.5f, 0.5f, -1), P(0.5f, 0.5f, 1), t0, t1, t2, point), 1);
    EXPECT_EQ(G::intersectSegmentTriangle(P(0.5f, 0.5f, 3), P(0.5f, 0.5f, 4), t0, t1, t2, point), -1);
    EXPECT_EQ(G::intersectRayTriangle(P(0.5f, 0.5f, 3), P(0, 0, -1), t0, t1, t2, point), 1);
    EXPECT_EQ(G::intersectRayTriangle(P(0.5f, 0.5f, 3), P(0, 0, 1), t0, t1, t2, point), -1);
    // A ray that misses the triangle altogether gives 0, while -1 is kept for a triangle behind
    // the start. A start on the triangle itself, as in the next call, also counts as behind.
    EXPECT_EQ(G::intersectRayTriangle(P(5, 5, 3), P(0, 0, 1), t0, t1, t2, point), 0);
    EXPECT_EQ(G::intersectRayTriangle(t1, P(0, 0, 1), t0, t1, t2, point), -1);

    EXPECT_TRUE(G::projectOntoTriangle(t0, t1, t2, P(0.5f, 0.5f, 7), point));
    expectNear(point, P(0.5f, 0.5f, 0));
    EXPECT_FALSE(G::projectOntoTriangle(t0, t1, t2, P(3, 3, 7), point));

    EXPECT_TRUE(G::projectAlongOntoTriangle(P(0, 0, 1), t0, t1, t2, P(0.5f, 0.5f, 2), P(0, 0, 1), point, false));
    expectNear(point, P(0.5f, 0.5f, 0));
    // Both calls from (4, -2, 0) miss and return false, and the last argument decides what the
    // point becomes: the marker (100, 100, 100) for true, the nearest point of the triangle, here
    // t1, for false.
    EXPECT_FALSE(G::projectAlongOntoTriangle(P(0, 0, 1), t0, t1, t2, P(4, -2, 0), P(0, 0, 1), point, true));
    EXPECT_EQ(point, P(100, 100, 100));
    EXPECT_FALSE(G::projectAlongOntoTriangle(P(0, 0, 1), t0, t1, t2, P(4, -2, 0), P(0, 0, 1), point, false));
    expectNear(point, t1);
}

TEST(GeometryUtilIntersections, SegmentsInTheXYProjection)
{
    P point;
    ASSERT_TRUE(G::intersectSegments(O, P(2, 2, 0), P(0, 2, 0), P(2, 0, 0), point));
    expectNear(point, P(1, 1, 0));
    EXPECT_FALSE(G::intersectSegments(O, P(2, 2, 0), P(0, 2, 1), P(2, 0, 1)));   // heights differ
    EXPECT_FALSE(G::intersectSegments(O, P(0, 0, 2), P(0, 0, 1), P(0, 1, 1.5f))); // vertical: parallel in XY
    EXPECT_FALSE(G::intersectSegments(O, O, O, X));
    ASSERT_TRUE(G::intersectSegments(O, X, Y, O, point)); // shared end
    EXPECT_EQ(point, O);
    EXPECT_FALSE(G::intersectSegments(O, X, Y, P(1, 1, 0))); // parallel
}

TEST(GeometryUtilIntersections, TrianglesOverlap)
{
    const G::Triangle a{O, X * 2, Y * 2};
    // This triangle floats at z = 3 and still overlaps, so the heights are ignored and only the XY
    // outlines count.
    const G::Triangle above{P(0.5f, 0.5f, 3), P(3, 0.5f, 3), P(0.5f, 3, 3)};
    const G::Triangle apart{P(5, 5, 0), P(6, 5, 0), P(5, 6, 0)};
    // Crossing edges only (a star of David).
    const G::Triangle up{P(0, 0, 0), P(2, 0, 0), P(1, 1.732f, 0)}, down{P(0, 1.15f, 0), P(2, 1.15f, 0), P(1, -0.58f, 0)};
    EXPECT_TRUE(G::trianglesOverlap(a, above));
    EXPECT_FALSE(G::trianglesOverlap(a, apart));
    // Neither triangle has a corner inside the other, so testing corners alone would answer false
    // here.
    EXPECT_TRUE(G::trianglesOverlap(up, down));
}

TEST(GeometryUtilIntersections, EdgeAgainstTriangleByIndex)
{
    const std::vector<core::Point3<double>> pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, -1}, {0.2, 0.2, 1}};
    EXPECT_TRUE(G::edgeIntersectsTriangle(3, 4, 0, 1, 2, pos, false));
    // The edge meets the triangle only in their common corner, which must not count, or faces that
    // share a vertex would seem to cut each other.
    EXPECT_FALSE(G::edgeIntersectsTriangle(0, 4, 0, 1, 2, pos, false)); // shares vertex 0
    EXPECT_FALSE(G::edgeIntersectsTriangle(3, 9, 0, 1, 2, pos, false)); // no such vertex
}

TEST(GeometryUtilSides, LinesAndPrisms)
{
    EXPECT_TRUE(G::isInTrianglePrism(O, X, Y, P(0.2f, 0.2f, 5)));
    EXPECT_TRUE(G::isInTrianglePrism(O, X, Y, P(0.5f, 0, 0)));
    EXPECT_FALSE(G::isInTrianglePrism(O, X, Y, P(1, 1, 0)));
    EXPECT_TRUE(G::isInTrianglePrism(G::Triangle{O, X, Y}, P(0.1f, 0.1f, -3)));
    EXPECT_TRUE(G::isInTrianglePrism(O, X, X * 2, P(7, 7, 7))); // degenerate passes every point

    EXPECT_TRUE(G::sameSideOfLine(O, X, P(0, 1, 0), P(5, 2, 0)));
    EXPECT_FALSE(G::sameSideOfLine(O, X, P(0, 1, 0), P(5, -2, 0)));
    EXPECT_TRUE(G::sameSideOfLine(O, X, P(0, 1, 0), P(5, 0, 0))); // on the line
    EXPECT_TRUE(G::pointInTriangle(O, X, Y, P(0.2f, 0.2f, 0)));
    EXPECT_FALSE(G::pointInTriangle(O, X, Y, P(1, 1, 0)));

    // The capture has to exist before the two calls that complain. One message per call is
    // expected, so pointInTriangle must not report its equal corners twice.
    zytest::MessageCapture capture;
    EXPECT_FALSE(G::sameSideOfLine(X, X, O, Y));
    EXPECT_FALSE(G::pointInTriangle(O, O, Y, P(0.1f, 0.1f, 0)));
    const QStringList messages = capture.lines();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toStdString(), "Error: two points on one line are the same, please check");

    EXPECT_FALSE(G::sameSideOfLine2D({0, 0}, {0, 0}, {1, 1}, {2, 2}));
    EXPECT_TRUE(G::sameSideOfLine2D({0, 0}, {1, 0}, {0, 0}, {2, -2}));
    EXPECT_TRUE(G::sameSideOfLine2D({0, 0}, {1, 0}, {3, 1}, {3, 1}));
    EXPECT_TRUE(G::sameSideOfLine2D({0, 0}, {1, 0}, {3, 1}, {-3, 2}));
    EXPECT_FALSE(G::sameSideOfLine2D({0, 0}, {1, 0}, {3, 1}, {-3, -2}));

    // This variant is strict: a point on the line is on neither side and gives false, whereas
    // sameSideOfLine above accepts it.
    EXPECT_TRUE(G::sameSideInPlane(O, X, P(0, 1, 0), P(3, 2, 0)));
    EXPECT_FALSE(G::sameSideInPlane(O, X, P(0, 1, 0), P(3, -2, 0)));
    EXPECT_FALSE(G::sameSideInPlane(O, X, P(0, 1, 0), P(3, 0, 0)));
}

TEST(GeometryUtilSides, PolygonsCirclesAndSpheres)
{
    const std::vector<P2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case
    {
        P2 p;
        int expected;
    };
    // 1 is inside, 0 on the border and -1 outside. (2, 0) lies on the extended bottom edge but
    // beyond its end, so it must not pass for a border point.
    const Case cases[] = {{{0.5, 0.5}, 1}, {{0.5, 0}, 0}, {{1, 0.5}, 0}, {{0, 0}, 0}, {{2, 0.5}, -1}, {{2, 0}, -1}};
    // The same corners in the opposite turning direction must give the same answers.
    std::vector<P2> reversed(square.rbegin(), square.rend());
    for (const Case &c : cases) {
        EXPECT_EQ(G::pointInPolygon2D(c.p, square), c.expected) << c.p.x << "," << c.p.y;
        EXPECT_EQ(G::pointInPolygon2D(c.p, reversed), c.expected) << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(G::pointInPolygon2D({5, 5}, {}), 1); // an empty polygon answers inside
    EXPECT_EQ(G::pointInTriangle2D({0.2, 0.2}, {0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(G::pointInTriangle2D({0.5, 0.5}, {0, 0}, {1, 0}, {0, 1}), 0);
    EXPECT_EQ(G::pointInTriangle2D({1, 1}, {0, 0}, {1, 0}, {0, 1}), -1);

    EXPECT_EQ(G::classifyInCircle2D({3, 4}, {0, 0}, 6), 1);
    EXPECT_EQ(G::classifyInCircle2D({3, 4}, {0, 0}, 5), 0);
    EXPECT_EQ(G::classifyInCircle2D({3, 4}, {0, 0}, 4), -1);
    EXPECT_EQ(G::classifyInSphere(P(0, 3, 4), O, 5), 0);
    EXPECT_EQ(G::classifyInSphere(P(0, 3, 4), O, 5.5), 1);
}

TEST(GeometryUtilOthers, Solve2x2)
{
    double x = 7, y = 8;
    // The coefficients go row by row. Here the determinant is 1 * 4 - 2 * 2 = 0, so x and y keep
    // their values. In the second system it is 5, giving x = (15 - 10) / 5 = 1 and y = (20 - 5) /
    // 5 = 3.
    G::solve2x2(1, 2, 3, 2, 4, 6, x, y); // singular
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    G::solve2x2(2, 1, 5, 1, 3, 10, x, y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 3);
}

namespace {

// Runs orderPolyline where a hang shows as a failure instead of a stuck test program.
std::vector<P> ordered(std::vector<P> points, bool closed, float step)
{
    // The points are captured by copy and the lambda is mutable because orderPolyline rearranges
    // its list in place.
    auto job = std::async(std::launch::async, [points, closed, step]() mutable {
        G::orderPolyline(points, closed, step);
        return points;
    });
    if (job.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "orderPolyline did not return for step " << step;
        // The future of std::async waits for its thread when destroyed, so returning would hang as
        // well. _Exit skips destructors and ends the whole program, so no later test runs.
        std::_Exit(1); // the stuck thread cannot be joined
    }
    return job.get();
}

} // namespace

TEST(GeometryUtilOthers, OrderPolyline)
{
    const std::vector<P> cloud = {O, P(3, 0, 0), P(1, 0, 0), P(2, 0, 0)};
    const std::vector<P> chain = {O, P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)};
    EXPECT_EQ(ordered(cloud, false, 1), chain);
    std::vector<P> closedChain = chain;
    closedChain.push_back(O);
    EXPECT_EQ(ordered(cloud, true, 1), closedChain);
    // Grows at both ends: the first point is in the middle of the line.
    const std::vector<P> middle = {P(2, 0, 0), O, P(4, 0, 0), P(1, 0, 0), P(3, 0, 0)};
    const std::vector<P> both = ordered(middle, false, 1);
    // The two ends are equally good starts, so either direction is accepted.
    EXPECT_TRUE(both == std::vector<P>({O, P(1, 0, 0), P(2, 0, 0), P(3, 0, 0), P(4, 0, 0)}) ||
                both == std::vector<P>({P(4, 0, 0), P(3, 0, 0), P(2, 0, 0), P(1, 0, 0), O}));
    // Far apart with a small step: the reach widens until it gets there.
    EXPECT_EQ(ordered({O, P(1000, 0, 0), P(1, 0, 0)}, false, 0.5f), std::vector<P>({O, P(1, 0, 0), P(1000, 0, 0)}));
    EXPECT_EQ(ordered({O, P(1, 0, 0)}, false, 1e-9f).size(), 2u);
    // A single point is not repeated to close the line, unlike the closed chain above, which ends
    // with its first point again.
    EXPECT_EQ(ordered({P(5, 5, 5)}, true, 1), std::vector<P>({P(5, 5, 5)}));
}

// A step that is not positive could never reach a far point: the points stay as given.
TEST(GeometryUtilOthers, OrderPolylineRefusesAStepThatCannotGrow)
{
    const std::vector<P> cloud = {O, P(3, 0, 0), P(1, 0, 0), P(2, 0, 0)};
    // Closing is asked for, yet the first point is not appended either: a refused step leaves the
    // list entirely alone.
    for (float step : {0.0f, -1.0f, kNaN})
        EXPECT_EQ(ordered(cloud, true, step), cloud) << step;
    const std::vector<P> withNaN = {O, P(kNaN, 0, 0), P(1, 0, 0)};
    const std::vector<P> result = ordered(withNaN, false, 1);
    // NaN never equals itself, so the lists cannot be compared whole. The size and the NaN still
    // at index 1 are checked instead.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_TRUE(std::isnan(result[1].x()));
}
