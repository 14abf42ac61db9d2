/*
 * Turns points or mesh vertices into a centre and three perpendicular axes. The wrapper overloads
 * gather coordinates into three float arrays for PCA::Compute, which centres them, forms the 3 x 3
 * scatter matrix and hands it to jacobi, then sort. That order matters: jacobi leaves the
 * eigenvalues in no set order, and sort moves the eigenvector columns along with them before the
 * axes are read.
 */
#include "surface/PCA.h"
#include "mesh/Mesh.h"
#include <QtGlobal>
#include <cmath>
#include <utility>

using core::Point3;

PCA::Matrix::Matrix(int rows, int cols, double value)
    : m_rows(rows), m_cols(cols), m_values(size_t(rows) * size_t(cols), value)
{
}

bool PCA::Compute(const float *x, const float *y, const float *z, int n, Point3<float> &centre,
                  Point3<float> &axis1, Point3<float> &axis2, Point3<float> &axis3) const
{
    if (n < 3) {
        qDebug("PCA::Compute, Error: n<3.");
        return false;
    }
    float sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sz += z[i];
    }
    centre = Point3<float>(sx / float(n), sy / float(n), sz / float(n));

    // T is the transpose of B, so T * B below is the scatter matrix. Leaving out a division by n
    // scales the eigenvalues but does not turn the axes.
    Matrix B(n, 3, 0.0), T(3, n, 0.0);
    for (int i = 0; i < n; ++i) {
        const float c[3] = {x[i] - centre.x(), y[i] - centre.y(), z[i] - centre.z()};
        for (int j = 0; j < 3; ++j) {
            B[i][j] = double(c[j]);
            T[j][i] = double(c[j]);
        }
    }
    float M[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            float sum = 0;
            for (int i = 0; i < n; ++i)
                sum = float(double(sum) + T[j][i] * B[i][k]);
            M[j][k] = sum;
        }
    // No entry of a scatter matrix exceeds the largest diagonal one in magnitude, so dividing by
    // it brings A to about -1 to 1. For x = 0, 2, 4 with y = z = 0, M[0][0] is 8 and A[0][0]
    // becomes 1.
    float s = std::fabs(M[0][0]);
    if (std::fabs(M[1][1]) > s)
        s = std::fabs(M[1][1]);
    if (std::fabs(M[2][2]) > s)
        s = std::fabs(M[2][2]);
    Matrix A(3, 3, 0.0);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            A[j][k] = double(M[j][k] / s);

    Vector d(3, 0.0);
    Matrix V(3, 3, 0.0);
    jacobi(A, d, V);
    sort(d, V);
    axis1 = Point3<float>(float(V[0][0]), float(V[1][0]), float(V[2][0]));
    axis2 = Point3<float>(float(V[0][1]), float(V[1][1]), float(V[2][1]));
    axis3 = Point3<float>(float(V[0][2]), float(V[1][2]), float(V[2][2]));
    return true;
}

// Each rotation zeroes one entry above the diagonal and is applied to v too, whose columns build
// up into the eigenvectors. b holds the diagonal as of the start of a sweep, z the changes during
// it. Ends once those entries sum to exactly zero, or without notice after 50 sweeps.
void PCA::jacobi(Matrix &a, Vector &d, Matrix &v)
{
    const int n = a.rows();
    Vector b(n), z(n);
    for (int p = 0; p < n; ++p) {
        for (int q = 0; q < n; ++q)
            v[p][q] = (p == q) ? 1.0 : 0.0;
        b[p] = d[p] = a[p][p];
        z[p] = 0.0;
    }
    // With tau = s / (1 + c) these equal c*g - s*h and c*h + s*g, written as corrections to g and
    // h to lose less to rounding.
    auto rotate = [](Matrix &m, int i, int j, int k, int l, double s, double tau) {
        const double g = m[i][j], h = m[k][l];
        m[i][j] = g - s * (h + g * tau);
        m[k][l] = h + s * (g - h * tau);
    };
    int rotations = 0;
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q)
                sm += std::fabs(a[p][q]);
        if (sm == 0.0)
            return;
        // The first three sweeps pass over small entries: with n = 3 and sm = 0.9 the limit is
        // 0.02.
        const double tresh = (sweep < 4) ? 0.2 * sm / (n * n) : 0.0;
        for (int p = 0; p < n - 1; ++p) {
            for (int q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0;
                    continue;
                }
                // The negated test skips NaN as well, and keeps a zero entry out of the division
                // below.
                if (!(std::fabs(a[p][q]) > tresh))
                    continue;
                double h = d[q] - d[p];
                double t;
                // For a huge h, theta squared could overflow, so t takes its limit a[p][q] / h.
                // Otherwise t is the smaller root of t*t + 2*theta*t = 1, a turn of at most 45
                // degrees. With both d at 2 and a[p][q] = 1, theta is 0, t is 1 and d becomes 1
                // and 3.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = a[p][q] / h;
                } else {
                    const double theta = 0.5 * h / a[p][q];
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0)
                        t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c, tau = s / (1.0 + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                a[p][q] = 0.0;
                // Three loops keep every index pair above the diagonal, the only part of a that is
                // kept up to date. For n = 3 just one of them runs, once.
                for (int j = 0; j < p; ++j)
                    rotate(a, j, p, j, q, s, tau);
                for (int j = p + 1; j < q; ++j)
                    rotate(a, p, j, j, q, s, tau);
                for (int j = q + 1; j < n; ++j)
                    rotate(a, p, j, q, j, s, tau);
                for (int j = 0; j < n; ++j)
                    rotate(v, j, p, j, q, s, tau);
                ++rotations;
            }
        }
        // Restarting d from b plus the sweep's summed changes keeps rounding from piling up.
        for (int p = 0; p < n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    (void)rotations;
}

void PCA::sort(Vector &d, Matrix &v)
{
    const int n = d.size();
    for (int i = 0; i < n - 1; ++i) {
        int k = i;
        double p = d[i];
        // Of equal values the last wins: d = 1, 0, 0 swaps columns 1 and 2.
        for (int j = i + 1; j < n; ++j)
            if (d[j] >= p) {
                k = j;
                p = d[j];
            }
        if (k != i) {
            d[k] = d[i];
            d[i] = p;
            for (int j = 0; j < n; ++j)
                std::swap(v[j][i], v[j][k]);
        }
    }
}

namespace {

bool computeFrom(const std::vector<float> &x, const std::vector<float> &y, const std::vector<float> &z,
                 PCAResult &result)
{
    return PCA().Compute(x.data(), y.data(), z.data(), int(x.size()), result.center, result.axis1, result.axis2,
                         result.axis3);
}

// Adds to the end, so several meshes build up one cloud.
void append(core::Mesh &mesh, std::vector<float> &x, std::vector<float> &y, std::vector<float> &z)
{
    for (const auto &v : mesh.getVertexList()) {
        const Point3<float> &p = v.P();
        x.push_back(p.x());
        y.push_back(p.y());
        z.push_back(p.z());
    }
}

} // namespace

bool PCAWrapper::Compute(const std::vector<Point3<float>> &veclist, PCAResult &result)
{
    if (veclist.size() < 3) {
        qDebug("PCAWrapper::Compute, Error: veclist.size < 3.");
        return false;
    }
    std::vector<float> x, y, z;
    x.reserve(veclist.size());
    y.reserve(veclist.size());
    z.reserve(veclist.size());
    for (const auto &p : veclist) {
        x.push_back(p.x());
        y.push_back(p.y());
        z.push_back(p.z());
    }
    return computeFrom(x, y, z, result);
}

bool PCAWrapper::Compute(core::Mesh *mesh, PCAResult &result)
{
    if (!mesh || mesh->getVertexList().size() < 3) {
        qDebug("PCAWrapper::Compute, Error: veclist.size < 3.");
        return false;
    }
    std::vector<float> x, y, z;
    const size_t n = mesh->getVertexList().size();
    x.reserve(n);
    y.reserve(n);
    z.reserve(n);
    append(*mesh, x, y, z);
    return computeFrom(x, y, z, result);
}

bool PCAWrapper::Compute(const std::vector<core::Mesh *> &meshes, PCAResult &result)
{
    size_t n = 0;
    for (core::Mesh *m : meshes)
        if (m)
            n += m->getVertexList().size();
    // The limit is on the total: three meshes of one vertex each are enough.
    if (n < 3)
        return false;
    std::vector<float> x, y, z;
    x.reserve(n);
    y.reserve(n);
    z.reserve(n);
    for (core::Mesh *m : meshes)
        if (m)
            append(*m, x, y, z);
    return computeFrom(x, y, z, result);
}
