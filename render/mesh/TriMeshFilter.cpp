// TriMeshFilter: cached measures, append, copy, extraction and transform.
#include "mesh/TriMeshFilter.h"
#include "mesh/MeshSphere.h"
#include "mesh/TriAttribute.h"
#include <QStringList>
#include <cmath>
#include <map>
#include <set>

namespace core {

// Defined here rather than in the header, which gives the abstract class one virtual function
// outside the header.
TriMeshFilter::ElementVisitor::~ElementVisitor() = default;

// Seeds both caches with the values that getAverEdgeLength and getMeshCenter take as not yet
// computed.
void TriMeshFilter::initParameters()
{
    m_mesh->addPara("AverEdgeLength", 0.0f);
    m_mesh->addPara("MeshCenter", QString("0.0, 0.0, 0.0"));
}

double TriMeshFilter::getAverEdgeLength(bool force)
{
    // Only a positive cached length is used. It is read back as a float, so a later call can
    // differ from the first one in the last digits.
    const float cached = m_mesh->value("AverEdgeLength").toFloat();
    if (cached > 0.0f && !force)
        return double(cached);
    double sum = 0.0;
    size_t count = 0;
    for (auto e : m_mesh->all_edges()) {
        sum += double(m_mesh->calc_edge_length(e));
        ++count;
    }
    // No edge: 0, not 0/0, so that the next call looks again.
    const double average = count > 0 ? sum / double(count) : 0.0;
    m_mesh->addPara("AverEdgeLength", average);
    return average;
}

// The centre is the mean of the vertex positions, not the middle of the bounding box. A cached
// centre is returned whatever skipIsolated says, so a change of that flag needs force.
Point3<float> TriMeshFilter::getMeshCenter(bool force, bool skipIsolated)
{
    Point3<float> c(0, 0, 0);
    if (m_mesh->exist("MeshCenter")) {
        // The stored text has a space after each comma, hence the trimming. Text without exactly
        // three parts leaves c at zero, which leads to a new computation.
        const QStringList parts = m_mesh->value("MeshCenter").toString().split(',');
        if (parts.size() == 3)
            for (int i = 0; i < 3; ++i)
                c[i] = parts[i].trimmed().toFloat();
    }
    // NaN compares unequal to 0, so a NaN centre counts as computed.
    if ((c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f) && !force)
        return c;
    float sum[3] = {0, 0, 0};
    int count = 0;
    for (auto v : m_mesh->all_vertices()) {
        if (!liveVertex(v))
            continue;
        // A vertex without an outgoing half-edge belongs to no face and would pull the mean
        // towards stray points.
        if (skipIsolated && !m_mesh->halfedge_handle(v).is_valid())
            continue;
        const auto &p = m_mesh->point(v);
        for (int i = 0; i < 3; ++i)
            sum[i] += p[i];
        ++count;
    }
    for (int i = 0; i < 3; ++i)
        c[i] = sum[i] / float(count);
    // Six decimals are kept. A centre with all coordinates nearer to zero than that is stored as
    // zeros and computed again at the next call.
    m_mesh->addPara("MeshCenter", QString::asprintf("%f, %f, %f", double(c[0]), double(c[1]), double(c[2])));
    return c;
}

// The matrix is read row by row, with the translation in m[3], m[7] and m[11]. With a last row of
// 0, 0, 0, 1 the factor w is 1, so a translation by (10, 0, 0) takes (1, 2, 3) to (11, 2, 3).
void TriMeshFilter::transform(const Matrix44<float> &matrix)
{
    const float *m = matrix.V();
    for (auto &p : m_mesh->property(m_mesh->points_pph()).data_vector()) {
        const float x = p[0], y = p[1], z = p[2];
        const float w = 1.0f / (m[12] * x + m[13] * y + m[14] * z + m[15]);
        p = TriMeshF::Point((m[0] * x + m[1] * y + m[2] * z + m[3]) * w, (m[4] * x + m[5] * y + m[6] * z + m[7]) * w,
                            (m[8] * x + m[9] * y + m[10] * z + m[11]) * w);
    }
    // The points were written straight into the property array, so the mesh has to be told that
    // data derived from them is out of date.
    m_mesh->dirtyMesh(CTriMesh::DirtyAll);
}

namespace {

// True unless the second character is a colon, as in "v:points", or the name is the connectivity
// entry passed in.
bool isCustomName(const std::string &name, const char *connectivity)
{
    return !(name.size() > 1 && name[1] == ':') && name != connectivity;
}

// A custom property that both meshes have under one name and with one element size.
struct SharedProperty
{
    TriPropertyBytes from;
    TriPropertyBytes to;
    // Copies the value of source element i to target element j. Testing one size is enough, since
    // shared lets only pairs of equal size through.
    void copy(size_t i, size_t j)
    {
        if (from.elementSize() == 1)
            to.setByte(j, from.byteAt(i));
        else
            to.setInt(j, from.intAt(i));
    }
};

// Matches the properties by name and keeps the pairs that can be copied element by element.
// Nothing is added to the target, so a property it lacks is left behind.
template <typename It, typename Find>
std::vector<SharedProperty> shared(It begin, It end, const char *connectivity, Find findInTarget)
{
    std::vector<SharedProperty> out;
    for (It it = begin; it != end; ++it) {
        OpenMesh::BaseProperty *p = *it;
        if (!p || !isCustomName(p->name(), connectivity))
            continue;
        const size_t size = p->element_size();
        // Other sizes have no byte or int access. A float has four bytes and crosses with its bits
        // unchanged.
        if (size != 1 && size != 4)
            continue;
        SharedProperty s{TriPropertyBytes(p), TriPropertyBytes(findInTarget(p->name()))};
        // The target's property may have the same name but another size, for example a byte here
        // and an int there; such a pair is dropped.
        if (s.from.isValid() && s.to.isValid() && s.to.elementSize() == size)
            out.push_back(s);
    }
    return out;
}

// Adds the properties of one source list the target lacks: a byte or an int by element size.
template <typename UCharH, typename IntH, typename It>
void createLike(It begin, It end, const char *connectivity, CTriMesh *target)
{
    for (It it = begin; it != end; ++it) {
        OpenMesh::BaseProperty *p = *it;
        if (!p || !isCustomName(p->name(), connectivity))
            continue;
        // The handles are not kept: appendMesh finds the properties again by name. A name the
        // target already has is not added twice.
        if (p->element_size() == 1) {
            UCharH h;
            TriAttribute::createAttribute(target, p->name(), h);
        } else if (p->element_size() == 4) {
            IntH h;
            TriAttribute::createAttribute(target, p->name(), h);
        }
    }
}

// Turns a slot from TriAttribute into the property, with -1 for no such name giving null.
OpenMesh::BaseProperty *slotProperty(OpenMesh::BaseKernel::prop_iterator begin, int slot)
{
    return slot < 0 ? nullptr : *(begin + slot);
}

} // namespace

// Vertices go first, then faces, both in source order. The properties are paired up front, and the
// accessors stay good while the target's arrays grow.
void TriMeshFilter::appendMesh(CTriMesh *target, CTriMesh *source, bool selectedOnly)
{
    if (!target || !source)
        return;
    std::vector<SharedProperty> vprops = shared(source->vprops_begin(), source->vprops_end(), "<vprop>",
                                                [target](const std::string &n) {
                                                    return slotProperty(target->vprops_begin(),
                                                                        TriAttribute::vertexSlot(*target, n));
                                                });
    std::vector<SharedProperty> fprops = shared(source->fprops_begin(), source->fprops_end(), "<fprop>",
                                                [target](const std::string &n) {
                                                    return slotProperty(target->fprops_begin(),
                                                                        TriAttribute::faceSlot(*target, n));
                                                });
    const bool vstatus = source->has_vertex_status(), fstatus = source->has_face_status();
    std::vector<OpenMesh::VertexHandle> map(source->n_vertices());
    // Gives the target vertex for a source vertex, adding it with its properties on first use.
    // Later calls return the same handle, so neighbouring faces share their corners.
    const auto bring = [&](OpenMesh::VertexHandle v) {
        OpenMesh::VertexHandle &mapped = map[size_t(v.idx())];
        if (mapped.is_valid())
            return mapped;
        mapped = target->add_vertex(source->point(v));
        for (SharedProperty &p : vprops)
            p.copy(size_t(v.idx()), size_t(mapped.idx()));
        return mapped;
    };
    for (auto v : source->all_vertices()) {
        if (vstatus && source->status(v).deleted())
            continue;
        // Without the status property nothing counts as selected, so a selectedOnly call then
        // takes no vertex here.
        if (selectedOnly && !(vstatus && source->status(v).selected()))
            continue;
        bring(v);
    }
    for (auto f : source->all_faces()) {
        if (fstatus && source->status(f).deleted())
            continue;
        if (selectedOnly && !(fstatus && source->status(f).selected()))
            continue;
        // A corner that was not taken with the vertices (an unselected corner of a selected
        // face) comes along here instead of standing for target vertex 0.
        auto h = source->halfedge_handle(f);
        OpenMesh::VertexHandle c[3];
        // With 10 target vertices and a selected face on 4, 5, 6 of which only 4 is selected, 4 is
        // already at 10, and 5 and 6 are added here as 11 and 12.
        for (int j = 0; j < 3; ++j, h = source->next_halfedge_handle(h))
            c[j] = bring(source->to_vertex_handle(h));
        const OpenMesh::FaceHandle added = target->add_face(c[0], c[1], c[2]);
        // A face that OpenMesh refuses has no index to write to, while its corners stay in the
        // target.
        if (added.is_valid())
            for (SharedProperty &p : fprops)
                p.copy(size_t(f.idx()), size_t(added.idx()));
    }
    target->updateNormals();
}

// Replaces the content of target. A core::Mesh is first converted to a temporary CTriMesh, which
// then takes the same path. For other drawables the target stays as it was, because it is cleared
// only after the type tests.
void TriMeshFilter::copyMeshTo(Drawable *source, CTriMesh *target)
{
    if (!source || !target)
        return;
    if (source->isMesh()) {
        std::shared_ptr<CTriMesh> converted = static_cast<Mesh *>(source)->toMesh();
        copyMeshTo(converted.get(), target);
        return;
    }
    if (!source->isTriMesh())
        return;
    auto *tri = static_cast<CTriMesh *>(source);
    // The source must be another mesh than the target, as the target is emptied before the source
    // is read.
    target->clear();
    // The properties have to exist before appendMesh runs, since it copies only those that both
    // meshes have.
    createLike<TriAttribute::UCharVertexHandle, TriAttribute::IntVertexHandle>(tri->vprops_begin(),
                                                                                tri->vprops_end(), "<vprop>", target);
    createLike<TriAttribute::UCharFaceHandle, TriAttribute::IntFaceHandle>(tri->fprops_begin(), tri->fprops_end(),
                                                                            "<fprop>", target);
    appendMesh(target, tri, false);
    target->copyPara(*tri, false);
}

// Never returns null: a null or unsupported drawable gives an empty mesh.
std::shared_ptr<CTriMesh> TriMeshFilter::copyMesh(Drawable *drawable)
{
    auto mesh = std::make_shared<CTriMesh>();
    copyMeshTo(drawable, mesh.get());
    return mesh;
}

// Copies positions and connectivity only, not the custom properties. A null source gives an empty
// mesh.
std::shared_ptr<CTriMesh> TriMeshFilter::extractSelectedFaces(std::shared_ptr<CTriMesh> source)
{
    auto out = std::make_shared<CTriMesh>();
    if (!source)
        return out;
    // Status is needed for the reads below and stays on the source. When it is newly requested no
    // face is selected, so the result is empty.
    if (!source->has_face_status())
        source->request_face_status();
    std::map<int, std::array<int, 3>> faces;
    // Holds each corner once in ascending order, which fixes the new numbering: for a single face
    // 7, 2, 9 the vertices 2, 7, 9 become 0, 1, 2 and the face becomes 1, 0, 2.
    std::set<int> used;
    for (auto f : source->all_faces()) {
        const auto &s = source->status(f);
        if (s.deleted() || !s.selected())
            continue;
        std::array<int, 3> c;
        auto h = source->halfedge_handle(f);
        for (int j = 0; j < 3; ++j, h = source->next_halfedge_handle(h)) {
            c[size_t(j)] = source->to_vertex_handle(h).idx();
            used.insert(c[size_t(j)]);
        }
        faces[f.idx()] = c;
    }
    std::map<int, OpenMesh::VertexHandle> map;
    for (int v : used)
        map[v] = out->add_vertex(source->point(OpenMesh::VertexHandle(v)));
    // Every corner is in used, so each lookup finds a handle made above. Faces come in order of
    // their source index.
    for (const auto &f : faces)
        out->add_face(map[f.second[0]], map[f.second[1]], map[f.second[2]]);
    out->dirtyMesh(CTriMesh::DirtyAll);
    return out;
}

// Uses the selection flags of the mesh as working storage, so a selection made before the call is
// lost.
std::shared_ptr<CTriMesh> TriMeshFilter::extractInSphere(CTriMesh *mesh, float cx, float cy, float cz, float r,
                                                         float scale)
{
    if (!mesh)
        return nullptr;
    TriMeshFilter filter(mesh);
    // Besides emptying the selection, these calls request the status that the loop below reads and
    // writes.
    filter.clearVertexSelected();
    filter.clearFaceSelected();
    const float radius = scale * r;
    // The comparison below uses the square, which would turn a negative radius into a positive
    // one. With r = 2 and scale = 1.5, squared distances up to 9 are inside.
    if (radius >= 0.0f) {
        const TriMeshF::Point centre(cx, cy, cz);
        for (auto v : mesh->all_vertices())
            if (!mesh->status(v).deleted() && (mesh->point(v) - centre).sqrnorm() <= radius * radius)
                mesh->status(v).set_selected(true);
    }
    // One corner inside is enough to select a face. appendMesh then brings its outer corners
    // along, and also takes selected vertices that have no face.
    filter.selectFacesByVertices(true);
    auto out = std::make_shared<CTriMesh>();
    appendMesh(out.get(), mesh, true);
    filter.clearVertexSelected();
    filter.clearFaceSelected();
    out->dirtyMesh(CTriMesh::DirtyAll);
    return out;
}

// Returns null when either argument is null. The scale is applied once, by the overload that does
// the extraction.
std::shared_ptr<CTriMesh> TriMeshFilter::extractInSphere(CTriMesh *mesh, Drawable *drawable, float scale)
{
    if (!mesh || !drawable)
        return nullptr;
    BoundingSphereImpl<Point3<float>> sphere;
    computeBoundingSphere(drawable, sphere, 1.0f);
    const Point3<float> &c = sphere.center();
    return extractInSphere(mesh, c[0], c[1], c[2], sphere.radius(), scale);
}

// The index is used as given for both mesh kinds, so i must be an existing vertex. Null or another
// kind of drawable gives the origin, which cannot be told from a real point there.
Point3<float> TriMeshFilter::getDrawablePoint(Drawable *drawable, int i)
{
    if (drawable && drawable->isMesh())
        return static_cast<Mesh *>(drawable)->getVertexList()[size_t(i)].P();
    if (drawable && drawable->isTriMesh()) {
        const auto &p = static_cast<CTriMesh *>(drawable)->point(OpenMesh::VertexHandle(i));
        return Point3<float>(p[0], p[1], p[2]);
    }
    return Point3<float>(0, 0, 0);
}

} // namespace core
