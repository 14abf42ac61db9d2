#pragma once
// Small mesh facilities beside the update kernels: the vertex-face check, whole-mesh selection
// operations, angle-area vertex normals and bounding spheres of point sets and mesh drawables.
#include "foundation/RenderExport.h"
#include "mesh/Mesh.h"
#include "scene/BoundingSphere.h"
#include <set>
#include <vector>

namespace core {

using BoundingSphere3f = BoundingSphereImpl<Point3<float>>;

// Puts into bad the vertices whose vertex-face list does not meet every live face on them; a
// list longer than 250 faces is taken for a cycle and ends the whole check.
ZY_RENDER_EXPORT void TestVertexFace(Mesh &mesh, std::set<int> &bad);

// Selection flags of live elements; deleted elements are never touched.
ZY_RENDER_EXPORT void selectAll(Mesh &mesh);
ZY_RENDER_EXPORT void invertSelection(Mesh &mesh, bool faces, bool vertices);
// loose: a face with any selected corner; otherwise one with all three. Returns the count.
ZY_RENDER_EXPORT int selectFacesFromVertices(Mesh &mesh, bool loose);
// Recomputes the border flags from the edges and selects the border faces and vertices.
ZY_RENDER_EXPORT void selectBorder(Mesh &mesh);

// Vertex normals weighted by corner angle times face area; for compacted meshes.
ZY_RENDER_EXPORT void computeVertexNormalsByAngleArea(Mesh &mesh);
// The normalised sum of the stored face normals around the vertex; needs vertex-face links.
ZY_RENDER_EXPORT void computeVertexNormalFromFan(TVertex *vertex);

// Centre at the mean, radius the largest distance times scale.
ZY_RENDER_EXPORT bool computeBoundingSphere(const std::set<Point3<float>> &points, BoundingSphere3f &sphere,
                                            float scale);
// Live vertices only.
ZY_RENDER_EXPORT bool computeBoundingSphere(const std::vector<TVertex *> &vertices, BoundingSphere3f &sphere,
                                            float scale);
ZY_RENDER_EXPORT bool computeBoundingSphere(const std::vector<Point3<float>> &points, BoundingSphere3f &sphere,
                                            float scale);
// Around the mesh centre over the live vertices of a core::Mesh or a core::CTriMesh; false,
// centre (0, 0, 0) and radius 0 for any other drawable.
ZY_RENDER_EXPORT bool computeBoundingSphere(Drawable *drawable, BoundingSphere3f &sphere, float scale);

} // namespace core
