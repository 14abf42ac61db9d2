// Smooth junctions between lines and curves: a short cubic bridge from end points
// and end derivatives, with the line shortened and the curve trimmed where needed.

#include "NqCurveFitFilter.h"

#include "NqBSplineCurve.h"
#include "NqInternal.h"
#include "NqLine.h"

#include <memory>

namespace {

// Samples taken over the first half of the curve. A domain of 0 to 1 gives a step of 0.05, so
// parameters 0, 0.05 and on to about 0.45 are tried.
const int kJoinSamples = 10;

NqVector unitTimes(NqVector v, double length)
{
    v.Normalize();
    return length * v;
}

// Hands a made curve out through its pointer, or releases it.
void handOut(NqBSplineCurve* made, NqBSplineCurve** out)
{
    if (out)
        *out = made;
    else
        delete made;
}

// End of first and start of second, with their derivatives scaled to the gap.
struct Junction {
    NqPoint end, start;
    NqVector endDerivative, startDerivative;
};

// Both derivatives get the length of the straight gap, so the bend of a bridge follows the
// distance it spans and not the parameter speed of its neighbours.
Junction junction(const NqBSplineCurve& first, const NqBSplineCurve& second)
{
    Junction j;
    j.end = first.Evaluate(first.endParam());
    j.start = second.Evaluate(second.startParam());
    const double length = j.end.DistanceToPoint(j.start);
    j.endDerivative = unitTimes(nq_internal::firstDerivative(first, first.endParam()), length);
    j.startDerivative = unitTimes(nq_internal::firstDerivative(second, second.startParam()), length);
    return j;
}

} // namespace

// The join is sought in the first half of the curve, so rest begins no later than about the
// middle. False means a null curve and leaves the outputs untouched.
bool NqCurveFitFilter::fitCurveToConnectLineAndCurve(const NqPoint& a, const NqPoint& b, NqBSplineCurve* curve,
                                                     double maxDeviation, NqPoint& lineStart, NqPoint& lineEnd,
                                                     NqBSplineCurve** bridge, NqBSplineCurve** rest)
{
    if (!curve)
        return false;
    const double s = curve->startParam(), e = curve->endParam();
    const double mid = (s + e) / 2.0;
    const double step = (mid - s) / kJoinSamples;
    // The join is where the direction from a best matches the curve's own direction;
    // the curve start when no sample gives a usable direction.
    double best = -1.0, tj = s;
    NqPoint pj = curve->Evaluate(s);
    for (double t = s; t < mid && step > 0.0; t += step) {
        NqPoint c;
        std::vector<NqVector> d;
        curve->Evaluate(t, 1, c, d);
        const NqVector v = c - a;
        // When a lies exactly on the sample, v has length 0 and the quotient is NaN; the
        // comparison below is then false and the sample is passed over.
        const double cosine = (v % d[0]) / (v.Magnitude() * d[0].Magnitude());
        if (cosine > best) {
            best = cosine;
            tj = t;
            pj = c;
        }
    }
    const double deviation = NqLine(a, pj).DistanceToPoint(b);
    NqBSplineCurve* made = nullptr;
    NqBSplineCurve* trimmed = nullptr;
    if (deviation > maxDeviation) {
        // With maxDeviation 1 and deviation 4, r is 0.25: q lies three quarters of the way from a
        // to b, and tq a quarter of the way from s to tj. As deviation falls towards maxDeviation,
        // r nears 1 and q nears a, so this branch passes into the other one without a jump.
        const double r = maxDeviation / deviation;
        const NqPoint q = r * a + NqVector((1.0 - r) * b);
        const double tq = s + (tj - s) * r;
        const NqPoint pq = curve->Evaluate(tq);
        const NqVector dq = unitTimes(nq_internal::firstDerivative(*curve, tq), pq.DistanceToPoint(b));
        made = NqBSplineCurve::CreateByEndPointsAndTangents(q, pq, b - q, dq);
        lineStart = a;
        lineEnd = q;
        trimmed = curve->ExtractSubCurve(tq, e);
    } else {
        // The bridge replaces the whole line here: it leaves a towards b, and equal line ends tell
        // the caller that no line remains.
        const NqVector dj = unitTimes(nq_internal::firstDerivative(*curve, tj), pj.DistanceToPoint(b));
        made = NqBSplineCurve::CreateByEndPointsAndTangents(a, pj, b - a, dj);
        lineStart = a;
        lineEnd = a;
        trimmed = curve->ExtractSubCurve(tj, e);
    }
    handOut(made, bridge);
    handOut(trimmed, rest);
    return true;
}

bool NqCurveFitFilter::fitCurveToConnectCurveAndLine(NqBSplineCurve* curve, const NqPoint& a, const NqPoint& b,
                                                     double maxDeviation, NqBSplineCurve** rest,
                                                     NqBSplineCurve** bridge, NqPoint& lineStart, NqPoint& lineEnd)
{
    if (!curve)
        return false;
    // The path is solved backwards, as a line followed by a curve. Reverse acts on a local copy
    // because curve belongs to the caller.
    NqBSplineCurve reversed(*curve);
    reversed.Reverse();
    // Backwards the line runs from b to a, so the points and the two line outputs are swapped: the
    // inner lineStart is b, which is lineEnd here. Bridge and rest are then turned round to run
    // forwards again.
    if (!fitCurveToConnectLineAndCurve(b, a, &reversed, maxDeviation, lineEnd, lineStart, bridge, rest))
        return false;
    if (bridge && *bridge)
        (*bridge)->Reverse();
    if (rest && *rest)
        (*rest)->Reverse();
    return true;
}

NqBSplineCurve* NqCurveFitFilter::fitCurveBetweenSplineCurves(NqBSplineCurve* first, NqBSplineCurve* second)
{
    if (!first || !second)
        return nullptr;
    const Junction j = junction(*first, *second);
    return NqBSplineCurve::CreateByEndPointsAndTangents(j.end, j.start, j.endDerivative, j.startDerivative);
}

NqBSplineCurve* NqCurveFitFilter::fitCurveBetweenSplineCurves(NqBSplineCurve* first, NqBSplineCurve* second,
                                                              const NqPoint& via)
{
    if (!first || !second)
        return nullptr;
    const Junction j = junction(*first, *second);
    // The keys 0 and 2 are indices into the point list and tie the derivatives to the outer
    // points; via gets no direction of its own.
    return NqBSplineCurve::CreateInterpolateCurve({j.end, via, j.start}, {{0, j.endDerivative}, {2, j.startDerivative}},
                                                  false);
}

NqBSplineCurve* NqCurveFitFilter::fitConnectCurve(NqBSplineCurve* previous, std::vector<NqPoint>& points,
                                                  double tolerance)
{
    if (!previous)
        return nullptr;
    // Unlike in junction, the derivative keeps its own length. No position is taken from previous,
    // so points must begin at its end for the curves to meet.
    const NqVector d = nq_internal::firstDerivative(*previous, previous->endParam());
    const int n = static_cast<int>(points.size());
    return NqBSplineCurve::CreateApproximateCurve(points, {0, n - 1}, {{0, d}}, false, tolerance);
}

NqBSplineCurve* NqCurveFitFilter::fitCurve(const std::vector<NqPoint>& points, const NqVector& startDerivative,
                                           const NqVector& endDerivative, double tolerance)
{
    const int n = static_cast<int>(points.size());
    return NqBSplineCurve::CreateApproximateCurve(points, {0, n - 1}, {{0, startDerivative}, {n - 1, endDerivative}},
                                                  false, tolerance);
}

std::vector<NqBSplineCurve*> NqCurveFitFilter::splitCurve(NqBSplineCurve* curve, double u)
{
    if (!curve)
        return {};
    return curve->SplitCurve(u);
}
