#include "surface/NearestFaceTree.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A leaf's boxes lie side by side and are cheap to test; fewer nodes are less to walk and
// to keep.
constexpr std::size_t kNearestTreeLeafSize = 16;

// Twice the box centre on an axis; a box with a non-finite corner sorts last, so that the
// order stays strict.
double nearestTreeKey(const double lo, const double hi)
{
    const double c = lo + hi; // NaN is kept out of the tree, but inf - inf still makes one
    return c == c ? c : std::numeric_limits<double>::infinity();
}

// Changed elements searched beside the tree before it is rebuilt: the side scan stays a small
// part of a query, and a rebuild waits for many edits.
std::size_t nearestTreeSideLimit(std::size_t elements)
{
    return 64 + 2 * std::size_t(std::sqrt(double(elements)));
}

// The nodes buildRange makes over count elements.
std::size_t nearestTreeNodeCount(std::size_t count)
{
    if (count <= kNearestTreeLeafSize)
        return 1;
    return 1 + nearestTreeNodeCount(count / 2) + nearestTreeNodeCount(count - count / 2);
}

} // namespace

void NearestFaceTree::sync(const CellGrid &grid)
{
    if (grid.epoch() != m_epoch) {
        rebuild(grid);
        return;
    }
    const std::vector<std::uint64_t> &log = grid.changedIds();
    for (; m_seen < log.size(); ++m_seen) {
        const std::uint64_t id = log[m_seen];
        if (id >= m_changed.size())
            m_changed.resize(std::max(size_t(id) + 1, size_t(grid.elementCount())), 0);
        if (!m_changed[id]) {
            m_changed[id] = 1;
            m_side.push_back(id);
        }
    }
    if (m_side.size() > nearestTreeSideLimit(m_prims.size()))
        rebuild(grid);
}

namespace {

float nearestTreeFloatBelow(double x)
{
    const float f = float(x);
    return double(f) > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float nearestTreeFloatAbove(double x)
{
    const float f = float(x);
    return double(f) < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

} // namespace

void NearestFaceTree::rebuild(const CellGrid &grid)
{
    m_side.clear();
    const std::uint64_t n = grid.elementCount();
    std::vector<std::uint8_t>().swap(m_changed);
    // A NaN corner overlaps no query box: the grid never reports it.
    auto usable = [&grid](std::uint64_t id) {
        if (!grid.isEntered(id))
            return false;
        const core::Point3d &l = grid.elementLower(id), &u = grid.elementUpper(id);
        for (int a = 0; a < 3; ++a)
            if (std::isnan(l[a]) || std::isnan(u[a]))
                return false;
        return true;
    };
    // Sized exactly, so that no growth doubles the largest arrays on the way.
    std::size_t count = 0;
    for (std::uint64_t id = 0; id < n; ++id)
        count += usable(id);
    std::vector<Prim>().swap(m_prims);
    std::vector<Node>().swap(m_nodes);
    m_prims.reserve(count);
    for (std::uint64_t id = 0; id < n; ++id) {
        if (!usable(id))
            continue;
        const Box b = boxOf(grid, id);
        Prim prim{{}, std::uint32_t(id)};
        for (int a = 0; a < 3; ++a) {
            prim.box.lo[a] = nearestTreeFloatBelow(b.lo[a]);
            prim.box.hi[a] = nearestTreeFloatAbove(b.hi[a]);
        }
        m_prims.push_back(prim);
    }
    m_epoch = grid.epoch();
    m_seen = grid.changedIds().size();
    if (m_prims.empty())
        return;
    m_nodes.reserve(nearestTreeNodeCount(m_prims.size()));
    buildRange(0, m_prims.size());
}

std::uint32_t NearestFaceTree::buildRange(std::size_t begin, std::size_t end)
{
    const std::uint32_t index = std::uint32_t(m_nodes.size());
    m_nodes.emplace_back();
    // Written as plain comparisons so that a NaN corner, which no query box overlaps, stays out
    // of the union instead of spoiling it.
    const float inf = std::numeric_limits<float>::infinity();
    FloatBox box{{inf, inf, inf}, {-inf, -inf, -inf}};
    double clo[3] = {inf, inf, inf}, chi[3] = {-inf, -inf, -inf};
    for (std::size_t i = begin; i < end; ++i) {
        const FloatBox &b = m_prims[i].box;
        for (int a = 0; a < 3; ++a) {
            if (b.lo[a] < box.lo[a])
                box.lo[a] = b.lo[a];
            if (b.hi[a] > box.hi[a])
                box.hi[a] = b.hi[a];
            const double c = nearestTreeKey(b.lo[a], b.hi[a]);
            clo[a] = std::min(clo[a], c);
            chi[a] = std::max(chi[a], c);
        }
    }
    m_nodes[index].box = box;
    if (end - begin <= kNearestTreeLeafSize) {
        m_nodes[index].first = std::uint32_t(begin);
        m_nodes[index].count = std::uint32_t(end - begin);
        return index;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (chi[a] - clo[a] > chi[axis] - clo[axis])
            axis = a;
    const std::size_t mid = begin + (end - begin) / 2;
    std::nth_element(m_prims.begin() + std::ptrdiff_t(begin), m_prims.begin() + std::ptrdiff_t(mid),
                     m_prims.begin() + std::ptrdiff_t(end), [axis](const Prim &x, const Prim &y) {
                         return nearestTreeKey(x.box.lo[axis], x.box.hi[axis]) <
                                nearestTreeKey(y.box.lo[axis], y.box.hi[axis]);
                     });
    buildRange(begin, mid);
    const std::uint32_t right = buildRange(mid, end);
    m_nodes[index].first = right;
    return index;
}

std::uint64_t NearestFaceTree::firstInQueryOrder(const CellGrid &grid, const core::Point3d &lower,
                                                 const core::Point3d &upper, const std::vector<std::uint64_t> &ids)
{
    // The query walks cells by x, then y, then z, and reports each element at its first entry.
    int low[3], high[3];
    grid.cellSpan(lower, upper, low, high);
    std::uint64_t first = ids.front();
    std::uint64_t firstKey[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    for (std::uint64_t id : ids)
        for (const CellGrid::Cell &c : grid.elementCells(id)) {
            const std::uint64_t at[3] = {c.x, c.y, c.z};
            bool inside = true;
            for (int a = 0; a < 3; ++a)
                inside = inside && at[a] >= std::uint64_t(low[a]) && at[a] <= std::uint64_t(high[a]);
            if (!inside)
                continue;
            const CellGrid::CellIds list = grid.cellIds(c.x, c.y, c.z);
            if (!list)
                continue;
            const std::uint64_t key[4] = {c.x, c.y, c.z,
                                          std::uint64_t(std::find(list.begin(), list.end(), id) - list.begin())};
            if (std::lexicographical_compare(key, key + 4, firstKey, firstKey + 4)) {
                std::copy(key, key + 4, firstKey);
                first = id;
            }
        }
    return first;
}
