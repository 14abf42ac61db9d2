/*
 * Checks curve evaluation, derivatives, construction and nearest-point search against independent
 * calculations. Evaluation is compared with a separate de Boor routine, and derivatives with
 * curves built by repeated differentiation. The nearest-point tests use a dense search for a
 * general cubic, and straight lines where the parameter equals the x coordinate, so that stops,
 * clamping and wrapping can be worked out by hand.
 */
#include "NqBSplineCurve.h"
#include "ReferenceBSpline.h"

#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Shared by every entry of kCurves, so a knot vector there must hold 7 + p + 1 values: 9, 10, 11
// and 13 for degrees 1, 2, 3 and 5.
const std::vector<NqPoint> kCtrl = {NqPoint(0, 0, 0), NqPoint(1, 2, 0), NqPoint(3, 3, 1), NqPoint(4, 1, 2),
                                    NqPoint(6, 0, 1), NqPoint(7, 2, 0), NqPoint(8, 3, -1)};

struct CurveCase {
    int p;
    std::vector<double> U;
};

// All are clamped, with each end knot repeated p + 1 times. The quadratic also repeats 0.4, which
// lowers the smoothness there to plain continuity and exercises a zero-length knot span.
const CurveCase kCurves[] = {
    {1, {0, 0, 0.1, 0.3, 0.5, 0.6, 0.8, 1, 1}},
    {2, {0, 0, 0, 0.2, 0.4, 0.4, 0.7, 1, 1, 1}},
    {3, {0, 0, 0, 0, 0.15, 0.5, 0.7, 1, 1, 1, 1}},
    {5, {0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1}},
};

TEST(NqBSplineCurve, EvaluateMatchesDeBoor)
{
    for (const CurveCase& c : kCurves) {
        const NqBSplineCurve curve(make(c.U), kCtrl, c.p, false);
        // A clamped curve starts and ends on its outer control points.
        EXPECT_TRUE(curve.Evaluate(0.0) == kCtrl.front());
        EXPECT_TRUE(curve.Evaluate(1.0) == kCtrl.back());
        for (int i = 0; i <= 40; ++i) {
            const double u = i / 40.0;
            const NqVector ref = reference::deBoor(c.U, kCtrl, c.p, u);
            EXPECT_LT((NqVector(curve.Evaluate(u)) - ref).Magnitude(), 1e-12) << "p=" << c.p << " u=" << u;
        }
    }
}

TEST(NqBSplineCurve, DerivativesMatchDerivativeCurves)
{
    for (const CurveCase& c : kCurves) {
        const NqBSplineCurve curve(make(c.U), kCtrl, c.p, false);
        // Successive derivative curves by de Boor.
        std::vector<std::vector<double>> knots = {c.U};
        // Entry k of knots and pts describes the k-th derivative curve, of degree p - k; entry 0
        // is the curve itself.
        std::vector<std::vector<NqPoint>> pts = {kCtrl};
        for (int k = 1; k <= c.p; ++k) {
            std::vector<double> dU;
            std::vector<NqPoint> dP;
            // Each round differentiates the previous result, whose degree is p - k + 1. For a
            // cubic the input degrees are 3, 2 and 1.
            reference::derivativeCurve(knots.back(), pts.back(), c.p - k + 1, dU, dP);
            knots.push_back(dU);
            pts.push_back(dP);
        }
        // None of these values is a knot in any case, because high derivatives can jump at a knot
        // and would then depend on the side taken.
        for (double u : {0.05, 0.33, 0.45, 0.77, 0.93}) {
            NqPoint point;
            std::vector<NqVector> ders;
            // Asks for one order more than the degree to cover the order at which a polynomial's
            // derivative vanishes.
            ASSERT_TRUE(curve.Evaluate(u, c.p + 1, point, ders));
            ASSERT_EQ(static_cast<int>(ders.size()), c.p + 1);
            EXPECT_TRUE(point == curve.Evaluate(u));
            for (int k = 1; k <= c.p; ++k) {
                // ders leaves out the point itself, so the k-th derivative sits at index k - 1.
                const NqVector ref = reference::deBoor(knots[k], pts[k], c.p - k, u);
                // The bound grows with the reference because high derivatives can be large and
                // carry proportionally larger rounding errors.
                EXPECT_LT((ders[k - 1] - ref).Magnitude(), 1e-8 * (1 + ref.Magnitude()))
                    << "p=" << c.p << " k=" << k << " u=" << u;
            }
            EXPECT_TRUE(ders[c.p].IsZero());
        }
    }
}

TEST(NqBSplineCurve, PointCurveStandsStill)
{
    const NqPoint p(1, 2, 3);
    const NqBSplineCurve curve(p);
    EXPECT_TRUE(curve.IsClosed());
    EXPECT_EQ(curve.Degree(), 3);
    EXPECT_EQ(curve.GetNumOfCtrlPnts(), 4);
    EXPECT_EQ(curve.FitPoints().size(), 4u);
    EXPECT_EQ(curve.GetPointsParams().size(), 8u);
    for (double u : {0.0, 0.3, 1.0}) {
        NqPoint c;
        std::vector<NqVector> d;
        curve.Evaluate(u, 1, c, d);
        EXPECT_TRUE(c == p);
        EXPECT_TRUE(d[0].IsZero());
    }
    // The probe is one unit away from the point. With a zero tangent everywhere the search has no
    // direction to move in, yet it must still succeed.
    double u = -1;
    NqPoint nearest;
    EXPECT_TRUE(curve.FindNearestPoint(NqPoint(1, 2, 4), u, nearest, nullptr));
    EXPECT_TRUE(nearest == p);
}

TEST(NqBSplineCurve, ConstructorsAndAllocation)
{
    // This constructor keeps the points as fit points and computes no control points from them.
    const NqBSplineCurve fit(kCtrl, 2, true);
    EXPECT_EQ(fit.FitPoints().size(), kCtrl.size());
    EXPECT_EQ(fit.GetNumOfCtrlPnts(), 0);
    EXPECT_TRUE(fit.IsClosed());
    NqBSplineCurve c(make(kCurves[2].U), kCtrl, 3, false);
    NqBSplineCurve copy(c);
    // Changing the source after copying shows that the copy has its own control points.
    c.CtrlPoints()[0].Set(9, 9, 9);
    EXPECT_TRUE(copy.CtrlPoints()[0] == NqPoint(0, 0, 0));
    EXPECT_EQ(copy.startParam(), 0.0);
    EXPECT_EQ(copy.endParam(), 1.0);
    copy = c;
    EXPECT_TRUE(copy.CtrlPoints()[0] == NqPoint(9, 9, 9));
    copy.AllocateMemory(2, 5, true);
    EXPECT_EQ(copy.Degree(), 2);
    EXPECT_EQ(copy.GetNumOfCtrlPnts(), 5);
    // 5 control points of degree 2 need 5 + 2 + 1 = 8 knots.
    EXPECT_EQ(copy.KnotVec().GetCount(), 8);
}

// Nearest point by dense sampling, refined by ternary search.
double bruteForceDistance(const NqBSplineCurve& c, const NqPoint& P)
{
    double best = 1e300, bestU = 0;
    for (int i = 0; i <= 4000; ++i) {
        const double u = i / 4000.0;
        const double d = c.Evaluate(u).DistanceToPoint(P);
        if (d < best) {
            best = d;
            bestU = u;
        }
    }
    // The bracket spans one sample step on each side of the best sample, cut to the curve's range.
    // The refinement relies on the distance having a single minimum inside it.
    double lo = std::max(0.0, bestU - 1.0 / 4000), hi = std::min(1.0, bestU + 1.0 / 4000);
    // Each round keeps two thirds of the bracket, so 100 rounds shrink it below double precision.
    for (int i = 0; i < 100; ++i) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (c.Evaluate(a).DistanceToPoint(P) < c.Evaluate(b).DistanceToPoint(P))
            hi = b;
        else
            lo = a;
    }
    return c.Evaluate((lo + hi) / 2).DistanceToPoint(P);
}

TEST(NqBSplineCurve, NearestPointOfCurvePointStopsAtOnce)
{
    const NqBSplineCurve curve(make(kCurves[2].U), kCtrl, 3, false);
    for (double v : {0.0, 0.2, 0.61, 1.0}) {
        const NqPoint on = curve.Evaluate(v);
        // Starting on the exact answer leaves no residual, so the parameter must come back
        // unchanged; hence the exact comparison.
        double start = v, u = -1;
        NqPoint nearest;
        ASSERT_TRUE(curve.FindNearestPoint(on, u, nearest, &start));
        EXPECT_EQ(u, v);
        EXPECT_TRUE(nearest == on);
    }
}

TEST(NqBSplineCurve, NearestPointAgainstBruteForce)
{
    const NqBSplineCurve curve(make(kCurves[2].U), kCtrl, 3, false);
    const NqPoint probes[] = {NqPoint(2, 3, 0), NqPoint(5, -1, 3), NqPoint(3.5, 2, 1.2), NqPoint(7, 4, 0)};
    for (const NqPoint& P : probes) {
        double u = -1;
        NqPoint nearest;
        ASSERT_TRUE(curve.FindNearestPoint(P, u, nearest, nullptr));
        EXPECT_GE(u, 0.0);
        EXPECT_LE(u, 1.0);
        EXPECT_TRUE(nearest == curve.Evaluate(u) || nearest.DistanceToPoint(curve.Evaluate(u)) < 0.1);
        const double best = bruteForceDistance(curve, P);
        // The stop test accepts a residual within about 2 degrees of perpendicular.
        EXPECT_LT(nearest.DistanceToPoint(P), best * 1.01 + 1e-9) << P.x << " " << P.y << " " << P.z;
        // The lower bound catches a returned point that is off the curve and therefore closer than
        // any curve point could be.
        EXPECT_GE(nearest.DistanceToPoint(P), best - 1e-9);
    }
}

TEST(NqBSplineCurve, NearestPointBeyondEnds)
{
    // Open: a point past the end clamps onto the end parameter.
    const NqBSplineCurve line(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(1, 0, 0)}, 1, false);
    // On this line C(u) = (u, 0, 0), so the foot of (3, 1, 0) is at parameter 3, which is clamped
    // to 1.
    double start = 0.9, u = -1;
    NqPoint nearest;
    ASSERT_TRUE(line.FindNearestPoint(NqPoint(3, 1, 0), u, nearest, &start));
    EXPECT_EQ(u, 1.0);
    ASSERT_TRUE(line.FindNearestPoint(NqPoint(-3, 1, 0), u, nearest, nullptr));
    EXPECT_EQ(u, 0.0);

    // Closed: the same step wraps to the start of the range.
    const NqBSplineCurve closed(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(1, 0, 0)}, 1, true);
    // The foot is at parameter 1.5, which is 0.5 past the end and wraps to 0.5. Only the closed
    // flag differs from the line above; the end points do not meet.
    ASSERT_TRUE(closed.FindNearestPoint(NqPoint(1.5, 1, 0), u, nearest, &start));
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
    EXPECT_NEAR(u, 0.5, 1e-12);
}

TEST(NqBSplineCurve, NearestPointStopThreshold)
{
    // Straight line along x: the residual from a start s to P = (0.5, 1) makes an
    // angle whose cosine is |s - 0.5| / |r|. The run stops without a Newton step
    // when that cosine is at most cos(89.5) taken in radians (0.0354).
    const NqBSplineCurve line(make({0, 0, 1, 1}), {NqPoint(0, 0, 0), NqPoint(1, 0, 0)}, 1, false);
    // P is one unit from the line, so |r| = sqrt(1 + (s - 0.5)^2). A start of 0.536 gives 0.036 /
    // 1.00065 = 0.03598, just over the limit.
    const NqPoint P(0.5, 1, 0);
    const struct { double start; double u; } cases[] = {
        {0.53, 0.53},  // cosine 0.02999: stops where it started
        {0.536, 0.5},  // cosine 0.03598: one Newton step lands on the foot
    };
    for (const auto& c : cases) {
        double start = c.start, u = -1;
        NqPoint nearest;
        ASSERT_TRUE(line.FindNearestPoint(P, u, nearest, &start));
        EXPECT_NEAR(u, c.u, 1e-12) << c.start;
    }
}

} // namespace
