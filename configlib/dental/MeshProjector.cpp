/*
 * Projects points onto an editable mesh or a CTriMesh and reports the face index that was hit. A
 * nearest-vertex search proposes a few vertices, the point is dropped squarely onto the planes of
 * the faces around them, and a foot counts if it lies inside its triangle. If no face qualifies,
 * the nearest vertex serves as the result. projectNear first walks outward from an earlier hit and
 * turns to the search only when that finds nothing. The search index is made when the target is
 * set and projecting does not refresh it, so call rebuildSearch after changing the target's
 * vertices.
 */
#include "dental/MeshProjector.h"
#include "dental/AnnSearch.h"
#include "dental/MeshKinds.h"
#include "dental/SmartAnn.h"
#include <QDebug>
#include <set>

namespace core {

namespace {
// Vertices requested per search. The faces around these are the only ones tested, so a larger
// number widens the reach and costs more time.
constexpr int kCandidates = 8;
constexpr float kFar = 1e11f;
constexpr int kRingDepth = 3;

using P = Point3<float>;

P normalised(const P &p)
{
    const float n = p.norm();
    // A zero vector comes back unchanged instead of being divided by zero.
    return n > 0 ? p * (1.0f / n) : p;
}

P cross(const P &a, const P &b)
{
    return P(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

std::vector<P> cornersOf(const TFace *f)
{
    // Reads all three corners unchecked, so test the face with liveFace first.
    return {f->V(0)->P(), f->V(1)->P(), f->V(2)->P()};
}

bool liveFace(const TFace *f)
{
    return f && !f->IsD() && f->V(0) && f->V(1) && f->V(2);
}

TFace *firstFaceOf(TVertex *v)
{
    return v && v->hasVFAdjacency() ? v->VFp() : nullptr;
}
} // namespace

// At most one of mesh and triMesh is set, and both are views of target. When annSearch is present,
// nearest() prefers it to smartAnn.
struct MeshProjector::PImpl
{
    // Not owned: the caller must keep the drawable alive while it is the target.
    Drawable *target = nullptr;
    Mesh *mesh = nullptr;
    CTriMesh *triMesh = nullptr;
    std::shared_ptr<AnnSearch> annSearch;
    std::shared_ptr<SmartAnn> smartAnn;
    int lastVertex = -1;
    int lastFace = -1;

    bool valid() const
    {
        return (mesh && mesh->isValid()) || (triMesh && triMesh->isValid());
    }

    // The result is empty when there is no search, and the callers handle that as nothing found.
    std::vector<int> nearest(const P &point) const
    {
        std::vector<int> indices;
        std::vector<float> distances;
        if (annSearch)
            annSearch->search(point, kCandidates, indices, distances);
        else if (smartAnn)
            smartAnn->search(point, kCandidates, indices, distances);
        return indices;
    }

    // Needs mesh to be set. Indices that are out of range or point to a deleted vertex give null,
    // so the callers can simply skip them.
    TVertex *vertexAt(int index) const
    {
        auto &vertices = mesh->getVertexList();
        if (index < 0 || size_t(index) >= vertices.size() || vertices[size_t(index)].IsD())
            return nullptr;
        return &vertices[size_t(index)];
    }

    // Faces incident to the candidate vertices, as a bit set over face indices.
    std::vector<bool> markedFaces(const std::vector<int> &vertices) const
    {
        std::vector<bool> marked(mesh->getFaceList().size(), false);
        std::vector<TFace *> ring;
        for (int index : vertices) {
            TVertex *v = vertexAt(index);
            if (!v || !firstFaceOf(v))
                continue;
            mesh->getRingFace(v, ring);
            for (TFace *f : ring)
                if (f->Index() < marked.size())
                    marked[f->Index()] = true;
        }
        return marked;
    }

    int projectMesh(const P &point, P &out);
    int projectTriMesh(const P &point, P &out);
    int projectWithPos(const P &point, P &out, face::Pos2 &pos, bool &onVertex);
    int ringWalk(const P &point, P &out, face::Pos2 &start, int depth);
};

int MeshProjector::PImpl::projectMesh(const P &point, P &out)
{
    const std::vector<int> near = nearest(point);
    // Neighbouring vertices share faces, and the set makes sure each face is tested once.
    std::set<size_t> candidates; // ascending face index
    std::vector<TFace *> ring;
    for (int index : near) {
        TVertex *v = vertexAt(index);
        if (!v || !firstFaceOf(v))
            continue;
        mesh->getRingFace(v, ring);
        for (TFace *f : ring)
            candidates.insert(f->Index());
    }
    auto &faces = mesh->getFaceList();
    float best = kFar;
    int bestFace = -1;
    P bestFoot;
    for (size_t index : candidates) {
        TFace *f = &faces[index];
        if (!liveFace(f))
            continue;
        P foot;
        float distance = 0;
        // The strict comparison together with the ascending order lets the lowest face index win a
        // tie.
        if (projectToFace(point, cornersOf(f), foot, distance) && distance < best) {
            best = distance;
            bestFace = int(index);
            bestFoot = foot;
        }
    }
    if (bestFace >= 0) {
        out = bestFoot;
        lastFace = bestFace;
        return bestFace;
    }
    // No face had the foot inside it, as can happen beyond a border or above a sharp edge, so the
    // first search result is used instead.
    if (near.empty())
        return -1;
    TVertex *v = vertexAt(near.front());
    if (!v)
        return -1;
    out = v->P();
    lastVertex = near.front();
    TFace *f = firstFaceOf(v);
    // A vertex without faces returns -1 although out and lastVertex have been set, so -1 alone
    // does not mean that out is unchanged.
    return f ? int(f->Index()) : -1;
}

int MeshProjector::PImpl::projectTriMesh(const P &point, P &out)
{
    const TriMeshF &m = *triMesh->getTriMesh();
    const std::vector<int> near = nearest(point);
    std::vector<bool> marked(m.n_faces(), false);
    for (int index : near) {
        if (index < 0 || size_t(index) >= m.n_vertices())
            continue;
        for (auto f : m.vf_range(OpenMesh::VertexHandle(index)))
            marked[size_t(f.idx())] = true;
    }
    float best = kFar;
    int bestFace = -1;
    P bestFoot;
    std::vector<P> triangle;
    for (size_t index = 0; index < marked.size(); ++index) {
        if (!marked[index])
            continue;
        const OpenMesh::FaceHandle fh{int(index)};
        // OpenMesh keeps face status only on request, so its presence must be checked before it is
        // read.
        if (m.has_face_status() && m.status(fh).deleted())
            continue;
        // The vector is reused for each face. Without clearing, the second face would arrive with
        // six corners and projectToFace would refuse it.
        triangle.clear();
        for (auto v : m.fv_range(fh)) {
            const auto &p = m.point(v);
            triangle.emplace_back(p[0], p[1], p[2]);
        }
        P foot;
        float distance = 0;
        if (projectToFace(point, triangle, foot, distance) && distance < best) {
            best = distance;
            bestFace = int(index);
            bestFoot = foot;
        }
    }
    if (bestFace >= 0) {
        out = bestFoot;
        lastFace = bestFace;
        return bestFace;
    }
    if (near.empty() || near.front() < 0 || size_t(near.front()) >= m.n_vertices())
        return -1;
    const OpenMesh::VertexHandle vh(near.front());
    const auto &p = m.point(vh);
    out = P(p[0], p[1], p[2]);
    lastVertex = near.front();
    // Takes whichever incident face comes first. For an isolated vertex the loop body does not run
    // and -1 follows.
    for (auto f : m.vf_range(vh))
        return f.idx();
    return -1;
}

int MeshProjector::PImpl::projectWithPos(const P &point, P &out, face::Pos2 &pos, bool &onVertex)
{
    lastVertex = lastFace = -1;
    if (!mesh || !mesh->isValid())
        return -1;
    const std::vector<int> near = nearest(point);
    const std::vector<bool> marked = markedFaces(near);
    auto &faces = mesh->getFaceList();
    // Faces are tried only when pos arrives null. A pos that is already set leads straight to the
    // nearest vertex below, which is where projectNear ends after a walk without a hit.
    if (!(!pos.IsNull() || faces.empty())) {
        for (size_t index = 0; index < marked.size(); ++index) {
            TFace *f = &faces[index];
            if (!marked[index] || !liveFace(f))
                continue;
            P foot;
            float distance = 0;
            // The first face under the point, not the nearest one.
            if (projectToFace(point, cornersOf(f), foot, distance) && distance < kFar) {
                pos = face::Pos2(f, 0, f->V(0));
                out = foot;
                lastFace = int(index);
                return lastFace;
            }
        }
    }
    TVertex *v = near.empty() ? nullptr : vertexAt(near.front());
    if (!v)
        return -1;
    out = v->P();
    lastVertex = near.front();
    TFace *f = firstFaceOf(v);
    if (!f)
        return -1;
    // Set here and not cleared on the other paths, so pass it in as false to tell a vertex hit
    // from a face hit.
    onVertex = true;
    int edge = 0;
    // Edge i starts at corner i, so the corner number of v also names an edge that touches v, as
    // the position requires.
    for (int i = 0; i < 3; ++i)
        if (f->V(i) == v)
            edge = i;
    pos = face::Pos2(f, edge, v);
    return int(f->Index());
}

// Depth-first search over the faces around start's vertex. Each face is tested, then the ring
// around the vertex at the far end of the current edge is searched before moving on. Faces can be
// visited repeatedly, so depth is costly: with six faces per vertex, depth 3 can take 6 + 36 + 216
// + 1296 = 1554 tests.
int MeshProjector::PImpl::ringWalk(const P &point, P &out, face::Pos2 &start, int depth)
{
    // The walk uses a copy, so start changes only on a hit.
    face::Pos2 p = start;
    if (p.IsNull())
        return -1;
    p.setRingStart();
    do {
        TFace *f = p.F();
        if (liveFace(f) && !p.IsBorder()) {
            TVertex *v = p.V();
            TVertex *a = p.VFlip();
            TVertex *x = nullptr;
            // Finds the third corner, the one that is not on the current edge.
            for (int i = 0; i < 3; ++i)
                if (f->V(i) != v && f->V(i) != a)
                    x = f->V(i);
            if (x) {
                P foot;
                float distance = 0;
                // The corner order may differ from the face's own winding. That is harmless, as a
                // flipped normal also flips the signed distance, and the inside test only compares
                // normals with each other.
                if (projectToFace(point, {a->P(), x->P(), v->P()}, foot, distance)
                    && distance < kFar) {
                    start = p;
                    out = foot;
                    lastFace = int(f->Index());
                    return lastFace;
                }
            }
            if (depth > 0) {
                face::Pos2 next(p.F(), p.E(), p.V());
                // Moves to the other end of the edge and then turns to that vertex's other edge in
                // this face, so the recursion circles the neighbour instead of v.
                next.FlipV();
                next.FlipE();
                const int found = ringWalk(point, out, next, depth - 1);
                if (found >= 0) {
                    // The recursion has moved next to the face it hit. Copying it into start
                    // passes that position up through each level.
                    start = next;
                    return found;
                }
            }
        }
        p.nextRing();
    } while (p.hasRingNext());
    return -1;
}

MeshProjector::MeshProjector(Drawable *target) : m_impl(std::make_shared<PImpl>())
{
    // The typed empty pointer picks one of the two overloads; a bare nullptr would be ambiguous.
    // As no search is given, one gets built.
    setTarget(target, std::shared_ptr<AnnSearch>());
}

MeshProjector::~MeshProjector() = default;

namespace {
// Steps 1-3 of setting a target; false for a null target.
bool bindTarget(MeshProjector::PImpl &d, Drawable *target)
{
    d.target = target;
    d.mesh = nullptr;
    d.triMesh = nullptr;
    // With a null target the old search objects stay, but project() stops at the missing target
    // before using them.
    if (!target)
        return false;
    d.mesh = editableMeshOf(target);
    d.triMesh = d.mesh ? nullptr : triMeshOf(target);
    // Both go, so an index over the previous target cannot answer for the new one. It also means
    // that setTarget without a search ends up with a SmartAnn.
    d.annSearch.reset();
    d.smartAnn.reset();
    return true;
}
} // namespace

// A search that is passed in must have been built over this same target, since its results are
// used directly as vertex indices.
void MeshProjector::setTarget(Drawable *target, const std::shared_ptr<AnnSearch> &search)
{
    if (!bindTarget(*m_impl, target))
        return;
    if (search)
        m_impl->annSearch = search;
    else
        rebuildSearch();
}

void MeshProjector::setTarget(Drawable *target, const std::shared_ptr<SmartAnn> &search)
{
    if (!bindTarget(*m_impl, target))
        return;
    if (search)
        m_impl->smartAnn = search;
    else
        rebuildSearch();
}

void MeshProjector::rebuildSearch()
{
    PImpl &d = *m_impl;
    if (!d.target)
        return;
    d.smartAnn.reset();
    if (d.annSearch) {
        // Keeps the kind of search but makes a new object, so others who share the old one do not
        // see it change.
        d.annSearch = std::make_shared<AnnSearch>();
        d.annSearch->build(d.target);
        return;
    }
    // For a drawable of neither mesh kind this is stored without being built; project() then gives
    // up at valid() and does not query it.
    auto smart = std::make_shared<SmartAnn>();
    if (d.mesh)
        smart->build(*d.mesh);
    else if (d.triMesh)
        smart->build(*d.triMesh->getTriMesh());
    d.smartAnn = smart;
}

Drawable *MeshProjector::target() const
{
    return m_impl->target;
}

// After a successful project(), one of the two is set and the other is -1: the face for a hit
// inside a triangle, the vertex for the fallback.
void MeshProjector::lastIndices(int &vertex, int &face) const
{
    vertex = m_impl->lastVertex;
    face = m_impl->lastFace;
}

int MeshProjector::project(const P &point, P &out)
{
    PImpl &d = *m_impl;
    if (!d.target || !d.valid()) {
        qDebug("Warning: Invalid Mesh set. MeshProjector::project() failed.");
        return -1;
    }
    // Reset only after the validity check, so a call refused above leaves the indices of the
    // previous one.
    d.lastVertex = d.lastFace = -1;
    return d.mesh ? d.projectMesh(point, out) : d.projectTriMesh(point, out);
}

int MeshProjector::project(const P &point, P &out, face::Pos2 &pos, bool &onVertex)
{
    // Positions exist only for the editable mesh. For a CTriMesh, pos and onVertex stay as they
    // were.
    if (!m_impl->mesh)
        return project(point, out);
    return m_impl->projectWithPos(point, out, pos, onVertex);
}

int MeshProjector::projectNear(const P &point, P &out, face::Pos2 &hint, bool &onVertex)
{
    PImpl &d = *m_impl;
    if (!d.mesh)
        return project(point, out);
    if (!d.mesh->isValid())
        return -1;
    if (!hint.IsNull()) {
        // Walking on a copy keeps hint intact if nothing is found. The hint must belong to the
        // current mesh, since its faces are followed directly.
        face::Pos2 walk = hint;
        const int found = d.ringWalk(point, out, walk, kRingDepth);
        if (found >= 0) {
            hint = walk;
            return found;
        }
    }
    return d.projectWithPos(point, out, hint, onVertex);
}

bool MeshProjector::isPointInFace(const P &point, const std::vector<P> &triangle)
{
    if (triangle.size() != 3) {
        qDebug("Waring: Cannot compute for non-triangle faces. MeshProjector::isPointInFace() failed.");
        return false;
    }
    // Seen from an inside point, the three triangles it forms with the edges all turn the same
    // way. For corners (0,0,0), (4,0,0), (0,4,0), the point (1,1,0) gives normals with z 4, 8 and
    // 4, so it is inside; (5,5,0) gives 20 and then -24, so it is outside.
    const P a = triangle[0] - point, b = triangle[1] - point, c = triangle[2] - point;
    const P na = normalised(cross(a, b));
    const P nb = normalised(cross(b, c));
    const P nc = normalised(cross(c, a));
    const float ab = 1.0f - na.dot(nb);
    const float bc = 1.0f - nb.dot(nc);
    // Two comparisons suffice, because normals that both agree with nb agree with each other. A
    // point exactly on a corner yields zero normals and counts as outside.
    return std::fabs(ab) <= 1e-6f && std::fabs(bc) <= 1e-6f;
}

bool MeshProjector::projectToFace(const P &point, const std::vector<P> &triangle, P &out,
                                  float &distance)
{
    if (triangle.size() != 3) {
        qDebug("Warning: Cannot project point to non-triangle faces. MeshProjector::projectToFace() failed.");
        return false;
    }
    const P n = normalised(cross(triangle[1] - triangle[0], triangle[2] - triangle[0]));
    // Signed height above the plane. For the point (1,1,3) over a triangle in the plane z = 0 with
    // normal (0,0,1), t is 3, the foot is (1,1,0) and the distance 3; points below the plane work
    // alike.
    const float t = (point - triangle[0]).dot(n);
    out = point - n * t;
    distance = std::fabs(t);
    // By now out and distance are written even if the foot lies outside, so callers pass
    // temporaries and copy them on success.
    return isPointInFace(out, triangle);
}

} // namespace core
