#pragma once
// The quick grid: a spatial index of a mesh drawable made of a tracked surface whose broad
// phase is a uniform grid of face boxes, sized by the mesh's average edge length. Answers
// picking segments and rays, keeps single-face edits, and searches for self-intersections.
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include "surface/DynamicSurface.h"
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class AssistSurface;
class TriAssistSurface;
namespace core {
class Node;
}

struct EdgeTriangleHit
{
    std::uint64_t edge;
    std::uint64_t triangle;
    std::uint64_t edgeVertices[2];
    std::uint64_t triangleVertices[3];
};

template <class MeshT, class TrackT>
class ZY_RENDER_EXPORT BasicQuickGridFilter : public ITree
{
public:
    static constexpr int kTreeType = 3;

    explicit BasicQuickGridFilter(MeshT *mesh);
    ~BasicQuickGridFilter() override;

    // False, with the index left dirty and empty, for a mesh without vertices or faces, without
    // a usable average edge length or with coordinates that cannot be gridded.
    bool build() override;
    bool intersect(const double start[3], const double end[3], std::vector<SurfaceHit> &hits, bool asLine);
    bool intersectRay(const double origin[3], const double direction[3], std::vector<SurfaceHit> &hits);
    static void sortHits(MeshT *mesh, const double *start, const double *end, std::vector<SurfaceHit> &hits,
                         const double reference[3]);
    void addFace(int face);
    void removeFace(int face);
    void updateFace(int face);
    void updateFaces(const std::unordered_set<int> &added, const std::unordered_set<int> &changed);
    void updateFaces(const std::unordered_set<int> &changed);
    // Adds one blue box drawable, without texts, per element slot of the grid to the node.
    void showGrid(core::Node *node);
    // Appends every edge that crosses a triangle it does not touch; trace prints the working
    // values of every segment-triangle test.
    void findSelfIntersections(bool countDegenerate, std::vector<EdgeTriangleHit> &out, bool trace = false);
    TrackT *surface() const;

    // The ray test from start towards end on one face: the hit's ratio along the segment.
    static bool rayFaceRatio(const MeshT &mesh, std::uint64_t face, const core::Point3d &start,
                             const core::Point3d &end, double &ratio);

    struct PImpl;

private:
    std::shared_ptr<PImpl> d;
};

class ZY_RENDER_EXPORT QuickGridFilter : public BasicQuickGridFilter<core::Mesh, SurfaceTrack>
{
public:
    using BasicQuickGridFilter::BasicQuickGridFilter;
    ~QuickGridFilter() override;
};

class ZY_RENDER_EXPORT TriQuickGridFilter : public BasicQuickGridFilter<core::CTriMesh, TriSurfaceTrack>
{
public:
    using BasicQuickGridFilter::BasicQuickGridFilter;
    ~TriQuickGridFilter() override;
};
