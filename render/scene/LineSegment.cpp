/*
 * Intersects a segment with triangles, spheres and boxes, and transforms segments by a matrix.
 * Triangles are tested edge by edge and then by distance along the segment, spheres through a
 * quadratic equation, and boxes by clipping copies of the end points axis by axis. Results come
 * back as ratios of the segment's length, but their meaning differs between the shapes. The
 * outputs are meaningful only when the call returns true.
 */
#include "scene/LineSegment.h"
#include <cmath>

namespace core {

namespace {
using V = Point3<float>;

// Two-sided rejection of one triangle edge: false when s lies outside the edge's slab.
bool insideEdge(float sv, float cv)
{
    // The opposite corner's value cv sets the sign of the inner side, so triangles of either
    // winding can be hit.
    if (cv >= 0.0f)
        return !(sv < 0.0f || sv > cv);
    return !(sv > 0.0f || sv < cv);
}

// The triangle test on vertex differences already formed; a is the first corner.
bool triangleHit(const V &s, const V &se, const V &a, const V &b, const V &c, const V &ba,
                 const V &sa, const V &ca, const V &cb, const V &sb, const V &ab, const V &ac,
                 const V &sc, const V &bc, float &r)
{
    // This normal is perpendicular to both the edge and the segment, so the dot products compare
    // the start point with the third corner, measured from the edge.
    const V nAB = ba.cross(se);
    const float sAB = sa.dot(nAB);
    const float cAB = ca.dot(nAB);
    if (!insideEdge(sAB, cAB))
        return false;
    const V nBC = cb.cross(se);
    const float sBC = sb.dot(nBC);
    const float cBC = ab.dot(nBC);
    if (!insideEdge(sBC, cBC))
        return false;
    const V nCA = ac.cross(se);
    const float sCA = sc.dot(nCA);
    const float cCA = bc.dot(nCA);
    if (!insideEdge(sCA, cCA))
        return false;
    // Each quotient is the weight of the corner opposite its edge. For a (0,0,0), b (1,0,0), c
    // (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-1), wC = 0.5/2, wA = 1/2 and wB =
    // 0.5/2, so h is (0.25,0.25,0), d is 1 and r is 0.5.
    const float wC = sAB / cAB, wA = sBC / cBC, wB = sCA / cCA;
    const V h = a * wA + b * wB + c * wC;
    // The division by len needs a segment whose ends differ, which valid() can tell beforehand.
    const float len = se.norm();
    const V dir(se[0] / len, se[1] / len, se[2] / len);
    const float d = (h - s).dot(dir);
    if (d < 0.0f || d > len)
        return false;
    r = d / len;
    return true;
}

// Moves p (one of s, e) to where the segment s-e crosses the bound t on the axis.
V crossing(const V &s, const V &e, int axis, float t)
{
    // The result is built in its own point because callers assign it to s or e, which are still
    // being read here. From (0,0,0) to (4,2,0) with t = 1 on x it gives (1,0.5,0). The ends must
    // differ on the axis.
    V p;
    for (int i = 0; i < 3; ++i)
        p[i] = s[i] + ((e[i] - s[i]) * (t - s[axis])) / (e[axis] - s[axis]);
    return p;
}

// Ratios where the line start + t * se meets the sphere, with sm = start - centre and
// k = |sm|^2 - R^2; false when it misses. se must not be zero.
bool lineMeetsSphere(const V &sm, const V &se, float k, float &r1, float &r2)
{
    // Solves a*t^2 + b*t + k = 0. From (-2,0,0) to (2,0,0) through a unit sphere at the origin, a
    // = 16, b = -16 and k = 3, so the root is 8 and the ratios are 0.25 and 0.75. As a is
    // positive, r1 never exceeds r2.
    const float a = se.squaredNorm();
    const float b = 2.0f * sm.dot(se);
    float disc = b * b - 4.0f * a * k;
    if (disc < 0.0f)
        return false;
    disc = std::sqrt(disc);
    const float div = 1.0f / (2.0f * a);
    r1 = (-b - disc) * div;
    r2 = (-b + disc) * div;
    return true;
}

// Neither wholly behind the start nor wholly beyond the end.
bool ratiosOverlapSegment(float r1, float r2)
{
    // Equality counts as a miss, so a sphere that lies behind the start and just touches it is not
    // hit.
    if (r1 <= 0.0f && r2 <= 0.0f)
        return false;
    return !(r1 >= 1.0f && r2 >= 1.0f);
}

V multRow(const V &p, const Matrix44<float> &m)
{
    // Treats the point as a row vector: the translation sits in the matrix's fourth row, and the
    // division by w covers projections.
    const float w = p[0] * m(0, 3) + p[1] * m(1, 3) + p[2] * m(2, 3) + m(3, 3);
    const float iw = 1.0f / w;
    V r;
    for (int c = 0; c < 3; ++c)
        r[c] = (p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + m(3, c)) * iw;
    return r;
}
} // namespace

LineSegment::~LineSegment() = default;

bool LineSegment::valid() const
{
    return m_start.isFinite() && m_end.isFinite() && m_start != m_end;
}

bool LineSegment::intersect(const V &a, const V &b, const V &c, float &r) const
{
    // Two equal corners leave an edge without length, so such a triangle is never hit.
    if (a == b || b == c || a == c)
        return false;
    const V se = m_end - m_start;
    const V &s = m_start;
    return triangleHit(s, se, a, b, c, b - a, s - a, c - a, c - b, s - b, a - b, a - c, s - c,
                       b - c, r);
}

bool LineSegment::intersect(const Point3<double> &a, const Point3<double> &b,
                            const Point3<double> &c, double &r) const
{
    if (a == b || b == c || a == c)
        return false;
    const V se = m_end - m_start;
    const Point3<double> s(m_start);
    float rf = 0.0f;
    // The differences are taken in double and rounded afterwards. 100000001 - 100000000 stays 1
    // this way, while both numbers round to the same float.
    const bool hit = triangleHit(m_start, se, V(a), V(b), V(c), V(b - a), V(s - a), V(c - a),
                                 V(c - b), V(s - b), V(a - b), V(a - c), V(s - c), V(b - c), rf);
    if (hit)
        r = double(rf);
    return hit;
}

bool LineSegment::intersect(const Sphere &sphere) const
{
    const V sm = m_start - sphere.center();
    const float k = sm.squaredNorm() - sphere.radius() * sphere.radius();
    // A start inside the sphere settles the answer without solving for the ratios.
    if (k < 0.0f)
        return true;
    const V se = m_end - m_start;
    // A zero-length segment is a point: it meets the sphere only on its surface here.
    if (se.squaredNorm() == 0.0f)
        return k <= 0.0f;
    float r1 = 0, r2 = 0;
    return lineMeetsSphere(sm, se, k, r1, r2) && ratiosOverlapSegment(r1, r2);
}

bool LineSegment::intersect(const Sphere &sphere, float &r1, float &r2) const
{
    const V sm = m_start - sphere.center();
    const float k = sm.squaredNorm() - sphere.radius() * sphere.radius();
    const V se = m_end - m_start;
    if (se.squaredNorm() == 0.0f) {
        if (k <= 0.0f) {
            // A point within the sphere has no crossing ratios, so it is reported with r1 above
            // r2, an order the quadratic cannot produce.
            r1 = 1.0f;
            r2 = 0.0f;
            return true;
        }
        return false;
    }
    // The ratios belong to the whole line and are not clamped: from the centre of a unit sphere to
    // a point 2 away they are -0.5 and 0.5.
    return lineMeetsSphere(sm, se, k, r1, r2) && ratiosOverlapSegment(r1, r2);
}

bool LineSegment::intersect(const Sphere &sphere, double &r1, double &r2) const
{
    float f1 = 0.0f, f2 = 0.0f;
    const bool hit = intersect(sphere, f1, f2);
    r1 = double(f1);
    r2 = double(f2);
    return hit;
}

// Moves s and e themselves and may have moved them before returning false, so callers pass copies.
// Each axis works on what the previous ones left.
bool LineSegment::intersectAndClip(V &s, V &e, const Box3<float> &box)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box.min[axis], hi = box.max[axis];
        if (s[axis] <= e[axis]) {
            // Rejecting first also protects crossing: a segment flat on this axis is either
            // dropped here or within the bounds, so there is no division by zero.
            if (e[axis] < lo || s[axis] > hi)
                return false;
            if (s[axis] < lo)
                s = crossing(s, e, axis, lo);
            if (e[axis] > hi)
                e = crossing(s, e, axis, hi);
        } else {
            if (s[axis] < lo || e[axis] > hi)
                return false;
            if (e[axis] < lo)
                e = crossing(s, e, axis, lo);
            if (s[axis] > hi)
                s = crossing(s, e, axis, hi);
        }
    }
    return true;
}

bool LineSegment::intersect(const Box3<float> &box) const
{
    if (box.isNull())
        return false;
    V s = m_start, e = m_end;
    return intersectAndClip(s, e, box);
}

bool LineSegment::clipLengths(const Box3<float> &box, float &cutStart, float &cutEnd, float &len) const
{
    if (box.isNull())
        return false;
    V s = m_start, e = m_end;
    if (!intersectAndClip(s, e, box))
        return false;
    len = (m_end - m_start).norm();
    cutStart = (s - m_start).norm();
    cutEnd = (e - m_end).norm();
    return true;
}

bool LineSegment::intersect(const Box3<float> &box, float &r1, float &r2) const
{
    float cutStart = 0, cutEnd = 0, len = 0;
    if (!clipLengths(box, cutStart, cutEnd, len))
        return false;
    const float inv = len > 0.0f ? 1.0f / len : 0.0f;
    r1 = cutStart * inv;
    // r2 is measured back from the end, not from the start. A segment from x = 0 to 10 against a
    // box from 2 to 9 gives r1 = 0.2 and r2 = 0.1, so it leaves the box at 0.9.
    r2 = cutEnd * inv;
    return true;
}

bool LineSegment::intersect(const Box3<float> &box, double &r1, double &r2) const
{
    float cutStart = 0, cutEnd = 0, len = 0;
    if (!clipLengths(box, cutStart, cutEnd, len))
        return false;
    const double inv = len > 0.0f ? 1.0 / double(len) : 0.0;
    r1 = double(cutStart) * inv;
    r2 = double(cutEnd) * inv;
    return true;
}

// The argument order selects the convention: segment first multiplies row vectors by the matrix,
// while matrix first, below, uses the matrix's own product with a point.
void LineSegment::mult(const LineSegment &segment, const Matrix44<float> &m)
{
    const V s = multRow(segment.m_start, m);
    const V e = multRow(segment.m_end, m);
    m_start = s;
    m_end = e;
}

void LineSegment::mult(const Matrix44<float> &m, const LineSegment &segment)
{
    const V s = m * segment.m_start;
    const V e = m * segment.m_end;
    m_start = s;
    m_end = e;
}

} // namespace core
