#pragma once
// Small geometric functions on single-precision points: triangle measures, distances and
// projections, intersections, side and containment tests, a 2 x 2 solve and the ordering of a
// point cloud into a polyline, plus a few 2-D tests on doubles. Stateless and reentrant.
// Degenerate input answers as each function says; integer results use 1, 0 and -1.
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "surface/CollisionTests.h"
#include <vector>

class ZY_RENDER_EXPORT GeometryUtil
{
public:
    using Point3f = core::Point3<float>;
    using Point2D = ccd::Vec2d;

    struct Triangle
    {
        Point3f p0, p1, p2;
    };

    // ---- measures ----
    // -1 when two vertices are equal; Heron's formula otherwise.
    static float triangleArea(const Triangle &t);
    static float triangleArea(const Point3f &p0, const Point3f &p1, const Point3f &p2);
    static Point3f triangleCentroid(const Point3f &p0, const Point3f &p1, const Point3f &p2);
    // Collinear points divide by zero.
    static void circumcircle2D(const Point2D &p0, const Point2D &p1, const Point2D &p2, Point2D &centre,
                               double &radius);
    // Outputs untouched when two points are equal.
    static void circumcircle(const Point3f &p0, const Point3f &p1, const Point3f &p2, Point3f &centre, float &radius);
    static float minCosineDifference(const Point3f &p0, const Point3f &p1, const Point3f &p2);
    // Angle between the normals of (a, b, c) and (b, a, d), in [0, pi].
    static float dihedralAngle(const Point3f &a, const Point3f &b, const Point3f &c, const Point3f &d);
    // 1, 2 or 3 for the vertex of the smallest angle (ties to the later vertex).
    static int minAngle(const Point3f &a, const Point3f &b, const Point3f &c, float &angle);
    static bool triangleNormal(const Point3f &a, const Point3f &b, const Point3f &c, Point3f &normal);

    // ---- distances and projections ----
    static float distance(const Point3f &p, const Point3f &q);
    // -1 when a equals b; the foot is not clamped to the segment.
    static float distanceToLine(const Point3f &p, const Point3f &a, const Point3f &b);
    static float distanceToLine(const Point3f &p, const Point3f &a, const Point3f &b, Point3f &foot);
    static float distanceToSegment(const Point3f &a, const Point3f &b, const Point3f &p);
    static float distanceToSegment(const Point3f &a, const Point3f &b, const Point3f &p, Point3f &closest);
    // Off the triangle's prism, the distance to the nearest edge segment and its point.
    static float distanceToTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p);
    static float distanceToTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p,
                                    Point3f &closest);
    static float signedDistanceToPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p);
    // The foot; with an out foot the signed distance instead.
    static Point3f projectOntoPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p);
    static float projectOntoPlane(const Point3f &planePoint, const Point3f &normal, const Point3f &p, Point3f &foot);
    // Nothing changes when two of the points are equal.
    static void projectOntoPlane(const Point3f &normal, const Point3f &planePoint, Point3f &p1, Point3f &p2,
                                 Point3f &p3);
    static bool projectsOntoSegment(const Point3f &a, const Point3f &b, const Point3f &p);
    static bool projectOntoSegment(const Point3f &a, const Point3f &b, const Point3f &p, Point3f &foot);
    static bool projectOntoTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p,
                                    Point3f &foot);
    static bool projectAlongOntoTriangle(const Point3f &normal, const Point3f &t0, const Point3f &t1,
                                         const Point3f &t2, const Point3f &p, const Point3f &dir, Point3f &point,
                                         bool missMark);

    // ---- intersections ----
    static float linePlaneParameter(const Point3f &normal, const Point3f &planePoint, const Point3f &q,
                                    const Point3f &r);
    // 1 crossing, 0 parallel (or, for segments, beyond an end), -1 in the plane.
    static int intersectLinePlane(const Point3f &normal, const Point3f &planePoint, const Point3f &a,
                                  const Point3f &b, Point3f &point);
    static int intersectSegmentPlane(const Point3f &normal, const Point3f &planePoint, const Point3f &a,
                                     const Point3f &b, Point3f &point);
    static int intersectSegmentPlaneWithin(const Point3f &normal, const Point3f &planePoint, const Point3f &x,
                                           const Point3f &a, const Point3f &b, Point3f &point);
    static int intersectLineTriangle(const Point3f &p, const Point3f &q, const Point3f &t0, const Point3f &t1,
                                     const Point3f &t2, Point3f &point);
    static int intersectSegmentTriangle(const Point3f &p, const Point3f &q, const Point3f &t0, const Point3f &t1,
                                        const Point3f &t2, Point3f &point);
    static int intersectRayTriangle(const Point3f &origin, const Point3f &dir, const Point3f &t0, const Point3f &t1,
                                    const Point3f &t2, Point3f &point);
    static int intersectRayPlane(const Point3f &origin, const Point3f &dir, const Point3f &normal,
                                 const Point3f &planePoint, Point3f &point);
    // In the XY projection, with the heights compared to 1e-4.
    static bool intersectSegments(const Point3f &p0, const Point3f &p1, const Point3f &q0, const Point3f &q1);
    static bool intersectSegments(const Point3f &p0, const Point3f &p1, const Point3f &q0, const Point3f &q1,
                                  Point3f &point);
    static bool trianglesOverlap(const Triangle &a, const Triangle &b);
    // False for an edge sharing a vertex with the triangle, or an index outside positions.
    static bool edgeIntersectsTriangle(int ea, int eb, int ta, int tb, int tc,
                                       const std::vector<core::Point3<double>> &positions, bool verbose);

    // ---- side and containment ----
    // Sign of normal·x + d; not a number gives -1.
    static int pointPlaneSide(const Point3f &normal, const Point3f &planePoint, const Point3f &x);
    static bool sameSideOfPlane(const Point3f &normal, const Point3f &planePoint, const Point3f &q, const Point3f &r);
    static bool sameSideOfLine(const Point3f &a, const Point3f &b, const Point3f &p, const Point3f &q);
    static bool sameSideOfLine2D(const Point2D &a, const Point2D &b, const Point2D &p, const Point2D &q);
    static bool sameSideInPlane(const Point3f &a, const Point3f &b, const Point3f &p, const Point3f &q);
    static bool pointInTriangle(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p);
    // Does p project into the triangle (boundary included)? A degenerate triangle passes all.
    static bool isInTrianglePrism(const Point3f &t0, const Point3f &t1, const Point3f &t2, const Point3f &p);
    static bool isInTrianglePrism(const Triangle &t, const Point3f &p);
    // 1 inside, 0 on a vertex or an edge, -1 outside; exact for convex polygons of either winding.
    // An empty polygon gives 1.
    static int pointInPolygon2D(const Point2D &p, const std::vector<Point2D> &polygon);
    static int pointInTriangle2D(const Point2D &p, const Point2D &a, const Point2D &b, const Point2D &c);
    static int classifyInCircle2D(const Point2D &p, const Point2D &centre, double radius);
    static int classifyInSphere(const Point3f &p, const Point3f &centre, double radius);

    // ---- others ----
    // Cramer's rule; x and y untouched when the determinant is 0.
    static void solve2x2(double a, double b, double c, double d, double e, double f, double &x, double &y);
    // Orders the points into a chain by nearest neighbours, reaching 2·step at first and one step
    // further each round. A step that is not positive, or a point that is not finite, leaves
    // the points as they are.
    static void orderPolyline(std::vector<Point3f> &points, bool closed, float step);
};
