#pragma once
// Volume fitting shared by the OBB hierarchies: a 3 x 3 symmetric eigen solver, the choice of the
// node axes from the eigenvalues and the fit of an oriented box and a swept-sphere rectangle.
#include "mesh/HugePages.h"
#include <cmath>
#include <vector>

namespace core {
namespace obbfit {

// Cyclic Jacobi rotations on the upper triangle of the symmetric matrix a, which is overwritten.
// V (eigenvectors as columns, column k belongs to d[k]) and d always hold the current estimate;
// the result says whether the off-diagonal part reached exactly zero within 50 sweeps.
template <typename T>
bool jacobiEigen3(T a[3][3], T V[3][3], T d[3])
{
    T b[3], z[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            V[i][j] = i == j ? T(1) : T(0);
        b[i] = d[i] = a[i][i];
    }
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const T sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sm == T(0))
            return true;
        const T threshold = sweep < 3 ? T(0.2) * sm / T(9) : T(0);
        for (const auto &pq : pairs) {
            const int p = pq[0], q = pq[1];
            const T g = T(100) * std::fabs(a[p][q]);
            if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                a[p][q] = 0;
                continue;
            }
            if (!(std::fabs(a[p][q]) > threshold))
                continue;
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
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0;
        }
    }
    return false;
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
// triples in the model frame. No points give empty volumes at the origin. proj is scratch for
// the projected points; a build passes one buffer to all its nodes.
template <typename T>
void fitVolumes(const T R[3][3], const T *points, int count, FittedVolumes<T> &out, std::vector<T> &proj)
{
    out = FittedVolumes<T>{};
    if (count <= 0)
        return;
    if (proj.size() < size_t(count) * 3)
        resizeAdvised(proj, size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        const T *v = points + 3 * i;
        for (int k = 0; k < 3; ++k)
            proj[size_t(i) * 3 + k] = R[0][k] * v[0] + R[1][k] * v[1] + R[2][k] * v[2];
    }
    auto P = [&proj](int i, int k) { return proj[size_t(i) * 3 + k]; };

    T lo[3], hi[3];
    int loAt[3], hiAt[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = hi[k] = P(0, k);
        loAt[k] = hiAt[k] = 0;
    }
    // A value below the minimum is never above the maximum, so both are kept without the else;
    // selects instead of branches, which small nodes mispredict.
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            const T x = P(i, k);
            const bool below = x < lo[k], above = x > hi[k];
            lo[k] = below ? x : lo[k];
            loAt[k] = below ? i : loAt[k];
            hi[k] = above ? x : hi[k];
            hiAt[k] = above ? i : hiAt[k];
        }
    T mid[3];
    for (int k = 0; k < 3; ++k) {
        mid[k] = (hi[k] + lo[k]) / T(2);
        out.boxHalf[k] = (hi[k] - lo[k]) / T(2);
    }
    for (int i = 0; i < 3; ++i)
        out.boxCenter[i] = R[i][0] * mid[0] + R[i][1] * mid[1] + R[i][2] * mid[2];

    const T r = (hi[2] - lo[2]) / T(2);
    const T cz = (hi[2] + lo[2]) / T(2);
    const T rs = r * r;
    auto w = [&](int i) {
        const T dz = P(i, 2) - cz;
        const T v = rs - dz * dz;
        return std::sqrt(v > T(0) ? v : T(0));
    };
    T rmin[2], rmax[2];
    for (int k = 0; k < 2; ++k) {
        rmin[k] = P(loAt[k], k) + w(loAt[k]);
        rmax[k] = P(hiAt[k], k) - w(hiAt[k]);
    }
    // Both axes in one pass. w >= 0, so x + w < rmin only where x < rmin (and x - w > rmax only
    // where x > rmax): testing the sum alone keeps every bound and spares the branches.
    for (int i = 0; i < count; ++i) {
        const T wi = w(i);
        for (int k = 0; k < 2; ++k) {
            const T x = P(i, k);
            const T inner = x + wi, outer = x - wi;
            rmin[k] = inner < rmin[k] ? inner : rmin[k];
            rmax[k] = outer > rmax[k] ? outer : rmax[k];
        }
    }

    // Grow the rectangle diagonally where a point sticks out beyond a corner.
    const T a = T(std::sqrt(0.5));
    for (int i = 0; i < count; ++i) {
        const T x = P(i, 0), y = P(i, 1), z = P(i, 2);
        T *bx = nullptr, *by = nullptr;
        T sx = 0, sy = 0;
        if (x > rmax[0]) {
            bx = &rmax[0];
            sx = 1;
        } else if (x < rmin[0]) {
            bx = &rmin[0];
            sx = -1;
        }
        if (!bx)
            continue;
        if (y > rmax[1]) {
            by = &rmax[1];
            sy = 1;
        } else if (y < rmin[1]) {
            by = &rmin[1];
            sy = -1;
        }
        if (!by)
            continue;
        const T dx = x - *bx, dy = y - *by;
        T u = sx * a * dx + sy * a * dy;
        const T ex = sx * a * u - dx, ey = sy * a * u - dy, ez = cz - z;
        const T t = ex * ex + ey * ey + ez * ez;
        const T v = rs - t;
        u -= std::sqrt(v > T(0) ? v : T(0));
        if (u > T(0)) {
            *bx += sx * a * u;
            *by += sy * a * u;
        }
    }

    out.radius = r;
    for (int i = 0; i < 3; ++i)
        out.rectCorner[i] = R[i][0] * rmin[0] + R[i][1] * rmin[1] + R[i][2] * cz;
    for (int k = 0; k < 2; ++k) {
        const T len = rmax[k] - rmin[k];
        out.rectSize[k] = len > T(0) ? len : T(0);
    }
}

template <typename T>
void fitVolumes(const T R[3][3], const T *points, int count, FittedVolumes<T> &out)
{
    std::vector<T> proj;
    fitVolumes(R, points, count, out, proj);
}

} // namespace obbfit
} // namespace core
