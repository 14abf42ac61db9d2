#include "surface/NonDestructiveTriMesh.h"
#include <algorithm>

using Index = NonDestructiveTriMesh::Index;

namespace {

void removeAllOf(std::vector<Index> &list, Index value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool hasEqualCorners(const NonDestructiveTriMesh::Triangle &t)
{
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

} // namespace

void NonDestructiveTriMesh::assignTriangles(const std::vector<Triangle> &list)
{
    triangles = list;
    buildAdjacency();
}

void NonDestructiveTriMesh::buildAdjacency()
{
    Index n = vertexCount();
    resetAdjacency();
    for (const Triangle &t : triangles)
        n = std::max(n, 1 + std::max({t[0], t[1], t[2]}));
    n = std::max<Index>(n, 1);
    vertexTriangles.assign(n, {});
    vertexEdges.assign(n, {});
    triangleEdges.assign(triangles.size(), {0, 0, 0});
    for (Index i = 0; i < triangles.size(); ++i) {
        const Triangle &t = triangles[i];
        if (hasEqualCorners(t))
            continue;
        for (int j = 0; j < 3; ++j)
            vertexTriangles[t[j]].push_back(i);
        for (int j = 0; j < 3; ++j) {
            const Index a = t[j], b = t[(j + 1) % 3];
            Index e = edgeBetween(a, b);
            if (e == edgeCount())
                e = appendEdge(a, b);
            triangleEdges[i][j] = e;
            edgeTriangles[e].push_back(i);
        }
    }
    edgeOnBorder.assign(edges.size(), false);
    vertexOnBorder.assign(n, false);
    for (Index e = 0; e < edges.size(); ++e)
        if (edgeTriangles[e].size() % 2 == 1) {
            edgeOnBorder[e] = true;
            vertexOnBorder[edges[e][0]] = true;
            vertexOnBorder[edges[e][1]] = true;
        }
}

void NonDestructiveTriMesh::resetAdjacency()
{
    edges.clear();
    edgeOnBorder.clear();
    edgeTriangles.clear();
    vertexOnBorder.clear();
    vertexEdges.clear();
    vertexTriangles.clear();
    triangleEdges.clear();
}

void NonDestructiveTriMesh::clear()
{
    triangles.clear();
    resetAdjacency();
}

void NonDestructiveTriMesh::resizeVertices(Index n)
{
    vertexEdges.resize(n);
    vertexTriangles.resize(n);
    vertexOnBorder.resize(n, false);
}

Index NonDestructiveTriMesh::appendVertex()
{
    resizeVertices(vertexCount() + 1);
    return vertexCount() - 1;
}

void NonDestructiveTriMesh::detachVertex(Index v)
{
    vertexTriangles[v].clear();
    vertexEdges[v].clear();
}

Index NonDestructiveTriMesh::edgeBetween(Index a, Index b) const
{
    for (Index e : vertexEdges[a])
        for (Index f : vertexEdges[b])
            if (e == f && edges[e][0] != edges[e][1])
                return e;
    return edgeCount();
}

Index NonDestructiveTriMesh::appendEdge(Index a, Index b)
{
    const Index e = edgeCount();
    edges.push_back({a, b});
    edgeTriangles.emplace_back();
    edgeOnBorder.push_back(true);
    vertexEdges[a].push_back(e);
    vertexEdges[b].push_back(e);
    return e;
}

void NonDestructiveTriMesh::dropEdge(Index e)
{
    removeAllOf(vertexEdges[edges[e][0]], e);
    removeAllOf(vertexEdges[edges[e][1]], e);
    edges[e] = {0, 0};
}

Index NonDestructiveTriMesh::triangleWithCorners(Index a, Index b, Index c) const
{
    for (Index t : vertexTriangles[a]) {
        const Triangle &tri = triangles[t];
        if (std::all_of(tri.begin(), tri.end(), [&](Index v) { return v == a || v == b || v == c; }))
            return t;
    }
    return triangleCount();
}

Index NonDestructiveTriMesh::appendTriangle(const Triangle &t)
{
    for (int j = 0; j < 3; ++j)
        if (t[j] >= vertexCount())
            resizeVertices(t[j] + 1);
    const Index index = triangleCount();
    triangles.push_back(t);
    triangleEdges.push_back({0, 0, 0});
    for (int j = 0; j < 3; ++j) {
        const Index a = t[j], b = t[(j + 1) % 3];
        Index e = edgeBetween(a, b);
        if (e == edgeCount())
            e = appendEdge(a, b);
        edgeTriangles[e].push_back(index);
        edgeOnBorder[e] = edgeTriangles[e].size() == 1;
        triangleEdges[index][j] = e;
        vertexTriangles[t[j]].push_back(index);
    }
    for (int j = 0; j < 3; ++j)
        refreshVertexBorder(t[j]);
    return index;
}

void NonDestructiveTriMesh::dropTriangle(Index t)
{
    const Triangle corners = triangles[t];
    for (int j = 0; j < 3; ++j)
        removeAllOf(vertexTriangles[corners[j]], t);
    for (int j = 0; j < 3; ++j) {
        const Index e = triangleEdges[t][j];
        removeAllOf(edgeTriangles[e], t);
        edgeOnBorder[e] = edgeTriangles[e].size() == 1;
        if (edgeTriangles[e].empty())
            dropEdge(e);
    }
    triangleEdges[t] = {0, 0, 0};
    for (int j = 0; j < 3; ++j)
        refreshVertexBorder(corners[j]);
    triangles[t] = {0, 0, 0};
}

void NonDestructiveTriMesh::compact(std::vector<std::pair<Index, Index>> *map)
{
    std::vector<Triangle> kept;
    for (Index i = 0; i < triangles.size(); ++i)
        if (!hasEqualCorners(triangles[i])) {
            if (map)
                map->push_back({i, kept.size()});
            kept.push_back(triangles[i]);
        }
    triangles = std::move(kept);
    buildAdjacency();
}

void NonDestructiveTriMesh::refreshVertexBorder(Index v)
{
    vertexOnBorder[v] = false;
    for (Index e : vertexEdges[v])
        if (edgeOnBorder[e])
            vertexOnBorder[v] = true;
}
