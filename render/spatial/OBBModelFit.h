#pragma once
// Volume fitting shared by the OBB hierarchies: a 3 x 3 symmetric eigen solver, the choice of the
// node axes from the eigenvalues and the fit of an oriented box and a swept-sphere rectangle.
#include "mesh/HugePages.h"
#include <cmath>
#include <vector>

namespace core {
namespace obbfit {

// One point added to the sums of the covariance: its coordinates, and the six products of the
// upper triangle (x x, x y, x z, y y, y z, z z), in that order.
template <typename T>
inline void addMoments(T x, T y, T z, T s1[3], T s2[6])
{
    s1[0] += x;
    s1[1] += y;
    s1[2] += z;
    s2[0] += x * x;
    s2[1] += x * y;
    s2[2] += x * z;
    s2[3] += y * y;
    s2[4] += y * z;
    s2[5] += z * z;
}

// One Jacobi rotation of the pair (p, q), with the indices fixed at compile time so that the
// matrix, the vectors and the sums stay in registers.
template <int p, int q, typename T>
inline void jacobiRotate(T a[3][3], T V[3][3], T d[3], T z[3], int sweep, T threshold)
{
    const T g = T(100) * std::fabs(a[p][q]);
    if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
        a[p][q] = 0;
        return;
    }
    if (!(std::fabs(a[p][q]) > threshold))
        return;
    T h = d[q] - d[p];
    T t;
    if (std::fabs(h) + g == std::fabs(h)) {
        t = a[p][q] / h;
    } else {
        const double theta = 0.5 * double(h) / double(a[p][q]);
        t = T(1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0)));
        if (theta < 0)
            t = -t;
    }
    const T c = T(1) / std::sqrt(t * t + T(1));
    const T s = t * c;
    const T tau = s / (T(1) + c);
    h = t * a[p][q];
    z[p] -= h;
    z[q] += h;
    d[p] -= h;
    d[q] += h;
    a[p][q] = 0;
    auto rotate = [s, tau](T &e, T &f) {
        const T ee = e, ff = f;
        e = ee - s * (ff + ee * tau);
        f = ff + s * (ee - ff * tau);
    };
    for (int j = 0; j < p; ++j)
        rotate(a[j][p], a[j][q]);
    for (int j = p + 1; j < q; ++j)
        rotate(a[p][j], a[j][q]);
    for (int j = q + 1; j < 3; ++j)
        rotate(a[p][j], a[q][j]);
    for (int j = 0; j < 3; ++j)
        rotate(V[j][p], V[j][q]);
}

// Cyclic Jacobi rotations on the upper triangle of the symmetric matrix a, which is overwritten.
// V (eigenvectors as columns, column k belongs to d[k]) and d always hold the current estimate;
// the result says whether the off-diagonal part reached exactly zero within 50 sweeps.
template <typename T>
bool jacobiEigen3(T a[3][3], T V[3][3], T d[3])
{
    // Local copies, written back at the end: the outputs could alias the matrix.
    T A[3][3], E[3][3], D[3], b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            A[i][j] = a[i][j];
            E[i][j] = i == j ? T(1) : T(0);
        }
        b[i] = D[i] = A[i][i];
    }
    bool converged = false;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const T sm = std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[1][2]);
        if (sm == T(0)) {
            converged = true;
            break;
        }
        const T threshold = sweep < 3 ? T(0.2) * sm / T(9) : T(0);
        jacobiRotate<0, 1>(A, E, D, z, sweep, threshold);
        jacobiRotate<0, 2>(A, E, D, z, sweep, threshold);
        jacobiRotate<1, 2>(A, E, D, z, sweep, threshold);
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            D[i] = b[i];
            z[i] = 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            a[i][j] = A[i][j];
            V[i][j] = E[i][j];
        }
        d[i] = D[i];
    }
    return converged;
}

// The node rotation: column 0 the eigenvector of the largest eigenvalue, column 1 the middle
// one, column 2 their cross product.
template <typename T>
void orderAxes(const T s[3], const T E[3][3], T R[3][3])
{
    int max = s[0] <= s[1] ? 1 : 0;
    const int min = 1 - max;
    int mid;
    if (s[2] < s[min]) {
        mid = min;
    } else if (s[2] > s[max]) {
        mid = max;
        max = 2;
    } else {
        mid = 2;
    }
    for (int i = 0; i < 3; ++i) {
        R[i][0] = E[i][max];
        R[i][1] = E[i][mid];
    }
    R[0][2] = R[1][0] * R[2][1] - R[2][0] * R[1][1];
    R[1][2] = R[2][0] * R[0][1] - R[0][0] * R[2][1];
    R[2][2] = R[0][0] * R[1][1] - R[1][0] * R[0][1];
}

template <typename T>
struct FittedVolumes
{
    T boxCenter[3];
    T boxHalf[3];
    T rectCorner[3];
    T rectSize[2];
    T radius;
};

// Fits both volumes in the frame R (columns are the axes) to count points given as x, y, z
// triples in the model frame (of T or of a narrower type In, widened as read). No points give
// empty volumes at the origin. proj is scratch for the projected points; a build passes one
// buffer to all its nodes.
template <typename T, typename In>
void fitVolumes(const T R[3][3], const In *points, int count, FittedVolumes<T> &out, std::vector<T> &proj)
{
    out = FittedVolumes<T>{};
    if (count <= 0)
        return;
    if (proj.size() < size_t(count) * 3)
        resizeAdvised(proj, size_t(count) * 3);
    // Everything the passes carry is a local, kept in registers: the projections written
    // through proj could alias R or arrays of bounds, which would be read again at every point.
    const T r00 = R[0][0], r01 = R[0][1], r02 = R[0][2], r10 = R[1][0], r11 = R[1][1], r12 = R[1][2],
            r20 = R[2][0], r21 = R[2][1], r22 = R[2][2];
    T *const P = proj.data();

    // The projections and their extremes in one pass. A value below the minimum is never above
    // the maximum, so both are kept without the else; selects instead of branches, which small
    // nodes mispredict.
    T lo0 = 0, lo1 = 0, lo2 = 0, hi0 = 0, hi1 = 0, hi2 = 0;
    int lo0At = 0, lo1At = 0, lo2At = 0, hi0At = 0, hi1At = 0, hi2At = 0;
    for (int i = 0; i < count; ++i) {
        const T v[3] = {T(points[3 * i]), T(points[3 * i + 1]), T(points[3 * i + 2])};
        const T x = r00 * v[0] + r10 * v[1] + r20 * v[2];
        const T y = r01 * v[0] + r11 * v[1] + r21 * v[2];
        const T z = r02 * v[0] + r12 * v[1] + r22 * v[2];
        T *p = P + size_t(i) * 3;
        p[0] = x;
        p[1] = y;
        p[2] = z;
        if (i == 0) {
            lo0 = hi0 = x;
            lo1 = hi1 = y;
            lo2 = hi2 = z;
            continue;
        }
        auto keep = [i](T c, T &lo, int &loAt, T &hi, int &hiAt) {
            const bool below = c < lo, above = c > hi;
            lo = below ? c : lo;
            loAt = below ? i : loAt;
            hi = above ? c : hi;
            hiAt = above ? i : hiAt;
        };
        keep(x, lo0, lo0At, hi0, hi0At);
        keep(y, lo1, lo1At, hi1, hi1At);
        keep(z, lo2, lo2At, hi2, hi2At);
    }
    const T mid[3] = {(hi0 + lo0) / T(2), (hi1 + lo1) / T(2), (hi2 + lo2) / T(2)};
    out.boxHalf[0] = (hi0 - lo0) / T(2);
    out.boxHalf[1] = (hi1 - lo1) / T(2);
    out.boxHalf[2] = (hi2 - lo2) / T(2);
    for (int i = 0; i < 3; ++i)
        out.boxCenter[i] = R[i][0] * mid[0] + R[i][1] * mid[1] + R[i][2] * mid[2];

    const T r = (hi2 - lo2) / T(2);
    const T cz = (hi2 + lo2) / T(2);
    const T rs = r * r;
    auto w = [P, cz, rs](int i) {
        const T dz = P[size_t(i) * 3 + 2] - cz;
        const T v = rs - dz * dz;
        return std::sqrt(v > T(0) ? v : T(0));
    };
    T minx = P[size_t(lo0At) * 3] + w(lo0At), maxx = P[size_t(hi0At) * 3] - w(hi0At);
    T miny = P[size_t(lo1At) * 3 + 1] + w(lo1At), maxy = P[size_t(hi1At) * 3 + 1] - w(hi1At);
    // Both axes in one pass. w >= 0, so x + w < minx only where x < minx (and x - w > maxx only
    // where x > maxx): testing the sum alone keeps every bound and spares the branches.
    for (int i = 0; i < count; ++i) {
        const T wi = w(i);
        const T x = P[size_t(i) * 3], y = P[size_t(i) * 3 + 1];
        minx = x + wi < minx ? x + wi : minx;
        maxx = x - wi > maxx ? x - wi : maxx;
        miny = y + wi < miny ? y + wi : miny;
        maxy = y - wi > maxy ? y - wi : maxy;
    }

    // Grow the rectangle diagonally where a point sticks out beyond a corner.
    const T a = T(std::sqrt(0.5));
    for (int i = 0; i < count; ++i) {
        const T x = P[size_t(i) * 3], y = P[size_t(i) * 3 + 1], z = P[size_t(i) * 3 + 2];
        T sx, sy;
        if (x > maxx)
            sx = 1;
        else if (x < minx)
            sx = -1;
        else
            continue;
        if (y > maxy)
            sy = 1;
        else if (y < miny)
            sy = -1;
        else
            continue;
        const T dx = x - (sx > 0 ? maxx : minx), dy = y - (sy > 0 ? maxy : miny);
        T u = sx * a * dx + sy * a * dy;
        const T ex = sx * a * u - dx, ey = sy * a * u - dy, ez = cz - z;
        const T t = ex * ex + ey * ey + ez * ez;
        const T v = rs - t;
        u -= std::sqrt(v > T(0) ? v : T(0));
        if (u > T(0)) {
            const T gx = sx * a * u, gy = sy * a * u;
            if (sx > 0)
                maxx += gx;
            else
                minx += gx;
            if (sy > 0)
                maxy += gy;
            else
                miny += gy;
        }
    }

    out.radius = r;
    for (int i = 0; i < 3; ++i)
        out.rectCorner[i] = R[i][0] * minx + R[i][1] * miny + R[i][2] * cz;
    const T lenx = maxx - minx, leny = maxy - miny;
    out.rectSize[0] = lenx > T(0) ? lenx : T(0);
    out.rectSize[1] = leny > T(0) ? leny : T(0);
}

template <typename T, typename In>
void fitVolumes(const T R[3][3], const In *points, int count, FittedVolumes<T> &out)
{
    std::vector<T> proj;
    fitVolumes(R, points, count, out, proj);
}

} // namespace obbfit
} // namespace core
