#include "dental/SmartAnn.h"
#include "mesh/Mesh.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>

namespace {
struct Cloud
{
    std::vector<core::Point3<float>> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][int(dim)]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud,
                                                 3, size_t>;
constexpr size_t kLeafSize = 10;

bool finite(const core::Point3<float> &p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}
} // namespace

struct SmartAnn::PImpl
{
    Cloud cloud;
    std::shared_ptr<Tree> index;
};

SmartAnn::SmartAnn() : m_impl(std::make_shared<PImpl>()) {}

void SmartAnn::rebuild()
{
    auto tree = std::make_shared<Tree>(3, m_impl->cloud,
                                       nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
    tree->buildIndex();
    m_impl->index = tree;
}

void SmartAnn::build(const std::vector<core::TVertex *> &vertices)
{
    auto &points = m_impl->cloud.points;
    points.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        if (vertices[i] && finite(vertices[i]->P()))
            points[i] = vertices[i]->P();
    }
    rebuild();
}

void SmartAnn::build(const std::vector<core::Point3<float>> &points)
{
    m_impl->cloud.points = points;
    rebuild();
}

void SmartAnn::build(const float *xyz, int count)
{
    auto &points = m_impl->cloud.points;
    points.resize(xyz && count > 0 ? size_t(count) : 0);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = core::Point3<float>(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    rebuild();
}

void SmartAnn::build(const core::Mesh &mesh)
{
    auto &vertices = const_cast<core::Mesh &>(mesh).getVertexList();
    const size_t n = std::min(size_t(std::max(mesh.numVertex(), 0)), vertices.size());
    auto &points = m_impl->cloud.points;
    points.resize(n);
    for (size_t i = 0; i < n; ++i)
        points[i] = vertices[i].P();
    rebuild();
}

void SmartAnn::build(const TriMeshF &mesh)
{
    auto &points = m_impl->cloud.points;
    points.resize(mesh.n_vertices());
    for (const auto &v : mesh.vertices()) {
        const auto &p = mesh.point(v);
        points[size_t(v.idx())] = core::Point3<float>(p[0], p[1], p[2]);
    }
    rebuild();
}

// Both searches write into the caller's lists, which keep their storage from call to call.
int SmartAnn::search(const core::Point3<float> &point, unsigned k, std::vector<int> &indices,
                     std::vector<float> &squaredDistances) const
{
    if (k == 0 || !m_impl->index)
        return 0;
    const size_t wanted = std::min<size_t>(k, m_impl->cloud.points.size());
    indices.resize(wanted);
    squaredDistances.resize(wanted);
    size_t count = 0;
    if (wanted > 0) {
        nanoflann::KNNResultSet<float, int, size_t> result(wanted);
        result.init(indices.data(), squaredDistances.data());
        m_impl->index->findNeighbors(result, &point[0], nanoflann::SearchParams());
        count = result.size();
    }
    indices.resize(count);
    squaredDistances.resize(count);
    return int(count);
}

int SmartAnn::searchRadius(const core::Point3<float> &point, float radius,
                           std::vector<std::pair<int, float>> &found) const
{
    found.clear();
    if (!m_impl->index || m_impl->cloud.points.empty())
        return 0;
    // nanoflann's own radius search, gathering straight into the caller's list.
    nanoflann::RadiusResultSet<float, int> result(radius * radius, found);
    m_impl->index->findNeighbors(result, &point[0], nanoflann::SearchParams());
    std::sort(found.begin(), found.end(), nanoflann::IndexDist_Sorter());
    return int(found.size());
}

size_t SmartAnn::size() const
{
    return m_impl->cloud.points.size();
}
