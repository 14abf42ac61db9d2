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
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The least and greatest centre of the range, z first, and the sum of its centres in position
// order (kept in locals: in an array each step went through memory). kFast makes the
// lexicographic comparisons only for the few centres whose z does not lie strictly between the
// extremes' (no other can replace either), so the common step is one well-predicted branch
// beside the sums; a NaN z fails both tests, as it fails the comparisons.
template <bool kFast, class CentreAt>
void aabbRangeStats(std::size_t begin, std::size_t end, CentreAt centreAt, const double *&lo, const double *&hi,
                    double sum[3])
{
    const double *l = centreAt(begin), *h = l;
    double sx = 0, sy = 0, sz = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double *c = centreAt(i);
        if (kFast ? (c[2] <= l[2] || c[2] >= h[2]) : i > begin) {
            if (aabbCentreLess(c, l))
                l = c;
            else if (aabbCentreLess(h, c))
                h = c;
        }
        sx += c[0];
        sy += c[1];
        sz += c[2];
    }
    lo = l;
    hi = h;
    sum[0] = sx;
    sum[1] = sy;
    sum[2] = sz;
}

int aabbLowestBit(std::uint64_t x)
{
#if defined(__GNUC__)
    return __builtin_ctzll(x);
#else
    int b = 0;
    while (!(x >> b & 1u))
        ++b;
    return b;
#endif
}

int aabbHighestBit(std::uint64_t x)
{
#if defined(__GNUC__)
    return 63 - __builtin_clzll(x);
#else
    int b = 63;
    while (!(x >> b & 1u))
        --b;
    return b;
#endif
}

// Hoare's partition, as aabbBlockPartition's, of at most 64 positions [i, j) made from two masks:
// of the positions where the scan from the left stops and of those where the scan from the right
// stops. The scans pair the lowest left stop with the highest right stop for as long as the first
// lies below the second, and the left scan ends at the next left stop or at the last right stop
// swapped, whichever comes first; no branch on a single position. Returns where the left scan ends.
template <class StopsLeft, class StopsRight, class SwapAt>
std::size_t aabbMaskPartition(std::size_t i, std::size_t j, StopsLeft stopsLeft, StopsRight stopsRight, SwapAt swapAt)
{
    const std::size_t m = j - i;
    std::uint64_t fromLeft = 0, fromRight = 0;
    for (std::size_t t = 0; t < m; ++t) {
        fromLeft |= std::uint64_t(bool(stopsLeft(i + t))) << t;
        fromRight |= std::uint64_t(bool(stopsRight(i + t))) << t;
    }
    std::size_t stop = m;
    while (fromLeft && fromRight) {
        const int l = aabbLowestBit(fromLeft), r = aabbHighestBit(fromRight);
        if (l >= r)
            break;
        swapAt(i + std::size_t(l), i + std::size_t(r));
        fromLeft &= fromLeft - 1;
        fromRight &= ~(std::uint64_t(1) << r);
        stop = std::size_t(r);
    }
    return i + (fromLeft ? std::min(std::size_t(aabbLowestBit(fromLeft)), stop) : stop);
}

// Hoare's partition of positions [begin, end): the scan from the left stops where stopsLeft(i),
// the one from the right where stopsRight(i), and each pair of stops is swapped while the left
// lies below the right. Blocks of 32 from both ends are scanned into lists of their stops without
// a branch per position and the lists' items swapped pairwise, the k-th from the left with the
// k-th from the right, as the scans pair them; masks finish the middle, so the swaps and the
// count are the scans'. Each position is handed once to sideDone(side, from, to) when it holds
// its final item, in runs of positions that come in no set order. Returns the first side's count.
template <class StopsLeft, class StopsRight, class SwapAt, class SideDone>
std::size_t aabbBlockPartition(std::size_t begin, std::size_t end, StopsLeft stopsLeft, StopsRight stopsRight,
                               SwapAt swapAt, SideDone sideDone)
{
    constexpr std::size_t kBlock = 32;
    unsigned char wrongLeft[kBlock], wrongRight[kBlock];
    std::size_t l = begin, r = end, numLeft = 0, numRight = 0, firstLeft = 0, firstRight = 0;
    while (r - l > 2 * kBlock) {
        if (numLeft == 0) {
            firstLeft = 0;
            for (std::size_t t = 0; t < kBlock; ++t) {
                wrongLeft[numLeft] = static_cast<unsigned char>(t);
                numLeft += bool(stopsLeft(l + t));
            }
        }
        if (numRight == 0) {
            firstRight = 0;
            for (std::size_t t = 0; t < kBlock; ++t) {
                wrongRight[numRight] = static_cast<unsigned char>(t);
                numRight += bool(stopsRight(r - 1 - t));
            }
        }
        const std::size_t pairs = std::min(numLeft, numRight);
        for (std::size_t t = 0; t < pairs; ++t)
            swapAt(l + wrongLeft[firstLeft + t], r - 1 - wrongRight[firstRight + t]);
        numLeft -= pairs;
        numRight -= pairs;
        firstLeft += pairs;
        firstRight += pairs;
        if (numLeft == 0) {
            sideDone(0, l, l + kBlock);
            l += kBlock;
        }
        if (numRight == 0) {
            sideDone(1, r - kBlock, r);
            r -= kBlock;
        }
    }
    // Unpaired stops of a scanned block are the first the scans of the middle, at most two blocks
    // long, stop at; j is one past the right scan's position.
    const std::size_t i = numLeft ? l + wrongLeft[firstLeft] : l, j = numRight ? r - wrongRight[firstRight] : r;
    const std::size_t k = aabbMaskPartition(i, j, stopsLeft, stopsRight, swapAt);
    sideDone(0, l, k);
    sideDone(1, k, r);
    return k - begin;
}

// The split rule on the range [begin, end) of some list: centreAt(i) gives the centre of
// position i, swapAt(i, j) exchanges two positions. Returns how many go to the first child after
// partitioning the range in place, or 0 when it cannot split. The ranking takes the statistics
// and the partition with kFast; the node tree keeps the plain forms, which the ranking is checked
// against.
template <bool kFast, class CentreAt, class SwapAt>
std::size_t aabbSplit(std::size_t begin, std::size_t end, CentreAt centreAt, SwapAt swapAt)
{
    const std::size_t m = end - begin;
    const double *lo = nullptr, *hi = nullptr;
    double mean[3];
    aabbRangeStats<kFast>(begin, end, centreAt, lo, hi, mean);
    if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2])
        return 0;
    const double inv = 1.0 / double(m);
    int axis = (hi[1] - lo[1] > hi[0] - lo[0]) ? 1 : 0;
    if (hi[2] - lo[2] > hi[axis] - lo[axis])
        axis = 2;
    double v = mean[axis] * inv;
    if (v <= lo[axis] || v >= hi[axis])
        v = (lo[axis] + hi[axis]) / 2;

    std::size_t k = 0;
    if (kFast) {
        k = aabbBlockPartition(
            begin, end, [&](std::size_t i) { return !(centreAt(i)[axis] <= v); },
            [&](std::size_t i) { return !(centreAt(i)[axis] > v); }, swapAt, [](int, std::size_t, std::size_t) {});
    } else {
        std::size_t i = begin, j = end - 1;
        for (;;) {
            while (i <= j && centreAt(i)[axis] <= v)
                ++i;
            while (i < j && centreAt(j)[axis] > v)
                --j;
            if (i >= j)
                break;
            swapAt(i, j);
            ++i;
            --j;
        }
        k = i - begin;
    }
    return k == m ? 0 : k;  // a midpoint rounded onto a bound cannot split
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
    return aabbSplit<false>(
        begin, end, [&](std::size_t i) { return centres + 3 * std::size_t(idx[i]); },
        [&](std::size_t i, std::size_t j) { std::swap(idx[i], idx[j]); });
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

// Writes a field of a build record in place, one store each: a record put together on the stack
// and copied with wide loads waits on the loads' forwarding from the narrow stores.
template <class T>
void aabbPut(unsigned char *to, T value)
{
    std::memcpy(to, &value, sizeof value);
}

// The answers are those of a walk over the node tree, but the queries walk a second tree, split
// at the median of the longest axis with leaves of a few faces, whose faces carry their rank:
// their position in the node tree's walk (depth first, second child first, a leaf's faces in
// order). An exact hit lies inside every box above it in either tree and both box tests err on
// the wide side, so the node tree's walk meets every hit, and its first is the least ranked.

// A child reference with this bit names a leaf: its slot count less one in the next two bits,
// its first slot below them. Without it, an inner node.
constexpr std::uint32_t kAabbLeafRef = 0x80000000u;
constexpr int kAabbCountShift = 29;
constexpr std::uint32_t kAabbFirstMask = (1u << kAabbCountShift) - 1;
// Ranges of at most this many faces become leaves.
constexpr std::size_t kAabbLeafFaces = 4;

std::uint32_t aabbLeafFirst(std::uint32_t ref)
{
    return ref & kAabbFirstMask;
}

std::uint32_t aabbLeafCount(std::uint32_t ref)
{
    return ((ref & ~kAabbLeafRef) >> kAabbCountShift) + 1;
}

// Inner node with both children's boxes, so one fetch tests both. Boxes are unions of float
// corners, so floats hold them exactly.
struct alignas(64) AabbQueryNode
{
    float box[2][3][2];  // [lower, upper][axis][child]
    std::uint32_t child[2];
    std::uint32_t minRank[2];  // least rank below each child
};

void aabbChildBox(const AabbQueryNode &node, int k, double lo[3], double hi[3])
{
    for (int a = 0; a < 3; ++a) {
        lo[a] = node.box[0][a][k];
        hi[a] = node.box[1][a][k];
    }
}

// Bit k set when child k's box passes the test.
template <class BoxTest>
unsigned aabbChildMask(const AabbQueryNode &node, const BoxTest &test)
{
    unsigned mask = 0;
    for (int k = 0; k < 2; ++k) {
        double lo[3], hi[3];
        aabbChildBox(node, k, lo, hi);
        mask |= unsigned(test(lo, hi)) << k;
    }
    return mask;
}

// One face in leaf order, with its corners as the mesh stores them (widening to double is exact).
struct AabbSlot
{
    float c[3][3];
    std::uint32_t face;
    std::uint32_t rank;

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
            const double dir = end[a] - start[a];
            flat[a] = !(dir > 0) && !(dir < 0);
            nearSide[a] = dir > 0 ? 0 : 1;
            const double inv = 1.0 / dir;
            nearFactor[a] = kAabbSlabLow * inv;
            farFactor[a] = kAabbSlabHigh * inv;
        }
    }

    // Conservative slab clipping: the interval errs on the wide side (the factors' own rounding
    // stays well inside the widening), so rounding never drops a box the segment touches.
    bool meets(const double *lo, const double *hi) const
    {
        double tmin = 0.0, tmax = 1.0;
        for (int a = 0; a < 3; ++a) {
            const double nearPlane = nearSide[a] ? hi[a] : lo[a], farPlane = nearSide[a] ? lo[a] : hi[a];
            if (flat[a]) {
                if (s[a] < lo[a] || s[a] > hi[a])
                    return false;
                continue;
            }
            tmin = std::max(tmin, (nearPlane - s[a]) * nearFactor[a]);
            tmax = std::min(tmax, (farPlane - s[a]) * farFactor[a]);
        }
        return tmin <= tmax;
    }

    // The same test on both children of a node: bit k for child k.
    unsigned meets(const AabbQueryNode &node) const
    {
        return aabbChildMask(node, [this](const double *lo, const double *hi) { return meets(lo, hi); });
    }

    double s[3];
    double nearFactor[3], farFactor[3];
    int nearSide[3];  // 0: the lower plane is met first, 1: the upper one
    bool flat[3];
};

// True only when the exact face test certainly finds no hit: the five determinants in plain
// double, each sign trusted only beyond a bound on its rounding. The exact test decides the rest.
bool aabbSurelyMisses(const double *s, const double *e, const AabbFaceCorners &f)
{
    double a[3], b[3], c[3], d[3], ae[3], be[3], ce[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = f.c[0][k] - s[k];
        b[k] = f.c[1][k] - s[k];
        c[k] = f.c[2][k] - s[k];
        d[k] = e[k] - s[k];
        ae[k] = f.c[0][k] - e[k];
        be[k] = f.c[1][k] - e[k];
        ce[k] = f.c[2][k] - e[k];
    }
    auto largest = [](const double *v) { return std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])}); };
    auto cross = [](const double *x, const double *y, double *out) {
        out[0] = x[1] * y[2] - x[2] * y[1];
        out[1] = x[2] * y[0] - x[0] * y[2];
        out[2] = x[0] * y[1] - x[1] * y[0];
    };
    auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    // A 3 x 3 determinant of rounded differences is off by less than 8 * 2^-53 times its
    // permanent, which is at most 6 times the product of the rows' largest entries; kRel is over
    // five times that. Below the floor underflow could spoil the bound.
    auto sign = [](double x, double bound) {
        constexpr double kFloor = 1e-280;
        if (!(bound > kFloor))
            return 0;
        return x > bound ? 1 : x < -bound ? -1 : 0;
    };
    constexpr double kRel = 3e-14;
    const double ma = largest(a), mb = largest(b), mc = largest(c), md = largest(d);
    double bc[3], bce[3];
    cross(b, c, bc);
    cross(be, ce, bce);
    // t = orient3d(s, c0, c1, c2), u = orient3d(c0, c1, c2, e)
    const int st = sign(-dot(a, bc), kRel * ma * mb * mc);
    const int su = sign(dot(ae, bce), kRel * largest(ae) * largest(be) * largest(ce));
    if (st != 0 && su != 0 && st != su)
        return true;
    double ca[3], ab[3];
    cross(c, a, ca);
    cross(a, b, ab);
    // orient3d(s, e, c1, c2), orient3d(s, c0, e, c2), orient3d(s, c0, c1, e)
    const int sc = sign(-dot(d, bc), kRel * md * mb * mc);
    const int sw = sign(-dot(d, ca), kRel * md * mc * ma);
    const int sv = sign(-dot(d, ab), kRel * md * ma * mb);
    const int want = st != 0 ? st : su;
    if (want != 0)
        return sc == -want || sw == -want || sv == -want;
    return (sc > 0 || sw > 0 || sv > 0) && (sc < 0 || sw < 0 || sv < 0);
}

bool aabbCrossesFace(const double *s, const double *e, const AabbSlot &slot, SurfaceHit &hit)
{
    AabbFaceCorners fc;
    slot.corners(fc);
    return !aabbSurelyMisses(s, e, fc) && aabbSegmentCrossesFace(s, e, fc, slot.face, hit);
}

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

// Deep enough for any walk: no split leaves a side less than a quarter of its range, which
// keeps the tree under 70 levels, and a walk holds at most one entry per level besides the one
// it pops.
constexpr int kAabbStackSize = 72;

struct AabbRankedHit
{
    std::uint32_t rank;
    SurfaceHit hit;
};

// A face as the query tree's build moves it; the centre only guides the split.
struct AabbBuildItem
{
    float centre[3];
    std::uint32_t face;
    std::uint32_t rank;
};

// Bounds of the centres of a range of build items.
struct AabbCentreBounds
{
    float lo[3], hi[3];

    void add(const float *c)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    void of(const AabbBuildItem *it, std::size_t begin, std::size_t end);
};

// Running bounds of build items' centres. With SSE2 one load takes a centre's three floats and
// the face number after them, whose lane is never read, and two instructions take the bounds.
struct AabbBoundsRun
{
#if defined(__SSE2__)
    __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());

    void add(const AabbBuildItem &item)
    {
        const __m128 c = _mm_loadu_ps(item.centre);
        lo = _mm_min_ps(c, lo);
        hi = _mm_max_ps(c, hi);
    }
    void to(AabbCentreBounds &b) const
    {
        float l[4], h[4];
        _mm_storeu_ps(l, lo);
        _mm_storeu_ps(h, hi);
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = l[a];
            b.hi[a] = h[a];
        }
    }
#else
    AabbCentreBounds b = {{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::infinity()},
                          {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()}};

    void add(const AabbBuildItem &item) { b.add(item.centre); }
    void to(AabbCentreBounds &out) const { out = b; }
#endif
};

void AabbCentreBounds::of(const AabbBuildItem *it, std::size_t begin, std::size_t end)
{
    AabbBoundsRun run;
    for (std::size_t i = begin; i < end; ++i)
        run.add(it[i]);
    run.to(*this);
}

// Partitions items[begin, end) so that the centres <= v on the axis come first; returns their
// count and sets both sides' centre bounds, taken from each block as it is done while it is at
// hand rather than in a pass of their own.
std::size_t aabbPartitionItems(AabbBuildItem *it, std::size_t begin, std::size_t end, int axis, float v,
                               AabbCentreBounds side[2])
{
    AabbBoundsRun run[2];
    const std::size_t k = aabbBlockPartition(
        begin, end, [it, axis, v](std::size_t i) { return !(it[i].centre[axis] <= v); },
        [it, axis, v](std::size_t i) { return it[i].centre[axis] <= v; },
        [it](std::size_t i, std::size_t j) { std::swap(it[i], it[j]); },
        [it, &run](int s, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                run[s].add(it[i]);
        });
    run[0].to(side[0]);
    run[1].to(side[1]);
    return k;
}

// Ranges up to this size are halved at the median.
constexpr std::size_t kAabbMedianFaces = 8;

// The query tree's split of items[begin, end), whose centre bounds are b: larger ranges at the
// middle of the centres' longest axis, in one pass that also takes both sides' bounds; smaller
// ones, and those where the middle leaves a side less than a quarter of the range, at the median
// along that axis. Returns the first side's count and sets both sides' bounds.
std::size_t aabbQuerySplit(AabbBuildItem *it, std::size_t begin, std::size_t end, const AabbCentreBounds &b,
                           AabbCentreBounds side[2])
{
    const std::size_t m = end - begin;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (b.hi[a] - b.lo[a] > b.hi[axis] - b.lo[axis])
            axis = a;
    if (m > kAabbMedianFaces) {
        const float v = b.lo[axis] + (b.hi[axis] - b.lo[axis]) * 0.5f;
        const std::size_t k = aabbPartitionItems(it, begin, end, axis, v, side);
        if (k >= m / 4 && m - k >= m / 4)
            return k;
    }
    const std::size_t mid = begin + m / 2;
    std::nth_element(it + begin, it + mid, it + end, [axis](const AabbBuildItem &x, const AabbBuildItem &y) {
        return x.centre[axis] < y.centre[axis];
    });
    side[0].of(it, begin, mid);
    side[1].of(it, mid, end);
    return mid - begin;
}

// Orders the items into the query tree's leaves; each inner node's first side count goes to
// splits, in preorder.
void aabbQueryShape(AabbBuildItem *it, std::size_t begin, std::size_t end, const AabbCentreBounds &b,
                    std::vector<std::uint32_t> &splits)
{
    AabbCentreBounds bounds = b;
    while (end - begin > kAabbLeafFaces) {
        AabbCentreBounds side[2];
        const std::size_t k = aabbQuerySplit(it, begin, end, bounds, side);
        splits.push_back(std::uint32_t(k));
        aabbQueryShape(it, begin, begin + k, side[0], splits);
        begin += k;
        bounds = side[1];
    }
}

// A face's centre as the node tree's split rule reads it, moved with its face while ranking;
// the rank is set at the face's leaf.
struct AabbRankItem
{
    double centre[3];
    std::uint32_t face;
    std::uint32_t rank;
};

// The node tree's depth limit.
constexpr unsigned int kAabbMaxDepth = 30;

// The ranks of a leaf [begin, end) of the ranking, whose faces the walk meets last to first;
// each face goes on as a query tree item, written over the ranking's records from the front:
// the leaves are done in position order and no later step reads a record before the leaf's end.
void aabbRankLeaf(AabbRankItem *it, std::size_t n, std::size_t begin, std::size_t end)
{
    unsigned char *bytes = reinterpret_cast<unsigned char *>(it);
    for (std::size_t i = begin; i < end; ++i) {
        AabbRankItem from;
        std::memcpy(&from, bytes + i * sizeof(AabbRankItem), sizeof from);
        unsigned char *to = bytes + i * sizeof(AabbBuildItem);
        for (int a = 0; a < 3; ++a)
            aabbPut(to + offsetof(AabbBuildItem, centre) + std::size_t(a) * sizeof(float), float(from.centre[a]));
        aabbPut(to + offsetof(AabbBuildItem, face), from.face);
        aabbPut(to + offsetof(AabbBuildItem, rank), std::uint32_t((n - end) + (i - begin)));
    }
}

// Ranges of at most this many faces are split by aabbSplitSmall.
constexpr std::size_t kAabbSmallRange = 16;

// 1 / m for the small ranges, the quotient the division gives.
struct AabbInverses
{
    double of[kAabbSmallRange + 1];
    constexpr AabbInverses() : of()
    {
        for (std::size_t m = 1; m <= kAabbSmallRange; ++m)
            of[m] = 1.0 / double(m);
    }
};
constexpr AabbInverses kAabbInverses;

// The split rule of aabbSplit on a range of 2 to kAabbSmallRange faces, where the outcome of
// each comparison is a coin toss to the branch predictor: the least and greatest centre are
// picked by selects, and Hoare's partition is made from masks.
std::size_t aabbSplitSmall(AabbRankItem *it, std::size_t begin, std::size_t end)
{
    const std::size_t m = end - begin;
    double lo[3], hi[3], sx = 0, sy = 0, sz = 0;
#if defined(__SSE2__)
    // The selects by masks: the compiler made branches of plain ones, each a coin toss here.
    const double *first = it[begin].centre;
    __m128d lx = _mm_load_sd(first), ly = _mm_load_sd(first + 1), lz = _mm_load_sd(first + 2);
    __m128d hx = lx, hy = ly, hz = lz;
    auto select = [](__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    };
    for (std::size_t i = begin; i < end; ++i) {
        const double *c = it[i].centre;
        const __m128d cx = _mm_load_sd(c), cy = _mm_load_sd(c + 1), cz = _mm_load_sd(c + 2);
        const __m128d below = _mm_or_pd(
            _mm_cmplt_sd(cz, lz),
            _mm_and_pd(_mm_cmpeq_sd(cz, lz),
                       _mm_or_pd(_mm_cmplt_sd(cy, ly), _mm_and_pd(_mm_cmpeq_sd(cy, ly), _mm_cmplt_sd(cx, lx)))));
        const __m128d above = _mm_andnot_pd(
            below, _mm_or_pd(_mm_cmplt_sd(hz, cz),
                             _mm_and_pd(_mm_cmpeq_sd(hz, cz), _mm_or_pd(_mm_cmplt_sd(hy, cy),
                                                                      _mm_and_pd(_mm_cmpeq_sd(hy, cy),
                                                                                 _mm_cmplt_sd(hx, cx))))));
        lx = select(below, cx, lx);
        ly = select(below, cy, ly);
        lz = select(below, cz, lz);
        hx = select(above, cx, hx);
        hy = select(above, cy, hy);
        hz = select(above, cz, hz);
        sx += c[0];
        sy += c[1];
        sz += c[2];
    }
    lo[0] = _mm_cvtsd_f64(lx);
    lo[1] = _mm_cvtsd_f64(ly);
    lo[2] = _mm_cvtsd_f64(lz);
    hi[0] = _mm_cvtsd_f64(hx);
    hi[1] = _mm_cvtsd_f64(hy);
    hi[2] = _mm_cvtsd_f64(hz);
#else
    const double *l = it[begin].centre, *h = l;
    for (std::size_t i = begin; i < end; ++i) {
        const double *c = it[i].centre;
        const bool below = (c[2] < l[2]) | ((c[2] == l[2]) & ((c[1] < l[1]) | ((c[1] == l[1]) & (c[0] < l[0]))));
        const bool above =
            (!below) & ((h[2] < c[2]) | ((h[2] == c[2]) & ((h[1] < c[1]) | ((h[1] == c[1]) & (h[0] < c[0])))));
        l = below ? c : l;
        h = above ? c : h;
        sx += c[0];
        sy += c[1];
        sz += c[2];
    }
    for (int a = 0; a < 3; ++a) {
        lo[a] = l[a];
        hi[a] = h[a];
    }
#endif
    if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2])
        return 0;
    const double mean[3] = {sx, sy, sz};
    int axis = (hi[1] - lo[1] > hi[0] - lo[0]) ? 1 : 0;
    if (hi[2] - lo[2] > hi[axis] - lo[axis])
        axis = 2;
    double v = mean[axis] * kAabbInverses.of[m];
    if (v <= lo[axis] || v >= hi[axis])
        v = (lo[axis] + hi[axis]) / 2;
    const std::size_t k = aabbMaskPartition(
                              begin, end, [it, axis, v](std::size_t i) { return !(it[i].centre[axis] <= v); },
                              [it, axis, v](std::size_t i) { return !(it[i].centre[axis] > v); },
                              [it](std::size_t i, std::size_t j) { std::swap(it[i], it[j]); }) -
                          begin;
    return k == m ? 0 : k;  // a midpoint rounded onto a bound cannot split
}

// Walk ranks: the node tree's split rule (aabbPartition's, with its depth limit of 30 and leaves
// of one face) run on the centres alone, without making nodes or boxes. The items are permuted
// as aabbPartition permutes its index list, so leaves come in the same order, and the walk meets
// them last to first.
void aabbRankFaces(AabbRankItem *it, std::size_t n, unsigned int depth, std::size_t begin, std::size_t end)
{
    constexpr unsigned int kMaxDepth = kAabbMaxDepth;
    for (;;) {
        const std::size_t m = end - begin;
        std::size_t k = 0;
        if (depth != kMaxDepth && m > 1)
            k = m <= kAabbSmallRange ? aabbSplitSmall(it, begin, end)
                                     : aabbSplit<true>(
                                           begin, end, [it](std::size_t i) { return it[i].centre; },
                                           [it](std::size_t i, std::size_t j) { std::swap(it[i], it[j]); });
        if (k == 0) {
            aabbRankLeaf(it, n, begin, end);
            return;
        }
        aabbRankFaces(it, n, depth + 1, begin, begin + k);
        ++depth;
        begin += k;
    }
}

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

    AabbSlot *slotArray() const { return reinterpret_cast<AabbSlot *>(slotStore.get()); }
    const AabbSlot *leafSlots(std::uint32_t ref) const { return slotArray() + aabbLeafFirst(ref); }

    // Every face of the leaves below the root reached through the children that enter(node)
    // lets through (bit k for child k), in no set order.
    template <class Enter, class Face>
    void walk(Enter enter, Face face) const
    {
        std::uint32_t stack[kAabbStackSize];
        int top = 0;
        stack[top++] = rootRef;
        while (top > 0) {
            const std::uint32_t ref = stack[--top];
            if (ref & kAabbLeafRef) {
                const AabbSlot *slot = leafSlots(ref);
                for (std::uint32_t i = 0, n = aabbLeafCount(ref); i < n; ++i)
                    face(slot[i]);
                continue;
            }
            const AabbQueryNode &node = nodes[ref];
            const unsigned mask = enter(node);
            if (mask & 2)
                stack[top++] = node.child[1];
            if (mask & 1)
                stack[top++] = node.child[0];
        }
    }

    bool intersectAll(const double *s, const double *e, std::vector<SurfaceHit> &hits) const
    {
        const AabbSegment seg(s, e);
        if (!hasRoot || !seg.meets(rootLower, rootUpper))
            return !hits.empty();
        std::vector<AabbRankedHit> found;
        walk([&seg](const AabbQueryNode &node) { return seg.meets(node); }, [&](const AabbSlot &slot) {
            SurfaceHit hit;
            if (aabbCrossesFace(s, e, slot, hit) && alive(slot.face))
                found.push_back({slot.rank, hit});
        });
        // The node tree's walk order, which the sort by distance then starts from.
        std::sort(found.begin(), found.end(),
                  [](const AabbRankedHit &x, const AabbRankedHit &y) { return x.rank < y.rank; });
        for (const AabbRankedHit &h : found)
            hits.push_back(h.hit);
        return !hits.empty();
    }

    // The least ranked hit: subtrees in order of their least rank, and none whose least rank is
    // not below the best hit's.
    bool intersectFirst(const double *s, const double *e, SurfaceHit &hit) const
    {
        const AabbSegment seg(s, e);
        if (!hasRoot || !seg.meets(rootLower, rootUpper))
            return false;
        std::uint32_t bestRank = std::numeric_limits<std::uint32_t>::max();
        struct Entry
        {
            std::uint32_t ref;
            std::uint32_t minRank;
        } stack[kAabbStackSize];
        int top = 0;
        stack[top++] = {rootRef, 0};
        while (top > 0) {
            const Entry entry = stack[--top];
            if (entry.minRank >= bestRank)
                continue;
            if (entry.ref & kAabbLeafRef) {
                const AabbSlot *slot = leafSlots(entry.ref);
                for (std::uint32_t i = 0, n = aabbLeafCount(entry.ref); i < n; ++i) {
                    SurfaceHit h;
                    if (slot[i].rank < bestRank && aabbCrossesFace(s, e, slot[i], h) && alive(slot[i].face)) {
                        bestRank = slot[i].rank;
                        hit = h;
                    }
                }
                continue;
            }
            const AabbQueryNode &node = nodes[entry.ref];
            const unsigned mask = seg.meets(node);
            Entry kids[2];
            int count = 0;
            for (int k = 0; k < 2; ++k)
                if ((mask >> k & 1) && node.minRank[k] < bestRank)
                    kids[count++] = {node.child[k], node.minRank[k]};
            if (count == 2 && kids[1].minRank > kids[0].minRank)
                std::swap(kids[0], kids[1]);
            for (int k = 0; k < count; ++k)
                stack[top++] = kids[k];  // the lower ranked one last, so it is popped first
        }
        return bestRank != std::numeric_limits<std::uint32_t>::max();
    }

    // The hit nearest to ref, equal distances to the least ranked: nearer subtrees first, and a
    // subtree whose box lies farther from ref than the best hit so far (with a margin for the
    // rounding of hit points) is skipped.
    bool intersectNearest(const double *s, const double *e, const double *ref, SurfaceHit &best) const
    {
        const AabbSegment seg(s, e);
        if (!hasRoot || !seg.meets(rootLower, rootUpper))
            return false;
        double refScale = scale;
        for (int a = 0; a < 3; ++a)
            refScale = std::max(refScale, std::abs(ref[a]));
        const double margin = 1e-12 * refScale;
        double bestDistance = std::numeric_limits<double>::infinity();
        std::uint32_t bestRank = 0;
        double bound = bestDistance;
        bool found = false;
        struct Entry
        {
            std::uint32_t ref;
            double distance;
        } stack[kAabbStackSize];
        int top = 0;
        stack[top++] = {rootRef, aabbPointBoxDistanceSquared(ref, rootLower, rootUpper)};
        while (top > 0) {
            const Entry entry = stack[--top];
            if (entry.distance > bound)
                continue;
            if (entry.ref & kAabbLeafRef) {
                const AabbSlot *slot = leafSlots(entry.ref);
                for (std::uint32_t i = 0, n = aabbLeafCount(entry.ref); i < n; ++i) {
                    SurfaceHit hit;
                    if (!aabbCrossesFace(s, e, slot[i], hit) || !alive(slot[i].face))
                        continue;
                    const double d2 = aabbDistanceSquared(hit.point, ref);
                    if (!found || d2 < bestDistance || (d2 == bestDistance && slot[i].rank < bestRank)) {
                        found = true;
                        best = hit;
                        bestDistance = d2;
                        bestRank = slot[i].rank;
                        const double r = std::sqrt(d2) + margin;
                        bound = r * r;
                    }
                }
                continue;
            }
            const AabbQueryNode &node = nodes[entry.ref];
            const unsigned mask = seg.meets(node);
            Entry kids[2];
            int count = 0;
            for (int k = 0; k < 2; ++k) {
                if (!(mask >> k & 1))
                    continue;
                double lo[3], hi[3];
                aabbChildBox(node, k, lo, hi);
                const double d = aabbPointBoxDistanceSquared(ref, lo, hi);
                if (d <= bound)
                    kids[count++] = {node.child[k], d};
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
        // A box outside the column above q holds nothing the upward ray crosses.
        auto column = [q](const double *lo, const double *hi) {
            return q[0] >= lo[0] && q[0] <= hi[0] && q[1] >= lo[1] && q[1] <= hi[1] && hi[2] >= q[2];
        };
        unsigned int count = 0;
        AabbFaceCorners fc;
        walk(
            [&column](const AabbQueryNode &node) { return aabbChildMask(node, column); },
            [&](const AabbSlot &slot) {
                double lo[3], hi[3];
                slot.box(lo, hi);
                if (!column(lo, hi))
                    return;
                slot.corners(fc);
                const double o = orient2d(fc.c[0], fc.c[1], fc.c[2]);
                const bool crosses = (o > 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[1], fc.c[2])) ||
                                     (o < 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[2], fc.c[1]));
                if (crosses && alive(slot.face))
                    ++count;
            });
        return count % 2 == 1;
    }

    // The query tree over the slots [begin, end), split as splits tells in preorder: writes its
    // box and least rank, returns its reference.
    std::uint32_t buildQuery(const std::uint32_t *&splits, std::size_t begin, std::size_t end, double lo[3],
                             double hi[3], std::uint32_t &minRank)
    {
        const std::size_t m = end - begin;
        if (m <= kAabbLeafFaces) {
            minRank = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t i = begin; i < end; ++i) {
                const AabbSlot &slot = slotArray()[i];
                minRank = std::min(minRank, slot.rank);
                double l[3], h[3];
                slot.box(l, h);
                for (int a = 0; a < 3; ++a) {
                    lo[a] = i == begin ? l[a] : std::min(lo[a], l[a]);
                    hi[a] = i == begin ? h[a] : std::max(hi[a], h[a]);
                }
            }
            return kAabbLeafRef | (std::uint32_t(m - 1) << kAabbCountShift) | std::uint32_t(begin);
        }
        const std::size_t mid = begin + *splits++;
        const std::uint32_t index = std::uint32_t(nodes.size());
        nodes.emplace_back();
        double l[2][3], h[2][3];
        std::uint32_t child[2], least[2];
        child[0] = buildQuery(splits, begin, mid, l[0], h[0], least[0]);
        child[1] = buildQuery(splits, mid, end, l[1], h[1], least[1]);
        AabbQueryNode &node = nodes[index];
        for (int k = 0; k < 2; ++k) {
            node.child[k] = child[k];
            node.minRank[k] = least[k];
            for (int a = 0; a < 3; ++a) {
                node.box[0][a][k] = float(l[k][a]);
                node.box[1][a][k] = float(h[k][a]);
            }
        }
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(l[0][a], l[1][a]);
            hi[a] = std::max(h[0][a], h[1][a]);
        }
        minRank = std::min(least[0], least[1]);
        return index;
    }

    // Empties the tree; with release its arrays go too, else a rebuild may write over them.
    void clearFlat(bool release)
    {
        nodes.clear();
        if (release) {
            std::vector<AabbQueryNode>().swap(nodes);
            slotStore.reset();
            slotCount = 0;
        }
        hasRoot = false;
        tree->clear();
        treeMade = true;
    }

    // Room for n slots: the store kept when it holds as many, else made anew after the old one
    // is freed. Its bytes are left as they are, each slot is written before it is read.
    unsigned char *slotBytes(std::size_t n)
    {
        if (slotCount != n) {
            slotStore.reset();
            const std::size_t bytes = n * sizeof(AabbSlot);
            slotStore.reset(new std::max_align_t[(bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
            slotCount = n;
        }
        return reinterpret_cast<unsigned char *>(slotStore.get());
    }

    // Room for n inner nodes: the array kept when it has room for them and not much more.
    void reserveNodes(std::size_t n)
    {
        nodes.clear();
        if (nodes.capacity() < n || nodes.capacity() > n + n / 4) {
            std::vector<AabbQueryNode>().swap(nodes);
            nodes.reserve(n);
        }
    }

    // The node tree comes from the split rule run again on the face boxes the slots keep, over
    // the faces in container order as the build took them.
    const AABBTree &nodeTree()
    {
        if (!treeMade) {
            tree->clear();
            std::vector<unsigned int> live;
            live.reserve(slotCount);
            std::uint32_t count = 0;
            const AabbSlot *slot = slotArray();
            for (std::size_t i = 0; i < slotCount; ++i) {
                live.push_back(slot[i].face);
                count = std::max(count, slot[i].face + 1);
            }
            std::sort(live.begin(), live.end());
            std::vector<double> boxes(6 * std::size_t(count), 0.0);
            for (std::size_t i = 0; i < slotCount; ++i)
                slot[i].box(&boxes[6 * std::size_t(slot[i].face)], &boxes[6 * std::size_t(slot[i].face) + 3]);
            tree->build(live, boxes, 30, 1);
            treeMade = true;
        }
        return *tree;
    }

    core::Mesh *mesh;
    std::shared_ptr<AABBTree> tree;
    // What the queries walk; the node tree above is made only when asked for.
    std::vector<AabbQueryNode> nodes;
    // The face slots in leaf order. During a build the same bytes hold first the ranking's
    // records and then the query tree's items, each smaller than a slot, so the build needs no
    // other array of that size and a rebuild over as many faces faults in no new pages.
    std::unique_ptr<std::max_align_t[]> slotStore;
    std::size_t slotCount = 0;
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
    return d->nodes.capacity() * sizeof(AabbQueryNode) + d->slotCount * sizeof(AabbSlot) + sizeof(PImpl);
}

bool AABBFilter::build()
{
    core::Mesh *mesh = d->mesh;
    const bool valid = mesh && mesh->isStrictValid();
    d->clearFlat(!valid);
    if (!valid)
        return false;
    // Faces still in the container but flagged deleted stay out of the tree: the container can
    // be longer than the live count. Each live face's centre is the middle of its box in double.
    auto &container = mesh->getFaceList();
    auto isLive = [](const core::TFace &f) { return !f.IsD() && f.V(0) && f.V(1) && f.V(2); };
    std::size_t live = 0;
    for (const core::TFace &f : container)
        live += isLive(f);
    if (live == 0 || live > kAabbFirstMask) {
        d->clearFlat(true);
        setDirty(false);
        return true;
    }
    // The ranking's records, then the query tree's items, then the slots, in one store: each
    // kind is written over the one before, the items front to back and the slots back to front,
    // so no record is overwritten before it is read.
    static_assert(sizeof(AabbBuildItem) <= sizeof(AabbRankItem) && sizeof(AabbRankItem) <= sizeof(AabbSlot),
                  "each kind of record fits where the next one goes");
    unsigned char *bytes = d->slotBytes(live);
    AabbRankItem *ranked = reinterpret_cast<AabbRankItem *>(bytes);
    std::size_t n = 0;
    for (std::size_t i = 0; i < container.size(); ++i) {
        core::TFace &f = container[i];
        if (!isLive(f))
            continue;
        AabbRankItem item;
        for (int a = 0; a < 3; ++a) {
            double lo = double(f.P(0)[a]), hi = lo;
            for (int k = 1; k < 3; ++k) {
                lo = std::min(lo, double(f.P(k)[a]));
                hi = std::max(hi, double(f.P(k)[a]));
            }
            item.centre[a] = (lo + hi) / 2;
        }
        item.face = std::uint32_t(i);
        item.rank = 0;
        ranked[n++] = item;
    }
    // The ranking leaves the query tree's items in its order, each with its rank.
    aabbRankFaces(ranked, live, 0, 0, live);
    AabbBuildItem *items = reinterpret_cast<AabbBuildItem *>(bytes);
    std::vector<std::uint32_t> splits;
    AabbCentreBounds bounds;
    bounds.of(items, 0, live);
    aabbQueryShape(items, 0, live, bounds, splits);
    // The face slots in leaf order; then the nodes. Leaf order jumps about the face and vertex
    // lists, so a face is fetched ahead of its turn and its corners when it is nearer.
    auto itemAt = [bytes](std::size_t i) {
        AabbBuildItem item;
        std::memcpy(&item, bytes + i * sizeof(AabbBuildItem), sizeof item);
        return item;
    };
    constexpr std::size_t kFaceAhead = 16, kCornersAhead = 8;
    for (std::size_t i = live; i-- > 0;) {
#if defined(__GNUC__)
        if (i >= kFaceAhead)
            __builtin_prefetch(&container[itemAt(i - kFaceAhead).face]);
        if (i >= kCornersAhead) {
            const core::TFace &next = container[itemAt(i - kCornersAhead).face];
            for (int c = 0; c < 3; ++c)
                __builtin_prefetch(&next.P(c));
        }
#endif
        const AabbBuildItem item = itemAt(i);
        const core::TFace &face = container[item.face];
        unsigned char *to = bytes + i * sizeof(AabbSlot);
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a)
                aabbPut(to + offsetof(AabbSlot, c) + std::size_t(3 * c + a) * sizeof(float), face.P(c)[a]);
        aabbPut(to + offsetof(AabbSlot, face), item.face);
        aabbPut(to + offsetof(AabbSlot, rank), item.rank);
    }
    d->reserveNodes(splits.size());
    const std::uint32_t *split = splits.data();
    std::uint32_t least = 0;
    d->rootRef = d->buildQuery(split, 0, live, d->rootLower, d->rootUpper, least);
    d->hasRoot = true;
    d->scale = 0;
    for (int a = 0; a < 3; ++a)
        d->scale = std::max({d->scale, std::abs(d->rootLower[a]), std::abs(d->rootUpper[a])});
    d->treeMade = false;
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
