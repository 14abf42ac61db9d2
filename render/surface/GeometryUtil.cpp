/*
 * Computes measures, distances, projections, intersections and containment for points, lines,
 * triangles and planes, keeping no state between calls. The larger functions are built from a few
 * small ones: unitPlane for projections, linePlane for crossings, and the side-of-line tests for
 * containment. Segment and ray variants take the crossing of the infinite line and then check
 * where on it the point lies. Integer results are codes whose meaning differs between functions,
 * and an output point may have been written although the code reports a miss, so the result has to
 * be checked first. orderPolyline stands apart and chains loose points into a sequence.
 */
#include "surface/GeometryUtil.h"
#include "scene/Plane.h"
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>
#include <list>

using core::Plane;
using Point3f = GeometryUtil::Point3f;
using Point2D = GeometryUtil::Point2D;

namespace {

// NaN fails both comparisons and yields 0.
int sign(float v)
{
    return (v > 0) ? 1 : (v < 0) ? -1 : 0;
}

int sign(double v)
{
    return (v > 0) ? 1 : (v < 0) ? -1 : 0;
}

// Scaling to unit length makes the plane's distances true lengths even when the caller's normal is
// not a unit vector.
Plane unitPlane(const Point3f &normal, const Point3f &point)
{
    Plane plane(normal, point);
    plane.makeUnitLength();
    return plane;
}

double length2D(const Point2D &v)
{
    return std::sqrt(v.dot(v));
}

bool equal2D(const Point2D &a, const Point2D &b)
{
    return a.x == b.x && a.y == b.y;
}

} // namespace

// ---- measures ----

float GeometryUtil::triangleArea(const Triangle &t)
{
    return triangleArea(t.p0, t.p1, t.p2);
}

// Heron's formula on the side lengths: sides 3, 4 and 5 give 0.25 * sqrt(2 * 12 * 6 * 4) = 6.
// Coincident corners return -1, not 0, so a caller summing areas must filter that out.
float GeometryUtil::triangleArea(const Point3f &p0, const Point3f &p1, const Point3f &p2)
{
    if (p0 == p1 || p1 == p2 || p0 == p2)
        return -1;
    const float a = (p1 - p0).norm(), b = (p2 - p1).norm(), c = (p0 - p2).norm();
    return 0.25f * std::sqrt((b + a - c) * (b + a + c) * (c + b - a) * (c + a - b));
}

Point3f GeometryUtil::triangleCentroid(const Point3f &p0, const Point3f &p1, const Point3f &p2)
{
    return Point3f((p0.x() + p1.x() + p2.x()) / 3, (p0.y() + p1.y() + p2.y()) / 3, (p0.z() + p1.z() + p2.z()) / 3);
}

// Solves for the point equally far from the three corners. For (0,0), (2,0), (0,2), D is 8, the
// centre (1,1) and the radius sqrt(2). D is four times the signed area, so the corners must not be
// collinear.
void GeometryUtil::circumcircle2D(const Point2D &p0, const Point2D &p1, const Point2D &p2, Point2D &centre,
                                  double &radius)
{
    const double D = 2 * (p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
    const double r0 = p0.dot(p0), r1 = p1.dot(p1), r2 = p2.dot(p2);
    centre.x = (r0 * (p1.y - p2.y) + r1 * (p2.y - p0.y) + r2 * (p0.y - p1.y)) / D;
    centre.y = (r0 * (p2.x - p1.x) + r1 * (p0.x - p2.x) + r2 * (p1.x - p0.x)) / D;
    radius = length2D(p0 - centre);
}

// Finds the centre as a weighted sum of the corners, so it works in 3-D without a plane basis. lx
// is twice the area; sides 3, 4 and 5 give lx = 12 and radius 60 / 24 = 2.5. At a right angle that
// corner's weight is 0 and the centre is the middle of the opposite side. With coincident corners
// both outputs stay untouched.
void GeometryUtil::circumcircle(const Point3f &p0, const Point3f &p1, const Point3f &p2, Point3f &centre,
                                float &radius)
{
    if (p0 == p1 || p1 == p2 || p0 == p2)
        return;
    const Point3f X = (p1 - p2).cross(p0 - p1);
    const float lx = X.norm(), lx2 = 2 * lx * lx;
    radius = (p1 - p2).norm() * (p0 - p1).norm() * (p2 - p0).norm() / (2 * lx);
    const float alpha = (p1 - p2).squaredNorm() * (p0 - p1).dot(p0 - p2) / lx2;
    const float beta = (p2 - p0).squaredNorm() * (p1 - p0).dot(p1 - p2) / lx2;
    const float gamma = (p0 - p1).squaredNorm() * (p2 - p0).dot(p2 - p1) / lx2;
    centre = p0 * alpha + p1 * beta + p2 * gamma;
}

// Compares the cosines of the three corner angles pairwise and returns the smallest gap. An
// isosceles triangle gives about 0; sides 3, 4 and 5 have cosines 0, 0.6 and 0.8 and give 0.2.
float GeometryUtil::minCosineDifference(const Point3f &p0, const Point3f &p1, const Point3f &p2)
{
    const Point3f u1 = (p1 - p0).normalized(), u2 = (p2 - p0).normalized(), u3 = (p2 - p1).normalized();
    const float c0 = u1.dot(u2), c1 = -u1.dot(u3), c2 = u2.dot(u3);
    return std::min({std::fabs(c1 - c2), std::fabs(c0 - c1), std::fabs(c0 - c2)});
}

// The angle in radians between the normals of triangles (a, b, c) and (b, a, d), which share edge
// ab. It is 0 when the two lie flat on opposite sides of the edge and pi when one is folded onto
// the other, so it measures the bend and not the interior angle. It has no sign for the direction
// of the fold.
float GeometryUtil::dihedralAngle(const Point3f &a, const Point3f &b, const Point3f &c, const Point3f &d)
{
    const Point3f m1 = (b - a).cross(c - a), m2 = (a - b).cross(d - b);
    return std::acos(m1.dot(m2) / (m1.norm() * m2.norm()));
}

// Returns the corner with the smallest angle as 1, 2 or 3 for a, b or c. The smallest angle has
// the largest cosine, so acos is needed just once. On a tie the later corner wins: an equilateral
// triangle with equal cosines gives 3.
int GeometryUtil::minAngle(const Point3f &a, const Point3f &b, const Point3f &c, float &angle)
{
    const float ca = (b - a).normalized().dot((c - a).normalized());
    const float cb = (a - b).normalized().dot((c - b).normalized());
    const float cc = (a - c).normalized().dot((b - c).normalized());
    int vertex;
    float cosine;
    if (ca > cb && ca > cc) {
        vertex = 1;
        cosine = ca;
    } else if (cb > cc) {
        vertex = 2;
        cosine = cb;
    } else {
        vertex = 3;
        cosine = cc;
    }
    angle = std::acos(cosine);
    return vertex;
}

// The normal follows the right-hand rule for a, b, c, so swapping two corners flips it. It is left
// untouched when false is returned.
bool GeometryUtil::triangleNormal(const Point3f &a, const Point3f &b, const Point3f &c, Point3f &normal)
{
    if (a == b || b == c || a == c)
        return false;
    normal = (b - a).cross(c - a).normalized();
    return true;
}

// ---- distances and projections ----

float GeometryUtil::distance(const Point3f &p, const Point3f &q)
{
    return (p - q).norm();
}

float GeometryUtil::distanceToLine(const Point3f &p, const Point3f &a, const Point3f &b)
{
    Point3f foot;
    return distanceToLine(p, a, b, foot);
}

// The line is infinite, so foot may lie outside a and b. When a equals b there is no line: the
// result is -1 and foot is not set.
float GeometryUtil::distanceToLine(const Point3f &p, const Point3f &a, const Point3f &b, Point3f &foot)
{
    if (a == b)
        return -1;
    const Point3f ab = b - a;
    const float t = (p - a).dot(ab) / ab.squaredNorm();
    foot = a + ab * t;
    return (foot - p).norm();
}

// Takes the segment first and the point last, the reverse of distanceToLine; the parameters share
// one type, so a mix-up still compiles.
float GeometryUtil::distanceToSegment(const Point3f &a, const Point3f &b, const Point3f &p)
{
    Point3f closest;
    return distanceToSegment(a, b, p, closest);
}

float GeometryUtil::distanceToSegment(const Point3f &a, const Point3f &b, const Point3f &p, Point3f &closest)
{
    const Point3f ab = b - a;
    // The length along ab divided by the segment's length, giving 0 at a and 1 at b. For a
    // zero-length segment this is not a finite number, and the branches below then choose an end
    // point, which is the same point either way.
    const float t = (p - a).dot(ab.normalized()) / ab.norm();
    if (t >= 0 && t <= 1)
        closest = a + ab * t;
    else if (t < 0)
        closest = a;
    else
        closest = b;
    return (closest - p).norm();
}

float GeometryUtil::distanceToTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p)
{
    Point3f closest;
    return distanceToTriangle(t0, t1, t2, p, closest);
}

// If the foot of the perpendicular lies inside the triangle it is the nearest point and the plane
// distance is the answer. The result is unsigned, so the side of the triangle p is on is lost.
float GeometryUtil::distanceToTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p,
                                       Point3f &closest)
{
    const Plane plane = unitPlane((t1 - t0).cross(t2 - t1).normalized(), t0);
    const Point3f proj = plane.projection(p);
    if (isInTrianglePrism(t0, t1, t2, proj)) {
        closest = proj;
        return std::fabs(plane.distance(p));
    }
    // Beside the triangle the nearest point lies on an edge: the nearest of the three segments.
    const Point3f *edges[3][2] = {{&t0, &t2}, {&t2, &t1}, {&t0, &t1}};
    // The strict comparison below keeps the earlier edge on a tie. If no distance compares, as
    // with NaN input, infinity is returned and closest is not set.
    float best = std::numeric_limits<float>::infinity();
    for (const auto &e : edges) {
        Point3f c;
        const float d = distanceToSegment(*e[0], *e[1], p, c);
        if (d < best) {
            best = d;
            closest = c;
        }
    }
    return best;
}

float GeometryUtil::signedDistanceToPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p)
{
    return unitPlane(normal, planePoint).distance(p);
}

Point3f GeometryUtil::projectOntoPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p)
{
    return unitPlane(normal, planePoint).projection(p);
}

// The returned distance carries a sign, unlike the one from distanceToTriangle.
float GeometryUtil::projectOntoPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p,
                                     Point3f &foot)
{
    const Plane plane = unitPlane(normal, planePoint);
    foot = plane.projection(p);
    return plane.distance(p);
}

// Takes the normal before the plane point, the other way round from the overloads above. The
// points are replaced in place, and none of them changes if two coincide.
void GeometryUtil::projectOntoPlane(const Point3f &normal, const Point3f &planePoint, Point3f &p1, Point3f &p2,
                                    Point3f &p3)
{
    if (p1 == p2 || p2 == p3 || p1 == p3)
        return;
    const Plane plane = unitPlane(normal, planePoint);
    p1 = plane.projection(p1);
    p2 = plane.projection(p2);
    p3 = plane.projection(p3);
}

bool GeometryUtil::projectsOntoSegment(const Point3f &a, const Point3f &b, const Point3f &p)
{
    const Point3f ab = b - a;
    const float t = (p - a).dot(ab) / ab.squaredNorm();
    // Written as a negation so that the NaN from a zero-length segment counts as true.
    return !(t < 0 || t > 1);
}

// Both ends count as on the segment, and foot is written only on success. For a = (0,0,0), b =
// (4,0,0) and p = (1,3,0), t is 4 / 16 = 0.25 and foot is (1,0,0).
bool GeometryUtil::projectOntoSegment(const Point3f &a, const Point3f &b, const Point3f &p, Point3f &foot)
{
    const Point3f ab = b - a;
    const float t = (p - a).dot(ab) / ab.squaredNorm();
    if (t < 0 || t > 1)
        return false;
    foot = a + ab * t;
    return true;
}

bool GeometryUtil::projectOntoTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p,
                                       Point3f &foot)
{
    // The prism test ignores height above the plane, so p can be tested before it is projected.
    if (!isInTrianglePrism(t0, t1, t2, p))
        return false;
    foot = unitPlane((t1 - t0).cross(t2 - t0).normalized(), t0).projection(p);
    return true;
}

bool GeometryUtil::projectAlongOntoTriangle(const Point3f &normal, const Point3f &t0, const Point3f &t1,
                                            const Point3f &t2, const Point3f &p, const Point3f &dir, Point3f &point,
                                            bool missMark)
{
    // The two points merely define a line. intersectLinePlane does not limit the crossing to the
    // stretch between them, so a hit farther away than five times dir, or behind p, is accepted
    // too.
    if (intersectLinePlane(normal, t0, p - dir * 5.0f, p + dir * 5.0f, point) == 1 && pointInTriangle(t0, t1, t2, point))
        return true;
    // A miss still writes point: either the fixed marker (100, 100, 100) or the nearest point of
    // the triangle. Only the return value tells a hit from a miss.
    if (missMark)
        point = Point3f(100, 100, 100);
    else
        distanceToTriangle(t0, t1, t2, p, point);
    return false;
}

// ---- intersections ----

float GeometryUtil::linePlaneParameter(const Point3f &normal, const Point3f &planePoint, const Point3f &q,
                                       const Point3f &r)
{
    // 0 at q and 1 at r, unclamped. With heights 0 at q, 8 at r and 2 for the plane the result is
    // 0.25. The line must not be parallel to the plane, or the divisor is zero.
    return normal.dot(planePoint - q) / normal.dot(r - q);
}

namespace {

// The line a -> b against the plane: -1 lying in it, 0 parallel, 1 crossing at parameter t.
int linePlane(const Point3f &normal, const Point3f &planePoint, const Point3f &a, const Point3f &b, float &t)
{
    const Point3f u = (a - b).normalized();
    // An exact comparison: a line that is nearly parallel still counts as crossing, with a large
    // t. The direction's sign does not matter here.
    if (normal.dot(u) == 0) {
        const float d = -normal.dot(planePoint);
        return (normal.dot(a) + d == 0) ? -1 : 0;
    }
    t = (planePoint - a).dot(normal) / (b - a).dot(normal);
    return 1;
}

} // namespace

// point is written only for result 1, and can lie beyond a or b.
int GeometryUtil::intersectLinePlane(const Point3f &normal, const Point3f &planePoint, const Point3f &a,
                                     const Point3f &b, Point3f &point)
{
    float t;
    const int r = linePlane(normal, planePoint, a, b, t);
    if (r == 1)
        point = a + (b - a) * t;
    return r;
}

// 0 covers both a parallel segment and one that stops short of the plane; -1 means its line lies
// in the plane. The end points count as crossing.
int GeometryUtil::intersectSegmentPlane(const Point3f &normal, const Point3f &planePoint, const Point3f &a,
                                        const Point3f &b, Point3f &point)
{
    float t;
    const int r = linePlane(normal, planePoint, a, b, t);
    if (r != 1)
        return r;
    if (t < 0 || t > 1)
        return 0;
    point = a + (b - a) * t;
    return 1;
}

int GeometryUtil::intersectSegmentPlaneWithin(const Point3f &normal, const Point3f &planePoint, const Point3f &x,
                                              const Point3f &a, const Point3f &b, Point3f &point)
{
    const int r = intersectSegmentPlane(normal, planePoint, a, b, point);
    if (r != 1)
        return r;
    // The product is at most zero when the crossing lies in the ball whose diameter runs from x to
    // planePoint. With x = (0,0,0), planePoint = (4,0,0) and a crossing at (1,1,0) it is -3 + 1 =
    // -2, so it is accepted. Hence -1 means either outside this ball or a segment lying in the
    // plane.
    return ((point - x).dot(point - planePoint) <= 0) ? 1 : -1;
}

// Reports 1 or -1, with no separate code for parallel. After -1, point may still hold the crossing
// with the triangle's plane.
int GeometryUtil::intersectLineTriangle(const Point3f &p, const Point3f &q, const Point3f &t0, const Point3f &t1,
                                        const Point3f &t2, Point3f &point)
{
    if (t0 == t1 || t1 == t2 || t0 == t2)
        return -1;
    const Point3f n = (t1 - t0).cross(t2 - t0).normalized();
    if (intersectLinePlane(n, t0, p, q, point) == 1 && pointInTriangle(t0, t1, t2, point))
        return 1;
    return -1;
}

int GeometryUtil::intersectSegmentTriangle(const Point3f &p, const Point3f &q, const Point3f &t0, const Point3f &t1,
                                           const Point3f &t2, Point3f &point)
{
    const int r = intersectLineTriangle(p, q, t0, t1, t2, point);
    if (r != 1)
        return r;
    // Seen from a point between p and q the two ends lie in opposite directions, so the product is
    // negative; it is zero at an end, which counts as a hit.
    return ((p - point).dot(q - point) <= 0) ? 1 : -1;
}

// 0 means that the infinite line misses the triangle; -1 means a crossing behind or at the origin,
// or an origin that coincides with a corner.
int GeometryUtil::intersectRayTriangle(const Point3f &origin, const Point3f &dir, const Point3f &t0,
                                       const Point3f &t1, const Point3f &t2, Point3f &point)
{
    if (origin == t0 || origin == t1 || origin == t2)
        return -1;
    if (intersectLineTriangle(origin, origin + dir, t0, t1, t2, point) != 1)
        return 0;
    return ((point - origin).dot(dir) > 0) ? 1 : -1;
}

int GeometryUtil::intersectRayPlane(const Point3f &origin, const Point3f &dir, const Point3f &normal,
                                    const Point3f &planePoint, Point3f &point)
{
    const int r = intersectLinePlane(normal, planePoint, origin, origin + dir, point);
    if (r != 1)
        return r;
    // A crossing at the origin itself gives 0 and is refused. The -1 here shares its value with a
    // ray lying in the plane.
    return ((point - origin).dot(dir) > 0) ? 1 : -1;
}

bool GeometryUtil::intersectSegments(const Point3f &p0, const Point3f &p1, const Point3f &q0, const Point3f &q1)
{
    Point3f point;
    return intersectSegments(p0, p1, q0, q1, point);
}

bool GeometryUtil::intersectSegments(const Point3f &p0, const Point3f &p1, const Point3f &q0, const Point3f &q1,
                                     Point3f &point)
{
    if (p0 == p1 || q0 == q1)
        return false;
    // Shared ends are handled before the parallel test, so collinear segments that join end to end
    // still meet.
    if (p0 == q0 || p0 == q1) {
        point = p0;
        return true;
    }
    if (p1 == q0 || p1 == q1) {
        point = p1;
        return true;
    }
    const Point3f d1 = p1 - p0, d2 = q1 - q0;
    const float cosine = d2.dot(d1) / (d2.norm() * d1.norm());
    if (cosine == 1 || cosine == -1)
        return false;
    // Cramer's rule for p0 + s * d1 = q0 + u * (q1 - q0) in x and y. For (0,0)-(2,2) against
    // (0,2)-(2,0), det is 8 and both s and u are 4 / 8 = 0.5, meeting at (1,1).
    const double det = double(d1.x()) * double(q0.y() - q1.y()) - double(q0.x() - q1.x()) * double(d1.y());
    if (det == 0)
        return false;
    const double s = (double(q0.x() - p0.x()) * double(q0.y() - q1.y()) -
                      double(q0.x() - q1.x()) * double(q0.y() - p0.y())) /
                     det;
    if (s < 0 || s > 1)
        return false;
    const double u = (double(d1.x()) * double(q0.y() - p0.y()) - double(q0.x() - p0.x()) * double(d1.y())) / det;
    if (u < 0 || u > 1)
        return false;
    const double z = p0.z() + s * d1.z();
    // The solution above used x and y alone, so the heights of both segments at s and u must also
    // agree within 1e-4. The negated form turns a NaN into a miss.
    if (!(std::fabs(z - q0.z() - (q1.z() - q0.z()) * u) < 1e-4))
        return false;
    point = Point3f(float(p0.x() + s * d1.x()), float(p0.y() + s * d1.y()), float(z));
    return true;
}

// Tests overlap as seen along the triangles' normals, not contact: two parallel triangles stacked
// at a distance overlap. The corner tests catch one triangle containing the other, where no edges
// cross; the edge tests catch crossings with no corner inside.
bool GeometryUtil::trianglesOverlap(const Triangle &A, const Triangle &B)
{
    for (const Point3f *p : {&B.p0, &B.p1, &B.p2})
        if (isInTrianglePrism(A, *p))
            return true;
    for (const Point3f *p : {&A.p0, &A.p1, &A.p2})
        if (isInTrianglePrism(B, *p))
            return true;
    const Point3f n = (B.p1 - B.p0).cross(B.p2 - B.p0).normalized();
    // Works on copies so that A stays unchanged. Its edges have to be brought into B's plane
    // because intersectSegments requires equal heights.
    Point3f a0 = A.p0, a1 = A.p1, a2 = A.p2;
    projectOntoPlane(n, B.p0, a0, a1, a2);
    const Point3f *ea[3][2] = {{&a0, &a1}, {&a1, &a2}, {&a2, &a0}};
    const Point3f *eb[3][2] = {{&B.p0, &B.p1}, {&B.p1, &B.p2}, {&B.p2, &B.p0}};
    for (const auto &e : ea)
        for (const auto &f : eb)
            if (intersectSegments(*e[0], *e[1], *f[0], *f[1]))
                return true;
    return false;
}

bool GeometryUtil::edgeIntersectsTriangle(int ea, int eb, int ta, int tb, int tc,
                                          const std::vector<core::Point3<double>> &positions, bool verbose)
{
    // An edge that shares a vertex with the triangle touches it by construction, so this is not
    // reported as an intersection.
    if (ea == ta || ea == tb || ea == tc || eb == ta || eb == tb || eb == tc)
        return false;
    const int n = int(positions.size());
    for (int i : {ea, eb, ta, tb, tc})
        if (i < 0 || i >= n)
            return false;
    // Degenerate contacts count, so an edge that just touches the triangle is reported.
    return ccd::segmentTriangleIntersect(positions[ea], positions[eb], positions[ta], positions[tb], positions[tc],
                                         true, verbose);
}

// ---- side and containment ----

int GeometryUtil::pointPlaneSide(const Point3f &normal, const Point3f &planePoint, const Point3f &x)
{
    // Compares exactly, so 0 needs a computed value of precisely zero. The normal's length does
    // not affect the sign.
    const float d = -normal.dot(planePoint);
    const float v = normal.dot(x) + d;
    if (v > 0)
        return 1;
    if (v == 0)
        return 0;
    return -1;
}

bool GeometryUtil::sameSideOfPlane(const Point3f &normal, const Point3f &planePoint, const Point3f &q,
                                   const Point3f &r)
{
    // A point on the plane gives a product of 0, so it shares a side with nothing, not even with
    // another point on the plane.
    return pointPlaneSide(normal, planePoint, q) * pointPlaneSide(normal, planePoint, r) > 0;
}

bool GeometryUtil::sameSideOfLine(const Point3f &a, const Point3f &b, const Point3f &p, const Point3f &q)
{
    if (a == b) {
        qDebug("Error: two points on one line are the same, please check");
        return false;
    }
    const Point3f e = b - a;
    // Both cross products are perpendicular to the line, and their dot product is negative when
    // the points lie on opposite sides. The 1e-7 allowance makes a point on the line count as on
    // the same side. It applies to a product scaled by the squared edge length and both offsets,
    // so it is not a distance.
    const double v = double((p - a).cross(e).dot((q - a).cross(e)));
    return v > 0 || std::fabs(v) < 1e-7;
}

bool GeometryUtil::sameSideOfLine2D(const Point2D &a, const Point2D &b, const Point2D &p, const Point2D &q)
{
    if (equal2D(a, b))
        return false;
    // Coincident points are settled first as the same side. Beyond these, a point on the line
    // gives a product of 0 and the answer false.
    if (equal2D(p, a) || equal2D(p, b) || equal2D(q, a) || equal2D(q, b) || equal2D(p, q))
        return true;
    const Point2D e = b - a;
    return e.cross(p - a) * e.cross(q - a) > 0;
}

// N is the normal of the plane through a, b and p, and M lies in that plane, perpendicular to ab.
// Since only the part along M is compared, q need not lie in the plane. A q level with the line
// returns false.
bool GeometryUtil::sameSideInPlane(const Point3f &a, const Point3f &b, const Point3f &p, const Point3f &q)
{
    const Point3f N = (a - p).cross(b - p);
    const Point3f M = N.cross(b - a).normalized();
    const int sp = sign(M.dot(p - a)), sq = sign(M.dot(q - a));
    if (sq == 0)
        return false;
    return sp * sq > 0;
}

// Includes the edges through the tolerance in sameSideOfLine. Height above the plane does not
// influence the result, so callers that need a point on the triangle pass one already on its
// plane.
bool GeometryUtil::pointInTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p)
{
    return sameSideOfLine(t0, t1, t2, p) && sameSideOfLine(t1, t2, t0, p) && sameSideOfLine(t2, t0, t1, p);
}

// For each edge, m is the in-plane direction across it, and p must not lie on the other side from
// the opposite corner. Comparing with that corner makes the test independent of the winding. A
// product of 0 passes, so the boundary belongs to the prism.
bool GeometryUtil::isInTrianglePrism(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p)
{
    const Point3f n = (t1 - t0).cross(t2 - t1).normalized();
    const Point3f *corners[3][3] = {{&t0, &t1, &t2}, {&t1, &t2, &t0}, {&t2, &t0, &t1}};
    for (const auto &c : corners) {
        const Point3f &from = *c[0], &to = *c[1], &opposite = *c[2];
        const Point3f m = n.cross(to - from).normalized();
        if (sign(m.dot(opposite - from)) * sign(m.dot(p - from)) < 0)
            return false;
    }
    return true;
}

bool GeometryUtil::isInTrianglePrism(const Triangle &t, const Point3f &p)
{
    return isInTrianglePrism(t.p0, t.p1, t.p2, p);
}

// Returns 1 inside, 0 on the boundary and -1 outside. It expects a convex polygon of at least
// three corners, in either winding, because an inside point must see every edge with the same
// sign. For (0,0), (4,0), (0,4) and p = (1,1) the three signs are all -1, so the result is 1.
int GeometryUtil::pointInPolygon2D(const Point2D &p, const std::vector<Point2D> &polygon)
{
    const size_t n = polygon.size();
    int reference = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point2D &ci = polygon[i], &cj = polygon[(i + 1) % n];
        const Point2D dp = p - ci;
        if (dp.x == 0 && dp.y == 0)
            return 0;
        const Point2D e = cj - ci;
        const int s = sign(e.y * dp.x - e.x * dp.y);
        // On the edge's line, ahead of its start and no farther than its end. The start corner
        // itself was caught above.
        const bool onEdge = s == 0 && e.dot(dp) > 0 && e.dot(e) >= dp.dot(dp);
        if (i == 0) {
            // On the line of the first edge but off the edge, a point is outside a convex polygon,
            // so no later edge needs checking.
            if (s == 0)
                return onEdge ? 0 : -1;
            reference = s;
        } else if (s != reference) {
            return (s == 0 && onEdge) ? 0 : -1;
        }
    }
    return 1;
}

int GeometryUtil::pointInTriangle2D(const Point2D &p, const Point2D &a, const Point2D &b, const Point2D &c)
{
    return pointInPolygon2D(p, {a, b, c});
}

// 1 inside, 0 on the circle, -1 outside; 0 needs exact equality, with no tolerance.
int GeometryUtil::classifyInCircle2D(const Point2D &p, const Point2D &centre, double radius)
{
    const double d = length2D(p - centre);
    if (radius > d)
        return 1;
    if (d == radius)
        return 0;
    return -1;
}

int GeometryUtil::classifyInSphere(const Point3f &p, const Point3f &centre, double radius)
{
    const double d = double((p - centre).norm());
    if (radius > d)
        return 1;
    if (d == radius)
        return 0;
    return -1;
}

// ---- others ----

void GeometryUtil::solve2x2(double a, double b, double c, double d, double e, double f, double &x, double &y)
{
    // Cramer's rule for a x + b y = c and d x + e y = f. For x + y = 3 and x - y = 1, det is -2,
    // giving x = 2 and y = 1. A zero determinant leaves x and y as they were, so callers should
    // set them beforehand.
    const double det = a * e - b * d;
    if (det == 0)
        return;
    x = (c * e - b * f) / det;
    y = (a * f - c * d) / det;
}

// Reorders the points in place by growing a chain from the first point at both ends, taking the
// nearest remaining point within a reach that widens when both ends are stuck. No point is
// dropped, and closed appends a copy of the first one. Input refused by the checks below comes
// back unchanged, without the closing point.
void GeometryUtil::orderPolyline(std::vector<Point3f> &points, bool closed, float step)
{
    if (points.size() < 2)
        return;
    // The reach must grow for the chain to finish, and every distance must compare.
    if (!(step > 0))
        return;
    for (const Point3f &p : points)
        if (!p.isFinite())
            return;

    std::list<Point3f> chain{points.front()};
    points.erase(points.begin());
    float reach = 2 * step;

    // The remaining point nearest to from (the first of equally near ones), with its distance.
    auto nearest = [&](const Point3f &from, float &dist) {
        size_t best = 0;
        dist = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < points.size(); ++i) {
            const float d = distance(from, points[i]);
            if (d < dist) {
                dist = d;
                best = i;
            }
        }
        return best;
    };
    // Extends one end until its nearest remaining point is out of reach, and reports whether it
    // added anything.
    auto grow = [&](bool back) {
        bool grew = false;
        while (!points.empty()) {
            float d;
            const size_t i = nearest(back ? chain.back() : chain.front(), d);
            if (!(d <= reach))
                break;
            if (back)
                chain.push_back(points[i]);
            else
                chain.push_front(points[i]);
            points.erase(points.begin() + long(i));
            grew = true;
        }
        return grew;
    };
    while (!points.empty()) {
        // The back runs to its limit before the front gets a turn. With step 1 the reach starts at
        // 2: from 0, with 1 and -1.5 left, the back takes 1, finds -1.5 at distance 2.5 too far,
        // and the front then takes it, giving -1.5, 0, 1.
        const bool grewBack = grow(true);
        const bool grewFront = !points.empty() && grow(false);
        if (points.empty())
            break;
        reach += step;
        if (!grewBack && !grewFront) {
            // Nothing within reach: the rounds until the nearest point is reached would only
            // widen it, so widen it at once to the reach they would end at. This also keeps a
            // step below the reach's precision from stalling.
            float db, df;
            nearest(chain.back(), db);
            nearest(chain.front(), df);
            const float need = std::min(db, df);
            if (reach < need) {
                // With step 1, reach 3 and need 7.4 this is ceil(4.4) = 5 rounds, so the reach
                // becomes 8.
                const double rounds = std::ceil((double(need) - double(reach)) / double(step));
                float widened = float(double(reach) + rounds * double(step));
                // Rounding to float can land just below need; raising it ensures that the next
                // round takes a point and the loop ends.
                if (widened < need)
                    widened = need;
                reach = widened;
            }
        }
    }
    points.assign(chain.begin(), chain.end());
    if (closed)
        points.push_back(points.front());
}
