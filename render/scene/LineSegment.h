#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "scene/BoundingSphere.h"

namespace core {

// A finite segment from start to end with triangle, sphere and box tests, in single precision.
class ZY_RENDER_EXPORT LineSegment
{
public:
    using vec_type = Point3<float>;
    using Sphere = BoundingSphereImpl<Point3<float>>;

    LineSegment() = default;
    LineSegment(const vec_type &s, const vec_type &e) : m_start(s), m_end(e) {}
    LineSegment(const LineSegment &) = default;
    LineSegment &operator=(const LineSegment &) = default;
    virtual ~LineSegment();

    void set(const vec_type &s, const vec_type &e)
    {
        m_start = s;
        m_end = e;
    }
    vec_type &start() { return m_start; }
    const vec_type &start() const { return m_start; }
    vec_type &end() { return m_end; }
    const vec_type &end() const { return m_end; }

    // Both points finite and different.
    bool valid() const;

    // Crosses the triangle; r is the hit's position as a fraction of the segment.
    bool intersect(const vec_type &a, const vec_type &b, const vec_type &c, float &r) const;
    bool intersect(const Point3<double> &a, const Point3<double> &b, const Point3<double> &c,
                   double &r) const;
    bool intersect(const Sphere &sphere) const;
    // r1, r2: where the segment's line meets the sphere, as fractions of the segment.
    bool intersect(const Sphere &sphere, float &r1, float &r2) const;
    bool intersect(const Sphere &sphere, double &r1, double &r2) const;
    bool intersect(const Box3<float> &box) const;
    // r1: the part cut away at the start, r2: the part cut away at the end (from the end point).
    bool intersect(const Box3<float> &box, float &r1, float &r2) const;
    bool intersect(const Box3<float> &box, double &r1, double &r2) const;

    // Clips s and e to the box in place; false when the segment misses it.
    static bool intersectAndClip(vec_type &s, vec_type &e, const Box3<float> &box);

    // Both points multiplied as rows (translation in the fourth row).
    void mult(const LineSegment &segment, const Matrix44<float> &m);
    // Both points multiplied as columns (translation in the fourth column).
    void mult(const Matrix44<float> &m, const LineSegment &segment);

private:
    // Clips copies of the points; the lengths cut away at each end and the segment's length.
    bool clipLengths(const Box3<float> &box, float &cutStart, float &cutEnd, float &len) const;

    vec_type m_start;
    vec_type m_end;
};

} // namespace core
