// The refinement as it was first written, kept as the reference the faster one must match
// exactly: same vertices in the same order, same positions bit for bit, same faces.
#pragma once
#include "mesh/Mesh.h"
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace refineold {

using RP = core::Point3<float>;
constexpr int kLoopOddEven = 3;

inline std::uint64_t refineEdgeKey(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

// One undirected edge of the live faces: its ends, the corners opposite it, and its new vertex.
struct RefineEdge
{
    int a = -1;
    int b = -1;
    std::vector<int> opposite;
    int odd = -1;
};

// The live faces as vertex index triples, and their edges.
struct RefineTopology
{
    std::vector<int> faceIds;
    std::vector<int> corners;
    std::unordered_map<std::uint64_t, RefineEdge> edges;
    // The edge of each face side j (corners j and j + 1); map nodes do not move.
    std::vector<RefineEdge *> sides;

    explicit RefineTopology(core::Mesh &mesh)
    {
        for (size_t i = 0; i < mesh.face.size(); ++i) {
            const core::TFace &f = mesh.face[i];
            if (f.IsD())
                continue;
            faceIds.push_back(int(i));
            for (int j = 0; j < 3; ++j)
                corners.push_back(int(f.V(j)->Index()));
        }
        edges.reserve(faceIds.size() * 3 / 2 + 16);
        sides.reserve(corners.size());
        for (size_t f = 0; f < faceIds.size(); ++f)
            for (int j = 0; j < 3; ++j) {
                const int a = corners[3 * f + size_t(j)], b = corners[3 * f + size_t((j + 1) % 3)];
                RefineEdge &e = edges[refineEdgeKey(a, b)];
                sides.push_back(&e);
                e.a = a;
                e.b = b;
                e.opposite.push_back(corners[3 * f + size_t((j + 2) % 3)]);
            }
    }

    bool hasNonManifoldEdge() const
    {
        for (const auto &entry : edges)
            if (entry.second.opposite.size() > 2)
                return true;
        return false;
    }
};

inline float loopBeta(int valence)
{
    if (valence == 3)
        return 3.0f / 16.0f;
    const double c = 3.0 / 8.0 + std::cos(2.0 * M_PI / valence) / 4.0;
    return float((5.0 / 8.0 - c * c) / valence);
}

// One refinement pass; false when no edge is long enough to split.
inline bool refinePass(core::Mesh &mesh, float squaredThreshold)
{
    RefineTopology topo(mesh);
    const size_t vertexCount = mesh.vert.size();
    std::vector<RP> oddPoints;
    std::vector<bool> moves(vertexCount, false);
    for (auto &entry : topo.edges) {
        RefineEdge &e = entry.second;
        const RP &pa = mesh.vert[size_t(e.a)].P(), &pb = mesh.vert[size_t(e.b)].P();
        if ((pa - pb).squaredNorm() <= squaredThreshold)
            continue;
        RP odd = (pa + pb) * 0.5f;
        if (e.opposite.size() == 2)
            odd = (pa + pb) * (3.0f / 8.0f)
                  + (mesh.vert[size_t(e.opposite[0])].P() + mesh.vert[size_t(e.opposite[1])].P()) * (1.0f / 8.0f);
        e.odd = int(vertexCount + oddPoints.size());
        oddPoints.push_back(odd);
        moves[size_t(e.a)] = moves[size_t(e.b)] = true;
    }
    if (oddPoints.empty())
        return false;

    // Even positions from the old ring, before anything moves.
    std::vector<std::vector<int>> ring(vertexCount), borderRing(vertexCount);
    for (const auto &entry : topo.edges) {
        const RefineEdge &e = entry.second;
        ring[size_t(e.a)].push_back(e.b);
        ring[size_t(e.b)].push_back(e.a);
        if (e.opposite.size() == 1) {
            borderRing[size_t(e.a)].push_back(e.b);
            borderRing[size_t(e.b)].push_back(e.a);
        }
    }
    std::vector<RP> even(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        even[v] = mesh.vert[v].P();
        if (!moves[v])
            continue;
        if (borderRing[v].size() == 2) {
            even[v] = mesh.vert[v].P() * 0.75f
                      + (mesh.vert[size_t(borderRing[v][0])].P() + mesh.vert[size_t(borderRing[v][1])].P()) * 0.125f;
        } else if (borderRing[v].empty() && ring[v].size() >= 3) {
            const float beta = loopBeta(int(ring[v].size()));
            RP sum;
            for (int n : ring[v])
                sum += mesh.vert[size_t(n)].P();
            even[v] = mesh.vert[v].P() * (1.0f - beta * float(ring[v].size())) + sum * beta;
        }
        // A vertex where more than two borders meet stays where it is.
    }
    for (size_t v = 0; v < vertexCount; ++v)
        mesh.vert[v].P() = even[v];
    mesh.addVertex(oddPoints);

    // Split each face by the pattern of its split edges, keeping its orientation.
    std::vector<int> added;
    for (size_t f = 0; f < topo.faceIds.size(); ++f) {
        int c[3], m[3], count = 0;
        for (int j = 0; j < 3; ++j)
            c[j] = topo.corners[3 * f + size_t(j)];
        for (int j = 0; j < 3; ++j) {
            m[j] = topo.sides[3 * f + size_t(j)]->odd;
            count += m[j] >= 0 ? 1 : 0;
        }
        std::vector<int> parts;
        if (count == 3) {
            parts = {c[0], m[0], m[2], m[0], c[1], m[1], m[2], m[1], c[2], m[0], m[1], m[2]};
        } else if (count == 1) {
            const int j = m[0] >= 0 ? 0 : m[1] >= 0 ? 1 : 2;
            const int a = c[j], b = c[(j + 1) % 3], o = c[(j + 2) % 3];
            parts = {a, m[j], o, m[j], b, o};
        } else if (count == 2) {
            // The unsplit edge is j: corners a, b; split edges b-o (mb) and o-a (ma).
            const int j = m[0] < 0 ? 0 : m[1] < 0 ? 1 : 2;
            const int a = c[j], b = c[(j + 1) % 3], o = c[(j + 2) % 3];
            const int mb = m[(j + 1) % 3], ma = m[(j + 2) % 3];
            parts = {ma, mb, o};
            // The quad a, b, mb, ma: cut along its shorter diagonal.
            const float d1 = (mesh.vert[size_t(a)].P() - mesh.vert[size_t(mb)].P()).squaredNorm();
            const float d2 = (mesh.vert[size_t(b)].P() - mesh.vert[size_t(ma)].P()).squaredNorm();
            if (d1 <= d2)
                parts.insert(parts.end(), {a, b, mb, a, mb, ma});
            else
                parts.insert(parts.end(), {a, b, ma, b, mb, ma});
        }
        if (parts.empty())
            continue;
        core::TFace &face = mesh.face[size_t(topo.faceIds[f])];
        for (int j = 0; j < 3; ++j)
            face.V(j) = &mesh.vert[size_t(parts[size_t(j)])];
        added.insert(added.end(), parts.begin() + 3, parts.end());
    }
    mesh.addFace(added);
    return true;
}

inline bool refineMeshOld(core::Mesh *mesh, int scheme, int /*option*/, float threshold, bool thresholdFromBox,
                          int passes, int /*weights*/, int dirtyMask, bool refuseNonManifold)
{
    if (!mesh)
        return false;
    if (scheme != kLoopOddEven)
        return false;
    if (refuseNonManifold && RefineTopology(*mesh).hasNonManifoldEdge())
        return false;
    if (thresholdFromBox) {
        const float diagonal = std::sqrt(mesh->computeBoundingBox().squaredDiag());
        threshold = float(int(diagonal)) * 0.01f;
    }
    const float squared = threshold * threshold;
    for (int pass = 0; pass < passes; ++pass)
        if (!refinePass(*mesh, squared))
            break;
    mesh->dirtyMesh(dirtyMask);
    return true;
}

} // namespace refineold
