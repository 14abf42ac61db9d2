#pragma once

// Textbook B-spline evaluation written independently of the library, for
// checking it: the Cox-de Boor recursion for basis functions and their
// derivatives, and de Boor's algorithm for curve points.

#include "NqPoint.h"

#include <cstddef>
#include <vector>

namespace reference {

// N(i, p) at u by the recursion; 0/0 terms count as 0. The last span is closed
// at the end of the knot range so that N(n-1, p)(U.back()) = 1.
inline double basis(const std::vector<double>& U, int i, int p, double u)
{
    if (p == 0) {
        if (U[i] <= u && u < U[i + 1])
            return 1.0;
        const int last = static_cast<int>(U.size()) - 1;
        if (u == U[last] && U[i] < U[i + 1] && U[i + 1] == U[last])
            return 1.0;
        return 0.0;
    }
    double r = 0.0;
    const double d1 = U[i + p] - U[i];
    const double d2 = U[i + p + 1] - U[i + 1];
    if (d1 > 0.0)
        r += (u - U[i]) / d1 * basis(U, i, p - 1, u);
    if (d2 > 0.0)
        r += (U[i + p + 1] - u) / d2 * basis(U, i + 1, p - 1, u);
    return r;
}

// k-th derivative of N(i, p) at u.
inline double basisDerivative(const std::vector<double>& U, int i, int p, int k, double u)
{
    if (k == 0)
        return basis(U, i, p, u);
    if (p == 0)
        return 0.0;
    double r = 0.0;
    const double d1 = U[i + p] - U[i];
    const double d2 = U[i + p + 1] - U[i + 1];
    if (d1 > 0.0)
        r += p / d1 * basisDerivative(U, i, p - 1, k - 1, u);
    if (d2 > 0.0)
        r -= p / d2 * basisDerivative(U, i + 1, p - 1, k - 1, u);
    return r;
}

// de Boor's algorithm; the span is found by a linear scan.
inline NqVector deBoor(const std::vector<double>& U, const std::vector<NqPoint>& P, int p, double u)
{
    const int n = static_cast<int>(P.size());
    int k = p;
    while (k < n - 1 && !(u < U[k + 1]))
        ++k;
    std::vector<NqVector> d;
    for (int j = 0; j <= p; ++j)
        d.push_back(NqVector(P[k - p + j]));
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = k - p + j;
            const double den = U[i + p + 1 - r] - U[i];
            const double a = den > 0.0 ? (u - U[i]) / den : 0.0;
            d[j] = (1.0 - a) * d[j - 1] + a * d[j];
        }
    return d[p];
}

// Control points and knots of the derivative curve (degree p - 1).
inline void derivativeCurve(const std::vector<double>& U, const std::vector<NqPoint>& P, int p,
                            std::vector<double>& dU, std::vector<NqPoint>& dP)
{
    dP.clear();
    for (std::size_t i = 0; i + 1 < P.size(); ++i) {
        const double den = U[i + p + 1] - U[i + 1];
        const NqVector q = den > 0.0 ? (p / den) * (P[i + 1] - P[i]) : NqVector();
        dP.emplace_back(q.x, q.y, q.z);
    }
    dU.assign(U.begin() + 1, U.end() - 1);
}

} // namespace reference
