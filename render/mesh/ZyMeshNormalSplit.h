#pragma once
#include "foundation/RenderExport.h"
#include <memory>

class ZyMesh;

// The split-normal store of an index mesh. Its state is made at once, with a 30 degree
// feature angle; the mesh's own queries read nothing of it.
class ZY_RENDER_EXPORT ZyMeshNormalSplit
{
public:
    explicit ZyMeshNormalSplit(ZyMesh *mesh);
    ~ZyMeshNormalSplit();
    ZyMeshNormalSplit(const ZyMeshNormalSplit &) = delete;
    ZyMeshNormalSplit &operator=(const ZyMeshNormalSplit &) = delete;

    ZyMesh *getMesh() const;
    // Degrees; stored as radians.
    float getFeatureAngle() const;
    // Brought into [0, 360) first.
    void setFeatureAngle(float degrees);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
