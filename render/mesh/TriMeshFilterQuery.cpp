// TriMeshFilter: status flags, selection, adjacency queries and the deletion check.
#include "mesh/TriAttribute.h"
#include "mesh/TriMeshFilter.h"
#include <QtDebug>

namespace core {

namespace {

using Status = OpenMesh::Attributes::StatusInfo;

// Clears one bit on every live element of a range; deleted elements keep all their bits.
template <typename Range>
void clearBit(TriMeshF &m, Range range, unsigned int bit)
{
    for (auto e : range) {
        Status &s = m.status(e);
        if (!s.deleted())
            s.unset_bit(bit);
    }
}

} // namespace

bool TriMeshFilter::liveVertex(OpenMesh::VertexHandle v) const
{
    // Without a status property no vertex can carry a deleted mark, so each one then counts as
    // live. The test comes first because status(v) needs that property to exist.
    return !m_mesh->has_vertex_status() || !m_mesh->status(v).deleted();
}

bool TriMeshFilter::liveFace(OpenMesh::FaceHandle f) const
{
    return !m_mesh->has_face_status() || !m_mesh->status(f).deleted();
}

// Does nothing on a mesh without vertex status, since no bit can be set there. The selection
// clears further down request the property instead.
void TriMeshFilter::clearVertexFeature()
{
    if (m_mesh->has_vertex_status())
        clearBit(*m_mesh, m_mesh->all_vertices(), CTriMesh::StatusFeature);
}

void TriMeshFilter::clearFaceFeature()
{
    if (m_mesh->has_face_status())
        clearBit(*m_mesh, m_mesh->all_faces(), CTriMesh::StatusFeature);
}

void TriMeshFilter::clearFeature()
{
    clearVertexFeature();
    clearFaceFeature();
}

void TriMeshFilter::clearVertexLocked()
{
    if (m_mesh->has_vertex_status())
        clearBit(*m_mesh, m_mesh->all_vertices(), CTriMesh::StatusLocked);
}

void TriMeshFilter::clearFaceLocked()
{
    if (m_mesh->has_face_status())
        clearBit(*m_mesh, m_mesh->all_faces(), CTriMesh::StatusLocked);
}

void TriMeshFilter::clearLocked()
{
    clearVertexLocked();
    clearFaceLocked();
}

// Leaves the mesh with vertex status in place even if it had none, which selectVerticesByFaces
// relies on when it reads and sets the selected bit afterwards.
void TriMeshFilter::clearVertexSelected()
{
    if (!m_mesh->has_vertex_status())
        m_mesh->request_vertex_status();
    clearBit(*m_mesh, m_mesh->all_vertices(), CTriMesh::StatusSelected);
}

void TriMeshFilter::clearFaceSelected()
{
    if (!m_mesh->has_face_status())
        m_mesh->request_face_status();
    clearBit(*m_mesh, m_mesh->all_faces(), CTriMesh::StatusSelected);
}

void TriMeshFilter::clearSelected()
{
    clearVertexSelected();
    clearFaceSelected();
}

// Rebuilds the face selection from the vertex selection and returns the number of faces selected,
// or ~0u when there is no vertex status to read. A face with two selected corners is taken with
// anyCorner and left out without it.
unsigned int TriMeshFilter::selectFacesByVertices(bool anyCorner)
{
    if (!m_mesh->has_vertex_status())
        return ~0u;
    // Besides dropping the old selection, this creates face status when it is missing, so
    // status(f) below has a property to read.
    clearFaceSelected();
    unsigned int count = 0;
    for (auto f : m_mesh->all_faces()) {
        Status &s = m_mesh->status(f);
        if (s.deleted() || s.selected())
            continue;
        int selected = 0;
        for (auto v : m_mesh->fv_range(f))
            selected += m_mesh->status(v).selected() ? 1 : 0;
        if (anyCorner ? selected > 0 : selected == 3) {
            s.set_selected(true);
            ++count;
        }
    }
    return count;
}

// Selects the corners of the selected live faces; with includeBorder false, corners shared with an
// unselected live face are dropped again. Example: of triangles 0,1,2 and 2,1,3 only the first is
// selected. That gives vertices 0, 1, 2 and a count of 3, or only vertex 0 and a count of 1
// without the border. Returns ~0u when there is no face status.
unsigned int TriMeshFilter::selectVerticesByFaces(bool includeBorder)
{
    if (!m_mesh->has_face_status())
        return ~0u;
    clearVertexSelected();
    unsigned int count = 0;
    for (auto f : m_mesh->all_faces()) {
        const Status &s = m_mesh->status(f);
        if (s.deleted() || !s.selected())
            continue;
        // Neighbouring faces share corners, so the bit is tested first to count a vertex once.
        for (auto v : m_mesh->fv_range(f))
            if (!m_mesh->status(v).selected()) {
                m_mesh->status(v).set_selected(true);
                ++count;
            }
    }
    if (includeBorder)
        return count;
    // This pass has to follow the complete first one: if they were merged, a later selected face
    // could select a border vertex again.
    for (auto f : m_mesh->all_faces()) {
        const Status &s = m_mesh->status(f);
        if (s.deleted() || s.selected())
            continue;
        for (auto v : m_mesh->fv_range(f))
            m_mesh->status(v).set_selected(false);
    }
    // The earlier count still includes the vertices just dropped. Deleted vertices are tested
    // because clearBit leaves their selected bit as it was.
    count = 0;
    for (auto v : m_mesh->all_vertices())
        if (!m_mesh->status(v).deleted() && m_mesh->status(v).selected())
            ++count;
    return count;
}

// OpenMesh keeps a boundary halfedge as the outgoing halfedge of a boundary vertex, so one look
// per vertex is enough. Isolated vertices, which have no halfedge, are listed too.
int TriMeshFilter::getBoundaryVertices(std::vector<int> &list)
{
    list.clear();
    for (auto v : m_mesh->all_vertices()) {
        if (!liveVertex(v))
            continue;
        const auto h = m_mesh->halfedge_handle(v);
        if (!h.is_valid() || !m_mesh->face_handle(h).is_valid())
            list.push_back(v.idx());
    }
    return int(list.size());
}

// Follows the border that starts at v's outgoing halfedge and lists its vertices in order, v
// first. An isolated or inner vertex, or a negative v, gives an empty list and 0; v is not checked
// against the vertex count.
int TriMeshFilter::getBoundaryLoop(int v, std::vector<int> &list)
{
    list.clear();
    if (v < 0)
        return 0;
    const auto start = m_mesh->halfedge_handle(OpenMesh::VertexHandle(v));
    if (!start.is_valid() || m_mesh->face_handle(start).is_valid())
        return 0;
    auto h = start;
    // The next of a boundary halfedge lies on the same border, so the walk comes back to start.
    do {
        list.push_back(m_mesh->from_vertex_handle(h).idx());
        h = m_mesh->next_halfedge_handle(h);
    } while (h != start);
    return int(list.size());
}

// Crosses the edges of f to the faces on the other side. A border edge has none and adds nothing,
// so a triangle can give fewer than three. f is not checked and must be a face of the mesh.
void TriMeshFilter::getFaceFaces(int f, std::vector<int> &list)
{
    list.clear();
    const auto start = m_mesh->halfedge_handle(OpenMesh::FaceHandle(f));
    auto h = start;
    do {
        const auto other = m_mesh->face_handle(m_mesh->opposite_halfedge_handle(h));
        if (other.is_valid())
            list.push_back(other.idx());
        h = m_mesh->next_halfedge_handle(h);
    } while (h != start);
}

int TriMeshFilter::getVertexFaces(int v, std::vector<int> &list)
{
    list.clear();
    for (auto f : m_mesh->vf_range(OpenMesh::VertexHandle(v)))
        list.push_back(f.idx());
    return int(list.size());
}

int TriMeshFilter::getVertexVertices(int v, std::vector<int> &list)
{
    list.clear();
    const auto start = m_mesh->halfedge_handle(OpenMesh::VertexHandle(v));
    if (!start.is_valid())
        return 0;
    auto h = start;
    do {
        list.push_back(m_mesh->to_vertex_handle(h).idx());
        // The opposite halfedge points back at v and its next leaves v again, so each step turns
        // to the neighbouring outgoing edge. Boundary halfedges have a next as well, so the turn
        // also crosses a border gap.
        h = m_mesh->next_halfedge_handle(m_mesh->opposite_halfedge_handle(h));
    } while (h != start);
    return int(list.size());
}

// The corners are the end points of the face's three halfedges in order, so a is where the first
// halfedge ends, not where it starts. The getFacePoints overloads keep this order.
void TriMeshFilter::getFaceVertices(int f, int &a, int &b, int &c)
{
    const auto h0 = m_mesh->halfedge_handle(OpenMesh::FaceHandle(f));
    const auto h1 = m_mesh->next_halfedge_handle(h0);
    const auto h2 = m_mesh->next_halfedge_handle(h1);
    a = m_mesh->to_vertex_handle(h0).idx();
    b = m_mesh->to_vertex_handle(h1).idx();
    c = m_mesh->to_vertex_handle(h2).idx();
}

void TriMeshFilter::getFaceVertices(int f, std::vector<int> &list)
{
    int c[3];
    getFaceVertices(f, c[0], c[1], c[2]);
    list.assign(c, c + 3);
}

// The set merges shared corners: triangles 0,1,2 and 2,1,3 give 4, not 6.
unsigned int TriMeshFilter::getFacesVertices(const std::list<int> &faces, std::unordered_set<int> &vertices)
{
    vertices.clear();
    for (int f : faces) {
        int c[3];
        getFaceVertices(f, c[0], c[1], c[2]);
        vertices.insert(c, c + 3);
    }
    return unsigned(vertices.size());
}

void TriMeshFilter::getFacePoints(int f, TriMeshF::Point &a, TriMeshF::Point &b, TriMeshF::Point &c)
{
    int i[3];
    getFaceVertices(f, i[0], i[1], i[2]);
    a = getPoint(i[0]);
    b = getPoint(i[1]);
    c = getPoint(i[2]);
}

void TriMeshFilter::getFacePoints(int f, Point3<float> &a, Point3<float> &b, Point3<float> &c)
{
    TriMeshF::Point p[3];
    getFacePoints(f, p[0], p[1], p[2]);
    a = Point3<float>(p[0][0], p[0][1], p[0][2]);
    b = Point3<float>(p[1][0], p[1][1], p[1][2]);
    c = Point3<float>(p[2][0], p[2][1], p[2][2]);
}

void TriMeshFilter::getFacePoints(int f, std::vector<Point3<float>> &points)
{
    // Sized before the call, since the overload below writes through references to three existing
    // elements.
    points.assign(3, Point3<float>());
    getFacePoints(f, points[0], points[1], points[2]);
}

Point3<float> TriMeshFilter::getFaceCenter(int f)
{
    Point3<float> p[3];
    getFacePoints(f, p[0], p[1], p[2]);
    const Point3<float> sum = p[0] + p[1] + p[2];
    return Point3<float>(sum[0] / 3.0f, sum[1] / 3.0f, sum[2] / 3.0f);
}

TriMeshF::Point TriMeshFilter::getPoint(OpenMesh::VertexHandle v) const
{
    return m_mesh->point(v);
}

TriMeshF::Point TriMeshFilter::getPoint(int v) const
{
    return m_mesh->point(OpenMesh::VertexHandle(v));
}

TriMeshF::Normal TriMeshFilter::getNormal(OpenMesh::VertexHandle v) const
{
    return m_mesh->normal(v);
}

TriMeshF::Normal TriMeshFilter::getNormal(int v) const
{
    return m_mesh->normal(OpenMesh::VertexHandle(v));
}

// Tests edges only: the false argument keeps is_boundary from counting a face that merely touches
// the border at a vertex. A mesh without live faces gives true.
bool TriMeshFilter::isClosure()
{
    for (auto f : m_mesh->all_faces())
        if (liveFace(f) && m_mesh->is_boundary(f, false))
            return false;
    return true;
}

void TriMeshFilter::forEachFace(ElementVisitor &visitor, bool liveOnly)
{
    for (auto f : m_mesh->all_faces())
        if (!liveOnly || liveFace(f)) {
            OpenMesh::BaseHandle h = f;
            visitor.apply(m_mesh, h);
        }
}

void TriMeshFilter::forEachVertex(ElementVisitor &visitor, bool liveOnly)
{
    for (auto v : m_mesh->all_vertices())
        if (!liveOnly || liveVertex(v)) {
            OpenMesh::BaseHandle h = v;
            visitor.apply(m_mesh, h);
        }
}

// Logs one line when the mesh has deleted elements or isolated live vertices, or when its
// OutputModelFlag attribute is zero at all live vertices; otherwise it stays silent.
void TriMeshFilter::checkDelete(const QString &tag)
{
    TriAttribute attr(m_mesh);
    TriAttribute::UCharVertexHandle flagHandle;
    const bool hasProp = attr.getVertexAttribute("OutputModelFlag", flagHandle);
    // The handle's index is used only after a successful lookup; otherwise the property is null.
    const TriPropertyBytes flag(hasProp ? *(m_mesh->vprops_begin() + flagHandle.idx()) : nullptr);
    int delV = 0, isoV = 0, propCount = 0, delF = 0;
    for (auto v : m_mesh->all_vertices()) {
        if (!liveVertex(v)) {
            ++delV;
            continue;
        }
        if (!m_mesh->halfedge_handle(v).is_valid())
            ++isoV;
        if (flag.isValid()) {
            const size_t i = size_t(v.idx());
            // The flag may be stored as one byte or as an int per vertex, so the element size
            // picks the accessor.
            if (flag.elementSize() == 1 ? flag.byteAt(i) != 0 : flag.intAt(i) != 0)
                ++propCount;
        }
    }
    for (auto f : m_mesh->all_faces())
        delF += liveFace(f) ? 0 : 1;
    if (delV == 0 && delF == 0 && isoV == 0 && (!hasProp || propCount > 0))
        return;
    // n_vertices() and n_faces() include deleted elements, so the live counts are NV-DelV and
    // NF-DelF.
    qDebug("CheckDelete[%s], Warning!!!!!!!!!!!!!!!!!!, NV=%d, NF=%d,  DelV=%d, DelF=%d, IsoV=%d, HasProp=%d, "
           "PropCount=%d",
           tag.toUtf8().constData(), int(m_mesh->n_vertices()), int(m_mesh->n_faces()), delV, delF, isoV,
           int(hasProp), propCount);
}

} // namespace core
