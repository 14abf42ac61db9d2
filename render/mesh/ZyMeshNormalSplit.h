#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <map>
#include <memory>
#include <vector>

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

    using SplitNormalsMap = std::map<int, std::vector<core::Point3<float>>>;

    ZyMesh *getMesh() const;
    const SplitNormalsMap &getSplitNormalsMap() const;
    void setSplitNormals(int vertex, const std::vector<core::Point3<float>> &normals);
    // The normal of a face corner: the vertex's split normal nearest to the face normal, else
    // the vertex normal.
    core::Point3<float> findNormal(int vertex, int face) const;
    // Degrees; stored as radians.
    float getFeatureAngle() const;
    // Brought into [0, 360) first.
    void setFeatureAngle(float degrees);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
