#pragma once
#include "foundation/RenderExport.h"
#include "spatial/ITree.h"
#include "spatial/SpacePartition.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace core {
class CTriMesh;
class Mesh;
class OBBModel;
} // namespace core

// One OBB model per space of a mesh, or one for the whole mesh while it has no spaces. Rebuilds
// follow the mesh parameter "__DirtySpaceObbTree__" (1 make all again, 2 rebuild all, 3 rebuild
// the flagged).
class ZY_RENDER_EXPORT ObbTreeSpace : public ITree
{
public:
    explicit ObbTreeSpace(core::Mesh *mesh);
    explicit ObbTreeSpace(core::CTriMesh *mesh);
    ~ObbTreeSpace() override;

    // The update; leaves the dirty flag as it is.
    bool build() override;

    const std::vector<std::shared_ptr<core::OBBModel>> &models() const { return m_models; }
    // One model per space of the current map; all built when isCallDirty.
    void createSpaces(bool isCallDirty);

private:
    template <class MeshType>
    bool update(MeshType *mesh);
    void clearModels();
    void addWholeModel();

    std::vector<std::shared_ptr<core::OBBModel>> m_models;
    std::shared_ptr<SpaceMap> m_spaceMap;
    core::Mesh *m_mesh = nullptr;
    core::CTriMesh *m_triMesh = nullptr;
    // The map and its generation the models were made from; the map is held so that its
    // records outlive the models that point at them.
    std::shared_ptr<SpaceMap> m_modelsMap;
    std::uint64_t m_modelsGeneration = 0;
};
