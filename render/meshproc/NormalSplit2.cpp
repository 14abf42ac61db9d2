#include "meshproc/NormalSplit2.h"
#include "mesh/CTriMesh.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplitFan.h"
#include <QtDebug>
#include <cmath>

NormalSplit2::NormalSplit2(core::CTriMesh *mesh, int space) : m_mesh(mesh), m_space(space) {}

namespace {
core::Point3<float> splitPoint(const OpenMesh::VectorT<float, 3> &v)
{
    return core::Point3<float>(v[0], v[1], v[2]);
}
} // namespace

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

void NormalSplit2::update()
{
    ++m_updates;
    m_split = false;
    m_normals.clear();
    if (!m_mesh)
        return;
    std::vector<core::Point3<float>> normals;
    for (int v = 0; v < int(m_mesh->n_vertices()); ++v) {
        normals.clear();
        splitVertex(v, normals);
        if (!normals.empty()) {
            m_normals.emplace_hint(m_normals.end(), v, normals);
            m_split = true;
        }
    }
}

void NormalSplit2::dirtyLocalVertex(const std::unordered_set<int> &vertices)
{
    std::vector<core::Point3<float>> normals;
    for (int v : vertices) {
        normals.clear();
        splitVertex(v, normals);
        if (normals.empty())
            m_normals.erase(v);
        else
            m_normals[v] = normals;
    }
}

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

core::Point3<float> NormalSplit2::getNormal(int vertex, int face) const
{
    if (!m_mesh || vertex < 0 || size_t(vertex) >= m_mesh->n_vertices())
        return core::Point3<float>();
    const core::Point3<float> vertexNormal =
        m_mesh->has_vertex_normals() ? splitPoint(m_mesh->normal(OpenMesh::VertexHandle(vertex))) : core::Point3<float>();
    auto it = m_normals.find(vertex);
    if (it == m_normals.end() || it->second.empty() || face < 0 || size_t(face) >= m_mesh->n_faces() ||
        !m_mesh->has_face_normals())
        return vertexNormal;
    const core::Point3<float> faceNormal = splitPoint(m_mesh->normal(OpenMesh::FaceHandle(face)));
    return PickSplitNormal(it->second, faceNormal, faceNormal);
}

void NormalSplit2::clearNormals()
{
    m_split = false;
    for (auto &entry : m_normals)
        entry.second.clear();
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
    if (degrees < 0.0f)
        degrees += 360.0f;
    if (degrees >= 360.0f)
        degrees = 0.0f;
    m_featureAngle = double(degrees) / 180.0 * M_PI;
}

NormalSplit2Space::NormalSplit2Space(core::CTriMesh *mesh) : m_mesh(mesh)
{
    build();
}

void NormalSplit2Space::build()
{
    // The space partition does not cut meshes yet: one splitter serves the whole mesh.
    qDebug("NormalSplit2Space, Create-Normal");
    m_splitters.push_back(std::make_shared<NormalSplit2>(m_mesh, -1));
}

void NormalSplit2Space::updateDirtySpaces()
{
    if (m_splitters.empty())
        build();
    for (const auto &s : m_splitters) {
        const bool dirty = isSpaceDirty(s->space());
        qDebug("Why, ID=%d,  isDirty=%d", s->space(), int(dirty));
        if (dirty) {
            s->update();
            m_dirty[s->space()] = false;
        }
    }
}

void NormalSplit2Space::updateSpaces()
{
    for (const auto &s : m_splitters) {
        s->update();
        m_dirty[s->space()] = false;
    }
}

void NormalSplit2Space::clear()
{
    m_splitters.clear();
}

void NormalSplit2Space::setSpaceDirty(int space, bool dirty)
{
    m_dirty[space] = dirty;
}

bool NormalSplit2Space::isSpaceDirty(int space) const
{
    auto it = m_dirty.find(space);
    return it != m_dirty.end() && it->second;
}
