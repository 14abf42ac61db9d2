/*
 * Builds, selects, splits, merges and transforms triangle meshes, and switches or reports their
 * optional components. The vertex-seeded selection and cut-out methods share the face selection
 * flags: a seed face is marked, floodFaceSelection spreads the mark over face-face adjacency, and
 * the marked faces then become corner selections, functor calls or a new mesh. They need
 * vertex-face adjacency to find the seed and face-face adjacency to grow beyond it.
 * SeparateChildComponent splits across edges, whereas SeparateMesh joins whatever shares a vertex
 * and carries named attributes into the parts. Attribute definitions must exist on the destination
 * before values are copied.
 */
#include "meshproc/MeshFilter.h"
#include "mesh/CTriMesh.h"
#include "mesh/MeshKernels.h"
#include "mesh/TriMeshFilter.h"
#include "geometry/Geometry.h"
#include "meshproc/TriangleFunctor.h"
#include "scene/MemoryTool.h"
#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace core {

namespace {

// createConnectedAttributes and deleteConnectedAttributes must use the same two names, because the
// attributes are removed by name and not through a handle.
const char *const kConnectedVisit = "FaceConnectedFF_Visit";
const char *const kConnectedSelect = "FaceConnectedFF_Select";

// The order of the tests matters: the adjacency component is checked before VFp reads from it, and
// a null vertex ends the test at once.
bool filterHasFirstFace(TVertex *v)
{
    return v && v->hasVFAdjacency() && v->VFp() != nullptr;
}

// True means the caller has to stop or skip this vertex; the operation name only labels the debug
// line.
bool filterNoFirstFace(TVertex *v, const char *operation)
{
    if (filterHasFirstFace(v))
        return false;
    qDebug("%s, VFp=NULL", operation);
    return true;
}

// The flags of deleted elements are cleared too, so none of them carries a stale selection into a
// later pass.
void filterClearSelection(Mesh *mesh, bool vertices, bool faces)
{
    if (vertices)
        for (TVertex &v : mesh->vert)
            v.ClearS();
    if (faces)
        for (TFace &f : mesh->face)
            f.ClearS();
}

// The vertex selection becomes exactly the corners of the selected live faces.
void filterSelectFaceCorners(Mesh *mesh)
{
    filterClearSelection(mesh, true, false);
    for (TFace &f : mesh->face)
        if (!f.IsD() && f.IsS())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    f.V(j)->SetS();
}

// Accepts null, so adjacency pointers can be passed without a separate check.
bool filterLiveFace(const TFace *f)
{
    return f && !f->IsD();
}

// Calls visit(face) for each live face in v's vertex-face list (every fan of v).
template <typename Visit>
void filterForEachVertexFace(TVertex *v, Visit visit)
{
    if (!filterHasFirstFace(v))
        return;
    // f and z travel as a pair: z is the corner of f where v sits, and the link to the next face
    // of v is stored at that corner.
    TFace *f = v->VFp();
    int z = v->VFi();
    // The list cannot be longer than the face container; a corrupt cycle stops there.
    size_t guard = f->container() ? f->container()->size() : 0;
    // A null face or a corner outside 0 ... 2 ends the list, and the guard drops by one per step.
    while (f && z >= 0 && z < 3 && guard-- > 0) {
        if (filterLiveFace(f))
            visit(f);
        // Both links are read from the current face at the old z. Moving f or overwriting z
        // earlier would follow the list of another vertex.
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
    }
}

// Each pair is {source index, destination index}: {5, 2} writes the source's value 5 to the
// destination's element 2. Pairs that are negative or beyond either size are skipped, so the
// elements must already exist in the destination when this runs.
template <typename Handle>
void filterCopyValues(Handle &from, Handle &to, const MeshFilter::IndexPairs &pairs, size_t fromSize, size_t toSize)
{
    for (const auto &p : pairs)
        if (p.first >= 0 && p.second >= 0 && size_t(p.first) < fromSize && size_t(p.second) < toSize)
            to[p.second] = from[p.first];
}

// For every int or unsigned char attribute that both meshes define, copy along the pairs.
template <typename IntHandle, typename UCharHandle, typename Get>
void filterCopyNamedValues(Mesh::AttribList &names, Get get, Mesh *source, Mesh *destination,
                     const MeshFilter::IndexPairs &pairs, size_t fromSize, size_t toSize)
{
    // The type tag picks the handle type; attributes of other types are passed over. A name that
    // get cannot find on both meshes is skipped and does not end the loop.
    for (const auto &entry : names) {
        if (entry.second == Mesh::AttributeInt) {
            IntHandle from, to;
            if (get(source, entry.first, from) && get(destination, entry.first, to))
                filterCopyValues(from, to, pairs, fromSize, toSize);
        } else if (entry.second == Mesh::AttributeUChar) {
            UCharHandle from, to;
            if (get(source, entry.first, from) && get(destination, entry.first, to))
                filterCopyValues(from, to, pairs, fromSize, toSize);
        }
    }
}

// Gives {0, 0}, {1, 1} and so on, for two meshes whose elements correspond index by index.
MeshFilter::IndexPairs filterIdentityPairs(size_t n)
{
    MeshFilter::IndexPairs pairs(n);
    for (size_t i = 0; i < n; ++i)
        pairs[i] = {int(i), int(i)};
    return pairs;
}

} // namespace

namespace {
// Takes the query and both switches as member pointers, so one body serves the vertex and the face
// container. Nothing is called when the component is already in the requested state, which leaves
// its stored values alone.
template <typename Container>
void filterSwitchComponent(Container &c, bool on, bool (Container::*is)() const, void (Container::*enable)(),
                     void (Container::*disable)())
{
    if (on == (c.*is)())
        return;
    on ? (c.*enable)() : (c.*disable)();
}
} // namespace

// Generates an enable and query pair by token pasting. For example (FaceColor, face, Color) gives
// enableFaceColor and isFaceColorEnabled, which use IsColorEnabled, EnableColor and DisableColor
// of m_owner->face. The container type is deduced from the member itself.
#define ZY_MESHFILTER_SWITCH(Name, list, Component)                                                               \
    void MeshFilter::enable##Name(bool on)                                                                        \
    {                                                                                                             \
        using C = std::decay_t<decltype(m_owner->list)>;                                                          \
        filterSwitchComponent<C>(m_owner->list, on, &C::Is##Component##Enabled, &C::Enable##Component,                  \
                           &C::Disable##Component);                                                               \
    }                                                                                                             \
    bool MeshFilter::is##Name##Enabled() const { return m_owner->list.Is##Component##Enabled(); }

ZY_MESHFILTER_SWITCH(FaceColor, face, Color)
ZY_MESHFILTER_SWITCH(FaceFFAdjacency, face, FFAdjacency)
ZY_MESHFILTER_SWITCH(FaceMark, face, Mark)
ZY_MESHFILTER_SWITCH(FaceQuality, face, Quality)
ZY_MESHFILTER_SWITCH(FaceVFAdjacency, face, VFAdjacency)
ZY_MESHFILTER_SWITCH(VertexColor, vert, Color)
ZY_MESHFILTER_SWITCH(VertexCurvature, vert, Curvature)
ZY_MESHFILTER_SWITCH(VertexCurvatureDir, vert, CurvatureDir)
ZY_MESHFILTER_SWITCH(VertexMark, vert, Mark)
ZY_MESHFILTER_SWITCH(VertexRadius, vert, Radius)
ZY_MESHFILTER_SWITCH(VertexTexCoord, vert, TexCoord)
ZY_MESHFILTER_SWITCH(VertexVFAdjacency, vert, VFAdjacency)
#undef ZY_MESHFILTER_SWITCH

void MeshFilter::enableFaceCurvatureDir(bool) {}
// The enable call ignores its argument, so the answer stays false whatever was requested before.
bool MeshFilter::isFaceCurvatureDirEnabled() const { return false; }
void MeshFilter::enableFaceNormal(bool) {}
// Normals are not switchable through this class: the enable calls for faces and vertices do
// nothing and both queries answer true.
bool MeshFilter::isFaceNormalEnabled() const { return true; }
void MeshFilter::enableVertexNormal(bool) {}
bool MeshFilter::isVertexNormalEnabled() const { return true; }

// Reads the state through the same queries that callers use, so the components without a working
// switch show their fixed answers here. The mesh is not changed.
void MeshFilter::printStatus() const
{
    qDebug("Mesh.Status=%s", m_owner->getName().toUtf8().constData());
    qDebug("    Face.IsColor=%d", int(isFaceColorEnabled()));
    qDebug("    Face.IsQuality=%d", int(isFaceQualityEnabled()));
    qDebug("    Face.IsMark=%d", int(isFaceMarkEnabled()));
    qDebug("    Face.IsNormal=%d", int(isFaceNormalEnabled()));
    qDebug("    Face.IsCurvatureDir=%d", int(isFaceCurvatureDirEnabled()));
    qDebug("    Face.IsVFAdjacencyEnabled=%d", int(isFaceVFAdjacencyEnabled()));
    qDebug("    Face.IsFFAdjacencyEnabled=%d", int(isFaceFFAdjacencyEnabled()));
    qDebug("    Face.IsWedgeTexEnabled=%d", int(m_owner->face.IsWedgeTexCoordEnabled()));
    qDebug("    Face.IsWedgeColorEnabled=%d", 0);
    qDebug("    Face.IsWedgeNormalEnabled=%d", 0);
    qDebug("    Vertex.CurvatureEnabled = %d", int(isVertexCurvatureEnabled()));
    qDebug("    Vertex.CurvatureDirEnabled = %d", int(isVertexCurvatureDirEnabled()));
    qDebug("    Vertex.MarkEnabled = %d", int(isVertexMarkEnabled()));
    qDebug("    Vertex.NormalEnabled = %d", int(isVertexNormalEnabled()));
    qDebug("    Vertex.RadiusEnabled = %d", int(isVertexRadiusEnabled()));
    qDebug("    Vertex.TexCoordEnabled = %d", int(isVertexTexCoordEnabled()));
    qDebug("    Vertex.VFAdjacencyEnabled = %d", int(isVertexVFAdjacencyEnabled()));
    // The size is divided by 1000, not 1024, and the integer conversion drops the fraction.
    qDebug("    Mesh.Memory=%dKB", int(MemoryTool::MemorySize(m_owner) / 1000));
}

// ---- builders ----

namespace {
// Common end of both createMesh overloads. The result is either a complete mesh or null, never one
// holding part of the faces.
std::shared_ptr<Mesh> filterMeshFromPoints(const std::vector<Point3<float>> &points, const std::vector<int> &indices)
{
    // Rounds down to whole triangles: 8 indices give 8 / 3 * 3 = 6, so the last two are ignored
    // and not range checked either.
    const size_t used = indices.size() / 3 * 3;
    // The indices are checked before the mesh is created, so addFace receives only indices that
    // name an existing point.
    for (size_t i = 0; i < used; ++i)
        if (indices[i] < 0 || size_t(indices[i]) >= points.size()) {
            qWarning("core::MeshFilter::createMesh, Index=%d out of range, Vertex.Count=%d", indices[i],
                     int(points.size()));
            return nullptr;
        }
    auto mesh = std::make_shared<Mesh>();
    mesh->addVertex(points);
    // Without a whole triangle the mesh keeps its points and has no faces.
    if (used > 0)
        mesh->addFace(std::vector<int>(indices.begin(), indices.begin() + long(used)));
    mesh->dirtyMesh(55);
    return mesh;
}
} // namespace

// Each fed triangle becomes three fresh vertices and one face over them.
class MyTriangleFunctor
{
public:
    // Must be called before the first triangle arrives, as the call operator uses m_mesh without
    // testing it. The functor shares ownership of the mesh.
    void setMesh(const std::shared_ptr<Mesh> &mesh) { m_mesh = mesh; }

    void operator()(const Point3<float> *a, const Point3<float> *b, const Point3<float> *c, bool)
    {
        // A triangle with two equal corners has no area and is dropped. The comparison uses the
        // coordinates themselves, because the corners have no indices yet.
        if (*a == *b || *b == *c || *a == *c)
            return;
        // The vertex count before the append is the index of the first new corner: with 6 vertices
        // present, the face is built over 6, 7 and 8.
        const int first = int(m_mesh->getVertexList().size());
        m_mesh->addVertex(std::vector<Point3<float>>{*a, *b, *c});
        m_mesh->addFace(first, first + 1, first + 2);
    }

private:
    std::shared_ptr<Mesh> m_mesh;
};

// The geometry feeds its triangles through the functor into one mesh. The mesh is handed over
// before accept starts the feed.
std::shared_ptr<Mesh> MeshFilter::generateMesh(Geometry &geometry)
{
    auto mesh = std::make_shared<Mesh>();
    TriangleFunctor<MyTriangleFunctor> functor;
    functor.setMesh(mesh);
    geometry.accept(functor);
    // Until here no two triangles share a vertex. Two triangles with a common edge arrive with 6
    // vertices and are left with 4 once equal positions are merged, which is what connects them.
    mesh->removeDuplicateVertex(nullptr, true);
    mesh->dirtyMesh(55);
    return mesh;
}

std::shared_ptr<Mesh> MeshFilter::createMesh(const std::vector<double> &coordinates, const std::vector<int> &indices)
{
    // An incomplete last point is dropped: 7 numbers give 7 / 3 = 2 points. The coordinates are
    // narrowed from double to float.
    std::vector<Point3<float>> points(coordinates.size() / 3);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = Point3<float>(float(coordinates[3 * i]), float(coordinates[3 * i + 1]), float(coordinates[3 * i + 2]));
    return filterMeshFromPoints(points, indices);
}

std::shared_ptr<Mesh> MeshFilter::createMesh(const std::vector<Point3<float>> &points, const std::vector<int> &indices)
{
    return filterMeshFromPoints(points, indices);
}

// Copies the selection into a new mesh. Null stands for a missing source as well as for a result
// that is not valid, so callers need a single test.
std::shared_ptr<Mesh> MeshFilter::extractSelected(Mesh *source)
{
    if (!source)
        return nullptr;
    auto mesh = std::make_shared<Mesh>();
    MeshAppend::appendSelected(*mesh, *source);
    if (!mesh->isValid())
        return nullptr;
    mesh->dirtyMesh(55);
    return mesh;
}

namespace {
// The drawable as a core::Mesh: itself, or a converted copy of an OpenMesh mesh.
std::shared_ptr<Mesh> filterMergeSource(Drawable *drawable, std::shared_ptr<Mesh> &converted)
{
    if (!drawable)
        return nullptr;
    // The aliasing constructor with an empty owner gives a pointer that does not own the mesh. The
    // caller's drawable is therefore not deleted through it, and has to outlive it.
    if (drawable->isMesh())
        return std::shared_ptr<Mesh>(std::shared_ptr<Mesh>(), static_cast<Mesh *>(drawable));
    // The converted mesh is held by the caller's variable as well as by the returned pointer.
    if (drawable->isTriMesh())
        converted = static_cast<CTriMesh *>(drawable)->toMesh();
    return converted;
}
} // namespace

// The first drawable is the base and the others are appended to it in list order. A first entry
// that is null or of another kind makes the whole merge return null, while an unusable later entry
// is just left out.
std::shared_ptr<Mesh> MeshFilter::mergeMesh(const std::vector<Drawable *> &drawables)
{
    if (drawables.empty())
        return nullptr;
    std::shared_ptr<Mesh> converted;
    std::shared_ptr<Mesh> first = filterMergeSource(drawables.front(), converted);
    if (!first)
        return nullptr;
    // Appending goes to a copy, so the first input keeps its own geometry.
    std::shared_ptr<Mesh> result = Mesh::copyMesh(*first);
    for (size_t i = 1; i < drawables.size(); ++i) {
        Drawable *d = drawables[i];
        // The casts depend on the kind test to their left, and null is ruled out before either.
        const bool valid = d && ((d->isMesh() && static_cast<Mesh *>(d)->isStrictValid()) ||
                                 (d->isTriMesh() && static_cast<CTriMesh *>(d)->isStrictValid()));
        if (!valid)
            continue;
        std::shared_ptr<Mesh> source = filterMergeSource(d, converted);
        if (source)
            Mesh::appendMesh(*result, *source, false);
    }
    // Vertices are merged before faces: coinciding faces from two inputs have different vertices
    // until then, and can be recognised as the same face only once they share them.
    result->removeDuplicateVertex(nullptr, true);
    result->removeDuplicateFace(true);
    return result;
}

// Moves each vertex by the 4 x 4 matrix with a perspective divide. Only positions are rewritten;
// what is derived from them is marked out of date at the end.
void MeshFilter::transformMesh(Mesh *mesh, const Matrix44<float> &matrix, bool rowVector)
{
    if (!mesh)
        return;
    const float *m = matrix.V();
    const int n = std::min(mesh->numVertex(), int(mesh->vert.size()));
    for (int i = 0; i < n; ++i) {
        Point3<float> &p = mesh->vert[size_t(i)].P();
        const float x = p.x(), y = p.y(), z = p.z();
        float X, Y, Z, W;
        // The flag says where the translation sits. For row vectors it is m[12], m[13], m[14];
        // otherwise m[3], m[7], m[11]. With an identity matrix whose m[12] is 5, the row form
        // moves (1, 2, 3) to (6, 2, 3).
        if (rowVector) {
            X = m[0] * x + m[4] * y + m[8] * z + m[12];
            Y = m[1] * x + m[5] * y + m[9] * z + m[13];
            Z = m[2] * x + m[6] * y + m[10] * z + m[14];
            W = m[3] * x + m[7] * y + m[11] * z + m[15];
        } else {
            X = m[0] * x + m[1] * y + m[2] * z + m[3];
            Y = m[4] * x + m[5] * y + m[6] * z + m[7];
            Z = m[8] * x + m[9] * y + m[10] * z + m[11];
            W = m[12] * x + m[13] * y + m[14] * z + m[15];
        }
        // W is 1 for an affine matrix, so the divide changes a point only under a projective one.
        p = Point3<float>(X / W, Y / W, Z / W);
    }
    // Bounds, search tree and normals were computed from the old positions. The tree notification
    // comes last, after the marks are set.
    mesh->dirtyBound(true);
    mesh->dirtyBounding();
    mesh->dirtyTree(false);
    mesh->dirtyVertexFaceNormal();
    mesh->notifyDirtyTree();
}

// ---- selection ----

int MeshFilter::floodFaceSelection(Mesh *mesh)
{
    // The flood travels along FFp, so without that component nothing is selected and 0 is
    // returned.
    if (!mesh || !mesh->face.IsFFAdjacencyEnabled())
        return 0;
    std::vector<TFace *> stack;
    // Every live face already selected is a seed, so several components can grow in one call.
    for (TFace &f : mesh->face)
        if (!f.IsD() && f.IsS())
            stack.push_back(&f);
    // Counts newly selected faces only: one selected face in a connected strip of five gives 4.
    int added = 0;
    while (!stack.empty()) {
        TFace *f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            TFace *n = f->FFp(i);
            // A border side refers back to its own face and is passed over. The selection flag
            // doubles as the visited mark, which is why selected neighbours need no second visit.
            if (n == f || !filterLiveFace(n) || n->container() != &mesh->face || n->IsS())
                continue;
            // Marked before it is pushed, so another neighbour cannot push the same face again and
            // the loop ends.
            n->SetS();
            stack.push_back(n);
            ++added;
        }
    }
    return added;
}

// Adds the component of v to the current selection. Faces selected earlier are kept and flooded as
// well, and the count covers their growth too but not the seed face. The vertex selection is
// rebuilt from the result.
int MeshFilter::selectConnected(Mesh *mesh, TVertex *v)
{
    if (!mesh || filterNoFirstFace(v, "core::MeshFilter::selectConnected"))
        return 0;
    // Only the first face of v is the seed. A fan that touches it at v alone, without a shared
    // edge, is not reached from it.
    v->VFp()->SetS();
    const int added = floodFaceSelection(mesh);
    filterSelectFaceCorners(mesh);
    return added;
}

namespace {
// Shared start of the three selectConnectedMesh overloads. It handles face flags only; an overload
// that needs vertices derives them afterwards.
bool filterSelectAloneFrom(Mesh *mesh, TVertex *v)
{
    if (!mesh || filterNoFirstFace(v, "core::MeshFilter::selectConnectedMesh"))
        return false;
    // Clearing comes before the seed, otherwise floodFaceSelection would also grow whatever was
    // selected earlier.
    filterClearSelection(mesh, false, true);
    v->VFp()->SetS();
    MeshFilter::floodFaceSelection(mesh);
    return true;
}
} // namespace

bool MeshFilter::selectConnectedMesh(Mesh *mesh, TVertex *v, std::vector<TVertex *> &vertices)
{
    if (!filterSelectAloneFrom(mesh, v))
        return false;
    filterSelectFaceCorners(mesh);
    // Reached only after a successful flood, so on failure the caller's list keeps its old
    // content. The stored pointers refer into the mesh's vertex container and become invalid when
    // that reallocates.
    vertices.clear();
    for (TVertex &x : mesh->vert)
        if (x.IsS())
            vertices.push_back(&x);
    return !vertices.empty();
}

bool MeshFilter::selectConnectedMesh(Mesh *mesh, TVertex *v, FaceFunctor &functor)
{
    if (!filterSelectAloneFrom(mesh, v))
        return false;
    // The functor runs after the flood has finished, in container order, and the face selection
    // stays set afterwards. The vertex selection is not touched by this overload.
    for (TFace &f : mesh->face)
        if (!f.IsD() && f.IsS())
            functor.apply(&f);
    return true;
}

bool MeshFilter::selectConnectedMesh(Mesh *mesh, TVertex *v, VertexFunctor &functor)
{
    if (!filterSelectAloneFrom(mesh, v))
        return false;
    // The corners have to be selected first, since the loop below picks its vertices by that flag.
    filterSelectFaceCorners(mesh);
    for (TVertex &x : mesh->vert)
        if (x.IsS())
            functor.apply(&x);
    return true;
}

// Floods like floodFaceSelection but keeps its marks in two attributes, so the selection flags
// stay as they are. Faces whose select value is already set on entry block the flood, so values
// left by an earlier call limit the next one.
int MeshFilter::faceConnectedFF(TFace *seed, Mesh::UCharFaceHandle &visit, Mesh::UCharFaceHandle &select)
{
    if (!seed || !visit.isValid() || !select.isValid() || !seed->hasFFAdjacency())
        return 0;
    std::vector<TFace *> queue{seed};
    int count = 0;
    // An index is used because push_back may move the vector's storage while it is being walked.
    for (size_t head = 0; head < queue.size(); ++head) {
        TFace *f = queue[head];
        visit[f] = 1;
        for (int i = 0; i < 3; ++i) {
            TFace *n = f->FFp(i);
            // The seed is not marked in advance. It is marked and counted when a neighbour or a
            // side of its own leads back to it, so two adjacent faces give 2.
            if (!n || n->container() != seed->container() || select[n])
                continue;
            select[n] = 1;
            queue.push_back(n);
            ++count;
        }
    }
    return count;
}

// Live faces only; the vertex selection is left as it was and may no longer match the faces.
void MeshFilter::invertFaceSelection(Mesh *mesh)
{
    if (!mesh)
        return;
    for (TFace &f : mesh->face)
        if (!f.IsD())
            f.IsS() ? f.ClearS() : f.SetS();
}

// ---- cutting out ----

std::shared_ptr<Mesh> MeshFilter::findConnectedMesh(Mesh *mesh, TVertex *v, bool clearSelection)
{
    if (!mesh || filterNoFirstFace(v, "core::MeshFilter::findConnectedMesh"))
        return nullptr;
    // Without clearing, faces selected earlier are flooded too and end up in the returned part.
    if (clearSelection)
        filterClearSelection(mesh, true, true);
    v->VFp()->SetS();
    floodFaceSelection(mesh);
    auto part = std::make_shared<Mesh>();
    // The part is appended from the selection while the source keeps its faces and face flags,
    // which the functor overload for faces reads afterwards.
    MeshAppend::appendSelected(*part, *mesh);
    part->dirtyMesh(55);
    return part;
}

std::shared_ptr<Mesh> MeshFilter::findConnectedMesh(Mesh *mesh, TVertex *v, FaceFunctor &functor)
{
    // Clearing is requested, so the selected faces visited below are those of this component and
    // no others. A null part means the functor is not called.
    std::shared_ptr<Mesh> part = findConnectedMesh(mesh, v, true);
    if (part)
        for (TFace &f : mesh->face)
            if (!f.IsD() && f.IsS())
                functor.apply(&f);
    return part;
}

std::shared_ptr<Mesh> MeshFilter::findConnectedMesh(Mesh *mesh, TVertex *v, VertexFunctor &functor)
{
    // The vertices visited are the live ones that are selected when this call returns.
    std::shared_ptr<Mesh> part = findConnectedMesh(mesh, v, true);
    if (part)
        for (TVertex &x : mesh->vert)
            if (!x.IsD() && x.IsS())
                functor.apply(&x);
    return part;
}

// ---- separation ----

void MeshFilter::SeparateChildComponent(Mesh *mesh, MeshList &parts)
{
    if (!mesh)
        return;
    // Vertices without a face belong to no part, as the parts start from faces. The source mesh
    // itself is changed here, before its sizes are read.
    const int removed = mesh->removeUnreferencedVertex();
    qDebug("MeshFilter::SeparateChildComponent, UnreferencedVertex.Count=%d", removed);
    // One full clear at the start allows the loop to unselect just the previous part each time.
    filterClearSelection(mesh, true, true);
    // Seeded by faces: a component that meets earlier ones only at vertices still has a face
    // of its own to start from. Each part is what clearing the selection, selecting the seed,
    // flooding it and appending the selection gives, done in the time of the part alone: the
    // flood marks faces with the part's number, and only the previous part's faces and
    // corners are unselected before the next.
    const size_t faceCount = mesh->face.size();
    // Without face-face adjacency the flood is skipped, and each live face becomes a part of its
    // own.
    const bool flood = mesh->face.IsFFAdjacencyEnabled();
    // taken marks faces already placed in a part. reached holds the number of the part that last
    // met the face, so it needs no reset between parts; 0 means never reached.
    std::vector<char> taken(faceCount, 0);
    std::vector<std::uint32_t> reached(faceCount, 0);
    std::uint32_t partNumber = 0;
    std::vector<size_t> component;
    MeshAppend::AppendScratch scratch;
    for (size_t seed = 0; seed < faceCount; ++seed) {
        if (taken[seed] || mesh->face[seed].IsD())
            continue;
        // At this point component still lists the previous part; it is empty for the first one.
        for (size_t f : component) {
            mesh->face[f].ClearS();
            for (int j = 0; j < 3; ++j)
                mesh->face[f].V(j)->ClearS();
        }
        ++partNumber;
        component.assign(1, seed);
        reached[seed] = partNumber;
        // component is list and queue in one: faces appended at the end are visited later by the
        // same loop.
        for (size_t at = 0; flood && at < component.size(); ++at) {
            TFace *f = &mesh->face[component[at]];
            for (int i = 0; i < 3; ++i) {
                TFace *n = f->FFp(i);
                if (n == f || !filterLiveFace(n) || n->container() != &mesh->face || reached[n->Index()] == partNumber)
                    continue;
                reached[n->Index()] = partNumber;
                component.push_back(n->Index());
            }
        }
        // Puts the faces in container order whatever way the flood ran: 7, 2, 5 becomes 2, 5, 7.
        std::sort(component.begin(), component.end());
        for (size_t f : component) {
            taken[f] = 1;
            mesh->face[f].SetS();
        }
        auto part = std::make_shared<Mesh>();
        MeshAppend::appendSelectedFaces(*part, *mesh, component, scratch);
        part->dirtyMesh(55);
        // Added to what the caller's list already holds; unlike SeparateMesh, this method does not
        // empty it.
        parts.push_back(part);
    }
}

// First labels the vertices by component, then builds one mesh per label, then optionally orders
// the meshes along a line. Faces meeting at a single vertex belong to the same part here.
void MeshFilter::SeparateMesh(Mesh *mesh, MeshList &parts)
{
    if (!mesh)
        return;
    // Sorting is on unless the mesh carries a SeparateSort value that turns it off.
    const bool sort = mesh->exist("SeparateSort") ? mesh->valueBool("SeparateSort") : true;
    Mesh::UCharFaceHandle visit, select;
    createConnectedAttributes(mesh, visit, select);
    parts.clear();
    QElapsedTimer timer;
    timer.start();

    const int vertexCount = int(mesh->vert.size());
    // 0 means not yet assigned. Component k has label k + 1, which the face test below relies on.
    std::vector<int> label(size_t(vertexCount), 0);
    std::vector<std::vector<int>> components;
    std::vector<int> frontier, next;
    for (int i = 0; i < vertexCount; ++i) {
        if (label[size_t(i)] != 0)
            continue;
        const int g = int(components.size()) + 1;
        std::vector<int> component;
        component.reserve(1000);
        component.push_back(i);
        label[size_t(i)] = g;
        frontier.assign(1, i);
        // Breadth first: frontier holds the vertices found in the last round and next collects
        // those for the following one.
        while (!frontier.empty()) {
            next.clear();
            for (int index : frontier) {
                TVertex *v = &mesh->vert[size_t(index)];
                // A vertex without faces cannot spread, but it was already placed in its
                // component, so it comes out as a part with one point and no faces.
                if (filterNoFirstFace(v, "core::MeshFilter::SeparateMesh"))
                    continue;
                filterForEachVertexFace(v, [&](TFace *f) {
                    for (int j = 0; j < 3; ++j) {
                        TVertex *w = f->V(j);
                        if (!w)
                            continue;
                        const size_t wi = w->Index();
                        // Labelled on discovery and not on visit, so a vertex shared by several
                        // faces enters the component once.
                        if (label[wi] == 0) {
                            label[wi] = g;
                            component.push_back(int(wi));
                            next.push_back(int(wi));
                        }
                    }
                });
            }
            frontier.swap(next);
        }
        components.push_back(std::move(component));
    }
    qDebug("    SeparateMesh.T1=%f", double(timer.elapsed()) / 1000.0);
    timer.restart();

    const int faceCount = std::min(mesh->numFace(), int(mesh->face.size()));
    std::mutex partsLock;
    // Qt objects belong to the thread that creates them, so parts made by a worker have to be
    // moved to the thread of the source mesh.
    QThread *home = mesh->thread();
    const long n = long(components.size());
#pragma omp parallel for schedule(static)
    // Iterations share the source mesh and the labels for reading, and each fills its own part.
    // Only the push into parts is common, and it happens in the order in which the iterations
    // finish.
    for (long k = 0; k < n; ++k) {
        const std::vector<int> &component = components[size_t(k)];
        // Maps a source vertex index to its place in the part: in the component {4, 9, 12}, vertex
        // 9 becomes 1.
        std::unordered_map<int, int> position;
        position.reserve(component.size());
        for (size_t j = 0; j < component.size(); ++j)
            position[component[j]] = int(j);
        auto part = std::make_shared<Mesh>();
        // Definitions come first, because the value copies below look each attribute up on both
        // meshes and skip those missing from the part.
        copyAttributeDefinitions(mesh, part.get(), true, true);
        std::vector<Point3<float>> points;
        points.reserve(component.size());
        IndexPairs vertexPairs;
        vertexPairs.reserve(component.size());
        for (size_t j = 0; j < component.size(); ++j) {
            points.push_back(mesh->vert[size_t(component[j])].P());
            vertexPairs.emplace_back(component[j], int(j));
        }
        // The vertices must exist before their values are copied, since pairs beyond the part's
        // vertex count are ignored.
        part->addVertex(points);
        copyVertexAttributeValues(mesh, part.get(), vertexPairs);
        std::vector<int> corners;
        IndexPairs facePairs;
        for (int f = 0; f < faceCount; ++f) {
            const TFace &face = mesh->face[size_t(f)];
            // The label of corner 0 is enough to reject the faces of other components cheaply,
            // before any map lookup.
            if (face.IsD() || !face.V(0) || !face.V(1) || !face.V(2) || label[face.V(0)->Index()] != k + 1)
                continue;
            int mapped[3];
            bool inside = true;
            for (int j = 0; j < 3 && inside; ++j) {
                auto it = position.find(int(face.V(j)->Index()));
                inside = it != position.end();
                mapped[j] = inside ? it->second : -1;
            }
            // A face is kept only when all three corners have a place in this part; the loop above
            // stops at the first that has none.
            if (!inside)
                continue;
            corners.insert(corners.end(), mapped, mapped + 3);
            // The size before the append is the index the face will get: source faces 3 and 8 give
            // {3, 0} and {8, 1}. This holds because corners are collected in the same order.
            facePairs.emplace_back(f, int(facePairs.size()));
        }
        if (!corners.empty())
            part->addFace(corners);
        // Runs after addFace for the same reason as with the vertices: the destination indices
        // must exist.
        copyFaceAttributeValues(mesh, part.get(), facePairs);
        part->dirtyMesh(55);
        // Has to be called here, in the worker, because Qt lets an object be moved only from the
        // thread it currently belongs to.
        if (home)
            part->moveToThread(home);
        std::lock_guard<std::mutex> lock(partsLock);
        parts.push_back(part);
    }
    qDebug("    SeparateMesh.T2=%f", double(timer.elapsed()) / 1000.0);

    // The direction used for sorting comes from the first two parts, so fewer than two cannot be
    // ordered.
    if (!sort || parts.size() < 2)
        return;
    std::vector<Point3<float>> centre;
    for (const auto &p : parts)
        centre.push_back(computeCenter(p.get(), true));
    // The axis points from the second centre to the first. With centres at x = 0, 4 and 10 it is
    // (-1, 0, 0), the keys are 0, -4 and -10, and the parts are stored as third, second, first.
    Point3<float> axis = centre[0] - centre[1];
    const float length = axis.norm();
    // If the first two centres coincide, the axis stays zero, all keys are 0 and the order is
    // kept.
    if (length > 0.0f)
        axis /= length;
    std::vector<float> key;
    std::vector<size_t> order;
    for (size_t i = 0; i < parts.size(); ++i) {
        key.push_back((centre[i] - centre[0]).dot(axis));
        order.push_back(i);
    }
    // A selection sort that swaps key and order together, so order[i] still names the part that
    // key[i] belongs to. The strict comparison makes no exchange between equal keys that are
    // already in place.
    for (size_t i = 0; i + 1 < key.size(); ++i) {
        size_t least = i;
        for (size_t j = i + 1; j < key.size(); ++j)
            if (key[j] < key[least])
                least = j;
        std::swap(key[i], key[least]);
        std::swap(order[i], order[least]);
    }
    MeshList sorted;
    for (size_t i : order)
        sorted.push_back(parts[i]);
    parts.swap(sorted);
}

// ---- centre ----

Point3<float> MeshFilter::computeCenter(Drawable *drawable, bool areaWeighted)
{
    // Null and drawables of neither mesh kind give a default point, so the result alone does not
    // tell a failure.
    if (!drawable)
        return Point3<float>();
    if (drawable->isMesh()) {
        Mesh *mesh = static_cast<Mesh *>(drawable);
        // Weighting by area keeps the centre independent of how finely a region is triangulated,
        // whereas the plain vertex mean leans towards dense regions.
        if (areaWeighted) {
            double total = 0.0;
            Point3<float> sum;
            const int n = std::min(mesh->numFace(), int(mesh->face.size()));
            for (int i = 0; i < n; ++i) {
                const TFace &f = mesh->face[size_t(i)];
                if (!f.V(0) || !f.V(1) || !f.V(2))
                    continue;
                const Point3<float> &a = f.P(0), &b = f.P(1), &c = f.P(2);
                // Half the length of the cross product of two sides. For (0, 0, 0), (2, 0, 0), (0,
                // 2, 0) the product has length 4, so the area is 2 and the centroid (2/3, 2/3, 0)
                // enters the sum with weight 2.
                const float area = 0.5f * (b - a).cross(c - a).norm();
                total += area;
                sum += (a + b + c) / 3.0f * area;
            }
            return sum / float(total);
        }
        Point3<float> sum;
        const int n = std::min(mesh->numVertex(), int(mesh->vert.size()));
        for (int i = 0; i < n; ++i)
            sum += mesh->vert[size_t(i)].P();
        return sum / float(n);
    }
    if (drawable->isTriMesh()) {
        CTriMesh *tri = static_cast<CTriMesh *>(drawable);
        if (!areaWeighted)
            return TriMeshFilter(tri).getMeshCenter();
        double total = 0.0;
        Point3<float> sum;
        for (auto fh : tri->faces()) {
            Point3<float> p[3];
            int i = 0;
            for (auto vh : tri->fv_range(fh)) {
                // Only the first three corners are used, which is also the bound that keeps i
                // inside p.
                if (i == 3)
                    break;
                const auto &q = tri->point(vh);
                p[i++] = Point3<float>(q[0], q[1], q[2]);
            }
            if (i < 3)
                continue;
            const float area = 0.5f * (p[1] - p[0]).cross(p[2] - p[0]).norm();
            total += area;
            sum += (p[0] + p[1] + p[2]) / 3.0f * area;
        }
        return sum / float(total);
    }
    return Point3<float>();
}

// ---- named attributes ----

void MeshFilter::copyAttributeDefinitions(Mesh *source, Mesh *destination, bool vertices, bool faces)
{
    // Creates attributes of the same names without their values. Only int and unsigned char
    // attributes are carried over.
    if (!source || !destination)
        return;
    if (vertices)
        for (const auto &entry : source->getVertexAttribList()) {
            if (entry.second == Mesh::AttributeInt) {
                // The handle is needed for the call only; later the attribute is found again by
                // its name.
                Mesh::IntVertexHandle h;
                destination->createVertexAttribute(entry.first, h);
            } else if (entry.second == Mesh::AttributeUChar) {
                Mesh::UCharVertexHandle h;
                destination->createVertexAttribute(entry.first, h);
            }
        }
    if (faces)
        for (const auto &entry : source->getFaceAttribList()) {
            if (entry.second == Mesh::AttributeInt) {
                Mesh::IntFaceHandle h;
                destination->createFaceAttribute(entry.first, h);
            } else if (entry.second == Mesh::AttributeUChar) {
                Mesh::UCharFaceHandle h;
                destination->createFaceAttribute(entry.first, h);
            }
        }
}

void MeshFilter::copyVertexAttributeValues(Mesh *source, Mesh *destination, const IndexPairs &pairs)
{
    if (!source || !destination)
        return;
    // The generic handle parameter lets one getter serve both value types; the face version below
    // differs only in the call it makes.
    auto get = [](Mesh *m, const std::string &name, auto &h) { return m->getVertexAttribute(name, h); };
    filterCopyNamedValues<Mesh::IntVertexHandle, Mesh::UCharVertexHandle>(
        source->getVertexAttribList(), get, source, destination, pairs, source->vert.size(), destination->vert.size());
}

void MeshFilter::copyFaceAttributeValues(Mesh *source, Mesh *destination, const IndexPairs &pairs)
{
    if (!source || !destination)
        return;
    auto get = [](Mesh *m, const std::string &name, auto &h) { return m->getFaceAttribute(name, h); };
    filterCopyNamedValues<Mesh::IntFaceHandle, Mesh::UCharFaceHandle>(
        source->getFaceAttribList(), get, source, destination, pairs, source->face.size(), destination->face.size());
}

void MeshFilter::copyAttributes(Mesh *source, Mesh *destination, bool vertices, bool faces)
{
    if (!source || !destination)
        return;
    // Values are copied index to index, which has a meaning only for equal counts. Vertices and
    // faces are decided separately: with 100 and 100 vertices but 200 and 180 faces, vertex
    // attributes are copied and face attributes are not even defined.
    const bool withVertices = vertices && source->vert.size() == destination->vert.size();
    const bool withFaces = faces && source->face.size() == destination->face.size();
    copyAttributeDefinitions(source, destination, withVertices, withFaces);
    if (withVertices)
        copyVertexAttributeValues(source, destination, filterIdentityPairs(source->vert.size()));
    if (withFaces)
        copyFaceAttributeValues(source, destination, filterIdentityPairs(source->face.size()));
}

void MeshFilter::createConnectedAttributes(Mesh *mesh, Mesh::UCharFaceHandle &visit, Mesh::UCharFaceHandle &select)
{
    // With a null mesh the caller's handles stay as they were, and faceConnectedFF tests them with
    // isValid before use.
    if (!mesh)
        return;
    mesh->createFaceAttribute(kConnectedVisit, visit);
    mesh->createFaceAttribute(kConnectedSelect, select);
}

// To be called once work with the handles from createConnectedAttributes is finished, because it
// removes the attributes they refer to.
void MeshFilter::deleteConnectedAttributes(Mesh *mesh)
{
    if (!mesh)
        return;
    mesh->deleteFaceAttribute(kConnectedVisit);
    mesh->deleteFaceAttribute(kConnectedSelect);
}

} // namespace core
