/*
 * Computes split normals for an OpenMesh triangle mesh and keeps them in a property of its
 * vertices, where they are looked up by vertex and face index. The faces round a vertex are walked
 * clockwise over halfedges into a fan, which is divided by the same fan code that NormalSplit
 * uses. A splitter serves the whole mesh or one space of it; the class at the end owns the
 * splitters and redoes those whose space is marked dirty. The property must be bound before it is
 * written, so updates bind it first.
 */
#include "meshproc/NormalSplit2.h"
#include "mesh/CTriMesh.h"
#include "mesh/TriAttribute.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplitFan.h"
#include <QtDebug>
#include <algorithm>
#include <cmath>

const char *const NormalSplit2::PropertyName = "__TriMultiNomralAttr__";

NormalSplit2::NormalSplit2(core::CTriMesh *mesh, std::shared_ptr<SpaceInfo> space)
    : m_mesh(mesh), m_space(std::move(space))
{
    bindProperty();
}

// Bound again before each recomputation, so a property removed by name comes back.
void NormalSplit2::bindProperty()
{
    if (m_mesh)
        core::TriAttribute::createAttribute(m_mesh, PropertyName, m_property);
}

namespace {
core::Point3<float> splitPoint(const OpenMesh::VectorT<float, 3> &v)
{
    return core::Point3<float>(v[0], v[1], v[2]);
}
} // namespace

// Appends nothing for a deleted or isolated vertex, or for one with more faces than the fan holds.
void NormalSplit2::splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const
{
    core::CTriMesh *m = m_mesh;
    if (!m || vertex < 0 || size_t(vertex) >= m->n_vertices())
        return;
    const OpenMesh::VertexHandle vh(vertex);
    if (m->has_vertex_status() && m->status(vh).deleted())
        return;
    if (!m->has_face_normals())
        m->request_face_normals();
    OpenMesh::HalfedgeHandle start = m->halfedge_handle(vh);
    if (!start.is_valid())
        return;
    // The start face: that of the outgoing halfedge, else the first one with a face.
    OpenMesh::HalfedgeHandle h = start;
    // OpenMesh keeps the halfedge of a border vertex on the border, where it has no face. Turning
    // clockwise to the first face therefore starts at one end of an open fan, and a single pass in
    // one direction covers it. A full turn without a face ends the method.
    while (!m->face_handle(h).is_valid()) {
        h = m->cw_rotated_halfedge_handle(h);
        if (h == start)
            return;
    }
    start = h;
    const OpenMesh::FaceHandle startFace = m->face_handle(start);
    thread_local normalsplitfan::SplitFan fan;
    fan.reset();
    std::vector<OpenMesh::FaceHandle> walked;
    walked.reserve(normalsplitfan::SplitFan::kMaxFaces + 1);
    do {
        const OpenMesh::FaceHandle f = m->face_handle(h);
        // Halfedges without a face are skipped, and the start face enters once. walked and fan
        // grow together, so an index into the fan also finds the face's handle.
        if (f.is_valid() && (f != startFace || walked.empty())) {
            core::Point3<float> p[3];
            int i = 0;
            for (auto fv : m->fv_range(f))
                if (i < 3)
                    p[i++] = splitPoint(m->point(fv));
            if (!fan.add(splitPoint(m->normal(f)), normalsplitfan::areaVector(p[0], p[1], p[2])))
                return;
            walked.push_back(f);
        }
        h = m->cw_rotated_halfedge_handle(h);
    } while (h != start);
    // Tells whether the walked face at this index shares an edge with the start face. In a closed
    // fan of six, face 5 borders face 0 and the answer is true; in an open fan of six the two ends
    // do not meet and it is false.
    auto wraps = [&](size_t lastReference) {
        for (auto fh : m->fh_range(startFace)) {
            const OpenMesh::FaceHandle across = m->face_handle(m->opposite_halfedge_handle(fh));
            if (across.is_valid() && across == walked[lastReference])
                return true;
        }
        return false;
    };
    normalsplitfan::splitWalkedFan(fan, m_featureAngle, wraps, normals);
}

// The caller must have checked m_mesh and bound the property. An empty result overwrites the
// former normals, so a vertex that no longer splits loses them. scratch keeps the result for the
// caller to look at.
void NormalSplit2::refill(int vertex, SplitNormals &scratch)
{
    if (vertex < 0 || size_t(vertex) >= m_mesh->n_vertices())
        return;
    scratch.clear();
    splitVertex(vertex, scratch);
    m_mesh->property(m_property, OpenMesh::VertexHandle(vertex)) = scratch;
}

void NormalSplit2::update()
{
    ++m_updates;
    m_split = false;
    if (!m_mesh)
        return;
    bindProperty();
    SplitNormals normals;
    // The refill stands apart from the condition on purpose: inside it, the short circuit would
    // stop the work at the first vertex that splits.
    auto refillAndNote = [&](int v) {
        refill(v, normals);
        m_split = m_split || !normals.empty();
    };
    if (m_space) {
        // The vertices are derived from the faces once and kept in the space. Later changes to
        // faceSet take effect here after vertexSet has been emptied.
        if (m_space->vertexSet.empty())
            for (int f : m_space->faceSet)
                if (f >= 0 && size_t(f) < m_mesh->n_faces())
                    for (auto fv : m_mesh->fv_range(OpenMesh::FaceHandle(f)))
                        m_space->vertexSet.insert(fv.idx());
        qDebug("    Update MultiNormalSpace.ID=%d, FaceSet=%d, VertexSet=%d", m_space->id, int(m_space->faceSet.size()),
               int(m_space->vertexSet.size()));
        for (int v : m_space->vertexSet)
            refillAndNote(v);
        return;
    }
    for (int v = 0; v < int(m_mesh->n_vertices()); ++v) {
        // A deleted vertex is passed over, so its entry in the property is left as it was.
        if (m_mesh->has_vertex_status() && m_mesh->status(OpenMesh::VertexHandle(v)).deleted())
            continue;
        refillAndNote(v);
    }
}

// m_split is not touched, so it still tells what the last update or clearNormalsMap left.
void NormalSplit2::dirtyLocalVertex(const std::unordered_set<int> &vertices)
{
    if (!m_mesh)
        return;
    bindProperty();
    SplitNormals normals;
    for (int v : vertices)
        refill(v, normals);
}

// Corners are gathered in a set first, so a vertex shared by several of the faces is recomputed
// once.
void NormalSplit2::dirtyLocalFace(const std::unordered_set<int> &faces)
{
    if (!m_mesh)
        return;
    std::unordered_set<int> corners;
    for (int f : faces)
        if (f >= 0 && size_t(f) < m_mesh->n_faces())
            for (auto fv : m_mesh->fv_range(OpenMesh::FaceHandle(f)))
                corners.insert(fv.idx());
    dirtyLocalVertex(corners);
}

// Null means that there is nothing to read, while an empty list belongs to a vertex without split
// normals. The pointer leads into the property's own storage and must not be kept while vertices
// are added.
const NormalSplit2::SplitNormals *NormalSplit2::splitNormals(int vertex) const
{
    if (!m_mesh || !m_property.is_valid() || vertex < 0 || size_t(vertex) >= m_mesh->n_vertices())
        return nullptr;
    return &m_mesh->property(m_property, OpenMesh::VertexHandle(vertex));
}

core::Point3<float> NormalSplit2::getNormal(int vertex, int face) const
{
    const SplitNormals *normals = splitNormals(vertex);
    if (!normals)
        return core::Point3<float>();
    const core::Point3<float> vertexNormal =
        m_mesh->has_vertex_normals() ? splitPoint(m_mesh->normal(OpenMesh::VertexHandle(vertex))) : core::Point3<float>();
    if (normals->empty() || face < 0 || size_t(face) >= m_mesh->n_faces() || !m_mesh->has_face_normals())
        return vertexNormal;
    const core::Point3<float> faceNormal = splitPoint(m_mesh->normal(OpenMesh::FaceHandle(face)));
    // One stored normal is enough here, whereas NormalSplit asks for two. The fallback is the face
    // normal, so a face normal of zero length comes back as it is.
    return PickSplitNormal(*normals, faceNormal, faceNormal);
}

// Empties the lists across the whole mesh, even when this splitter serves a single space. The
// property itself stays bound.
void NormalSplit2::clearNormalsMap()
{
    m_split = false;
    if (!m_mesh || !m_property.is_valid())
        return;
    for (auto v : m_mesh->vertices())
        m_mesh->property(m_property, v).clear();
}

float NormalSplit2::getFeatureAngle() const
{
    return float(m_featureAngle / M_PI * 180.0);
}

void NormalSplit2::setFeatureAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return;
    // fmod rather than repeated steps of 360, which never end for a huge angle.
    degrees = std::fmod(degrees, 360.0f);
    // fmod keeps the sign, so -390 becomes -30 here and then 330.
    if (degrees < 0.0f)
        degrees += 360.0f;
    // A tiny negative angle such as -0.000001 rounds to exactly 360 in the addition above, which
    // would fall outside the range.
    if (degrees >= 360.0f)
        degrees = 0.0f;
    m_featureAngle = double(degrees) / 180.0 * M_PI;
}

NormalSplit2Space::NormalSplit2Space(core::CTriMesh *mesh) : m_mesh(mesh)
{
    createSpaces();
    if (!m_splitters.empty())
        return;
    // No spaces for this mesh: one splitter serves it whole.
    qDebug("NormalSplit2Space, Create-Normal");
    m_splitters.push_back(std::make_shared<NormalSplit2>(m_mesh));
}

// Appends to m_splitters without emptying it, so it is to be called with an empty list. Without a
// service or a space map the list stays as it was, and entries without a space are skipped.
void NormalSplit2Space::createSpaces()
{
    const std::shared_ptr<ISpacePartition> service = ISpacePartition::GetInstance();
    if (!service)
        return;
    m_spaceMap = service->FindSpaceMap(m_mesh);
    if (!m_spaceMap || m_spaceMap->empty())
        return;
    qDebug("NormalSplit2Space, Create-Space-%d", int(m_spaceMap->size()));
    for (const auto &entry : *m_spaceMap)
        if (entry.second)
            m_splitters.push_back(std::make_shared<NormalSplit2>(m_mesh, entry.second));
}

void NormalSplit2Space::updateDirtySpaces()
{
    if (m_splitters.empty()) {
        // Splitters made now have computed nothing yet, whatever their spaces' flags say.
        createSpaces();
        updateSpaces();
        return;
    }
    // A whole-mesh splitter has no flag to read; it is brought up to date by updateSpaces.
    for (const auto &s : m_splitters) {
        SpaceInfo *space = s->getSpace();
        const bool dirty = space && space->normalSplitDirty;
        qDebug("Why, ID=%d,  isDirty=%d", space ? space->id : -1, int(dirty));
        if (dirty) {
            // The flag is lowered after the update, so a space whose update throws stays dirty and
            // is tried again.
            s->update();
            space->normalSplitDirty = false;
        }
    }
}

// Runs whatever the flags say, which also covers a whole-mesh splitter that updateDirtySpaces
// passes over.
void NormalSplit2Space::updateSpaces()
{
    for (const auto &s : m_splitters) {
        s->update();
        if (SpaceInfo *space = s->getSpace())
            space->normalSplitDirty = false;
    }
}

void NormalSplit2Space::clearNormalsMap()
{
    for (const auto &s : m_splitters)
        s->clearNormalsMap();
}

bool NormalSplit2Space::hasSplitNormals() const
{
    return std::any_of(m_splitters.begin(), m_splitters.end(),
                       [](const std::shared_ptr<NormalSplit2> &s) { return s->hasSplitNormals(); });
}

// With the list empty, the next updateDirtySpaces asks for the space map again and builds its
// splitters from that.
void NormalSplit2Space::clear()
{
    m_splitters.clear();
}
