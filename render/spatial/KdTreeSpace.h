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

// Steps shared by the indexes that keep one tree per mesh space.
namespace spacetrees {

// Runs body on every tree, the list split into one contiguous chunk per worker: in parallel where
// the includer compiles with OpenMP, as the render library's sources that run it do; a source
// built without it that includes this header only for the index types sees no pragma.
template <class Tree, class Body>
void forEachParallel(std::vector<std::shared_ptr<Tree>> &trees, Body body)
{
    const int n = int(trees.size());
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<Tree> tree = trees[size_t(i)];
        body(*tree);
    }
}

// The space map of whichever mesh is set, and its generation (0 for a triangle mesh, whose
// service has no generations: the held map itself tells a replacement).
ZY_RENDER_EXPORT std::shared_ptr<SpaceMap> findMap(core::Mesh *mesh, core::CTriMesh *triMesh);
ZY_RENDER_EXPORT std::uint64_t findGeneration(core::Mesh *mesh);

inline bool hasSpaces(const std::shared_ptr<SpaceMap> &map)
{
    return map && !map->empty();
}

// Reads and removes the pending code under key; false when there is none.
template <class MeshType>
bool takeCode(MeshType &mesh, const char *key, int &code)
{
    if (!mesh.exist(key))
        return false;
    code = mesh.valueInt(key);
    mesh.removePara(key);
    return true;
}

// Code 2 (all) or 3 (the flagged) on the made trees, clearing the consumer's flag of each
// space rebuilt. A whole-mesh tree has no flag of its own: code 3 leaves it to codes 1 and 2.
template <class Tree>
void rebuild(std::vector<std::shared_ptr<Tree>> &trees, bool all, bool SpaceInfo::*flag)
{
    forEachParallel(trees, [all, flag](Tree &tree) {
        SpaceInfo *space = tree.space();
        if (!all && (!space || !(space->*flag)))
            return;
        tree.build();
        if (space)
            space->*flag = false;
    });
}

} // namespace spacetrees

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
