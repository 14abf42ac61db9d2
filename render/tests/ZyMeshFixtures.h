/*
 * Builds small triangle meshes from literal or computed indices and offers the checks that the
 * mesh tests apply to them. The builders hand points and index triples to one function that fills
 * a new ZyMesh, so a test can name vertices and faces by their position in those lists. The checks
 * read the finished mesh through its const lists: Euler number, orientation, border edges and a
 * value copy for before/after comparison. Nothing is shared between calls, so a test may edit its
 * mesh freely.
 */
#pragma once
#include "mesh/ZyMesh.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

// Small index meshes for the tests and the helpers that judge them.
namespace zyfix {

using P = core::Point3<float>;
using Tri = std::array<int, 3>;

// Points go in before faces, because a face names its corners by vertex index. A refused face (-1)
// fails the running test but does not stop the build, so the faces after it may not have the ids a
// test counts on.
inline std::shared_ptr<ZyMesh> make(const std::vector<P> &points, const std::vector<Tri> &tris)
{
    auto mesh = std::make_shared<ZyMesh>();
    mesh->addV(points);
    for (const Tri &t : tris)
        EXPECT_NE(mesh->addF(t[0], t[1], t[2]), -1) << t[0] << " " << t[1] << " " << t[2];
    return mesh;
}

inline std::shared_ptr<ZyMesh> triangle()
{
    return make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
}

// The unit square as two faces sharing the edge 1-2.
inline std::shared_ptr<ZyMesh> square()
{
    // The first face runs the shared edge 1 to 2 and the second 2 to 1, which is what consistent
    // orientation asks for.
    return make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
}

// Outward-facing faces.
inline std::shared_ptr<ZyMesh> tetrahedron()
{
    return make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// Top 0, bottom 5, equator 1..4; outward faces.
inline std::shared_ptr<ZyMesh> octahedron()
{
    return make({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
                {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4}});
}

// An open n x m grid of quads, two faces each, in the z = 0 plane with a little relief.
inline std::shared_ptr<ZyMesh> grid(int n, int m)
{
    // Vertices are stored row by row, n + 1 to a row: in grid(4, 4) the vertex (1, 1) is 1 * 5 + 1
    // = 6.
    std::vector<P> points;
    std::vector<Tri> tris;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= n; ++i)
            points.emplace_back(float(i), float(j), 0.1f * std::sin(float(i * 7 + j * 3)));
    auto at = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            // Both faces hold the diagonal from (i, j) to (i + 1, j + 1). Quad (i, j) yields faces
            // 2 * (j * n + i) and the one after it, a numbering the region tests use.
            tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return make(points, tris);
}

// A closed torus of n x m quads (2 n m faces, Euler characteristic 0).
inline std::shared_ptr<ZyMesh> torus(int n, int m)
{
    std::vector<P> points;
    std::vector<Tri> tris;
    const float pi = 3.14159265f;
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            // The angles stop one step short of a full turn, since the modulo in the index lookup
            // joins the last column and row to the first. Both n and m must be at least 3: with 2,
            // the same pair of columns or rows would be joined from both sides.
            const float u = 2 * pi * float(i) / float(n), v = 2 * pi * float(j) / float(m);
            const float r = 3.0f + std::cos(v);
            points.emplace_back(r * std::cos(u), r * std::sin(u), std::sin(v));
        }
    }
    auto at = [n, m](int i, int j) { return (j % m) * n + (i % n); };
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < n; ++i) {
            tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return make(points, tris);
}

// A closed octahedron gives 6 - 12 + 8 = 2, an open grid(6, 6) gives 49 - 120 + 72 = 1.
inline int euler(const ZyMesh &m)
{
    return m.getVNum() - m.getENum() + m.getFNum();
}

// Everything the lists hold, for before/after comparisons.
using VertexRow = std::tuple<int, float, float, float, unsigned char, std::vector<int>>;
using EdgeRow = std::tuple<int, int, int, int, int>;
using FaceRow = std::tuple<int, int, int, int, int, int, int, float, float, float>;
// Equality is exact, floats included, and depends on order, also within a vertex's edge list. A
// mesh that merely renumbers its elements compares as different.
struct Snapshot
{
    std::vector<VertexRow> v;
    std::vector<EdgeRow> e;
    std::vector<FaceRow> f;
    bool operator==(const Snapshot &o) const { return v == o.v && e == o.e && f == o.f; }
};

inline Snapshot snapshot(const ZyMesh &m)
{
    Snapshot s;
    for (const ZyVertex &v : m.getVList())
        s.v.emplace_back(v.id, v.p[0], v.p[1], v.p[2], v.outputFlag, v.nbE);
    for (const ZyEdge &e : m.getEList())
        s.e.emplace_back(e.id, e.v[0], e.v[1], e.f[0], e.f[1]);
    for (const ZyFace &f : m.getFList())
        s.f.emplace_back(f.id, f.v[0], f.v[1], f.v[2], f.e[0], f.e[1], f.e[2], f.norm[0], f.norm[1],
                         f.norm[2]);
    return s;
}

// Two faces on an edge run through it in opposite directions.
inline bool consistentlyOriented(const ZyMesh &m)
{
    for (const ZyEdge &e : m.getEList()) {
        if (e.getValidFNum() < 2)
            continue;
        // Equal answers mean that both faces run the edge the same way, so one of them is flipped.
        if (m.getF(e.f[0]).isCCW(e.v[0], e.v[1]) == m.getF(e.f[1]).isCCW(e.v[0], e.v[1]))
            return false;
    }
    return true;
}

inline int borderEdgeCount(const ZyMesh &m)
{
    int n = 0;
    for (const ZyEdge &e : m.getEList())
        n += e.isBorder() ? 1 : 0;
    return n;
}

} // namespace zyfix

// The loop form makes the macro one statement, usable in an unbraced if. The trailing underscore
// keeps the message string from hiding a caller's own variable in the mesh argument.
#define EXPECT_INVARIANTS(mesh)                                                                    \
    do {                                                                                           \
        std::string why_;                                                                          \
        EXPECT_TRUE(checkInvariants((mesh), &why_)) << why_;                                       \
    } while (0)
