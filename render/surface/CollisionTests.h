#pragma once
// Floating-point collision tests of the surface layer: segment against triangle, continuous
// (linearly moving) point-triangle, edge-edge and 2-D point-edge tests, and the distance kernels
// beneath them. Plain double arithmetic throughout. A moving vertex is given by its old and its
// new position; at time t in [0, 1] it is at (1 - t)·old + t·new.
//
// Coordinates that are not finite never report a hit or a time: the tests answer false and the
// time finders return no time.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <vector>

namespace ccd {

using Vec3d = core::Point3<double>;

struct Vec2d
{
    double x = 0, y = 0;
    Vec2d() = default;
    Vec2d(double x_, double y_) : x(x_), y(y_) {}
    Vec2d operator+(const Vec2d &o) const { return {x + o.x, y + o.y}; }
    Vec2d operator-(const Vec2d &o) const { return {x - o.x, y - o.y}; }
    Vec2d operator*(double s) const { return {x * s, y * s}; }
    double dot(const Vec2d &o) const { return x * o.x + y * o.y; }
    // The 2-D cross product x·o.y - y·o.x.
    double cross(const Vec2d &o) const { return x * o.y - y * o.x; }
};

// (b - a)·((c - a) × (d - a)) as the expanded determinant of the rows (x, y, z, 1): positive
// when d lies on the side of plane (a, b, c) towards which (b - a) × (c - a) points.
ZY_RENDER_EXPORT double signedVolume(const Vec3d &a, const Vec3d &b, const Vec3d &c, const Vec3d &d);

// Does the segment x0 -> x1 cross triangle (t0, t1, t2)? A contact within 1e-7 of an edge, a
// vertex or the plane is degenerate and counts only with countDegenerate. trace prints the
// steps to standard output.
ZY_RENDER_EXPORT bool segmentTriangleIntersect(const Vec3d &x0, const Vec3d &x1, const Vec3d &t0, const Vec3d &t1,
                                               const Vec3d &t2, bool countDegenerate, bool trace);
ZY_RENDER_EXPORT bool segmentTriangleIntersect(const Vec3d &x0, const Vec3d &x1, const Vec3d &t0, const Vec3d &t1,
                                               const Vec3d &t2, bool countDegenerate, bool trace, double &wx0,
                                               double &wx1, double &wt0, double &wt1, double &wt2);

// The times in [0, 1] at which the four moving points are coplanar, ascending.
ZY_RENDER_EXPORT void coplanarityTimes(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1, const Vec3d &x1new,
                                       const Vec3d &x2, const Vec3d &x2new, const Vec3d &x3, const Vec3d &x3new,
                                       std::vector<double> &times);
// Appends the roots in [-tol, 1) of a t² + b t + c, negative ones raised to 0.
ZY_RENDER_EXPORT void collinearityTimes2d(double a, double b, double c, double tol, std::vector<double> &times);
// Trace of the coplanarity-time finder on standard output; off unless a caller turns it on.
ZY_RENDER_EXPORT void setCoplanarityTrace(bool on);

ZY_RENDER_EXPORT bool continuousPointTriangleTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1,
                                                  const Vec3d &x1new, const Vec3d &x2, const Vec3d &x2new,
                                                  const Vec3d &x3, const Vec3d &x3new);
ZY_RENDER_EXPORT bool continuousPointTriangleTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1,
                                                  const Vec3d &x1new, const Vec3d &x2, const Vec3d &x2new,
                                                  const Vec3d &x3, const Vec3d &x3new, double &w1, double &w2,
                                                  double &w3, Vec3d &normal, double &relativeNormalDisplacement);

ZY_RENDER_EXPORT bool continuousEdgeEdgeTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1,
                                             const Vec3d &x1new, const Vec3d &x2, const Vec3d &x2new,
                                             const Vec3d &x3, const Vec3d &x3new);
ZY_RENDER_EXPORT bool continuousEdgeEdgeTest(const Vec3d &x0, const Vec3d &x0new, const Vec3d &x1,
                                             const Vec3d &x1new, const Vec3d &x2, const Vec3d &x2new,
                                             const Vec3d &x3, const Vec3d &x3new, double &w0, double &w2,
                                             Vec3d &normal, double &relativeNormalDisplacement);

ZY_RENDER_EXPORT bool continuousPointEdgeTest2d(const Vec2d &x0, const Vec2d &x0new, const Vec2d &x1,
                                                const Vec2d &x1new, const Vec2d &x2, const Vec2d &x2new);
ZY_RENDER_EXPORT bool continuousPointEdgeTest2d(const Vec2d &x0, const Vec2d &x0new, const Vec2d &x1,
                                                const Vec2d &x1new, const Vec2d &x2, const Vec2d &x2new,
                                                double &w1, Vec2d &normal, double &relativeNormalDisplacement);

ZY_RENDER_EXPORT bool pointInTetrahedron(const Vec3d &p, const Vec3d &a, const Vec3d &b, const Vec3d &c,
                                         const Vec3d &d);

// Parallel segments (and non-finite ones) do not intersect.
ZY_RENDER_EXPORT bool segmentSegmentIntersect2d(const Vec2d &p0, const Vec2d &p1, const Vec2d &q0, const Vec2d &q1);
ZY_RENDER_EXPORT bool segmentSegmentIntersect2d(const Vec2d &p0, const Vec2d &p1, const Vec2d &q0, const Vec2d &q1,
                                                double &wp0, double &wq0);

// Distance kernels. A weight is that of the first end or corner named (wa of a, w0 of x0...).
// With updateIfSmaller the outputs are written only when the new distance is smaller than the
// one held in distance. A zero-length segment counts as its end point b.
ZY_RENDER_EXPORT void pointEdgeDistance(const Vec3d &p, const Vec3d &a, const Vec3d &b, bool updateIfSmaller,
                                        double sign, double &distance, double &wa, Vec3d &normal);
ZY_RENDER_EXPORT double pointEdgeDistance(const Vec3d &p, const Vec3d &a, const Vec3d &b, bool updateIfSmaller,
                                          double &distance);
ZY_RENDER_EXPORT void edgeEdgeDistance(const Vec3d &x0, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3,
                                       double &distance, double &w0, double &w2, Vec3d &normal);
ZY_RENDER_EXPORT double edgeEdgeDistance(const Vec3d &x0, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3,
                                         double &distance);
ZY_RENDER_EXPORT void pointTriangleDistance(const Vec3d &p, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3,
                                            double &distance, double &w1, double &w2, double &w3, Vec3d &normal);
ZY_RENDER_EXPORT double pointTriangleDistance(const Vec3d &p, const Vec3d &x1, const Vec3d &x2, const Vec3d &x3,
                                              double &distance);
ZY_RENDER_EXPORT void pointEdgeDistance2d(const Vec2d &p, const Vec2d &a, const Vec2d &b, bool updateIfSmaller,
                                          double sign, double &distance, double &wa, Vec2d &normal);
ZY_RENDER_EXPORT double pointEdgeDistance2d(const Vec2d &p, const Vec2d &a, const Vec2d &b, bool updateIfSmaller,
                                            double &distance);

} // namespace ccd
