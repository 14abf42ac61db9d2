/*
 * Holds the build and query steps behind the kd-trees, working on plain node and index lists.
 * buildTriangleTree collects triangles and their centres, then Divider::divide partitions a list
 * of primitive indices around box midpoints, splits leaves in two and gives the nodes tight boxes
 * on the way back up; the triangles are finally put into leaf order. The walk descends from a
 * node, clipping the segment to the child boxes, and tests the triangles of the leaves it reaches.
 * Corner positions come through a callback, which can refuse an index.
 */
#pragma once
// The parts the kd-tree forms share: the axis sequence, the midpoint division and the clipped
// segment walk. Internal to the spatial indexes.
#include "spatial/KdTree.h"
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <QDebug>
#include <new>
#include <utility>

namespace core {
namespace kdcore {

inline void setEmptyBox(float box[6])
{
    // Minimum above maximum: the first point widens both sides onto itself, and isProperBox can
    // tell a box that received no point.
    for (int i = 0; i < 3; ++i) {
        box[i] = FLT_MAX;
        box[i + 3] = -FLT_MAX;
    }
}

inline bool isProperBox(const float box[6])
{
    return box[0] <= box[3] && box[1] <= box[4] && box[2] <= box[5];
}

inline void widenBox(float box[6], const float p[3])
{
    for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], p[i]);
        box[i + 3] = std::max(box[i + 3], p[i]);
    }
}

// Moves every side out by a small margin so that flat leaves still have volume.
inline void padBox(float box[6], bool inSingle)
{
    const float pad = 1e-6f;
    for (int i = 0; i < 3; ++i) {
        if (inSingle) {
            box[i] -= pad;
            box[i + 3] += pad;
        } else {
            box[i] = float(double(box[i]) - double(pad));
            box[i + 3] = float(double(box[i + 3]) + double(pad));
        }
    }
}

// One axis per level, each time along the longest remaining extent; ties prefer x, then y.
inline std::vector<int> axisSequence(const float box[6], unsigned levels)
{
    // The extents are those of the whole box, so nodes on one level share an axis. Extents 8, 4, 2
    // give x, x, y, x: x is halved to 4, wins the tie, drops to 2, then y is halved to 2 and x
    // wins again.
    float d[3] = {box[3] - box[0], box[4] - box[1], box[5] - box[2]};
    std::vector<int> axes;
    axes.reserve(levels);
    for (unsigned i = 0; i < levels; ++i) {
        int axis;
        if (d[0] >= d[1])
            axis = d[0] >= d[2] ? 0 : 2;
        else
            axis = d[1] >= d[2] ? 1 : 2;
        axes.push_back(axis);
        d[axis] *= 0.5f;
    }
    return axes;
}

// The division of one build: nodes over a permuted list of primitive indices, each naming
// a centre (three floats) and whatever the leaf-box callback reads.
struct Divider
{
    std::vector<KdTreeNode> &nodes;
    // Reordered in place; a leaf's range refers to positions in this list, so the caller has to
    // bring its own primitive list into the same order afterwards.
    std::vector<std::uint32_t> &prims;
    const std::vector<float> &centres;
    std::vector<int> axes;
    unsigned target = 4;
    bool singlePrecision = false; // midpoints and leaf padding in float

    double centre(int k, int axis) const { return double(centres[size_t(prims[size_t(k)]) * 3 + size_t(axis)]); }

    // widen(prim, box) grows box by the primitive's corners.
    template <class Widen>
    int divide(int ni, float box[6], unsigned level, Widen &widen)
    {
        // A copy, because the push_back calls below may move the vector's elements.
        const KdTreeNode node = nodes[size_t(ni)];
        const bool leaf = node.first < 0;
        // Division stops when the axes are used up, which also bounds the recursion depth, or when
        // the leaf holds no more than target primitives.
        if (!(level < axes.size() && leaf && node.second > std::int32_t(target))) {
            if (leaf) {
                // The leaf box is measured from the corners, not taken from the halved box, since
                // a primitive is put on a side by its centre and may reach across the split.
                float b[6];
                setEmptyBox(b);
                const std::int32_t start = -node.first - 1;
                for (std::int32_t k = 0; k < node.second; ++k)
                    widen(prims[size_t(start + k)], b);
                if (isProperBox(b))
                    padBox(b, singlePrecision);
                std::copy(b, b + 6, nodes[size_t(ni)].box);
            }
            return ni;
        }
        const int axis = axes[level];
        const double mid = singlePrecision ? double((box[axis] + box[axis + 3]) * 0.5f)
                                           : (double(box[axis]) + double(box[axis + 3])) * 0.5;
        // Undoes the leaf encoding: first -1 means start 0, first -5 means start 4. The end is
        // inclusive.
        const int istart = -node.first - 1;
        const int iend = istart + node.second - 1;
        int left = istart;
        int right = iend;
        // Moves centres at or below mid to the front. With centres 5, 1, 7, 2 and mid 4, the 5 and
        // 2 change places, left passes 1, and both markers meet on 7.
        while (left < right) {
            while (left < right && centre(left, axis) <= mid)
                ++left;
            while (left < right && centre(right, axis) > mid)
                --right;
            if (left < right) {
                std::swap(prims[size_t(left)], prims[size_t(right)]);
                ++left;
                --right;
            }
        }
        // The entry where the markers met has not been put on a side yet; afterwards left is right
        // + 1. In the example, 7 lowers right to 1, giving the ranges 0 to 1 and 2 to 3.
        if (left == right) {
            if (centre(left, axis) <= mid)
                ++left;
            else
                --right;
        }
        KdTreeNode leftLeaf;
        leftLeaf.first = -istart - 1;
        leftLeaf.second = right - istart + 1;
        KdTreeNode rightLeaf;
        rightLeaf.first = -left - 1;
        rightLeaf.second = iend - left + 1;

        // The recursion shares one box array, so the sides changed here are put back before
        // returning to the caller.
        const float saved = box[axis];
        const float savedMax = box[axis + 3];
        if (leftLeaf.second <= 0 || rightLeaf.second <= 0) {
            // Every centre on one side: the node goes on as that side, in the halved box.
            const bool asRight = leftLeaf.second <= 0;
            nodes[size_t(ni)].first = asRight ? rightLeaf.first : leftLeaf.first;
            nodes[size_t(ni)].second = asRight ? rightLeaf.second : leftLeaf.second;
            if (asRight)
                box[axis] = float(mid);
            else
                box[axis + 3] = float(mid);
            // The level still rises, so primitives with the same centre end up as one leaf above
            // the target size once the axes run out.
            divide(ni, box, level + 1, widen);
            box[axis] = saved;
            box[axis + 3] = savedMax;
            return ni;
        }
        // Children are held by index, since the vector grows during the recursion. The indices are
        // at least 1 because the root is already in the list, which keeps 0 free to mean no child.
        const int li = int(nodes.size());
        nodes.push_back(leftLeaf);
        const int ri = int(nodes.size());
        nodes.push_back(rightLeaf);
        box[axis + 3] = float(mid);
        divide(li, box, level + 1, widen);
        box[axis + 3] = savedMax;
        box[axis] = float(mid);
        divide(ri, box, level + 1, widen);
        box[axis] = saved;

        KdTreeNode &inner = nodes[size_t(ni)];
        inner.first = li;
        inner.second = ri;
        setEmptyBox(inner.box);
        for (int child : {li, ri}) {
            const float *cb = nodes[size_t(child)].box;
            // An inside-out child box holds FLT_MAX limits that would stretch the parent over
            // everything.
            if (!isProperBox(cb))
                continue;
            widenBox(inner.box, cb);
            widenBox(inner.box, cb + 3);
        }
        return ni;
    }
};

// A segment prepared for the walk: the triangle test uses the whole segment, the clipped
// copies only steer the descent.
struct Segment
{
    Point3<double> s;
    Point3<double> d;
    Point3<double> dInv[3];
    double length = 0;
    double invLength = 0;

    Segment(const Point3<double> &start, const Point3<double> &end) : s(start)
    {
        const Point3<double> v = end - start;
        length = v.norm();
        // A segment of length zero gets a zero direction; det in walk is then 0 and no triangle is
        // hit.
        invLength = length == 0 ? 0 : 1.0 / length;
        d = v * invLength;
        for (int a = 0; a < 3; ++a)
            dInv[a] = d[a] == 0 ? Point3<double>() : d / d[a];
    }

    // Shortens the stretch from ls to le to the box, axis by axis, and returns false once it
    // misses. Going from x 0 to 10 against a box from 2 to 6, ls moves to 2 and le to 6, and their
    // other coordinates move along the segment with them.
    bool clip(Point3<double> &ls, Point3<double> &le, const float box[6]) const
    {
        for (int a = 0; a < 3; ++a) {
            const double m = box[a];
            const double M = box[a + 3];
            if (ls[a] <= le[a]) {
                if (le[a] < m || ls[a] > M)
                    return false;
                if (ls[a] < m)
                    ls = ls + dInv[a] * (m - ls[a]);
                if (le[a] > M)
                    le = ls + dInv[a] * (M - ls[a]);
            } else {
                if (ls[a] < m || le[a] > M)
                    return false;
                if (le[a] < m)
                    le = ls + dInv[a] * (m - ls[a]);
                if (ls[a] > M)
                    ls = ls + dInv[a] * (M - ls[a]);
            }
        }
        return true;
    }
};

// Walks the tree and appends every triangle the segment crosses. Corners are read through
// positions(index, out) -> bool (false: the index is no longer valid); the hit point is
// formed in float unless pointInDouble.
template <class Positions>
void walk(const std::vector<KdTreeNode> &nodes, const std::vector<KdTriangle> &triangles, const Segment &seg,
          int ni, Point3<double> ls, Point3<double> le, Positions &positions, bool pointInDouble,
          std::vector<KdTreeHit> &hits)
{
    const KdTreeNode &node = nodes[size_t(ni)];
    if (node.first >= 0) {
        for (std::int32_t child : {node.first, node.second}) {
            if (child <= 0)
                continue;
            // Copies, because clip may move the points before it returns false, and both children
            // start from the parent's stretch.
            Point3<double> cs = ls;
            Point3<double> ce = le;
            if (seg.clip(cs, ce, nodes[size_t(child)].box))
                walk(nodes, triangles, seg, child, cs, ce, positions, pointInDouble, hits);
        }
        return;
    }
    const double eps = double(1e-10f);
    const std::int32_t start = -node.first - 1;
    for (std::int32_t k = 0; k < node.second; ++k) {
        const KdTriangle &t = triangles[size_t(start + k)];
        Point3<float> f0, f1, f2;
        if (!positions(t.corner0, f0) || !positions(t.corner1, f1) || !positions(t.corner2, f2))
            continue;
        const Point3<double> p0(f0), p1(f1), p2(f2);
        const Point3<double> e1 = p1 - p0;
        const Point3<double> e2 = p2 - p0;
        // This is the Möller-Trumbore test: u and v are barycentric weights still multiplied by
        // det, so their bounds can be checked before dividing.
        const Point3<double> P = seg.d ^ e2;
        const double det = P * e1;
        const Point3<double> T = seg.s - p0;
        const double u = P * T;
        const Point3<double> Q = T ^ e1;
        const double v = Q * seg.d;
        // Both signs of det are accepted, so triangles are hit from either side; for a negative
        // det the comparisons are mirrored. A det near zero means a segment almost parallel to the
        // triangle or a triangle with almost no area.
        if (det > eps) {
            if (u < 0 || u > det || v < 0 || v > det || u + v > det)
                continue;
        } else if (det < -eps) {
            if (u > 0 || u < det || v > 0 || v < det || u + v < det)
                continue;
        } else {
            continue;
        }
        // The direction has unit length, so tt is a distance: 2.5 on a segment of length 10 gives
        // ratio 0.25.
        const double tt = (Q * e2) / det;
        if (tt < 0 || tt > seg.length)
            continue;
        KdTreeHit hit;
        hit.ratio = tt * seg.invLength;
        hit.weight1 = u / det;
        hit.weight2 = v / det;
        hit.weight0 = 1 - hit.weight1 - hit.weight2;
        if (pointInDouble) {
            const Point3<double> p = p0 * hit.weight0 + p1 * hit.weight1 + p2 * hit.weight2;
            for (int a = 0; a < 3; ++a)
                hit.point[a] = p[a];
        } else {
            const Point3<float> p = f0 * float(hit.weight0) + f1 * float(hit.weight1) + f2 * float(hit.weight2);
            for (int a = 0; a < 3; ++a)
                hit.point[a] = double(p[a]);
        }
        Point3<float> n = (f1 - f0) ^ (f2 - f0);
        // A zero cross product is left as it is, avoiding a division by zero; the normal's
        // direction follows the corner order, not the segment.
        if (n.norm() > 0)
            n = n / n.norm();
        for (int a = 0; a < 3; ++a)
            hit.normal[a] = n[a];
        hit.corner0 = t.corner0;
        hit.corner1 = t.corner1;
        hit.corner2 = t.corner2;
        hit.faceIndex = t.faceIndex;
        hits.push_back(hit);
    }
}

// Steps shared by the triangle trees once the box and the vertex count are known: reserve,
// collect the faces that forEachFace(add) offers as add(a, b, c, face), divide and reorder.
// positions(index, out) reads a corner.
template <class Positions, class ForEachFace>
bool buildTriangleTree(KdTreeBuilder &options, std::vector<KdTreeNode> &nodes, std::vector<KdTriangle> &triangles,
                       float box[6], size_t n, Positions &positions, ForEachFace &&forEachFace)
{
    const unsigned e = unsigned(2.0 * double(n) / double(options.targetNumTrianglesPerLeaf));
    try {
        nodes.reserve(size_t(e) * 5);
    } catch (const std::bad_alloc &) {
        if (nodes.capacity() < size_t(e) * 5) {
            qDebug("%s failed, size=%d", "core::BuildKdTree::buildMesh", int(nodes.capacity()));
            return false;
        }
    }
    std::vector<std::uint32_t> prims;
    std::vector<float> centres;
    Divider divider{nodes, prims, centres, axisSequence(box, options.maxNumLevels),
                    options.targetNumTrianglesPerLeaf, false};
    options.numVerticesTotal += std::uint32_t(n);
    prims.reserve(2 * n);
    centres.reserve(6 * n);
    triangles.reserve(2 * n);
    forEachFace([&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t f) {
        Point3<float> p[3];
        if (!positions(a, p[0]) || !positions(b, p[1]) || !positions(c, p[2]))
            return;
        if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2])
            return;
        prims.push_back(std::uint32_t(triangles.size()));
        triangles.push_back({a, b, c, f});
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = std::min({p[0][axis], p[1][axis], p[2][axis]});
            const float hi = std::max({p[0][axis], p[1][axis], p[2][axis]});
            centres.push_back((lo + hi) * 0.5f);
        }
    });
    KdTreeNode root;
    root.first = -1;
    root.second = std::int32_t(prims.size());
    std::copy(box, box + 6, root.box);
    nodes.push_back(root);
    auto widen = [&](std::uint32_t prim, float b[6]) {
        const KdTriangle &t = triangles[prim];
        Point3<float> p;
        for (std::uint32_t corner : {t.corner0, t.corner1, t.corner2})
            if (positions(corner, p))
                widenBox(b, &p[0]);
    };
    divider.divide(0, box, 0, widen);
    // Leaf ranges refer to the permuted prims, so the triangles are copied into that order and
    // walk can index them directly. This has to wait until divide is done, as widen still looks
    // triangles up in the old order.
    std::vector<KdTriangle> ordered;
    ordered.reserve(prims.size());
    for (std::uint32_t prim : prims)
        ordered.push_back(triangles[prim]);
    triangles.swap(ordered);
    return !nodes.empty();
}

// The box of a space's vertices; an empty box takes the first position.
template <class Positions, class Indices>
void boxOfVertices(const Indices &indices, Positions &positions, float box[6])
{
    // The first readable vertex overwrites the box, whatever it held; with none readable it stays
    // as passed in.
    bool first = true;
    Point3<float> p;
    for (int i : indices) {
        if (i < 0 || !positions(std::uint32_t(i), p))
            continue;
        if (first) {
            for (int a = 0; a < 3; ++a)
                box[a] = box[a + 3] = p[a];
            first = false;
        } else {
            widenBox(box, &p[0]);
        }
    }
}

} // namespace kdcore
} // namespace core
