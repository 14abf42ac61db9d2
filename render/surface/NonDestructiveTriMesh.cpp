/*
 * Builds and edits the links between triangles, edges and vertices, held as indices into parallel
 * vectors. A whole list goes through buildAdjacency, which derives everything anew; appendTriangle
 * and dropTriangle patch the same vectors in place, adding an edge with the first triangle that
 * needs it and dropping it with the last. Lookups report a miss as the current count, one past the
 * last index. Dropped slots pile up until compact renumbers.
 */
#include "surface/NonDestructiveTriMesh.h"
#include <algorithm>

using NdtIndex = NonDestructiveTriMesh::Index;

namespace {

// Takes out every copy, since appendTriangle lists a triangle twice at a corner it repeats.
void ndtRemoveAllOf(std::vector<NdtIndex> &list, NdtIndex value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool ndtHasEqualCorners(const NonDestructiveTriMesh::Triangle &t)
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
    // The vertex count is read before the reset, which empties the vector it comes from. With 4
    // vertices set and one triangle (2, 5, 7), n becomes 8.
    NdtIndex n = vertexCount();
    resetAdjacency();
    for (const Triangle &t : triangles)
        n = std::max(n, 1 + std::max({t[0], t[1], t[2]}));
    n = std::max<NdtIndex>(n, 1);
    vertexTriangles.assign(n, {});
    vertexEdges.assign(n, {});
    triangleEdges.assign(triangles.size(), {0, 0, 0});
    for (NdtIndex i = 0; i < triangles.size(); ++i) {
        const Triangle &t = triangles[i];
        if (ndtHasEqualCorners(t))
            continue;
        for (int j = 0; j < 3; ++j)
            vertexTriangles[t[j]].push_back(i);
        for (int j = 0; j < 3; ++j) {
            const NdtIndex a = t[j], b = t[(j + 1) % 3];
            NdtIndex e = edgeBetween(a, b);
            if (e == edgeCount())
                e = appendEdge(a, b);
            triangleEdges[i][j] = e;
            edgeTriangles[e].push_back(i);
        }
    }
    edgeOnBorder.assign(edges.size(), false);
    vertexOnBorder.assign(n, false);
    // An odd number of triangles marks a border here, so an edge with three counts as well as an
    // edge with one.
    for (NdtIndex e = 0; e < edges.size(); ++e)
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

void NonDestructiveTriMesh::resizeVertices(NdtIndex n)
{
    vertexEdges.resize(n);
    vertexTriangles.resize(n);
    vertexOnBorder.resize(n, false);
}

NdtIndex NonDestructiveTriMesh::appendVertex()
{
    resizeVertices(vertexCount() + 1);
    return vertexCount() - 1;
}

// Empties only v's own lists; its border flag and the triangles and edges that name v stay as they
// are.
void NonDestructiveTriMesh::detachVertex(NdtIndex v)
{
    vertexTriangles[v].clear();
    vertexEdges[v].clear();
}

NdtIndex NonDestructiveTriMesh::edgeBetween(NdtIndex a, NdtIndex b) const
{
    for (NdtIndex e : vertexEdges[a])
        for (NdtIndex f : vertexEdges[b])
            if (e == f && edges[e][0] != edges[e][1])
                return e;
    return edgeCount();
}

NdtIndex NonDestructiveTriMesh::appendEdge(NdtIndex a, NdtIndex b)
{
    const NdtIndex e = edgeCount();
    edges.push_back({a, b});
    edgeTriangles.emplace_back();
    edgeOnBorder.push_back(true);
    vertexEdges[a].push_back(e);
    vertexEdges[b].push_back(e);
    return e;
}

void NonDestructiveTriMesh::dropEdge(NdtIndex e)
{
    // The end points must be read before the record is overwritten, as they say which vertex lists
    // hold e.
    ndtRemoveAllOf(vertexEdges[edges[e][0]], e);
    ndtRemoveAllOf(vertexEdges[edges[e][1]], e);
    edges[e] = {0, 0};
}

// Winding is ignored: (1, 2, 3) is found for corners 3, 1, 2. Dropped triangles do not turn up,
// because dropTriangle took them out of the vertex lists.
NdtIndex NonDestructiveTriMesh::triangleWithCorners(NdtIndex a, NdtIndex b, NdtIndex c) const
{
    for (NdtIndex t : vertexTriangles[a]) {
        const Triangle &tri = triangles[t];
        if (std::all_of(tri.begin(), tri.end(), [&](NdtIndex v) { return v == a || v == b || v == c; }))
            return t;
    }
    return triangleCount();
}

NdtIndex NonDestructiveTriMesh::appendTriangle(const Triangle &t)
{
    for (int j = 0; j < 3; ++j)
        if (t[j] >= vertexCount())
            resizeVertices(t[j] + 1);
    const NdtIndex index = triangleCount();
    triangles.push_back(t);
    triangleEdges.push_back({0, 0, 0});
    for (int j = 0; j < 3; ++j) {
        const NdtIndex a = t[j], b = t[(j + 1) % 3];
        NdtIndex e = edgeBetween(a, b);
        if (e == edgeCount())
            e = appendEdge(a, b);
        edgeTriangles[e].push_back(index);
        // The first triangle on an edge makes it border, the second makes it inner.
        edgeOnBorder[e] = edgeTriangles[e].size() == 1;
        triangleEdges[index][j] = e;
        vertexTriangles[t[j]].push_back(index);
    }
    // Waits until all three sides are in, since a corner's flag depends on more than one of them.
    for (int j = 0; j < 3; ++j)
        refreshVertexBorder(t[j]);
    return index;
}

void NonDestructiveTriMesh::dropTriangle(NdtIndex t)
{
    const Triangle corners = triangles[t];
    for (int j = 0; j < 3; ++j)
        ndtRemoveAllOf(vertexTriangles[corners[j]], t);
    // An edge that loses its last triangle goes too, before the vertex flags are worked out from
    // the edges left.
    for (int j = 0; j < 3; ++j) {
        const NdtIndex e = triangleEdges[t][j];
        ndtRemoveAllOf(edgeTriangles[e], t);
        edgeOnBorder[e] = edgeTriangles[e].size() == 1;
        if (edgeTriangles[e].empty())
            dropEdge(e);
    }
    triangleEdges[t] = {0, 0, 0};
    for (int j = 0; j < 3; ++j)
        refreshVertexBorder(corners[j]);
    triangles[t] = {0, 0, 0};
}

// Vertex indices stay, but triangles and edges are renumbered. With slot 1 of three dropped, map
// receives (0, 0) and (2, 1), added after whatever it already holds.
void NonDestructiveTriMesh::compact(std::vector<std::pair<NdtIndex, NdtIndex>> *map)
{
    std::vector<Triangle> kept;
    for (NdtIndex i = 0; i < triangles.size(); ++i)
        if (!ndtHasEqualCorners(triangles[i])) {
            if (map)
                map->push_back({i, kept.size()});
            kept.push_back(triangles[i]);
        }
    triangles = std::move(kept);
    buildAdjacency();
}

void NonDestructiveTriMesh::refreshVertexBorder(NdtIndex v)
{
    vertexOnBorder[v] = false;
    for (NdtIndex e : vertexEdges[v])
        if (edgeOnBorder[e])
            vertexOnBorder[v] = true;
}
