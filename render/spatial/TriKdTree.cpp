/*
 * Builds a kd-tree over the triangles of an OpenMesh mesh, or over those of one space, and answers
 * segment queries with it. Both builds drop the old tree, pass the corner indices and face number
 * of each live face to the shared kd-tree code, and leave the tree empty when they refuse. The
 * mesh must outlive the tree, because queries read vertex positions from it.
 */
#include "spatial/TriKdTree.h"
#include "foundation/Notify.h"
#include "mesh/CTriMesh.h"
#include "spatial/SpacePartition.h"
#include "spatial/KdTreeCore.h"
#include <QDebug>

namespace core {

namespace {

// Gives the shared kd-tree code its positions by vertex index. An index beyond the vertex count
// yields false instead of a read outside the mesh.
struct TriCornerReader
{
    const TriMeshF &mesh;
    bool operator()(std::uint32_t i, Point3<float> &p) const
    {
        if (i >= mesh.n_vertices())
            return false;
        const TriMeshF::Point &q = mesh.point(OpenMesh::VertexHandle(int(i)));
        p = Point3<float>(q[0], q[1], q[2]);
        return true;
    }
};

bool triFaceCorners(const TriMeshF &mesh, int f, std::uint32_t c[3])
{
    const OpenMesh::FaceHandle fh(f);
    // A deleted face keeps its slot until garbage collection and must not enter the tree. The
    // status exists only if it was requested, so that is tested first.
    if (mesh.has_face_status() && mesh.status(fh).deleted())
        return false;
    OpenMesh::HalfedgeHandle h = mesh.halfedge_handle(fh);
    if (!h.is_valid())
        return false;
    // Follows the face's halfedge loop and takes the vertex each one points to, so the corners
    // keep the face's winding order.
    for (int j = 0; j < 3; ++j) {
        c[j] = std::uint32_t(mesh.to_vertex_handle(h).idx());
        h = mesh.next_halfedge_handle(h);
    }
    return true;
}

} // namespace

TriKdTree::TriKdTree(CTriMesh *mesh) : TriKdTree(mesh, nullptr) {}

TriKdTree::TriKdTree(CTriMesh *mesh, SpaceInfo *space) : ITree(1), m_space(space), m_triMesh(mesh)
{
    setName("KdTreeTM");
}

TriKdTree::~TriKdTree() = default;

bool TriKdTree::build()
{
    // Cleared before building, so the flag is also clear after a build that returns false.
    setDirty(false);
    auto options = std::make_shared<KdTreeTMBuilder>();
    return m_space ? build(options, m_triMesh, m_space) : build(options, m_triMesh);
}

bool TriKdTree::build(const std::shared_ptr<KdTreeTMBuilder> &options, CTriMesh *mesh)
{
    m_triMesh = mesh;
    m_nodes.clear();
    m_triangles.clear();
    if (!mesh)
        return false;
    const size_t n = mesh->n_vertices();
    // The limit is compared with the number of vertices, not triangles: were it 100, a mesh of 100
    // vertices would get no tree and one of 101 would.
    if (n <= options->targetNumTrianglesPerLeaf)
        return false;
    const Box3<float> &bb = mesh->getBoundingBox();
    float box[6] = {bb.min[0], bb.min[1], bb.min[2], bb.max[0], bb.max[1], bb.max[2]};
    const TriMeshF &kernel = *mesh;
    TriCornerReader positions{kernel};
    return kdcore::buildTriangleTree(*options, m_nodes, m_triangles, box, n, positions, [&kernel](auto &&add) {
        std::uint32_t c[3];
        for (int f = 0; f < int(kernel.n_faces()); ++f)
            if (triFaceCorners(kernel, f, c))
                add(c[0], c[1], c[2], std::uint32_t(f));
    });
}

bool TriKdTree::build(const std::shared_ptr<KdTreeTMBuilder> &options, CTriMesh *mesh, SpaceInfo *space)
{
    m_triMesh = mesh;
    m_nodes.clear();
    m_triangles.clear();
    if (!mesh || !space || space->faceSet.empty())
        return false;
    const TriMeshF &kernel = *mesh;
    std::vector<std::uint32_t> corners;
    for (int f : space->faceSet) {
        std::uint32_t c[3];
        // The face set may hold numbers that are out of range or deleted by now; they are skipped,
        // not removed from the set.
        if (f < 0 || f >= int(kernel.n_faces()) || !triFaceCorners(kernel, f, c))
            continue;
        // Four entries per face, three corners and the face number, so the second face starts at
        // index 4. The loops below step by 4 accordingly.
        corners.insert(corners.end(), {c[0], c[1], c[2], std::uint32_t(f)});
    }
    // A filled vertex set is kept: it fixes the box of every later build of the space.
    if (space->vertexSet.empty())
        for (size_t i = 0; i < corners.size(); i += 4)
            space->vertexSet.insert({int(corners[i]), int(corners[i + 1]), int(corners[i + 2])});
    qDebug("    Update TriKdTree.Space.ID=%d, FaceSet=%d", space->id, int(space->faceSet.size()));
    const size_t n = space->vertexSet.size();
    if (n <= options->targetNumTrianglesPerLeaf)
        return false;
    TriCornerReader positions{kernel};
    float box[6];
    kdcore::setEmptyBox(box);
    // The box covers only the space's vertices, while the whole-mesh build takes the mesh's
    // bounding box.
    kdcore::boxOfVertices(space->vertexSet, positions, box);
    return kdcore::buildTriangleTree(*options, m_nodes, m_triangles, box, n, positions, [&corners](auto &&add) {
        for (size_t i = 0; i < corners.size(); i += 4)
            add(corners[i], corners[i + 1], corners[i + 2], corners[i + 3]);
    });
}

bool TriKdTree::intersect(const Point3<double> &start, const Point3<double> &end, std::vector<KdTreeHit> &hits)
{
    if (m_nodes.empty()) {
        if (core::isNotifyEnabled(core::DEBUG_INFO))
            core::notify(core::DEBUG_INFO) << "Warning: _kdTree is empty." << std::endl;
        return false;
    }
    if (!m_triMesh)
        return false;
    // Hits are appended to what the caller passes in, so success is judged by growth: 3 entries
    // before and 5 after is true, 3 and 3 is false.
    const size_t before = hits.size();
    const kdcore::Segment seg(start, end);
    TriCornerReader positions{*m_triMesh};
    kdcore::walk(m_nodes, m_triangles, seg, 0, start, end, positions, true, hits);
    return hits.size() > before;
}

} // namespace core
