/*
 * Each pair of overloads shares one signature, so the same call reads either mesh type and
 * overload resolution picks the access path. Faces and vertices are named by container position.
 * The slot counts bound those positions, while faceCount can be lower for core::Mesh, whose
 * container keeps faces flagged deleted.
 */
#pragma once
// How the surfaces read the two mesh kinds: a face's three vertex indices in face order, a
// vertex position widened to double, the counts, the average edge length and the name.
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "mesh/TriMeshFilter.h"
#include <cstdint>

namespace surfacemesh {

inline void faceCorners(const core::Mesh &m, std::uint64_t f, std::uint64_t v[3])
{
    const core::TFace &face = m.face[size_t(f)];
    // Subtracting the start of m.vert turns each vertex pointer into an index, so the face's
    // pointers must lead into this mesh's own container.
    for (int j = 0; j < 3; ++j)
        v[j] = std::uint64_t(face.V(j) - &m.vert[0]);
}

inline void faceCorners(const core::CTriMesh &m, std::uint64_t f, std::uint64_t v[3])
{
    auto h = m.halfedge_handle(OpenMesh::FaceHandle(int(f)));
    // Three steps along the halfedge loop close it only on a triangle.
    for (int j = 0; j < 3; ++j) {
        v[j] = std::uint64_t(m.to_vertex_handle(h).idx());
        h = m.next_halfedge_handle(h);
    }
}

inline core::Point3d position(const core::Mesh &m, std::uint64_t v)
{
    const auto &p = m.vert[size_t(v)].P();
    return {double(p[0]), double(p[1]), double(p[2])};
}

inline core::Point3d position(const core::CTriMesh &m, std::uint64_t v)
{
    const auto &p = m.point(OpenMesh::VertexHandle(int(v)));
    return {double(p[0]), double(p[1]), double(p[2])};
}

inline std::uint64_t faceCount(const core::Mesh &m)
{
    // Clamped to 0 and the container size: 250 counted with 200 stored gives 200.
    return std::uint64_t(std::max(0, std::min(m.numFace(), int(m.face.size()))));
}
inline std::uint64_t faceCount(const core::CTriMesh &m) { return m.n_faces(); }
inline std::uint64_t faceSlots(const core::Mesh &m) { return m.face.size(); }
inline std::uint64_t faceSlots(const core::CTriMesh &m) { return m.n_faces(); }
inline std::uint64_t vertexSlots(const core::Mesh &m) { return m.vert.size(); }
inline std::uint64_t vertexSlots(const core::CTriMesh &m) { return m.n_vertices(); }

inline double averageEdge(core::Mesh &m) { return m.getAverEdgeLength(false); }
inline double averageEdge(core::CTriMesh &m) { return core::TriMeshFilter(&m).getAverEdgeLength(false); }

} // namespace surfacemesh
