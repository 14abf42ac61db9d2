/*
 * Looks for the places where a curve bends most and least. The filter keeps a pointer to the curve
 * and stores the extremes in maps from parameter to curvature, which are filled on first request
 * and then reused, so a changed curve needs computeExtremeCurvatures again. The tests compare the
 * stored values with curvature computed directly on the curve.
 */
#include "NqBSplineCurve.h"
#include "NqCurveFitFilter.h"
#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

using Curve = std::unique_ptr<NqBSplineCurve>;

double curvature(const NqBSplineCurve& c, double u)
{
    double k = 0;
    c.CalculateCurvature(u, k);
    return k;
}

// The arch is symmetric, so its one peak lies at u = 0.5, where the first two derivatives are (3,
// 0, 0) and (0, -6, 0): 3 * 6 / 27 = 0.667. At the ends the curvature is about 0.24.
const NqBSplineCurve kArch(make({0, 0, 0, 0, 1, 1, 1, 1}),
                           {NqPoint(0, 0, 0), NqPoint(1, 1, 0), NqPoint(2, 1, 0), NqPoint(3, 0, 0)}, 3, false);

TEST(NqCurveExtremes, SinglePeak)
{
    NqCurveFitFilter f;
    NqBSplineCurve arch = kArch;
    f.setCurve(&arch);
    ASSERT_TRUE(f.computeExtremeCurvatures());
    const auto& maxima = f.getLocalMaxCurvatures();
    ASSERT_EQ(maxima.size(), 1u);
    EXPECT_NEAR(maxima.begin()->first, 0.5, 2e-6);
    EXPECT_NEAR(maxima.begin()->second, curvature(kArch, 0.5), 1e-9);
    // The curvature is lowest at the two ends, and these do not count as local minima.
    EXPECT_TRUE(f.getLocalMinCurvatures().empty());
    double u = -1, k = -1;
    ASSERT_TRUE(f.getMaxCurvature(u, k));
    EXPECT_NEAR(u, 0.5, 2e-6);
    EXPECT_NEAR(k, curvature(kArch, 0.5), 1e-9);
}

TEST(NqCurveExtremes, StoredMapsAreReusedUntilRecomputed)
{
    NqCurveFitFilter f;
    NqBSplineCurve arch = kArch;
    f.setCurve(&arch);
    ASSERT_EQ(f.getLocalMaxCurvatures().size(), 1u);
    // A flatter arch: the stored map stays until asked to recompute.
    arch.CtrlPoints()[1].Set(1, 0.5, 0);
    arch.CtrlPoints()[2].Set(2, 0.5, 0);
    const double stored = f.getLocalMaxCurvatures().begin()->second;
    EXPECT_EQ(f.getLocalMaxCurvatures().begin()->second, stored);
    // Halving the height halves the peak curvature from 0.667 to 0.333, and the recomputation sees
    // it because the filter points at arch.
    ASSERT_TRUE(f.computeExtremeCurvatures());
    EXPECT_NEAR(f.getLocalMaxCurvatures().begin()->second, curvature(arch, 0.5), 1e-9);
    EXPECT_NE(f.getLocalMaxCurvatures().begin()->second, stored);
}

TEST(NqCurveExtremes, StraightLineHasNoPeak)
{
    const NqBSplineCurve line(make({0, 0, 0, 0, 1, 1, 1, 1}),
                              {NqPoint(0, 0, 0), NqPoint(1, 0, 0), NqPoint(2, 0, 0), NqPoint(3, 0, 0)}, 3, false);
    NqCurveFitFilter f;
    f.setCurve(const_cast<NqBSplineCurve*>(&line));
    double u = 42, k = -1;
    ASSERT_TRUE(f.getMaxCurvature(u, k));
    // Without a peak the call still succeeds: k becomes 0 and u keeps its old value, so u has no
    // meaning when k is 0.
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(u, 42.0);
    NqCurveFitFilter none;
    EXPECT_FALSE(none.computeExtremeCurvatures());
    EXPECT_FALSE(none.getMaxCurvature(u, k));
}

TEST(NqCurveExtremes, EveryStoredExtremumIsLocal)
{
    const NqBSplineCurve wavy(make({0, 0, 0, 0, 0.2, 0.5, 0.8, 1, 1, 1, 1}),
                              {NqPoint(0, 0, 0), NqPoint(1, 3, 0), NqPoint(3, 3, 1), NqPoint(5, -1, 0),
                               NqPoint(6, 1, 2), NqPoint(8, 2, 0), NqPoint(9, 0, 0)},
                              3, false);
    NqCurveFitFilter f;
    f.setCurve(const_cast<NqBSplineCurve*>(&wavy));
    ASSERT_TRUE(f.computeExtremeCurvatures());
    ASSERT_FALSE(f.getLocalMaxCurvatures().empty());
    ASSERT_FALSE(f.getLocalMinCurvatures().empty());
    // d is the distance to the neighbours that are probed; extremes within d of an end are skipped
    // because a neighbour would fall outside 0 to 1.
    const double d = 1e-4;
    for (const auto& e : f.getLocalMaxCurvatures()) {
        const double u = e.first;
        // Peaks at a knot may be one-sided; away from the ends both sides are lower.
        if (u > d && u < 1 - d) {
            EXPECT_GE(e.second + 1e-9, curvature(wavy, u - d)) << u;
            EXPECT_GE(e.second + 1e-9, curvature(wavy, u + d)) << u;
        }
    }
    for (const auto& e : f.getLocalMinCurvatures()) {
        const double u = e.first;
        if (u > d && u < 1 - d) {
            EXPECT_LE(e.second - 1e-9, curvature(wavy, u - d)) << u;
            EXPECT_LE(e.second - 1e-9, curvature(wavy, u + d)) << u;
        }
    }
    // The global maximum over a fine sampling is among the stored ones.
    double best = 0;
    for (int i = 0; i <= 10000; ++i)
        best = std::max(best, curvature(wavy, i / 10000.0));
    double u = 0, k = 0;
    ASSERT_TRUE(f.getMaxCurvature(u, k));
    // The samples are 0.0001 apart and can miss the exact peak, so the two values are compared to
    // one part in a thousand.
    EXPECT_NEAR(k, best, 1e-3 * best);
}

} // namespace
