/*
 * Holds its own copy of a triangle mesh and answers box and nearest-triangle questions about it.
 * Construction copies positions and triangles, derives the connectivity and, with collision
 * safety, creates an assist phase whose grids are still empty. updateBroadPhase then fills the
 * three grids from the padded boxes that the surface computes. After a vertex moves, updateVertex
 * refreshes the boxes around it, and nearestTriangle works on the triangle grid as it then stands.
 */
#include "surface/AssistSurface.h"
#include "surface/CollisionTests.h"
#include "surface/NearestFaceTree.h"
#include "surface/SurfaceMeshAccess.h"
#include <QDebug>
#include <algorithm>
#include <cmath>

using core::Point3d;

AssistPhase::~AssistPhase() = default;
IAssistSurface::~IAssistSurface() = default;

// ---- the grid ----

AssistGrid::~AssistGrid() = default;

namespace {

// Numbers the elements from 0 to n - 1, so a grid id is the element's index in the surface. With n
// of 0 the build clears the grid and still returns true.
template <class Box>
bool buildAssistKind(CellGrid &grid, std::uint64_t n, Box box, double cellSize, double clearance)
{
    std::vector<std::uint64_t> ids(n);
    std::vector<Point3d> lowers(n), uppers(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        ids[i] = i;
        box(i, lowers[i], uppers[i]);
    }
    return grid.build(ids, lowers, uppers, cellSize, clearance);
}

} // namespace

// One cell size, the mean edge length, serves all three grids. A null surface, or one that is not
// a BasicAssistSurface, returns false with the grids untouched.
bool AssistGrid::update(IAssistSurface *surface)
{
    auto *s = dynamic_cast<BasicAssistSurface *>(surface);
    if (!s)
        return false;
    const NonDestructiveTriMesh &m = s->connectivity();
    double sum = 0.0;
    for (const auto &e : m.edges)
        if (e[0] != e[1])
            sum += (s->positions[e[1]] - s->positions[e[0]]).norm();
    // Edges with equal ends add no length but still count in the divisor: lengths 1 and 2 plus one
    // such edge give 3 / 3 = 1. With no edges this is 0 / 0, a NaN that the next test turns away.
    const double c = sum / double(m.edges.size());
    if (!std::isfinite(c) || !(c > 0.0)) {
        // No edge of any length: nothing to size the cells by.
        vertexGrid.clear();
        edgeGrid.clear();
        triangleGrid.clear();
        return false;
    }
    const double eps = s->proximityEpsilon;
    bool ok = buildAssistKind(
        vertexGrid, s->positions.size(), [s](std::uint64_t i, Point3d &lo, Point3d &hi) { s->vertexBox(i, lo, hi); },
        c, eps);
    // The build stands left of && so that it runs even when the one before it failed; with ok
    // first, the later grids would keep their old content.
    ok = buildAssistKind(
             edgeGrid, m.edgeCount(), [s](std::uint64_t i, Point3d &lo, Point3d &hi) { s->edgeBox(i, lo, hi); }, c,
             eps) &&
         ok;
    ok = buildAssistKind(
             triangleGrid, m.triangleCount(),
             [s](std::uint64_t i, Point3d &lo, Point3d &hi) { s->triangleBox(i, lo, hi); }, c, eps) &&
         ok;
    return ok;
}

// Inserting does not take out an entry the id already has: its old cells go on listing it until it
// is erased. For an element already in the grid, use the update calls.
void AssistGrid::addVertex(std::uint64_t id, const Point3d &lo, const Point3d &hi) { vertexGrid.insert(id, lo, hi); }
void AssistGrid::addEdge(std::uint64_t id, const Point3d &lo, const Point3d &hi) { edgeGrid.insert(id, lo, hi); }
void AssistGrid::addTriangle(std::uint64_t id, const Point3d &lo, const Point3d &hi)
{
    triangleGrid.insert(id, lo, hi);
}
// Erases the id before inserting it, which also works for an id the grid has not seen.
void AssistGrid::updateVertex(std::uint64_t id, const Point3d &lo, const Point3d &hi)
{
    vertexGrid.reinsert(id, lo, hi);
}
void AssistGrid::updateEdge(std::uint64_t id, const Point3d &lo, const Point3d &hi) { edgeGrid.reinsert(id, lo, hi); }
void AssistGrid::updateTriangle(std::uint64_t id, const Point3d &lo, const Point3d &hi)
{
    triangleGrid.reinsert(id, lo, hi);
}
void AssistGrid::removeVertex(std::uint64_t id) { vertexGrid.erase(id); }
void AssistGrid::removeEdge(std::uint64_t id) { edgeGrid.erase(id); }
void AssistGrid::removeTriangle(std::uint64_t id) { triangleGrid.erase(id); }
// Reads the box stored in the grid. It is not recomputed from the positions, so after a move it is
// out of date until updateVertex has run.
void AssistGrid::getVertexBox(std::uint64_t id, Point3d &lo, Point3d &hi) const
{
    lo = vertexGrid.elementLower(id);
    hi = vertexGrid.elementUpper(id);
}
void AssistGrid::getEdgeBox(std::uint64_t id, Point3d &lo, Point3d &hi) const
{
    lo = edgeGrid.elementLower(id);
    hi = edgeGrid.elementUpper(id);
}
void AssistGrid::getTriangleBox(std::uint64_t id, Point3d &lo, Point3d &hi) const
{
    lo = triangleGrid.elementLower(id);
    hi = triangleGrid.elementUpper(id);
}
// Not const, because the grid stamps the elements it meets during a query. Results are appended to
// out, which is not emptied first.
void AssistGrid::queryVertices(const Point3d &lo, const Point3d &hi, std::vector<std::uint64_t> &out)
{
    vertexGrid.query(lo, hi, out);
}
void AssistGrid::queryEdges(const Point3d &lo, const Point3d &hi, std::vector<std::uint64_t> &out)
{
    edgeGrid.query(lo, hi, out);
}
void AssistGrid::queryTriangles(const Point3d &lo, const Point3d &hi, std::vector<std::uint64_t> &out)
{
    triangleGrid.query(lo, hi, out);
}

// ---- the surfaces ----

BasicAssistSurface::BasicAssistSurface(const std::vector<Point3d> &positions_, const std::vector<Triangle> &triangles,
                                       bool collisionSafety_, bool verbose_)
    : verbose(verbose_), collisionSafety(collisionSafety_), positions(positions_)
{
    setUp(triangles, "");
}

// The copy comes by value so that its positions can be moved in; its triangles are still whole
// when setUp reads them.
BasicAssistSurface::BasicAssistSurface(MeshCopy copy, bool collisionSafety_, bool verbose_)
    : verbose(verbose_), collisionSafety(collisionSafety_), positions(std::move(copy.positions))
{
    setUp(copy.triangles, " Mesh");
}

// Called from the constructor bodies, when positions is already filled, since the vertex count is
// taken from it before the triangles are assigned.
void BasicAssistSurface::setUp(const std::vector<Triangle> &triangles, const char *what)
{
    if (verbose)
        qDebug().noquote() << QStringLiteral("constructing dynamic surface") + QLatin1String(what);
    m_connectivity = std::make_shared<NonDestructiveTriMesh>();
    m_connectivity->resizeVertices(positions.size());
    m_connectivity->assignTriangles(triangles);
    // The new grids hold nothing until updateBroadPhase is called.
    if (collisionSafety)
        m_assistPhase = new AssistGrid;
    if (verbose)
        qDebug().noquote() << QStringLiteral("constructed dynamic surface") + QLatin1String(what);
}

BasicAssistSurface::~BasicAssistSurface()
{
    // This object owns the assist phase, and the class cannot be copied, so it is deleted once.
    // Without collision safety the pointer is null, which delete accepts.
    delete m_assistPhase;
}

bool BasicAssistSurface::updateBroadPhase()
{
    return m_assistPhase && m_assistPhase->update(this);
}

namespace {

// Lower lies above upper on each axis, for example 1e-4 against -1e-4. CellGrid's build recognises
// such a box on x and enters it in no cell.
void assistEmptyBox(double e, Point3d &lo, Point3d &hi)
{
    lo = Point3d(e, e, e);
    hi = Point3d(-e, -e, -e);
}

// Starts at the first corner, widens to take in the others, then pads each side by e. An edge from
// x = 1 to x = 3 with e = 1e-4 covers 0.9999 to 3.0001 on x.
template <size_t N>
void assistPaddedBox(const std::vector<Point3d> &positions, const std::array<std::uint64_t, N> &ids, double e,
                     Point3d &lo, Point3d &hi)
{
    lo = hi = positions[ids[0]];
    for (size_t i = 1; i < N; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], positions[ids[i]][k]);
            hi[k] = std::max(hi[k], positions[ids[i]][k]);
        }
    lo -= Point3d(e, e, e);
    hi += Point3d(e, e, e);
}

} // namespace

void BasicAssistSurface::vertexBox(std::uint64_t v, Point3d &lo, Point3d &hi) const
{
    // A vertex beyond the connectivity's list, like one without triangles, has no place.
    if (v >= m_connectivity->vertexCount() || m_connectivity->vertexTriangles[v].empty() || v >= positions.size()) {
        assistEmptyBox(proximityEpsilon, lo, hi);
        return;
    }
    assistPaddedBox(positions, std::array<std::uint64_t, 1>{v}, proximityEpsilon, lo, hi);
}

namespace {

// An edge or triangle whose first two indices are equal (removed or degenerate) has no place.
template <size_t N>
void assistElementBox(const std::vector<Point3d> &positions, const std::array<std::uint64_t, N> &ids, double e,
                      Point3d &lo, Point3d &hi)
{
    if (ids[0] == ids[1])
        assistEmptyBox(e, lo, hi);
    else
        assistPaddedBox(positions, ids, e, lo, hi);
}

} // namespace

void BasicAssistSurface::edgeBox(std::uint64_t e, Point3d &lo, Point3d &hi) const
{
    assistElementBox(positions, m_connectivity->edges[e], proximityEpsilon, lo, hi);
}

void BasicAssistSurface::triangleBox(std::uint64_t t, Point3d &lo, Point3d &hi) const
{
    assistElementBox(positions, m_connectivity->triangles[t], proximityEpsilon, lo, hi);
}

// Although const, it creates the tree on the first call and reuses the tie list, so calls on one
// surface must not overlap. The boxes in the triangle grid have to match the current positions.
double BasicAssistSurface::nearestTriangle(const Point3d &p, std::uint64_t &triangle) const
{
    auto *grid = dynamic_cast<AssistGrid *>(m_assistPhase);
    if (!grid) {
        triangle = std::numeric_limits<std::uint64_t>::max();
        return 1e30;
    }
    if (!m_nearestTree)
        m_nearestTree = std::make_unique<NearestFaceTree>();
    return m_nearestTree->nearestAsGrowing(
        grid->triangleGrid, p, proximityEpsilon,
        [this, &p](std::uint64_t id, double &d) {
            const auto &c = m_connectivity->triangles[id];
            // Returning false passes over the triangle. All three pairs are compared here, while
            // triangleBox looks only at the first pair.
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
                return false;
            ccd::pointTriangleDistance(p, positions[c[0]], positions[c[1]], positions[c[2]], d);
            return true;
        },
        m_nearestTies, triangle);
}

// Call it after writing the new position: the boxes of the vertex and of the triangles and edges
// around it are computed afresh and entered again. It needs an assist phase. Returns the number of
// edges at the vertex, or 0 for one beyond the connectivity.
std::uint64_t BasicAssistSurface::updateVertex(std::uint64_t v)
{
    Point3d lo, hi;
    vertexBox(v, lo, hi);
    m_assistPhase->updateVertex(v, lo, hi);
    if (v >= m_connectivity->vertexCount())
        return 0;
    for (std::uint64_t t : m_connectivity->vertexTriangles[v]) {
        triangleBox(t, lo, hi);
        m_assistPhase->updateTriangle(t, lo, hi);
    }
    for (std::uint64_t e : m_connectivity->vertexEdges[v]) {
        edgeBox(e, lo, hi);
        m_assistPhase->updateEdge(e, lo, hi);
    }
    return m_connectivity->vertexEdges[v].size();
}

namespace {

// Goes by slots, so vertex v and face f keep their mesh numbers in the surface.
template <class MeshT>
void copyAssistMesh(const MeshT &mesh, std::vector<Point3d> &positions,
                    std::vector<BasicAssistSurface::Triangle> &triangles)
{
    const std::uint64_t nv = surfacemesh::vertexSlots(mesh), nf = surfacemesh::faceSlots(mesh);
    positions.reserve(nv);
    for (std::uint64_t v = 0; v < nv; ++v)
        positions.push_back(surfacemesh::position(mesh, v));
    triangles.resize(nf);
    for (std::uint64_t f = 0; f < nf; ++f)
        surfacemesh::faceCorners(mesh, f, triangles[f].data());
}

// A null mesh gives an empty copy, and so a surface without vertices or triangles.
template <class MeshT>
BasicAssistSurface::MeshCopy assistCopyOf(const MeshT *mesh)
{
    BasicAssistSurface::MeshCopy copy;
    if (mesh)
        copyAssistMesh(*mesh, copy.positions, copy.triangles);
    return copy;
}

} // namespace

// The mesh is read only during construction; later changes to it do not reach this surface.
AssistSurface::AssistSurface(core::Mesh *mesh, bool collisionSafety, bool verbose)
    : BasicAssistSurface(assistCopyOf(mesh), collisionSafety, verbose)
{
}
AssistSurface::~AssistSurface() = default;

TriAssistSurface::TriAssistSurface(core::CTriMesh *mesh, bool collisionSafety, bool verbose)
    : BasicAssistSurface(assistCopyOf(mesh), collisionSafety, verbose)
{
}
TriAssistSurface::~TriAssistSurface() = default;
