#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "spatial/ITree.h"
#include <cstdint>
#include <memory>
#include <vector>

struct SpaceInfo;

namespace core {

class Mesh;
class KdTree;

// One node. A leaf has first < 0: its triangles start at entry -first - 1 and second counts
// them. An inner node names its children by index; 0 means none, since the root is nobody's child.
struct KdTreeNode
{
    float box[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, max x, y, z
    std::int32_t first = -1;
    std::int32_t second = 0;
};

struct KdTriangle
{
    std::uint32_t corner0 = 0;
    std::uint32_t corner1 = 0;
    std::uint32_t corner2 = 0;
    std::uint32_t faceIndex = 0;
};

// One crossing of a segment with a triangle.
struct KdTreeHit
{
    double ratio = -1; // 0 at the start of the segment, 1 at its end
    double point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    std::uint32_t corner0 = 0;
    std::uint32_t corner1 = 0;
    std::uint32_t corner2 = 0;
    double weight0 = 0;
    double weight1 = 0;
    double weight2 = 0;
    std::uint32_t faceIndex = 0;
};

// Build options of the kd-trees.
struct ZY_RENDER_EXPORT KdTreeBuilder
{
    std::uint32_t numVerticesTotal = 0;
    std::uint32_t targetNumTrianglesPerLeaf = 4;
    std::uint32_t maxNumLevels = 32;
};

// The working state of one build of a KdTree.
class ZY_RENDER_EXPORT BuildKdTree
{
public:
    explicit BuildKdTree(KdTree *tree) : m_tree(tree) {}
    bool buildMesh(KdTreeBuilder &options, Mesh *mesh);
    bool buildMesh(KdTreeBuilder &options, Mesh *mesh, SpaceInfo *space);

private:
    KdTree *m_tree;
};

// The triangles of a mesh, or of one of its spaces, for segment queries.
class ZY_RENDER_EXPORT KdTree : public ITree
{
public:
    explicit KdTree(Mesh *mesh);
    KdTree(Mesh *mesh, SpaceInfo *space);
    ~KdTree() override;

    bool build() override;
    virtual bool build(const std::shared_ptr<KdTreeBuilder> &options, Mesh *mesh, SpaceInfo *space);
    virtual bool build(const std::shared_ptr<KdTreeBuilder> &options, Mesh *mesh);
    // Appends the crossings of the segment, in the mesh's own coordinates; true when any.
    virtual bool intersect(const Point3<double> &start, const Point3<double> &end, std::vector<KdTreeHit> &hits);

    const std::vector<KdTreeNode> &nodes() const { return m_nodes; }
    const std::vector<KdTriangle> &triangles() const { return m_triangles; }
    SpaceInfo *space() const { return m_space; }
    Mesh *mesh() const { return m_mesh; }

private:
    friend class BuildKdTree;
    const void *m_vertexSource = nullptr;
    std::vector<KdTreeNode> m_nodes;
    std::vector<KdTriangle> m_triangles;
    SpaceInfo *m_space = nullptr;
    Mesh *m_mesh = nullptr;
};

} // namespace core
