#pragma once
#include "appconfig/ConfigExport.h"
#include "mesh/CTriMesh.h"
#include "mesh/Point3.h"
#include <memory>
#include <utility>
#include <vector>

namespace core {
class Mesh;
class TVertex;
}

// Exact nearest-vertex index on a single-precision kd-tree: nanoflann's tree (leaf size 10) and
// its answers, ties in its order, in a layout of its own. A snapshot: later edits of the mesh are
// not seen. Not for use from two threads at once.
class ZY3D_CONFIG_EXPORT SmartAnn
{
public:
    SmartAnn();

    // A vertex with a NaN or infinite coordinate keeps its slot's previous content.
    void build(const std::vector<core::TVertex *> &vertices);
    void build(const std::vector<core::Point3<float>> &points);
    void build(const float *xyz, int count);
    void build(const core::Mesh &mesh);
    void build(const TriMeshF &mesh);

    // Up to k nearest points, nearest first, with squared distances; the lists hold exactly the
    // points found (fewer than k on a smaller cloud). 0 when k is 0 or nothing was built.
    int search(const core::Point3<float> &point, unsigned k, std::vector<int> &indices,
               std::vector<float> &squaredDistances) const;
    int searchRadius(const core::Point3<float> &point, float radius,
                     std::vector<std::pair<int, float>> &found) const;

    size_t size() const;

private:
    void rebuild();
    struct PImpl;
    std::shared_ptr<PImpl> m_impl;
};
