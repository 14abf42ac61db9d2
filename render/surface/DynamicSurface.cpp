/*
 * Keeps padded face boxes in a broad-phase grid and runs exact triangle tests on the faces that
 * grid returns. The constructor creates the grid, updateBroadPhase hands it the surface to fill
 * it, and the tracks then pass on single-face edits and log them. Segment queries gather
 * candidates by the segment's bounding box and test them one by one, while nearestTriangle goes
 * through a tree built on first use over the same grid. If collisionSafety is false at creation
 * there is no grid, and the queries find nothing.
 */
#include "surface/DynamicSurface.h"
#include "surface/BroadPhase.h"
#include "surface/CollisionTests.h"
#include "surface/NearestFaceTree.h"
#include "surface/SurfaceMeshAccess.h"
#include <algorithm>
#include <cmath>
#include <iostream>

using core::Point3d;

IDynamicSurface::~IDynamicSurface() = default;

// The mesh is borrowed: it is never deleted here and must outlive the surface. createBroadPhase
// begins by deleting the old broad phase and query, which works in a constructor because both
// pointers have null initialisers.
template <class MeshT>
BasicDynamicSurface<MeshT>::BasicDynamicSurface(MeshT *mesh, bool collisionSafety_, bool verbose_)
    : verbose(verbose_), collisionSafety(collisionSafety_), m_mesh(mesh)
{
    if (verbose)
        std::cout << "constructing dynamic surface Mesh" << std::endl;
    createBroadPhase();
    if (verbose)
        std::cout << "constructed dynamic surface Mesh" << std::endl;
}

// Has to be defined where NearestFaceTree is a complete type, because destroying m_nearestTree
// deletes one.
template <class MeshT>
BasicDynamicSurface<MeshT>::~BasicDynamicSurface()
{
    delete m_broadPhase;
    delete m_query;
}

// Starts again from an empty state, so pointers obtained earlier from broadPhase() or query()
// dangle afterwards, and updateBroadPhase is needed before the new grid can answer for the mesh.
template <class MeshT>
void BasicDynamicSurface<MeshT>::createBroadPhase()
{
    delete m_broadPhase;
    m_broadPhase = nullptr;
    delete m_query;
    m_query = nullptr;
    // The tree mirrors the grid just deleted, so it goes too; nearestTriangle builds a new one on
    // demand.
    m_nearestTree.reset();
    if (collisionSafety) {
        m_broadPhase = new BroadPhaseGrid;
        m_query = new SurfaceQuery(this, m_broadPhase);
    }
}

// Also false when there is no broad phase at all.
template <class MeshT>
bool BasicDynamicSurface<MeshT>::updateBroadPhase()
{
    return m_broadPhase && m_broadPhase->update(this);
}

template <class MeshT>
void BasicDynamicSurface<MeshT>::faceVertices(std::uint64_t face, std::uint64_t v[3]) const
{
    surfacemesh::faceCorners(*m_mesh, face, v);
}

template <class MeshT>
Point3d BasicDynamicSurface<MeshT>::vertexPosition(std::uint64_t v) const
{
    return surfacemesh::position(*m_mesh, v);
}

template <class MeshT>
void BasicDynamicSurface<MeshT>::triangleBox(std::uint64_t face, Point3d &lower, Point3d &upper) const
{
    const double e = proximityEpsilon;
    std::uint64_t v[3];
    faceVertices(face, v);
    // A face whose first two corners coincide gets an inverted box, lower 1e-4 above upper -1e-4,
    // and its positions are not read.
    if (v[0] == v[1]) {
        lower = Point3d(e, e, e);
        upper = Point3d(-e, -e, -e);
        return;
    }
    const Point3d a = vertexPosition(v[0]), b = vertexPosition(v[1]), c = vertexPosition(v[2]);
    // Corners at x = 1, 2 and 4 give the range 0.9999 to 4.0001. The padding keeps a face lying
    // flat in an axis plane from having a box of zero thickness.
    for (int k = 0; k < 3; ++k) {
        lower[k] = std::min({a[k], b[k], c[k]}) - e;
        upper[k] = std::max({a[k], b[k], c[k]}) + e;
    }
}

// The answer of the search that doubles a box from proximityEpsilon over the broad-phase grid,
// found through the nearest-face tree.
template <class MeshT>
double BasicDynamicSurface<MeshT>::nearestTriangle(const Point3d &p, std::uint64_t &face) const
{
    // The cast also yields null for a null m_broadPhase, so a missing grid and one of another kind
    // both report no face.
    auto *grid = dynamic_cast<BroadPhaseGrid *>(m_broadPhase);
    if (!grid) {
        face = kNoSurfaceFace;
        return 1e30;
    }
    // This const method writes the mutable tree and tie buffer, so calls on one surface must not
    // run at the same time.
    if (!m_nearestTree)
        m_nearestTree = std::make_unique<NearestFaceTree>();
    return m_nearestTree->nearestAsGrowing(
        grid->triangleGrid(), p, proximityEpsilon,
        [this, &p](std::uint64_t id, double &d) {
            std::uint64_t v[3];
            faceVertices(id, v);
            // Returning false drops a face with a repeated corner from the search before its
            // distance is computed.
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
                return false;
            ccd::pointTriangleDistance(p, vertexPosition(v[0]), vertexPosition(v[1]), vertexPosition(v[2]), d);
            return true;
        },
        m_nearestTies, face);
}

// The member definitions live in this source file, so a further mesh type needs its own
// instantiation here and an extern declaration in the header.
template class BasicDynamicSurface<core::Mesh>;
template class BasicDynamicSurface<core::CTriMesh>;

DynamicSurface::~DynamicSurface() = default;
TriDynamicSurface::~TriDynamicSurface() = default;

// The face must already be in the mesh, since its corners are read for the log and the box. The
// change is logged even without a broad phase.
template <class Base>
std::uint64_t BasicSurfaceTrack<Base>::addTriangle(std::uint64_t face)
{
    SurfaceChange change{0, face, {0, 0, 0}};
    this->faceVertices(face, change.vertices);
    if (this->collisionSafety && this->m_broadPhase) {
        Point3d lo, hi;
        this->triangleBox(face, lo, hi);
        this->m_broadPhase->addTriangle(face, lo, hi);
    }
    m_changes.push_back(change);
    return face;
}

// Does not read the mesh, so it can run after the face's corners are gone; the logged vertices are
// zeros for that reason.
template <class Base>
void BasicSurfaceTrack<Base>::removeTriangle(std::uint64_t face)
{
    if (this->collisionSafety && this->m_broadPhase)
        this->m_broadPhase->removeTriangle(face);
    m_changes.push_back({1, face, {0, 0, 0}});
}

// Logs the same kind as addTriangle but leaves the vertices zero, so a reader of the log has to
// fetch the corners from the mesh.
template <class Base>
void BasicSurfaceTrack<Base>::updateTriangle(std::uint64_t face)
{
    if (this->collisionSafety && this->m_broadPhase) {
        Point3d lo, hi;
        this->triangleBox(face, lo, hi);
        this->m_broadPhase->updateTriangle(face, lo, hi);
    }
    m_changes.push_back({0, face, {0, 0, 0}});
}

template class BasicSurfaceTrack<DynamicSurface>;
template class BasicSurfaceTrack<TriDynamicSurface>;

SurfaceTrack::~SurfaceTrack() = default;
TriSurfaceTrack::~TriSurfaceTrack() = default;

namespace {

struct SegmentCandidate
{
    std::uint64_t face;
    Point3d a, b, c; // the face's vertices in ascending index order
};

// The segment's box is not padded; the stored face boxes carry the margin.
template <class Surface>
void collectSegmentCandidates(const Surface &s, BroadPhase *broadPhase, const Point3d &start, const Point3d &end,
                              std::vector<SegmentCandidate> &out)
{
    Point3d lo, hi;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(start[k], end[k]);
        hi[k] = std::max(start[k], end[k]);
    }
    std::vector<std::uint64_t> faces;
    broadPhase->queryTriangles(lo, hi, faces);
    out.reserve(faces.size());
    for (std::uint64_t f : faces) {
        std::uint64_t v[3];
        s.faceVertices(f, v);
        // Fixes the order in which the hit weights come out, and gives two faces sharing an edge
        // the same relative order for its ends.
        std::sort(v, v + 3);
        out.push_back({f, s.vertexPosition(v[0]), s.vertexPosition(v[1]), s.vertexPosition(v[2])});
    }
}

// False when the surface is of neither kind.
bool segmentCandidates(IDynamicSurface *surface, BroadPhase *broadPhase, const Point3d &start, const Point3d &end,
                       std::vector<SegmentCandidate> &out)
{
    if (!broadPhase)
        return false;
    // IDynamicSurface has no mesh accessors, so the concrete kind must be found first. A null
    // surface fails both casts.
    if (auto *s = dynamic_cast<DynamicSurface *>(surface))
        collectSegmentCandidates(*s, broadPhase, start, end, out);
    else if (auto *t = dynamic_cast<TriDynamicSurface *>(surface))
        collectSegmentCandidates(*t, broadPhase, start, end, out);
    else
        return false;
    return true;
}

} // namespace

// Replaces the contents of hits, in candidate order rather than sorted along the segment. Without
// a broad phase it returns before the clear and leaves hits as it was.
void SurfaceQuery::intersectSegment(const Point3d &start, const Point3d &end, std::vector<SurfaceHit> &hits)
{
    std::vector<SegmentCandidate> candidates;
    if (!segmentCandidates(m_surface, m_broadPhase, start, end, candidates))
        return;
    hits.clear();
    hits.reserve(candidates.size());
    for (const SegmentCandidate &c : candidates) {
        double ws, we, wa, wb, wc;
        if (!ccd::segmentTriangleIntersect(start, end, c.a, c.b, c.c, false, false, ws, we, wa, wb, wc))
            continue;
        SurfaceHit hit;
        hit.face = std::uint32_t(c.face);
        hit.segmentWeights[0] = ws;
        hit.segmentWeights[1] = we;
        hit.faceWeights[0] = wa;
        hit.faceWeights[1] = wb;
        hit.faceWeights[2] = wc;
        hit.point = c.a * wa + c.b * wb + c.c * wc;
        hits.push_back(hit);
    }
}

// Counts degenerate contacts, which the other two queries leave out, so the number can exceed the
// hits they list. A segment through an edge shared by two faces can count once for each.
int SurfaceQuery::countSegmentHits(const Point3d &start, const Point3d &end)
{
    std::vector<SegmentCandidate> candidates;
    if (!segmentCandidates(m_surface, m_broadPhase, start, end, candidates))
        return 0;
    int n = 0;
    for (const SegmentCandidate &c : candidates)
        if (ccd::segmentTriangleIntersect(start, end, c.a, c.b, c.c, true, false))
            ++n;
    return n;
}

// Appends without clearing, keeping both vectors in step: parameters[i] belongs to faces[i]. A
// parameter of 0.25 lies a quarter of the way from start to end.
void SurfaceQuery::segmentHitParameters(const Point3d &start, const Point3d &end, std::vector<double> &parameters,
                                        std::vector<std::uint64_t> &faces)
{
    std::vector<SegmentCandidate> candidates;
    if (!segmentCandidates(m_surface, m_broadPhase, start, end, candidates))
        return;
    for (const SegmentCandidate &c : candidates) {
        double ws, we, wa, wb, wc;
        if (ccd::segmentTriangleIntersect(start, end, c.a, c.b, c.c, false, false, ws, we, wa, wb, wc)) {
            parameters.push_back(we);
            faces.push_back(c.face);
        }
    }
}
