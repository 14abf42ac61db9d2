/*
 * Keeps a plane as four numbers a, b, c, d, where a*x + b*y + c*z + d is positive above it, and
 * classifies shapes against it. The set overloads all end in the one taking four floats, which
 * also picks the two corners that the box test reads. The intersect methods return 1 for above, -1
 * for below and 0 for cut or touched boxes and spheres. True distances, as the sphere test and
 * projection need, require a normal of unit length.
 */
#include "scene/Plane.h"
#include "foundation/Notify.h"
#include "mesh/TFace.h"
#include <cmath>

namespace core {

namespace {
// Points on the plane count for neither side. Distances 2 and 0 give 1, 2 and -1 give 0, and 0 and
// 0 give -1, as does an empty list.
template <typename P>
int classifyDistances(const std::vector<P> &points, const Plane &plane)
{
    if (points.empty())
        return -1;
    int above = 0, below = 0;
    for (const P &p : points) {
        const auto d = plane.distance(p);
        if (d > 0)
            ++above;
        else if (d < 0)
            ++below;
    }
    if (above > 0)
        return below == 0 ? 1 : 0;
    return -1;
}
} // namespace

Plane::Plane() : m_fv{0, 0, 0, 0}, m_upperBBCorner(0), m_lowerBBCorner(0) {}

Plane::Plane(const Plane &other) : m_upperBBCorner(0), m_lowerBBCorner(0)
{
    set(other);
}

Plane::Plane(float a, float b, float c, float d)
{
    set(a, b, c, d);
}

Plane::Plane(const Point4<float> &v)
{
    set(v);
}

Plane::Plane(const Point4<double> &v)
{
    set(v);
}

Plane::Plane(const Point3<float> &normal, float d)
{
    set(normal, double(d));
}

Plane::Plane(const Point3<float> &normal, const Point3<float> &point)
{
    set(normal, point);
}

Plane::Plane(const Point3<float> &p1, const Point3<float> &p2, const Point3<float> &p3)
{
    set(p1, p2, p3);
}

Plane &Plane::operator=(const Plane &other)
{
    if (this != &other)
        set(other);
    return *this;
}

void Plane::set(const Plane &other)
{
    set(other.m_fv[0], other.m_fv[1], other.m_fv[2], other.m_fv[3]);
}

void Plane::set(float a, float b, float c, float d)
{
    m_fv[0] = a;
    m_fv[1] = b;
    m_fv[2] = c;
    m_fv[3] = d;
    calculateUpperLowerBBCorners();
}

void Plane::set(const Point4<float> &v)
{
    set(v[0], v[1], v[2], v[3]);
}

void Plane::set(const Point4<double> &v)
{
    set(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

void Plane::set(const Point3<float> &normal, double d)
{
    set(normal[0], normal[1], normal[2], float(d));
}

// The offset is chosen so that p gets distance 0: normal (0, 0, 1) through (5, 5, 2) gives -2.
void Plane::set(const Point3<float> &n, const Point3<float> &p)
{
    set(n[0], n[1], n[2], -(n[0] * p[0]) - n[1] * p[1] - n[2] * p[2]);
}

void Plane::set(const Point3<float> &p1, const Point3<float> &p2, const Point3<float> &p3)
{
    // The order of the points decides which side is above: (0, 0, 0), (1, 0, 0), (0, 1, 0) give
    // the normal (0, 0, 1), and the reverse order turns it around.
    Point3<float> n = (p2 - p1).cross(p3 - p2);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The length is twice the triangle's area. Points that coincide or lie in line give almost 0,
    // which has no usable direction, so the plane becomes all zeros.
    if (double(len) > 1e-6)
        n = Point3<float>(n[0] / len, n[1] / len, n[2] / len);
    else
        n = Point3<float>(0, 0, 0);
    set(n[0], n[1], n[2], -(p1[0] * n[0] + p1[1] * n[1] + p1[2] * n[2]));
}

bool Plane::operator==(const Plane &o) const
{
    return m_fv[0] == o.m_fv[0] && m_fv[1] == o.m_fv[1] && m_fv[2] == o.m_fv[2] &&
           m_fv[3] == o.m_fv[3];
}

bool Plane::operator<(const Plane &o) const
{
    for (int i = 0; i < 3; ++i) {
        if (m_fv[i] < o.m_fv[i])
            return true;
        if (m_fv[i] > o.m_fv[i])
            return false;
    }
    return m_fv[3] < o.m_fv[3];
}

bool Plane::isNaN() const
{
    for (float f : m_fv)
        if (!std::isfinite(f))
            return true;
    return false;
}

float Plane::distance(const Point3<float> &p) const
{
    return m_fv[0] * p[0] + m_fv[1] * p[1] + m_fv[2] * p[2] + m_fv[3];
}

double Plane::distance(const Point3<double> &p) const
{
    return double(m_fv[0]) * p[0] + double(m_fv[1]) * p[1] + double(m_fv[2]) * p[2] + double(m_fv[3]);
}

float Plane::dotProductNormal(const Point3<float> &p) const
{
    return m_fv[0] * p[0] + m_fv[1] * p[1] + m_fv[2] * p[2];
}

double Plane::dotProductNormal(const Point3<double> &p) const
{
    return double(m_fv[0]) * p[0] + double(m_fv[1]) * p[1] + double(m_fv[2]) * p[2];
}

// Relies on a unit normal: for the plane (0, 0, 1, -2), point (1, 1, 5) has distance 3 and lands
// on (1, 1, 2).
Point3<float> Plane::projection(const Point3<float> &p) const
{
    const float d = distance(p);
    return Point3<float>(p[0] - d * m_fv[0], p[1] - d * m_fv[1], p[2] - d * m_fv[2]);
}

void Plane::flip()
{
    set(-m_fv[0], -m_fv[1], -m_fv[2], -m_fv[3]);
}

void Plane::makeUnitLength()
{
    const float len = std::sqrt(m_fv[0] * m_fv[0] + m_fv[1] * m_fv[1] + m_fv[2] * m_fv[2]);
    const float inv = float(1.0 / double(len));
    // The offset is scaled too, so the plane stays in place: (0, 0, 2, -4) becomes (0, 0, 1, -2).
    // The factor is positive, so the signs, and with them the box corners, still hold.
    for (float &f : m_fv)
        f *= inv;
}

// Bits 1, 2 and 4 stand for x, y and z and are set where the normal is not negative. Normal (1,
// -1, 0) gives upper 5 and lower 2, the opposite corner. Must run again whenever a sign in the
// normal changes.
void Plane::calculateUpperLowerBBCorners()
{
    m_upperBBCorner = (m_fv[0] >= 0.0f ? 1u : 0u) | (m_fv[1] >= 0.0f ? 2u : 0u) |
                      (m_fv[2] >= 0.0f ? 4u : 0u);
    m_lowerBBCorner = (~m_upperBBCorner) & 7u;
}

int Plane::intersect(const BoundingSphereImpl<Point3<float>> &sphere) const
{
    const float d = distance(sphere.center());
    if (d > sphere.radius())
        return 1;
    if (d < -sphere.radius())
        return -1;
    return 0;
}

int Plane::intersect(const Box3<float> &box) const
{
    // The lower corner has the box's smallest distance, so if it is above, the whole box is. Two
    // corners thus replace eight.
    if (distance(box.corner(m_lowerBBCorner)) > 0.0f)
        return 1;
    if (distance(box.corner(m_upperBBCorner)) < 0.0f)
        return -1;
    return 0;
}

int Plane::intersect(const std::vector<Point3<float>> &points) const
{
    return classifyDistances(points, *this);
}

int Plane::intersect(const std::vector<Point3<double>> &points) const
{
    return classifyDistances(points, *this);
}

int Plane::intersect(const TFace *face, Matrix44<float> m) const
{
    if (!face)
        return -1;
    std::vector<Point3<float>> mapped;
    for (int i = 0; i < 3; ++i) {
        const Point3<float> &p = face->P(i);
        const float w = m(3, 0) * p[0] + m(3, 1) * p[1] + m(3, 2) * p[2] + m(3, 3);
        const float iw = 1.0f / w;
        Point3<float> q;
        for (int r = 0; r < 3; ++r)
            q[r] = (m(r, 0) * p[0] + m(r, 1) * p[1] + m(r, 2) * p[2] + m(r, 3)) * iw;
        mapped.push_back(q);
    }
    // Widening the float distances to double keeps their signs: the float rule decides alike.
    return intersect(mapped);
}

// Expects the inverse of the wanted motion. To move (0, 0, 1, -2) up by 3, the inverse has -3 in
// m(2, 3), and the offset becomes -3 - 2 = -5.
void Plane::transformProvidingInverse(const Matrix44<float> &m)
{
    // Points are columns, so a plane is a row: it moves as p' = p * inverse. Multiplying it as a
    // column would keep the old plane's offset after a translation.
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m_fv[0] * m(0, i) + m_fv[1] * m(1, i) + m_fv[2] * m(2, i) + m_fv[3] * m(3, i);
    set(r[0], r[1], r[2], r[3]);
    // Scaling in the matrix changes the normal's length.
    makeUnitLength();
}

bool Plane::transform(const Matrix44<float> &matrix)
{
    Matrix44<float> inverse;
    if (!matrix.invert(inverse)) {
        notify(WARN) << "Plane::transform, singular matrix: plane left unchanged" << std::endl;
        return false;
    }
    transformProvidingInverse(inverse);
    return true;
}

} // namespace core
