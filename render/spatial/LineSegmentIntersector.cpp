/*
 * Picks drawables with a line segment. clone() carries the segment into a node's local frame,
 * enter() culls nodes by their bounding sphere, and intersect() clips the segment to the
 * drawable's box before collectHits() chooses a spatial index or, for plain geometry, a test of
 * each triangle. The collectors work on the clipped segment, so their hit parameters go through
 * wholeSegmentRatio() to become fractions of the full one. That makes hits from different
 * drawables comparable, which the nearest-hit limit depends on.
 */
#include "spatial/LineSegmentIntersector.h"
#include "geometry/Geometry.h"
#include "mesh/Mesh.h"
#include "mesh/TFace.h"
#include "meshproc/TriangleFunctor.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "spatial/AABBFilter.h"
#include "spatial/ITree.h"
#include "spatial/IntersectionVisitor.h"
#include "spatial/KdTree.h"
#include "spatial/KdTreeSpace.h"
#include "spatial/QuickGridFilter.h"
#include "spatial/TriKdTree.h"
#include "mesh/CTriMesh.h"
#include "surface/DynamicSurface.h"
#include <QDebug>
#include <cmath>

namespace core {

namespace LineSegmentIntersectorUtils {

// Prepares the functor for one pass over a geometry; the triangle counter and hits of an earlier
// pass are dropped. A zero-length segment makes direction NaN, after which the side tests fail and
// no triangle is hit.
void TriangleIntersector::set(const Point3<float> &from, const Point3<float> &to, bool firstOnly)
{
    start = from;
    const Point3<float> d = to - from;
    length = d.norm();
    direction = d * (1.0f / length);
    triangleIndex = 0;
    hit = false;
    stopAtFirst = firstOnly;
    hits.clear();
}

namespace {
// One edge's side test; false when the segment's line passes outside the edge.
bool segmentTriangleSide(const Point3<float> &from, const Point3<float> &to, const Point3<float> &opposite,
                         const Point3<float> &s, const Point3<float> &dir, float &d, float &t)
{
    // n is perpendicular to both the edge and the segment. t measures how far the opposite corner
    // lies from the plane through the edge along the segment, and d how far the segment lies from
    // it. The line passes on the inner side when d is between 0 and t, whichever sign the winding
    // gives t.
    const Point3<float> n = (to - from) ^ dir;
    t = (opposite - from) * n;
    d = (s - from) * n;
    return t >= 0.0f ? (d >= 0.0f && d <= t) : (d <= 0.0f && d >= t);
}

bool segmentTriangleWeight(float d, float t, float &w)
{
    // Tested before t so that a line running exactly through the edge gets weight 0 instead of 0 /
    // 0.
    if (d == 0.0f) {
        w = 0.0f;
        return true;
    }
    if (t == 0.0f)
        return false;
    w = d / t;
    return true;
}
} // namespace

// Finds the barycentric weights from the three edge tests, then the hit point from the weights.
// For a=(0,0,0), b=(1,0,0), c=(0,1,0) and a segment going down z at x=y=0.25, the edges ab, bc and
// ca give d/t of 0.25, 0.5 and 0.25, so the weights of a, b and c are 0.5, 0.25 and 0.25.
void TriangleIntersector::operator()(const Point3<float> *pa, const Point3<float> *pb, const Point3<float> *pc,
                                     bool temporary)
{
    // Counted before any early return, so that skipped and degenerate triangles still take a
    // number and the index matches the triangle's place in the geometry's sequence.
    ++triangleIndex;
    if (stopAtFirst && hit)
        return;
    const Point3<float> &a = *pa, &b = *pb, &c = *pc;
    // Two equal corners leave an edge without direction and a triangle without area.
    if (a == b || b == c || a == c)
        return;
    float d1, t1, d2, t2, d3, t3;
    if (!segmentTriangleSide(a, b, c, start, direction, d1, t1) ||
        !segmentTriangleSide(b, c, a, start, direction, d2, t2) ||
        !segmentTriangleSide(c, a, b, start, direction, d3, t3))
        return;
    float w1, w2, w3;
    // Each edge yields the weight of the corner opposite to it: ab gives w3 for c, bc gives w1 for
    // a and ca gives w2 for b.
    if (!segmentTriangleWeight(d1, t1, w3) || !segmentTriangleWeight(d2, t2, w1) || !segmentTriangleWeight(d3, t3, w2))
        return;
    const float sum = w1 + w2 + w3;
    // Rounding can move the sum away from 1, so the weights are scaled back. A sum of 0 arises
    // when the segment lies in the triangle's plane, where no single hit point exists.
    if (sum != 1.0f) {
        if (sum == 0.0f)
            return;
        w1 /= sum;
        w2 /= sum;
        w3 /= sum;
    }
    const Point3<float> p = a * w1 + b * w2 + c * w3;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]))
            return;
    // The edge tests treat the segment as an endless line. direction has unit length, so this is
    // the distance from start, and points before start or past the end are dropped here.
    const float dist = (p - start) * direction;
    if (dist < 0.0f || dist > length)
        return;

    TriangleHit h;
    h.ratio = dist / length;
    h.triangleIndex = triangleIndex - 1;
    // The direction follows the winding a, b, c. A sliver whose normal has length 0 keeps that
    // zero normal rather than being divided by it.
    h.normal = (b - a) ^ (c - b);
    const float len = h.normal.norm();
    if (len > 0.0f)
        h.normal = h.normal * (1.0f / len);
    h.weight0 = w1;
    h.weight1 = w2;
    h.weight2 = w3;
    // Corner addresses are recorded only for lasting vertices, because collectGeometryHits() later
    // subtracts the start of the vertex array from them to get indices.
    if (!temporary) {
        h.corner0 = pa;
        h.corner1 = pb;
        h.corner2 = pc;
    }
    hits.insert(h);
    hit = true;
}

} // namespace LineSegmentIntersectorUtils

LineSegmentIntersector::LineSegmentIntersector(const Point3<double> &start, const Point3<double> &end)
    : Intersector(MODEL), m_start(start), m_end(end)
{
}

LineSegmentIntersector::LineSegmentIntersector(int coordinateFrame, const Point3<double> &start,
                                               const Point3<double> &end)
    : Intersector(coordinateFrame), m_start(start), m_end(end)
{
}

LineSegmentIntersector::LineSegmentIntersector(int coordinateFrame, double x, double y)
    : Intersector(coordinateFrame)
{
    // The point becomes a segment through the depth range of its frame: 0 to 1, or -1 to 1 for
    // projection coordinates. An unknown frame leaves both ends as the members were initialised.
    switch (coordinateFrame) {
    case WINDOW:
    case VIEW:
    case MODEL:
        m_start = Point3<double>(x, y, 0.0);
        m_end = Point3<double>(x, y, 1.0);
        break;
    case PROJECTION:
        m_start = Point3<double>(x, y, -1.0);
        m_end = Point3<double>(x, y, 1.0);
        break;
    default:
        break;
    }
}

// Gives a copy whose segment lies in the local frame of the visitor's current node. The ends pass
// through float matrices and points on the way, so a transformed copy has float precision only.
std::shared_ptr<Intersector> LineSegmentIntersector::clone(IntersectionVisitor &visitor)
{
    std::shared_ptr<LineSegmentIntersector> copy;
    const IntersectionVisitor::MatrixPtr model = visitor.currentModelMatrix();
    if (m_coordinateFrame == MODEL && !model) {
        copy = std::make_shared<LineSegmentIntersector>(m_start, m_end);
    } else {
        Matrix44<float> m;
        auto preMult = [&m](const IntersectionVisitor::MatrixPtr &x, const char *what) {
            if (!x)
                return;
            if (what)
                qDebug() << what;
            // Each later matrix goes on the left, so the window case ends as model * view *
            // projection * window. A null matrix is skipped, which amounts to identity.
            m = *x * m;
        };
        const bool window = m_coordinateFrame == WINDOW;
        // The cases fall through on purpose: each frame enters at its own matrix and collects
        // those after it. A view segment needs view and model only, a projection segment also the
        // projection.
        switch (m_coordinateFrame) {
        case WINDOW:
            preMult(visitor.currentWindowMatrix(), "window");
            [[fallthrough]];
        case PROJECTION:
            preMult(visitor.currentProjectionMatrix(), window ? "proj" : nullptr);
            [[fallthrough]];
        case VIEW:
            preMult(visitor.currentViewMatrix(), window ? "view" : nullptr);
            preMult(model, nullptr);
            break;
        case MODEL:
            // model cannot be null here, since a model-frame segment without a matrix took the
            // branch above.
            m = *model;
            break;
        default:
            break;
        }
        // m leads from local coordinates to the segment's frame, so its inverse brings the ends
        // back to local ones.
        const Matrix44<float> inv = pickingInverse(m);
        const Point3<float> s = inv * Point3<float>(m_start);
        const Point3<float> e = inv * Point3<float>(m_end);
        copy = std::make_shared<LineSegmentIntersector>(Point3<double>(s), Point3<double>(e));
    }
    // The copy gets a plain pointer to this intersector and does not own it, so this one has to
    // outlive the copy's use of it.
    copy->m_parent = this;
    copy->m_hitLimit = m_hitLimit;
    return copy;
}

// Decides whether a subtree can hold a hit that still matters. Points of the segment are start + u
// * dir, and the quadratic below gives the two u at which that line crosses the bounding sphere.
bool LineSegmentIntersector::enter(const Node &node)
{
    if (m_hitLimit == LIMIT_ONE && containsIntersections())
        return false;
    // The bound is cached on the node; reading it does not change the scene.
    const auto &bound = const_cast<Node &>(node).getBound();
    const float r = bound.radius();
    // A negative or NaN radius says nothing about the extent, so the node is entered rather than
    // culled.
    if (r < 0.0f || std::isnan(r))
        return true;
    const Point3<double> d = m_start - Point3<double>(bound.center());
    const double dd = d.squaredNorm();
    const double k = dd - double(r * r);
    // The start lies inside the sphere, so it is entered whatever the direction.
    if (k < 0.0)
        return true;
    const Point3<double> dir = m_end - m_start;
    const double a = dir.squaredNorm();
    const double b = 2.0 * (dir * d);
    // With the centre 10 ahead of the start, radius 2 and length 20, k is 96, a is 400 and b is
    // -400. That gives disc 6400 and crossings at 0.4 and 0.6, both within the segment.
    const double disc = b * b - 4.0 * a * k;
    if (disc < 0.0)
        return false;
    const double q = std::sqrt(disc);
    const double r1 = (-b - q) / (2.0 * a);
    const double r2 = (q - b) / (2.0 * a);
    // Both crossings before the start or both past the end mean that only the line's extension
    // meets the sphere.
    if ((r1 <= 0.0 && r2 <= 0.0) || (r1 >= 1.0 && r2 >= 1.0))
        return false;
    if (m_hitLimit != LIMIT_NEAREST)
        return true;
    Intersections &set = intersections();
    if (set.empty())
        return true;
    // The sphere's closest possible point, as a fraction of the length, has to beat the first
    // stored hit. In the example above it is (10 - 2) / 20 = 0.4, so a stored hit at 0.3 rules the
    // node out.
    return (std::sqrt(dd) - r) / std::sqrt(a) < set.begin()->ratio;
}

void LineSegmentIntersector::reset()
{
    Intersector::reset();
    m_hitSet.clear();
}

// Shortens s and e in place to the part inside the box, one axis at a time. When it returns false
// the ends may already be partly clipped and must not be used.
bool LineSegmentIntersector::intersectAndClip(Point3<double> &s, Point3<double> &e, const Box3<float> &box)
{
    for (int axis = 0; axis < 3; ++axis) {
        // The small margin gives a flat box some thickness, so rounding does not discard a segment
        // that meets a planar drawable.
        const double lo = double(float(double(box.min[axis]) - 1e-4));
        const double hi = double(float(double(box.max[axis]) + 1e-4));
        const double a = s[axis], b = e[axis];
        // Going from 0 to 10 through a slab from 2 to 6, s moves to 2, then e becomes 2 + 8 * (4 /
        // 8) = 6. The second step must read the updated s[axis], not a. An axis with a equal to b
        // inside the slab needs neither step, so nothing is divided by zero.
        if (a <= b) {
            if (b < lo || a > hi)
                return false;
            if (a < lo)
                s = s + (e - s) * ((lo - a) / (b - a));
            if (b > hi)
                e = s + (e - s) * ((hi - s[axis]) / (b - s[axis]));
        } else {
            if (a < lo || b > hi)
                return false;
            if (b < lo)
                e = e + (s - e) * ((lo - b) / (a - b));
            if (a > hi)
                s = e + (s - e) * ((hi - e[axis]) / (a - e[axis]));
        }
    }
    return true;
}

// Turns a parameter t on the clipped piece into one on the full segment. With the full segment
// from 0 to 10 and the piece from 2 to 6, t = 0.5 gives (2 + 4 * 0.5) / 10 = 0.4.
double LineSegmentIntersector::wholeSegmentRatio(const Point3<double> &s, const Point3<double> &e, double t) const
{
    const double len = (e - s).norm();
    const double len0 = (s - m_start).norm();
    const double total = (m_end - m_start).norm();
    return (len0 + len * t) / total;
}

void LineSegmentIntersector::intersect(IntersectionVisitor *visitor, std::shared_ptr<Drawable> drawable)
{
    if (!drawable || (m_hitLimit == LIMIT_ONE && containsIntersections()))
        return;
    Point3<double> s = m_start, e = m_end;
    if (!intersectAndClip(s, e, drawable->getBoundingBox()))
        return;
    collectHits(visitor, drawable, s, e);
}

namespace {
// Vertex indices of a face in face order, or nothing for a face the mesh does not hold.
bool pickFaceCorners(const Mesh &mesh, std::uint32_t face, std::uint32_t out[3])
{
    // The cast is needed to call getFace() on a const mesh; the face is only read.
    TFace *f = const_cast<Mesh &>(mesh).getFace(int(face));
    if (!f)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = std::uint32_t(f->V(k)->Index());
    return true;
}

bool pickFaceCorners(const CTriMesh &mesh, std::uint32_t face, std::uint32_t out[3])
{
    const TriMeshF &kernel = *mesh.getTriMesh();
    if (face == std::uint32_t(-1) || face >= kernel.n_faces())
        return false;
    // Walks the face's three halfedges and takes the vertex each one points to, so the first
    // corner is the end of the face's first halfedge, not its origin.
    auto h = kernel.halfedge_handle(kernel.face_handle(int(face)));
    for (int k = 0; k < 3; ++k) {
        out[k] = std::uint32_t(kernel.to_vertex_handle(h).idx());
        h = kernel.next_halfedge_handle(h);
    }
    return true;
}
} // namespace

void LineSegmentIntersector::collectHits(IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                                         const Point3<double> &s, const Point3<double> &e)
{
    // A mesh drawable is picked through its index alone: without a usable one it yields no hits
    // and does not fall back to the triangle test.
    if (drawable->isMesh()) {
        if (std::shared_ptr<Mesh> mesh = drawable->asMesh())
            collectIndexHits<KdTree, QuickGridFilter>(*mesh, &KdTreeSpace::kdTrees, visitor, drawable, s, e);
        return;
    }
    if (drawable->isTriMesh()) {
        if (std::shared_ptr<CTriMesh> mesh = drawable->asTriMesh())
            collectIndexHits<TriKdTree, TriQuickGridFilter>(*mesh, &KdTreeSpace::triKdTrees, visitor, drawable, s,
                                                            e);
        return;
    }
    collectGeometryHits(visitor, drawable, s, e);
}

template <class KdTreeT, class GridT, class MeshT>
void LineSegmentIntersector::collectIndexHits(const MeshT &mesh,
                                              const std::vector<std::shared_ptr<KdTreeT>> &(KdTreeSpace::*spaceTrees)()
                                                  const,
                                              IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                                              const Point3<double> &s, const Point3<double> &e)
{
    // The local pointer keeps the index alive during the query. Nothing is built here, so the tree
    // must have been built beforehand.
    std::shared_ptr<ITree> tree = drawable->tree();
    if (!mesh.isStrictValid() || !tree)
        return;
    switch (tree->type()) {
    // A single kd-tree and a KdTreeSpace share this type number, so the casts tell them apart. For
    // a KdTreeSpace, spaceTrees selects the list that matches the mesh kind, and the hits of all
    // its trees are gathered.
    case 1:
        if (auto *kd = dynamic_cast<KdTreeT *>(tree.get()))
            collectKdTreeHits(*kd, visitor, drawable, s, e);
        else if (auto *spaces = dynamic_cast<KdTreeSpace *>(tree.get()))
            for (const auto &spaceTree : (spaces->*spaceTrees)())
                collectKdTreeHits(*spaceTree, visitor, drawable, s, e);
        break;
    case 3:
        if (auto *grid = dynamic_cast<GridT *>(tree.get()))
            collectSurfaceHits<SurfaceHit>(*grid, mesh, drawable, s, e);
        break;
    case 4:
        if (auto *aabb = dynamic_cast<AABBFilter *>(tree.get()))
            collectSurfaceHits<SurfaceHit>(*aabb, mesh, drawable, s, e);
        break;
    default: // the OBB forms and the indexed kd-tree are not picked
        break;
    }
}

template <class Tree>
void LineSegmentIntersector::collectKdTreeHits(Tree &tree, IntersectionVisitor *visitor,
                                               const std::shared_ptr<Drawable> &drawable, const Point3<double> &s,
                                               const Point3<double> &e)
{
    std::vector<KdTreeHit> hits;
    hits.reserve(4);
    if (!tree.intersect(s, e, hits))
        return;
    for (const KdTreeHit &h : hits) {
        Intersection hit;
        hit.ratio = wholeSegmentRatio(s, e, h.ratio);
        if (visitor) {
            hit.nodePath = visitor->getNodePath();
            hit.matrix = visitor->currentModelMatrix();
        }
        hit.drawable = drawable;
        hit.primitiveIndex = h.faceIndex;
        // Interpolated on the full segment, because hit.ratio has already been converted from the
        // clipped one.
        hit.localPoint = Point3<float>(m_start * (1.0 - hit.ratio) + m_end * hit.ratio);
        hit.localNormal = Point3<float>(h.normal[0], h.normal[1], h.normal[2]);
        hit.vertexIndices.reserve(3);
        hit.vertexWeights.reserve(3);
        const std::uint32_t corners[3] = {h.corner0, h.corner1, h.corner2};
        const double weights[3] = {h.weight0, h.weight1, h.weight2};
        for (int k = 0; k < 3; ++k) {
            // Corners without influence are left out, so a hit on an edge lists two vertices and a
            // hit on a corner lists one.
            if (weights[k] == 0.0)
                continue;
            hit.vertexIndices.push_back(corners[k]);
            hit.vertexWeights.push_back(weights[k]);
        }
        insertIntersection(hit);
    }
}

template <class Hit, class Index, class MeshT>
void LineSegmentIntersector::collectSurfaceHits(Index &index, const MeshT &mesh,
                                                const std::shared_ptr<Drawable> &drawable, const Point3<double> &s,
                                                const Point3<double> &e)
{
    std::vector<Hit> hits;
    const double from[3] = {s[0], s[1], s[2]};
    const double to[3] = {e[0], e[1], e[2]};
    if (!index.intersect(from, to, hits, false))
        return;
    for (const Hit &h : hits) {
        Intersection hit;
        // The primary test's end weight is the hit's parameter on s-e; a second floating-point
        // test would miss grazing and edge hits the first one accepts.
        hit.ratio = wholeSegmentRatio(s, e, h.segmentWeights[1]);
        hit.drawable = drawable;
        hit.primitiveIndex = h.face;
        hit.localPoint = Point3<float>(h.point);
        std::uint32_t corners[3];
        if (pickFaceCorners(mesh, h.face, corners)) {
            // No barycentric weights are computed on this path. The -1 entries keep the list as
            // long as the indices while lying outside the range of real weights. A face that
            // cannot be resolved leaves both lists empty.
            hit.vertexIndices.assign(corners, corners + 3);
            hit.vertexWeights.assign(3, -1.0);
        }
        insertIntersection(hit);
    }
}

void LineSegmentIntersector::collectGeometryHits(IntersectionVisitor *visitor,
                                                 const std::shared_ptr<Drawable> &drawable, const Point3<double> &s,
                                                 const Point3<double> &e)
{
    std::shared_ptr<Geometry> geometry = drawable->asGeometry();
    if (!geometry)
        return;
    TriangleFunctor<LineSegmentIntersectorUtils::TriangleIntersector> functor;
    // Both limits need at most one hit from this drawable, so the functor may stop testing after
    // its first, which is the first in triangle order and not necessarily the nearest.
    functor.set(Point3<float>(s), Point3<float>(e), m_hitLimit == LIMIT_ONE_PER_DRAWABLE || m_hitLimit == LIMIT_ONE);
    geometry->accept(functor);
    if (!functor.hit)
        return;
    const Point3<float> *firstVertex = geometry->getVertexArray().data();
    Intersections &set = intersections();
    for (const auto &th : functor.hits) {
        const double ratio = wholeSegmentRatio(s, e, double(th.ratio));
        // Under the nearest limit a closer hit replaces what is stored. The break skips the
        // remaining hits, which relies on them coming in order of rising ratio.
        if (m_hitLimit == LIMIT_NEAREST && !set.empty()) {
            if (ratio >= set.begin()->ratio)
                break;
            set.clear();
        }
        Intersection hit;
        hit.ratio = ratio;
        if (visitor) {
            hit.nodePath = visitor->getNodePath();
            hit.matrix = visitor->currentModelMatrix();
        }
        hit.drawable = drawable;
        hit.primitiveIndex = th.triangleIndex;
        hit.localPoint = Point3<float>(m_start * (1.0 - ratio) + m_end * ratio);
        hit.localNormal = th.normal;
        hit.vertexIndices.reserve(3);
        hit.vertexWeights.reserve(3);
        const Point3<float> *corners[3] = {th.corner0, th.corner1, th.corner2};
        const float weights[3] = {th.weight0, th.weight1, th.weight2};
        for (int k = 0; k < 3; ++k) {
            if (!corners[k])
                continue;
            // The distance from the array's start is the vertex index, so the vertex array must
            // not be reallocated between accept() and this point. Unlike in collectKdTreeHits(), a
            // corner with weight 0 is kept.
            hit.vertexIndices.push_back(std::uint32_t(corners[k] - firstVertex));
            hit.vertexWeights.push_back(double(weights[k]));
        }
        insertIntersection(hit);
    }
}

} // namespace core
