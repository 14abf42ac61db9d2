/*
 * Keeps the kd-trees of one mesh in step with its space map. build() looks up the current map and
 * generation, compares them with those the trees came from, and then remakes, rebuilds or keeps
 * the trees. Each constructor sets one of the two mesh pointers, and that pointer decides the tree
 * list, the text table and the map lookup used from then on. Trees are created one after another
 * and built through forEachParallel.
 */
#include "spatial/KdTreeSpace.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "spatial/KdTree.h"
#include "spatial/TriKdTree.h"
#include <QElapsedTimer>
#include <QDebug>

namespace {

// The values index both text tables, so a new entry needs a string at the same position in each,
// with the same format arguments: KdTextCreateCount takes two ints in both. text() does no range
// check.
enum KdSpaceText { KdTextCreateNormal, KdTextCreateCount, KdTextCreateTime, KdTextRecreateAll, KdTextUpdateAll, KdTextLocal };

const char *const kKdSpaceMeshTexts[] = {"KdTreeSpace, Create-Normal",
                                  "KdTreeSpace, Create-Space.Count=%d, isCallDirty=%d",
                                  "    KdTreeSpace, Create-Space.Time=%f",
                                  "Mesh.KdTree.Recreate.All=%s",
                                  "Mesh.KdTree.Update.All=%s",
                                  "Mesh.KdTree.Local=%s"};
const char *const kKdSpaceTriTexts[] = {"TriKdTreeSpace, Create-Normal",
                                 "TriKdTreeSpace, Create-Space.Count=%d, isCallDirty=%d",
                                 "TriKdTreeSpace, Create-Space.Time=%f",
                                 "TriMesh.TriKdTree.Recreate.All=%s",
                                 "TriMesh.TriKdTree.Update.All=%s",
                                 "TriMesh.KdTree.Local=%s"};

} // namespace

KdTreeSpace::KdTreeSpace(core::Mesh *mesh) : ITree(1), m_mesh(mesh)
{
    setName("KdTreeSpace");
    m_spaceMap = findMap();
    m_treesMap = m_spaceMap;
    m_treesGeneration = findGeneration();
    // Without spaces one whole-mesh tree is made, but it holds no built data until build() runs.
    // With spaces the list stays empty here, and createSpaces() fills it.
    if (!spacetrees::hasSpaces(m_spaceMap)) {
        qDebug("%s", text(KdTextCreateNormal));
        m_kdTrees.push_back(std::make_shared<core::KdTree>(mesh));
    }
}

KdTreeSpace::KdTreeSpace(core::CTriMesh *mesh) : ITree(1), m_triMesh(mesh)
{
    setName("TriKdTreeSpace");
    m_spaceMap = findMap();
    m_treesMap = m_spaceMap;
    m_treesGeneration = findGeneration();
    if (!spacetrees::hasSpaces(m_spaceMap)) {
        qDebug("%s", text(KdTextCreateNormal));
        m_triKdTrees.push_back(std::make_shared<core::TriKdTree>(mesh));
    }
}

KdTreeSpace::~KdTreeSpace()
{
    // Members are destroyed in reverse order of declaration, which would release m_treesMap before
    // the tree lists. Clearing here drops the trees first.
    clearTrees();
}

const char *KdTreeSpace::text(int which) const
{
    return m_mesh ? kKdSpaceMeshTexts[which] : kKdSpaceTriTexts[which];
}

std::shared_ptr<SpaceMap> spacetrees::findMap(core::Mesh *mesh, core::CTriMesh *triMesh)
{
    if (mesh)
        return SpacePartition::FindSpaceMap(mesh);
    if (triMesh)
        if (std::shared_ptr<ISpacePartition> service = ISpacePartition::GetInstance())
            return service->FindSpaceMap(triMesh);
    // Reached with no mesh, or when the partition service has no instance. hasSpaces() treats the
    // null map like an empty one.
    return nullptr;
}

std::uint64_t spacetrees::findGeneration(core::Mesh *mesh)
{
    return mesh ? SpacePartition::SpaceMapGeneration(mesh) : 0;
}

std::shared_ptr<SpaceMap> KdTreeSpace::findMap() const
{
    return spacetrees::findMap(m_mesh, m_triMesh);
}

std::uint64_t KdTreeSpace::findGeneration() const
{
    return spacetrees::findGeneration(m_mesh);
}

void KdTreeSpace::clearTrees()
{
    m_kdTrees.clear();
    m_triKdTrees.clear();
    // Reset after the lists, so the records go last. A null m_treesMap also makes update() treat
    // any non-null map as stale.
    m_treesMap.reset();
}

// Appends to the list without clearing it, so update() calls clearTrees() first. The spaces come
// from m_spaceMap, which must be current before the call.
template <class Tree, class MeshType>
void KdTreeSpace::makeSpaceTrees(std::vector<std::shared_ptr<Tree>> &trees, MeshType *mesh)
{
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<SpaceMap> map = m_spaceMap;
    qDebug(text(KdTextCreateCount), map ? int(map->size()) : 0, 1);
    m_treesMap = map;
    m_treesGeneration = findGeneration();
    if (!map)
        return;
    for (auto &entry : *map)
        trees.push_back(std::make_shared<Tree>(mesh, entry.second.get()));
    // The list is complete before the workers start, because a vector cannot grow while other
    // threads read it.
    spacetrees::forEachParallel(trees, [](Tree &tree) { tree.build(); });
    qDebug(text(KdTextCreateTime), double(timer.elapsed()) / 1000.0);
}

void KdTreeSpace::createSpaces(bool isCallDirty)
{
    (void)isCallDirty;
    if (m_mesh)
        makeSpaceTrees(m_kdTrees, m_mesh);
    else if (m_triMesh)
        makeSpaceTrees(m_triKdTrees, m_triMesh);
}

template <class Tree, class MeshType>
bool KdTreeSpace::update(std::vector<std::shared_ptr<Tree>> &trees, MeshType *mesh)
{
    const std::shared_ptr<SpaceMap> map = findMap();
    const std::uint64_t generation = findGeneration();
    m_spaceMap = map;
    // Trees made from another map, or from none, point at records of that map: they are
    // dropped before anything reads them, whatever code is pending.
    const bool stale = map != m_treesMap || generation != m_treesGeneration;
    const QByteArray name = mesh->getName().toUtf8();
    if (!spacetrees::hasSpaces(map)) {
        // Without spaces the dirty code is not read: a usable whole-mesh tree is kept, but it is
        // built again on every call.
        if (stale || trees.empty()) {
            clearTrees();
            qDebug("%s", text(KdTextCreateNormal));
            trees.push_back(std::make_shared<Tree>(mesh));
            m_treesMap = map;
            m_treesGeneration = generation;
        }
        for (auto &tree : trees)
            tree->build();
        return true;
    }
    int code = 0;
    // takeCode() stands first so that a pending code is removed even when the trees are stale.
    // With stale trees and code 3, everything is remade once and the next call finds no code left.
    if (!spacetrees::takeCode(*mesh, "__DirtySpaceKdTree__", code) && !stale)
        return true;
    // A code other than 1, 2 or 3 on current trees is consumed without any rebuild.
    if (stale || code == 1) {
        qDebug(text(KdTextRecreateAll), name.constData());
        clearTrees();
        createSpaces(true);
    } else if (code == 2) {
        qDebug(text(KdTextUpdateAll), name.constData());
        spacetrees::rebuild(trees, true, &SpaceInfo::kdTreeDirty);
    } else if (code == 3) {
        qDebug(text(KdTextLocal), name.constData());
        spacetrees::rebuild(trees, false, &SpaceInfo::kdTreeDirty);
    }
    return true;
}

bool KdTreeSpace::build()
{
    if (m_mesh)
        return update(m_kdTrees, m_mesh);
    if (m_triMesh)
        return update(m_triKdTrees, m_triMesh);
    return false;
}
