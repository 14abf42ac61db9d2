/*
 * Keeps the triangle boxes of a dynamic surface in one CellGrid for overlap queries. update finds
 * the concrete surface type and rebuilds the grid from its faces, with the mean edge length as
 * cell size. The other calls hand single triangles, named by face index, on to that grid, so a
 * moved triangle needs only updateTriangle.
 */
#include "surface/BroadPhase.h"
#include "surface/DynamicSurface.h"
#include "surface/SurfaceMeshAccess.h"
#include <QtGlobal>
#include <cmath>
#include <utility>

using core::Point3d;

BroadPhase::~BroadPhase() = default;

BroadPhaseGrid::~BroadPhaseGrid()
{
    m_triangleGrid.clear();
}

namespace {

template <class Surface>
bool fillBroadPhaseGrid(Surface &surface, CellGrid &grid)
{
    auto &mesh = *surface.mesh();
    const double c = surfacemesh::averageEdge(mesh);
    // Written as !(c > 0.0) so that a NaN is caught too. The grid has not been touched yet and
    // keeps its former boxes.
    if (!(c > 0.0) || !std::isfinite(c)) {
        qWarning("Mesh: %s, AverEdgeLength is Nan", mesh.getName().toLatin1().constData());
        return false;
    }
    const std::uint64_t n = surfacemesh::faceCount(mesh);
    std::vector<std::uint64_t> ids(n);
    std::vector<Point3d> lowers(n), uppers(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        surface.triangleBox(i, lowers[i], uppers[i]);
        ids[i] = i;
    }
    // As ids[i] is i, the grid can take over the moved box vectors instead of copying them.
    return grid.build(std::move(ids), std::move(lowers), std::move(uppers), c, surface.proximityEpsilon);
}

} // namespace

bool BroadPhaseGrid::update(IDynamicSurface *surface)
{
    if (auto *s = dynamic_cast<DynamicSurface *>(surface))
        return fillBroadPhaseGrid(*s, m_triangleGrid);
    if (auto *t = dynamic_cast<TriDynamicSurface *>(surface))
        return fillBroadPhaseGrid(*t, m_triangleGrid);
    return false;
}

void BroadPhaseGrid::addTriangle(std::uint64_t t, const Point3d &lower, const Point3d &upper)
{
    m_triangleGrid.insert(t, lower, upper);
}

void BroadPhaseGrid::updateTriangle(std::uint64_t t, const Point3d &lower, const Point3d &upper)
{
    m_triangleGrid.reinsert(t, lower, upper);
}

void BroadPhaseGrid::removeTriangle(std::uint64_t t)
{
    m_triangleGrid.erase(t);
}

void BroadPhaseGrid::getTriangleBox(std::uint64_t t, Point3d &lower, Point3d &upper) const
{
    lower = m_triangleGrid.elementLower(t);
    upper = m_triangleGrid.elementUpper(t);
}

void BroadPhaseGrid::queryTriangles(const Point3d &lower, const Point3d &upper, std::vector<std::uint64_t> &out)
{
    m_triangleGrid.query(lower, upper, out);
}
