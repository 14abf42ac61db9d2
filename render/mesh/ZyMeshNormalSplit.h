#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include <map>
#include <memory>
#include <vector>

class ZyMesh;

// Split normals of an index mesh at its creases, per vertex id one normal per face group;
// computed on the GUI thread by dirty. A 30 degree feature angle to start with.
class ZY_RENDER_EXPORT ZyMeshNormalSplit
{
public:
    explicit ZyMeshNormalSplit(ZyMesh *mesh);
    ~ZyMeshNormalSplit();
    ZyMeshNormalSplit(const ZyMeshNormalSplit &) = delete;
    ZyMeshNormalSplit &operator=(const ZyMeshNormalSplit &) = delete;

    using SplitNormalsMap = std::map<int, std::vector<core::Point3<float>>>;

    ZyMesh *getMesh() const;
    // Starts over for another mesh: 30 degrees, no normals.
    void setMesh(ZyMesh *mesh);
    // Recomputes every vertex.
    void dirty();
    // Appends the group normals of the vertex; nothing for a vertex that does not split.
    void splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const;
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
