#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Box3.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include "spatial/Intersector.h"
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class KdTreeSpace;

namespace core {

class Node;

namespace LineSegmentIntersectorUtils {

struct TriangleHit
{
    float ratio = 0.0f;
    std::uint32_t triangleIndex = 0;
    Point3<float> normal;
    float weight0 = 0.0f, weight1 = 0.0f, weight2 = 0.0f;
    // Null when the corners were temporary copies.
    const Point3<float> *corner0 = nullptr;
    const Point3<float> *corner1 = nullptr;
    const Point3<float> *corner2 = nullptr;
    bool operator<(const TriangleHit &o) const { return ratio < o.ratio; }
};

// The segment-triangle test that the triangle functor feeds, all in single precision.
struct ZY_RENDER_EXPORT TriangleIntersector
{
    Point3<float> start;
    Point3<float> direction;
    float length = 0.0f;
    std::uint32_t triangleIndex = 0;
    bool hit = false;
    bool stopAtFirst = false;
    std::multiset<TriangleHit> hits;

    void set(const Point3<float> &from, const Point3<float> &to, bool firstOnly);
    void operator()(const Point3<float> *a, const Point3<float> *b, const Point3<float> *c, bool temporary);
};

} // namespace LineSegmentIntersectorUtils

// Picks along a segment; hits are kept ordered by their position on the segment of the
// intersector the caller made, whichever clone found them.
class ZY_RENDER_EXPORT LineSegmentIntersector : public Intersector
{
public:
    struct Intersection
    {
        double ratio = -1.0;
        std::vector<Node *> nodePath;
        std::shared_ptr<Drawable> drawable;
        std::shared_ptr<Matrix44<float>> matrix;
        Point3<float> localPoint;
        Point3<float> localNormal;
        std::vector<std::uint32_t> vertexIndices;
        std::vector<double> vertexWeights;
        std::uint32_t primitiveIndex = 0;
        bool operator<(const Intersection &o) const { return ratio < o.ratio; }
    };
    using Intersections = std::multiset<Intersection>;

    LineSegmentIntersector(const Point3<double> &start, const Point3<double> &end);
    LineSegmentIntersector(int coordinateFrame, const Point3<double> &start, const Point3<double> &end);
    // A segment through the window or projection point (x, y).
    LineSegmentIntersector(int coordinateFrame, double x, double y);

    std::shared_ptr<Intersector> clone(IntersectionVisitor &visitor) override;
    bool enter(const Node &node) override;
    void leave() override {}
    void intersect(IntersectionVisitor *visitor, std::shared_ptr<Drawable> drawable) override;
    void reset() override;
    bool containsIntersections() override { return !intersections().empty(); }

    // The caller's set: the parent's when this is a clone.
    Intersections &intersections() { return m_parent ? m_parent->intersections() : m_hitSet; }
    // Goes after every hit of equal ratio.
    void insertIntersection(const Intersection &hit) { intersections().insert(hit); }

    const Point3<double> &getStart() const { return m_start; }
    const Point3<double> &getEnd() const { return m_end; }
    LineSegmentIntersector *parent() const { return m_parent; }

    // Clips s-e to the box widened by 1e-4 on every side; false when the segment misses it.
    static bool intersectAndClip(Point3<double> &s, Point3<double> &e, const Box3<float> &box);

private:
    // The source of hits for one drawable, on the clipped segment s-e in its own coordinates.
    // Mesh drawables answer through their spatial index; every index form is told apart here.
    void collectHits(IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                     const Point3<double> &s, const Point3<double> &e);
    // The index forms of one mesh kind; spaceTrees picks that kind's list of a kd-tree space.
    template <class KdTreeT, class GridT, class MeshT>
    void collectIndexHits(const MeshT &mesh,
                          const std::vector<std::shared_ptr<KdTreeT>> &(KdTreeSpace::*spaceTrees)() const,
                          IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                          const Point3<double> &s, const Point3<double> &e);
    template <class Tree>
    void collectKdTreeHits(Tree &tree, IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                           const Point3<double> &s, const Point3<double> &e);
    template <class Hit, class Index, class MeshT>
    void collectSurfaceHits(Index &index, const MeshT &mesh, const std::shared_ptr<Drawable> &drawable,
                            const Point3<double> &s, const Point3<double> &e);
    void collectGeometryHits(IntersectionVisitor *visitor, const std::shared_ptr<Drawable> &drawable,
                             const Point3<double> &s, const Point3<double> &e);
    // Ratio on the whole segment of a hit at t along the clipped s-e.
    double wholeSegmentRatio(const Point3<double> &s, const Point3<double> &e, double t) const;

    LineSegmentIntersector *m_parent = nullptr;
    Point3<double> m_start;
    Point3<double> m_end;
    Intersections m_hitSet;
};

} // namespace core
