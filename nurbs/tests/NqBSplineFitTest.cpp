/*
 * Checks curves built from points by interpolation, by creators that take end tangents, and by
 * least squares. The public creators hand back a raw pointer, which the tests own through Curve,
 * or null for input they reject. The solver tests construct the curve themselves and reach its
 * private solvers, so the parameters, and knots that are to be kept, have to be in place before
 * the solve, and the energy matrix is read after it. The points come from formulas and fixed
 * seeds.
 */
#include <algorithm>
#include "NqBSplineCurve.h"
#include "NqMatrix.h"
#include "NqNurbsHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using Curve = std::unique_ptr<NqBSplineCurve>;
using Pairs = NqBSplineCurve::DerivativePairs;

// Reaches the private solvers of the curve.
class NqBSplineCurveTestAccess
{
public:
    // The overload with Pairs adds derivative conditions and passes keep as false. keep is true in
    // the test that fills the knot vector before the call; the other fits leave the knots to the
    // solver.
    static bool fitOpen(NqBSplineCurve& c, int N, const std::vector<int>& fixed, bool keep, double w)
    {
        return c.LeastSquareFitOpen(N, fixed, keep, w);
    }
    static bool fitOpen(NqBSplineCurve& c, int N, const Pairs& d, const std::vector<int>& fixed, double w)
    {
        return c.LeastSquareFitOpen(N, d, fixed, false, w);
    }
    static bool fitClosed(NqBSplineCurve& c, int N, const std::vector<int>& fixed)
    {
        return c.LeastSquareFitClosed(N, fixed, false, 0.2);
    }
    static bool fitSpecial(NqBSplineCurve& c, int N, const Pairs& d, const std::vector<int>& fixed)
    {
        return c.LeastSquareFitSpecial(N, d, fixed);
    }
    // A curve made by its constructor gets its parameters from one of these before a solve: this
    // one takes a value per fit point, the next derives them from the points.
    static void setParams(NqBSplineCurve& c, const std::vector<double>& params) { c.m_params = params; }
    static void setParams(NqBSplineCurve& c, bool closed) { NqNurbsHelper::Parameterize(c.m_fitPoints, closed, c.m_params); }
    static void energy(NqBSplineCurve& c, NqMatrix& K, double& largest) { c.CalculateEnergyMatrix(2, K, largest); }
};

namespace {

// Evaluate stores the first derivative at index 0, hence order - 1; an order of 0 would read
// outside d.
NqVector derivative(const NqBSplineCurve& c, double u, int order)
{
    NqPoint p;
    std::vector<NqVector> d;
    c.Evaluate(u, order, p, d);
    return d[order - 1];
}

// n has to be at least 2 because of the division by n - 1; n = 5 gives x = 0, 2.5, 5, 7.5 and 10.
// Each call seeds its own generator, so equal arguments give equal points.
std::vector<NqPoint> wave(int n, double noise = 0.0, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<NqPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double t = 10.0 * i / (n - 1);
        pts.emplace_back(t, std::sin(t) + jitter(gen), 0.3 * std::cos(0.7 * t) + jitter(gen));
    }
    return pts;
}

// Dividing by n leaves the last point one step short of the first, 12 degrees for n = 30, so a
// closed fit gets no duplicate point at the seam.
std::vector<NqPoint> circle(int n, double r = 5.0)
{
    std::vector<NqPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        pts.emplace_back(r * std::cos(a), r * std::sin(a), 0.2 * std::sin(2 * a));
    }
    return pts;
}

// The result stays squared because the tests compare it directly with the tolerance: 0.01 there
// stands for a distance of 0.1.
double largestSquaredDeviation(const NqBSplineCurve& c, const std::vector<NqPoint>& pts)
{
    double worst = 0;
    for (const NqPoint& p : pts) {
        double u;
        NqPoint n;
        EXPECT_TRUE(c.FindNearestPoint(p, u, n, nullptr));
        worst = std::max(worst, p.SquareDistanceToPoint(n));
    }
    return worst;
}

void expectThroughFitPoints(const NqBSplineCurve& c)
{
    for (size_t i = 0; i < c.FitPoints().size(); ++i)
        EXPECT_LT(c.Evaluate(c.GetPointParam(i)).DistanceToPoint(c.FitPoints()[i]), 1e-9) << "point " << i;
}

// Derivatives may be large, so tol is scaled by their length: at a length of 99 the two ends may
// differ by 100 * tol. The added 1 keeps the bound above zero where the derivative vanishes.
void expectSeam(const NqBSplineCurve& c, int orders, double tol)
{
    EXPECT_LT(c.Evaluate(c.startParam()).DistanceToPoint(c.Evaluate(c.endParam())), tol);
    for (int k = 1; k <= orders; ++k)
        EXPECT_LT((derivative(c, c.startParam(), k) - derivative(c, c.endParam(), k)).Magnitude(),
                  tol * (1 + derivative(c, 0, k).Magnitude()))
            << "order " << k;
}

TEST(NqBSplineInterpolation, DegreeByPointCountAndThroughPoints)
{
    const struct { int n; int degree; } cases[] = {{2, 1}, {3, 2}, {4, 3}, {9, 3}};
    for (const auto& c : cases) {
        const std::vector<NqPoint> pts = wave(c.n);
        Curve curve(NqBSplineCurve::CreateInterpolateCurve(pts, false));
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->Degree(), c.degree);
        EXPECT_EQ(curve->GetNumOfCtrlPnts(), c.n);
        expectThroughFitPoints(*curve);
    }
    EXPECT_EQ(NqBSplineCurve::CreateInterpolateCurve(std::vector<NqPoint>{NqPoint()}, false), nullptr);
}

TEST(NqBSplineInterpolation, ClosedHasSmoothSeam)
{
    const std::vector<NqPoint> pts = {NqPoint(0, 0, 0), NqPoint(4, 0, 0), NqPoint(4, 3, 1), NqPoint(0, 3, 0)};
    Curve c(NqBSplineCurve::CreateInterpolateCurve(pts, true));
    ASSERT_TRUE(c);
    // The closed cubic has 4 + 3 = 7 control points. Its derivatives are continuous up to order 2,
    // hence the 2 in the seam check.
    EXPECT_EQ(c->GetNumOfCtrlPnts(), 7);
    EXPECT_TRUE(c->IsClosed());
    expectThroughFitPoints(*c);
    expectSeam(*c, 2, 1e-9);
    // Two points closed: a degree-1 loop there and back.
    Curve two(NqBSplineCurve::CreateInterpolateCurve({NqPoint(0, 0, 0), NqPoint(1, 0, 0)}, true));
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->Evaluate(0.5) == NqPoint(1, 0, 0));
    EXPECT_TRUE(two->Evaluate(1.0) == NqPoint(0, 0, 0));
}

// Given knots: three points are solved like any other count, so the middle
// point lies on the curve; knots that give too few control points for the
// degree, or a count that does not match the points, give no curve.
TEST(NqBSplineInterpolation, GivenKnotsAreSolved)
{
    const std::vector<NqPoint> pts = {NqPoint(0, 0, 0), NqPoint(1, 2, 0), NqPoint(3, 0, 0)};
    std::vector<double> params;
    NqNurbsHelper::Parameterize(pts, false, params);
    NqKnotVec quad;
    quad.InterpolateFix(params, 2, false);
    Curve c(NqBSplineCurve::CreateInterpolateCurve(pts, 2, params, quad, false));
    ASSERT_TRUE(c);
    // This overload stores no parameters in the curve, so the check uses the local ones instead of
    // GetPointParam.
    EXPECT_LT(c->Evaluate(params[1]).DistanceToPoint(pts[1]), 1e-12);
    EXPECT_TRUE(c->GetPointsParams().empty());

    NqKnotVec cubic;
    cubic.InterpolateFix(params, 3, false);
    EXPECT_EQ(NqBSplineCurve::CreateInterpolateCurve(pts, 3, params, cubic, false), nullptr);
    NqKnotVec wrong;
    // Seven knots at degree 2 mean 7 - 2 - 1 = 4 control points, one more than there are points.
    wrong.SetKnots({0, 0, 0, 0.5, 1, 1, 1});
    EXPECT_EQ(NqBSplineCurve::CreateInterpolateCurve(pts, 2, params, wrong, false), nullptr);

    const std::vector<NqPoint> many = wave(8);
    NqNurbsHelper::Parameterize(many, true, params);
    NqKnotVec closedKnots;
    closedKnots.InterpolateFix(params, 3, true);
    Curve closed(NqBSplineCurve::CreateInterpolateCurve(many, 3, params, closedKnots, true));
    ASSERT_TRUE(closed);
    expectSeam(*closed, 2, 1e-8);
}

TEST(NqBSplineInterpolation, WithDerivatives)
{
    const std::vector<NqPoint> pts = {NqPoint(0, 0, 0), NqPoint(2, 1, 0), NqPoint(4, 0, 0)};
    const NqVector d0(0, 5, 0);
    // A derivative condition adds one equation and so one control point: 3 + 1 = 4 here, 5 + 3 = 8
    // below. A pair holds the index of the fit point and the full derivative there, so its length
    // counts too.
    Curve c(NqBSplineCurve::CreateInterpolateCurve(pts, Pairs{{0, d0}}, false));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Degree(), 3);
    EXPECT_EQ(c->GetNumOfCtrlPnts(), 4);
    expectThroughFitPoints(*c);
    EXPECT_TRUE(derivative(*c, 0, 1) == d0);

    const std::vector<NqPoint> five = wave(5);
    const Pairs pairs = {{0, NqVector(1, 1, 0)}, {2, NqVector(2, 0, 0)}, {4, NqVector(1, -1, 0)}};
    Curve d(NqBSplineCurve::CreateInterpolateCurve(five, pairs, false));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetNumOfCtrlPnts(), 8);
    expectThroughFitPoints(*d);
    for (const auto& pr : pairs)
        EXPECT_LT((derivative(*d, d->GetPointParam(pr.first), 1) - pr.second).Magnitude(), 1e-9);

    // Conditions at the second and the last but one point.
    const Pairs inner = {{1, NqVector(1, 0.5, 0)}, {3, NqVector(1, -0.5, 0)}};
    Curve e(NqBSplineCurve::CreateInterpolateCurve(five, inner, false));
    ASSERT_TRUE(e);
    const auto& U = e->KnotVec().GetKnots();
    EXPECT_TRUE(std::is_sorted(U.begin(), U.end()));
    expectThroughFitPoints(*e);
    for (const auto& pr : inner)
        EXPECT_LT((derivative(*e, e->GetPointParam(pr.first), 1) - pr.second).Magnitude(), 1e-9);

    EXPECT_EQ(NqBSplineCurve::CreateInterpolateCurve(five, pairs, true), nullptr);
    EXPECT_EQ(NqBSplineCurve::CreateInterpolateCurve(five, Pairs{{7, NqVector()}}, false), nullptr);
}

TEST(NqBSplineCreators, EndPointsAndTangents)
{
    const NqPoint p0(1, 1, 0), p1(4, 5, 0);
    const NqVector D(0.6, 0.8, 0);
    // D is the unit vector of p1 - p0 = (3, 4, 0), so the tangents have length 1 and then 5. Along
    // the chord the length makes no difference: i = 1 gives (2, 2.33, 0) both times, while taking
    // D as the full derivative would give (1.2, 1.27, 0).
    for (const NqVector& t : {D, p1 - p0}) {
        Curve c(NqBSplineCurve::CreateByEndPointsAndTangents(p0, p1, t, t));
        ASSERT_TRUE(c);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(c->CtrlPoints()[i] == p0 + (i / 3.0) * (p1 - p0)) << i;
    }
    const NqVector t0(0, 9, 0), t1(3, 0, 1);
    Curve h(NqBSplineCurve::CreateByEndPointsAndTangents(p0, p1, t0, t1));
    EXPECT_TRUE(derivative(*h, 0, 1) == t0);
    EXPECT_TRUE(derivative(*h, 1, 1) == t1);
    EXPECT_EQ(h->FitPoints().size(), 2u);
}

TEST(NqBSplineCreators, ThreePointsAndEndTangents)
{
    const NqPoint p0(0, 0, 0), p1(3, 4, 0), p2(6, 0, 2);
    const NqVector t0(1, 2, 0), t2(2, -1, 0);
    Curve c(NqBSplineCurve::CreateByThreePointsAndEndTangents(p0, p1, p2, t0, t2));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetNumOfCtrlPnts(), 5);
    expectThroughFitPoints(*c);
    EXPECT_TRUE(c->Evaluate(0) == p0);
    EXPECT_TRUE(c->Evaluate(1) == p2);
    EXPECT_LT((derivative(*c, 0, 1) - t0).Magnitude(), 1e-12);
    EXPECT_LT((derivative(*c, 1, 1) - t2).Magnitude(), 1e-12);
    // With the middle point on top of the first a curve still comes back, with four control
    // points, as many as two end points and two tangents need.
    Curve fallback(NqBSplineCurve::CreateByThreePointsAndEndTangents(p0, p0, p2, t0, t2));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->GetNumOfCtrlPnts(), 4);
    EXPECT_TRUE(fallback->Evaluate(1) == p2);
}

TEST(NqBSplineLeastSquares, ReproducesCurveWithoutSmoothing)
{
    NqKnotVec kv;
    kv.SetKnots({0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1});
    const std::vector<NqPoint> ctrl = {NqPoint(0, 0, 0), NqPoint(1, 3, 0), NqPoint(3, 3, 1),
                                       NqPoint(5, -1, 0), NqPoint(7, 1, 2), NqPoint(8, 0, 0)};
    const NqBSplineCurve source(kv, ctrl, 3, false);
    std::vector<NqPoint> samples;
    std::vector<double> params;
    for (int i = 0; i <= 30; ++i) {
        params.push_back(i / 30.0);
        samples.push_back(source.Evaluate(params.back()));
    }
    NqBSplineCurve fit(samples, 3, false);
    // The samples carry their sampling parameters, so the fit can be exact.
    NqBSplineCurveTestAccess::setParams(fit, params);
    // With the source's knots, kept by the solver because keep is true, the source is one of the
    // curves the fit can reach, and at weight 0 no smoothing pulls the result away from it. Ten
    // knots at degree 3 match the 6 control points asked for.
    fit.KnotVec() = kv;
    ASSERT_TRUE(NqBSplineCurveTestAccess::fitOpen(fit, 6, {}, true, 0.0));
    for (int i = 0; i < 6; ++i)
        EXPECT_LT(fit.CtrlPoints()[i].DistanceToPoint(ctrl[i]), 1e-9) << i;
}

TEST(NqBSplineLeastSquares, SideConditionsHoldExactly)
{
    const std::vector<NqPoint> pts = wave(40, 0.05);
    NqBSplineCurve c(pts, 3, false);
    NqBSplineCurveTestAccess::setParams(c, false);
    const NqVector D(1.5, 0.2, 0);
    // Three fixed points and one derivative use up four of the nine control points' freedom; least
    // squares settles the rest. The noise is far above 1e-9, so the bounds below tell solved
    // conditions from approximated ones.
    ASSERT_TRUE(NqBSplineCurveTestAccess::fitOpen(c, 9, Pairs{{10, D}}, {0, 17, 39}, 0.2));
    for (int f : {0, 17, 39})
        EXPECT_LT(c.Evaluate(c.GetPointParam(f)).DistanceToPoint(pts[f]), 1e-9);
    EXPECT_LT((derivative(c, c.GetPointParam(10), 1) - D).Magnitude(), 1e-9);

    ASSERT_TRUE(NqBSplineCurveTestAccess::fitSpecial(c, 9, Pairs{{10, D}}, {5}));
    EXPECT_LT(c.Evaluate(c.GetPointParam(5)).DistanceToPoint(pts[5]), 1e-9);

    // A fixed index given twice makes the system singular.
    EXPECT_FALSE(NqBSplineCurveTestAccess::fitOpen(c, 9, {3, 3}, false, 0.2));
    // A failed solve leaves nine control points at the origin instead of the last good fit, so the
    // return value has to be checked before the curve is used.
    ASSERT_EQ(c.GetNumOfCtrlPnts(), 9);
    for (const NqPoint& p : c.CtrlPoints())
        EXPECT_TRUE(p == NqPoint(0, 0, 0));
    // Fewer control points than the order.
    EXPECT_FALSE(NqBSplineCurveTestAccess::fitOpen(c, 3, {}, false, 0.2));
}

TEST(NqBSplineLeastSquares, ClosedFitsJoinSmoothly)
{
    for (int N : {5, 8, 12}) {
        NqBSplineCurve c(circle(30), 3, true);
        NqBSplineCurveTestAccess::setParams(c, true);
        ASSERT_TRUE(NqBSplineCurveTestAccess::fitClosed(c, N, {0})) << N;
        expectSeam(c, 2, 1e-9);
        EXPECT_LT(c.Evaluate(0).DistanceToPoint(circle(30)[0]), 1e-9);
    }
}

TEST(NqBSplineLeastSquares, EnergyMatrixIsSymmetricBandedWithZeroRowSums)
{
    NqBSplineCurve c(wave(30), 3, false);
    NqBSplineCurveTestAccess::setParams(c, false);
    // The fit comes first because it gives the curve the ten control points and the knots that the
    // matrix is built from.
    ASSERT_TRUE(NqBSplineCurveTestAccess::fitOpen(c, 10, {}, false, 0.2));
    NqMatrix K(10, 10);
    double largest = 0;
    NqBSplineCurveTestAccess::energy(c, K, largest);
    EXPECT_GT(largest, 0.0);
    for (int r = 0; r < 10; ++r) {
        double sum = 0;
        for (int col = 0; col < 10; ++col) {
            // The basis functions add up to 1 along the curve, so their derivatives add up to 0
            // and so does a row: shifting the whole curve costs no energy.
            sum += K[r][col];
            EXPECT_NEAR(K[r][col], K[col][r], 1e-9 * largest);
            // At degree 3 two basis functions overlap when their indices differ by at most 3, so
            // row 0 may hold values in columns 0 to 3 and is exactly zero from column 4 on.
            if (std::abs(r - col) > 3) {
                EXPECT_EQ(K[r][col], 0.0);
            }
        }
        EXPECT_NEAR(sum, 0.0, 1e-9 * largest);
    }
}

TEST(NqBSplineApproximation, SmallInputsUseDirectCreators)
{
    EXPECT_EQ(NqBSplineCurve::CreateApproximateCurve(std::vector<NqPoint>{NqPoint()}, false, 0.1), nullptr);
    Curve two(NqBSplineCurve::CreateApproximateCurve({NqPoint(0, 0, 0), NqPoint(3, 0, 0)}, false, 0.1));
    ASSERT_TRUE(two);
    // Interpolating two points gives degree 1, but approximation returns a cubic with its inner
    // control points at thirds of the chord, here 3 / 3 = 1.
    EXPECT_EQ(two->Degree(), 3);
    EXPECT_TRUE(two->CtrlPoints()[1] == NqPoint(1, 0, 0));
    for (int n : {3, 4}) {
        Curve c(NqBSplineCurve::CreateApproximateCurve(wave(n), false, 0.1));
        ASSERT_TRUE(c);
        expectThroughFitPoints(*c);
    }
}

TEST(NqBSplineApproximation, ControlPointSearchBounds)
{
    // Five points: only N = 5 is tried. Generous tolerance: never fewer than 6 from seven points on.
    const struct { int n; double tol; int ctrl; } cases[] = {{5, 100.0, 5}, {6, 100.0, 5}, {7, 100.0, 6}, {60, 100.0, 6}};
    // With a tolerance of 100 the first candidate is good enough, so the count shows where the
    // search starts: 5 for six points, 6 for seven and still 6 for sixty.
    for (const auto& c : cases) {
        Curve curve(NqBSplineCurve::CreateApproximateCurve(wave(c.n), false, c.tol));
        ASSERT_TRUE(curve) << c.n;
        EXPECT_EQ(curve->GetNumOfCtrlPnts(), c.ctrl) << c.n;
    }
    // No tolerance can be met: the least-error candidate comes back.
    Curve best(NqBSplineCurve::CreateApproximateCurve(wave(40, 0.2), false, 0.0));
    ASSERT_TRUE(best);
    EXPECT_GT(best->GetNumOfCtrlPnts(), 6);
}

TEST(NqBSplineApproximation, NoisySamplesStayWithinTolerance)
{
    for (double tol : {0.01, 0.001}) {
        // The noise moves y and z by at most 0.01, about 0.014 together. The stricter squared
        // tolerance, 0.001, allows about 0.032, so a smooth curve can meet it without following
        // the noise.
        const std::vector<NqPoint> pts = wave(300, 0.01, 3);
        Curve c(NqBSplineCurve::CreateApproximateCurve(pts, false, tol));
        ASSERT_TRUE(c);
        EXPECT_LT(largestSquaredDeviation(*c, pts), tol);
        EXPECT_LT(c->Evaluate(0).DistanceToPoint(pts.front()), 1e-9);
        EXPECT_LT(c->Evaluate(1).DistanceToPoint(pts.back()), 1e-9);
        EXPECT_LT(c->GetNumOfCtrlPnts(), 300);
    }
    const std::vector<NqPoint> loop = circle(80);
    Curve closed(NqBSplineCurve::CreateApproximateCurve(loop, false, 0.001));
    ASSERT_TRUE(closed);
    Curve ring(NqBSplineCurve::CreateApproximateCurve(loop, {0}, true, 0.001));
    ASSERT_TRUE(ring);
    EXPECT_LT(largestSquaredDeviation(*ring, loop), 0.001);
    expectSeam(*ring, 2, 1e-8);
}

TEST(NqBSplineApproximation, DerivativesAndFixedCount)
{
    const std::vector<NqPoint> pts = wave(50, 0.01);
    Curve c(NqBSplineCurve::CreateApproximateCurve(pts, {0, 49}, Pairs{{0, NqVector(10, 10, 0)}}, false, 0.01));
    ASSERT_TRUE(c);
    EXPECT_LT((derivative(*c, 0, 1) - NqVector(10, 10, 0)).Magnitude(), 1e-8);
    // An integer count takes the place of the tolerance: the curve has to come back with exactly
    // 12 control points.
    Curve fixedCount(NqBSplineCurve::CreateApproximateCurve(pts, {0, 25}, 12, false));
    ASSERT_TRUE(fixedCount);
    EXPECT_EQ(fixedCount->GetNumOfCtrlPnts(), 12);
    EXPECT_LT(fixedCount->Evaluate(fixedCount->GetPointParam(25)).DistanceToPoint(pts[25]), 1e-9);

    const std::vector<double> knots = {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1};
    Curve withKnots(NqBSplineCurve::CreateApproximateCurveWithKnot(pts, knots, {0, 49}, false, 0.5));
    ASSERT_TRUE(withKnots);
    EXPECT_EQ(withKnots->KnotVec().GetKnots(), knots);
    EXPECT_EQ(withKnots->GetNumOfCtrlPnts(), 7);
    EXPECT_LT(withKnots->Evaluate(1).DistanceToPoint(pts.back()), 1e-9);
}

} // namespace
