#pragma once
// A self-contained copy of a triangle surface for queries over vertices, edges and triangles
// together: its own positions, the full connectivity and, with collision safety, an assist
// phase of three grids (vertex, edge and triangle boxes).
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "surface/CellGrid.h"
#include "surface/NonDestructiveTriMesh.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {
class Mesh;
class CTriMesh;
} // namespace core

class IAssistSurface;
class NearestFaceTree;

class ZY_RENDER_EXPORT AssistPhase
{
public:
    virtual ~AssistPhase();
    // Rebuilds all three grids; false when the surface gives no usable cell size (the grids
    // are then left cleared).
    virtual bool update(IAssistSurface *surface) = 0;
    virtual void addVertex(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void addEdge(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void addTriangle(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void updateVertex(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void updateEdge(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void updateTriangle(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void removeVertex(std::uint64_t id) = 0;
    virtual void removeEdge(std::uint64_t id) = 0;
    virtual void removeTriangle(std::uint64_t id) = 0;
    virtual void getVertexBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const = 0;
    virtual void getEdgeBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const = 0;
    virtual void getTriangleBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const = 0;
    virtual void queryVertices(const core::Point3d &lower, const core::Point3d &upper,
                               std::vector<std::uint64_t> &out) = 0;
    virtual void queryEdges(const core::Point3d &lower, const core::Point3d &upper,
                            std::vector<std::uint64_t> &out) = 0;
    virtual void queryTriangles(const core::Point3d &lower, const core::Point3d &upper,
                                std::vector<std::uint64_t> &out) = 0;
};

class ZY_RENDER_EXPORT AssistGrid : public AssistPhase
{
public:
    ~AssistGrid() override;
    bool update(IAssistSurface *surface) override;
    void addVertex(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void addEdge(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void addTriangle(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void updateVertex(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void updateEdge(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void updateTriangle(std::uint64_t id, const core::Point3d &lower, const core::Point3d &upper) override;
    void removeVertex(std::uint64_t id) override;
    void removeEdge(std::uint64_t id) override;
    void removeTriangle(std::uint64_t id) override;
    void getVertexBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const override;
    void getEdgeBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const override;
    void getTriangleBox(std::uint64_t id, core::Point3d &lower, core::Point3d &upper) const override;
    void queryVertices(const core::Point3d &lower, const core::Point3d &upper,
                       std::vector<std::uint64_t> &out) override;
    void queryEdges(const core::Point3d &lower, const core::Point3d &upper, std::vector<std::uint64_t> &out) override;
    void queryTriangles(const core::Point3d &lower, const core::Point3d &upper,
                        std::vector<std::uint64_t> &out) override;

    CellGrid vertexGrid;
    CellGrid edgeGrid;
    CellGrid triangleGrid;
};

class ZY_RENDER_EXPORT IAssistSurface
{
public:
    virtual ~IAssistSurface();
};

// What both assist surfaces share; they differ only in how they are made from a mesh.
class ZY_RENDER_EXPORT BasicAssistSurface : public IAssistSurface
{
public:
    using Triangle = NonDestructiveTriMesh::Triangle;

    BasicAssistSurface(const std::vector<core::Point3d> &positions, const std::vector<Triangle> &triangles,
                       bool collisionSafety, bool verbose);
    ~BasicAssistSurface() override;
    BasicAssistSurface(const BasicAssistSurface &) = delete;
    BasicAssistSurface &operator=(const BasicAssistSurface &) = delete;

    // False without an assist phase or without a usable cell size.
    bool updateBroadPhase();
    void vertexBox(std::uint64_t v, core::Point3d &lower, core::Point3d &upper) const;
    void edgeBox(std::uint64_t e, core::Point3d &lower, core::Point3d &upper) const;
    void triangleBox(std::uint64_t t, core::Point3d &lower, core::Point3d &upper) const;
    // 1e30 and an invalid index when no triangle has three different corners.
    double nearestTriangle(const core::Point3d &p, std::uint64_t &triangle) const;
    std::uint64_t updateVertex(std::uint64_t v);

    AssistPhase *assistPhase() const { return m_assistPhase; }
    const NonDestructiveTriMesh &connectivity() const { return *m_connectivity; }

    bool verbose;
    bool collisionSafety;
    const double proximityEpsilon = 1e-4;
    std::vector<core::Point3d> positions;

    // A mesh's vertices and faces, every record in storage order.
    struct MeshCopy
    {
        std::vector<core::Point3d> positions;
        std::vector<Triangle> triangles;
    };

protected:
    BasicAssistSurface(MeshCopy copy, bool collisionSafety, bool verbose);

private:
    void setUp(const std::vector<Triangle> &triangles, const char *what);

    AssistPhase *m_assistPhase = nullptr;
    std::shared_ptr<NonDestructiveTriMesh> m_connectivity;
    // Over the triangle grid: built at the first nearestTriangle and brought in step at each one.
    mutable std::unique_ptr<NearestFaceTree> m_nearestTree;
    mutable std::vector<std::uint64_t> m_nearestTies;
};

class ZY_RENDER_EXPORT AssistSurface : public BasicAssistSurface
{
public:
    using BasicAssistSurface::BasicAssistSurface;
    AssistSurface(core::Mesh *mesh, bool collisionSafety, bool verbose);
    ~AssistSurface() override;
};

class ZY_RENDER_EXPORT TriAssistSurface : public BasicAssistSurface
{
public:
    using BasicAssistSurface::BasicAssistSurface;
    TriAssistSurface(core::CTriMesh *mesh, bool collisionSafety, bool verbose);
    ~TriAssistSurface() override;
};
