#include "dental/SmartAnn.h"
#include "mesh/Mesh.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>
#include <stdexcept>

namespace {
struct Cloud
{
    std::vector<core::Point3<float>> points;
    // The points' bounds, taken in the pass that fills them; the tree would take them in a pass
    // of its own.
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][int(dim)]; }
    template <class Box> bool kdtree_get_bbox(Box &box) const
    {
        for (int d = 0; d < 3; ++d) {
            box[size_t(d)].low = low[d];
            box[size_t(d)].high = high[d];
        }
        return true;
    }
    // The first point's coordinates, then each later one below or above: the tree's own rule,
    // so a NaN coordinate leaves the bounds as the tree would.
    void startBounds(const core::Point3<float> &p)
    {
        for (int d = 0; d < 3; ++d)
            low[d] = high[d] = p[d];
    }
    void widenBounds(const core::Point3<float> &p)
    {
        for (int d = 0; d < 3; ++d) {
            if (p[d] < low[d])
                low[d] = p[d];
            if (p[d] > high[d])
                high[d] = p[d];
        }
    }
    void bound()
    {
        if (points.empty())
            return;
        startBounds(points[0]);
        for (size_t i = 1; i < points.size(); ++i)
            widenBounds(points[i]);
    }
};
// 32-bit point numbers: half the index array the build permutes and the leaves read.
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud,
                                                 3, uint32_t>;
constexpr size_t kLeafSize = 10;

// nanoflann's split of the points, node for node (the same cuts, leaves, point order and node
// bounds as its buildIndex), with the coordinates read straight from the array and each inner
// node's spread along its cut axis taken once: nanoflann takes it again for the cut.
static_assert(sizeof(core::Point3<float>) == 3 * sizeof(float), "points as packed coordinates");

class TreeBuilder
{
public:
    using Node = Tree::Node;
    using Box = Tree::BoundingBox;

    TreeBuilder(Tree &tree, const core::Point3<float> *points)
        : m_tree(tree), m_xyz(&points[0][0]), m_order(tree.vAcc.data())
    {
    }

    Node *divide(size_t left, size_t right, Box &box)
    {
        Node *node = m_tree.pool.allocate<Node>();
        if (right - left <= m_tree.m_leaf_max_size) {
            node->child1 = node->child2 = nullptr;
            node->node_type.lr.left = left;
            node->node_type.lr.right = right;
            for (int d = 0; d < 3; ++d)
                box[size_t(d)].low = box[size_t(d)].high = at(left, d);
            for (size_t k = left + 1; k < right; ++k)
                for (int d = 0; d < 3; ++d) {
                    const float v = at(k, d);
                    if (box[size_t(d)].low > v)
                        box[size_t(d)].low = v;
                    if (box[size_t(d)].high < v)
                        box[size_t(d)].high = v;
                }
            return node;
        }
        size_t index = 0;
        int cut = 0;
        float cutValue = 0;
        middleSplit(left, right - left, index, cut, cutValue, box);
        node->node_type.sub.divfeat = cut;
        Box leftBox(box);
        leftBox[size_t(cut)].high = cutValue;
        node->child1 = divide(left, left + index, leftBox);
        Box rightBox(box);
        rightBox[size_t(cut)].low = cutValue;
        node->child2 = divide(left + index, right, rightBox);
        node->node_type.sub.divlow = leftBox[size_t(cut)].high;
        node->node_type.sub.divhigh = rightBox[size_t(cut)].low;
        for (size_t d = 0; d < 3; ++d) {
            box[d].low = std::min(leftBox[d].low, rightBox[d].low);
            box[d].high = std::max(leftBox[d].high, rightBox[d].high);
        }
        return node;
    }

private:
    float at(size_t k, int d) const { return m_xyz[3 * size_t(m_order[k]) + size_t(d)]; }

    void minMax(size_t first, size_t count, int d, float &low, float &high) const
    {
        low = high = at(first, d);
        for (size_t i = 1; i < count; ++i) {
            const float v = at(first + i, d);
            if (v < low)
                low = v;
            if (v > high)
                high = v;
        }
    }

    void middleSplit(size_t first, size_t count, size_t &index, int &cut, float &cutValue, const Box &box)
    {
        const float eps = static_cast<float>(0.00001);
        float maxSpan = box[0].high - box[0].low;
        for (size_t d = 1; d < 3; ++d) {
            const float span = box[d].high - box[d].low;
            if (span > maxSpan)
                maxSpan = span;
        }
        float maxSpread = -1, cutLow = 0, cutHigh = 0;
        bool spanned = false;
        cut = 0;
        for (int d = 0; d < 3; ++d) {
            const float span = box[size_t(d)].high - box[size_t(d)].low;
            if (span > (1 - eps) * maxSpan) {
                float low, high;
                minMax(first, count, d, low, high);
                const float spread = high - low;
                if (spread > maxSpread) {
                    cut = d;
                    maxSpread = spread;
                    cutLow = low;
                    cutHigh = high;
                    spanned = true;
                }
            }
        }
        if (!spanned)
            minMax(first, count, cut, cutLow, cutHigh);
        const float split = (box[size_t(cut)].low + box[size_t(cut)].high) / 2;
        cutValue = split < cutLow ? cutLow : split > cutHigh ? cutHigh : split;
        size_t below, upTo;
        planeSplit(first, count, cut, cutValue, below, upTo);
        if (below > count / 2)
            index = below;
        else if (upTo < count / 2)
            index = upTo;
        else
            index = count / 2;
    }

    // Points below the cut first, then those on it, then those above, by nanoflann's swaps.
    void planeSplit(size_t first, size_t count, int cut, float cutValue, size_t &below, size_t &upTo)
    {
        uint32_t *order = m_order + first;
        auto value = [&](size_t i) { return m_xyz[3 * size_t(order[i]) + size_t(cut)]; };
        // From left on, the points that belong before the cut to the front, by nanoflann's swaps.
        auto pass = [&](size_t left, auto before, auto after) {
            size_t right = count - 1;
            for (;;) {
                while (left <= right && before(value(left)))
                    ++left;
                while (right && left <= right && after(value(right)))
                    --right;
                if (left > right || !right)
                    break;
                std::swap(order[left], order[right]);
                ++left;
                --right;
            }
            return left;
        };
        below = pass(0, [&](float v) { return v < cutValue; }, [&](float v) { return v >= cutValue; });
        upTo = pass(below, [&](float v) { return v <= cutValue; }, [&](float v) { return v > cutValue; });
    }

    Tree &m_tree;
    const float *m_xyz;
    uint32_t *m_order;
};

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
    if (m_impl->cloud.points.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("SmartAnn: more points than 32-bit numbers");
    // Built here, once: the constructor would build it too.
    auto tree = std::make_shared<Tree>(
        3, m_impl->cloud,
        nanoflann::KDTreeSingleIndexAdaptorParams(
            kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    const Cloud &cloud = m_impl->cloud;
    const size_t n = cloud.points.size();
    tree->vAcc.resize(n);
    for (size_t i = 0; i < n; ++i)
        tree->vAcc[i] = uint32_t(i);
    tree->freeIndex(*tree);
    tree->m_size = tree->m_size_at_index_build = n;
    if (n > 0) {
        for (size_t d = 0; d < 3; ++d) {
            tree->root_bbox[d].low = cloud.low[d];
            tree->root_bbox[d].high = cloud.high[d];
        }
        tree->root_node = TreeBuilder(*tree, cloud.points.data()).divide(0, n, tree->root_bbox);
    }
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
    m_impl->cloud.bound();
    rebuild();
}

void SmartAnn::build(const std::vector<core::Point3<float>> &points)
{
    Cloud &cloud = m_impl->cloud;
    cloud.points.resize(points.size());
    if (!points.empty()) {
        cloud.points[0] = points[0];
        cloud.startBounds(points[0]);
    }
    for (size_t i = 1; i < points.size(); ++i) {
        cloud.points[i] = points[i];
        cloud.widenBounds(points[i]);
    }
    rebuild();
}

void SmartAnn::build(const float *xyz, int count)
{
    auto &points = m_impl->cloud.points;
    points.resize(xyz && count > 0 ? size_t(count) : 0);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = core::Point3<float>(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    m_impl->cloud.bound();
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
    m_impl->cloud.bound();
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
    m_impl->cloud.bound();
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
