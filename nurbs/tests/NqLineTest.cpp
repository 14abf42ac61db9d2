/*
 * Tests three kinds of straight geometry: bounded segments, infinite lines, and a segment type
 * with rate queries. Tables of small cases cover crossing, collinear, skew and zero-length input.
 * Output points are preset to recognisable values, so the tests can also tell whether a failed
 * call wrote to them.
 */
#include "NqLine.h"
#include "NqSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// a to b is the segment under test and c to d the other one. An out of (9, 9, 9) means the call
// must leave its output untouched.
struct SegCase {
    NqPoint a, b, c, d;
    bool intersect;
    // 1 is a single meeting point, 0 none, and -1 a collinear overlap, which Intersect reports
    // simply as true.
    int intersectNew;
    NqPoint out;
    bool straddle;
};

TEST(NqLineSeg, IntersectionTable)
{
    const SegCase cases[] = {
        // crossing
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, true, 1, {1, 0, 0}, true},
        // collinear overlap: the other's start lies inside
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, true, -1, {1, 0, 0}, true},
        // collinear apart
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, false, 0, {9, 9, 9}, false},
        // T junction
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, true, 1, {1, 0, 0}, true},
        // skew: nearest point of this segment
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, true, 1, {1, 0, 0}, true},
        // crossing lines, segments apart
        {{0, 0, 0}, {2, 0, 0}, {5, -1, 0}, {5, 1, 0}, false, 0, {9, 9, 9}, false},
        // this segment is a point on the other
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, true, 1, {1, 0, 0}, true},
    };
    for (const SegCase& c : cases) {
        const NqLineSeg s(c.a, c.b), o(c.c, c.d);
        NqPoint out(9, 9, 9), outNew(9, 9, 9);
        EXPECT_EQ(s.Intersect(o, out), c.intersect) << c.c.x << " " << c.c.y;
        EXPECT_EQ(s.IntersectNew(o, outNew), c.intersectNew);
        EXPECT_TRUE(out == c.out);
        EXPECT_TRUE(outNew == c.out);
        // The straddle test is compared only for a segment with length and an other segment
        // starting in the plane z = 0, so the skew and point rows do not check that column.
        if (c.a != c.b && c.c.z == 0) {
            EXPECT_EQ(s.IsIntersectWithLineSeg(o), c.straddle);
        }
    }
}

TEST(NqLineSeg, ContainmentTable)
{
    const NqLineSeg s(NqPoint(0, 0, 0), NqPoint(2, 0, 0));
    const struct { NqPoint p; bool in; } cases[] = {
        {{1, 0, 0}, true}, {{0, 0, 0}, true}, {{2, 0, 0}, true},
        {{3, 0, 0}, false}, {{-1, 0, 0}, false}, {{1, 1e-6, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.IsContain(c.p), c.in) << c.p.x << " " << c.p.y;
    EXPECT_FALSE(NqLineSeg(NqPoint(1, 1, 1), NqPoint(1, 1, 1)).IsContain(NqPoint(1, 1, 1.5)));
}

TEST(NqLineSeg, ProjectionAndDistance)
{
    const NqLineSeg s(NqPoint(0, 0, 0), NqPoint(2, 0, 0));
    double t = 0;
    // The point is clamped to the segment but t is not: x = -1 on a segment of length 2 gives t =
    // -0.5 and still returns the start.
    EXPECT_TRUE(s.ProjectPoint(NqPoint(-1, 1, 0), &t) == NqPoint(0, 0, 0));
    EXPECT_DOUBLE_EQ(t, -0.5);
    EXPECT_TRUE(s.ProjectPoint(NqPoint(1, 5, 0), &t) == NqPoint(1, 0, 0));
    EXPECT_DOUBLE_EQ(t, 0.5);
    // Beyond an end the distance runs to that end point: from (3, 4, 0) to (2, 0, 0) it is the
    // root of 1 + 16.
    EXPECT_DOUBLE_EQ(s.DistanceToPoint(NqPoint(3, 4, 0)), std::sqrt(17.0));
    EXPECT_DOUBLE_EQ(s.DistanceToPoint(NqPoint(1, 4, 0)), 4.0);
    EXPECT_DOUBLE_EQ(s.DistanceToPoint(NqPoint(-3, 4, 0)), 5.0);
    EXPECT_TRUE(NqLineSeg(NqPoint(2, 0, 0), NqPoint(0, 0, 0)).IsCoincidence(s));
    EXPECT_FALSE(NqLineSeg(NqPoint(2, 0, 0), NqPoint(0, 1, 0)).IsCoincidence(s));
    // A zero-length segment has no direction of its own and reports the x axis.
    EXPECT_TRUE(NqLineSeg(NqPoint(1, 1, 1), NqPoint(1, 1, 1)).Direction() == NqVector(1, 0, 0));
    // A zero-length segment projects everything onto its start.
    const NqLineSeg dot(NqPoint(1, 1, 1), NqPoint(1, 1, 1));
    EXPECT_TRUE(dot.ProjectPoint(NqPoint(5, 5, 5), &t) == NqPoint(1, 1, 1));
    EXPECT_EQ(t, 0.0);
}

TEST(NqLine, ProjectionIntersectionAndFit)
{
    const NqLine l(NqPoint(1, 1, 0), NqVector(2, 0, 0));
    double t = 0;
    EXPECT_TRUE(l.ProjectPoint(NqPoint(4, 5, 0), &t) == NqPoint(4, 1, 0));
    // t is a true distance because the direction is normalised: from x = 1 to x = 4 it is 3, not
    // 1.5.
    EXPECT_DOUBLE_EQ(t, 3.0);
    // The vector is read as a position measured from the origin and lands on the line y = 1.
    EXPECT_TRUE(l.ProjectVector(NqVector(-1, 0, 0), &t) == NqVector(-1, 1, 0));
    EXPECT_DOUBLE_EQ(l.DistanceToPoint(NqPoint(0, 1, 3)), 3.0);

    NqPoint out(7, 7, 7);
    EXPECT_FALSE(l.Intersect(NqLine(NqPoint(0, 5, 0), NqPoint(3, 5, 0)), out));
    // The same line run backwards counts as parallel too, so there is no single point to return.
    EXPECT_FALSE(l.Intersect(NqLine(NqPoint(3, 1, 0), NqVector(-1, 0, 0)), out));
    EXPECT_TRUE(out == NqPoint(7, 7, 7));
    // Two vectors are taken as two points on the line, not as point and direction: the line is x =
    // 3, which meets y = 1 at (3, 1, 0).
    EXPECT_TRUE(l.Intersect(NqLine(NqVector(3, 0, 0), NqVector(3, 2, 0)), out));
    EXPECT_TRUE(out == NqPoint(3, 1, 0));
    // Skew: the point of this line nearest to the other.
    EXPECT_TRUE(l.Intersect(NqLine(NqPoint(2, 0, 4), NqVector(0, 1, 0)), out));
    EXPECT_TRUE(out == NqPoint(2, 1, 0));

    EXPECT_EQ(NqLine::LeastSquareFit({NqPoint(1, 1, 1)}), nullptr);
    // Two equal points define no direction, so the fit returns null just as it does for one point.
    EXPECT_EQ(NqLine::LeastSquareFit({NqPoint(1, 1, 1), NqPoint(1, 1, 1)}), nullptr);
    std::unique_ptr<NqLine> fit(NqLine::LeastSquareFit({NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0)}));
    ASSERT_TRUE(fit);
    // The fitted line is anchored at the mean of the points, and the caller owns it.
    EXPECT_TRUE(fit->Point() == NqPoint(1, 0, 0));
    EXPECT_TRUE(fit->Direction() == NqVector(-1, 0, 0));
}

TEST(NqSegment, RatesAndDistance)
{
    NqSegment none;
    NqPoint out(5, 5, 5);
    // The default segment refuses the query yet sets out to the zero point, whereas a rate outside
    // the range, tested below, leaves out as it was.
    EXPECT_FALSE(none.getRatePoint(0.5, out));
    EXPECT_TRUE(out == NqPoint(0, 0, 0));
    EXPECT_EQ(none.DistanceToPoint(NqPoint(3, 4, 0)), 5.0);

    const NqSegment s(NqPoint(0, 0, 0), NqPoint(4, 0, 0));
    EXPECT_TRUE(s.getRatePoint(0.25, out));
    EXPECT_TRUE(out == NqPoint(1, 0, 0));
    EXPECT_FALSE(s.getRatePoint(1.5, out));
    EXPECT_TRUE(out == NqPoint(1, 0, 0));
    // This is the length that remains: 4 * (1 - 0.25) = 3.
    EXPECT_DOUBLE_EQ(s.getRatePointToEnd(0.25), 3.0);
    // Measured to the endless line, not the bounded segment: (10, 3, 0) lies past the end at x =
    // 4, yet the distance is 3.
    EXPECT_DOUBLE_EQ(s.DistanceToPoint(NqPoint(10, 3, 0)), 3.0);
}

} // namespace
