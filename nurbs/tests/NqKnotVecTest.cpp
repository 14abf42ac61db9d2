/*
 * Compares knot vector operations and B-spline helpers with tables worked out by hand and with an
 * independent reference. The knot tests cover span search, editing, merging and the ways of
 * placing interior knots for approximation and interpolation. The helper tests cover basis
 * functions with derivatives, Gauss integration rules and the parameters assigned to points.
 * Results are tied together by the count rule that knots equal control points plus degree plus
 * one.
 */
#include "NqKnotVec.h"
#include "NqNurbsHelper.h"
#include "ReferenceBSpline.h"

#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>

namespace {

using Knots = std::vector<double>;

TEST(NqKnotVec, FindSpanTable)
{
    // p = 3, N = 7: spans 3..6.
    const NqKnotVec v = make({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1});
    // A parameter on an interior knot belongs to the span that starts there, so 0.25 gives 4. The
    // end value 1.0 stays in the last non-empty span, 6, and values outside the range are clamped
    // to 3 or 6.
    const struct { double u; int span; } cases[] = {
        {1.0, 6}, {0.0, 3}, {0.25, 4}, {0.5, 5}, {0.75, 6}, {0.1, 3}, {0.6, 5},
        {-0.5, 3}, {1.5, 6}, {0.99999, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v.FindSpan(3, c.u), c.span) << c.u;
    // Comparisons with NaN are false, so the search must stop at its first midpoint, (3 + 7) / 2 =
    // 5, instead of running on.
    EXPECT_EQ(v.FindSpan(3, std::nan("")), (3 + 7) / 2);
}

TEST(NqKnotVec, EditingBasics)
{
    NqKnotVec v;
    v.AllocateMemory(3);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0}));
    v.AddKnot(2);
    // The index comes first and the value second: 1 goes in behind index 2, between the last 0 and
    // the 2.
    v.InsertAfter(2, 1);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 1, 2}));
    EXPECT_EQ(v.GetCount(), 5);
    // Each knot becomes (k - 2) / (6 - 2), so 3 turns into 0.25 and 4 into 0.5.
    NqKnotVec n = make({2, 2, 3, 4, 6, 6});
    n.Normalize();
    EXPECT_EQ(n.GetKnots(), Knots({0, 0, 0.25, 0.5, 1, 1}));
    // Equal knots leave a range of zero to divide by, so the vector must stay as it is.
    NqKnotVec flat = make({1, 1, 1});
    flat.Normalize();
    EXPECT_EQ(flat.GetKnots(), Knots({1, 1, 1}));
}

TEST(NqKnotVec, MergeTable)
{
    // A merged knot keeps the larger of its two multiplicities, not their sum: one 0.5 merged with
    // two gives two. Knots 5e-8 apart count as the same, and the value already present stays.
    const struct { Knots into, other, result; } cases[] = {
        {{0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {{0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {{0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 0, 0.50000005, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {{0, 0, 0, 0, 0.5, 1, 1, 1, 1},
         {0, 0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1, 1},
         {0, 0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        NqKnotVec v = make(c.into);
        v.Merge(make(c.other), 3);
        EXPECT_EQ(v.GetKnots(), c.result);
    }
}

TEST(NqKnotVec, ApproximateFixGroups)
{
    Knots params;
    for (int i = 0; i < 10; ++i)
        params.push_back(i / 9.0);
    NqKnotVec v;
    // 5 control points at degree 3 need 5 + 3 + 1 = 9 knots, of which 8 are the clamped ends.
    v.ApproximateFix(params, 5, 3);
    ASSERT_EQ(v.GetCount(), 9);
    // Groups {0,1},{2,3},{4,5},{6,7},{8,9}; the one interior knot is mean(r1, r2, r3).
    const double r1 = (params[2] + params[3]) / 2, r2 = (params[4] + params[5]) / 2,
                 r3 = (params[6] + params[7]) / 2;
    // The group means are 5/18, 9/18 and 13/18, so the interior knot is 0.5.
    const Knots expected = {0, 0, 0, 0, (r1 + r2 + r3) / 3, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(v.GetKnots()[i], expected[i], 1e-15);
}

TEST(NqKnotVec, InterpolateFixTable)
{
    NqKnotVec v;
    v.InterpolateFix({0, 0.2, 0.7, 1}, 3, false);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 1, 1, 1, 1}));
    // Without end conditions an interior knot averages as many neighbouring parameters as the
    // degree: at degree 2 they are 1/3 and 2/3.
    v.InterpolateFix({0, 1.0 / 6, 0.5, 5.0 / 6, 1}, 2, false);
    const Knots open = v.GetKnots();
    ASSERT_EQ(open.size(), 8u);
    EXPECT_NEAR(open[3], (1.0 / 6 + 0.5) / 2, 1e-15);
    EXPECT_NEAR(open[4], (0.5 + 5.0 / 6) / 2, 1e-15);
    v.InterpolateFix({0, 1}, 3, true);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 1, 1, 1, 1}));
    // With the flag set, the interior parameters become knots themselves. That gives 10 knots, two
    // more than 4 points at degree 3 need, which leaves room for two extra conditions.
    v.InterpolateFix({0, 0.25, 0.5, 1}, 3, true);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1}));

    const Knots params = {0, 0.25, 0.5, 0.75, 1};
    // The list names the points that carry an extra condition. With both ends the three interior
    // parameters become knots; with the first alone 0.75 is dropped, with the last alone 0.25, and
    // an empty list clears the vector.
    std::vector<int> both = {0, 4}, first = {0}, last = {4}, none;
    v.InterpolateFix(params, 3, both);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    v.InterpolateFix(params, 3, first);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1}));
    v.InterpolateFix(params, 3, last);
    EXPECT_EQ(v.GetKnots(), Knots({0, 0, 0, 0, 0.5, 0.75, 1, 1, 1, 1}));
    v.InterpolateFix(params, 3, none);
    EXPECT_EQ(v.GetCount(), 0);
}

TEST(NqKnotVec, MakeBasisTable)
{
    const Knots P = {0, 0.1, 0.4, 0.8, 1};
    // The knot count is points + conditions + degree + 1, as in 5 + 2 + 3 + 1 = 11 for the third
    // row. At odd degree the knots sit on parameters; at even degree they sit midway between
    // neighbours, such as 0.05 between 0 and 0.1.
    const struct { int p; Knots params; std::vector<int> idx; Knots knots; } cases[] = {
        {3, P, {}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}},
        {3, P, {2}, {0, 0, 0, 0, 0.4, 0.4, 1, 1, 1, 1}},
        {3, P, {0, 4}, {0, 0, 0, 0, 0.1, 0.4, 0.8, 1, 1, 1, 1}},
        {3, P, {0, 2, 4}, {0, 0, 0, 0, 0.1, 0.4, 0.4, 0.8, 1, 1, 1, 1}},
        // Conditions beside an end, outside the interior run, each get a knot of their own.
        {3, P, {1}, {0, 0, 0, 0, 0.1, 0.4, 1, 1, 1, 1}},
        {3, P, {3}, {0, 0, 0, 0, 0.4, 0.8, 1, 1, 1, 1}},
        {3, P, {1, 2, 3}, {0, 0, 0, 0, 0.1, 0.4, 0.4, 0.8, 1, 1, 1, 1}},
        {2, {0, 0.5, 1}, {}, {0, 0, 0, 1, 1, 1}},
        {2, P, {0}, {0, 0, 0, 0.05, 0.6, 0.9, 1, 1, 1}},
        // Both ends at an even degree: one midpoint more, so no knot is left at 0.
        {2, P, {0, 4}, {0, 0, 0, 0.05, 0.25, 0.6, 0.9, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        NqKnotVec v;
        v.makeBasis(c.params, c.p, c.idx);
        ASSERT_EQ(v.GetCount(), static_cast<int>(c.knots.size())) << "p=" << c.p << " t=" << c.idx.size();
        for (int i = 0; i < v.GetCount(); ++i)
            EXPECT_NEAR(v.GetKnots()[i], c.knots[i], 1e-15) << "p=" << c.p << " t=" << c.idx.size() << " i=" << i;
    }
}

TEST(NqNurbsHelper, BasisMatchesCoxDeBoor)
{
    const struct { int p; Knots U; } cases[] = {
        {1, {0, 0, 0.3, 0.6, 1, 1}},
        {2, {0, 0, 0, 0.2, 0.2, 0.7, 1, 1, 1}},
        {3, {0, 0, 0, 0, 0.1, 0.35, 0.5, 0.8, 1, 1, 1, 1}},
        {4, {0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const NqKnotVec kv = make(c.U);
        // The step is 1/16, which binary stores exactly, so u meets 0, 0.5 and 1 without rounding
        // and the equality search for knots below can work.
        for (double u = 0.0; u <= 1.0 + 1e-12; u += 0.0625) {
            std::vector<std::vector<double>> ders;
            int span = -1;
            NqNurbsHelper::GetBasisFunctionValue(kv, c.p, c.p, u, ders, span);
            ASSERT_EQ(static_cast<int>(ders.size()), c.p + 1);
            EXPECT_LE(c.U[span], u);
            double sum = 0;
            for (int j = 0; j <= c.p; ++j) {
                sum += ders[0][j];
                for (int k = 0; k <= c.p; ++k) {
                    // Derivatives at a knot are one-sided from the right; skip those for k > 0.
                    const bool atKnot = std::find(c.U.begin(), c.U.end(), u) != c.U.end();
                    if (k > 0 && atKnot)
                        continue;
                    // Only degree + 1 functions are non-zero in a span, so the local index j
                    // stands for the global function span - p + j.
                    const double expected = reference::basisDerivative(c.U, span - c.p + j, c.p, k, u);
                    // High derivatives grow large over short spans, so the tolerance scales with
                    // the expected value.
                    EXPECT_NEAR(ders[k][j], expected, 1e-9 * (1 + std::fabs(expected)))
                        << "p=" << c.p << " u=" << u << " j=" << j << " k=" << k;
                }
            }
            // Basis functions sum to 1 at each parameter.
            EXPECT_NEAR(sum, 1.0, 1e-14);
        }
    }
}

TEST(NqNurbsHelper, BasisAtEndAndClippedOrder)
{
    const NqKnotVec kv = make({0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    std::vector<std::vector<double>> ders;
    int span = 0;
    // Order 6 is cut to the degree, which leaves four rows for orders 0 to 3. At the end parameter
    // only the last function is non-zero.
    NqNurbsHelper::GetBasisFunctionValue(kv, 3, 6, 1.0, ders, span);
    EXPECT_EQ(span, 4);
    ASSERT_EQ(ders.size(), 4u);
    EXPECT_EQ(ders[0], std::vector<double>({0, 0, 0, 1}));
}

TEST(NqNurbsHelper, GaussRulesIntegrateExactly)
{
    // The number of points is p / 2 + 1 in whole numbers, but at least 2: 3 gives 2, 4 gives 3 and
    // 21 gives 11. A rule with q points is exact up to degree 2q - 1, which covers p.
    const struct { int p; int points; } cases[] = {
        {0, 2}, {1, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {9, 5}, {13, 7}, {19, 10}, {21, 11},
    };
    for (const auto& c : cases) {
        std::vector<double> nodes, weights;
        NqNurbsHelper::GetGaussWeightsAndKnots(c.p, nodes, weights);
        ASSERT_EQ(static_cast<int>(nodes.size()), c.points);
        ASSERT_EQ(static_cast<int>(weights.size()), c.points);
        EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
        // x^k over [-1, 1] for k up to 2q - 1: 2/(k+1) for even k, 0 for odd.
        for (int k = 0; k <= 2 * c.points - 1; ++k) {
            double s = 0;
            for (int i = 0; i < c.points; ++i)
                s += weights[i] * std::pow(nodes[i], k);
            EXPECT_NEAR(s, k % 2 ? 0.0 : 2.0 / (k + 1), 2e-11) << "q=" << c.points << " k=" << k;
        }
    }
    std::vector<double> nodes, weights;
    NqNurbsHelper::GetGaussWeightsAndKnots(24, nodes, weights);
    EXPECT_EQ(nodes.size(), 13u);
}

TEST(NqNurbsHelper, ParameterizeTable)
{
    const std::vector<NqPoint> pts = {NqPoint(0, 0, 0), NqPoint(3, 0, 0), NqPoint(3, 4, 0)};
    std::vector<double> params;
    NqNurbsHelper::Parameterize(pts, false, params);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_DOUBLE_EQ(params[1], 3.0 / 7);
    EXPECT_EQ(params[2], 1.0);
    // Closing the loop adds the side back to the start, of length 5, and one more parameter: of
    // the total 12, the steps end at 3/12, 7/12 and 1.
    NqNurbsHelper::Parameterize(pts, true, params);
    ASSERT_EQ(params.size(), 4u);
    EXPECT_DOUBLE_EQ(params[1], 0.25);
    EXPECT_DOUBLE_EQ(params[2], 7.0 / 12);
    EXPECT_EQ(params[3], 1.0);
    // All points on one spot: evenly spaced, never NaN.
    NqNurbsHelper::Parameterize({NqPoint(1, 1, 1), NqPoint(1, 1, 1), NqPoint(1, 1, 1)}, false, params);
    EXPECT_EQ(params, std::vector<double>({0, 0.5, 1}));
}

} // namespace
