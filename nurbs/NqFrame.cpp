/*
 * Builds coordinate frames from two directions or from the spread of a point cloud, and computes
 * the transform between two of them. SetFrame derives z from x and y, and both the axis
 * constructor and CreateByPCA go through it. Transform instead moves the three stored axes
 * directly, so z then depends on the matrix. Since y need not be perpendicular to x, code using
 * the axes cannot assume an orthogonal basis.
 */
#include "NqFrame.h"

#include <cmath>
#include <utility>

NqFrame::NqFrame() = default;

NqFrame::NqFrame(const NqPoint& origin, const NqVector& x, const NqVector& y)
{
    m_origin = origin;
    SetFrame(x, y);
}

NqFrame::~NqFrame() = default;

NqFrame& NqFrame::operator=(const NqFrame& other)
{
    if (this != &other) {
        m_origin = other.m_origin;
        m_x = other.m_x;
        m_y = other.m_y;
        m_z = other.m_z;
    }
    return *this;
}

bool NqFrame::operator==(const NqFrame& other) const
{
    if (this == &other)
        return true;
    return m_origin == other.m_origin && m_x == other.m_x && m_y == other.m_y && m_z == other.m_z;
}

void NqFrame::SetFrame(const NqVector& x, const NqVector& y)
{
    m_x = x;
    m_x.Normalize();
    m_y = y;
    m_y.Normalize();
    // Parallel x and y give a zero cross product, which is what IsValid detects.
    m_z = m_x * m_y;
    m_z.Normalize();
}

void NqFrame::Transform(const NqMatrix& m)
{
    m_origin = m * m_origin;
    m_x = m * m_x;
    m_y = m * m_y;
    m_z = m * m_z;
    m_x.Normalize();
    m_y.Normalize();
    m_z.Normalize();
}

namespace {
NqMatrix axesAsColumns(const NqFrame& f)
{
    NqMatrix a(3, 3);
    const NqVector* axes[3] = {&f.DirX(), &f.DirY(), &f.DirZ()};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            a[r][c] = (*axes[c])[r];
    return a;
}
} // namespace

NqMatrix NqFrame::GetTransformToNewFrame(const NqFrame& target) const
{
    // A full inverse is needed because skewed axes rule out a plain transpose.
    NqMatrix a = axesAsColumns(*this);
    if (!a.Inverse())
        return NqMatrix();
    const NqMatrix r = axesAsColumns(target) * a;
    // Makes the old origin land on the new one: with equal axes, origins (1,0,0) and (0,0,5) give
    // t = (-1,0,5).
    const NqVector t = NqVector(target.m_origin) - r * NqVector(m_origin);
    NqMatrix out(4, 4);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i][j] = r[i][j];
        out[i][3] = t[i];
    }
    out[3][3] = 1.0;
    return out;
}

NqFrame* NqFrame::CreateByPCA(const std::vector<NqPoint>& points, bool sortAxes)
{
    const size_t n = points.size();
    if (n < 3)
        return nullptr;
    double cx = 0.0, cy = 0.0, cz = 0.0;
    for (const NqPoint& p : points) {
        cx += p.x;
        cy += p.y;
        cz += p.z;
    }
    const NqPoint c(cx / n, cy / n, cz / n);

    NqMatrix cov(3, 3);
    for (const NqPoint& p : points) {
        const NqVector d = p - c;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                cov[i][j] += d[i] * d[j];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            cov[i][j] /= static_cast<double>(n);
            // The sums fill the upper triangle; mirroring them supplies the symmetric matrix that
            // the Jacobi method requires.
            cov[j][i] = cov[i][j];
        }

    double values[3];
    NqMatrix vectors(3, 3);
    if (!cov.JacobiEigen(values, vectors))
        return nullptr;

    std::pair<double, NqVector> axes[3];
    // Eigenvectors are read from the columns of vectors, matching values by index.
    for (int k = 0; k < 3; ++k)
        axes[k] = {values[k], NqVector(vectors[0][k], vectors[1][k], vectors[2][k])};
    if (sortAxes) {
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (std::fabs(axes[j].first) < std::fabs(axes[i].first))
                    std::swap(axes[i], axes[j]);
    }
    // The third eigenvector is dropped: z is recomputed as a cross product, which keeps the frame
    // right-handed.
    return new NqFrame(c, axes[0].second, axes[1].second);
}
