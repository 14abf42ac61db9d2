#pragma once
// Connectivity of a triangle list over vertex indices: edges, the triangles and edges at each
// vertex, the triangles of each edge, the edges of each triangle and the border. Removal leaves
// a degenerate record in the slot (triangle (0, 0, 0), edge (0, 0)) so other indices stay valid.
#include "foundation/RenderExport.h"
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class ZY_RENDER_EXPORT NonDestructiveTriMesh
{
public:
    using Index = std::uint64_t;
    using Triangle = std::array<Index, 3>;
    using Edge = std::array<Index, 2>;

    void assignTriangles(const std::vector<Triangle> &triangles);
    // Keeps at least the vertex count set before; triangles with two equal corners get no
    // edges and no vertex entries.
    void buildAdjacency();
    void resetAdjacency();
    void clear();
    void resizeVertices(Index n);
    Index appendVertex();
    void detachVertex(Index v);
    Index edgeBetween(Index a, Index b) const;
    Index appendEdge(Index a, Index b);
    void dropEdge(Index e);
    Index triangleWithCorners(Index a, Index b, Index c) const;
    Index appendTriangle(const Triangle &t);
    void dropTriangle(Index t);
    void compact(std::vector<std::pair<Index, Index>> *map = nullptr);
    void refreshVertexBorder(Index v);

    Index vertexCount() const { return vertexEdges.size(); }
    Index edgeCount() const { return edges.size(); }
    Index triangleCount() const { return triangles.size(); }

    std::vector<Triangle> triangles;
    std::vector<Edge> edges;
    std::vector<bool> edgeOnBorder;
    std::vector<std::vector<Index>> edgeTriangles;
    std::vector<bool> vertexOnBorder;
    std::vector<std::vector<Index>> vertexEdges;
    std::vector<std::vector<Index>> vertexTriangles;
    std::vector<std::array<Index, 3>> triangleEdges;
};
