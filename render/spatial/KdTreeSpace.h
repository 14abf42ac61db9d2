#pragma once
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include "spatial/SpacePartition.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {
class CTriMesh;
class KdTree;
class Mesh;
class TriKdTree;
} // namespace core

// One kd-tree per space of a mesh, or one for the whole mesh while it has no spaces. Answers no
// query itself: the segment picker queries every tree of its lists. Rebuilds follow the mesh
// parameter "__DirtySpaceKdTree__" (1 make all again, 2 rebuild all, 3 rebuild the flagged).
class ZY_RENDER_EXPORT KdTreeSpace : public ITree
{
public:
    explicit KdTreeSpace(core::Mesh *mesh);
    explicit KdTreeSpace(core::CTriMesh *mesh);
    ~KdTreeSpace() override;

    // The update; leaves the dirty flag as it is.
    bool build() override;

    const std::vector<std::shared_ptr<core::KdTree>> &kdTrees() const { return m_kdTrees; }
    const std::vector<std::shared_ptr<core::TriKdTree>> &triKdTrees() const { return m_triKdTrees; }
    void clearTrees();
    // One tree per space of the current map, all built.
    void createSpaces(bool isCallDirty);

    const std::shared_ptr<SpaceMap> &spaceMap() const { return m_spaceMap; }
    void setSpaceMap(const std::shared_ptr<SpaceMap> &map) { m_spaceMap = map; }

private:
    std::shared_ptr<SpaceMap> findMap() const;
    std::uint64_t findGeneration() const;
    template <class Tree, class MeshType>
    bool update(std::vector<std::shared_ptr<Tree>> &trees, MeshType *mesh);
    template <class Tree, class MeshType>
    void makeSpaceTrees(std::vector<std::shared_ptr<Tree>> &trees, MeshType *mesh);
    const char *text(int which) const;

    std::vector<std::shared_ptr<core::KdTree>> m_kdTrees;
    std::shared_ptr<SpaceMap> m_spaceMap;
    core::Mesh *m_mesh = nullptr;
    std::vector<std::shared_ptr<core::TriKdTree>> m_triKdTrees;
    core::CTriMesh *m_triMesh = nullptr;
    // The map and its generation the trees were made from; the map is held so that its records
    // outlive the trees that point at them.
    std::shared_ptr<SpaceMap> m_treesMap;
    std::uint64_t m_treesGeneration = 0;
};
