#pragma once
// Small OpenMesh-based meshes built in code, and brute-force views of them for comparisons.
#include "mesh/CTriMesh.h"
#include <array>
#include <memory>
#include <vector>

namespace trimeshtest {

using core::CTriMesh;
using core::Point3f;

inline std::shared_ptr<CTriMesh> buildTri(const std::vector<Point3f> &points, const std::vector<int> &corners)
{
    auto m = std::make_shared<CTriMesh>();
    std::vector<OpenMesh::VertexHandle> v;
    for (const Point3f &p : points)
        v.push_back(m->add_vertex(TriMeshF::Point(p[0], p[1], p[2])));
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
        m->add_face(v[size_t(corners[i])], v[size_t(corners[i + 1])], v[size_t(corners[i + 2])]);
    return m;
}

inline std::shared_ptr<CTriMesh> triTriangle()
{
    return buildTri({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {0, 1, 2});
}

inline std::shared_ptr<CTriMesh> triTetrahedron()
{
    return buildTri({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

inline std::shared_ptr<CTriMesh> triCube()
{
    return buildTri({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                    {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                     1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
}

// A grid of n x n vertices in the plane z = 0, two triangles per cell.
inline std::shared_ptr<CTriMesh> triGrid(int n)
{
    std::vector<Point3f> points;
    std::vector<int> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            points.emplace_back(float(i), float(j), 0.0f);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    return buildTri(points, corners);
}

// The corners of every live face in the face's cyclic order from its half-edge.
inline std::vector<std::array<int, 3>> liveFaces(const TriMeshF &m)
{
    std::vector<std::array<int, 3>> out;
    for (auto f : m.all_faces()) {
        if (m.has_face_status() && m.status(f).deleted())
            continue;
        auto h = m.halfedge_handle(f);
        std::array<int, 3> c;
        for (int j = 0; j < 3; ++j, h = m.next_halfedge_handle(h))
            c[size_t(j)] = m.to_vertex_handle(h).idx();
        out.push_back(c);
    }
    return out;
}

} // namespace trimeshtest
