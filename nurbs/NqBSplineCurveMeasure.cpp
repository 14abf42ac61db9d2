// Read-only measures of a curve: length, point location, curvature, frames, offsets.

#include "NqBSplineCurve.h"

#include "NqFrame.h"
#include "NqInternal.h"
#include "NqMatrix.h"
#include "NqNurbsHelper.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Measures a finished curve without changing it: arc length, points at a given distance, curvature
// and offset curves. Length comes in two forms, and the type of the third argument picks between
// them: a bool gives Gauss quadrature per knot span, a double gives Romberg refinement of chord
// lengths to that tolerance. The point searches invert length by bisection, since length grows
// with the parameter. The offset samples the curve, carries a perpendicular vector along it and
// fits a new curve through the shifted samples.
const int kLengthRule = 7; // selects the 4-point Gauss-Legendre rule
// Each level doubles the chords, so the last one uses 2^14 = 16384.
const int kRombergLevels = 15;
const double kMiddleTol = 1e-5;
const int kMiddlePasses = 100;
const double kLocateTol = 1e-7;
// Halving [0, 1] this often reaches the resolution of a double; a loose length
// tolerance may never bring the error below kLocateTol.
const int kLocatePasses = 64;
const int kOffsetMinSamples = 5;
const int kOffsetMaxSamples = 10;

// Unit principal normal (t x k) x t, or zero where t and k are parallel.
NqVector principalNormal(const NqVector& t, const NqVector& k)
{
    NqVector n = (t * k) * t;
    // The limit grows with the size of the inputs, so nearly parallel vectors are recognised at
    // different scales; the added 1 keeps it above zero for zero vectors.
    if (n.Magnitude() < 1e-12 * (1.0 + t.Length2() * k.Magnitude()))
        return NqVector();
    n.Normalize();
    return n;
}

} // namespace

double NqBSplineCurve::Length(double a, double b, bool signedResult) const
{
    double sign = 1.0;
    // Reversed limits give the same length, negated only if the caller asked for a sign.
    if (a > b) {
        std::swap(a, b);
        if (signedResult)
            sign = -1.0;
    }
    if (a == b)
        return 0.0;
    // The speed is smooth inside a knot span but may have kinks at knots, so the integral is split
    // there. From 0.1 to 0.9 with a knot at 0.5 the pieces are [0.1, 0.5] and [0.5, 0.9]. A
    // repeated knot adds a piece of zero width.
    std::vector<double> breaks = {a};
    for (double k : m_knots.GetKnots())
        if (a < k && k < b)
            breaks.push_back(k);
    breaks.push_back(b);
    std::vector<double> nodes, weights;
    NqNurbsHelper::GetGaussWeightsAndKnots(kLengthRule, nodes, weights);
    double total = 0.0;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double h = (breaks[i + 1] - breaks[i]) / 2.0, c = (breaks[i + 1] + breaks[i]) / 2.0;
        double s = 0.0;
        for (size_t j = 0; j < nodes.size(); ++j)
            s += weights[j] * nq_internal::firstDerivative(*this, h * nodes[j] + c).Magnitude();
        total += h * s;
    }
    return sign * total;
}

// Halves the chords at each level and extrapolates their total towards the arc length. The
// tolerance is relative to the length, and the result is positive for either order of a and b.
double NqBSplineCurve::Length(double a, double b, double tolerance) const
{
    if (a == b)
        return 0.0;
    std::vector<NqPoint> pts = {Evaluate(a), Evaluate(b)};
    std::vector<std::vector<double>> R(kRombergLevels);
    R[0] = {pts[1].DistanceToPoint(pts[0])};
    for (int k = 1; k < kRombergLevels; ++k) {
        const size_t M = pts.size();
        // The old points are kept and only the midpoints are evaluated. With 3 points h is a
        // quarter of the range, and the new points lie at 1h and 3h.
        const double h = (b - a) / (2.0 * M - 2.0);
        std::vector<NqPoint> finer;
        finer.reserve(2 * M - 1);
        for (size_t i = 0; i + 1 < M; ++i) {
            finer.push_back(pts[i]);
            finer.push_back(Evaluate(a + (2.0 * i + 1.0) * h));
        }
        finer.push_back(pts.back());
        pts.swap(finer);
        // Chord lengths summed pairwise.
        std::vector<double> sums(pts.size() - 1);
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            sums[i] = pts[i + 1].DistanceToPoint(pts[i]);
        // The number of chords is a power of two, so each halving comes out even. Adding in pairs
        // keeps rounding error lower than one running sum.
        while (sums.size() > 1) {
            for (size_t i = 0; i < sums.size() / 2; ++i)
                sums[i] = sums[2 * i] + sums[2 * i + 1];
            sums.resize(sums.size() / 2);
        }
        R[k].resize(k + 1);
        R[k][0] = sums[0];
        double divisor = 1.0;
        for (int j = 1; j <= k; ++j) {
            divisor *= 4.0;
            // Each column removes the next even power of the step from the error, with divisors 3,
            // 15, 63 and so on. Chord totals of 2.0 and 2.3 give 2.3 + 0.3 / 3 = 2.4.
            R[k][j] = R[k][j - 1] + (R[k][j - 1] - R[k - 1][j - 1]) / (divisor - 1.0);
        }
        if (tolerance * R[k][k] > std::fabs(R[k][k] - R[k - 1][k - 1]))
            return R[k][k];
    }
    // When the tolerance is not met, the finest estimate is still returned.
    return R[kRombergLevels - 1][kRombergLevels - 1];
}

// Bisects on the parameter range 0 to 1 until the length up to u is within kMiddleTol of half the
// total. If the passes run out, the last u is used.
void NqBSplineCurve::GetMiddlePoint(NqPoint& point, double& u) const
{
    const double target = Length(0.0, 1.0, true) / 2.0;
    double lo = 0.0, hi = 1.0;
    u = 0.5;
    for (int pass = 0; pass < kMiddlePasses; ++pass) {
        const double e = Length(0.0, u, true) - target;
        if (std::fabs(e) <= kMiddleTol)
            break;
        if (e > kMiddleTol) {
            hi = u;
            u = (u + lo) / 2.0;
        } else {
            lo = u;
            u = (hi + u) / 2.0;
        }
    }
    point = Evaluate(u);
}

// Walks a given arc length from the foot of a point, forwards or backwards, and finds the
// parameter reached.
bool NqBSplineCurve::locatePoint(const NqPoint& from, double distance, bool forward, double& u, NqPoint& point,
                                 double tolerance) const
{
    double u0 = 0.0;
    NqPoint foot;
    if (!FindNearestPoint(from, u0, foot, nullptr))
        return false;
    const double rest = forward ? Length(u0, 1.0, tolerance) : Length(0.0, u0, tolerance);
    // Past the end of the curve the outputs are still set, to that end, though the result is
    // false.
    if (distance > rest) {
        u = forward ? 1.0 : 0.0;
        point = Evaluate(u);
        return false;
    }
    double lo = forward ? u0 : 0.0, hi = forward ? 1.0 : u0;
    // Lengths are only as good as the tolerance, so the last midpoint need not be the best one;
    // the closest seen is kept.
    double best = u0, bestError = HUGE_VAL;
    for (int pass = 0; pass < kLocatePasses; ++pass) {
        const double mid = (lo + hi) / 2.0;
        const double e = (forward ? Length(u0, mid, tolerance) : Length(mid, u0, tolerance)) - distance;
        if (std::fabs(e) < bestError) {
            bestError = std::fabs(e);
            best = mid;
        }
        if (std::fabs(e) < kLocateTol)
            break;
        // Forward the walked length grows with mid; backward it shrinks.
        if ((e >= 0.0) == forward)
            hi = mid;
        else
            lo = mid;
    }
    u = best;
    point = Evaluate(best);
    return true;
}

bool NqBSplineCurve::CalculateCurvature(double u, double& curvature) const
{
    NqPoint p;
    std::vector<NqVector> d;
    if (!Evaluate(u, 2, p, d))
        return false;
    const double speed = d[0].Magnitude();
    // Dividing by the cube of the speed makes the result independent of the parameterisation. A
    // circle of radius 2 run at speed 2 has both derivatives of length 2, giving 4 / 8 = 0.5.
    curvature = (d[0] * d[1]).Magnitude() / (speed * speed * speed);
    return true;
}

double NqBSplineCurve::CalcRadiusOfCurvature(double u) const
{
    double k = 0.0;
    if (!CalculateCurvature(u, k))
        return -1.0;
    // A straight spot has zero curvature and gives an infinite radius; -1 means the evaluation
    // failed.
    return 1.0 / k;
}

bool NqBSplineCurve::FrenetFrame(double u, NqFrame& frame) const
{
    NqPoint p;
    std::vector<NqVector> d;
    if (!Evaluate(u, 2, p, d))
        return false;
    frame.SetOrigin(p);
    frame.SetFrame(d[0] * d[1], d[0]);
    return true;
}

NqBSplineCurve* NqBSplineCurve::OffSetCurve(double distance, double tolerance) const
{
    const int p = m_degree;
    const std::vector<double>& U = m_knots.GetKnots();
    const int m = static_cast<int>(U.size());
    if (m < 2 * p + 2)
        return nullptr;

    std::vector<double> samples = {U[p]};
    // Only the spans between U[p] and U[m - p - 1] belong to the curve; spans of zero width are
    // skipped.
    for (int i = p + 1; i <= m - p - 1; ++i) {
        const double delta = U[i] - U[i - 1];
        if (delta == 0.0)
            continue;
        // A finer tolerance gives more samples, between 5 and 10 per span: a span of 0.25 with
        // tolerance 0.01 asks for 25 and gets 10. The cap of 1e9 keeps the quotient within the
        // range of int.
        const int c = std::clamp(static_cast<int>(std::min(delta / tolerance, 1e9)), kOffsetMinSamples,
                                 kOffsetMaxSamples);
        const double step = delta / c;
        double t = U[i - 1];
        for (int k = 0; k < c; ++k) {
            t += step;
            samples.push_back(t);
        }
    }
    // Repeated adding of steps drifts, so the last sample is set to the exact end.
    samples.back() = U[m - p - 1];

    const size_t n = samples.size();
    std::vector<NqPoint> P(n);
    std::vector<NqVector> T(n), K(n);
    for (size_t k = 0; k < n; ++k) {
        std::vector<NqVector> d;
        Evaluate(samples[k], 2, P[k], d);
        T[k] = d[0];
        T[k].Normalize();
        K[k] = d[1];
    }
    // The offset starts along the unit principal normal. On a straight start the
    // first sample that bends gives the side, else any perpendicular does.
    NqVector start;
    for (size_t k = 0; k < n && start.IsZero(); ++k) {
        const NqVector nk = principalNormal(T[k], K[k]);
        if (!nk.IsZero()) {
            // The normal may come from a later sample, so its part along the first tangent is
            // removed to make it perpendicular at the start.
            start = nk - (nk % T[0]) * T[0];
            if (!start.IsZero())
                start.Normalize();
        }
    }
    if (start.IsZero())
        start = nq_internal::anyPerpendicular(T[0]);

    std::vector<NqPoint> Q(n);
    Q[0] = P[0] + distance * start;
    for (size_t k = 1; k < n; ++k) {
        // The rotation that turns one tangent into the next also turns the offset vector, which
        // keeps its length and stays perpendicular. Using the principal normal at each sample
        // would let the offset jump sides at an inflection.
        const NqMatrix R = NqMatrix::s_GetRotationMatrix(T[k - 1], T[k]);
        Q[k] = P[k] + R * (Q[k - 1] - P[k - 1]);
    }
    // No sample is fixed, so the fit approximates even the end points.
    return CreateApproximateCurve(Q, std::vector<int>(), m_closed, tolerance);
}

NqBSplineCurve* NqBSplineCurve::CreateOffSetBSpline(const NqBSplineCurve& curve, double distance, double tolerance)
{
    return curve.OffSetCurve(distance, tolerance);
}
