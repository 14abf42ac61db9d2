// Curve construction: interpolation, least-squares fitting with side conditions,
// and the approximation search over the control-point count.

#include "NqBSplineCurve.h"

#include "NqMatrix.h"
#include "NqNurbsHelper.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Builds B-spline curves from points, mainly by writing each condition on the curve as a row of
// basis-function values and solving the linear system for the control points. Interpolation needs
// exactly as many rows as control points, while least-squares fitting blends point errors with a
// smoothing term and forces side conditions through Lagrange multipliers. Parameters must be set
// first, then knots, then the solve, because the rows are basis values at those parameters. The
// approximation search refits one working curve with different control-point counts and picks
// among copies of the results. The factories hand the caller a raw pointer to own, or null when no
// curve results.
const int kFitDegree = 3;
const double kSmoothing = 0.2;
const int kMinSearchCount = 5;
const int kMaxSearchCount = 500;
// Upper limit for the error of a fallback candidate; a fit at or above it is never returned.
const double kNoError = 1e16;

using Basis = std::vector<std::vector<double>>;

// Basis functions of order `order` at u; returns the first control-point index.
int basisAt(const NqKnotVec& U, int p, double u, int order, Basis& ders)
{
    int span = 0;
    NqNurbsHelper::GetBasisFunctionValue(U, p, order, u, ders, span);
    // With degree p, the functions that are non-zero in span s belong to control points s - p to
    // s. For p = 3 and span 5 the result is 2, and ders[d][c] belongs to control point 2 + c.
    return span - p;
}

// Adds sign times the order-th basis derivatives at u into coef (one entry per control point).
void addBasis(std::vector<double>& coef, const NqKnotVec& U, int p, double u, int order, double sign)
{
    // A derivative of higher order than the degree is zero for a polynomial piece, so the row gets
    // no contribution.
    if (order > p)
        return;
    Basis ders;
    const int first = basisAt(U, p, u, order, ders);
    // Values are added, not assigned, so a seam row can be built from two calls with opposite
    // signs. The caller must clear coef between rows.
    for (int c = 0; c <= p; ++c)
        coef[first + c] += sign * ders[order][c];
}

// Solves in place: A ends up holding its factors and B the solution, so neither keeps its input.
// Returns false when the factorisation or the back substitution fails, as for a singular system.
bool solvePoints(NqMatrix& A, std::vector<NqPoint>& B)
{
    std::vector<int> perm(A.GetRow());
    return A.LUDecompose(perm) && A.GetSolutionAfterLUDecompose(perm, B);
}

// An empty list passes, which lets callers leave out a kind of condition altogether.
bool validIndices(const std::vector<int>& indices, int m)
{
    return std::all_of(indices.begin(), indices.end(), [m](int i) { return i >= 0 && i < m; });
}

// The first member of a pair is an index into the points and parameters, not a parameter value,
// hence the same range check.
bool validPairs(const NqBSplineCurve::DerivativePairs& pairs, int m)
{
    return std::all_of(pairs.begin(), pairs.end(),
                       [m](const std::pair<int, NqVector>& d) { return d.first >= 0 && d.first < m; });
}

// Solves for the control points of an interpolating curve whose degree and knots
// are set: one row per point, one per derivative condition, and for closed curves
// one per seam condition C^(d)(start) = C^(d)(end), d < p. The system must be square.
bool interpolate(const NqKnotVec& U, int p, const std::vector<NqPoint>& points, const std::vector<double>& params,
                 const NqBSplineCurve::DerivativePairs& derivatives, bool closed, std::vector<NqPoint>& ctrl)
{
    const int m = static_cast<int>(points.size());
    const int t = static_cast<int>(derivatives.size());
    // The control-point count follows from the knots: 12 knots at degree 3 give N = 8.
    const int N = U.GetCount() - p - 1;
    // Both indexing and solving rest on this test. A closed cubic through 5 points without
    // derivatives needs 5 + 0 + 3 = 8 control points; any other knot count would leave the system
    // over- or under-determined.
    if (p < 0 || N < p + 1 || N != m + t + (closed ? p : 0) || static_cast<int>(params.size()) < m ||
        !validPairs(derivatives, m))
        return false;
    NqMatrix A(N, N);
    std::vector<NqPoint> B(N, NqPoint(0, 0, 0));
    std::vector<double> coef(N);
    // Clearing coef after the copy is what allows the next addBasis call to start from an empty
    // row.
    auto putRow = [&](int row) {
        for (int c = 0; c < N; ++c)
            A[row][c] = coef[c];
        std::fill(coef.begin(), coef.end(), 0.0);
    };
    for (int i = 0; i < m; ++i) {
        addBasis(coef, U, p, params[i], 0, 1.0);
        putRow(i);
        B[i] = points[i];
    }
    for (int q = 0; q < t; ++q) {
        // The condition is on the derivative with respect to the curve parameter, so the length of
        // the given vector matters as well as its direction.
        addBasis(coef, U, p, params[derivatives[q].first], 1, 1.0);
        putRow(m + q);
        const NqVector& d = derivatives[q].second;
        B[m + q].Set(d.x, d.y, d.z);
    }
    if (closed) {
        const double a = U.GetKnots().front(), b = U.GetKnots().back();
        for (int d = 0; d < p; ++d) {
            // The row holds start minus end, which must be zero, so its right-hand side stays at
            // the zero point B was filled with. For a cubic this ties position, first and second
            // derivative across the seam.
            addBasis(coef, U, p, a, d, 1.0);
            addBasis(coef, U, p, b, d, -1.0);
            putRow(m + t + d);
        }
    }
    if (!solvePoints(A, B))
        return false;
    // The output is touched only after a successful solve.
    ctrl = B;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Interpolation

NqBSplineCurve* NqBSplineCurve::CreateInterpolateCurve(const std::vector<NqPoint>& points, int degree,
                                                       const std::vector<double>& params, const NqKnotVec& knots,
                                                       bool closed)
{
    if (points.size() < 2)
        return nullptr;
    // The unique_ptr frees the half-built curve on a failed solve; release() passes ownership to
    // the caller on success.
    std::unique_ptr<NqBSplineCurve> curve(new NqBSplineCurve(points, degree, closed));
    curve->m_knots = knots;
    // Every point count is solved: returning the points as control points would
    // miss the middle point of three and leave too few control points for the degree.
    if (!interpolate(curve->m_knots, degree, points, params, {}, closed, curve->m_ctrlPoints))
        return nullptr;
    return curve.release();
}

NqBSplineCurve* NqBSplineCurve::CreateInterpolateCurve(const std::vector<NqPoint>& points, bool closed)
{
    const int n = static_cast<int>(points.size());
    if (n < 2)
        return nullptr;
    // The degree stays below the point count, because an open curve gets one control point per
    // point and needs at least p + 1 of them. Two points give a line, three a parabola, and four
    // or more a cubic.
    const int p = n == 2 ? 1 : (n == 3 ? 2 : 3);
    std::unique_ptr<NqBSplineCurve> curve(new NqBSplineCurve(points, p, closed));
    NqNurbsHelper::Parameterize(points, closed, curve->m_params);
    curve->m_knots.InterpolateFix(curve->m_params, p, closed);
    if (!interpolate(curve->m_knots, p, points, curve->m_params, {}, closed, curve->m_ctrlPoints))
        return nullptr;
    return curve.release();
}

NqBSplineCurve* NqBSplineCurve::CreateInterpolateCurve(const std::vector<NqPoint>& points,
                                                       const DerivativePairs& derivatives, bool closed)
{
    const int n = static_cast<int>(points.size());
    const int t = static_cast<int>(derivatives.size());
    // The knot placement leaves no room for seam conditions: closed lists are refused.
    if (n < 2 || closed || !validPairs(derivatives, n))
        return nullptr;
    // Derivative conditions count as extra control points, so they can raise the degree. Two
    // points with one derivative give p = 2 and three control points; with two derivatives they
    // give a full cubic.
    const int p = std::min(3, n + t - 1);
    std::unique_ptr<NqBSplineCurve> curve(new NqBSplineCurve(points, p, closed));
    NqNurbsHelper::Parameterize(points, closed, curve->m_params);
    std::vector<int> indices;
    for (const auto& d : derivatives)
        indices.push_back(d.first);
    // Knot placement gets the indices in ascending order whatever order the caller used. The pairs
    // themselves need no sorting, since the order of rows does not change the solution.
    std::sort(indices.begin(), indices.end());
    curve->m_knots.makeBasis(curve->m_params, p, indices);
    if (!interpolate(curve->m_knots, p, points, curve->m_params, derivatives, false, curve->m_ctrlPoints))
        return nullptr;
    return curve.release();
}

// Writes down the control points of a single cubic segment without solving a system. At the ends
// the derivative is three times the first or last control leg, hence the factor of one third on
// the tangents.
NqBSplineCurve* NqBSplineCurve::CreateByEndPointsAndTangents(const NqPoint& p0, const NqPoint& p1,
                                                             const NqVector& t0, const NqVector& t1)
{
    NqBSplineCurve* curve = new NqBSplineCurve({p0, p1}, 3, false);
    NqNurbsHelper::Parameterize(curve->m_fitPoints, false, curve->m_params);
    curve->m_knots.SetKnots({0, 0, 0, 0, 1, 1, 1, 1});
    NqVector D = p1 - p0;
    const double d = D.Magnitude();
    D.Normalize();
    // Two tangents equal to the unit chord direction are taken as directions and stretched by the
    // chord length, which gives a straight line at constant speed. From x = 0 to x = 6 the control
    // points are 0, 2, 4 and 6. Other tangents are used as full derivative vectors, with their own
    // length.
    if (t0 == D && t1 == D)
        curve->m_ctrlPoints = {p0, p0 + (d / 3.0) * t0, p1 - (d / 3.0) * t1, p1};
    else
        curve->m_ctrlPoints = {p0, p0 + (1.0 / 3.0) * t0, p1 - (1.0 / 3.0) * t1, p1};
    return curve;
}

NqBSplineCurve* NqBSplineCurve::CreateByThreePointsAndEndTangents(const NqPoint& p0, const NqPoint& p1,
                                                                  const NqPoint& p2, const NqVector& t0,
                                                                  const NqVector& t2)
{
    const double a = p1.DistanceToPoint(p0) / 3.0;
    const double b = p2.DistanceToPoint(p1) / 3.0;
    // A repeated neighbour would put t at 0 or 1 and make the division for q2 below a division by
    // zero, so the middle point is dropped.
    if (a == 0.0 || b == 0.0)
        return CreateByEndPointsAndTangents(p0, p2, t0, t2);
    // The middle point gets the parameter at its share of the chord length: chords of 1 and 3 give
    // t = 0.25. That value is also the single interior knot.
    const double t = a / (a + b);
    NqBSplineCurve* curve = new NqBSplineCurve({p0, p1, p2}, 3, false);
    curve->m_params = {0.0, t, 1.0};
    curve->m_knots.SetKnots({0, 0, 0, 0, t, 1, 1, 1, 1});
    // The first span is only t long, so the end derivative is (3 / t)(q1 - p0); setting it to t0
    // gives this point. The last leg works the same way with the length 1 - t.
    const NqPoint q1 = p0 + (t / 3.0) * t0;
    const NqPoint q3 = p2 - ((1.0 - t) / 3.0) * t2;
    // At the interior knot the curve equals (1-t)^2 q1 + 2t(1-t) q2 + t^2 q3. Setting that to p1
    // and solving for q2 makes the curve pass through the middle point. For t = 0.25 the weights
    // are 0.5625, 0.375 and 0.0625.
    const NqVector q2 = (1.0 / (2.0 * t * (1.0 - t))) *
                        (NqVector(p1) - (t * t) * NqVector(q3) - ((1.0 - t) * (1.0 - t)) * NqVector(q1));
    curve->m_ctrlPoints = {p0, q1, NqPoint(q2.x, q2.y, q2.z), q3, p2};
    return curve;
}

// ---------------------------------------------------------------------------
// Least squares

void NqBSplineCurve::CalucalteErrorMatrix(NqMatrix& E, int* first, int* last, int N)
{
    const int p = m_degree;
    const int m = static_cast<int>(m_fitPoints.size());
    // The functions 0 to p act in the first span of the curve, so their ranges begin at the first
    // point.
    for (int i = 0; i <= p && i < N; ++i)
        first[i] = 0;
    int prevSpan = p;
    int nextFirst = p + 1, nextLast = 0;
    Basis ders;
    for (int j = 0; j < m; ++j) {
        const int c0 = basisAt(m_knots, p, m_params[j], 0, ders);
        for (int c = 0; c <= p; ++c)
            E[j][c0 + c] = ders[0][c];
        const int span = c0 + p;
        // Basis functions that start acting at point j, and those that stopped after j - 1.
        for (int d = 0; d < span - prevSpan; ++d) {
            if (nextFirst < N)
                first[nextFirst++] = j;
            if (nextLast < N)
                last[nextLast++] = j - 1;
        }
        prevSpan = span;
    }
    // Functions that no point reached get the last row as their start, where their entry in E is
    // zero. Functions still active at the end run through the last row.
    for (; nextFirst < N; ++nextFirst)
        first[nextFirst] = m - 1;
    for (; nextLast < N; ++nextLast)
        last[nextLast] = m - 1;
}

// Adds to K[r][c] the integral of the product of the k-th derivatives of basis functions r and c,
// span by span with Gauss quadrature. K must arrive filled with zeros. The largest absolute entry
// is returned so the caller can scale the matrix.
void NqBSplineCurve::CalculateEnergyMatrix(int k, NqMatrix& K, double& largest)
{
    const int p = m_degree;
    const int N = GetNumOfCtrlPnts();
    const std::vector<double>& U = m_knots.GetKnots();
    std::vector<double> nodes, weights;
    NqNurbsHelper::GetGaussWeightsAndKnots(p, nodes, weights);
    std::vector<double> acc(p + 1);
    Basis ders;
    // Derivatives above the degree vanish, so K stays zero and largest is reported as 0.
    if (k <= p) {
        for (int r = 0; r < N; ++r) {
            // Function r lives on spans r to r + p, cut to the spans p to N - 1 where the curve is
            // defined. For p = 3, N = 8 and r = 1 this leaves spans 3 and 4.
            for (int j = std::max(p, r); j <= std::min(r + p, N - 1); ++j) {
                const double h = (U[j + 1] - U[j]) / 2.0;
                // An empty span adds nothing (and its nodes would fall into another span).
                if (!(h > 0.0))
                    continue;
                const double c0 = (U[j + 1] + U[j]) / 2.0;
                std::fill(acc.begin(), acc.end(), 0.0);
                for (size_t g = 0; g < nodes.size(); ++g) {
                    // The nodes lie in [-1, 1]; half-width and centre move them into the span, and
                    // the factor h below corrects the integral for that change of variable.
                    const double u = h * nodes[g] + c0;
                    basisAt(m_knots, p, u, k, ders);
                    const double nr = ders[k][r - (j - p)];
                    for (int l = 0; l <= p; ++l)
                        acc[l] += weights[g] * nr * ders[k][l];
                }
                // Slot l of acc belongs to control point j - p + l, so column c reads slot c + p -
                // j.
                for (int c = std::max(j - p, 0); c <= std::min(j, N - 1); ++c)
                    K[r][c] += h * acc[c + p - j];
            }
        }
    }
    largest = 0.0;
    // K is symmetric, so the upper triangle is enough to find the maximum.
    for (int r = 0; r < N; ++r)
        for (int c = r; c < N; ++c)
            largest = std::max(largest, std::fabs(K[r][c]));
}

// Minimises (1 - weight) times the squared point errors plus weight times the scaled bending
// energy, subject to exact conditions on points, derivatives and the seam. The conditions enter as
// Lagrange multipliers, which become extra unknowns after the N control points. Returns false on
// bad input or an unsolvable system; by then the curve's storage and knots may already have
// changed.
bool NqBSplineCurve::fitConstrained(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed,
                                    bool keepKnots, double weight, bool closed)
{
    const int p = m_degree;
    const int m = static_cast<int>(m_fitPoints.size());
    // This has to come first: the knot count is tested below, CalculateEnergyMatrix asks the curve
    // for its control-point count, and the result is written into m_ctrlPoints.
    AllocateMemory(p, N, !keepKnots);
    if (!keepKnots)
        DetermineKnotVector(false);
    // Fewer control points than the order leave no curve of this degree.
    if (p < 1 || N < p + 1 || m < 1 || static_cast<int>(m_params.size()) < m ||
        m_knots.GetCount() != N + p + 1 || !validIndices(fixed, m) || !validPairs(derivatives, m))
        return false;

    NqMatrix E(m, N);
    std::vector<int> first(N), last(N);
    CalucalteErrorMatrix(E, first.data(), last.data(), N);
    double g = 0.0;
    const NqMatrix G = E.GetNormalMatrix(first.data(), last.data(), &g);
    NqMatrix K(N, N);
    double e = 0.0;
    double scale = 0.0;
    if (weight != 0.0) {
        CalculateEnergyMatrix(2, K, e);
        // Without curvature energy (degree 1) there is nothing to scale.
        scale = e > 0.0 ? g / e : 0.0;
    }

    const int k = static_cast<int>(fixed.size());
    const int t = static_cast<int>(derivatives.size());
    // For N = 10, two fixed points, one derivative and a closed cubic the system has 10 + 2 + 1 +
    // 3 = 16 unknowns.
    const int size = N + k + t + (closed ? p : 0);
    NqMatrix A(size, size);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            A[r][c] = weight * scale * K[r][c] + (1.0 - weight) * G[r][c];
    std::vector<double> coef(N);
    // Each condition goes in as a row and as the matching column: the row enforces it, the column
    // brings its multiplier into the equations of the control points. The corner block between
    // multipliers stays zero.
    auto putConstraint = [&](int R) {
        for (int c = 0; c < N; ++c) {
            if (coef[c] != 0.0)
                A[c][R] = A[R][c] = coef[c];
        }
        std::fill(coef.begin(), coef.end(), 0.0);
    };
    // A fixed point is met exactly and still counts in the least-squares sum. The indices must be
    // distinct, since a repeated one gives two equal rows and a singular system.
    for (int q = 0; q < k; ++q) {
        addBasis(coef, m_knots, p, m_params[fixed[q]], 0, 1.0);
        putConstraint(N + q);
    }
    for (int q = 0; q < t; ++q) {
        addBasis(coef, m_knots, p, m_params[derivatives[q].first], 1, 1.0);
        putConstraint(N + k + q);
    }
    if (closed) {
        const std::vector<double>& U = m_knots.GetKnots();
        for (int d = 0; d < p; ++d) {
            // U[p] and U[N] bound the range where the curve is defined. As in interpolation, the
            // difference of the two ends must be zero, so B keeps its initial zeros for these
            // rows.
            addBasis(coef, m_knots, p, U[p], d, 1.0);
            addBasis(coef, m_knots, p, U[N], d, -1.0);
            putConstraint(N + k + t + d);
        }
    }

    std::vector<NqPoint> B(size, NqPoint(0, 0, 0));
    for (int i = 0; i < N; ++i) {
        double x = 0.0, y = 0.0, z = 0.0;
        // Rows outside first to last hold zeros in this column, so the shorter sum gives the full
        // product of transposed E and the points.
        for (int j = first[i]; j <= last[i]; ++j) {
            x += E[j][i] * m_fitPoints[j].x;
            y += E[j][i] * m_fitPoints[j].y;
            z += E[j][i] * m_fitPoints[j].z;
        }
        // The factor must match the one on G above, or the solution would be scaled. The energy
        // term has no right-hand side.
        B[i].Set((1.0 - weight) * x, (1.0 - weight) * y, (1.0 - weight) * z);
    }
    for (int q = 0; q < k; ++q)
        B[N + q] = m_fitPoints[fixed[q]];
    for (int q = 0; q < t; ++q) {
        const NqVector& d = derivatives[q].second;
        B[N + k + q].Set(d.x, d.y, d.z);
    }
    if (!solvePoints(A, B))
        return false;
    // The entries of B after the first N are multipliers and are dropped.
    for (int i = 0; i < N; ++i)
        m_ctrlPoints[i].Set(B[i].x, B[i].y, B[i].z);
    return true;
}

bool NqBSplineCurve::LeastSquareFitOpen(int N, const std::vector<int>& fixed, bool keepKnots, double weight)
{
    return fitConstrained(N, {}, fixed, keepKnots, weight, false);
}

bool NqBSplineCurve::LeastSquareFitOpen(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed,
                                        bool keepKnots, double weight)
{
    return fitConstrained(N, derivatives, fixed, keepKnots, weight, false);
}

bool NqBSplineCurve::LeastSquareFitClosed(int N, const std::vector<int>& fixed, bool keepKnots, double weight)
{
    return fitConstrained(N, {}, fixed, keepKnots, weight, true);
}

bool NqBSplineCurve::LeastSquareFitClosed(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed,
                                          bool keepKnots, double weight)
{
    return fitConstrained(N, derivatives, fixed, keepKnots, weight, true);
}

bool NqBSplineCurve::LeastSquareFitSpecial(int N, const DerivativePairs& derivatives, const std::vector<int>& fixed)
{
    // With weight 0 the energy matrix is not computed and the fit is pure least squares under the
    // given conditions.
    return fitConstrained(N, derivatives, fixed, false, 0.0, false);
}

// ---------------------------------------------------------------------------
// Approximation

double NqBSplineCurve::largestSquaredDeviation() const
{
    double error = 0.0;
    for (size_t j = 0; j < m_fitPoints.size(); ++j) {
        // Each search starts at the point's own parameter, which should be near its foot on the
        // fitted curve. A point whose search fails does not count towards the error.
        double start = m_params[j], u = 0.0;
        NqPoint nearest;
        if (FindNearestPoint(m_fitPoints[j], u, nearest, &start))
            error = std::max(error, m_fitPoints[j].SquareDistanceToPoint(nearest));
    }
    return error;
}

// Looks for a small control-point count that meets the tolerance by halving an interval of counts.
// The tolerance is compared with a squared distance, so 0.01 asks for deviations below 0.1. If no
// fit meets it, the one with the smallest error is returned.
NqBSplineCurve* NqBSplineCurve::searchApproximation(const std::vector<NqPoint>& points, const std::vector<int>& fixed,
                                                    const DerivativePairs* derivatives, bool closed,
                                                    double tolerance)
{
    const int m = static_cast<int>(points.size());
    if (m < 2)
        return nullptr;
    if (m == 2) {
        NqVector D = points[1] - points[0];
        D.Normalize();
        // Passing the unit chord as both tangents selects the straight-line case there.
        return CreateByEndPointsAndTangents(points[0], points[1], D, D);
    }
    // Three or four points are fewer than the smallest count searched, so they are interpolated;
    // fixed points and derivatives play no part here.
    if (m <= 4)
        return CreateInterpolateCurve(points, closed);

    // The parameters depend on the points alone and are computed once. Each trial replaces the
    // knots and control points of this object, so results worth keeping are copied.
    NqBSplineCurve work(points, kFitDegree, closed);
    NqNurbsHelper::Parameterize(points, closed, work.m_params);

    struct Candidate {
        std::unique_ptr<NqBSplineCurve> curve;
        double error;
        bool acceptable;
    };
    std::vector<Candidate> candidates;
    int lo = kMinSearchCount, hi = std::min(kMaxSearchCount, m);
    int N = (lo + hi) / 2;
    for (;;) {
        bool ok;
        if (derivatives)
            ok = closed ? work.LeastSquareFitClosed(N, *derivatives, fixed, false, kSmoothing)
                        : work.LeastSquareFitSpecial(N, *derivatives, fixed);
        else
            ok = closed ? work.LeastSquareFitClosed(N, fixed, false, kSmoothing)
                        : work.LeastSquareFitOpen(N, fixed, false, kSmoothing);
        bool acceptable = false;
        if (ok) {
            const double error = work.largestSquaredDeviation();
            acceptable = tolerance > error;
            candidates.push_back({std::make_unique<NqBSplineCurve>(work), error, acceptable});
        }
        // An unsolvable system is treated like too many control points, and the search moves down.
        if (acceptable || !ok)
            hi = N;
        else
            lo = N;
        // Rounding up lets the search reach hi itself. For 20 points it starts at 12; if counts
        // from 10 up are good, it goes 12, 9, 11, 10 and stops when the next count is again 10.
        const int next = (lo + hi + 1) / 2;
        if (next == N)
            break;
        N = next;
    }

    Candidate* chosen = nullptr;
    // The pointer into candidates stays valid because the vector no longer grows. Among acceptable
    // fits the fewest control points win.
    for (Candidate& c : candidates)
        if (c.acceptable && (!chosen || c.curve->GetNumOfCtrlPnts() < chosen->curve->GetNumOfCtrlPnts()))
            chosen = &c;
    if (!chosen) {
        for (Candidate& c : candidates)
            if (c.error < kNoError && (!chosen || c.error < chosen->error))
                chosen = &c;
    }
    return chosen ? chosen->curve.release() : nullptr;
}

NqBSplineCurve* NqBSplineCurve::CreateApproximateCurve(const std::vector<NqPoint>& points, bool closed,
                                                       double tolerance)
{
    if (points.empty())
        return nullptr;
    // By default the curve must pass exactly through the first and last point.
    const std::vector<int> ends = {0, static_cast<int>(points.size()) - 1};
    return CreateApproximateCurve(points, ends, closed, tolerance);
}

NqBSplineCurve* NqBSplineCurve::CreateApproximateCurve(const std::vector<NqPoint>& points,
                                                       const std::vector<int>& fixed, bool closed, double tolerance)
{
    return searchApproximation(points, fixed, nullptr, closed, tolerance);
}

NqBSplineCurve* NqBSplineCurve::CreateApproximateCurve(const std::vector<NqPoint>& points,
                                                       const std::vector<int>& fixed,
                                                       const DerivativePairs& derivatives, bool closed,
                                                       double tolerance)
{
    // Passing a list, even an empty one, makes an open curve use the fit without smoothing.
    return searchApproximation(points, fixed, &derivatives, closed, tolerance);
}

NqBSplineCurve* NqBSplineCurve::CreateApproximateCurve(const std::vector<NqPoint>& points,
                                                       const std::vector<int>& fixed, int N, bool closed)
{
    // Makes a single fit with the given count and measures no error. A count below 4 cannot carry
    // a cubic and yields null.
    std::unique_ptr<NqBSplineCurve> curve(new NqBSplineCurve(points, kFitDegree, closed));
    NqNurbsHelper::Parameterize(points, closed, curve->m_params);
    const bool ok = closed ? curve->LeastSquareFitClosed(N, fixed, false, kSmoothing)
                           : curve->LeastSquareFitOpen(N, fixed, false, kSmoothing);
    return ok ? curve.release() : nullptr;
}

NqBSplineCurve* NqBSplineCurve::CreateApproximateCurveWithKnot(const std::vector<NqPoint>& points,
                                                               const std::vector<double>& knots,
                                                               const std::vector<int>& fixed, bool closed,
                                                               double tolerance)
{
    std::unique_ptr<NqBSplineCurve> curve(new NqBSplineCurve(points, kFitDegree, closed));
    curve->m_knots.SetKnots(knots);
    NqNurbsHelper::Parameterize(points, closed, curve->m_params);
    // The given knots fix the control-point count: 12 knots give 8. Passing true below keeps the
    // fit from placing knots of its own.
    const int nc = static_cast<int>(knots.size()) - kFitDegree - 1;
    const bool ok = closed ? curve->LeastSquareFitClosed(nc, fixed, true, kSmoothing)
                           : curve->LeastSquareFitOpen(nc, fixed, true, kSmoothing);
    return ok ? curve.release() : nullptr;
}
