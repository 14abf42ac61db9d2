#pragma once
// A bounding-box tree over the elements a CellGrid holds, for nearest-element searches that
// would otherwise grow a box over the grid. It follows the grid through the grid's epoch and
// change log: changed ids are taken out of the tree and searched beside it until enough of
// them gather to make a rebuild worth it.
#include "foundation/RenderExport.h"
#include "surface/CellGrid.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

class ZY_RENDER_EXPORT NearestFaceTree
{
public:
    // Brings the tree in step with the grid's entered elements and their stored boxes.
    void sync(const CellGrid &grid);

    // The least distance(id, d) over the entered elements whose boxes overlap [lower, upper],
    // with every id that reaches it exactly in ties (empty, and infinity, when none is usable).
    // distance(id, d) gives false for an unusable element and must not exceed the distance
    // from p to the element's box, which holds for any element inside its box.
    template <class Distance>
    double nearest(const CellGrid &grid, const core::Point3d &p, const core::Point3d &lower,
                   const core::Point3d &upper, Distance &&distance, std::vector<std::uint64_t> &ties) const;

    // The answer of a search that doubles a box around p from epsilon, asks the grid for the
    // elements overlapping it, and stops at the first radius that some element is nearer than,
    // or whose box covers the gridded region (then the nearest of all candidates counts); of
    // equally near elements the one that grid query lists first. Brings the tree in step first.
    // distance(id, d) as for nearest; 1e30 and an all-ones found when nothing usable is nearer.
    template <class Distance>
    double nearestAsGrowing(const CellGrid &grid, const core::Point3d &p, double epsilon, Distance &&distance,
                            std::vector<std::uint64_t> &ties, std::uint64_t &found);

    // Of ids, the first that the grid's query over [lower, upper] reports.
    static std::uint64_t firstInQueryOrder(const CellGrid &grid, const core::Point3d &lower,
                                           const core::Point3d &upper, const std::vector<std::uint64_t> &ids);

    std::uint64_t epoch() const { return m_epoch; }
    std::size_t sideCount() const { return m_side.size(); }
    std::size_t treeCount() const { return m_prims.size(); }

private:
    struct Box
    {
        double lo[3], hi[3];
    };
    // The tree's own boxes are the stored ones rounded outward to floats: half the memory to
    // walk, and still no nearer than the element.
    struct FloatBox
    {
        float lo[3], hi[3];
    };
    // The grid's ids are below 2^32. An id changed since the build is flagged in m_changed and
    // skipped in the tree.
    struct Prim
    {
        FloatBox box;
        std::uint32_t id;
    };
    // A leaf when count > 0 (prims first .. first + count); otherwise its children are the next
    // node and node first. 32 bytes, two to a cache line.
    struct Node
    {
        FloatBox box;
        std::uint32_t first = 0, count = 0;
    };

    void rebuild(const CellGrid &grid);
    std::uint32_t buildRange(std::size_t begin, std::size_t end);

    template <class B>
    static bool overlaps(const B &b, const core::Point3d &lower, const core::Point3d &upper)
    {
        return b.hi[0] >= lower[0] && upper[0] >= b.lo[0] && b.hi[1] >= lower[1] && upper[1] >= b.lo[1] &&
               b.hi[2] >= lower[2] && upper[2] >= b.lo[2];
    }
    template <class B>
    static double boxDistance2(const B &b, const core::Point3d &p)
    {
        double s = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double lo = b.lo[a], hi = b.hi[a];
            const double d = p[a] < lo ? lo - p[a] : (p[a] > hi ? p[a] - hi : 0.0);
            s += d * d;
        }
        return s;
    }
    static Box boxOf(const CellGrid &grid, std::uint64_t id)
    {
        const core::Point3d &l = grid.elementLower(id), &u = grid.elementUpper(id);
        return {{l[0], l[1], l[2]}, {u[0], u[1], u[2]}};
    }

    std::vector<Node> m_nodes;
    std::vector<Prim> m_prims;
    // By id: taken out of the tree, searched in m_side. Empty until the first change after a
    // rebuild, then as long as the grid's elements.
    std::vector<std::uint8_t> m_changed;
    std::vector<std::uint64_t> m_side;
    std::uint64_t m_epoch = 0;
    std::size_t m_seen = 0; // entries of the grid's change log already applied
};

template <class Distance>
double NearestFaceTree::nearest(const CellGrid &grid, const core::Point3d &p, const core::Point3d &lower,
                                const core::Point3d &upper, Distance &&distance,
                                std::vector<std::uint64_t> &ties) const
{
    ties.clear();
    double best = std::numeric_limits<double>::infinity();
    double best2 = best;
    auto offer = [&](std::uint64_t id) {
        double d = 0.0;
        if (!distance(id, d))
            return;
        if (d < best) {
            best = d;
            best2 = d * d;
            ties.assign(1, id);
        } else if (d == best) {
            ties.push_back(id);
        }
    };
    // The exact test on the grid's stored box.
    auto consider = [&](std::uint64_t id, const Box &box) {
        if (overlaps(box, lower, upper) && boxDistance2(box, p) <= best2)
            offer(id);
    };
    for (std::uint64_t id : m_side)
        if (grid.isEntered(id))
            consider(id, boxOf(grid, id));
    if (m_nodes.empty() || !overlaps(m_nodes[0].box, lower, upper))
        return best;
    // A query box around all of the tree overlaps every element in it; otherwise each leaf
    // element is tested against it on its stored box.
    const FloatBox &all = m_nodes[0].box;
    const bool restricted = !(lower[0] <= all.lo[0] && lower[1] <= all.lo[1] && lower[2] <= all.lo[2] &&
                              upper[0] >= all.hi[0] && upper[1] >= all.hi[1] && upper[2] >= all.hi[2]);
    const bool anyChanged = !m_side.empty();
    struct Pending
    {
        std::uint32_t node;
        double distance2;
    };
    // Median splits keep the depth near log2 of the element count.
    Pending stack[128];
    int top = 0;
    stack[top++] = {0, boxDistance2(m_nodes[0].box, p)};
    while (top > 0) {
        const Pending at = stack[--top];
        if (at.distance2 > best2)
            continue;
        const Node &node = m_nodes[at.node];
        if (node.count > 0) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                const Prim &prim = m_prims[i];
                if ((anyChanged && m_changed[prim.id]) || boxDistance2(prim.box, p) > best2)
                    continue;
                if (restricted)
                    consider(prim.id, boxOf(grid, prim.id));
                else
                    offer(prim.id);
            }
            continue;
        }
        const std::uint32_t a = at.node + 1, b = node.first;
        const Node &na = m_nodes[a], &nb = m_nodes[b];
        const bool useA = !restricted || overlaps(na.box, lower, upper);
        const bool useB = !restricted || overlaps(nb.box, lower, upper);
        const double da = boxDistance2(na.box, p), db = boxDistance2(nb.box, p);
        // The nearer child goes on top.
        if (da <= db) {
            if (useB && db <= best2)
                stack[top++] = {b, db};
            if (useA && da <= best2)
                stack[top++] = {a, da};
        } else {
            if (useA && da <= best2)
                stack[top++] = {a, da};
            if (useB && db <= best2)
                stack[top++] = {b, db};
        }
    }
    return best;
}

template <class Distance>
double NearestFaceTree::nearestAsGrowing(const CellGrid &grid, const core::Point3d &p, double epsilon,
                                         Distance &&distance, std::vector<std::uint64_t> &ties, std::uint64_t &found)
{
    constexpr double none = 1e30;
    found = ~std::uint64_t(0);
    ties.clear();
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return none;
    const core::Point3d &gl = grid.regionLower(), &gu = grid.regionUpper();
    auto covers = [&](double r) {
        const core::Point3d lo = p - core::Point3d(r, r, r), hi = p + core::Point3d(r, r, r);
        return !std::isfinite(r) ||
               (lo[0] <= gl[0] && lo[1] <= gl[1] && lo[2] <= gl[2] && hi[0] >= gu[0] && hi[1] >= gu[1] && hi[2] >= gu[2]);
    };
    double coverRadius = epsilon;
    while (!covers(coverRadius))
        coverRadius *= 2.0;
    sync(grid);
    // Every face nearer than the radius the growing search stops at overlaps its box, and that
    // box lies inside the covering one; the growing search keeps only distances below none.
    const core::Point3d span(coverRadius, coverRadius, coverRadius);
    const double best = nearest(
        grid, p, p - span, p + span, [&distance](std::uint64_t id, double &d) { return distance(id, d) && d < none; },
        ties);
    if (ties.empty())
        return none;
    found = ties.front();
    if (ties.size() > 1) {
        double r = epsilon;
        while (!(best < r) && r < coverRadius)
            r *= 2.0;
        const core::Point3d stop(r, r, r);
        found = firstInQueryOrder(grid, p - stop, p + stop, ties);
    }
    return best;
}
