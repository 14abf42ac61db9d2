#pragma once
// Grids of n x n vertices in both mesh models, built once per size and kept for the run.
#include "mesh/Mesh.h"
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <cmath>
#include <map>
#include <memory>

namespace meshbench {

using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;
using Height = float (*)(int, int);

inline float flat(int, int)
{
    return 0.0f;
}

// The side of a grid of about that many faces (2 (n - 1)^2).
inline int sideFor(long faces)
{
    return int(std::lround(std::sqrt(double(faces) / 2.0))) + 1;
}

template <typename AddVertex, typename AddFace>
void buildGrid(int n, Height h, AddVertex addVertex, AddFace addFace)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            addVertex(float(i), float(j), h(i, j));
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            addFace(a, c, b);
            addFace(b, c, d);
        }
}

inline std::shared_ptr<core::Mesh> &zyGrid(long faces, Height h = flat)
{
    // Kept to the end of the process: a mesh released by the exit handlers would reach Qt's
    // thread storage after it is gone.
    static auto &cache = *new std::map<std::pair<long, Height>, std::shared_ptr<core::Mesh>>;
    auto &m = cache[{faces, h}];
    if (m)
        return m;
    m = std::make_shared<core::Mesh>();
    std::vector<core::Point3f> points;
    std::vector<int> corners;
    buildGrid(
        sideFor(faces), h, [&](float x, float y, float z) { points.emplace_back(x, y, z); },
        [&](int a, int b, int c) { corners.insert(corners.end(), {a, b, c}); });
    m->addVertex(points);
    m->addFace(corners);
    return m;
}

inline OMesh &omGrid(long faces, Height h = flat)
{
    static std::map<std::pair<long, Height>, std::unique_ptr<OMesh>> cache;
    auto &m = cache[{faces, h}];
    if (m)
        return *m;
    m = std::make_unique<OMesh>();
    std::vector<OMesh::VertexHandle> v;
    buildGrid(
        sideFor(faces), h, [&](float x, float y, float z) { v.push_back(m->add_vertex(OMesh::Point(x, y, z))); },
        [&](int a, int b, int c) { m->add_face(v[size_t(a)], v[size_t(b)], v[size_t(c)]); });
    m->request_face_normals();
    m->request_vertex_normals();
    return *m;
}

} // namespace meshbench
