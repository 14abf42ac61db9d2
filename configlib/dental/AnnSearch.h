#pragma once
#include "appconfig/ConfigExport.h"
#include "mesh/Point3.h"
#include <memory>
#include <vector>

namespace core {

class Drawable;
class TVertex;

// Exact nearest-vertex index on ANN's double-precision kd-tree (bucket size 1, suggested
// split rule). Built once; the owner makes a new object to rebuild. Not for use from two threads
// at once: the query point and the result arrays are shared by all queries.
class ZY3D_CONFIG_EXPORT AnnSearch
{
public:
    AnnSearch();

    // Results carry the vertices' indices in their mesh.
    void build(const std::vector<TVertex *> &vertices);
    void build(const std::vector<Point3<float>> &points);
    void build(const float *xyz, int count);
    // An editable mesh's vertex positions, an OpenMesh mesh's points; nothing for other kinds.
    void build(Drawable *drawable);

    // The min(k, point count) nearest points, nearest first, with squared distances. A query
    // never asks the tree for more points than it holds, which ANN refuses as a fatal error.
    void search(const Point3<float> &point, int k, std::vector<int> &indices,
                std::vector<float> &squaredDistances);
    void searchPriority(const Point3<float> &point, int k, std::vector<int> &indices,
                        std::vector<float> &squaredDistances);
    int searchRadius(const Point3<float> &point, float radius, std::vector<int> &indices,
                     std::vector<float> &squaredDistances);
    int nearestInRadius(const Point3<float> &point, float radius, std::vector<int> &indices);
    static int verticesInRadius(Drawable *drawable, int vertex, float radius,
                                std::vector<int> &indices, std::vector<float> &squaredDistances);

    int size() const;

    struct PImpl;

private:
    std::shared_ptr<PImpl> m_impl;
};

} // namespace core
