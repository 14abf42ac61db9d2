#pragma once
#include "foundation/RenderExport.h"
#include "foundation/UserData.h"
#include "mesh/Point3.h"
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

namespace core {
class CTriMesh;
class Drawable;
class Mesh;
class Node;
} // namespace core

// One space of a mesh split into spaces: its faces, the vertices of those faces, its sphere
// and what of it must be made again. Each consumer clears its own flag after rebuilding.
struct ZY_RENDER_EXPORT SpaceInfo
{
    int id = -1;
    int sourceId = -1;
    bool reserved = false;
    core::Point3<float> center;
    float radius = -1; // negative: no sphere, no face or vertex tests inside it
    core::Mesh *mesh = nullptr;
    core::Mesh *sourceMesh = nullptr;
    std::int64_t tag = 0;
    std::set<int> faceSet;
    std::set<int> vertexSet; // filled by the per-space builders
    bool renderDirty = false;
    bool kdTreeDirty = false;
    bool obbTreeDirty = false;
    bool depthMapDirty = false;
    bool normalSplitDirty = false;

    // The radius is at least 0 and the point no farther than it from the centre.
    bool inSphere(const core::Point3<float> &p) const;
};

using SpaceMap = std::map<int, std::shared_ptr<SpaceInfo>>;

// A child mesh whose sphere makes one space.
struct SpaceChildMeshInfo
{
    int index = 0;
    int sourceId = -1;
    std::shared_ptr<core::Drawable> drawable; // a core::Mesh
    int extra = 0;
};

class ChildMeshListUserData : public UserData
{
public:
    std::vector<SpaceChildMeshInfo> children;
};

// The spaces of meshes, kept process-wide by the mesh's "BridgeId"; meshes of one bridge id
// share one space map. Per-space objects hand their rebuilds on through the mesh parameters
// "__DirtySpaceKdTree__", "__DirtySpaceObbTree__", "__DirtySpaceRender__" and
// "__DirtySpaceDepthMap__": 1 make every object again, 2 rebuild all, 3 rebuild the flagged.
class ZY_RENDER_EXPORT SpacePartition
{
public:
    // Null when the mesh has no "BridgeId" or no spaces under it.
    static std::shared_ptr<SpaceMap> FindSpaceMap(core::Mesh *mesh);
    // Changes whenever the bridge id's map is replaced or removed; objects made from an older
    // map drop them before reading it again.
    static std::uint64_t SpaceMapGeneration(core::Mesh *mesh);
    // A null map removes the entry.
    static void SetSpaceMap(const QString &bridgeId, const std::shared_ptr<SpaceMap> &map);

    // One space per child, from the child's centre and the farthest face centroid, times scale.
    // Null, and the old map kept, when the mesh has no bridge id or fewer than two mesh children.
    static std::shared_ptr<SpaceMap> CreateSpace(core::Mesh *mesh, const std::vector<SpaceChildMeshInfo> &children,
                                                 float scale, core::Node *node);
    // Spaces by angular sectors of the face centroids; null, and the old map kept, on failure.
    static std::shared_ptr<SpaceMap> CreateSpaceAuto(core::Mesh *mesh, unsigned int partCount);
    // The faces that no space holds, into faces; their number.
    static int CheckSpace(core::Mesh *mesh, std::unordered_set<int> &faces, core::Node *node);

    static void DirtySpaceMap(core::Mesh *mesh);
    static void DirtySpaceMap(core::Mesh *mesh, const std::unordered_set<int> &added,
                              const std::unordered_set<int> &modified);
    static void DirtySpaceMapRender(SpaceInfo *space);
    static void DirtySpaceMapRender(core::Mesh *mesh, const std::set<int> &vertices);
    static void DirtySpaceMapRender(core::Mesh *mesh, const QString &caller);
};

// The space service of triangle meshes. The base has no spaces; while no implementation is
// registered, triangle meshes are handled whole.
class ZY_RENDER_EXPORT ISpacePartition : public std::enable_shared_from_this<ISpacePartition>
{
public:
    ISpacePartition() = default;
    ISpacePartition(const ISpacePartition &other);
    ISpacePartition &operator=(const ISpacePartition &other);
    virtual ~ISpacePartition();

    virtual std::shared_ptr<SpaceMap> CreateSpace(core::CTriMesh *mesh, const std::vector<SpaceChildMeshInfo> &children,
                                                  float scale, core::Node *node);
    virtual int CheckSpace(core::CTriMesh *mesh, std::unordered_set<int> &faces, core::Node *node);
    virtual std::shared_ptr<SpaceMap> FindSpaceMap(core::CTriMesh *mesh);
    // Mark the spaces that FindSpaceMap answers as the core::Mesh forms do: every space, or
    // those holding modified faces and those whose sphere takes added faces.
    virtual void DirtySpaceMap(core::CTriMesh *mesh);
    virtual void DirtySpaceMap(core::CTriMesh *mesh, const std::unordered_set<int> &added,
                               const std::unordered_set<int> &modified);
    virtual void DirtySpaceMapRender(core::CTriMesh *mesh, const QString &caller);
    virtual void DirtySpaceMapRender(SpaceInfo *space);
    virtual void DirtySpaceMapRender(core::CTriMesh *mesh, const std::set<int> &vertices);

    // Empty while no implementation is registered.
    static std::shared_ptr<ISpacePartition> GetInstance();

protected:
    static void RegisterInstance(std::shared_ptr<ISpacePartition> instance);

    std::map<int, std::shared_ptr<SpaceMap>> m_spaceMaps;
};
