// Curve editing: knot insertion and removal, reversal, transforms, sub-curves,
// splitting, moving the seam of a closed curve, sampling and compatibility.

#include "NqBSplineCurve.h"

#include "NqMatrix.h"
#include "NqNurbsHelper.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const double kKnotTol = 1e-7;
const double kRemoveTol = 1e-5;

bool near(double a, double b, double tol) { return std::fabs(a - b) < tol; }

// Multiset difference wanted - have, values within 1e-7 taken as one, ascending.
std::vector<double> missingKnots(const std::vector<double>& wanted, const std::vector<double>& have)
{
    // Both lists must be ascending, as they are walked in step. Wanted {0, 0.5, 0.5, 1} against
    // {0, 0.5, 1} gives {0.5}: the first 0.5 is paired off and the second finds only 1 left to
    // compare with.
    std::vector<double> out;
    size_t i = 0, j = 0;
    while (i < wanted.size()) {
        if (j >= have.size() || wanted[i] < have[j] - kKnotTol)
            out.push_back(wanted[i++]);
        else if (have[j] < wanted[i] - kKnotTol)
            ++j;
        else {
            ++i;
            ++j;
        }
    }
    return out;
}

bool sameKnots(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!near(a[i], b[i], kKnotTol))
            return false;
    return true;
}

NqPoint combine(double a, const NqPoint& p, double b, const NqPoint& q)
{
    return NqPoint(a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z);
}

} // namespace

bool NqBSplineCurve::InsertKnot(double u, bool allowExisting)
{
    if (u <= 0.0 || u >= 1.0)
        return false;
    const int p = m_degree;
    std::vector<double>& U = m_knots.GetKnots();
    const int k = m_knots.FindSpan(p, u);
    if (u == U[k] && !allowExisting)
        return false;
    int s = 0;
    for (int i = std::max(k - p, 0); i <= k; ++i)
        if (near(u, U[i], kKnotTol)) {
            u = U[i];
            ++s;
        }
    // A knot repeated as often as the degree already puts a control point on the curve, and one
    // more would leave no points to blend.
    if (s >= p)
        return false;
    const int n = GetNumOfCtrlPnts();
    std::vector<NqPoint> Q(n + 1);
    // Points up to k - p and from k - s on keep their values, the latter moving up one place, and
    // those between are blended. For a cubic on 0 0 0 0 1 1 1 1 and u = 0.5, k is 3 and s is 0:
    // Q[0] and Q[4] are the old ends and Q[1] to Q[3] are midpoints of neighbors.
    for (int i = 0; i <= n; ++i) {
        if (i <= k - p)
            Q[i] = m_ctrlPoints[i];
        else if (i >= k - s + 1)
            Q[i] = m_ctrlPoints[i - 1];
        else {
            const double alpha = (u - U[i]) / (U[i + p] - U[i]);
            Q[i] = combine(alpha, m_ctrlPoints[i], 1.0 - alpha, m_ctrlPoints[i - 1]);
        }
    }
    // U refers to the stored knots, so the insertion has to wait until the blends above have read
    // the old ones.
    m_knots.InsertAfter(k, u);
    m_ctrlPoints.swap(Q);
    return true;
}

bool NqBSplineCurve::RemoveKnot(double u, double tolerance)
{
    if (u <= 0.0 || u >= 1.0)
        return false;
    const int p = m_degree;
    std::vector<double>& U = m_knots.GetKnots();
    std::vector<NqPoint>& P = m_ctrlPoints;
    const int r = m_knots.FindSpan(p, u);
    int s = 0;
    for (int i = r - p + 1; i <= r; ++i)
        if (i >= 0 && near(u, U[i], kRemoveTol)) {
            u = U[i];
            ++s;
        }
    if (s == 0)
        return false;
    // Removal changes points first to last and starts from the unchanged neighbor on each side, so
    // both neighbors must exist.
    const int first = r - p, last = r - s;
    if (first < 1 || last + 1 >= GetNumOfCtrlPnts())
        return false;
    std::vector<NqPoint> T(last - first + 3);
    T[0] = P[first - 1];
    T[last - first + 2] = P[last + 1];
    int i = first, j = last, ii = 1, jj = last - first + 1;
    // Undoes the insertion blend from both ends toward the middle: each T on the left is solved
    // from the one before it, each on the right from the one after it.
    while (j - i >= 1) {
        const double ai = (u - U[i]) / (U[i + p + 1] - U[i]);
        const double aj = (u - U[j]) / (U[j + p + 1] - U[j]);
        T[ii] = combine(1.0 / ai, P[i], -(1.0 - ai) / ai, T[ii - 1]);
        T[jj] = combine(1.0 / (1.0 - aj), P[j], -aj / (1.0 - aj), T[jj + 1]);
        ++i;
        ++ii;
        --j;
        --jj;
    }
    bool removable;
    // If the indices have crossed, the two sides computed the same middle point and must agree. If
    // they met, one old point is left over and must equal the blend of its new neighbors. Degree 3
    // with s = 1 covers three points and takes the second case; s = 2 covers two and takes the
    // first.
    if (j - i < 0) {
        removable = T[ii - 1].DistanceToPoint(T[jj + 1]) <= tolerance;
    } else {
        const double ai = (u - U[i]) / (U[i + p + 1] - U[i]);
        removable = P[i].DistanceToPoint(combine(ai, T[ii + 1], 1.0 - ai, T[ii - 1])) <= tolerance;
    }
    if (!removable)
        return false;
    // Points are written only after the test has passed, so a refused removal leaves the curve
    // unchanged.
    for (i = first, j = last; j - i >= 1; ++i, --j) {
        P[i] = T[i - first + 1];
        P[j] = T[j - first + 1];
    }
    U.erase(U.begin() + r);
    // Index of the middle of the changed points, the one that becomes superfluous. With degree 3,
    // r = 4 and s = 1, points 1 to 3 are affected and point 2 goes.
    const int f = (2 * r - s - p) / 2;
    P.erase(P.begin() + f);
    return true;
}

void NqBSplineCurve::Reverse()
{
    std::reverse(m_ctrlPoints.begin(), m_ctrlPoints.end());
    std::vector<double>& U = m_knots.GetKnots();
    const std::vector<double> old = U;
    // Only interior knots are mirrored, 0.3 becoming 0.7. The degree + 1 knots at each end stay,
    // which relies on a range of 0 to 1 with full end multiplicity.
    const int m = static_cast<int>(U.size());
    for (int j = m_degree + 1; j <= m - m_degree - 2; ++j)
        U[j] = 1.0 - old[m - 1 - j];
}

void NqBSplineCurve::Transform(const NqMatrix& m)
{
    // An affine map of the control points maps the whole curve alike, so knots and parameters need
    // no change.
    for (NqPoint& p : m_ctrlPoints)
        p = m * p;
    for (NqPoint& p : m_fitPoints)
        p = m * p;
}

NqBSplineCurve* NqBSplineCurve::ExtractSubCurve(double a, double b) const
{
    const int p = m_degree;
    const std::vector<double>& U = m_knots.GetKnots();
    const int m = static_cast<int>(U.size());
    a = std::max(a, U.front());
    b = std::min(b, U.back());
    if (!(a < b))
        return nullptr;
    int sa = 0, sb = 0, ia = -1, ib = -1;
    // The outermost knots are left out of the count so that an end knot repeated degree + 1 times
    // counts as degree, and no insertion is tried there; InsertKnot would refuse 0 and 1.
    for (int i = 1; i <= m - 2; ++i) {
        if (near(U[i], a, kKnotTol))
            ++sa;
        if (near(U[i], b, kKnotTol))
            ++sb;
        if (ia < 0 && U[i] > a && !near(U[i], a, kKnotTol))
            ia = i;
        if (U[i] < b && !near(U[i], b, kKnotTol))
            ib = i;
    }
    if (ia < 0 || ib < 0)
        return nullptr;
    std::vector<double> K(p + 1, a);
    for (int i = ia; i <= ib; ++i)
        K.push_back(U[i]);
    K.insert(K.end(), p + 1, b);
    for (double& k : K)
        k = (k - a) / (b - a);

    NqBSplineCurve work(*this);
    for (int i = 0; i < p - sa; ++i)
        work.InsertKnot(a, true);
    for (int i = 0; i < p - sb; ++i)
        work.InsertKnot(b, true);
    // With a and b at multiplicity p, the curve passes through the control points just before each
    // block of equal knots, and these become the piece's ends. For a cubic on 0 0 0 0 1 1 1 1 cut
    // from 0.25 to 0.75, ia is 4 and ib is 3, so points 3 to 6 of the ten are taken.
    const int from = ia - sa - 1, to = ib + p - sa;
    if (from < 0 || to >= work.GetNumOfCtrlPnts() || to - from + 1 != static_cast<int>(K.size()) - p - 1)
        return nullptr;
    NqKnotVec kv;
    kv.SetKnots(K);
    const std::vector<NqPoint> ctrl(work.m_ctrlPoints.begin() + from, work.m_ctrlPoints.begin() + to + 1);
    return new NqBSplineCurve(kv, ctrl, p, false);
}

NqBSplineCurve* NqBSplineCurve::ExtractSubCurve(const NqPoint& pa, const NqPoint& pb) const
{
    double ua = 0.0, ub = 0.0;
    NqPoint na, nb;
    if (!FindNearestPoint(pa, ua, na, nullptr) || !FindNearestPoint(pb, ub, nb, nullptr))
        return nullptr;
    // The order of the points matters: if pa projects at or after pb, the range is empty and the
    // result is null, on a closed curve too.
    return ExtractSubCurve(ua, ub);
}

std::vector<NqBSplineCurve*> NqBSplineCurve::SplitCurve(double u) const
{
    const int p = m_degree;
    const std::vector<double>& U = m_knots.GetKnots();
    const int m = static_cast<int>(U.size());
    if (u <= U.front() || u >= U.back())
        return {new NqBSplineCurve(m_knots, m_ctrlPoints, p, m_closed)};
    int s = 0;
    for (int i = 1; i <= m - 2; ++i)
        if (near(U[i], u, kKnotTol))
            ++s;
    NqBSplineCurve work(*this);
    for (int i = 0; i < p - s; ++i)
        work.InsertKnot(u, true);
    std::vector<double> L, R(p + 1, u);
    for (double k : work.m_knots.GetKnots()) {
        if (k < u && !near(k, u, kKnotTol))
            L.push_back(k);
        else if (k > u && !near(k, u, kKnotTol))
            R.push_back(k);
    }
    L.insert(L.end(), p + 1, u);
    NqKnotVec left, right;
    left.SetKnots(L);
    right.SetKnots(R);
    left.Normalize();
    right.Normalize();
    const std::vector<NqPoint>& W = work.m_ctrlPoints;
    // Each count follows from knots = points + p + 1. A cubic with four points split at 0.5 has
    // seven after the insertions; the left piece takes points 0 to 3 and the right 3 to 6, sharing
    // the one on the curve at u.
    const int nl = static_cast<int>(L.size()) - p - 1, nr = static_cast<int>(R.size()) - p - 1;
    const std::vector<NqPoint> lp(W.begin(), W.begin() + nl), rp(W.end() - nr, W.end());
    return {new NqBSplineCurve(left, lp, p, false), new NqBSplineCurve(right, rp, p, false)};
}

bool NqBSplineCurve::Rotate(double u)
{
    if (!m_closed)
        return false;
    if (std::fabs(u) < kKnotTol)
        return true;
    if (u <= 0.0 || u >= 1.0)
        return false;
    // Both pieces are cut before any member changes, since they are read from this curve.
    std::unique_ptr<NqBSplineCurve> A(ExtractSubCurve(u, 1.0));
    std::unique_ptr<NqBSplineCurve> B(ExtractSubCurve(0.0, u));
    if (!A || !B)
        return false;
    const double la = A->Length(0.0, 1.0, false), lb = B->Length(0.0, 1.0, false);
    // Each piece gets a share of the parameter range in proportion to its length: lengths 3 and 1
    // put the old seam at 0.75.
    const double r = la / (la + lb);
    const int p = m_degree;
    std::vector<double> K;
    const std::vector<double>& ka = A->m_knots.GetKnots();
    const std::vector<double>& kb = B->m_knots.GetKnots();
    // One end knot of A and all p + 1 start knots of B are dropped, which leaves the old seam with
    // multiplicity p. Two cubic pieces of four points each give 7 + 4 = 11 knots, matching the
    // seven points left once the shared seam point is taken only once.
    for (size_t i = 0; i + 1 < ka.size(); ++i)
        K.push_back(ka[i] * r);
    for (size_t i = p + 1; i < kb.size(); ++i)
        K.push_back(r + (1.0 - r) * kb[i]);
    m_knots.SetKnots(K);
    m_knots.Normalize();
    std::vector<NqPoint> ctrl = A->m_ctrlPoints;
    ctrl.insert(ctrl.end(), B->m_ctrlPoints.begin() + 1, B->m_ctrlPoints.end());
    m_ctrlPoints.swap(ctrl);
    return true;
}

void NqBSplineCurve::Sampling(int n, std::vector<NqPoint>& out, double a, double b) const
{
    if (n < 1)
        return;
    const double step = (b - a) / n;
    // Computing each parameter from a keeps rounding errors from adding up over many steps.
    for (int i = 0; i <= n; ++i)
        out.push_back(Evaluate(a + i * step));
}

bool NqNurbsHelper::MakeCurvesCompatible(const std::vector<NqBSplineCurve*>& curves)
{
    if (curves.size() < 2)
        return true;
    // Degrees are not raised here, so curves of different degree are refused before anything is
    // merged.
    const int p = curves[0]->Degree();
    for (const NqBSplineCurve* c : curves)
        if (c->Degree() != p)
            return false;
    NqKnotVec merged = curves[0]->KnotVec();
    for (size_t i = 1; i < curves.size(); ++i)
        merged.Merge(curves[i]->KnotVec(), p);
    // Work on copies: a curve that refuses a knot leaves every curve as it was.
    std::vector<NqBSplineCurve> work;
    for (const NqBSplineCurve* c : curves) {
        work.push_back(*c);
        for (double k : missingKnots(merged.GetKnots(), c->KnotVec().GetKnots()))
            work.back().InsertKnot(k, false);
        // A refused insertion shows up here as a differing knot vector, which is why InsertKnot's
        // own result is not needed above.
        if (!sameKnots(work.back().KnotVec().GetKnots(), merged.GetKnots()))
            return false;
    }
    // The callers' curves are overwritten only once all copies have reached the merged knots.
    for (size_t i = 0; i < curves.size(); ++i)
        *curves[i] = work[i];
    return true;
}

bool NqNurbsHelper::MakeSurfacesCompatible(const std::vector<NqBSplineSurface*>&) { return false; }
