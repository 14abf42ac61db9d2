#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "spatial/ITree.h"
#include "surface/DynamicSurface.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {
class Mesh;
class Node;
}

// One node of a binary tree of axis-aligned boxes; leaves hold face indices.
class ZY_RENDER_EXPORT AABBTree
{
public:
    AABBTree() = default;
    AABBTree(const AABBTree &) = delete;
    AABBTree &operator=(const AABBTree &) = delete;
    virtual ~AABBTree();

    // Builds over the listed faces; boxes holds six doubles (lower x, y, z, upper x, y, z) per
    // face, at the face's index. An empty list leaves the node empty.
    void build(const std::vector<unsigned int> &faceIndices, const std::vector<double> &boxes, unsigned int maxDepth,
               unsigned int leafSize);
    // Builds over faces 0 ... n - 1.
    void build(unsigned int n, const std::vector<double> &boxes, unsigned int maxDepth, unsigned int leafSize);
    // Deletes the subtree and the face list; the box stays.
    void clear();
    // Nodes of the subtree, this one included.
    std::size_t nodeCount() const;

    double lower[3] = {0, 0, 0};
    double upper[3] = {0, 0, 0};
    std::vector<unsigned int> faces;
    std::vector<AABBTree *> children;
};

// Spatial index of type 4 over a core::Mesh: an AABB tree whose face tests use the exact
// orientation predicates on the coordinates widened to double.
class ZY_RENDER_EXPORT AABBFilter : public ITree
{
public:
    struct PImpl;

    explicit AABBFilter(core::Mesh *mesh);
    ~AABBFilter() override;

    bool build() override;

    // Hits are SurfaceHit records whose faceWeights follow the face's own vertex order, ratio is
    // the position on the caller's segment (0 outside it) and distanceSquared is measured from
    // the caller's start or ray origin.
    // Every face the segment crosses, nearest to start first. With asLine the line through
    // start and end is searched 1000 units either side of start.
    bool intersect(const double start[3], const double end[3], std::vector<SurfaceHit> &hits, bool asLine) const;
    bool intersectNearest(const double start[3], const double end[3], SurfaceHit &hit, bool asLine) const;
    // ray: origin x, y, z, direction x, y, z; searched to origin + 1000 direction.
    bool intersectRay(const double ray[6], std::vector<SurfaceHit> &hits) const;
    bool intersectRayNearest(const double ray[6], SurfaceHit &hit) const;
    // The first hit the walk meets, not necessarily the nearest; ratio and distance unset.
    bool intersectFirst(const double start[3], const double end[3], SurfaceHit &hit, bool asLine) const;
    // ratio = 0, then with mesh, start and end all set the ratio of the hit's face from start
    // towards end; distanceSquared from reference; then sorted nearest first.
    static void sortHits(core::Mesh *mesh, const double *start, const double *end, std::vector<SurfaceHit> &hits,
                         const double reference[3]);
    // Parity of the crossings of the ray from the point towards +z.
    bool isInside(const double point[3]) const;
    // Adds one box drawable per tree node to the node.
    void showTree(core::Node *node) const;

    // The tree as nodes, made again by its split rule on first use after a build.
    const AABBTree &root() const;
    // Bytes held by the tree the queries walk.
    std::size_t memoryBytes() const;

private:
    std::shared_ptr<PImpl> d;
};
