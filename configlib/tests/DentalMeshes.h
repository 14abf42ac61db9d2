/*
 * Builds a closed triangle mesh and measures it, so that tests can check its topology with plain
 * counts. ellipsoidTooth subdivides an octahedron and hands back a shared mesh. edgeCountsOf walks
 * the faces of a mesh, notes each side with its direction, and derives borders, orientation
 * clashes and edge totals by looking for the opposite direction.
 */
#pragma once
// Small closed tooth-like meshes for the dental design tests.
#include "mesh/Mesh.h"
#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <tuple>
#include <vector>

namespace dentaltest {

// An octahedron with each face cut into n x n triangles, pushed out onto an ellipsoid with
// the given half axes about the centre: closed, outward-facing.
inline std::shared_ptr<core::Mesh> ellipsoidTooth(int n = 4, core::Point3<float> axes = {1.0f, 0.8f, 1.2f},
                                                  core::Point3<float> center = {0, 0, 0})
{
    using P = core::Point3<float>;
    const P corners[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int octFaces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::vector<P> points;
    std::vector<int> indices;
    // Triangles that meet must share one vertex, or the surface would have open seams. The key is
    // the flat position rounded to 1e-5, because the same edge point reached from two octahedron
    // faces can differ in its last bits.
    std::map<std::tuple<long, long, long>, int> known;
    auto vertexAt = [&](const P &p) {
        const auto key = std::make_tuple(std::lround(p[0] * 1e5), std::lround(p[1] * 1e5), std::lround(p[2] * 1e5));
        const auto it = known.find(key);
        if (it != known.end())
            return it->second;
        const P unit = p / p.norm();
        points.push_back(P(unit[0] * axes[0], unit[1] * axes[1], unit[2] * axes[2]) + center);
        known[key] = int(points.size()) - 1;
        return int(points.size()) - 1;
    };
    for (const auto &f : octFaces) {
        const P a = corners[f[0]], b = corners[f[1]], c = corners[f[2]];
        auto at = [&](int i, int j) { return vertexAt(a + (b - a) * (float(i) / n) + (c - a) * (float(j) / n)); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                for (int k : {at(i, j), at(i + 1, j), at(i, j + 1)})
                    indices.push_back(k);
                // The second triangle fills the gap between two of the first kind and does not
                // exist along the slanted side. For n = 4 there are 10 of the first kind and 6 of
                // this one: 16 per octahedron face, 128 in all, on 66 vertices.
                if (i + j + 1 < n)
                    for (int k : {at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
                        indices.push_back(k);
            }
    }
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addVertex(points);
    mesh->addFace(indices);
    mesh->dirtyMesh(0x37);
    return mesh;
}

// Edge counts of the live faces, for closedness and orientation checks.
struct EdgeCounts
{
    int vertices = 0;
    int faces = 0;
    int edges = 0;
    int borderEdges = 0;
    int repeatedDirected = 0; // a directed edge on two faces: inconsistent orientation
    float longest = 0.0f;
};

inline EdgeCounts edgeCountsOf(core::Mesh &mesh)
{
    EdgeCounts out;
    std::map<std::pair<int, int>, int> directed;
    std::set<int> used;
    for (const core::TFace &f : mesh.face) {
        if (f.IsD())
            continue;
        ++out.faces;
        for (int j = 0; j < 3; ++j) {
            const int a = int(f.V(j)->Index()), b = int(f.V((j + 1) % 3)->Index());
            used.insert(a);
            if (++directed[{a, b}] > 1)
                ++out.repeatedDirected;
            out.longest = std::max(out.longest, (f.P(j) - f.P((j + 1) % 3)).norm());
        }
    }
    for (const auto &entry : directed) {
        const auto &e = entry.first;
        const bool twin = directed.count({e.second, e.first}) > 0;
        if (!twin)
            ++out.borderEdges;
        // An edge seen in both directions is counted once, from its lower index: (3, 7) and (7, 3)
        // add one at (3, 7). A border edge has a single entry, so it counts whichever way it runs.
        if (!twin || e.first < e.second)
            ++out.edges;
    }
    out.vertices = int(used.size());
    return out;
}

} // namespace dentaltest
