/*
 * Answers segment, line, ray and self-intersection queries on a mesh through a spatial broad
 * phase, for two mesh types from one template. A track object, held in the private data, owns the
 * broad phase; build() creates and fills it, and the face edits and ray queries then go through
 * that same track. Ray queries collect raw hits from the track, add a ratio and a squared distance
 * to each, and return them nearest first. The self-intersection search stands apart: it builds its
 * own temporary structure from the mesh and leaves the track alone.
 */
#include "spatial/QuickGridFilter.h"
#include "geometry/BoundingBoxDrawable.h"
#include "scene/Node.h"
#include "surface/AssistSurface.h"
#include "surface/BroadPhase.h"
#include "surface/CollisionTests.h"
#include "surface/SurfaceMeshAccess.h"
#include <QtGlobal>
#include <algorithm>
#include <cmath>

using core::Point3d;

namespace {

// Maps a mesh type to its self-intersection helper and hides the differing names of the count
// functions. The primary template has no body, so an unsupported mesh type fails to compile.
template <class MeshT>
struct QuickGridKinds;
template <>
struct QuickGridKinds<core::Mesh>
{
    using Assist = AssistSurface;
    static int faces(const core::Mesh &m) { return m.numFace(); }
    static int vertices(const core::Mesh &m) { return m.numVertex(); }
};
template <>
struct QuickGridKinds<core::CTriMesh>
{
    using Assist = TriAssistSurface;
    static int faces(const core::CTriMesh &m) { return int(m.n_faces()); }
    static int vertices(const core::CTriMesh &m) { return int(m.n_vertices()); }
};

Point3d quickGridPoint(const double p[3])
{
    return {p[0], p[1], p[2]};
}

// Squared distances give the same order as distances and save the root. std::sort is not stable,
// so hits at equal distance may come out in any order.
void quickGridSortByDistance(std::vector<SurfaceHit> &hits)
{
    std::sort(hits.begin(), hits.end(),
              [](const SurfaceHit &a, const SurfaceHit &b) { return a.distanceSquared < b.distanceSquared; });
}

} // namespace

template <class MeshT, class TrackT>
struct BasicQuickGridFilter<MeshT, TrackT>::PImpl
{
    std::shared_ptr<TrackT> track;
    // Plain pointer, not owned: the mesh must outlive its use here. Null is checked for before
    // each direct use in the queries.
    MeshT *mesh = nullptr;
};

template <class MeshT, class TrackT>
BasicQuickGridFilter<MeshT, TrackT>::BasicQuickGridFilter(MeshT *mesh) : ITree(kTreeType), d(std::make_shared<PImpl>())
{
    setName(QStringLiteral("QuickGrid"));
    d->mesh = mesh;
    d->track = std::make_shared<TrackT>(mesh, true, false);
}

template <class MeshT, class TrackT>
BasicQuickGridFilter<MeshT, TrackT>::~BasicQuickGridFilter() = default;

// The broad phase is recreated on every call, so earlier contents do not carry over. With
// collisionSafety off the method stops there and reports success, leaving the dirty flag as it
// was; otherwise the flag is cleared only after a successful fill.
template <class MeshT, class TrackT>
bool BasicQuickGridFilter<MeshT, TrackT>::build()
{
    TrackT &track = *d->track;
    track.createBroadPhase();
    if (!track.collisionSafety)
        return true;
    MeshT *mesh = d->mesh;
    if (!mesh || !mesh->isStrictValid()) {
        setDirty(true);
        qWarning("Mesh=%s, StrictValid=False, F=%d, V=%d", mesh ? mesh->getName().toLatin1().constData() : "",
                 mesh ? QuickGridKinds<MeshT>::faces(*mesh) : 0, mesh ? QuickGridKinds<MeshT>::vertices(*mesh) : 0);
        return false;
    }
    // A failed fill (no usable edge length, coordinates that cannot be gridded) stays dirty so
    // that the next build tries again.
    if (!track.updateBroadPhase()) {
        track.createBroadPhase();
        setDirty(true);
        return false;
    }
    setDirty(false);
    return true;
}

// Finds where the segment from start to end crosses the face, as a fraction of the segment's
// length. It solves for the two barycentric weights and the distance with cross products. For the
// face (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-3), det is 1,
// both weights are 0.25, t is 1 and len is 4, so ratio is 0.25. On false, ratio is left untouched.
template <class MeshT, class TrackT>
bool BasicQuickGridFilter<MeshT, TrackT>::rayFaceRatio(const MeshT &mesh, std::uint64_t face, const Point3d &start,
                                                       const Point3d &end, double &ratio)
{
    const double eps = double(1e-10f);
    const double len = (end - start).norm();
    // A zero-length segment gets k = 0, which makes u and det zero, so the function returns false
    // below without dividing by zero.
    const double k = len > 0.0 ? 1.0 / len : 0.0;
    const Point3d u = (end - start) * k;
    std::uint64_t v[3];
    surfacemesh::faceCorners(mesh, face, v);
    const Point3d a = surfacemesh::position(mesh, v[0]);
    const Point3d e = surfacemesh::position(mesh, v[1]) - a;
    const Point3d f = surfacemesh::position(mesh, v[2]) - a;
    const Point3d p = u ^ f;
    const double det = e.dot(p);
    const Point3d s = start - a;
    const double wa = s.dot(p);
    const Point3d q = s ^ e;
    const double wb = u.dot(q);
    // wa and wb are still scaled by det, so they are compared with det instead of 1 and the
    // division waits until the face is known to be hit. The negative branch mirrors the signs, so
    // faces are hit from either side; a det near zero means a parallel segment or a degenerate
    // face.
    if (det > eps) {
        if (wa < 0 || wa > det || wb < 0 || wb > det || wa + wb > det)
            return false;
    } else if (det < -eps) {
        if (wa > 0 || wa < det || wb > 0 || wb < det || wa + wb < det)
            return false;
    } else {
        return false;
    }
    // u has unit length, so t is a distance along the segment and multiplying by k turns it into
    // 0..1.
    const double t = f.dot(q) / det;
    if (t < 0 || t > len)
        return false;
    ratio = t * k;
    return true;
}

template <class MeshT, class TrackT>
bool BasicQuickGridFilter<MeshT, TrackT>::intersect(const double start[3], const double end[3],
                                                    std::vector<SurfaceHit> &hits, bool asLine)
{
    const Point3d s = quickGridPoint(start), e = quickGridPoint(end);
    Point3d from = s, to = e;
    // A line search reaches 1000 units to both sides of start, whatever the length of the segment.
    // If start equals end, dir stays zero and the search shrinks to a point.
    if (asLine) {
        Point3d dir = e - s;
        const double len = dir.norm();
        if (len > 0.0)
            dir /= len;
        from = s - dir * 1000.0;
        to = s + dir * 1000.0;
    }
    SurfaceQuery *query = d->track->query();
    if (!query) {
        hits.clear();
        return false;
    }
    query->intersectSegment(from, to, hits);
    // The ratio is measured on the original segment, not on the lengthened line. With start
    // (0,0,0) and end (2,0,0), a line hit at x = 1 gets 0.5, while one at x = 5 gets 0 and a
    // squared distance of 25. So 0 can mean a hit at start or no ratio at all.
    for (SurfaceHit &hit : hits) {
        hit.ratio = 0;
        double r = 0;
        if (d->mesh && rayFaceRatio(*d->mesh, hit.face, s, e, r))
            hit.ratio = r;
        hit.distanceSquared = (hit.point - s).squaredNorm();
    }
    quickGridSortByDistance(hits);
    return !hits.empty();
}

template <class MeshT, class TrackT>
bool BasicQuickGridFilter<MeshT, TrackT>::intersectRay(const double origin[3], const double direction[3],
                                                       std::vector<SurfaceHit> &hits)
{
    const Point3d o = quickGridPoint(origin);
    SurfaceQuery *query = d->track->query();
    if (!query) {
        hits.clear();
        return false;
    }
    // The direction is not normalised, so the reach is 1000 times its length: (0,0,2) searches
    // 2000 units. No end point is given, hence ratio stays 0.
    query->intersectSegment(o, o + quickGridPoint(direction) * 1000.0, hits);
    for (SurfaceHit &hit : hits) {
        hit.ratio = 0;
        hit.distanceSquared = (hit.point - o).squaredNorm();
    }
    quickGridSortByDistance(hits);
    return !hits.empty();
}

// Recomputes ratio and distance for hits already collected, then sorts them by distance from
// reference, which need not be start. With a null mesh, start or end every ratio becomes 0, but
// reference is always read and must not be null.
template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::sortHits(MeshT *mesh, const double *start, const double *end,
                                                   std::vector<SurfaceHit> &hits, const double reference[3])
{
    const Point3d ref = quickGridPoint(reference);
    for (SurfaceHit &hit : hits) {
        hit.ratio = 0;
        double r = 0;
        if (mesh && start && end && rayFaceRatio(*mesh, hit.face, quickGridPoint(start), quickGridPoint(end), r))
            hit.ratio = r;
        hit.distanceSquared = (hit.point - ref).squaredNorm();
    }
    quickGridSortByDistance(hits);
}

// The index must not be negative, since the cast would turn -1 into a huge unsigned value. Face
// edits go straight to the track and leave the dirty flag alone.
template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::addFace(int face)
{
    d->track->addTriangle(std::uint64_t(face));
}

template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::removeFace(int face)
{
    d->track->removeTriangle(std::uint64_t(face));
}

template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::updateFace(int face)
{
    d->track->updateTriangle(std::uint64_t(face));
}

// Additions go first, and a face in both sets is only added, not updated a second time.
template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::updateFaces(const std::unordered_set<int> &added,
                                                      const std::unordered_set<int> &changed)
{
    for (int f : added)
        addFace(f);
    for (int f : changed)
        if (!added.count(f))
            updateFace(f);
}

template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::updateFaces(const std::unordered_set<int> &changed)
{
    for (int f : changed)
        updateFace(f);
}

template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::showGrid(core::Node *node)
{
    // The cast gives null for any other kind of broad phase, or for none, and nothing is drawn.
    auto *grid = dynamic_cast<BroadPhaseGrid *>(d->track->broadPhase());
    if (!node || !grid)
        return;
    const CellGrid &cells = grid->triangleGrid();
    // The two numbers are the sizes of the lower and upper corner arrays, not extents of the grid.
    qDebug("Count.Min=%d, Max=%d", int(cells.elementLowers().size()), int(cells.elementUppers().size()));
    const core::Color4<float> blue(0.0f, 0.0f, 1.0f, 1.0f);
    // Every slot, erased and degenerate ones too, so that the picture matches the grid's storage.
    for (std::uint64_t i = 0; i < cells.elementCount(); ++i) {
        const Point3d &lo = cells.elementLower(i);
        const Point3d &hi = cells.elementUpper(i);
        const core::Box3<float> box{core::Point3<float>{float(lo[0]), float(lo[1]), float(lo[2])},
                                    core::Point3<float>{float(hi[0]), float(hi[1]), float(hi[2])}};
        auto drawable = std::make_shared<core::BoundingBoxDrawable>(box);
        drawable->setColor(blue);
        drawable->setShowText(false);
        node->addDrawable(drawable, 1);
    }
}

// Tests each triangle against the edges that the broad phase finds near its box. Results are
// appended to out, which is not cleared here, and two crossing faces can give several entries, one
// for each edge and triangle that meet.
template <class MeshT, class TrackT>
void BasicQuickGridFilter<MeshT, TrackT>::findSelfIntersections(bool countDegenerate,
                                                                std::vector<EdgeTriangleHit> &out, bool trace)
{
    if (!d->mesh)
        return;
    typename QuickGridKinds<MeshT>::Assist assist(d->mesh, true, trace);
    if (!assist.updateBroadPhase())
        return;
    const NonDestructiveTriMesh &m = assist.connectivity();
    AssistPhase *phase = assist.assistPhase();
    std::vector<std::uint64_t> edges;
    for (std::uint64_t t = 0; t < m.triangleCount(); ++t) {
        // A triangle that repeats a vertex index has no area to cross and is skipped.
        const auto &c = m.triangles[t];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            continue;
        Point3d lo, hi;
        assist.triangleBox(t, lo, hi);
        edges.clear();
        phase->queryEdges(lo, hi, edges);
        for (std::uint64_t e : edges) {
            // An edge that shares a vertex with the triangle touches it by construction, so it
            // would be reported all over an intact mesh. Edges with equal ends are dropped as
            // well.
            const std::uint64_t g = m.edges[e][0], h = m.edges[e][1];
            if (g == h || g == c[0] || g == c[1] || g == c[2] || h == c[0] || h == c[1] || h == c[2])
                continue;
            const auto &x = assist.positions;
            if (ccd::segmentTriangleIntersect(x[g], x[h], x[c[0]], x[c[1]], x[c[2]], countDegenerate, assist.verbose))
                out.push_back({e, t, {g, h}, {c[0], c[1], c[2]}});
        }
    }
}

// The track stays owned by the filter; callers must not delete the pointer.
template <class MeshT, class TrackT>
TrackT *BasicQuickGridFilter<MeshT, TrackT>::surface() const
{
    return d->track.get();
}

// The member bodies live in this source file, so only the pairs instantiated here can be linked
// from elsewhere. Another mesh type needs its own line here and a QuickGridKinds specialisation.
template class BasicQuickGridFilter<core::Mesh, SurfaceTrack>;
template class BasicQuickGridFilter<core::CTriMesh, TriSurfaceTrack>;

QuickGridFilter::~QuickGridFilter() = default;
TriQuickGridFilter::~TriQuickGridFilter() = default;
