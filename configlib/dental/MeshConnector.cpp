/*
 * Bridges two meshes with a tube of triangles, and separately subdivides a mesh with smoothing.
 * For the bridge, each mesh contributes the vertices that face the other one, and a
 * nearest-to-line search over these sets yields first the two anchors and then one rim point per
 * ring point. The ring lies midway between the anchors, and makeTube stitches rim, ring and rim
 * together by equal index. buildConnector stores its members only after every search has
 * succeeded, so a failed call leaves the previous results in place. SubDivideMesh uses none of
 * this: it rebuilds the given mesh in place and reads its face adjacency to do so.
 */
#include "dental/MeshConnector.h"
#include "dental/MeshRefine.h"
#include "mesh/Mesh.h"
#include "mesh/Pos.h"
#include "meshproc/MeshFilter.h"
#include <QDebug>
#include <cmath>

namespace core {

namespace {

using CnP = Point3<float>;

constexpr float kConnectorFarAway = 100000.0f;
constexpr int kConnectorDirtyMask = 55;
// Bounds the walk around a vertex, which would otherwise run forever on a closed fan that has no
// border edge.
constexpr int kConnectorBorderSteps = 5000;

CnP connectorCentre(Mesh *mesh)
{
    return MeshFilter::computeCenter(mesh, true);
}

void collectFacingOf(Mesh *mesh, const CnP &centre, const CnP &direction, MeshConnector::VertexSet &out)
{
    // Taking the smaller count keeps the index inside the vector should the two disagree.
    const int count = std::min(mesh->numVertex(), int(mesh->vert.size()));
    for (int i = 0; i < count; ++i) {
        const TVertex &v = mesh->vert[size_t(i)];
        // Zero passes both tests. With the centre at the origin and direction (1,0,0), a vertex at
        // (2,5,0) with normal (0,1,0) gives 2 and 0 and is kept, while one at (-1,0,0) gives -1
        // and is dropped.
        if ((v.P() - centre).dot(direction) < 0.0f || v.N().dot(direction) < 0.0f)
            continue;
        out.insert(i);
    }
}

// The other end of the border edge that the walk around v meets first; v itself when there
// is none within the step limit.
TVertex *connectorBorderNeighbour(face::Pos<TFace> &pos, TVertex *v)
{
    for (int step = 0; step < kConnectorBorderSteps; ++step) {
        if (pos.IsBorder())
            return pos.VFlip();
        // Cross the current edge into the next face, then turn to that face's other edge at v. The
        // pair keeps v fixed while the walk moves round its fan.
        pos.FlipF();
        pos.FlipE();
    }
    return v;
}

CnP connectorOldPoint(Mesh &mesh, TVertex &v)
{
    if (!v.hasVFAdjacency() || !v.VFp()) {
        qDebug("%s, VFp=NULL", "core::MeshConnector::SubDivideMesh");
        return v.P();
    }
    if (v.IsB()) {
        face::Pos<TFace> pos(v.VFp(), v.VFi(), &v);
        TVertex *b1 = connectorBorderNeighbour(pos, &v);
        // The first walk ended on a border edge. Turning to the other edge sends the second walk
        // the opposite way; without this it would stop at once on the same edge and b2 would equal
        // b1.
        pos.FlipE();
        TVertex *b2 = connectorBorderNeighbour(pos, &v);
        // The weights add up to 1. A vertex at the origin with border neighbours (1,0,0) and
        // (1,1,0) moves to (0.1, 0.05, 0).
        return v.P() * 0.9f + (b1->P() + b2->P()) * 0.05f;
    }
    std::vector<TVertex *> ring;
    const int degree = mesh.getRingVertex(&v, ring);
    if (degree <= 0)
        return v.P();
    CnP sum;
    for (TVertex *n : ring)
        sum += n->P();
    // Half the vertex plus half the ring's mean: a vertex at height 2 with four neighbours at
    // height 0 ends at height 1.
    return v.P() * 0.5f + sum * (0.5f / float(degree));
}

// The facing vertices nearest to the line between the centres; false when a set has none in reach.
bool connectorAnchors(Mesh *first, Mesh *second, const CnP &c1, const CnP &c2, const MeshConnector::VertexSet &set1,
                      const MeshConnector::VertexSet &set2, CnP &a1, CnP &a2)
{
    bool found1 = false, found2 = false;
    // Both calls search the same line, each from its own centre. The opposite directions make no
    // difference to the distances, because nearestToLine squares the part along the line.
    a1 = MeshConnector::nearestToLine(c1, (c2 - c1).normalized(), first, set1, &found1);
    a2 = MeshConnector::nearestToLine(c2, (c1 - c2).normalized(), second, set2, &found2);
    return found1 && found2;
}

} // namespace

MeshConnector::MeshConnector() = default;

bool MeshConnector::findAnchors(Mesh *first, Mesh *second, CnP &anchor1, CnP &anchor2)
{
    if (!first || !second)
        return false;
    return findAnchors(first, second, connectorCentre(first), connectorCentre(second), anchor1, anchor2);
}

bool MeshConnector::findAnchors(Mesh *first, Mesh *second, const CnP &centre1, const CnP &centre2, CnP &anchor1,
                                CnP &anchor2)
{
    if (!first || !second)
        return false;
    VertexSet set1, set2;
    collectFacingVertices(first, second, centre1, centre2, set1, set2);
    // Locals are needed because connectorAnchors writes its outputs even when one of the searches
    // fails.
    CnP a1, a2;
    if (!connectorAnchors(first, second, centre1, centre2, set1, set2, a1, a2)) {
        qDebug("MeshConnector::findAnchors, no vertex faces the other mesh");
        return false;
    }
    anchor1 = a1;
    anchor2 = a2;
    return true;
}

std::shared_ptr<Mesh> MeshConnector::buildConnector(Mesh *first, Mesh *second)
{
    if (!first || !second)
        return nullptr;
    const CnP c1 = connectorCentre(first), c2 = connectorCentre(second);
    VertexSet set1, set2;
    collectFacingVertices(first, second, c1, c2, set1, set2);
    const CnP d1 = (c2 - c1).normalized(), d2 = (c1 - c2).normalized();
    CnP a1, a2;
    if (!connectorAnchors(first, second, c1, c2, set1, set2, a1, a2)) {
        qDebug("MeshConnector::buildConnector, no vertex faces the other mesh");
        return nullptr;
    }
    Points ring, rim1, rim2;
    // The ring lies square to the line between the centres, not to the line between the anchors,
    // which may be tilted against it.
    makeRing((a1 + a2) * 0.5f, d1, m_segments, m_radius, ring);
    for (const CnP &r : ring) {
        bool near1 = false, near2 = false;
        // Looks from the ring point along the axis for the closest facing vertex. Entry i of each
        // rim belongs to ring point i, an order makeTube depends on. Two ring points may pick the
        // same vertex, so a rim can hold duplicates.
        rim1.push_back(nearestToLine(r, d1, first, set1, &near1));
        rim2.push_back(nearestToLine(r, d2, second, set2, &near2));
        if (!near1 || !near2) {
            qDebug("MeshConnector::buildConnector, a rim point has no vertex within reach");
            return nullptr;
        }
    }
    m_anchor1 = a1;
    m_anchor2 = a2;
    m_centre = (a1 + a2) * 0.5f;
    m_axis = d1;
    m_ring = ring;
    m_firstRim = rim1;
    m_secondRim = rim2;
    std::shared_ptr<Mesh> tube = makeTube(m_firstRim, m_ring, m_secondRim);
    // Refused on a non-manifold tube, which is then returned as it is.
    refineMesh(tube.get(), 3, 0, 0.03f, false, 2, 0, kConnectorDirtyMask, true);
    return tube;
}

void MeshConnector::collectFacingVertices(Mesh *first, Mesh *second, const CnP &centre1, const CnP &centre2,
                                          VertexSet &set1, VertexSet &set2)
{
    // Cleared before the null test, so a null mesh gives empty sets rather than the caller's old
    // contents.
    set1.clear();
    set2.clear();
    if (!first || !second)
        return;
    collectFacingOf(first, centre1, (centre2 - centre1).normalized(), set1);
    collectFacingOf(second, centre2, (centre1 - centre2).normalized(), set2);
}

CnP MeshConnector::nearestToLine(const CnP &point, const CnP &direction, Mesh *mesh, const VertexSet &vertices,
                                 bool *found)
{
    // The distance formula below holds only for a direction of length 1.
    const CnP d = direction.normalized();
    float best = kConnectorFarAway;
    int bestIndex = -1;
    if (mesh)
        for (int i : vertices) {
            if (i < 0 || size_t(i) >= mesh->vert.size())
                continue;
            const CnP q = mesh->vert[size_t(i)].P() - point;
            const float along = q.dot(d);
            // Pythagoras: for q = (3,4,0) and d = (1,0,0), 25 - 9 leaves 16 and the distance is 4.
            // Rounding can push the difference just below zero for a vertex on the line, and the
            // clamp keeps the square root from returning NaN.
            const float distance = std::sqrt(std::max(0.0f, q.squaredNorm() - along * along));
            if (distance < best) {
                best = distance;
                bestIndex = i;
            }
        }
    if (found)
        *found = bestIndex >= 0;
    return bestIndex >= 0 ? mesh->vert[size_t(bestIndex)].P() : CnP();
}

void MeshConnector::makeRing(const CnP &centre, const CnP &axis, int count, float radius, Points &ring)
{
    ring.clear();
    const CnP &a = axis;
    CnP u = a[0] < 0.1f ? CnP(a[1] - a[2], a[2] - a[0], a[0] - a[1]) : CnP(a[1] * a[2], a[2] * a[0], -2.0f * a[0] * a[1]);
    u.normalize();
    const CnP w = (a ^ u).normalized();
    for (int i = 0; i < count; ++i) {
        // Six points lie 60 degrees apart. The starting point is not repeated at the end, since
        // makeTube closes the loop itself. A count of zero never reaches this division and leaves
        // the ring empty.
        const float theta = (6.2831855f / float(count)) * float(i);
        ring.push_back(centre + (u * std::cos(theta) + w * std::sin(theta)) * radius);
    }
}

std::shared_ptr<Mesh> MeshConnector::makeTube(const Points &firstRim, const Points &ring, const Points &secondRim)
{
    auto tube = std::make_shared<Mesh>();
    const int n = int(ring.size());
    // Empty or unequal rings give a mesh without faces, not a null pointer.
    if (n == 0 || firstRim.size() != ring.size() || secondRim.size() != ring.size())
        return tube;
    Points points(firstRim);
    points.insert(points.end(), ring.begin(), ring.end());
    points.insert(points.end(), secondRim.begin(), secondRim.end());
    std::vector<int> corners;
    corners.reserve(size_t(12 * n));
    for (int i = 0; i < n; ++i) {
        // The first segment pairs with the last point, which closes the tube around its axis.
        const int p = i == 0 ? n - 1 : i - 1;
        // Indices follow the order in which the points were joined: first rim, ring, second rim.
        // For n = 6 and i = 0 they are ai 0, ap 5, bi 6, bp 11, ci 12, cp 17.
        const int ai = i, ap = p, bi = n + i, bp = n + p, ci = 2 * n + i, cp = 2 * n + p;
        // Four triangles per segment, here (0,5,6), (11,6,5), (6,11,12) and (17,12,11). Neighbours
        // run along their shared edge in opposite directions, so the winding stays consistent;
        // keep that when reordering corners.
        for (int c : {ai, ap, bi, bp, bi, ap, bi, bp, ci, cp, ci, bp})
            corners.push_back(c);
    }
    tube->addVertex(points);
    tube->addFace(corners);
    tube->dirtyMesh(kConnectorDirtyMask);
    return tube;
}

void MeshConnector::SubDivideMesh(Mesh *mesh, int passes)
{
    if (!mesh)
        return;
    for (int pass = 0; pass < passes; ++pass) {
        Points points;
        points.reserve(mesh->vert.size() + mesh->face.size() * 2);
        // One point for each stored vertex, in order, so old vertex indices remain valid in the
        // new mesh and edge points follow after them. All are computed before the mesh is cleared,
        // so smoothing reads only the old positions.
        for (TVertex &v : mesh->vert)
            points.push_back(connectorOldPoint(*mesh, v));

        // Three edge-point slots per face, shared with the face across each edge.
        const size_t faceCount = mesh->face.size();
        std::vector<int> edgePoint(faceCount * 3, -1);
        for (size_t t = 0; t < faceCount; ++t) {
            TFace &f = mesh->face[t];
            if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
                continue;
            for (int i = 0; i < 3; ++i) {
                // The face across this edge has already made the point. Reusing it keeps the two
                // faces joined.
                if (edgePoint[3 * t + size_t(i)] >= 0)
                    continue;
                // Without face adjacency the face counts as its own neighbour. Each of its edges
                // then gets a plain midpoint that is shared with no other face.
                TFace *across = f.hasFFAdjacency() ? f.FFp(i) : &f;
                const int acrossEdge = f.hasFFAdjacency() ? f.FFi(i) : i;
                const CnP &a = f.P(i), &b = f.P((i + 1) % 3);
                CnP e = (a + b) * 0.5f;
                // The weights 3/8, 3/8, 1/8 and 1/8 add up to 1. With the edge at height 0 and
                // opposite corners at 8 and 0, the point lands at height 1.
                if (across && across != &f)
                    e = (a + b) * 0.375f + (f.P((i + 2) % 3) + across->P((acrossEdge + 2) % 3)) * 0.125f;
                const int index = int(points.size());
                points.push_back(e);
                edgePoint[3 * t + size_t(i)] = index;
                if (across && across != &f)
                    edgePoint[3 * across->Index() + size_t(acrossEdge)] = index;
            }
        }

        std::vector<int> corners;
        corners.reserve(faceCount * 12);
        for (size_t t = 0; t < faceCount; ++t) {
            const TFace &f = mesh->face[t];
            if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
                continue;
            const int v0 = int(f.V(0)->Index()), v1 = int(f.V(1)->Index()), v2 = int(f.V(2)->Index());
            const int e0 = edgePoint[3 * t], e1 = edgePoint[3 * t + 1], e2 = edgePoint[3 * t + 2];
            // One triangle at each old corner and one in the middle. Point e0 lies between v0 and
            // v1, e1 between v1 and v2, e2 between v2 and v0, and all four keep the winding of the
            // old face.
            for (int c : {e0, v1, e1, e1, v2, e2, e2, v0, e0, e0, e1, e2})
                corners.push_back(c);
        }
        // Clearing must wait until here, because the loops above still read faces and vertices of
        // the old mesh.
        mesh->Clear();
        mesh->addVertex(points);
        mesh->addFace(corners);
        mesh->dirtyMesh(kConnectorDirtyMask);
        m_passFaces.clear();
        m_passVertices.clear();
    }
}

} // namespace core
