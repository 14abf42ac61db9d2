/*
 * Checks the arithmetic of NqVector and NqPoint on small cases whose answers can be worked by
 * hand. The vector tests fix how near-zero and nearly equal values are treated. The point tests
 * also follow two values carried beside the coordinates, userFlag and turnAngle, which copying,
 * assignment and Set treat differently.
 */
#include "NqPoint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kPi = 3.141592653589793;

TEST(NqVector, NormalizeNearZeroGivesXAxis)
{
    // The second vector is about 7e-8 long, not zero, and must still become exactly the x axis,
    // not a scaled-up direction.
    for (NqVector v : {NqVector(0, 0, 0), NqVector(5e-8, -5e-8, 0)}) {
        v.Normalize();
        EXPECT_EQ(v.x, 1.0);
        EXPECT_EQ(v.y, 0.0);
        EXPECT_EQ(v.z, 0.0);
    }
    NqVector v(3, 0, 4);
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
}

TEST(NqVector, ParallelTable)
{
    struct Case { NqVector a, b; bool parallel; };
    // Opposite directions count as parallel, and so does a zero vector. A tilt of 1e-3 is already
    // too much.
    const Case cases[] = {
        {{1, 0, 0}, {-3, 0, 0}, true},
        {{0, 0, 0}, {1, 0, 0}, true},
        {{1, 2, 3}, {2, 4, 6}, true},
        {{1, 0, 0}, {0, 1, 0}, false},
        {{1, 0, 0}, {1, 1e-3, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.IsParallelTo(c.b), c.parallel) << c.b.x << " " << c.b.y;
}

TEST(NqVector, Angles)
{
    const NqVector x(1, 0, 0), y(0, 1, 0);
    EXPECT_DOUBLE_EQ(x.AngleWith(y), kPi / 2);
    EXPECT_DOUBLE_EQ(x.AngleWith(y, NqVector(0, 0, 1)), kPi / 2);
    // With a reference axis the angle runs the full circle about it: flipping the axis turns pi/2
    // into 2pi - pi/2.
    EXPECT_DOUBLE_EQ(x.AngleWith(y, NqVector(0, 0, -1)), 3 * kPi / 2);
    EXPECT_EQ(x.AngleWith(NqVector()), 0.0);
    EXPECT_DOUBLE_EQ(x.AngleWith(NqVector(-2, 0, 0)), kPi);
}

TEST(NqVector, CrossDotAndEquality)
{
    const NqVector c = NqVector(1, 0, 0) * NqVector(0, 1, 0);
    EXPECT_TRUE(c == NqVector(0, 0, 1));
    EXPECT_DOUBLE_EQ(NqVector(1, 2, 3) % NqVector(4, 5, 6), 32.0);
    // Equality has a tolerance: a difference of 5e-8 passes and one of 2e-7 does not.
    EXPECT_TRUE(NqVector(1, 2, 3) == NqVector(1, 2, 3.00000005));
    EXPECT_FALSE(NqVector(1, 2, 3) == NqVector(1, 2, 3.0000002));
    NqVector d(2, 4, 8);
    d /= 2;
    EXPECT_TRUE(d == NqVector(1, 2, 4));
}

TEST(NqPoint, AngleWithTwoPointTable)
{
    struct Case { NqPoint p1, p2, p3; double angle; };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.0},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, kPi},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, kPi / 2},
        // p1 == p2: the first leg normalizes to the x axis.
        {{1, 1, 1}, {1, 1, 1}, {1, 2, 1}, kPi / 2},
        {{1, 1, 1}, {1, 1, 1}, {0, 1, 1}, kPi},
    };
    for (const Case& c : cases) {
        // The host lies away from every point in the table, so the angle can only come from the
        // arguments; the call also stores it in the host.
        NqPoint host(7, 7, 7);
        EXPECT_NEAR(host.AngleWithTwoPoint(c.p1, c.p2, c.p3), c.angle, 1e-12);
        EXPECT_NEAR(host.turnAngle, c.angle, 1e-12);
    }
}

TEST(NqPoint, UserFlagRules)
{
    NqPoint p(1, 2, 3);
    EXPECT_FALSE(p.userFlag);
    p.userFlag = true;
    NqPoint q;
    q = p;
    EXPECT_TRUE(q.userFlag);
    // Writing one coordinate through the index keeps the flag, while scaling below clears it.
    q[1] = 5.0;
    EXPECT_TRUE(q.userFlag);
    EXPECT_EQ(q.y, 5.0);
    q *= 2.0;
    EXPECT_FALSE(q.userFlag);
    EXPECT_EQ(q.y, 10.0);
    p.Set(0, 0, 0);
    EXPECT_FALSE(p.userFlag);
}

TEST(NqPoint, AssignmentKeepsTurnAngleCopyConstructionCopiesIt)
{
    // Equal coordinates leave turnAngle as the difference: p gets pi/2, q gets pi, and q must
    // still hold pi after the assignment.
    NqPoint p(0, 0, 0), q(0, 0, 0);
    p.AngleWithTwoPoint(NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(1, 1, 0));
    q.AngleWithTwoPoint(NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(0, 0, 0));
    q = p;
    EXPECT_DOUBLE_EQ(q.turnAngle, kPi);
    NqPoint r(p);
    EXPECT_DOUBLE_EQ(r.turnAngle, kPi / 2);
    p.Set(4, 4, 4);
    EXPECT_DOUBLE_EQ(p.turnAngle, kPi / 2);
}

TEST(NqPoint, ArithmeticAndDistance)
{
    const NqPoint a(1, 2, 3), b(4, 6, 3);
    EXPECT_DOUBLE_EQ(a.DistanceToPoint(b), 5.0);
    EXPECT_DOUBLE_EQ(a.SquareDistanceToPoint(b), 25.0);
    const NqVector d = b - a;
    EXPECT_TRUE(d == NqVector(3, 4, 0));
    EXPECT_TRUE(a + d == b);
    EXPECT_TRUE(b - d == a);
    EXPECT_TRUE(2.0 * a == NqPoint(2, 4, 6));
    EXPECT_TRUE(a * 2.0 == NqPoint(2, 4, 6));
    EXPECT_FALSE(a == NqPoint(1, 2, 3.000001));
    // (1,2,3) + (4,6,3) - (1,2,3) is (4,6,3), halved to (2,3,1.5).
    NqPoint c(a);
    c += b;
    c -= a;
    c /= 2.0;
    EXPECT_TRUE(c == NqPoint(2, 3, 1.5));
    const NqVector asVector = a;
    EXPECT_EQ(asVector.z, 3.0);
}

} // namespace
