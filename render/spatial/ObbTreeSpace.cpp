/*
 * Keeps a list of OBB models in step with the spaces of one mesh. build() hands the mesh to
 * update(), which looks up the current space map and generation and compares them with those the
 * models were made from. A mismatch, or a code taken from the mesh parameter, decides whether
 * models are remade, rebuilt or left alone.
 */
#include "spatial/ObbTreeSpace.h"
#include "mesh/CTriMesh.h"
#include "mesh/Mesh.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/OBBModel.h"
#include <QDebug>

// With spaces present no model is made here; the list stays empty until createSpaces() fills it.
// The whole-mesh model is only made, not built, so build() must run before it is queried.
ObbTreeSpace::ObbTreeSpace(core::Mesh *mesh) : ITree(5), m_mesh(mesh)
{
    setName("ObbTreeSpace");
    m_spaceMap = spacetrees::findMap(m_mesh, nullptr);
    m_modelsMap = m_spaceMap;
    m_modelsGeneration = spacetrees::findGeneration(m_mesh);
    if (!spacetrees::hasSpaces(m_spaceMap))
        addWholeModel();
}

ObbTreeSpace::ObbTreeSpace(core::CTriMesh *mesh) : ITree(5), m_triMesh(mesh)
{
    setName("ObbTreeSpaceT");
    m_spaceMap = spacetrees::findMap(nullptr, m_triMesh);
    m_modelsMap = m_spaceMap;
    if (!spacetrees::hasSpaces(m_spaceMap))
        addWholeModel();
}

ObbTreeSpace::~ObbTreeSpace()
{
    clearModels();
}

void ObbTreeSpace::clearModels()
{
    // The models go before the map reference, because they point at records that the map owns.
    m_models.clear();
    m_modelsMap.reset();
}

void ObbTreeSpace::addWholeModel()
{
    qDebug(m_mesh ? "ObbTreeSpace, Create-Normal" : "ObbTreeSpaceT, Create-Normal");
    core::Drawable *drawable = m_mesh ? static_cast<core::Drawable *>(m_mesh) : m_triMesh;
    m_models.push_back(std::make_shared<core::OBBModel>(drawable));
}

// Appends to the list, so update() empties it first. Without a map it records that source and
// makes nothing.
void ObbTreeSpace::createSpaces(bool isCallDirty)
{
    const std::shared_ptr<SpaceMap> map = m_spaceMap;
    qDebug("ObbTreeSpace, Create-Space-%d, isCallDirty=%d, Mesh.Add=%p, TriMesh.Add=%p", map ? int(map->size()) : 0,
           int(isCallDirty), static_cast<void *>(m_mesh), static_cast<void *>(m_triMesh));
    m_modelsMap = map;
    m_modelsGeneration = spacetrees::findGeneration(m_mesh);
    if (!map)
        return;
    core::Drawable *drawable = m_mesh ? static_cast<core::Drawable *>(m_mesh) : m_triMesh;
    for (auto &entry : *map) {
        SpaceInfo *space = entry.second.get();
        qDebug(isCallDirty ? "   ID=%d, TriFaceSet=%d" : "   ID=%d, FaceSet=%d", space->id, int(space->faceSet.size()));
        m_models.push_back(std::make_shared<core::OBBModel>(drawable, space));
    }
    // The parallel build starts after the loop, when the list no longer grows under the workers.
    if (isCallDirty)
        spacetrees::forEachParallel(m_models, [](core::OBBModel &model) { model.build(); });
}

template <class MeshType>
bool ObbTreeSpace::update(MeshType *mesh)
{
    const std::shared_ptr<SpaceMap> map = spacetrees::findMap(m_mesh, m_triMesh);
    const std::uint64_t generation = spacetrees::findGeneration(m_mesh);
    m_spaceMap = map;
    // Models made from another map, or from none, point at records of that map: they are
    // dropped before anything reads them, whatever code is pending.
    const bool stale = map != m_modelsMap || generation != m_modelsGeneration;
    if (!spacetrees::hasSpaces(map)) {
        if (stale || m_models.empty()) {
            clearModels();
            addWholeModel();
            m_modelsMap = map;
            m_modelsGeneration = generation;
        }
        for (auto &model : m_models)
            model->build();
        return true;
    }
    // The code is asked for first, so a pending one is taken even for a stale list. A stale list
    // without a code goes on with code 0.
    int code = 0;
    if (!spacetrees::takeCode(*mesh, "__DirtySpaceObbTree__", code) && !stale)
        return true;
    const QByteArray name = mesh->getName().toUtf8();
    // Staleness outranks codes 2 and 3, as both would rebuild models that still point at records
    // of the old map.
    if (stale || code == 1) {
        if (m_mesh)
            qDebug("Mesh.ObbTree.Recreate.All=%s", name.constData());
        else
            qDebug("TriMesh.ObbTree.Recreate.All=%s, Address=%p", name.constData(), static_cast<void *>(m_triMesh));
        clearModels();
        createSpaces(true);
    } else if (code == 2) {
        qDebug("Mesh.ObbTree.Update.All=%s", name.constData());
        spacetrees::rebuild(m_models, true, &SpaceInfo::obbTreeDirty);
    } else if (code == 3) {
        qDebug("Mesh.ObbTree.Local=%s", name.constData());
        spacetrees::rebuild(m_models, false, &SpaceInfo::obbTreeDirty);
    }
    return true;
}

// Returns false only when the tree has neither kind of mesh.
bool ObbTreeSpace::build()
{
    if (m_mesh)
        return update(m_mesh);
    if (m_triMesh)
        return update(m_triMesh);
    return false;
}
