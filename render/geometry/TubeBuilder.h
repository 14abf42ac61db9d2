#pragma once
// Tubes swept along lines and polylines: a ring of points carried along the path, corners
// sharper than 155 degrees rounded by a quadratic Bezier fillet.
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "mesh/Point4.h"
#include "scene/Color4.h"
#include <memory>
#include <vector>

namespace core {

class Mesh;
class Node;

// Centre and direction of one ring of a tube.
struct SweepFrame
{
    Point3<float> position;
    Point3<float> direction;
};

// A 20-sided open tube with one ring every 0.2 units.
ZY_RENDER_EXPORT std::shared_ptr<Mesh> createLineTube(const Point3<float> &start, const Point3<float> &end,
                                                      float radius, const Color4<float> &color);
// An 8-sided tube along the points.
ZY_RENDER_EXPORT std::shared_ptr<Mesh> createPolylineTube(const std::vector<Point3<float>> &points, bool closed,
                                                          float radius, const Color4<float> &color);
// Null for fewer than two points. Rings hold max(sides, 3) vertices; a ring whose direction
// vanishes (coincident points) takes the direction of its neighbour on the path.
ZY_RENDER_EXPORT std::shared_ptr<Mesh> createTubeMesh(const std::vector<Point3<float>> &points, int sides,
                                                      float radius, bool closed, const Color4<float> &color);
ZY_RENDER_EXPORT std::vector<SweepFrame> sweepFrames(const std::vector<Point3<float>> &points, float radius);
// max(count, 3) points on the circle in the XY plane, the first at (radius, 0, 0).
ZY_RENDER_EXPORT std::vector<Point3<float>> createCircleRing(int count, float radius);
// The rotation turning from onto to, as (x, y, z, w).
ZY_RENDER_EXPORT Point4<float> rotationQuaternion(const Point3<float> &from, const Point3<float> &to);
// The same rotation for row vectors: p maps to p * M, row k the image of basis vector k.
ZY_RENDER_EXPORT Matrix44<float> rotationMatrix(const Point3<float> &from, const Point3<float> &to);
// Degrees; 0 when either vector is shorter than 1e-5.
ZY_RENDER_EXPORT double vectorAngle(const Point3<float> &a, const Point3<float> &b);
ZY_RENDER_EXPORT Point3<float> bezierPoint(const std::vector<Point3<float>> &controls, float t);
ZY_RENDER_EXPORT int binomial(int n, int k);
ZY_RENDER_EXPORT int factorial(int n);
// Cylinders between consecutive points (and back to the first when closed), each under a
// transform of its own, and spheres at the points.
ZY_RENDER_EXPORT std::shared_ptr<Node> createPolylineNode(const std::vector<Point3<float>> &points, float radius,
                                                          bool closed, const Color4<float> &color);

} // namespace core
