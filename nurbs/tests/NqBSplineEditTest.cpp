/*
 * Checks the operations that edit, cut or combine curves, mostly by comparing shapes before and
 * after. maxGap samples two curves and maps the parameter of one to the other, so reversed,
 * extracted and split curves can be compared with their source. Control point and knot counts are
 * checked as well, since a curve can keep its shape with the wrong structure. Curves returned by
 * pointer belong to the caller and are mostly held in unique_ptr.
 */
#include "NqBSplineCurve.h"
#include "NqMatrix.h"
#include "NqNurbsHelper.h"

#include "TestKnots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Curve = std::unique_ptr<NqBSplineCurve>;
using Knots = std::vector<double>;

// Seven control points of degree 3 need the 7 + 3 + 1 = 11 knots below. The interior knots 0.2,
// 0.5 and 0.8 each occur once, which the expected counts in these tests depend on.
const std::vector<NqPoint> kCtrl = {NqPoint(0, 0, 0), NqPoint(1, 3, 0), NqPoint(3, 3, 1), NqPoint(5, -1, 0),
                                    NqPoint(6, 1, 2), NqPoint(8, 2, 0), NqPoint(9, 0, 0)};
const Knots kKnots = {0, 0, 0, 0, 0.2, 0.5, 0.8, 1, 1, 1, 1};

// Builds a new curve on each call, so a test can edit one and compare it with a fresh one.
NqBSplineCurve wavy() { return NqBSplineCurve(make(kKnots), kCtrl, 3, false); }

// Largest distance between a(u) and b(map(u)) over many parameters.
template <class Map>
double maxGap(const NqBSplineCurve& a, const NqBSplineCurve& b, double from, double to, Map map)
{
    // Takes 201 samples including both ends. The range from..to is in a's parameters, and map
    // turns each into the matching parameter of b.
    double worst = 0;
    for (int i = 0; i <= 200; ++i) {
        const double u = from + (to - from) * i / 200.0;
        worst = std::max(worst, a.Evaluate(u).DistanceToPoint(b.Evaluate(map(u))));
    }
    return worst;
}

double maxGap(const NqBSplineCurve& a, const NqBSplineCurve& b)
{
    return maxGap(a, b, 0.0, 1.0, [](double u) { return u; });
}

TEST(NqBSplineEdit, InsertKnotKeepsTheCurve)
{
    const NqBSplineCurve original = wavy();
    // 0.2 and 0.5 are knots already and the others are new, so both kinds of insertion run. Either
    // way one knot and one control point are added.
    for (double u : {0.1, 0.2, 0.35, 0.5, 0.9}) {
        NqBSplineCurve c = original;
        ASSERT_TRUE(c.InsertKnot(u, true)) << u;
        EXPECT_EQ(c.GetNumOfCtrlPnts(), 8);
        EXPECT_EQ(c.KnotVec().GetCount(), 12);
        EXPECT_TRUE(std::is_sorted(c.KnotVec().GetKnots().begin(), c.KnotVec().GetKnots().end()));
        EXPECT_LT(maxGap(original, c), 1e-12) << u;
    }
    NqBSplineCurve bezier(make({0, 0, 0, 0, 1, 1, 1, 1}), {kCtrl[0], kCtrl[1], kCtrl[2], kCtrl[3]}, 3, false);
    const NqBSplineCurve before = bezier;
    ASSERT_TRUE(bezier.InsertKnot(0.5, false));
    EXPECT_EQ(bezier.KnotVec().GetKnots(), Knots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    EXPECT_EQ(bezier.GetNumOfCtrlPnts(), 5);
    EXPECT_LT(maxGap(before, bezier), 1e-12);
}

TEST(NqBSplineEdit, InsertKnotRefusals)
{
    NqBSplineCurve c = wavy();
    EXPECT_FALSE(c.InsertKnot(0.0, true));
    EXPECT_FALSE(c.InsertKnot(1.0, true));
    EXPECT_FALSE(c.InsertKnot(0.5, false)); // an exact knot without allowExisting
    // 0.5 starts with multiplicity 1, so two insertions reach the cubic's limit of 3 and take the
    // control points from 7 to 9.
    EXPECT_TRUE(c.InsertKnot(0.5, true));
    EXPECT_TRUE(c.InsertKnot(0.5, true));
    EXPECT_FALSE(c.InsertKnot(0.5, true)); // multiplicity p reached
    EXPECT_EQ(c.GetNumOfCtrlPnts(), 9);
    // Within 1e-7 of a knot: stored as that knot.
    NqBSplineCurve d = wavy();
    // A value merely close to a knot passes even without allowExisting, unlike the exact value
    // above. Snapping it avoids a knot span only 5e-8 wide.
    ASSERT_TRUE(d.InsertKnot(0.2 + 5e-8, false));
    EXPECT_EQ(d.KnotVec().GetKnots()[5], 0.2);
    EXPECT_EQ(d.KnotVec().GetKnots()[4], 0.2);
}

TEST(NqBSplineEdit, RemoveKnotUndoesInsertion)
{
    for (double u : {0.35, 0.5, 0.65}) {
        const NqBSplineCurve original = wavy();
        NqBSplineCurve c = original;
        ASSERT_TRUE(c.InsertKnot(u, true));
        // A knot that was just inserted carries no shape, so it can be taken out within a tiny
        // tolerance. For 0.5 only one of the two copies goes, which restores the original vector.
        ASSERT_TRUE(c.RemoveKnot(u, 1e-9)) << u;
        ASSERT_EQ(c.KnotVec().GetCount(), static_cast<int>(kKnots.size()));
        for (size_t i = 0; i < kKnots.size(); ++i)
            EXPECT_NEAR(c.KnotVec().GetKnots()[i], kKnots[i], 1e-15);
        for (int i = 0; i < 7; ++i)
            EXPECT_LT(c.CtrlPoints()[i].DistanceToPoint(kCtrl[i]), 1e-9) << u << " " << i;
    }
    // Removing an original knot would bend the curve: refused, curve unchanged.
    NqBSplineCurve c = wavy();
    // The curve's third derivative jumps at this single knot, so removing it must change the shape
    // by more than the tolerance.
    EXPECT_FALSE(c.RemoveKnot(0.5, 1e-3));
    EXPECT_EQ(c.GetNumOfCtrlPnts(), 7);
    EXPECT_LT(maxGap(wavy(), c), 0.0 + 1e-15);
    EXPECT_FALSE(c.RemoveKnot(0.42, 1.0)); // not a knot
    EXPECT_TRUE(c.RemoveKnot(0.5, 100.0)); // any deviation allowed
    EXPECT_EQ(c.GetNumOfCtrlPnts(), 6);
}

TEST(NqBSplineEdit, ReverseRunsBackwards)
{
    NqBSplineCurve c = wavy();
    c.Reverse();
    // The point formerly at u must now be found at 1 - u.
    EXPECT_LT(maxGap(wavy(), c, 0.0, 1.0, [](double u) { return 1.0 - u; }), 1e-12);
    // Knots are mirrored and their order turned, so index 4 of 11 takes its value from index 6,
    // which held 0.8.
    EXPECT_EQ(c.KnotVec().GetKnots()[4], 1.0 - 0.8);
    c.Reverse();
    EXPECT_LT(maxGap(wavy(), c), 1e-12);
}

TEST(NqBSplineEdit, TransformMovesControlAndFitPoints)
{
    Curve c(NqBSplineCurve::CreateInterpolateCurve(kCtrl, false));
    ASSERT_TRUE(c);
    NqMatrix t(4, 4);
    t.SetIdentity();
    // The translation sits in the last column, as for column vectors.
    t[0][3] = 10;
    const NqPoint before = c->Evaluate(0.4);
    c->Transform(t);
    // Moving all control points by the same offset moves every curve point by it. The fit points
    // have to follow too, or they would no longer describe this curve.
    EXPECT_TRUE(c->Evaluate(0.4) == before + NqVector(10, 0, 0));
    EXPECT_TRUE(c->FitPoints()[2] == kCtrl[2] + NqVector(10, 0, 0));
}

TEST(NqBSplineEdit, ExtractSubCurve)
{
    const NqBSplineCurve original = wavy();
    Curve whole(original.ExtractSubCurve(0.0, 1.0));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->KnotVec().GetKnots(), kKnots);
    EXPECT_LT(maxGap(original, *whole), 1e-12);

    // The expected count is 4 plus the knots strictly inside the range. 0.1 to 0.6 contains 0.2
    // and 0.5, giving 6; 0.2 to 0.8 contains only 0.5, giving 5, since knots on the boundary
    // become end knots.
    const struct { double a, b; int ctrl; } cases[] = {
        {0.25, 0.45, 4},  // inside one span: a Bezier piece
        {0.1, 0.6, 6},
        {0.2, 0.8, 5},    // on knots
        {-1.0, 0.3, 5},   // clamped to the start
    };
    for (const auto& c : cases) {
        Curve sub(original.ExtractSubCurve(c.a, c.b));
        ASSERT_TRUE(sub) << c.a;
        EXPECT_EQ(sub->GetNumOfCtrlPnts(), c.ctrl) << c.a << " " << c.b;
        EXPECT_EQ(sub->KnotVec().GetCount(), c.ctrl + 4);
        EXPECT_FALSE(sub->IsClosed());
        // Repeats the clamping at the start, so that the piece's own range 0..1 maps linearly onto
        // a..b of the original.
        const double a = std::max(c.a, 0.0), b = c.b;
        EXPECT_LT(maxGap(*sub, original, 0.0, 1.0, [a, b](double u) { return a + (b - a) * u; }), 1e-11);
    }
    // An empty range yields null, not a curve of zero length.
    EXPECT_EQ(original.ExtractSubCurve(0.6, 0.6), nullptr);
    // This overload gets positions and has to recover the parameters from them, so the tolerance
    // is looser than for a cut by parameter.
    Curve byPoints(original.ExtractSubCurve(original.Evaluate(0.3), original.Evaluate(0.7)));
    ASSERT_TRUE(byPoints);
    EXPECT_LT(byPoints->Evaluate(0).DistanceToPoint(original.Evaluate(0.3)), 1e-6);
    EXPECT_LT(byPoints->Evaluate(1).DistanceToPoint(original.Evaluate(0.7)), 1e-6);
}

TEST(NqBSplineEdit, SplitCurve)
{
    const NqBSplineCurve original = wavy();
    // A split at or beyond an end leaves nothing for a second piece, so the result is one complete
    // copy.
    for (double u : {0.0, 1.0, -0.5}) {
        std::vector<NqBSplineCurve*> one = original.SplitCurve(u);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_LT(maxGap(original, *one[0]), 1e-15);
        delete one[0];
    }
    for (double u : {0.35, 0.5}) {
        std::vector<NqBSplineCurve*> two = original.SplitCurve(u);
        ASSERT_EQ(two.size(), 2u);
        // Ownership is taken before the checks, so both pieces are freed however the test ends.
        Curve left(two[0]), right(two[1]);
        EXPECT_TRUE(left->Evaluate(1.0) == original.Evaluate(u));
        EXPECT_TRUE(right->Evaluate(0.0) == original.Evaluate(u));
        EXPECT_LT(maxGap(*left, original, 0.0, 1.0, [u](double t) { return u * t; }), 1e-11);
        EXPECT_LT(maxGap(*right, original, 0.0, 1.0, [u](double t) { return u + (1 - u) * t; }), 1e-11);
        // At 0.35 three insertions give 10 control points, and the shared split point counts in
        // both pieces, making 11. At 0.5 one knot is already there, so two insertions suffice and
        // the sum is 10.
        EXPECT_EQ(left->GetNumOfCtrlPnts() + right->GetNumOfCtrlPnts(), 7 + 3 - (u == 0.5 ? 1 : 0) + 1);
    }
}

TEST(NqBSplineEdit, RotateMovesTheSeam)
{
    std::vector<NqPoint> ring;
    // Twelve points at 30 degree steps around an ellipse. The first is not repeated at the end;
    // the closed flag makes the curve return to it.
    for (int i = 0; i < 12; ++i)
        ring.emplace_back(5 * std::cos(i * M_PI / 6), 3 * std::sin(i * M_PI / 6), 0);
    Curve c(NqBSplineCurve::CreateInterpolateCurve(ring, true));
    ASSERT_TRUE(c);
    Curve open(NqBSplineCurve::CreateInterpolateCurve(ring, false));
    // An open curve has no seam to move, so the call is refused.
    EXPECT_FALSE(open->Rotate(0.3));
    NqBSplineCurve same = *c;
    EXPECT_TRUE(same.Rotate(0.0));
    EXPECT_LT(maxGap(*c, same), 1e-15);

    // Both positions must be read before Rotate, which changes the curve in place.
    const NqPoint newStart = c->Evaluate(0.3);
    const NqPoint oldStart = c->Evaluate(0.0);
    ASSERT_TRUE(c->Rotate(0.3));
    EXPECT_LT(c->Evaluate(0.0).DistanceToPoint(newStart), 1e-9);
    // Start and end must both lie on the new seam, or the curve would have come apart.
    EXPECT_LT(c->Evaluate(1.0).DistanceToPoint(newStart), 1e-9);
    EXPECT_EQ(c->GetNumOfCtrlPnts() + 4, c->KnotVec().GetCount());
    // The old start now lies on the curve at the length share of the first piece.
    double u;
    NqPoint n;
    ASSERT_TRUE(c->FindNearestPoint(oldStart, u, n, nullptr));
    EXPECT_LT(n.DistanceToPoint(oldStart), 1e-6);
}

TEST(NqBSplineEdit, SamplingAppends)
{
    std::vector<NqPoint> out = {NqPoint(7, 7, 7)};
    // Four intervals give five samples, added after the point already in the list. Sample i is at
    // u = i / 4 and index i + 1, so out[3] is the curve at 0.5.
    wavy().Sampling(4, out, 0.0, 1.0);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_TRUE(out[1] == kCtrl.front());
    EXPECT_TRUE(out[5] == kCtrl.back());
    EXPECT_TRUE(out[3] == wavy().Evaluate(0.5));
}

TEST(NqBSplineEdit, MakeCurvesCompatible)
{
    NqBSplineCurve a(make({0, 0, 0, 0, 1, 1, 1, 1}), {kCtrl[0], kCtrl[1], kCtrl[2], kCtrl[3]}, 3, false);
    NqBSplineCurve b(make({0, 0, 0, 0, 0.5, 1, 1, 1, 1}), {kCtrl[0], kCtrl[1], kCtrl[2], kCtrl[3], kCtrl[4]}, 3,
                     false);
    const NqBSplineCurve a0 = a, b0 = b;
    // Only a lacks 0.5, so a gains that knot without changing shape while b keeps its knot vector.
    ASSERT_TRUE(NqNurbsHelper::MakeCurvesCompatible({&a, &b}));
    EXPECT_EQ(a.KnotVec().GetKnots(), b.KnotVec().GetKnots());
    EXPECT_EQ(b.KnotVec().GetKnots(), b0.KnotVec().GetKnots());
    EXPECT_LT(maxGap(a0, a), 1e-12);

    // A quadratic cannot share a knot vector with a cubic, and the refused call must leave its 6
    // knots alone.
    NqBSplineCurve q(make({0, 0, 0, 1, 1, 1}), {kCtrl[0], kCtrl[1], kCtrl[2]}, 2, false);
    EXPECT_FALSE(NqNurbsHelper::MakeCurvesCompatible({&q, &b}));
    EXPECT_EQ(q.KnotVec().GetCount(), 6);
    // A single curve is trivially compatible with itself.
    EXPECT_TRUE(NqNurbsHelper::MakeCurvesCompatible({&q}));
    EXPECT_FALSE(NqNurbsHelper::MakeSurfacesCompatible({}));
}

// A curve that cannot take a knot makes the whole call fail, with no curve changed.
TEST(NqBSplineEdit, MakeCurvesCompatibleReportsRefusedKnots)
{
    // c has 0.5 once; d has it three times (full multiplicity for a cubic).
    NqBSplineCurve c(make({0, 0, 0, 0, 0.5, 1, 1, 1, 1}), {kCtrl[0], kCtrl[1], kCtrl[2], kCtrl[3], kCtrl[4]}, 3,
                     false);
    NqBSplineCurve d(make({0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}), std::vector<NqPoint>(kCtrl.begin(), kCtrl.end()),
                     3, false);
    // To match d, c would need 0.5 two more times. The copies allow a check that the failed call
    // leaves no partly merged knot vector behind.
    const NqBSplineCurve c0 = c, d0 = d;
    EXPECT_FALSE(NqNurbsHelper::MakeCurvesCompatible({&c, &d}));
    EXPECT_EQ(c.KnotVec().GetKnots(), c0.KnotVec().GetKnots());
    EXPECT_EQ(d.KnotVec().GetKnots(), d0.KnotVec().GetKnots());
}

} // namespace
