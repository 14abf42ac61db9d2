#pragma once
// The broad phase of a dynamic surface: one padded box per triangle, and the triangles whose
// boxes overlap a query box.
#include "foundation/RenderExport.h"
#include "surface/CellGrid.h"
#include <cstdint>
#include <vector>

class IDynamicSurface;

class ZY_RENDER_EXPORT BroadPhase
{
public:
    virtual ~BroadPhase();
    // Rebuilds every box from the surface; false (the broad phase left as it was, or cleared
    // when the boxes could not be gridded) when the surface gives no usable cell size.
    virtual bool update(IDynamicSurface *surface) = 0;
    virtual void addTriangle(std::uint64_t t, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void updateTriangle(std::uint64_t t, const core::Point3d &lower, const core::Point3d &upper) = 0;
    virtual void removeTriangle(std::uint64_t t) = 0;
    virtual void getTriangleBox(std::uint64_t t, core::Point3d &lower, core::Point3d &upper) const = 0;
    virtual void queryTriangles(const core::Point3d &lower, const core::Point3d &upper,
                                std::vector<std::uint64_t> &out) = 0;
};

class ZY_RENDER_EXPORT BroadPhaseGrid : public BroadPhase
{
public:
    ~BroadPhaseGrid() override;
    bool update(IDynamicSurface *surface) override;
    void addTriangle(std::uint64_t t, const core::Point3d &lower, const core::Point3d &upper) override;
    void updateTriangle(std::uint64_t t, const core::Point3d &lower, const core::Point3d &upper) override;
    void removeTriangle(std::uint64_t t) override;
    void getTriangleBox(std::uint64_t t, core::Point3d &lower, core::Point3d &upper) const override;
    void queryTriangles(const core::Point3d &lower, const core::Point3d &upper,
                        std::vector<std::uint64_t> &out) override;

    CellGrid &triangleGrid() { return m_triangleGrid; }
    const CellGrid &triangleGrid() const { return m_triangleGrid; }

private:
    CellGrid m_triangleGrid;
};
