/*
 * Evaluates B-spline basis functions with their derivatives, supplies Gauss-Legendre quadrature
 * rules, and assigns chord-length parameters to a point sequence. The routines share no state and
 * do not call one another; results go back through reference arguments, which are resized here.
 * Basis evaluation finds the knot span first, builds a triangular table of values and knot
 * differences, then derives every derivative order from that table.
 */
#include "NqNurbsHelper.h"

#include <algorithm>

NqNurbsHelper::NqNurbsHelper() = default;
NqNurbsHelper::~NqNurbsHelper() = default;
NqNurbsHelper::NqNurbsHelper(const NqNurbsHelper&) {}
NqNurbsHelper& NqNurbsHelper::operator=(const NqNurbsHelper&) { return *this; }

// On return ders[k][r] is the k-th derivative at u of basis function span - p + r. The table reads
// knots span + 1 - p through span + p, so those indices must exist.
void NqNurbsHelper::GetBasisFunctionValue(const NqKnotVec& knotVec, int p, int n, double u,
                                          std::vector<std::vector<double>>& ders, int& span)
{
    const std::vector<double>& U = knotVec.GetKnots();
    span = knotVec.FindSpan(p, u);
    // Derivatives above order p vanish, so ders gets at most p + 1 rows even when more are
    // requested.
    n = std::min(n, p);
    ders.assign(n + 1, std::vector<double>(p + 1, 0.0));

    // ndu holds the basis values (upper triangle with the diagonal) and the knot
    // differences (lower triangle).
    std::vector<std::vector<double>> ndu(p + 1, std::vector<double>(p + 1, 0.0));
    std::vector<double> left(p + 1, 0.0), right(p + 1, 0.0);
    ndu[0][0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0.0;
        // Raises the degree from j - 1 to j. Each quotient temp feeds two neighbouring functions,
        // and saved carries the left share to the next one. With p = 1, knots 0 and 1 around u =
        // 0.25, the values become 0.75 and 0.25. The divisor is a knot difference enclosing the
        // span, so the span must have nonzero length.
        for (int r = 0; r < j; ++r) {
            ndu[j][r] = right[r + 1] + left[j - r];
            const double temp = ndu[r][j - 1] / ndu[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int j = 0; j <= p; ++j)
        ders[0][j] = ndu[j][p];

    // Two alternating rows suffice because order k needs only the coefficients of order k - 1.
    std::vector<std::vector<double>> a(2, std::vector<double>(p + 1, 0.0));
    for (int r = 0; r <= p; ++r) {
        int s1 = 0, s2 = 1;
        // Must be reset for each function, since the row swapping can overwrite it.
        a[0][0] = 1.0;
        for (int k = 1; k <= n; ++k) {
            double d = 0.0;
            const int rk = r - k, pk = p - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
                d = a[s2][0] * ndu[rk][pk];
            }
            // The bounds keep rk + j within 0..pk, the functions that exist at the reduced degree.
            // For p = 3, r = 0, k = 2 they give 2..1, so only the final term below contributes.
            const int j1 = (rk >= -1) ? 1 : -rk;
            const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
                d += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
                d += a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = d;
            std::swap(s1, s2);
        }
    }
    // Applies the factor p!/(p - k)! left out above; for p = 3 the orders are scaled by 3, 6 and
    // 6.
    double factor = p;
    for (int k = 1; k <= n; ++k) {
        for (int j = 0; j <= p; ++j)
            ders[k][j] *= factor;
        factor *= (p - k);
    }
}

namespace {
// Gauss-Legendre nodes and weights on [-1, 1], rounded to 12 significant digits.
struct GaussRule {
    // Number of leading entries in use; the rest of both arrays is zero.
    int count;
    double nodes[11];
    double weights[11];
};

const GaussRule kGaussRules[] = {
    {2, {-0.57735026919, 0.57735026919}, {1.0, 1.0}},
    {3, {-0.774596669241, 0.0, 0.774596669241}, {0.555555555556, 0.888888888889, 0.555555555556}},
    {4,
     {-0.861136311594, -0.339981043585, 0.339981043585, 0.861136311594},
     {0.347854845137, 0.652145154863, 0.652145154863, 0.347854845137}},
    {5,
     {-0.906179845939, -0.538469310106, 0.0, 0.538469310106, 0.906179845939},
     {0.236926885056, 0.478628670499, 0.568888888889, 0.478628670499, 0.236926885056}},
    {6,
     {-0.932469514203, -0.661209386466, -0.238619186083, 0.238619186083, 0.661209386466, 0.932469514203},
     {0.171324492379, 0.360761573048, 0.467913934573, 0.467913934573, 0.360761573048, 0.171324492379}},
    {7,
     {-0.949107912343, -0.741531185599, -0.405845151377, 0.0, 0.405845151377, 0.741531185599,
      0.949107912343},
     {0.129484966169, 0.279705391489, 0.381830050505, 0.417959183673, 0.381830050505, 0.279705391489,
      0.129484966169}},
    {8,
     {-0.960289856498, -0.796666477414, -0.525532409916, -0.183434642496, 0.183434642496, 0.525532409916,
      0.796666477414, 0.960289856498},
     {0.10122853629, 0.222381034453, 0.313706645878, 0.362683783378, 0.362683783378, 0.313706645878,
      0.222381034453, 0.10122853629}},
    {9,
     {-0.968160239508, -0.836031107327, -0.613371432701, -0.324253423404, 0.0, 0.324253423404,
      0.613371432701, 0.836031107327, 0.968160239508},
     {0.0812743883616, 0.180648160695, 0.260610696403, 0.31234707704, 0.330239355001, 0.31234707704,
      0.260610696403, 0.180648160695, 0.0812743883616}},
    {10,
     {-0.973906528517, -0.865063366689, -0.679409568299, -0.433395394129, -0.148874338982,
      0.148874338982, 0.433395394129, 0.679409568299, 0.865063366689, 0.973906528517},
     {0.0666713443087, 0.149451349151, 0.219086362516, 0.26926671931, 0.295524224715, 0.295524224715,
      0.26926671931, 0.219086362516, 0.149451349151, 0.0666713443087}},
    {11,
     {-0.978228658146, -0.887062599768, -0.730152005574, -0.519096129207, -0.269543155952, 0.0,
      0.269543155952, 0.519096129207, 0.730152005574, 0.887062599768, 0.978228658146},
     {0.0556685671162, 0.125580369465, 0.186290210928, 0.233193764592, 0.26280454451, 0.272925086778,
      0.26280454451, 0.233193764592, 0.186290210928, 0.125580369465, 0.0556685671162}},
};
} // namespace

void NqNurbsHelper::GetGaussWeightsAndKnots(int p, std::vector<double>& nodes, std::vector<double>& weights)
{
    // A rule with c points integrates polynomials up to degree 2c - 1 exactly, so p / 2 + 1 points
    // cover degree p: p = 4 gives 3 points, exact to degree 5. The minimum is 2 points, and the
    // table reaches p = 21.
    const int count = p < 4 ? 2 : p / 2 + 1;
    nodes.resize(count);
    weights.resize(count);
    for (const GaussRule& rule : kGaussRules)
        if (rule.count == count) {
            std::copy(rule.nodes, rule.nodes + count, nodes.begin());
            std::copy(rule.weights, rule.weights + count, weights.begin());
            return;
        }
}

void NqNurbsHelper::Parameterize(const std::vector<NqPoint>& points, bool closed, std::vector<double>& params)
{
    const int m = static_cast<int>(points.size());
    // A closed sequence adds the chord from the last point back to the first, so it yields m + 1
    // parameters instead of m.
    const int chords = closed ? m : m - 1;
    if (chords < 1) {
        params.assign(m > 0 ? 1 : 0, 0.0);
        return;
    }
    std::vector<double> lengths(chords);
    double total = 0.0;
    for (int i = 0; i < chords; ++i) {
        lengths[i] = points[i].DistanceToPoint(points[(i + 1) % m]);
        total += lengths[i];
    }
    params.resize(chords + 1);
    params[0] = 0.0;
    // Points at 0, 1 and 4 on a line give 0, 0.25, 1. If all points coincide, uniform steps avoid
    // dividing by zero.
    for (int i = 0; i + 1 < chords; ++i)
        params[i + 1] = params[i] + (total > 0.0 ? lengths[i] / total : 1.0 / chords);
    // Set directly so that rounding in the running sum cannot move the end off 1.
    params[chords] = 1.0;
}
