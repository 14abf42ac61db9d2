#include "NqArcFitFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kPi = 3.141592653589793;

bool near(const NqPoint& a, const NqPoint& b, double tol = 1e-9) { return a.DistanceToPoint(b) < tol; }

TEST(NqArcFitFilter, RightAngleCorner)
{
    NqArcFitFilter f(NqPoint(10, 0, 0), NqPoint(0, 0, 0), NqPoint(0, 10, 0));
    ASSERT_TRUE(f.doFitArc(0.1));
    const double r = 0.1 * (std::sqrt(2.0) + 1.0);
    EXPECT_NEAR(f.getRadius(), r, 1e-12);
    EXPECT_TRUE(near(f.getCenter(), NqPoint(r, r, 0)));
    NqPoint t1, t2;
    f.getTangentPoint(t1, t2);
    EXPECT_TRUE(near(t1, NqPoint(r, 0, 0)));
    EXPECT_TRUE(near(t2, NqPoint(0, r, 0)));
    EXPECT_NEAR(f.getArcLength(), r * kPi / 2, 1e-12);

    NqPoint mid;
    ASSERT_TRUE(f.interpolate(t2, f.getArcLength() / 2, mid, false));
    EXPECT_TRUE(near(mid, NqPoint(0.0707107, 0.0707107, 0), 1e-6));
    EXPECT_NEAR(mid.DistanceToPoint(NqPoint(0, 0, 0)), 0.1, 1e-12);

    NqPoint past;
    EXPECT_FALSE(f.interpolate(t2, f.getArcLength() + 0.01, past, false));
    EXPECT_TRUE(near(past, t1));
    // Walking back toward the second tangent point.
    NqPoint back;
    ASSERT_TRUE(f.interpolate(mid, f.getArcLength() / 2, back, true));
    EXPECT_TRUE(near(back, t2, 1e-9));
    EXPECT_FALSE(f.interpolate(mid, f.getArcLength(), back, true));
    EXPECT_TRUE(near(back, t2));
}

TEST(NqArcFitFilter, ShortLegShrinksArc)
{
    NqArcFitFilter f(NqPoint(0.1, 0, 0), NqPoint(0, 0, 0), NqPoint(0, 10, 0));
    ASSERT_TRUE(f.doFitArc(0.1));
    EXPECT_NEAR(f.getRadius(), 0.1, 1e-12);
    EXPECT_TRUE(near(f.getCenter(), NqPoint(0.1, 0.1, 0)));
    NqPoint t1, t2;
    f.getp1(t1);
    f.getp2(t2);
    EXPECT_TRUE(near(t1, NqPoint(0.1, 0, 0)));
    EXPECT_TRUE(near(t2, NqPoint(0, 0.1, 0)));
}

TEST(NqArcFitFilter, SharperCornerSmallerRadius)
{
    double previous = 0;
    for (double turn : {0.3, 0.9, 1.5, 2.5, 3.1}) {
        // Corner angle grows with turn; a straighter corner needs a larger radius.
        NqArcFitFilter f(NqPoint(10, 0, 0), NqPoint(0, 0, 0), NqPoint(10 * std::cos(turn), 10 * std::sin(turn), 0));
        ASSERT_TRUE(f.doFitArc(0.01));
        EXPECT_GT(f.getRadius(), previous);
        previous = f.getRadius();
        // Walking the whole arc ends at the other tangent point, in the plane.
        NqPoint t1, t2, end;
        f.getTangentPoint(t1, t2);
        EXPECT_TRUE(f.interpolate(t2, f.getArcLength() * (1 - 1e-9), end, false));
        EXPECT_TRUE(near(end, t1, 1e-6));
        EXPECT_NEAR(end.z, 0.0, 1e-12);
    }
}

// Corners without a finite arc are reported, and leave the last fit as it was.
TEST(NqArcFitFilter, DegenerateCornersReportNoArc)
{
    const struct { NqPoint p1, p2, p3; double tol; } cases[] = {
        {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.1},  // straight on
        {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0.1},   // folded back
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.1},   // zero first leg
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.1},   // zero second leg
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.0},   // no tolerance: radius 0
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, -0.1},  // negative tolerance
    };
    for (const auto& c : cases) {
        NqArcFitFilter f(NqPoint(10, 0, 0), NqPoint(0, 0, 0), NqPoint(0, 10, 0));
        ASSERT_TRUE(f.doFitArc(0.1));
        const double radius = f.getRadius();
        f.SetPoint(c.p1, c.p2, c.p3);
        EXPECT_FALSE(f.doFitArc(c.tol)) << c.p1.x << " " << c.p3.x << " tol " << c.tol;
        EXPECT_EQ(f.getRadius(), radius);
    }
}

} // namespace
