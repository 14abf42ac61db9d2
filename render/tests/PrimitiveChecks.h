#pragma once
// Checks on the face list of a mesh, independent of its adjacency: live corner triples,
// closedness with consistent winding, enclosed volume and face normals.
#include "mesh/Mesh.h"
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace primtest {

using core::Mesh;
using core::Point3f;
using Corners = std::array<int, 3>;

inline std::vector<Corners> liveCorners(Mesh &m)
{
    std::vector<Corners> out;
    for (size_t i = 0; i < m.getFaceList().size(); ++i) {
        core::TFace &f = m.getFaceList()[i];
        if (!f.IsD())
            out.push_back({int(f.V(0)->Index()), int(f.V(1)->Index()), int(f.V(2)->Index())});
    }
    return out;
}

// Every edge is used once in each direction: closed, two faces per edge, coherent winding.
inline bool closedAndCoherent(Mesh &m)
{
    std::map<std::pair<int, int>, int> directed;
    for (const Corners &c : liveCorners(m))
        for (int k = 0; k < 3; ++k)
            ++directed[{c[k], c[(k + 1) % 3]}];
    for (const auto &e : directed) {
        auto back = directed.find({e.first.second, e.first.first});
        if (e.second != 1 || back == directed.end() || back->second != 1)
            return false;
    }
    return !directed.empty();
}

inline Point3f cornerPoint(Mesh &m, int index) { return m.getVertexList()[size_t(index)].P(); }

// Positive for a closed mesh whose faces wind outwards.
inline double signedVolume(Mesh &m)
{
    double v = 0;
    for (const Corners &c : liveCorners(m)) {
        const core::Point3d a(cornerPoint(m, c[0])), b(cornerPoint(m, c[1])), d(cornerPoint(m, c[2]));
        v += a * (b ^ d) / 6.0;
    }
    return v;
}

inline Point3f faceNormal(Mesh &m, const Corners &c)
{
    const Point3f a = cornerPoint(m, c[0]);
    return ((cornerPoint(m, c[1]) - a) ^ (cornerPoint(m, c[2]) - a)).normalized();
}

inline Point3f faceCentroid(Mesh &m, const Corners &c)
{
    return (cornerPoint(m, c[0]) + cornerPoint(m, c[1]) + cornerPoint(m, c[2])) / 3.0f;
}

} // namespace primtest
