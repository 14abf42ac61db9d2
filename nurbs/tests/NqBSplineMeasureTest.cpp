/*
 * Measures finished curves: length, middle by arc length, a point at a given length along the
 * curve, curvature with its frame, and offset curves. Expected values come from straight lines and
 * circular arcs with known answers or, for the shared wavy cubic, from a fine polyline. Offsets
 * are judged by their distance to the arc's centre or back to the base curve.
 */
#include "NqBSplineCurve.h"
#include "NqFrame.h"

#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Curve = std::unique_ptr<NqBSplineCurve>;

// Interpolated arc of a circle of radius r in the xy plane, from angle 0 to sweep.
Curve arc(double r, double sweep, int n = 40)
{
    std::vector<NqPoint> pts;
    for (int i = 0; i < n; ++i) {
        // n - 1 puts the last point exactly at sweep, so n has to be at least 2. The curve is a
        // spline through these points, so its curvature is near 1 / r, not equal to it.
        const double a = sweep * i / (n - 1);
        pts.emplace_back(r * std::cos(a), r * std::sin(a), 0);
    }
    return Curve(NqBSplineCurve::CreateInterpolateCurve(pts, false));
}

const NqBSplineCurve kWavy(make({0, 0, 0, 0, 0.2, 0.5, 0.8, 1, 1, 1, 1}),
                           {NqPoint(0, 0, 0), NqPoint(1, 3, 0), NqPoint(3, 3, 1), NqPoint(5, -1, 0),
                            NqPoint(6, 1, 2), NqPoint(8, 2, 0), NqPoint(9, 0, 0)},
                           3, false);

// A sum of chords falls short of the true length, by less the larger n is, hence the high default
// for a reference value.
double polylineLength(const NqBSplineCurve& c, double a, double b, int n = 200000)
{
    double s = 0;
    NqPoint prev = c.Evaluate(a);
    for (int i = 1; i <= n; ++i) {
        const NqPoint p = c.Evaluate(a + (b - a) * i / n);
        s += p.DistanceToPoint(prev);
        prev = p;
    }
    return s;
}

TEST(NqBSplineMeasure, StraightCubicLengthIsChord)
{
    const NqBSplineCurve line(make({0, 0, 0, 0, 1, 1, 1, 1}),
                              {NqPoint(0, 0, 0), NqPoint(1, 1, 1), NqPoint(2, 2, 2), NqPoint(3, 3, 3)}, 3, false);
    const double chord = std::sqrt(27.0);
    // The type of the third argument picks the overload: a bool says whether a reversed range
    // gives a negative length, a double is a tolerance and the length stays positive. The chord is
    // sqrt(9 + 9 + 9) = 5.196.
    EXPECT_NEAR(line.Length(0.0, 1.0, true), chord, 1e-12);
    EXPECT_NEAR(line.Length(1.0, 0.0, true), -chord, 1e-12);
    EXPECT_NEAR(line.Length(1.0, 0.0, false), chord, 1e-12);
    EXPECT_EQ(line.Length(0.3, 0.3, true), 0.0);
    EXPECT_NEAR(line.Length(0.0, 1.0, 1e-9), chord, 1e-9);
    EXPECT_EQ(line.Length(0.4, 0.4, 1e-6), 0.0);
}

TEST(NqBSplineMeasure, LengthsAgainstFinePolyline)
{
    const struct { double a, b; } ranges[] = {{0, 1}, {0.1, 0.35}, {0.5, 0.5001}, {0.7, 0.2}};
    for (const auto& r : ranges) {
        const double ref = polylineLength(kWavy, std::min(r.a, r.b), std::max(r.a, r.b));
        EXPECT_NEAR(kWavy.Length(r.a, r.b, false), ref, 2e-3 * ref) << r.a << " " << r.b;
        EXPECT_NEAR(kWavy.Length(r.a, r.b, 1e-8), ref, 1e-6 * ref + 1e-9) << r.a << " " << r.b;
    }
}

TEST(NqBSplineMeasure, MiddlePoint)
{
    const NqBSplineCurve seg(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(4, 2, 0)}, 1, false);
    NqPoint p;
    double u = -1;
    seg.GetMiddlePoint(p, u);
    EXPECT_EQ(u, 0.5);
    EXPECT_TRUE(p == NqPoint(2, 1, 0));
    kWavy.GetMiddlePoint(p, u);
    // The middle halves the arc length, not the parameter range; on the straight segment above,
    // the two agree at 0.5.
    EXPECT_NEAR(kWavy.Length(0.0, u, true), kWavy.Length(0.0, 1.0, true) / 2, 1e-5);
}

TEST(NqBSplineMeasure, LocatePoint)
{
    const NqPoint from = kWavy.Evaluate(0.3);
    double u = -1;
    NqPoint p;
    ASSERT_TRUE(kWavy.locatePoint(from, 2.0, true, u, p, 1e-8));
    EXPECT_NEAR(kWavy.Length(0.3, u, 1e-10), 2.0, 1e-6);
    EXPECT_TRUE(p == kWavy.Evaluate(u));
    ASSERT_TRUE(kWavy.locatePoint(from, 1.5, false, u, p, 1e-8));
    EXPECT_NEAR(kWavy.Length(u, 0.3, 1e-10), 1.5, 1e-6);

    // Too little curve is left in that direction: the call returns false but still sets u and p to
    // the end it ran into.
    EXPECT_FALSE(kWavy.locatePoint(from, 1000.0, true, u, p, 1e-8));
    EXPECT_EQ(u, 1.0);
    EXPECT_TRUE(p == kWavy.Evaluate(1.0));
    EXPECT_FALSE(kWavy.locatePoint(from, 1000.0, false, u, p, 1e-8));
    EXPECT_EQ(u, 0.0);

    // A loose length tolerance never brings the error below 1e-7: the capped
    // bisection still ends, with its best estimate.
    ASSERT_TRUE(kWavy.locatePoint(from, 2.0, true, u, p, 0.05));
    EXPECT_NEAR(kWavy.Length(0.3, u, 1e-10), 2.0, 0.2);
}

TEST(NqBSplineMeasure, CurvatureAndFrenetFrame)
{
    Curve c = arc(5.0, 1.5);
    ASSERT_TRUE(c);
    for (double u : {0.2, 0.5, 0.8}) {
        double k = 0;
        ASSERT_TRUE(c->CalculateCurvature(u, k));
        EXPECT_NEAR(k, 0.2, 1e-3);
        EXPECT_NEAR(c->CalcRadiusOfCurvature(u), 5.0, 0.03);
        NqFrame f;
        ASSERT_TRUE(c->FrenetFrame(u, f));
        // The arc lies in the xy plane, so DirX is the binormal here, not the tangent; DirZ is the
        // principal normal.
        EXPECT_TRUE(f.DirX().IsParallelTo(NqVector(0, 0, 1)));
        // The principal normal points to the centre.
        const NqVector toCentre = NqPoint(0, 0, 0) - f.GetOrigin();
        EXPECT_GT(f.DirZ() % toCentre, 0.99 * toCentre.Magnitude());
    }
    const NqBSplineCurve line(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(4, 2, 0)}, 1, false);
    EXPECT_TRUE(std::isinf(line.CalcRadiusOfCurvature(0.5)));
}

double offsetError(const NqBSplineCurve& base, const NqBSplineCurve& offset, double distance)
{
    double worst = 0;
    // The samples run from 0.02 to 0.98 and leave out the ends. The nearest base point is searched
    // for each one, since equal parameters on the two curves need not face each other.
    for (int i = 1; i < 50; ++i) {
        const NqPoint q = offset.Evaluate(i / 50.0);
        double u;
        NqPoint n;
        base.FindNearestPoint(q, u, n, nullptr);
        worst = std::max(worst, std::fabs(q.DistanceToPoint(n) - distance));
    }
    return worst;
}

TEST(NqBSplineMeasure, OffsetOfArcFollowsThePrincipalNormal)
{
    Curve c = arc(5.0, 1.5);
    ASSERT_TRUE(c);
    Curve off(c->OffSetCurve(1.0, 1e-4));
    ASSERT_TRUE(off);
    for (int i = 0; i <= 10; ++i) {
        const NqPoint q = off->Evaluate(i / 10.0);
        // A positive distance goes along the principal normal, towards the centre: 5 - 1 = 4.
        EXPECT_NEAR(q.DistanceToPoint(NqPoint(0, 0, 0)), 4.0, 0.02) << i;
        EXPECT_NEAR(q.z, 0.0, 1e-6);
    }
    Curve same(NqBSplineCurve::CreateOffSetBSpline(*c, 1.0, 1e-4));
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->Evaluate(0.5) == off->Evaluate(0.5));
}

// The offset keeps the full distance where the start is tilted or straight.
TEST(NqBSplineMeasure, OffsetKeepsDistanceOnStraightStart)
{
    // Straight for the first half, then bending.
    std::vector<NqPoint> pts;
    for (int i = 0; i <= 10; ++i)
        pts.emplace_back(i, 0, 0);
    // The bend is an arc of radius 3 about (10, 3, 0) that leaves (10, 0, 0) along x, so it joins
    // the straight part without a corner. i starts at 1 because that point is already in the list.
    for (int i = 1; i <= 10; ++i)
        pts.emplace_back(10 + 3 * std::sin(i * 0.15), 3 - 3 * std::cos(i * 0.15), 0);
    Curve c(NqBSplineCurve::CreateInterpolateCurve(pts, false));
    ASSERT_TRUE(c);
    Curve off(c->OffSetCurve(0.5, 1e-3));
    ASSERT_TRUE(off);
    EXPECT_LT(offsetError(*c, *off, 0.5), 0.05);

    const NqBSplineCurve line(make({0, 0, 0, 0, 1, 1, 1, 1}),
                              {NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0), NqPoint(3, 0, 0)}, 3, false);
    Curve lineOff(line.OffSetCurve(0.5, 1e-3));
    ASSERT_TRUE(lineOff);
    // A straight line has no principal normal of its own, so the test asks for the distance and
    // not for a side.
    EXPECT_LT(offsetError(line, *lineOff, 0.5), 1e-3);
}

} // namespace
