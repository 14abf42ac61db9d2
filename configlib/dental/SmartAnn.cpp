#include "dental/SmartAnn.h"
#include "mesh/Mesh.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nanoflann.hpp>
#include <stdexcept>

namespace {
struct Cloud
{
    std::vector<core::Point3<float>> points;
    // The points' bounds, taken in the pass that fills them; nanoflann takes them in a pass of
    // its own.
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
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
constexpr size_t kLeafSize = 10;

// nanoflann's tree (leaf size 10, its middle split), node for node, in one array in depth-first
// order: an inner node's first child is the node after it. The build moves the points themselves,
// each with its number, where nanoflann moves their numbers, so that the splits read them in
// order and a leaf finds its points side by side.
struct FlatTree
{
    struct Node
    {
        // Inner: the cut's two bounds (nanoflann's divlow and divhigh) on axis `kind`, and the
        // second child. Leaf: kind is kLeafKind + its point count, from place `right` on.
        float low, high;
        uint32_t right, kind;
    };
    static constexpr uint32_t kLeafKind = 3;
    struct Bounds
    {
        float low, high;
    };
    using Box = std::array<Bounds, 3>;

    std::vector<Node> nodes;
    struct Place
    {
        float xyz[3];
        uint32_t index;
    };
    std::vector<Place> places; // the points in leaf order
    Box root{};

    // nanoflann's findNeighbors with an exact search (eps 0); every result set takes every point
    // offered, so the search never ends early.
    template <class Result>
    void findNeighbors(Result &result, const float *q) const
    {
        if (places.empty())
            return;
        float dists[3] = {0, 0, 0};
        float distsq = 0;
        for (size_t d = 0; d < 3; ++d) {
            if (q[d] < root[d].low) {
                dists[d] = (q[d] - root[d].low) * (q[d] - root[d].low);
                distsq += dists[d];
            }
            if (q[d] > root[d].high) {
                dists[d] = (q[d] - root[d].high) * (q[d] - root[d].high);
                distsq += dists[d];
            }
        }
        searchLevel(result, q, 0, distsq, dists);
    }

    template <class Result>
    void searchLevel(Result &result, const float *q, uint32_t at, float mindistsq, float *dists) const
    {
        const Node &node = nodes[at];
        if (node.kind >= kLeafKind) {
            // The worst distance as the leaf begins, as nanoflann reads it.
            const float worst = result.worstDist();
            const uint32_t first = node.right, last = first + (node.kind - kLeafKind);
            for (uint32_t i = first; i < last; ++i) {
                const Place &p = places[i];
                const float d0 = q[0] - p.xyz[0], d1 = q[1] - p.xyz[1], d2 = q[2] - p.xyz[2];
                float dist = d0 * d0;
                dist += d1 * d1;
                dist += d2 * d2;
                if (dist < worst)
                    result.addPoint(dist, int(p.index));
            }
            return;
        }
        const uint32_t axis = node.kind;
        const float value = q[axis];
        const float diff1 = value - node.low, diff2 = value - node.high;
        uint32_t best, other;
        float cut;
        if (diff1 + diff2 < 0) {
            best = at + 1;
            other = node.right;
            cut = (value - node.high) * (value - node.high);
        } else {
            best = node.right;
            other = at + 1;
            cut = (value - node.low) * (value - node.low);
        }
        searchLevel(result, q, best, mindistsq, dists);
        const float kept = dists[axis];
        mindistsq = mindistsq + cut - kept;
        dists[axis] = cut;
        if (mindistsq <= result.worstDist())
            searchLevel(result, q, other, mindistsq, dists);
        dists[axis] = kept;
    }
};

// The nearest point: nanoflann's k-nearest result set for k = 1, which keeps a point strictly
// nearer than the one it holds.
struct NearestResult
{
    float distance = std::numeric_limits<float>::max();
    int index = 0;
    size_t count = 0;
    float worstDist() const { return distance; }
    void addPoint(float dist, int i)
    {
        if (count == 0 || distance > dist) {
            distance = dist;
            index = i;
        }
        count = 1;
    }
};

// nanoflann's k-nearest result set.
struct NearestKResult
{
    int *indices;
    float *dists;
    size_t capacity, count = 0;
    NearestKResult(size_t k, int *i, float *d) : indices(i), dists(d), capacity(k)
    {
        dists[capacity - 1] = std::numeric_limits<float>::max();
    }
    float worstDist() const { return dists[capacity - 1]; }
    void addPoint(float dist, int index)
    {
        size_t i;
        for (i = count; i > 0; --i) {
            if (dists[i - 1] > dist) {
                if (i < capacity) {
                    dists[i] = dists[i - 1];
                    indices[i] = indices[i - 1];
                }
            } else {
                break;
            }
        }
        if (i < capacity) {
            dists[i] = dist;
            indices[i] = index;
        }
        if (count < capacity)
            ++count;
    }
};

// nanoflann's radius result set, gathering into the caller's list.
struct RadiusResult
{
    float radius;
    std::vector<std::pair<int, float>> &found;
    float worstDist() const { return radius; }
    void addPoint(float dist, int index)
    {
        if (dist < radius)
            found.emplace_back(index, dist);
    }
};

// nanoflann's split of the points, node for node (the same cuts, leaves, point order and node
// bounds as its buildIndex, by the same swaps), each inner node's spread along its cut axis taken
// once: nanoflann takes it again for the cut.
class TreeBuilder
{
public:
    using Box = FlatTree::Box;

    explicit TreeBuilder(FlatTree &tree) : m_tree(tree), m_places(tree.places.data()) {}

    void divide(size_t left, size_t right, Box &box)
    {
        const size_t index = m_tree.nodes.size();
        m_tree.nodes.emplace_back();
        if (right - left <= kLeafSize) {
            FlatTree::Node &node = m_tree.nodes[index];
            node.low = node.high = 0;
            node.right = uint32_t(left);
            node.kind = FlatTree::kLeafKind + uint32_t(right - left);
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
            return;
        }
        size_t split = 0;
        int cut = 0;
        float cutValue = 0;
        middleSplit(left, right - left, split, cut, cutValue, box);
        Box leftBox(box);
        leftBox[size_t(cut)].high = cutValue;
        divide(left, left + split, leftBox);
        Box rightBox(box);
        rightBox[size_t(cut)].low = cutValue;
        const uint32_t second = uint32_t(m_tree.nodes.size());
        divide(left + split, right, rightBox);
        FlatTree::Node &node = m_tree.nodes[index];
        node.low = leftBox[size_t(cut)].high;
        node.high = rightBox[size_t(cut)].low;
        node.right = second;
        node.kind = uint32_t(cut);
        for (size_t d = 0; d < 3; ++d) {
            box[d].low = std::min(leftBox[d].low, rightBox[d].low);
            box[d].high = std::max(leftBox[d].high, rightBox[d].high);
        }
    }

private:
    float at(size_t k, int d) const { return m_places[k].xyz[d]; }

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
        FlatTree::Place *order = m_places + first;
        auto value = [&](size_t i) { return order[i].xyz[cut]; };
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

    FlatTree &m_tree;
    FlatTree::Place *m_places;
};

bool finite(const core::Point3<float> &p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}
} // namespace

struct SmartAnn::PImpl
{
    Cloud cloud;
    std::shared_ptr<FlatTree> index;
};

SmartAnn::SmartAnn() : m_impl(std::make_shared<PImpl>()) {}

void SmartAnn::rebuild()
{
    if (m_impl->cloud.points.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("SmartAnn: more points than 32-bit numbers");
    auto tree = std::make_shared<FlatTree>();
    const Cloud &cloud = m_impl->cloud;
    const size_t n = cloud.points.size();
    tree->places.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const core::Point3<float> &p = cloud.points[i];
        tree->places[i] = {{p[0], p[1], p[2]}, uint32_t(i)};
    }
    if (n > 0) {
        for (size_t d = 0; d < 3; ++d) {
            tree->root[d].low = cloud.low[d];
            tree->root[d].high = cloud.high[d];
        }
        // About two nodes per leaf of five or more points; more only grow the array.
        tree->nodes.reserve(2 * (n / 5) + 1);
        TreeBuilder(*tree).divide(0, n, tree->root);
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
    const FlatTree &tree = *m_impl->index;
    const size_t wanted = std::min<size_t>(k, tree.places.size());
    size_t count = 0;
    if (wanted == 1) {
        NearestResult result;
        tree.findNeighbors(result, &point[0]);
        indices.assign(result.count, result.index);
        squaredDistances.assign(result.count, result.distance);
        return int(result.count);
    }
    indices.resize(wanted);
    squaredDistances.resize(wanted);
    if (wanted > 0) {
        NearestKResult result(wanted, indices.data(), squaredDistances.data());
        tree.findNeighbors(result, &point[0]);
        count = result.count;
    }
    indices.resize(count);
    squaredDistances.resize(count);
    return int(count);
}

int SmartAnn::searchRadius(const core::Point3<float> &point, float radius,
                           std::vector<std::pair<int, float>> &found) const
{
    found.clear();
    if (!m_impl->index || m_impl->index->places.empty())
        return 0;
    RadiusResult result{radius * radius, found};
    m_impl->index->findNeighbors(result, &point[0]);
    std::sort(found.begin(), found.end(), nanoflann::IndexDist_Sorter());
    return int(found.size());
}

size_t SmartAnn::size() const
{
    return m_impl->cloud.points.size();
}
