#include "spatial/KdTreeSpace.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "spatial/KdTree.h"
#include "spatial/TriKdTree.h"
#include <QElapsedTimer>
#include <QDebug>

namespace {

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

// Runs body on every tree, the list split into one contiguous chunk per worker.
template <class Tree, class Body>
void forTreesInParallel(std::vector<std::shared_ptr<Tree>> &trees, Body body)
{
    const int n = int(trees.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i)
        body(*trees[size_t(i)]);
}

bool kdMapHasSpaces(const std::shared_ptr<SpaceMap> &map)
{
    return map && !map->empty();
}

} // namespace

KdTreeSpace::KdTreeSpace(core::Mesh *mesh) : ITree(1), m_mesh(mesh)
{
    setName("KdTreeSpace");
    m_spaceMap = findMap();
    m_treesMap = m_spaceMap;
    m_treesGeneration = findGeneration();
    if (!kdMapHasSpaces(m_spaceMap)) {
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
    if (!kdMapHasSpaces(m_spaceMap)) {
        qDebug("%s", text(KdTextCreateNormal));
        m_triKdTrees.push_back(std::make_shared<core::TriKdTree>(mesh));
    }
}

KdTreeSpace::~KdTreeSpace()
{
    clearTrees();
}

const char *KdTreeSpace::text(int which) const
{
    return m_mesh ? kKdSpaceMeshTexts[which] : kKdSpaceTriTexts[which];
}

std::shared_ptr<SpaceMap> KdTreeSpace::findMap() const
{
    if (m_mesh)
        return SpacePartition::FindSpaceMap(m_mesh);
    if (m_triMesh)
        if (std::shared_ptr<ISpacePartition> service = ISpacePartition::GetInstance())
            return service->FindSpaceMap(m_triMesh);
    return nullptr;
}

std::uint64_t KdTreeSpace::findGeneration() const
{
    // The triangle-mesh service has no generations: the held map itself tells a replacement.
    return m_mesh ? SpacePartition::SpaceMapGeneration(m_mesh) : 0;
}

void KdTreeSpace::clearTrees()
{
    m_kdTrees.clear();
    m_triKdTrees.clear();
    m_treesMap.reset();
}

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
    forTreesInParallel(trees, [](Tree &tree) { tree.build(); });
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
    if (!kdMapHasSpaces(map)) {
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
    if (mesh->exist("__DirtySpaceKdTree__")) {
        code = mesh->valueInt("__DirtySpaceKdTree__");
        mesh->removePara("__DirtySpaceKdTree__");
    } else if (!stale) {
        return true;
    }
    if (stale || code == 1) {
        qDebug(text(KdTextRecreateAll), name.constData());
        clearTrees();
        createSpaces(true);
    } else if (code == 2) {
        qDebug(text(KdTextUpdateAll), name.constData());
        forTreesInParallel(trees, [](Tree &tree) {
            tree.build();
            if (SpaceInfo *space = tree.space())
                space->kdTreeDirty = false;
        });
    } else if (code == 3) {
        qDebug(text(KdTextLocal), name.constData());
        // A whole-mesh tree has no flag of its own: code 3 leaves it to codes 1 and 2.
        forTreesInParallel(trees, [](Tree &tree) {
            SpaceInfo *space = tree.space();
            if (!space || !space->kdTreeDirty)
                return;
            tree.build();
            space->kdTreeDirty = false;
        });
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
