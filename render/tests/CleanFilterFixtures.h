#pragma once
// Meshes with one defect each, and brute-force measures over the face list.
#include "MeshFixtures.h"
#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include <string>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace cleantest {

using core::Mesh;
using core::Point3f;
using MeshPtr = std::shared_ptr<Mesh>;

inline MeshPtr withTopology(const MeshPtr &m)
{
    m->dirtyTopology();
    return m;
}

inline MeshPtr meshOf(const std::vector<Point3f> &p, const std::vector<int> &c)
{
    return withTopology(meshtest::build(p, c));
}

// Closed fan of n faces round vertex `tip` (index 0 of the fan's own numbering), the ring at
// height h; the ring itself is an open border.
inline void appendCone(std::vector<Point3f> &p, std::vector<int> &c, int tip, int n, float h)
{
    const int first = int(p.size());
    for (int k = 0; k < n; ++k) {
        const float a = 6.2831853f * float(k) / float(n);
        p.emplace_back(std::cos(a), std::sin(a), h);
    }
    for (int k = 0; k < n; ++k) {
        const int a = first + k, b = first + (k + 1) % n;
        const std::vector<int> corners = h > 0 ? std::vector<int>{tip, a, b} : std::vector<int>{tip, b, a};
        c.insert(c.end(), corners.begin(), corners.end());
    }
}

// Two cones of five faces tip to tip at vertex 0.
inline MeshPtr twoCones()
{
    std::vector<Point3f> p{{0, 0, 0}};
    std::vector<int> c;
    appendCone(p, c, 0, 5, 1.0f);
    appendCone(p, c, 0, 5, -1.0f);
    return meshOf(p, c);
}

// An open fan of three faces and a closed cone of five sharing vertex 0.
inline MeshPtr fanAndCone()
{
    std::vector<Point3f> p{{0, 0, 0}, {-1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}};
    std::vector<int> c{0, 1, 2, 0, 2, 3, 0, 3, 4};
    appendCone(p, c, 0, 5, 1.0f);
    return meshOf(p, c);
}

// nu x nv quads round a ring of radius 2 and a tube of radius 0.5: every vertex has six faces.
inline MeshPtr torus(int nu = 8, int nv = 6)
{
    std::vector<Point3f> p;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const float u = 6.2831853f * float(i) / float(nu), v = 6.2831853f * float(j) / float(nv);
            p.emplace_back((2 + 0.5f * std::cos(v)) * std::cos(u), (2 + 0.5f * std::cos(v)) * std::sin(u),
                           0.5f * std::sin(v));
        }
    std::vector<int> c;
    const auto at = [nu, nv](int i, int j) { return ((i + nu) % nu) * nv + (j + nv) % nv; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j)
            c.insert(c.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return meshOf(p, c);
}

// Twelve vertices, twenty outward faces.
inline MeshPtr icosahedron(float scale = 1.0f, Point3f at = Point3f(0, 0, 0))
{
    const float t = 1.6180340f;
    std::vector<Point3f> p{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (Point3f &q : p)
        q = q * scale + at;
    return meshOf(p, {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6,
                      7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7,
                      9, 8, 1});
}

// A strip of n quads whose ends are glued with a half twist.
inline MeshPtr moebius(int n = 12)
{
    std::vector<Point3f> p;
    for (int i = 0; i < n; ++i) {
        const float u = 6.2831853f * float(i) / float(n);
        for (float s : {-0.3f, 0.3f})
            p.emplace_back((1 + s * std::cos(u / 2)) * std::cos(u), (1 + s * std::cos(u / 2)) * std::sin(u),
                           s * std::sin(u / 2));
    }
    std::vector<int> c;
    for (int i = 0; i < n; ++i) {
        const int a = 2 * i, b = 2 * i + 1;
        const int na = i + 1 < n ? 2 * (i + 1) : 1, nb = i + 1 < n ? 2 * (i + 1) + 1 : 0;
        c.insert(c.end(), {a, na, nb, a, nb, b});
    }
    return meshOf(p, c);
}

// Live faces' corner indices.
inline std::vector<std::array<int, 3>> liveFaces(Mesh &m)
{
    std::vector<std::array<int, 3>> out;
    for (core::TFace &f : m.face)
        if (!f.IsD() && f.V(0) && f.V(1) && f.V(2))
            out.push_back({int(f.V(0)->Index()), int(f.V(1)->Index()), int(f.V(2)->Index())});
    return out;
}

// Faces per undirected edge.
inline std::map<std::pair<int, int>, int> edgeUse(Mesh &m)
{
    std::map<std::pair<int, int>, int> use;
    for (const auto &f : liveFaces(m))
        for (int j = 0; j < 3; ++j)
            ++use[std::minmax(f[j], f[(j + 1) % 3])];
    return use;
}

// Edge-connected face groups, by union-find over shared undirected edges.
inline int componentsByFaces(Mesh &m)
{
    const auto faces = liveFaces(m);
    std::vector<int> parent(faces.size());
    std::iota(parent.begin(), parent.end(), 0);
    const std::function<int(int)> root = [&](int i) { return parent[i] == i ? i : parent[i] = root(parent[i]); };
    std::map<std::pair<int, int>, int> owner;
    for (size_t i = 0; i < faces.size(); ++i)
        for (int j = 0; j < 3; ++j) {
            auto key = std::minmax(faces[i][j], faces[i][(j + 1) % 3]);
            auto it = owner.find(key);
            if (it == owner.end())
                owner[key] = int(i);
            else
                parent[root(int(i))] = root(it->second);
        }
    std::set<int> roots;
    for (size_t i = 0; i < faces.size(); ++i)
        roots.insert(root(int(i)));
    return int(roots.size());
}

// Border loops where every border vertex has two border edges: components of the border graph.
inline int manifoldHolesByFaces(Mesh &m)
{
    std::map<int, std::set<int>> graph;
    for (const auto &e : edgeUse(m))
        if (e.second == 1) {
            graph[e.first.first].insert(e.first.second);
            graph[e.first.second].insert(e.first.first);
        }
    std::set<int> seen;
    int loops = 0;
    for (const auto &node : graph) {
        if (seen.count(node.first))
            continue;
        ++loops;
        std::vector<int> stack{node.first};
        seen.insert(node.first);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int w : graph[v])
                if (seen.insert(w).second)
                    stack.push_back(w);
        }
    }
    return loops;
}

// Every inner edge runs once each way.
inline bool coherentByFaces(Mesh &m)
{
    std::map<std::pair<int, int>, int> directed;
    for (const auto &f : liveFaces(m))
        for (int j = 0; j < 3; ++j)
            if (++directed[{f[j], f[(j + 1) % 3]}] > 1)
                return false;
    return true;
}

// Everything logged, at debug level, while run runs.
class CleanDebugLines : public core::NotifyHandler
{
public:
    void notify(core::NotifySeverity, const char *text) override { all += text; }
    std::string all;
};

template <typename Run>
std::string captureDebugLines(Run run)
{
    const auto previous = core::getNotifyHandler();
    const auto level = core::getNotifyLevel();
    auto lines = std::make_shared<CleanDebugLines>();
    core::setNotifyHandler(lines);
    core::setNotifyLevel(core::DEBUG_INFO);
    run();
    core::setNotifyLevel(level);
    core::setNotifyHandler(previous);
    return lines->all;
}

} // namespace cleantest
