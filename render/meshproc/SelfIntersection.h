#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <vector>

namespace core {

class Mesh;
class TFace;

// Faces of a mesh that cut through other faces of the same mesh. A uniform grid of the face
// boxes gives the candidates of each face (boxes overlapping strictly on every axis); each
// candidate pair that shares no vertex goes through the separating-axis test of the two
// triangles, once, from the face that comes first in the container.
//
// Faces that are deleted, have a null corner or a non-finite corner position take no part.
// The result list holds, for each face f that crosses later faces g1, g2, ...: g1, f, g2, ...
class ZY_RENDER_EXPORT SelfIntersectionFilter
{
public:
    // Marks processed faces with a face user bit from the pool and gives it back. With select
    // and a non-empty result, the face selection becomes the faces found.
    static bool SelfIntersections(Mesh &mesh, std::vector<TFace *> &result, bool select);
    // The same faces over OpenMP threads, in an order that depends on the threads; clears the
    // selected flag of every live face and selects nothing.
    static bool SelfIntersectionsParallel(Mesh &mesh, std::vector<TFace *> &result);
    // False for faces that share a vertex (neighbours across an edge share two), otherwise the
    // triangle test of their corner positions.
    static bool TestFaceFaceIntersection(const TFace *f, const TFace *g);
    // Single-precision separating-axis test over the seventeen axes of two triangles, without
    // tolerance: a zero axis never separates and touching counts as overlapping. False when a
    // point is not finite.
    static bool TriangleTriangleOverlap(const Point3f &p0, const Point3f &p1, const Point3f &p2, const Point3f &q0,
                                        const Point3f &q1, const Point3f &q2);
};

} // namespace core
