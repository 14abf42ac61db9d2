#include "spatial/AABBFilter.h"
#include "geometry/Geometry.h"
#include "mesh/Mesh.h"
#include "mesh/TFace.h"
#include "scene/Color4.h"
#include "scene/Node.h"
#include "surface/Predicates.h"
#include <QDebug>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

using predicates::orient2d;
using predicates::orient3d;

namespace {

// Widens the slab interval a little so rounding never drops a box the segment touches.
constexpr double kAabbSlabLow = 1.0 - 5.0 * 2.220446049250313e-16;
constexpr double kAabbSlabHigh = 1.0 + 5.0 * 2.220446049250313e-16;

struct AabbFaceCorners
{
    double c[3][3];
};

// The exact segment-face test: s and e strictly on opposite sides of the plane, and the segment
// inside or on the three edge planes, so edges and vertices count as hits.
bool aabbSegmentCrossesFace(const double *s, const double *e, const AabbFaceCorners &f, std::uint32_t face,
                            SurfaceHit &hit)
{
    const double *c0 = f.c[0], *c1 = f.c[1], *c2 = f.c[2];
    const double t = orient3d(s, c0, c1, c2);
    const double u = orient3d(c0, c1, c2, e);
    if (!((t > 0 && u > 0) || (t < 0 && u < 0)))
        return false;
    const bool positive = t > 0;
    auto passes = [positive](double x) { return positive ? x >= 0 : x <= 0; };
    const double wc = orient3d(s, e, c1, c2);
    if (!passes(wc))
        return false;
    const double ww = orient3d(s, c0, e, c2);
    if (!passes(ww))
        return false;
    const double wv = orient3d(s, c0, c1, e);
    if (!passes(wv))
        return false;
    hit.face = face;
    hit.segmentWeights[0] = u / (t + u);
    hit.segmentWeights[1] = t / (t + u);
    const double sum = wc + ww + wv;
    hit.faceWeights[0] = wc / sum;
    hit.faceWeights[1] = ww / sum;
    hit.faceWeights[2] = wv / sum;
    for (int a = 0; a < 3; ++a)
        hit.point[a] = c0[a] * hit.faceWeights[0] + c1[a] * hit.faceWeights[1] + c2[a] * hit.faceWeights[2];
    return true;
}

// q strictly below the face's plane and inside its XY projection (a, b, c counterclockwise),
// with a half-open rule on edges and vertices so a ray through a shared edge counts once.
bool aabbUpwardRayCrosses(const double *q, const double *a, const double *b, const double *c)
{
    if (!(orient3d(q, a, b, c) < 0))
        return false;
    const double e1 = orient2d(q, a, b), e2 = orient2d(q, b, c), e3 = orient2d(q, c, a);
    if (e1 < 0 || e2 < 0 || e3 < 0)
        return false;
    if (e1 > 0 && e2 > 0 && e3 > 0)
        return true;
    const int zeros = int(e1 == 0) + int(e2 == 0) + int(e3 == 0);
    if (zeros == 1) {
        const double *from = e1 == 0 ? a : e2 == 0 ? b : c;
        const double *to = e1 == 0 ? b : e2 == 0 ? c : a;
        if (from[1] < to[1])
            return false;
        if (to[1] < from[1])
            return true;
        return to[0] > from[0];
    }
    if (zeros == 2) {
        if (e3 == 0 && e1 == 0)
            return a[1] >= b[1] && a[1] < c[1];
        if (e1 == 0 && e2 == 0)
            return b[1] >= c[1] && b[1] < a[1];
        return c[1] >= a[1] && c[1] < b[1];
    }
    return false;
}

} // namespace

// ---- AABBTree ----

AABBTree::~AABBTree()
{
    clear();
}

void AABBTree::clear()
{
    for (AABBTree *c : children)
        delete c;
    children.clear();
    faces.clear();
}

std::size_t AABBTree::nodeCount() const
{
    std::size_t n = 1;
    for (const AABBTree *c : children)
        n += c->nodeCount();
    return n;
}

namespace {

struct AabbBuildLists
{
    std::vector<unsigned int> indices;
    std::vector<double> centres;  // three per face, at the face's index
    const std::vector<double> *boxes;
    unsigned int maxDepth;
    unsigned int leafSize;
};

bool aabbCentreLess(const double *p, const double *q)
{
    if (p[2] != q[2])
        return p[2] < q[2];
    if (p[1] != q[1])
        return p[1] < q[1];
    return p[0] < q[0];
}

// Sets the range's box; returns how many indices go to the first child after partitioning the
// range in place, or 0 when the range stays one leaf.
std::size_t aabbPartition(AabbBuildLists &lists, unsigned int depth, std::size_t begin, std::size_t end,
                          double lower[3], double upper[3])
{
    const std::vector<double> &boxes = *lists.boxes;
    const std::size_t m = end - begin;
    unsigned int *idx = lists.indices.data();
    const double *first = &boxes[6 * std::size_t(idx[begin])];
    for (int a = 0; a < 3; ++a) {
        lower[a] = first[a];
        upper[a] = first[3 + a];
    }
    for (std::size_t i = begin + 1; i < end; ++i) {
        const double *b = &boxes[6 * std::size_t(idx[i])];
        for (int a = 0; a < 3; ++a) {
            lower[a] = std::min(lower[a], b[a]);
            upper[a] = std::max(upper[a], b[3 + a]);
        }
    }
    if (depth == lists.maxDepth || m <= lists.leafSize)
        return 0;
    const double *centres = lists.centres.data();
    const double *lo = centres + 3 * std::size_t(idx[begin]);
    const double *hi = lo;
    double mean[3] = {0, 0, 0};
    for (std::size_t i = begin; i < end; ++i) {
        const double *c = centres + 3 * std::size_t(idx[i]);
        if (i > begin) {
            if (aabbCentreLess(c, lo))
                lo = c;
            else if (aabbCentreLess(hi, c))
                hi = c;
        }
        for (int a = 0; a < 3; ++a)
            mean[a] += c[a];
    }
    if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2])
        return 0;
    const double inv = 1.0 / double(m);
    int axis = (hi[1] - lo[1] > hi[0] - lo[0]) ? 1 : 0;
    if (hi[2] - lo[2] > hi[axis] - lo[axis])
        axis = 2;
    double v = mean[axis] * inv;
    if (v <= lo[axis] || v >= hi[axis])
        v = (lo[axis] + hi[axis]) / 2;

    std::size_t i = begin, j = end - 1;
    for (;;) {
        while (i <= j && centres[3 * std::size_t(idx[i]) + axis] <= v)
            ++i;
        while (i < j && centres[3 * std::size_t(idx[j]) + axis] > v)
            --j;
        if (i >= j)
            break;
        std::swap(idx[i], idx[j]);
        ++i;
        --j;
    }
    const std::size_t k = i - begin;
    return k == m ? 0 : k;  // a midpoint rounded onto a bound cannot split
}

void aabbBuildNode(AabbBuildLists &lists, AABBTree *node, unsigned int depth, std::size_t begin, std::size_t end)
{
    for (;;) {
        const std::size_t k = aabbPartition(lists, depth, begin, end, node->lower, node->upper);
        if (k == 0) {
            node->faces.assign(lists.indices.data() + begin, lists.indices.data() + end);
            return;
        }
        node->children.push_back(new AABBTree);
        node->children.push_back(new AABBTree);
        aabbBuildNode(lists, node->children[0], depth + 1, begin, begin + k);
        node = node->children[1];
        ++depth;
        begin += k;
    }
}

void aabbPrepareLists(AabbBuildLists &lists, const std::vector<unsigned int> &faceIndices,
                      const std::vector<double> &boxes, unsigned int maxDepth, unsigned int leafSize)
{
    lists.indices = faceIndices;
    lists.centres.assign(boxes.size() / 2, 0.0);
    for (unsigned int f : faceIndices)
        for (int a = 0; a < 3; ++a)
            lists.centres[3 * std::size_t(f) + a] = (boxes[6 * std::size_t(f) + a] + boxes[6 * std::size_t(f) + 3 + a]) / 2;
    lists.boxes = &boxes;
    lists.maxDepth = maxDepth;
    lists.leafSize = std::max(1u, leafSize);
}

} // namespace

void AABBTree::build(const std::vector<unsigned int> &faceIndices, const std::vector<double> &boxes,
                     unsigned int maxDepth, unsigned int leafSize)
{
    clear();
    if (faceIndices.empty())
        return;
    AabbBuildLists lists;
    aabbPrepareLists(lists, faceIndices, boxes, maxDepth, leafSize);
    aabbBuildNode(lists, this, 0, 0, lists.indices.size());
}

void AABBTree::build(unsigned int n, const std::vector<double> &boxes, unsigned int maxDepth, unsigned int leafSize)
{
    std::vector<unsigned int> all(n);
    std::iota(all.begin(), all.end(), 0u);
    build(all, boxes, maxDepth, leafSize);
}

// ---- AABBFilter ----

namespace {

// A child reference with this bit names a leaf by its first slot; without it, an inner node.
constexpr std::uint32_t kAabbLeafRef = 0x80000000u;
// Set in a slot's face word on the last slot of its leaf.
constexpr std::uint32_t kAabbLastSlot = 0x80000000u;

// Inner node of the compact tree. Boxes are unions of float corners, so floats hold them exactly.
struct AabbFlatNode
{
    float lower[3];
    float upper[3];
    std::uint32_t child[2];
};

// One face in leaf order, with its corners as the mesh stores them (widening to double is exact).
struct AabbSlot
{
    float c[3][3];
    std::uint32_t face;  // | kAabbLastSlot on a leaf's last slot

    std::uint32_t index() const { return face & ~kAabbLastSlot; }
    bool last() const { return (face & kAabbLastSlot) != 0; }
    void box(double lo[3], double hi[3]) const
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min({c[0][a], c[1][a], c[2][a]});
            hi[a] = std::max({c[0][a], c[1][a], c[2][a]});
        }
    }
    void corners(AabbFaceCorners &out) const
    {
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                out.c[k][a] = c[k][a];
    }
};

// The query segment with what the slab test needs, worked out once per query.
struct AabbSegment
{
    AabbSegment(const double *start, const double *end)
    {
        for (int a = 0; a < 3; ++a) {
            s[a] = start[a];
            e[a] = end[a];
            dir[a] = end[a] - start[a];
            inv[a] = 1.0 / dir[a];
        }
    }

    // Conservative slab clipping: the interval errs on the wide side, so rounding never drops a
    // box the segment touches.
    bool meets(const double *lo, const double *hi) const
    {
        double tmin = 0.0, tmax = 1.0;
        for (int a = 0; a < 3; ++a) {
            if (dir[a] > 0) {
                tmin = std::max(tmin, (lo[a] - s[a]) * kAabbSlabLow * inv[a]);
                tmax = std::min(tmax, (hi[a] - s[a]) * kAabbSlabHigh * inv[a]);
            } else if (dir[a] < 0) {
                tmin = std::max(tmin, (hi[a] - s[a]) * kAabbSlabLow * inv[a]);
                tmax = std::min(tmax, (lo[a] - s[a]) * kAabbSlabHigh * inv[a]);
            } else if (s[a] < lo[a] || s[a] > hi[a]) {
                return false;
            }
            if (tmin > tmax)
                return false;
        }
        return true;
    }
    double s[3], e[3], dir[3], inv[3];
};

double aabbPointBoxDistanceSquared(const double *p, const double *lo, const double *hi)
{
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
        const double d = p[a] < lo[a] ? lo[a] - p[a] : p[a] > hi[a] ? p[a] - hi[a] : 0.0;
        sum += d * d;
    }
    return sum;
}

double aabbDistanceSquared(const core::Point3d &p, const double *q)
{
    double sum = 0;
    for (int a = 0; a < 3; ++a)
        sum += (p[a] - q[a]) * (p[a] - q[a]);
    return sum;
}

// Deep enough for any walk: inner nodes are at most 30 levels deep.
constexpr int kAabbStackSize = 96;

} // namespace

struct AABBFilter::PImpl
{
    explicit PImpl(core::Mesh *m) : mesh(m), tree(std::make_shared<AABBTree>()) { predicates::initPredicates(); }

    // False for a face that is gone or deleted since the last build.
    bool alive(std::uint32_t face) const
    {
        core::TFace *f = mesh ? mesh->getFace(int(face)) : nullptr;
        return f && !f->IsD() && f->V(0) && f->V(1) && f->V(2);
    }

    // The box of an inner node, or the union of a leaf's face boxes.
    void refBox(std::uint32_t ref, double lo[3], double hi[3]) const
    {
        if (!(ref & kAabbLeafRef)) {
            const AabbFlatNode &n = nodes[ref];
            for (int a = 0; a < 3; ++a) {
                lo[a] = n.lower[a];
                hi[a] = n.upper[a];
            }
            return;
        }
        const AabbSlot *slot = &faceSlots[ref & ~kAabbLeafRef];
        slot->box(lo, hi);
        while (!slot->last()) {
            ++slot;
            double l[3], h[3];
            slot->box(l, h);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], l[a]);
                hi[a] = std::max(hi[a], h[a]);
            }
        }
    }

    // Walks in the node tree's order: a node's faces, then its second child's subtree before its
    // first's. enter(lower, upper) decides on each node and face box; face(slot) on each face
    // entered, and the walk stops when it says so.
    template <class Enter, class Face>
    void walk(Enter enter, Face face) const
    {
        if (!hasRoot)
            return;
        std::uint32_t stack[kAabbStackSize];
        int top = 0;
        stack[top++] = rootRef;
        while (top > 0) {
            const std::uint32_t ref = stack[--top];
            double lo[3], hi[3];
            if (ref & kAabbLeafRef) {
                for (const AabbSlot *slot = &faceSlots[ref & ~kAabbLeafRef];; ++slot) {
                    slot->box(lo, hi);
                    if (enter(lo, hi) && !face(*slot))
                        return;
                    if (slot->last())
                        break;
                }
                continue;
            }
            refBox(ref, lo, hi);
            if (!enter(lo, hi))
                continue;
            stack[top++] = nodes[ref].child[0];
            stack[top++] = nodes[ref].child[1];
        }
    }

    template <class Visit>
    void walkSegment(const double *s, const double *e, Visit visit) const
    {
        const AabbSegment seg(s, e);
        AabbFaceCorners fc;
        walk([&seg](const double *lo, const double *hi) { return seg.meets(lo, hi); },
             [&](const AabbSlot &slot) {
                 slot.corners(fc);
                 SurfaceHit hit;
                 return !(aabbSegmentCrossesFace(s, e, fc, slot.index(), hit) && alive(slot.index()) && !visit(hit));
             });
    }

    bool intersectAll(const double *s, const double *e, std::vector<SurfaceHit> &hits) const
    {
        walkSegment(s, e, [&hits](const SurfaceHit &h) {
            hits.push_back(h);
            return true;
        });
        return !hits.empty();
    }

    bool intersectFirst(const double *s, const double *e, SurfaceHit &hit) const
    {
        bool found = false;
        walkSegment(s, e, [&](const SurfaceHit &h) {
            hit = h;
            found = true;
            return false;
        });
        return found;
    }

    // The hit nearest to ref: nearer subtrees first, and a subtree whose box lies farther from ref
    // than the best hit so far (with a margin for the rounding of hit points) is skipped.
    bool intersectNearest(const double *s, const double *e, const double *ref, SurfaceHit &best) const
    {
        if (!hasRoot)
            return false;
        const AabbSegment seg(s, e);
        double refScale = scale;
        for (int a = 0; a < 3; ++a)
            refScale = std::max(refScale, std::abs(ref[a]));
        const double margin = 1e-12 * refScale;
        double bestDistance = std::numeric_limits<double>::infinity();
        double bound = bestDistance;
        bool found = false;
        struct Entry
        {
            std::uint32_t ref;
            double distance;
        } stack[kAabbStackSize];
        int top = 0;
        {
            double lo[3], hi[3];
            refBox(rootRef, lo, hi);
            if (!seg.meets(lo, hi))
                return false;
            stack[top++] = {rootRef, aabbPointBoxDistanceSquared(ref, lo, hi)};
        }
        AabbFaceCorners fc;
        while (top > 0) {
            const Entry entry = stack[--top];
            if (entry.distance > bound)
                continue;
            if (entry.ref & kAabbLeafRef) {
                for (const AabbSlot *slot = &faceSlots[entry.ref & ~kAabbLeafRef];; ++slot) {
                    slot->corners(fc);
                    SurfaceHit hit;
                    if (aabbSegmentCrossesFace(s, e, fc, slot->index(), hit) && alive(slot->index())) {
                        const double d2 = aabbDistanceSquared(hit.point, ref);
                        if (!found || d2 < bestDistance) {
                            found = true;
                            best = hit;
                            bestDistance = d2;
                            const double r = std::sqrt(d2) + margin;
                            bound = r * r;
                        }
                    }
                    if (slot->last())
                        break;
                }
                continue;
            }
            const AabbFlatNode &node = nodes[entry.ref];
            Entry kids[2];
            int count = 0;
            for (std::uint32_t child : node.child) {
                double lo[3], hi[3];
                refBox(child, lo, hi);
                if (!seg.meets(lo, hi))
                    continue;
                const double d = aabbPointBoxDistanceSquared(ref, lo, hi);
                if (d <= bound)
                    kids[count++] = {child, d};
            }
            if (count == 2 && kids[1].distance > kids[0].distance)
                std::swap(kids[0], kids[1]);
            for (int k = 0; k < count; ++k)
                stack[top++] = kids[k];  // the nearer one last, so it is popped first
        }
        if (found)
            best.distanceSquared = bestDistance;
        return found;
    }

    bool isInside(const double *q) const
    {
        if (!hasRoot)
            return false;
        for (int a = 0; a < 3; ++a)
            if (q[a] < rootLower[a] || q[a] > rootUpper[a])
                return false;
        unsigned int count = 0;
        AabbFaceCorners fc;
        // A box outside the column above q holds nothing the upward ray crosses.
        walk(
            [q](const double *lo, const double *hi) {
                return q[0] >= lo[0] && q[0] <= hi[0] && q[1] >= lo[1] && q[1] <= hi[1] && hi[2] >= q[2];
            },
            [&](const AabbSlot &slot) {
                slot.corners(fc);
                const double o = orient2d(fc.c[0], fc.c[1], fc.c[2]);
                const bool crosses = (o > 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[1], fc.c[2])) ||
                                     (o < 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[2], fc.c[1]));
                if (crosses && alive(slot.index()))
                    ++count;
                return true;
            });
        return count % 2 == 1;
    }

    // Builds the compact tree by the node tree's rule, so both have the same shape.
    std::uint32_t buildFlat(AabbBuildLists &lists, unsigned int depth, std::size_t begin, std::size_t end)
    {
        double lo[3], hi[3];
        const std::size_t k = aabbPartition(lists, depth, begin, end, lo, hi);
        if (k == 0) {
            const std::uint32_t first = std::uint32_t(faceSlots.size());
            for (std::size_t i = begin; i < end; ++i) {
                const core::TFace &f = mesh->getFaceList()[lists.indices[i]];
                AabbSlot slot;
                for (int c = 0; c < 3; ++c)
                    for (int a = 0; a < 3; ++a)
                        slot.c[c][a] = f.P(c)[a];
                slot.face = lists.indices[i] | (i + 1 == end ? kAabbLastSlot : 0u);
                faceSlots.push_back(slot);
            }
            return first | kAabbLeafRef;
        }
        const std::uint32_t index = std::uint32_t(nodes.size());
        nodes.emplace_back();
        for (int a = 0; a < 3; ++a) {
            nodes[index].lower[a] = float(lo[a]);
            nodes[index].upper[a] = float(hi[a]);
        }
        const std::uint32_t left = buildFlat(lists, depth + 1, begin, begin + k);
        const std::uint32_t right = buildFlat(lists, depth + 1, begin + k, end);
        nodes[index].child[0] = left;
        nodes[index].child[1] = right;
        return index;
    }

    void clearFlat()
    {
        std::vector<AabbFlatNode>().swap(nodes);
        std::vector<AabbSlot>().swap(faceSlots);
        hasRoot = false;
        tree->clear();
        treeMade = true;
    }

    void fillTreeNode(AABBTree &t, std::uint32_t ref) const
    {
        refBox(ref, t.lower, t.upper);
        if (ref & kAabbLeafRef) {
            for (const AabbSlot *slot = &faceSlots[ref & ~kAabbLeafRef];; ++slot) {
                t.faces.push_back(slot->index());
                if (slot->last())
                    break;
            }
            return;
        }
        for (std::uint32_t child : nodes[ref].child) {
            t.children.push_back(new AABBTree);
            fillTreeNode(*t.children.back(), child);
        }
    }

    const AABBTree &nodeTree()
    {
        if (!treeMade) {
            tree->clear();
            if (hasRoot)
                fillTreeNode(*tree, rootRef);
            treeMade = true;
        }
        return *tree;
    }

    core::Mesh *mesh;
    std::shared_ptr<AABBTree> tree;
    // What the queries walk; the node tree above is made from it only when asked for.
    std::vector<AabbFlatNode> nodes;
    std::vector<AabbSlot> faceSlots;
    std::uint32_t rootRef = 0;
    bool hasRoot = false;
    bool treeMade = true;
    double rootLower[3] = {0, 0, 0};
    double rootUpper[3] = {0, 0, 0};
    double scale = 0;  // largest coordinate magnitude of the root box
};

namespace {

void aabbExtendToLine(const double *start, const double *end, double *from, double *to)
{
    double d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0)
        for (double &x : d)
            x /= len;
    for (int a = 0; a < 3; ++a) {
        from[a] = start[a] - 1000.0 * d[a];
        to[a] = start[a] + 1000.0 * d[a];
    }
}

// The hit's position on the caller's segment from the exact test's end weight; a line query's
// hit outside the caller's segment gets 0.
double aabbCallerRatio(const SurfaceHit &h, const double *start, const double *end, bool asLine)
{
    const double r = h.segmentWeights[1];
    if (!asLine)
        return r;
    const double len = std::sqrt(aabbDistanceSquared(core::Point3d(end[0], end[1], end[2]), start));
    const double onCaller = len > 0 ? (-1000.0 + 2000.0 * r) / len : 0.0;
    return onCaller < 0 || onCaller > 1 ? 0.0 : onCaller;
}

void aabbSortByDistance(std::vector<SurfaceHit> &hits)
{
    std::sort(hits.begin(), hits.end(),
              [](const SurfaceHit &a, const SurfaceHit &b) { return a.distanceSquared < b.distanceSquared; });
}

// Moller-Trumbore from start towards end on the face, in double; false when it finds no hit.
bool aabbRatioTest(core::Mesh &mesh, std::uint32_t face, const double *start, const double *end, double &ratio)
{
    core::TFace *f = mesh.getFace(int(face));
    if (!f || !f->V(0) || !f->V(1) || !f->V(2))
        return false;
    constexpr double eps = 1.000000013351432e-10;
    double d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double inv = len > 0 ? 1.0 / len : 0.0;
    for (double &x : d)
        x *= inv;
    const core::Point3d A(f->P(0)[0], f->P(0)[1], f->P(0)[2]);
    const core::Point3d B(f->P(1)[0], f->P(1)[1], f->P(1)[2]);
    const core::Point3d C(f->P(2)[0], f->P(2)[1], f->P(2)[2]);
    const core::Point3d e1 = B - A, e2 = C - A, dir(d[0], d[1], d[2]);
    const core::Point3d p = dir ^ e2;
    const double det = e1 * p;
    const core::Point3d q0 = core::Point3d(start[0], start[1], start[2]) - A;
    const double a = q0 * p;
    const core::Point3d q = q0 ^ e1;
    const double b = dir * q;
    if (det > eps) {
        if (a < 0 || a > det || b < 0 || b > det || a + b > det)
            return false;
    } else if (det < -eps) {
        if (a > 0 || a < det || b > 0 || b < det || a + b < det)
            return false;
    } else {
        return false;
    }
    const double t = (e2 * q) / det;
    if (t < 0 || t > len)
        return false;
    ratio = t * inv;
    return true;
}

} // namespace

AABBFilter::AABBFilter(core::Mesh *mesh) : ITree(4), d(std::make_shared<PImpl>(mesh))
{
    setName(QStringLiteral("AABBTree"));
    build();
}

AABBFilter::~AABBFilter() = default;

const AABBTree &AABBFilter::root() const
{
    return d->nodeTree();
}

std::size_t AABBFilter::memoryBytes() const
{
    return d->nodes.capacity() * sizeof(AabbFlatNode) + d->faceSlots.capacity() * sizeof(AabbSlot) + sizeof(PImpl);
}

bool AABBFilter::build()
{
    d->clearFlat();
    core::Mesh *mesh = d->mesh;
    if (!mesh || !mesh->isStrictValid())
        return false;
    // Boxes sit at each face's container position, and faces still in the container but
    // flagged deleted stay out of the tree: the container can be longer than the live count.
    auto &container = mesh->getFaceList();
    std::vector<double> boxes(6 * container.size(), 0.0);
    std::vector<unsigned int> live;
    live.reserve(container.size());
    for (std::size_t i = 0; i < container.size(); ++i) {
        core::TFace &f = container[i];
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        double *b = &boxes[6 * i];
        for (int a = 0; a < 3; ++a) {
            b[a] = b[3 + a] = double(f.P(0)[a]);
            for (int k = 1; k < 3; ++k) {
                b[a] = std::min(b[a], double(f.P(k)[a]));
                b[3 + a] = std::max(b[3 + a], double(f.P(k)[a]));
            }
        }
        live.push_back(unsigned(i));
    }
    if (!live.empty()) {
        AabbBuildLists lists;
        aabbPrepareLists(lists, live, boxes, 30, 1);
        std::vector<unsigned int>().swap(live);
        d->nodes.reserve(lists.indices.size());
        d->faceSlots.reserve(lists.indices.size());
        d->rootRef = d->buildFlat(lists, 0, 0, lists.indices.size());
        d->nodes.shrink_to_fit();
        d->hasRoot = true;
        d->refBox(d->rootRef, d->rootLower, d->rootUpper);
        d->scale = 0;
        for (int a = 0; a < 3; ++a)
            d->scale = std::max({d->scale, std::abs(d->rootLower[a]), std::abs(d->rootUpper[a])});
        d->treeMade = false;
    }
    setDirty(false);
    return true;
}

bool AABBFilter::intersect(const double start[3], const double end[3], std::vector<SurfaceHit> &hits,
                           bool asLine) const
{
    double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
    if (asLine)
        aabbExtendToLine(start, end, from, to);
    const std::size_t before = hits.size();
    d->intersectAll(from, to, hits);
    for (std::size_t i = before; i < hits.size(); ++i) {
        SurfaceHit &h = hits[i];
        h.ratio = aabbCallerRatio(h, start, end, asLine);
        h.distanceSquared = aabbDistanceSquared(h.point, start);
    }
    aabbSortByDistance(hits);
    return !hits.empty();
}

bool AABBFilter::intersectNearest(const double start[3], const double end[3], SurfaceHit &hit, bool asLine) const
{
    double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
    if (asLine)
        aabbExtendToLine(start, end, from, to);
    SurfaceHit best;
    if (!d->intersectNearest(from, to, start, best))
        return false;
    best.ratio = aabbCallerRatio(best, start, end, asLine);
    hit = best;
    return true;
}

bool AABBFilter::intersectRay(const double ray[6], std::vector<SurfaceHit> &hits) const
{
    hits.clear();
    const double to[3] = {ray[0] + 1000.0 * ray[3], ray[1] + 1000.0 * ray[4], ray[2] + 1000.0 * ray[5]};
    d->intersectAll(ray, to, hits);
    sortHits(nullptr, nullptr, nullptr, hits, ray);
    return !hits.empty();
}

bool AABBFilter::intersectRayNearest(const double ray[6], SurfaceHit &hit) const
{
    const double to[3] = {ray[0] + 1000.0 * ray[3], ray[1] + 1000.0 * ray[4], ray[2] + 1000.0 * ray[5]};
    SurfaceHit best;
    if (!d->intersectNearest(ray, to, ray, best))
        return false;
    best.ratio = 0;
    hit = best;
    return true;
}

bool AABBFilter::intersectFirst(const double start[3], const double end[3], SurfaceHit &hit, bool asLine) const
{
    double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
    if (asLine)
        aabbExtendToLine(start, end, from, to);
    return d->intersectFirst(from, to, hit);
}

void AABBFilter::sortHits(core::Mesh *mesh, const double *start, const double *end, std::vector<SurfaceHit> &hits,
                          const double reference[3])
{
    for (SurfaceHit &h : hits) {
        h.ratio = 0;
        double r = 0;
        if (mesh && start && end && aabbRatioTest(*mesh, h.face, start, end, r))
            h.ratio = r;
        h.distanceSquared = aabbDistanceSquared(h.point, reference);
    }
    aabbSortByDistance(hits);
}

bool AABBFilter::isInside(const double point[3]) const
{
    return d->isInside(point);
}

void AABBFilter::showTree(core::Node *node) const
{
    if (!node)
        return;
    int count = 0;
    std::vector<const AABBTree *> order{&d->nodeTree()};
    while (!order.empty()) {
        const AABBTree *t = order.back();
        order.pop_back();
        const core::Point3f lo(float(t->lower[0]), float(t->lower[1]), float(t->lower[2]));
        const core::Point3f hi(float(t->upper[0]), float(t->upper[1]), float(t->upper[2]));
        std::vector<core::Point3f> edges;
        auto corner = [&](int i) {
            return core::Point3f(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
        };
        for (int i = 0; i < 8; ++i)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(i & bit)) {
                    edges.push_back(corner(i));
                    edges.push_back(corner(i | bit));
                }
        auto box = std::make_shared<core::LineGeometry>(core::LineGeometry::LINES, edges,
                                                        core::Color4<float>(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, false);
        node->addDrawable(box, 1);
        ++count;
        // Depth first in child order.
        for (auto it = t->children.rbegin(); it != t->children.rend(); ++it)
            order.push_back(*it);
    }
    qDebug("AABBTree.Node.Count=%d", count);
}
