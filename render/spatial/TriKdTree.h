/*
 * Declares a kd-tree over the triangles of a mesh: the constructors and build take the mesh,
 * optionally with a space, and intersect fills a list of hits between two points.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "spatial/KdTree.h"

namespace core {

class CTriMesh;

// Adds no fields to KdTreeBuilder; it is the options type that TriKdTree's build overloads take.
struct ZY_RENDER_EXPORT KdTreeTMBuilder : KdTreeBuilder
{
};

// The kd-tree over an OpenMesh triangle mesh, or over one of its spaces.
class ZY_RENDER_EXPORT TriKdTree : public ITree
{
public:
    explicit TriKdTree(CTriMesh *mesh);
    TriKdTree(CTriMesh *mesh, SpaceInfo *space);
    ~TriKdTree() override;

    bool build() override;
    virtual bool build(const std::shared_ptr<KdTreeTMBuilder> &options, CTriMesh *mesh, SpaceInfo *space);
    virtual bool build(const std::shared_ptr<KdTreeTMBuilder> &options, CTriMesh *mesh);
    virtual bool intersect(const Point3<double> &start, const Point3<double> &end, std::vector<KdTreeHit> &hits);

    // Returned by reference, so it must not be used after the tree is gone.
    const std::vector<KdTreeNode> &nodes() const { return m_nodes; }
    const std::vector<KdTriangle> &triangles() const { return m_triangles; }
    SpaceInfo *space() const { return m_space; }
    CTriMesh *triMesh() const { return m_triMesh; }

private:
    std::vector<KdTreeNode> m_nodes;
    std::vector<KdTriangle> m_triangles;
    SpaceInfo *m_space = nullptr;
    CTriMesh *m_triMesh = nullptr;
};

} // namespace core
