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

bool aabbSegmentMeetsBox(const double *s, const double *e, const AABBTree &node)
{
    double tmin = 0.0, tmax = 1.0;
    for (int a = 0; a < 3; ++a) {
        const double sa = s[a], ea = e[a];
        if (sa < ea) {
            tmin = std::max(tmin, (node.lower[a] - sa) * kAabbSlabLow / (ea - sa));
            tmax = std::min(tmax, (node.upper[a] - sa) * kAabbSlabHigh / (ea - sa));
        } else if (sa > ea) {
            tmin = std::max(tmin, (node.upper[a] - sa) * kAabbSlabLow / (ea - sa));
            tmax = std::min(tmax, (node.lower[a] - sa) * kAabbSlabHigh / (ea - sa));
        } else if (sa < node.lower[a] || sa > node.upper[a]) {
            return false;
        }
        if (tmin > tmax)
            return false;
    }
    return true;
}

// The exact segment-face test: s and e strictly on opposite sides of the plane, and the segment
// inside or on the three edge planes, so edges and vertices count as hits.
bool aabbSegmentCrossesFace(const double *s, const double *e, const AabbFaceCorners &f, std::uint32_t face,
                            AABBHit &hit)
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

void aabbBuildNode(AabbBuildLists &lists, AABBTree *node, unsigned int depth, std::size_t begin, std::size_t end)
{
    const std::vector<double> &boxes = *lists.boxes;
    for (;;) {
        const std::size_t m = end - begin;
        const unsigned int *idx = lists.indices.data();
        const double *first = &boxes[6 * std::size_t(idx[begin])];
        for (int a = 0; a < 3; ++a) {
            node->lower[a] = first[a];
            node->upper[a] = first[3 + a];
        }
        for (std::size_t i = begin + 1; i < end; ++i) {
            const double *b = &boxes[6 * std::size_t(idx[i])];
            for (int a = 0; a < 3; ++a) {
                node->lower[a] = std::min(node->lower[a], b[a]);
                node->upper[a] = std::max(node->upper[a], b[3 + a]);
            }
        }
        auto makeLeaf = [&]() { node->faces.assign(idx + begin, idx + end); };
        if (depth == lists.maxDepth || m <= lists.leafSize) {
            makeLeaf();
            return;
        }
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
        if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2]) {
            makeLeaf();
            return;
        }
        const double inv = 1.0 / double(m);
        int axis = (hi[1] - lo[1] > hi[0] - lo[0]) ? 1 : 0;
        if (hi[2] - lo[2] > hi[axis] - lo[axis])
            axis = 2;
        double v = mean[axis] * inv;
        if (v <= lo[axis] || v >= hi[axis])
            v = (lo[axis] + hi[axis]) / 2;

        std::size_t i = begin, j = end - 1;
        unsigned int *w = lists.indices.data();
        for (;;) {
            while (i <= j && centres[3 * std::size_t(w[i]) + axis] <= v)
                ++i;
            while (i < j && centres[3 * std::size_t(w[j]) + axis] > v)
                --j;
            if (i >= j)
                break;
            std::swap(w[i], w[j]);
            ++i;
            --j;
        }
        const std::size_t k = i - begin;
        if (k == 0 || k == m) {  // a midpoint rounded onto a bound cannot split
            makeLeaf();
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

} // namespace

void AABBTree::build(const std::vector<unsigned int> &faceIndices, const std::vector<double> &boxes,
                     unsigned int maxDepth, unsigned int leafSize)
{
    clear();
    if (faceIndices.empty())
        return;
    AabbBuildLists lists;
    lists.indices = faceIndices;
    lists.centres.assign(boxes.size() / 2, 0.0);
    for (unsigned int f : faceIndices)
        for (int a = 0; a < 3; ++a)
            lists.centres[3 * std::size_t(f) + a] = (boxes[6 * std::size_t(f) + a] + boxes[6 * std::size_t(f) + 3 + a]) / 2;
    lists.boxes = &boxes;
    lists.maxDepth = maxDepth;
    lists.leafSize = std::max(1u, leafSize);
    aabbBuildNode(lists, this, 0, 0, lists.indices.size());
}

void AABBTree::build(unsigned int n, const std::vector<double> &boxes, unsigned int maxDepth, unsigned int leafSize)
{
    std::vector<unsigned int> all(n);
    std::iota(all.begin(), all.end(), 0u);
    build(all, boxes, maxDepth, leafSize);
}

// ---- AABBFilter ----

struct AABBFilter::PImpl
{
    explicit PImpl(core::Mesh *m) : mesh(m), tree(std::make_shared<AABBTree>()) { predicates::initPredicates(); }

    // The face's corners widened to double; false for a face that is gone or deleted since the
    // last build.
    bool corners(unsigned int face, AabbFaceCorners &out) const
    {
        core::TFace *f = mesh ? mesh->getFace(int(face)) : nullptr;
        if (!f || f->IsD() || !f->V(0) || !f->V(1) || !f->V(2))
            return false;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                out.c[k][a] = double(f->P(k)[a]);
        return true;
    }

    // Visits the faces of every node whose box the segment meets; stops when visit says so.
    template <class Visit>
    void walkSegment(const double *s, const double *e, Visit visit) const
    {
        std::vector<const AABBTree *> stack{tree.get()};
        while (!stack.empty()) {
            const AABBTree *node = stack.back();
            stack.pop_back();
            if (!aabbSegmentMeetsBox(s, e, *node))
                continue;
            AabbFaceCorners fc;
            for (unsigned int face : node->faces) {
                AABBHit hit;
                if (corners(face, fc) && aabbSegmentCrossesFace(s, e, fc, face, hit) && !visit(hit))
                    return;
            }
            for (const AABBTree *c : node->children)
                stack.push_back(c);
        }
    }

    bool intersectAll(const double *s, const double *e, std::vector<AABBHit> &hits) const
    {
        walkSegment(s, e, [&hits](const AABBHit &h) {
            hits.push_back(h);
            return true;
        });
        return !hits.empty();
    }

    bool intersectFirst(const double *s, const double *e, AABBHit &hit) const
    {
        bool found = false;
        walkSegment(s, e, [&](const AABBHit &h) {
            hit = h;
            found = true;
            return false;
        });
        return found;
    }

    bool isInside(const double *q) const
    {
        const AABBTree &root = *tree;
        for (int a = 0; a < 3; ++a)
            if (q[a] < root.lower[a] || q[a] > root.upper[a])
                return false;
        unsigned int count = 0;
        std::vector<const AABBTree *> stack{tree.get()};
        while (!stack.empty()) {
            const AABBTree *node = stack.back();
            stack.pop_back();
            AabbFaceCorners fc;
            for (unsigned int face : node->faces) {
                if (!corners(face, fc))
                    continue;
                const double o = orient2d(fc.c[0], fc.c[1], fc.c[2]);
                if (o > 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[1], fc.c[2]))
                    ++count;
                else if (o < 0 && aabbUpwardRayCrosses(q, fc.c[0], fc.c[2], fc.c[1]))
                    ++count;
            }
            for (const AABBTree *c : node->children)
                if (q[0] >= c->lower[0] && q[0] <= c->upper[0] && q[1] >= c->lower[1] && q[1] <= c->upper[1] &&
                    c->upper[2] >= q[2])
                    stack.push_back(c);
        }
        return count % 2 == 1;
    }

    core::Mesh *mesh;
    std::shared_ptr<AABBTree> tree;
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

double aabbDistanceSquared(const core::Point3d &p, const double *q)
{
    double sum = 0;
    for (int a = 0; a < 3; ++a)
        sum += (p[a] - q[a]) * (p[a] - q[a]);
    return sum;
}

void aabbSortByDistance(std::vector<AABBHit> &hits)
{
    std::sort(hits.begin(), hits.end(),
              [](const AABBHit &a, const AABBHit &b) { return a.distanceSquared < b.distanceSquared; });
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
    return *d->tree;
}

bool AABBFilter::build()
{
    d->tree->clear();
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
    d->tree->build(live, boxes, 30, 1);
    setDirty(false);
    return true;
}

bool AABBFilter::intersect(const double start[3], const double end[3], std::vector<AABBHit> &hits,
                           bool asLine) const
{
    double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
    if (asLine)
        aabbExtendToLine(start, end, from, to);
    const std::size_t before = hits.size();
    d->intersectAll(from, to, hits);
    const double len = std::sqrt(aabbDistanceSquared(core::Point3d(end[0], end[1], end[2]), start));
    for (std::size_t i = before; i < hits.size(); ++i) {
        AABBHit &h = hits[i];
        // The exact test's end weight is the hit's parameter on the query segment.
        double r = h.segmentWeights[1];
        if (asLine) {
            r = len > 0 ? (-1000.0 + 2000.0 * r) / len : 0.0;
            if (r < 0 || r > 1)
                r = 0;
        }
        h.ratio = r;
        h.distanceSquared = aabbDistanceSquared(h.point, start);
    }
    aabbSortByDistance(hits);
    return !hits.empty();
}

bool AABBFilter::intersectNearest(const double start[3], const double end[3], AABBHit &hit, bool asLine) const
{
    std::vector<AABBHit> hits;
    if (!intersect(start, end, hits, asLine))
        return false;
    hit = hits.front();
    return true;
}

bool AABBFilter::intersectRay(const double ray[6], std::vector<AABBHit> &hits) const
{
    hits.clear();
    const double to[3] = {ray[0] + 1000.0 * ray[3], ray[1] + 1000.0 * ray[4], ray[2] + 1000.0 * ray[5]};
    d->intersectAll(ray, to, hits);
    for (AABBHit &h : hits) {
        h.ratio = 0;
        h.distanceSquared = aabbDistanceSquared(h.point, ray);
    }
    aabbSortByDistance(hits);
    return !hits.empty();
}

bool AABBFilter::intersectRayNearest(const double ray[6], AABBHit &hit) const
{
    std::vector<AABBHit> hits;
    if (!intersectRay(ray, hits))
        return false;
    hit = hits.front();
    return true;
}

bool AABBFilter::intersectFirst(const double start[3], const double end[3], AABBHit &hit, bool asLine) const
{
    double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
    if (asLine)
        aabbExtendToLine(start, end, from, to);
    return d->intersectFirst(from, to, hit);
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
    std::vector<const AABBTree *> order{d->tree.get()};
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
