#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "spatial/ITree.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {
class Mesh;
class Node;
}

// One face crossed by a segment of an AABB query.
struct AABBHit
{
    std::uint32_t face = 0;
    // Weights of the query segment's start and end in the hit point; the end weight is the
    // hit's parameter along the query segment.
    double segmentWeights[2] = {0, 0};
    // Weights of the face's vertices in face order.
    double faceWeights[3] = {0, 0, 0};
    core::Point3d point;
    // Position on the caller's segment, 0 at its start.
    double ratio = 0;
    double distanceSquared = 0;
};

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

    // Every face the segment crosses, nearest to start first. With asLine the line through
    // start and end is searched 1000 units either side of start.
    bool intersect(const double start[3], const double end[3], std::vector<AABBHit> &hits, bool asLine) const;
    bool intersectNearest(const double start[3], const double end[3], AABBHit &hit, bool asLine) const;
    // ray: origin x, y, z, direction x, y, z; searched to origin + 1000 direction.
    bool intersectRay(const double ray[6], std::vector<AABBHit> &hits) const;
    bool intersectRayNearest(const double ray[6], AABBHit &hit) const;
    // The first hit the walk meets, not necessarily the nearest; ratio and distance unset.
    bool intersectFirst(const double start[3], const double end[3], AABBHit &hit, bool asLine) const;
    // Parity of the crossings of the ray from the point towards +z.
    bool isInside(const double point[3]) const;
    // Adds one box drawable per tree node to the node.
    void showTree(core::Node *node) const;

    const AABBTree &root() const;

private:
    std::shared_ptr<PImpl> d;
};
