/*
 * Edits the vertex and face containers of a mesh: adds, deletes, compacts and clears elements,
 * switches optional components and appends or copies whole meshes. Growth fills a PointerUpdater
 * that tells whether the storage moved; afterVertexMove and afterFaceMove then translate or drop
 * the pointers kept in d, and this must happen before the new elements are handed out. Deletion
 * flags elements and leaves the containers at their size until compact squeezes the flagged ones
 * out, so live counts (vn, fn) and container sizes differ in between. The edits share the cached
 * state in d, above all the mesh centre and the edge tables, which they reset.
 */
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "mesh/MeshPImpl.h"
#include "meshproc/CleanKernels.h"
#include "renderers/DrawableRender.h"
#include <algorithm>
#include <array>

namespace core {

namespace {
// Every change of the containers marks the spatial trees stale.
Mesh::VertexIterator growVertices(Mesh &m, size_t n, PointerUpdater<TVertex *> &pu)
{
    m.notifyDirtyTree();
    return MeshAllocator::AddVertices(m, n, pu);
}

Mesh::FaceIterator growFaces(Mesh &m, size_t n, PointerUpdater<TFace *> &pu)
{
    m.notifyDirtyTree();
    return MeshAllocator::AddFaces(m, n, pu);
}

void killFace(Mesh &m, TFace &f)
{
    // A face can be reached twice, for instance through a fan that lists it again. The test lets
    // DeleteFace see it once, so the live count that compactFace relies on is not lowered twice.
    if (f.IsD())
        return;
    m.notifyDirtyTree();
    MeshAllocator::DeleteFace(m, f);
}

void killVertex(Mesh &m, TVertex &v)
{
    if (v.IsD())
        return;
    m.notifyDirtyTree();
    MeshAllocator::DeleteVertex(m, v);
}

using Corners = std::array<TVertex *, 3>;
} // namespace

// The edge tables hold face pointers: when the faces move they are dropped, to be rebuilt.
void Mesh::afterFaceMove(const PointerUpdater<TFace *> &pu)
{
    if (pu.NeedUpdate())
        clearEdgeTables();
}

void Mesh::clearEdgeTables()
{
    d->edgeMap.clear();
    d->edgeInfoSet.clear();
    d->halfEdgeTable.clear();
    // The counts drop together with the tables, so neither number describes entries that are gone.
    d->edgeTableCount = 0;
    hn = 0;
}

// The edge tables hold positions with vertex pointers: when the vertices move they are
// dropped like on a face move, to be rebuilt.
void Mesh::afterVertexMove(const PointerUpdater<TVertex *> &pu)
{
    if (!pu.NeedUpdate())
        return;
    // Growing lets the updater translate these three pointers to the new storage, so they are
    // kept. compactVertex drops them instead.
    pu.Update(d->highestX);
    pu.Update(d->highestY);
    pu.Update(d->highestZ);
    clearEdgeTables();
}

// ---- adding vertices ----

Mesh::VertexIterator Mesh::addVertex(const Point3<float> &p)
{
    PointerUpdater<TVertex *> pu;
    VertexIterator it = growVertices(*this, 1, pu);
    afterVertexMove(pu);
    it->P() = p;
    d->meshCenter = Point3<float>(0, 0, 0);
    setModified(true);
    return it;
}

Mesh::VertexIterator Mesh::addVertex(int n)
{
    d->meshCenter = Point3<float>(0, 0, 0);
    setModified(true);
    PointerUpdater<TVertex *> pu;
    // A negative n counts as zero: addVertex(-3) grows by nothing. The coordinates of the new
    // vertices are left to the caller.
    VertexIterator it = growVertices(*this, size_t(std::max(n, 0)), pu);
    afterVertexMove(pu);
    return it;
}

Mesh::VertexIterator Mesh::addVertex(const std::vector<Point3<float>> &points)
{
    // An empty list returns before setModified, so the mesh is not marked as changed.
    if (points.empty())
        return vert.end();
    setModified(true);
    PointerUpdater<TVertex *> pu;
    VertexIterator it = growVertices(*this, points.size(), pu);
    afterVertexMove(pu);
    // The new vertices lie one after another from it, in the order of the points, so points[i]
    // belongs to the vertex at it + i.
    for (size_t i = 0; i < points.size(); ++i)
        (it + long(i))->P() = points[i];
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

// The coordinates are read before the container grows: the given vertices may be this
// mesh's own, which growing moves.
Mesh::VertexIterator Mesh::addVertex(const std::vector<TVertex *> &vertices)
{
    if (vertices.empty())
        return vert.end();
    std::vector<Point3<float>> points;
    points.reserve(vertices.size());
    // A null pointer still yields a vertex, with a default point, so the k-th new vertex keeps
    // matching the k-th entry given.
    for (TVertex *v : vertices)
        points.push_back(v ? v->P() : Point3<float>());
    return addVertex(points);
}

void Mesh::setVertexCoord(TVertex &v, const Point3<float> &p)
{
    // The cached centre and the bounds depend on the coordinate, so both are reset with it.
    // Writing v.P() directly would skip that and the render's notice. A mesh without a render
    // skips only the last step.
    v.P() = p;
    d->meshCenter = Point3<float>(0, 0, 0);
    dirtyBound(false);
    setModified(true);
    if (m_render)
        m_render->dirtyRender();
}

// ---- bulk building ----

void Mesh::beforeBulkGrowth()
{
    setModified(true);
    notifyDirtyTree();
}

// Does the bookkeeping after the container itself has grown: count is the number added, while the
// attributes are resized to the full container. With 100 live vertices grown by 50, vn gains 50
// and each vertex attribute is resized to 150. Calling it before the growth would leave the
// attributes short.
void Mesh::afterBulkGrowth(bool vertices, size_t count)
{
    if (vertices) {
        vn += int(count);
        for (const PointerToAttribute &a : vert_attr)
            a._handle->resize(vert.size());
    } else {
        fn += int(count);
        for (const PointerToAttribute &a : face_attr)
            a._handle->resize(face.size());
    }
    d->meshCenter = Point3<float>(0, 0, 0);
}

// ---- adding faces ----

namespace {
} // namespace

// The way the addFace overloads grow the face list. It drops the edge tables if the faces moved
// before it returns the iterator, so the callers need not see the updater.
Mesh::FaceIterator Mesh::growFaceList(size_t n)
{
    PointerUpdater<TFace *> pu;
    FaceIterator it = growFaces(*this, n, pu);
    afterFaceMove(pu);
    return it;
}

namespace {
// Takes corners already resolved to vertex pointers. Growing the faces leaves the vertex container
// alone, so these pointers still hold when they are stored.
Mesh::FaceIterator addCornerFaces(Mesh &m, const std::vector<Corners> &corners)
{
    Mesh::FaceIterator it = m.growFaceList(corners.size());
    for (size_t k = 0; k < corners.size(); ++k)
        for (int j = 0; j < 3; ++j)
            (it + long(k))->V(j) = corners[k][size_t(j)];
    return it;
}

// The range is that of the whole container, so the index of a vertex flagged deleted still gives
// its pointer. Indices count container positions, not live vertices.
TVertex *vertexAt(Mesh &m, long index)
{
    auto &list = m.getVertexList();
    return (index >= 0 && size_t(index) < list.size()) ? &list[size_t(index)] : nullptr;
}
} // namespace

// An index outside the vertex container leaves that corner null instead of pointing
// outside the container.
Mesh::FaceIterator Mesh::addFace(const std::vector<int> &indices)
{
    setModified(true);
    // The division drops an incomplete last triple: 7 indices make 2 faces and the seventh is
    // ignored. The overload for vertex pointers refuses such a list instead.
    std::vector<Corners> corners(indices.size() / 3);
    for (size_t k = 0; k < corners.size(); ++k)
        for (size_t j = 0; j < 3; ++j)
            corners[k][j] = vertexAt(*this, indices[3 * k + j]);
    FaceIterator it = corners.empty() ? face.end() : addCornerFaces(*this, corners);
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

Mesh::FaceIterator Mesh::addFace(const std::vector<TFace *> &faces)
{
    if (faces.empty())
        return face.end();
    setModified(true);
    std::vector<Corners> corners;
    corners.reserve(faces.size());
    // The corners are copied out before the face list grows, since the given faces may be this
    // mesh's own and would move. A null face becomes a face with three null corners, which keeps
    // the new faces in step with the list.
    for (TFace *f : faces)
        corners.push_back(f ? Corners{f->V(0), f->V(1), f->V(2)} : Corners{nullptr, nullptr, nullptr});
    FaceIterator it = addCornerFaces(*this, corners);
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

Mesh::FaceIterator Mesh::addFace(const std::vector<TVertex *> &vertices)
{
    // A list that is not made of whole triples is refused entirely, before the mesh is marked as
    // changed.
    if (vertices.empty() || vertices.size() % 3 != 0)
        return face.end();
    setModified(true);
    std::vector<Corners> corners(vertices.size() / 3);
    for (size_t k = 0; k < corners.size(); ++k)
        corners[k] = {vertices[3 * k], vertices[3 * k + 1], vertices[3 * k + 2]};
    FaceIterator it = addCornerFaces(*this, corners);
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

Mesh::FaceIterator Mesh::addFace(int n)
{
    setModified(true);
    d->meshCenter = Point3<float>(0, 0, 0);
    // Only grows the list, with a negative n counting as zero. The corners are for the caller to
    // set before the faces are used.
    return growFaceList(size_t(std::max(n, 0)));
}

Mesh::FaceIterator Mesh::addFace(TFace *f)
{
    if (!f)
        return face.end();
    setModified(true);
    // The three corners are read into the argument before the list grows, so f may be a face of
    // this mesh.
    FaceIterator it = addCornerFaces(*this, {Corners{f->V(0), f->V(1), f->V(2)}});
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

Mesh::FaceIterator Mesh::addFace(TVertex *v0, TVertex *v1, TVertex *v2)
{
    // A face needs three different, non-null vertices. A refused one returns face.end(), which
    // callers must test before they use the iterator.
    if (!v0 || !v1 || !v2 || v0 == v1 || v1 == v2 || v0 == v2)
        return face.end();
    setModified(true);
    FaceIterator it = addCornerFaces(*this, {Corners{v0, v1, v2}});
    d->meshCenter = Point3<float>(0, 0, 0);
    return it;
}

Mesh::FaceIterator Mesh::addFace(int i0, int i1, int i2)
{
    setModified(true);
    d->meshCenter = Point3<float>(0, 0, 0);
    TVertex *v0 = vertexAt(*this, i0), *v1 = vertexAt(*this, i1), *v2 = vertexAt(*this, i2);
    // vertexAt turns an index outside the container into null, so one bad index refuses the face
    // here. The list overload would store the null corner.
    if (!v0 || !v1 || !v2 || v0 == v1 || v1 == v2 || v0 == v2)
        return face.end();
    return addCornerFaces(*this, {Corners{v0, v1, v2}});
}

// ---- deleting ----

void Mesh::deleteFace(TFace *f)
{
    if (!f || f->IsD())
        return;
    setModified(true);
    // Only the face goes. Vertices that no other face uses stay in the mesh; deleteFaceAndVertex
    // is the variant that also looks at them.
    killFace(*this, *f);
    d->meshCenter = Point3<float>(0, 0, 0);
    notifyDirtyTree();
}

namespace {
// The faces of a vertex's fan through the vertex-face links. Bounded by the face count, so
// broken links cannot loop.
std::vector<TFace *> fanOf(Mesh &m, TVertex *v)
{
    std::vector<TFace *> fan;
    // The walk needs the links on both containers. Without them the fan is empty, so a caller that
    // wants the surrounding faces must have enabled and filled the vertex-face topology first.
    if (!v || !m.getVertexList().IsVFAdjacencyEnabled() || !m.getFaceList().IsVFAdjacencyEnabled())
        return fan;
    TFace *f = v->VFp();
    int z = v->VFi();
    const size_t limit = m.getFaceList().size();
    // z is the corner of f at which v sits, and the next face and corner are stored at that
    // corner. With 10 faces the walk ends after 11 entries at the latest, so callers must cope
    // with repeated faces.
    while (f && z >= 0 && z < 3 && fan.size() <= limit) {
        fan.push_back(f);
        // Both links are indexed by the old z, so the next face has to be read before z is
        // overwritten.
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
    }
    return fan;
}

template <typename T>
void sortUnique(std::vector<T *> &list)
{
    // std::less orders pointers even when they do not come from one array, which the plain
    // operator does not promise. Sorting must come first because std::unique removes only
    // neighbouring duplicates.
    std::sort(list.begin(), list.end(), std::less<T *>());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}
} // namespace

void Mesh::deleteVertex(TVertex *v)
{
    if (!v || v->IsD())
        return;
    setModified(true);
    // The fan is collected whole before the first face is killed, so the walk does not pass
    // through faces already deleted.
    const std::vector<TFace *> fan = fanOf(*this, v);
    for (TFace *f : fan)
        killFace(*this, *f);
    killVertex(*this, *v);
    if (!fan.empty())
        d->meshCenter = Point3<float>(0, 0, 0);
    notifyDirtyTree();
}

// Deletes f and those of its corners that no remaining unselected face uses, with the vertex
// selection as the working mark. Take a selected f = (A, B, C) and one unselected neighbour (B, C,
// D). The ring is A to D; f marks A, B and C, the neighbour clears B, C and D, and only A is
// deleted with f. The previous selection of the ring vertices is lost.
void Mesh::deleteFaceAndVertex(TFace *f)
{
    if (!f || f->IsD())
        return;
    setModified(true);
    std::vector<TFace *> around;
    std::vector<TVertex *> ring;
    for (int j = 0; j < 3; ++j) {
        for (TFace *g : fanOf(*this, f->V(j))) {
            if (g != f)
                around.push_back(g);
            for (int k = 0; k < 3; ++k)
                if (g->V(k) && g->V(k) != f->V(j))
                    ring.push_back(g->V(k));
        }
    }
    sortUnique(around);
    sortUnique(ring);
    for (TVertex *v : ring)
        v->ClearS();
    // Only a selected f marks its corners. With f unselected no ring vertex is marked, so the face
    // goes and its vertices stay.
    if (f->IsS())
        for (int j = 0; j < 3; ++j)
            if (f->V(j))
                f->V(j)->SetS();
    // Runs after the marking, so one live unselected neighbour is enough to keep a shared corner.
    // Selected neighbours do not protect it.
    for (TFace *g : around)
        if (!g->IsD() && !g->IsS())
            for (int k = 0; k < 3; ++k)
                if (g->V(k))
                    g->V(k)->ClearS();
    killFace(*this, *f);
    for (TVertex *v : ring)
        if (v->IsS())
            killVertex(*this, *v);
    d->meshCenter = Point3<float>(0, 0, 0);
    notifyDirtyTree();
}

void Mesh::deleteSelectedFace()
{
    setModified(true);
    // The vertex selection becomes the delete mark: cleared everywhere, set at the corners of
    // selected faces, then cleared again at the corners of faces that stay. The order matters,
    // since swapping the last two passes would delete vertices still used by kept faces. Vertices
    // without any face are not marked and stay.
    for (TVertex &v : vert)
        if (!v.IsD())
            v.ClearS();
    for (TFace &f : face)
        if (!f.IsD() && f.IsS())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    f.V(j)->SetS();
    for (TFace &f : face)
        if (!f.IsD() && !f.IsS())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    f.V(j)->ClearS();
    for (TFace &f : face)
        if (!f.IsD() && f.IsS())
            killFace(*this, f);
    for (TVertex &v : vert)
        if (!v.IsD() && v.IsS())
            killVertex(*this, v);
    d->meshCenter = Point3<float>(0, 0, 0);
    notifyDirtyTree();
    // Unlike the single deletions, this one compacts at once, so vertex and face pointers,
    // iterators and indices taken before the call must not be used afterwards.
    compact();
    dirtyMesh(0x37);
}

int Mesh::countUnreferencedVertex()
{
    return cleanRemoveUnreferencedVertex(*this, false);
}

// ---- compaction ----

// Highest-vertex pointers would point at moved vertices: they are dropped, and the next
// dirtyHighest finds them again.
void Mesh::compactVertex()
{
    // When the live count equals the container size nothing is flagged, so nothing moves and the
    // highest vertices and edge tables can be kept.
    if (size_t(vn) == vert.size())
        return;
    notifyDirtyTree();
    MeshAllocator::CompactVertexVector(*this);
    resetHighest();
    clearEdgeTables();
}

void Mesh::compactFace()
{
    if (size_t(fn) == face.size())
        return;
    notifyDirtyTree();
    MeshAllocator::CompactFaceVector(*this);
    // The edge tables hold face pointers, which compaction has just made stale.
    clearEdgeTables();
}

void Mesh::compact()
{
    d->normalSplit->clear();
    compactVertex();
    compactFace();
}

// Fills the updater with the index each vertex will have once the deleted ones are squeezed out.
// Of five vertices with 1 and 3 deleted, the remap is 0, kNoIndex, 1, kNoIndex, 2. The remap must
// come in empty: resize fills only new entries, so older ones would survive at deleted positions.
void GetVertexIndexAfterDeleteVertex(Mesh &mesh, PointerUpdater<TVertex *> &updater)
{
    auto &list = mesh.getVertexList();
    updater.remap.resize(list.size(), kNoIndex);
    size_t rank = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].IsD())
            updater.remap[i] = rank++;
}

void Mesh::Clear()
{
    d->vertexAttribList.clear();
    d->faceAttribList.clear();
    removeTree(-1);
    setModified(true);
    vert.clear();
    face.clear();
    edge.clear();
    vert_attr.clear();
    edge_attr.clear();
    face_attr.clear();
    mesh_attr.clear();
    // compactVertex and compactFace compare these counts with the container sizes, so they have to
    // reach zero together with the containers.
    vn = en = fn = hn = 0;
    d->edgeTableCount = 0;
    imark = 0;
    attrn = 0;
    C() = Color4b(128, 128, 128, 255);
    d->normalSplit->clear();
    resetHighest();
    clearEdgeTables();
}

// ---- optional components ----

void Mesh::enableFaceColor(bool on) { on ? face.EnableColor() : face.DisableColor(); }
void Mesh::enableFaceQuality(bool on) { on ? face.EnableQuality() : face.DisableQuality(); }
void Mesh::enableFaceMark(bool on) { on ? face.EnableMark() : face.DisableMark(); }
void Mesh::enableFaceWedgeTex(bool on) { on ? face.EnableWedgeTexCoord() : face.DisableWedgeTexCoord(); }
void Mesh::enableFaceFaceTopology(bool on) { on ? face.EnableFFAdjacency() : face.DisableFFAdjacency(); }

void Mesh::enableVertexFaceTopology(bool on)
{
    // Both sides are switched together: fanOf starts from the vertex's link and goes on through
    // the faces' links, so one without the other gives no fan.
    if (on) {
        face.EnableVFAdjacency();
        vert.EnableVFAdjacency();
    } else {
        face.DisableVFAdjacency();
        vert.DisableVFAdjacency();
    }
}

void Mesh::enableVertexMark(bool on) { on ? vert.EnableMark() : vert.DisableMark(); }
void Mesh::enableVertexQuality(bool on) { on ? vert.EnableQuality() : vert.DisableQuality(); }
void Mesh::enableVertexRadius(bool on) { on ? vert.EnableRadius() : vert.DisableRadius(); }
void Mesh::enableVertexTexCoord(bool on) { on ? vert.EnableTexCoord() : vert.DisableTexCoord(); }
void Mesh::enableVertexCurvature(bool on) { on ? vert.EnableCurvature() : vert.DisableCurvature(); }
void Mesh::enableVertexCurvatureDir(bool on) { on ? vert.EnableCurvatureDir() : vert.DisableCurvatureDir(); }

// ---- append and copy ----

void Mesh::appendMesh(Mesh &destination, Mesh &source, bool selectedOnly)
{
    if (selectedOnly)
        MeshAppend::appendSelected(destination, source);
    else
        MeshAppend::append(destination, source);
    destination.setModified(true);
    // A destination whose parameter "append_is_dirty" is false skips the refresh, which saves
    // repeating it over a series of appends. The caller must then mark the trees and the mesh
    // dirty after the last one. An absent parameter counts as true.
    const bool update =
        destination.exist("append_is_dirty") ? destination.valueBool("append_is_dirty") : true;
    if (!update)
        return;
    destination.notifyDirtyTree();
    destination.dirtyMesh(0x37);
}

std::shared_ptr<Mesh> Mesh::copyMesh(Mesh &source)
{
    auto mesh = std::make_shared<Mesh>();
    MeshAppend::copy(*mesh, source);
    mesh->copyAttribute(source);
    mesh->dirtyMesh(0x37);
    mesh->setModified(true);
    mesh->copyPara(source, false);
    return mesh;
}

} // namespace core
