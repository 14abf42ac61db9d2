#pragma once
#include "foundation/RenderExport.h"
#include <QString>
#include <map>
#include <memory>
#include <set>

namespace core {
class Mesh;
}

// One space of a mesh split into spaces: its faces and vertices, and whether its drawing must
// be made again.
struct ZY_RENDER_EXPORT SpaceInfo
{
    int id = -1;
    std::set<int> faceSet;
    std::set<int> vertexSet;
    bool renderDirty = false;
};

using SpaceMap = std::map<int, std::shared_ptr<SpaceInfo>>;

// The spaces of meshes, kept process-wide by the mesh's "BridgeId".
class ZY_RENDER_EXPORT SpacePartition
{
public:
    static void DirtySpaceMapRender(core::Mesh *mesh, const QString &reason);
    // Null when the mesh has no "BridgeId" or no spaces under it.
    static std::shared_ptr<SpaceMap> FindSpaceMap(core::Mesh *mesh);
    // A null map removes the entry.
    static void SetSpaceMap(const QString &bridgeId, const std::shared_ptr<SpaceMap> &map);
};

// The spatial index service; none is registered until the spatial index provides one.
class ZY_RENDER_EXPORT ISpacePartition
{
public:
    virtual ~ISpacePartition() = default;
    static ISpacePartition *GetInstance();
    static void RegisterInstance(ISpacePartition *instance);

    virtual std::shared_ptr<SpaceMap> spaceMap(core::Mesh *) { return nullptr; }
};
