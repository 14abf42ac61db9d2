/*
 * Finds the pairs of faces of a mesh that cut through each other. SiFaceGrid boxes the usable
 * faces and sorts them into grid cells; a query for one face yields the faces whose boxes overlap
 * its box, and TestFaceFaceIntersection decides each pair by projecting both triangles on
 * separating axes. The serial and the parallel search share the grid and the pair test, and each
 * takes a pair once. They differ in how they treat the selection and in the order of the result.
 */
#include "meshproc/SelfIntersection.h"
#include "mesh/Mesh.h"
#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace core {

namespace {

// Axis-aligned box of one face, in the precision of the positions.
struct SiFaceBox
{
    Point3f lo, hi;
};

// Strict comparison drops boxes that only touch. It also drops two faces in the same axis-aligned
// plane, whose boxes have no thickness across it.
bool siBoxesOverlapStrictly(const SiFaceBox &a, const SiFaceBox &b)
{
    for (int k = 0; k < 3; ++k)
        if (!(a.hi[k] > b.lo[k] && b.hi[k] > a.lo[k]))
            return false;
    return true;
}

bool siFaceUsable(const TFace &f)
{
    if (f.IsD())
        return false;
    // One infinite or NaN coordinate would spoil the bounds of the whole grid.
    for (int i = 0; i < 3; ++i)
        if (!f.V(i) || !f.V(i)->P().isFinite())
            return false;
    return true;
}

// The faces of a mesh in a uniform grid of about one cell per face, stored cell by cell.
// Queries are read-only, so threads share one grid and keep their own visit stamps.
class SiFaceGrid
{
public:
    explicit SiFaceGrid(Mesh &mesh)
    {
        TFaceContainer &faces = mesh.getFaceList();
        const size_t n = faces.size();
        m_usable.assign(n, 0);
        m_boxes.resize(n);
        Point3f lo, hi;
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            const TFace &f = faces[i];
            if (!siFaceUsable(f))
                continue;
            SiFaceBox b{f.P(0), f.P(0)};
            for (int c = 1; c < 3; ++c)
                for (int k = 0; k < 3; ++k) {
                    b.lo[k] = std::min(b.lo[k], f.P(c)[k]);
                    b.hi[k] = std::max(b.hi[k], f.P(c)[k]);
                }
            m_boxes[i] = b;
            m_usable[i] = 1;
            if (used++ == 0) {
                lo = b.lo;
                hi = b.hi;
            }
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], b.lo[k]);
                hi[k] = std::max(hi[k], b.hi[k]);
            }
        }
        layOut(lo, hi, used);
        fill(n);
    }

    bool usable(size_t i) const { return m_usable[i] != 0; }
    const SiFaceBox &box(size_t i) const { return m_boxes[i]; }

    // Calls visit(g) once for each usable face g whose box overlaps face i's box strictly;
    // stamps holds one entry per face and is the caller's own.
    template <typename Visit>
    void query(size_t i, std::vector<std::uint32_t> &stamps, std::uint32_t &stamp, Visit visit) const
    {
        // A new stamp makes all earlier marks stale without clearing the array. When the counter
        // wraps to 0, the value of a fresh entry, old marks could match again, so they are wiped.
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0u);
            stamp = 1;
        }
        int lo[3], hi[3];
        span(m_boxes[i], lo, hi);
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x) {
                    const size_t cell = cellIndex(x, y, z);
                    for (size_t e = m_start[cell]; e < m_start[cell + 1]; ++e) {
                        const std::uint32_t g = m_entries[e];
                        if (stamps[g] == stamp)
                            continue;
                        stamps[g] = stamp;
                        if (siBoxesOverlapStrictly(m_boxes[i], m_boxes[g]))
                            visit(size_t(g));
                    }
                }
    }

private:
    void layOut(const Point3f &lo, const Point3f &hi, size_t used)
    {
        m_lo = Point3d(lo);
        Point3d extent = Point3d(hi) - m_lo;
        const double diagonal = extent.norm();
        if (used == 0 || !(diagonal > 0) || !std::isfinite(diagonal)) {
            m_counts[0] = m_counts[1] = m_counts[2] = 1;
            m_cellSize = Point3d(1, 1, 1);
            return;
        }
        // Flat meshes still get square-ish cells in their plane.
        for (int k = 0; k < 3; ++k)
            extent[k] = std::max(extent[k], diagonal * 1e-3);
        const double target = double(used);
        // Side of a cubic cell if the volume were shared out one cell per usable face: a 10 by 10
        // by 10 box with 1000 faces gives side 1 and 10 cells along each axis.
        double side = std::cbrt(extent[0] * extent[1] * extent[2] / target);
        if (!(side > 0))
            side = std::max(extent[0], std::max(extent[1], extent[2]));
        for (;;) {
            double cells = 1;
            for (int k = 0; k < 3; ++k) {
                const double c = std::min(std::ceil(extent[k] / side), 1024.0);
                m_counts[k] = std::max(1, int(c));
                cells *= m_counts[k];
            }
            // A thin axis still takes one whole cell, so a flat mesh can get far more cells than
            // faces; the side grows until memory stays in proportion. A flat 10 by 10 sheet of
            // 1000 faces starts at 90 x 90 x 1 = 8100 cells, over the limit of 4064, and settles
            // at 58 x 58 x 1 = 3364.
            if (cells <= 4 * target + 64)
                break;
            side *= 1.25;
        }
        for (int k = 0; k < 3; ++k)
            m_cellSize[k] = extent[k] / m_counts[k];
    }

    int cellOf(double value, int axis) const
    {
        const double c = (value - m_lo[axis]) / m_cellSize[axis];
        if (!(c > 0))
            return 0;
        // The upper bound itself falls one past the end: with 10 cells of size 1 from 0, value 10
        // gives c = 10 and belongs in cell 9.
        return c >= m_counts[axis] ? m_counts[axis] - 1 : int(c);
    }

    void span(const SiFaceBox &b, int lo[3], int hi[3]) const
    {
        // Both ends are inclusive. Because cellOf never decreases with the value, boxes that
        // overlap share at least one cell, so no such pair is missed.
        for (int k = 0; k < 3; ++k) {
            lo[k] = cellOf(b.lo[k], k);
            hi[k] = cellOf(b.hi[k], k);
        }
    }

    size_t cellIndex(int x, int y, int z) const
    {
        return (size_t(z) * size_t(m_counts[1]) + size_t(y)) * size_t(m_counts[0]) + size_t(x);
    }

    template <typename Each>
    void forEachCell(size_t i, Each each) const
    {
        int lo[3], hi[3];
        span(m_boxes[i], lo, hi);
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x)
                    each(cellIndex(x, y, z));
    }

    void fill(size_t n)
    {
        const size_t cells = size_t(m_counts[0]) * size_t(m_counts[1]) * size_t(m_counts[2]);
        // Counting sort in two passes over the same cells. Counts land one slot late so that the
        // running sum turns them into starts: counts 2, 0, 3 give m_start 0, 2, 2, 5, and cell c
        // owns the entries from m_start[c] up to, not including, m_start[c + 1].
        m_start.assign(cells + 1, 0);
        for (size_t i = 0; i < n; ++i)
            if (m_usable[i])
                forEachCell(i, [&](size_t c) { ++m_start[c + 1]; });
        for (size_t c = 0; c < cells; ++c)
            m_start[c + 1] += m_start[c];
        m_entries.resize(m_start[cells]);
        std::vector<size_t> next(m_start.begin(), m_start.end() - 1);
        for (size_t i = 0; i < n; ++i)
            if (m_usable[i])
                forEachCell(i, [&](size_t c) { m_entries[next[c]++] = std::uint32_t(i); });
    }

    std::vector<unsigned char> m_usable;
    std::vector<SiFaceBox> m_boxes;
    std::vector<size_t> m_start;
    std::vector<std::uint32_t> m_entries;
    Point3d m_lo;
    Point3d m_cellSize{1, 1, 1};
    int m_counts[3] = {1, 1, 1};
};

bool siSeparatedOn(const Point3f &axis, const Point3f a[3], const Point3f b[3])
{
    float minA = axis * a[0], maxA = minA, minB = axis * b[0], maxB = minB;
    for (int i = 1; i < 3; ++i) {
        const float pa = axis * a[i], pb = axis * b[i];
        minA = std::min(minA, pa);
        maxA = std::max(maxA, pa);
        minB = std::min(minB, pb);
        maxB = std::max(maxB, pb);
    }
    // Touching projections do not separate. A zero axis, as two parallel edges produce, projects
    // everything to 0 and so never separates either.
    return minA > maxB || minB > maxA;
}

} // namespace

bool SelfIntersectionFilter::TriangleTriangleOverlap(const Point3f &p0, const Point3f &p1, const Point3f &p2,
                                                     const Point3f &q0, const Point3f &q1, const Point3f &q2)
{
    for (const Point3f *p : {&p0, &p1, &p2, &q0, &q1, &q2})
        if (!p->isFinite())
            return false;
    // Coordinates relative to p0 keep float precision in the products for triangles far from the
    // origin.
    const Point3f a[3] = {Point3f(0, 0, 0), p1 - p0, p2 - p0};
    const Point3f b[3] = {q0 - p0, q1 - p0, q2 - p0};
    const Point3f eA[3] = {a[1] - a[0], a[2] - a[1], a[0] - a[2]};
    const Point3f eB[3] = {b[1] - b[0], b[2] - b[1], b[0] - b[2]};
    const Point3f nA = eA[0] ^ eA[1];
    const Point3f nB = eB[0] ^ eB[1];
    if (siSeparatedOn(nA, a, b) || siSeparatedOn(nB, a, b))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (siSeparatedOn(eA[i] ^ eB[j], a, b))
                return false;
    // For coplanar triangles the edge products above all point along the common normal and tell
    // nothing; the in-plane perpendiculars of the edges decide that case.
    for (int i = 0; i < 3; ++i)
        if (siSeparatedOn(eA[i] ^ nA, a, b))
            return false;
    for (int i = 0; i < 3; ++i)
        if (siSeparatedOn(eB[i] ^ nB, a, b))
            return false;
    return true;
}

bool SelfIntersectionFilter::TestFaceFaceIntersection(const TFace *f, const TFace *g)
{
    if (!f || !g || f == g)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!f->V(i) || !g->V(i))
            return false;
    }
    // Faces with a common vertex touch there anyway, so they do not count as intersecting, even if
    // they cross elsewhere. Vertices are compared by address: two vertices at the same position
    // are different.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (f->V(i) == g->V(j))
                return false;
    return TriangleTriangleOverlap(f->P(0), f->P(1), f->P(2), g->P(0), g->P(1), g->P(2));
}

bool SelfIntersectionFilter::SelfIntersections(Mesh &mesh, std::vector<TFace *> &result, bool select)
{
    result.clear();
    TFaceContainer &faces = mesh.getFaceList();
    const size_t n = faces.size();
    if (n == 0)
        return false;
    // Without a free bit the container order tells the processed faces just as well.
    const int bit = TFace::NewBitFlag();
    if (bit == 0)
        qDebug("%s, no free face user bit", "SelfIntersectionFilter::SelfIntersections");
    // Marks left by an earlier user of the bit would make faces look processed.
    if (bit)
        for (size_t i = 0; i < n; ++i)
            faces[i].ClearUserBit(bit);

    const SiFaceGrid grid(mesh);
    std::vector<std::uint32_t> stamps(n, 0u);
    std::uint32_t stamp = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!grid.usable(i))
            continue;
        TFace &f = faces[i];
        // Marking f before its query leaves each pair to the face that comes first.
        if (bit)
            f.SetUserBit(bit);
        bool first = true;
        grid.query(i, stamps, stamp, [&](size_t j) {
            TFace &g = faces[j];
            const bool processed = bit ? g.IsUserBit(bit) : j <= i;
            if (processed || j == i || !TestFaceFaceIntersection(&f, &g))
                return;
            result.push_back(&g);
            // The face itself follows its first hit, and faces can repeat: if 0 cuts 3 and then 5,
            // and 3 cuts 5, the list is 3, 0, 5, 5, 3.
            if (first)
                result.push_back(&f);
            first = false;
        });
    }
    if (bit) {
        for (size_t i = 0; i < n; ++i)
            faces[i].ClearUserBit(bit);
        TFace::DeleteBitFlag(bit);
    }

    // Without a hit the old selection stays as it was; with one it is replaced.
    if (!result.empty() && select) {
        for (size_t i = 0; i < n; ++i)
            if (!faces[i].IsD())
                faces[i].ClearS();
        for (TFace *f : result)
            f->SetS();
    }
    return !result.empty();
}

bool SelfIntersectionFilter::SelfIntersectionsParallel(Mesh &mesh, std::vector<TFace *> &result)
{
    result.clear();
    TFaceContainer &faces = mesh.getFaceList();
    const long n = long(faces.size());
    if (n == 0)
        return false;
    const SiFaceGrid grid(mesh);
    // A pair is tested from its face with the lower index, whichever thread reaches it first.
#pragma omp parallel
    {
        // Stamps, counter and hit list belong to one thread, because each query writes to them.
        std::vector<std::uint32_t> stamps(size_t(n), 0u);
        std::uint32_t stamp = 0;
        std::vector<TFace *> found;
#pragma omp for schedule(static)
        for (long i = 0; i < n; ++i) {
            TFace &f = faces[size_t(i)];
            if (f.IsD())
                continue;
            // Here the selection is cleared on every live face, hit or not, and never set.
            f.ClearS();
            if (!grid.usable(size_t(i)))
                continue;
            found.clear();
            grid.query(size_t(i), stamps, stamp, [&](size_t j) {
                if (long(j) > i && TestFaceFaceIntersection(&f, &faces[j]))
                    found.push_back(&faces[j]);
            });
            if (found.empty())
                continue;
#pragma omp critical(zy_self_intersection_list)
            {
                // One face's hits stay together under the lock, but the order of these groups
                // varies with the threads.
                for (size_t k = 0; k < found.size(); ++k) {
                    result.push_back(found[k]);
                    if (k == 0)
                        result.push_back(&f);
                }
            }
        }
    }
    return !result.empty();
}

} // namespace core
