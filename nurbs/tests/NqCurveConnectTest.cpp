/*
 * Joins curves to lines and to each other and checks that the pieces meet in position and, where
 * tangents are compared, in direction. The filter's static functions give back new curves as raw
 * pointers that the caller owns, and the tests put them into Curve. At a corner the line is cut
 * short and the curve loses its near end; a bridge fills the gap between what remains of the two.
 */
#include "NqBSplineCurve.h"
#include "NqCurveFitFilter.h"
#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Curve = std::unique_ptr<NqBSplineCurve>;

// With no inner knots the cubic is one Bezier piece: it leaves p0 towards p1, reaches p3 from p2,
// and its derivative at 0 is 3 * (p1 - p0).
NqBSplineCurve bezier(const NqPoint& p0, const NqPoint& p1, const NqPoint& p2, const NqPoint& p3)
{
    return NqBSplineCurve(make({0, 0, 0, 0, 1, 1, 1, 1}), {p0, p1, p2, p3}, 3, false);
}

NqVector direction(const NqBSplineCurve& c, double u)
{
    NqPoint p;
    std::vector<NqVector> d;
    c.Evaluate(u, 1, p, d);
    NqVector t = d[0];
    t.Normalize();
    return t;
}

const NqPoint kA(-10, 0, 0), kB(0, 0, 0);

// The line from kA to kB followed by c.
struct LineThenCurve {
    explicit LineThenCurve(NqBSplineCurve& c)
    {
        // Both pointers start as null, so the resets below are harmless when the call sets
        // nothing. The result goes into ok because a gtest ASSERT cannot be used in a constructor;
        // the tests check it.
        NqBSplineCurve *b = nullptr, *r = nullptr;
        ok = NqCurveFitFilter::fitCurveToConnectLineAndCurve(kA, kB, &c, 0.01, lineStart, lineEnd, &b, &r);
        bridge.reset(b);
        rest.reset(r);
    }
    bool ok;
    NqPoint lineStart, lineEnd;
    Curve bridge, rest;
};

TEST(NqCurveConnect, LineThenCurveAlongTheLine)
{
    NqBSplineCurve c = bezier(kB, NqPoint(1, 0, 0), NqPoint(2, 0.5, 0), NqPoint(3, 1, 0));
    LineThenCurve j(c);
    ASSERT_TRUE(j.ok && j.bridge && j.rest);
    const Curve &b = j.bridge, &r = j.rest;
    EXPECT_TRUE(j.lineStart == kA);
    // The curve already starts along the line, so nothing straight is left: both reported ends are
    // kA, and the bridge runs from there.
    EXPECT_TRUE(j.lineEnd == kA);
    EXPECT_TRUE(b->Evaluate(0) == kA);
    EXPECT_TRUE(b->Evaluate(1) == r->Evaluate(0));
    EXPECT_TRUE(direction(*b, 0) == NqVector(1, 0, 0));
}

TEST(NqCurveConnect, LineThenCurveAtRightAngle)
{
    NqBSplineCurve c = bezier(kB, NqPoint(0, 1, 0), NqPoint(0, 2, 0), NqPoint(1, 3, 0));
    LineThenCurve j(c);
    ASSERT_TRUE(j.ok && j.bridge && j.rest);
    const Curve &b = j.bridge, &r = j.rest;
    NqPoint ls = j.lineStart, le = j.lineEnd;
    EXPECT_TRUE(ls == kA);
    // The corner is at kB. The line is cut back to a point just before it, less than 0.5 away and
    // with x below 0, and the bridge takes over there in the line's direction.
    EXPECT_LT(le.DistanceToPoint(kB), 0.5);
    EXPECT_NEAR(le.y, 0.0, 1e-12);
    EXPECT_LT(le.x, 0.0);
    EXPECT_TRUE(b->Evaluate(0) == le);
    EXPECT_TRUE(direction(*b, 0) == NqVector(1, 0, 0));
    EXPECT_LT(b->Evaluate(1).DistanceToPoint(r->Evaluate(0)), 1e-9);
    EXPECT_LT((direction(*b, 1) - direction(*r, 0)).Magnitude(), 1e-9);
    EXPECT_LT(r->Evaluate(1).DistanceToPoint(c.Evaluate(1)), 1e-9);
    // Without out-pointers the pieces are released, the line ends are still reported.
    ASSERT_TRUE(NqCurveFitFilter::fitCurveToConnectLineAndCurve(kA, kB, &c, 0.01, ls, le, nullptr, nullptr));
    // A null curve gives false and leaves the outputs as they were, which the unusual values make
    // visible.
    NqPoint untouched(7, 7, 7);
    EXPECT_FALSE(
        NqCurveFitFilter::fitCurveToConnectLineAndCurve(kA, kB, nullptr, 0.01, untouched, untouched, nullptr, nullptr));
    EXPECT_TRUE(untouched == NqPoint(7, 7, 7));
}

TEST(NqCurveConnect, CurveThenLineMirrors)
{
    // The curve arrives at (0,0,0) heading +x after coming down from +y; the line goes on to (10,0,0).
    NqBSplineCurve c = bezier(NqPoint(-1, 3, 0), NqPoint(0, 2, 0), NqPoint(0, 1, 0), kB);
    const NqPoint a = kB, b(10, 0, 0);
    NqPoint ls, le;
    NqBSplineCurve *bridge = nullptr, *rest = nullptr;
    // The last control leg runs from (0, 1, 0) to kB, so the curve meets the line at a right
    // angle. In this direction the rest comes out before the bridge, and the line ends come last.
    ASSERT_TRUE(NqCurveFitFilter::fitCurveToConnectCurveAndLine(&c, a, b, 0.01, &rest, &bridge, ls, le));
    Curve br(bridge), r(rest);
    ASSERT_TRUE(br && r);
    EXPECT_TRUE(le == b);
    EXPECT_LT(r->Evaluate(0).DistanceToPoint(c.Evaluate(0)), 1e-9);
    EXPECT_LT(r->Evaluate(1).DistanceToPoint(br->Evaluate(0)), 1e-9);
    EXPECT_TRUE(br->Evaluate(1) == ls);
    EXPECT_TRUE(direction(*br, 1) == NqVector(1, 0, 0));
    EXPECT_GT(ls.x, 0.0);
}

TEST(NqCurveConnect, BridgesBetweenCurves)
{
    NqBSplineCurve first = bezier(NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0), NqPoint(3, 0, 0));
    NqBSplineCurve second = bezier(NqPoint(5, 2, 0), NqPoint(5, 3, 0), NqPoint(5, 4, 0), NqPoint(5, 5, 0));
    Curve bridge(NqCurveFitFilter::fitCurveBetweenSplineCurves(&first, &second));
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(bridge->Evaluate(0) == NqPoint(3, 0, 0));
    EXPECT_TRUE(bridge->Evaluate(1) == NqPoint(5, 2, 0));
    EXPECT_TRUE(direction(*bridge, 0) == NqVector(1, 0, 0));
    EXPECT_TRUE(direction(*bridge, 1) == NqVector(0, 1, 0));

    const NqPoint via(4.5, 0.5, 1);
    Curve through(NqCurveFitFilter::fitCurveBetweenSplineCurves(&first, &second, via));
    ASSERT_TRUE(through);
    // Two end points, via and two tangents make 3 + 2 = 5 control points; via is fit point 1.
    EXPECT_EQ(through->GetNumOfCtrlPnts(), 5);
    EXPECT_LT(through->Evaluate(through->GetPointParam(1)).DistanceToPoint(via), 1e-9);
    EXPECT_TRUE(direction(*through, 0) == NqVector(1, 0, 0));

    // Touching curves: a bridge of length 0.
    NqBSplineCurve touching = bezier(NqPoint(3, 0, 0), NqPoint(3, 1, 0), NqPoint(3, 2, 0), NqPoint(3, 3, 0));
    Curve none(NqCurveFitFilter::fitCurveBetweenSplineCurves(&first, &touching));
    ASSERT_TRUE(none);
    // The gap has length 0, so the bridge shrinks to a point but is still returned, not null.
    for (const NqPoint& p : none->CtrlPoints())
        EXPECT_TRUE(p == NqPoint(3, 0, 0));
    EXPECT_EQ(NqCurveFitFilter::fitCurveBetweenSplineCurves(nullptr, &first), nullptr);
}

TEST(NqCurveConnect, ContinuationFits)
{
    NqBSplineCurve previous = bezier(NqPoint(0, 0, 0), NqPoint(1, 1, 0), NqPoint(2, 1, 0), NqPoint(3, 1, 0));
    std::vector<NqPoint> pts;
    for (int i = 0; i <= 30; ++i)
        pts.emplace_back(3 + i * 0.2, 1 + 0.3 * std::sin(i * 0.2), 0);
    Curve next(NqCurveFitFilter::fitConnectCurve(&previous, pts, 1e-4));
    ASSERT_TRUE(next);
    NqPoint p;
    std::vector<NqVector> d;
    next->Evaluate(0, 1, p, d);
    // previous ends with the derivative 3 * ((3, 1, 0) - (2, 1, 0)) = (3, 0, 0), and the
    // continuation takes it over with its length, not just its direction.
    EXPECT_LT((d[0] - NqVector(3, 0, 0)).Magnitude(), 1e-8);
    EXPECT_LT(p.DistanceToPoint(pts.front()), 1e-9);
    EXPECT_EQ(NqCurveFitFilter::fitConnectCurve(nullptr, pts, 1e-4), nullptr);

    const NqVector sd(2, 2, 0), ed(3, -1, 0);
    Curve both(NqCurveFitFilter::fitCurve(pts, sd, ed, 1e-4));
    ASSERT_TRUE(both);
    both->Evaluate(0, 1, p, d);
    EXPECT_LT((d[0] - sd).Magnitude(), 1e-8);
    both->Evaluate(1, 1, p, d);
    EXPECT_LT((d[0] - ed).Magnitude(), 1e-8);
    EXPECT_LT(p.DistanceToPoint(pts.back()), 1e-9);
}

TEST(NqCurveConnect, SplitWrapper)
{
    EXPECT_TRUE(NqCurveFitFilter::splitCurve(nullptr, 0.5).empty());
    NqBSplineCurve c = bezier(NqPoint(0, 0, 0), NqPoint(1, 1, 0), NqPoint(2, 1, 0), NqPoint(3, 0, 0));
    std::vector<NqBSplineCurve*> parts = NqCurveFitFilter::splitCurve(&c, 0.5);
    ASSERT_EQ(parts.size(), 2u);
    // The caller owns the raw pointers in the vector. The left piece is read at its own end, 1,
    // though the cut was made at 0.5.
    Curve l(parts[0]), r(parts[1]);
    EXPECT_TRUE(l->Evaluate(1) == c.Evaluate(0.5));
}

} // namespace
