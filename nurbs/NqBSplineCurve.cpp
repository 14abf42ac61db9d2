/*
 * Holds a B-spline curve's data, evaluates points and derivatives on it and projects points onto
 * it. Evaluation finds the knot span of a parameter, computes the degree + 1 basis values there
 * and blends as many control points. FindNearestPoint builds on this: DetermineUInitial samples
 * the knot spans for start parameters, Newton iteration refines each of them, and the closest
 * result wins. Knots and control points are read together, so a change to one must keep the count
 * of the other in step.
 */
#include "NqBSplineCurve.h"

#include "NqNurbsHelper.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const double kOnCurve = 1e-7;
// Stop when the residual is within this cosine of perpendicular to the tangent.
// The value is cos(89.5) with the argument in radians (about 0.0354, i.e. within
// about 2 degrees); curve fitting results depend on this exact threshold.
const double kPerpendicularCos = std::cos(89.5);
const int kMaxEvaluations = 5;
const int kStartSamples = 6;
const size_t kMaxStarts = 5;
const double kFar = 1e16;
const double kUnsampled = 1e10;
const int kStackDegree = 16;
} // namespace

NqBSplineCurve::NqBSplineCurve() : m_degree(3), m_closed(false) {}

NqBSplineCurve::NqBSplineCurve(const NqPoint& point)
    : m_degree(3),
      m_ctrlPoints(4, point),
      m_closed(true),
      m_fitPoints(4, point),
      m_params{0, 0, 0, 0, 1, 1, 1, 1}
{
    // The parameters serve as the knots here: 4 control points of degree 3 need 4 + 3 + 1 = 8
    // values.
    m_knots.SetKnots(m_params);
}

NqBSplineCurve::NqBSplineCurve(const std::vector<NqPoint>& points, int degree, bool closed)
    : m_degree(degree), m_closed(closed), m_fitPoints(points)
{
}

NqBSplineCurve::NqBSplineCurve(const NqKnotVec& knots, const std::vector<NqPoint>& ctrlPoints, int degree,
                               bool closed)
    : m_degree(degree), m_ctrlPoints(ctrlPoints), m_knots(knots), m_closed(closed)
{
}

NqBSplineCurve::NqBSplineCurve(const NqBSplineCurve& other) = default;

NqBSplineCurve& NqBSplineCurve::operator=(const NqBSplineCurve& other)
{
    if (this != &other) {
        m_degree = other.m_degree;
        m_ctrlPoints = other.m_ctrlPoints;
        m_knots = other.m_knots;
        m_closed = other.m_closed;
        m_fitPoints = other.m_fitPoints;
        m_params = other.m_params;
    }
    return *this;
}

NqBSplineCurve::~NqBSplineCurve() = default;

void NqBSplineCurve::AllocateMemory(int degree, int N, bool allocateKnots)
{
    m_degree = degree;
    // Without the clear, resize would keep the old leading points instead of zeroing them.
    m_ctrlPoints.clear();
    m_ctrlPoints.resize(std::max(N, 0), NqPoint(0, 0, 0));
    if (allocateKnots)
        m_knots.AllocateMemory(N + degree + 1);
}

void NqBSplineCurve::DetermineKnotVector(bool interpolate)
{
    // Both branches read m_params, so the parameters must be set first; the approximating one also
    // needs the control points allocated, as it takes their count.
    if (interpolate)
        m_knots.InterpolateFix(m_params, m_degree, false);
    else
        m_knots.ApproximateFix(m_params, GetNumOfCtrlPnts(), m_degree);
}

NqPoint NqBSplineCurve::Evaluate(double u) const
{
    // Basis values only (the first row of the derivative table), in stack buffers
    // for the usual degrees: this is the hot path of sampling and fitting.
    const int p = m_degree;
    if (p >= kStackDegree) {
        std::vector<std::vector<double>> ders;
        int span = 0;
        NqNurbsHelper::GetBasisFunctionValue(m_knots, p, 0, u, ders, span);
        return combinePoint(ders[0].data(), span);
    }
    const std::vector<double>& U = m_knots.GetKnots();
    const int span = m_knots.FindSpan(p, u);
    double N[kStackDegree + 1], left[kStackDegree + 1], right[kStackDegree + 1];
    N[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // The divisor is the width of a knot interval that contains the span, so it is nonzero
            // as long as the span is not empty. For degree 1 on knots 0 0 1 1 at u = 0.25, span is
            // 1, left[1] is 0.25 and right[1] is 0.75, which gives N = {0.75, 0.25}.
            const double temp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
    return combinePoint(N, span);
}

NqPoint NqBSplineCurve::combinePoint(const double* basis, int span) const
{
    double x = 0.0, y = 0.0, z = 0.0;
    for (int j = 0; j <= m_degree; ++j) {
        // basis[0] belongs to control point span - degree, so span must lie between the degree and
        // the control-point count - 1.
        const NqPoint& c = m_ctrlPoints[span - m_degree + j];
        x += basis[j] * c.x;
        y += basis[j] * c.y;
        z += basis[j] * c.z;
    }
    return NqPoint(x, y, z);
}

bool NqBSplineCurve::Evaluate(double u, int n, NqPoint& point, std::vector<NqVector>& derivatives) const
{
    std::vector<std::vector<double>> ders;
    int span = 0;
    NqNurbsHelper::GetBasisFunctionValue(m_knots, m_degree, n, u, ders, span);
    const int rows = static_cast<int>(ders.size());
    auto combine = [&](int k) {
        NqVector s;
        for (int j = 0; j <= m_degree; ++j)
            s += ders[k][j] * NqVector(m_ctrlPoints[span - m_degree + j]);
        return s;
    };
    const NqVector c = combine(0);
    point.Set(c.x, c.y, c.z);
    derivatives.assign(std::max(n, 0), NqVector());
    // Orders for which the table has no row keep the zero vector assigned above.
    for (int d = 0; d < n && d + 1 < rows; ++d)
        derivatives[d] = combine(d + 1);
    return true;
}

void NqBSplineCurve::DetermineUInitial(NqPoint P, std::vector<double>& starts) const
{
    const std::vector<double>& U = m_knots.GetKnots();
    const int N = GetNumOfCtrlPnts();
    std::vector<std::pair<double, double>> entries; // (distance, parameter) per span
    for (int i = m_degree; i <= N - 1; ++i) {
        const double lo = U[i], hi = U[i + 1];
        // Samples start at lo and stop one step short of hi, which is the first sample of the next
        // span. A span from 0 to 1 is tried at 0, 1/6, 2/6 and so on up to 5/6.
        const double step = (hi - lo) / kStartSamples;
        double best = kUnsampled, bestT = kUnsampled;
        for (int k = 0; k < kStartSamples; ++k) {
            const double t = std::min(lo + k * step, hi);
            const double d = Evaluate(t).DistanceToPoint(P);
            if (d < best) {
                best = d;
                bestT = t;
            }
        }
        // A span that gave no usable sample offers no start value.
        if (bestT != kUnsampled)
            entries.emplace_back(best, bestT);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                         return a.first < b.first;
                     });
    for (size_t k = 0; k < entries.size() && k < kMaxStarts; ++k)
        starts.push_back(entries[k].second);
}

bool NqBSplineCurve::FindNearestPoint(const NqPoint& P, double& u, NqPoint& nearest, double* start) const
{
    std::vector<double> starts;
    // The value is copied before anything is written, so start may point at the caller's u.
    if (start)
        starts.push_back(*start);
    else
        DetermineUInitial(P, starts);

    const std::vector<double>& U = m_knots.GetKnots();
    const double a = U[m_degree];
    const double b = U[GetNumOfCtrlPnts()];
    double best = kFar;
    bool found = false;
    std::vector<NqVector> d;
    for (double s : starts) {
        double ui = s;
        double dist = kFar;
        NqPoint c;
        for (int it = 0; it < kMaxEvaluations; ++it) {
            Evaluate(ui, 2, c, d);
            const NqVector r = c - P;
            dist = r.Magnitude();
            if (dist <= kOnCurve)
                break;
            const double g = d[0] % r;
            // This is the cosine of the angle between residual and tangent. A zero tangent makes
            // it NaN, which fails the comparison and lets the Newton step decide.
            if (std::fabs(g) / (d[0].Magnitude() * dist) <= kPerpendicularCos)
                break;
            const double prev = ui;
            // Newton step for the zero of g, the product of C' and C - P; the denominator is the
            // derivative of g, C'' times the residual plus the squared length of C'.
            const double next = ui - g / ((d[1] % r) + d[0].Length2());
            // A vanishing Newton denominator (a standing curve) ends the run here.
            if (!std::isfinite(next))
                break;
            ui = next;
            if (m_closed && b > a) {
                // Wrap into [a, b], as repeated adding or subtracting of the period would.
                if (ui < a)
                    ui = b - std::fmod(b - ui, b - a);
                else if (ui > b)
                    ui = a + std::fmod(ui - a, b - a);
            } else {
                ui = std::clamp(ui, a, b);
            }
            // The parameter step times the speed estimates the distance moved in space, which
            // makes the test independent of how the knots are scaled.
            if (std::fabs((ui - prev) * d[0].Magnitude()) <= kOnCurve)
                break;
        }
        // The strict comparison lets the earlier start win a tie, and a NaN distance is not
        // accepted, so the outputs stay untouched if no start gives a usable one.
        if (dist < best) {
            best = dist;
            found = true;
            u = ui;
            nearest = c;
        }
    }
    return found;
}
