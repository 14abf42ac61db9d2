/*
 * Builds a kd-tree over a mesh's triangles, or over the faces of one SpaceInfo, and finds where a
 * segment crosses them. Both builders empty the tree, check the input, work out a box and a vertex
 * count and hand the faces to kdcore::buildTriangleTree, which fills the node and triangle lists.
 * A query passes those lists to kdcore::walk. Triangles are stored as vertex indices and their
 * positions are read from the mesh during the query, so the mesh must outlive the tree's use.
 */
#include "spatial/KdTree.h"
#include "mesh/Mesh.h"
#include "spatial/SpacePartition.h"
#include "spatial/KdTreeCore.h"
#include <QDebug>

namespace core {

namespace {

// Corners of the mesh's vertex container; an index past its end is no longer valid.
struct MeshCornerReader
{
    Mesh &mesh;
    bool operator()(std::uint32_t i, Point3<float> &p) const
    {
        if (i >= mesh.vert.size())
            return false;
        p = mesh.vert[i].P();
        return true;
    }
};

// The three corner indices of a face that is indexed: live, with all corners set.
bool kdFaceCorners(Mesh &mesh, size_t f, std::uint32_t c[3])
{
    const TFace &face = mesh.face[f];
    if (face.IsD())
        return false;
    for (int j = 0; j < 3; ++j) {
        if (!face.V(j))
            return false;
        c[j] = std::uint32_t(face.V(j)->Index());
    }
    return true;
}

void kdRefusal(const char *first, const KdTreeBuilder &options, size_t n)
{
    qDebug() << first;
    qDebug() << "    maxNumLevels " << options.maxNumLevels;
    qDebug() << "    targetNumTrianglesPerLeaf " << options.targetNumTrianglesPerLeaf;
    qDebug() << "    Vertex Size " << n;
}

} // namespace

bool BuildKdTree::buildMesh(KdTreeBuilder &options, Mesh *mesh)
{
    // Emptied before the checks, so after a refusal the tree holds no nodes and intersect returns
    // false instead of using the former contents.
    m_tree->m_nodes.clear();
    m_tree->m_triangles.clear();
    if (!mesh)
        return false;
    const size_t n = mesh->vert.size();
    // Both conditions must hold: with the default target of 4, meshes of 0 to 2 vertices are
    // refused, while a single triangle with its 3 vertices is built.
    if (n <= options.targetNumTrianglesPerLeaf && n < 3) {
        kdRefusal("BuildKdTree return.", options, n);
        return false;
    }
    const Box3<float> &bb = mesh->getBoundingBox();
    float box[6] = {bb.min[0], bb.min[1], bb.min[2], bb.max[0], bb.max[1], bb.max[2]};
    m_tree->m_vertexSource = &mesh->vert;
    MeshCornerReader positions{*mesh};
    return kdcore::buildTriangleTree(options, m_tree->m_nodes, m_tree->m_triangles, box, n, positions,
                                     [mesh](auto &&add) {
                                         std::uint32_t c[3];
                                         for (size_t f = 0; f < mesh->face.size(); ++f)
                                             if (kdFaceCorners(*mesh, f, c))
                                                 add(c[0], c[1], c[2], std::uint32_t(f));
                                     });
}

bool BuildKdTree::buildMesh(KdTreeBuilder &options, Mesh *mesh, SpaceInfo *space)
{
    m_tree->m_nodes.clear();
    m_tree->m_triangles.clear();
    if (!mesh || !space || space->faceSet.empty())
        return false;
    // Face indices that no longer name an indexed face are left out.
    std::vector<std::uint32_t> corners;
    // The space's vertex set is rebuilt from the faces that pass the check below, which changes
    // the caller's object; its size then takes the place of the mesh's vertex count.
    space->vertexSet.clear();
    for (int f : space->faceSet) {
        std::uint32_t c[3];
        if (f < 0 || size_t(f) >= mesh->face.size() || !kdFaceCorners(*mesh, size_t(f), c))
            continue;
        // Four entries per face, the three corners and the face index; the loop that calls add
        // steps by 4 to match.
        corners.insert(corners.end(), {c[0], c[1], c[2], std::uint32_t(f)});
        for (std::uint32_t v : c)
            space->vertexSet.insert(int(v));
    }
    const size_t n = space->vertexSet.size();
    if (n <= options.targetNumTrianglesPerLeaf && n < 3) {
        kdRefusal("BuildKdTree.SpaceInfo, return.", options, n);
        return false;
    }
    MeshCornerReader positions{*mesh};
    float box[6];
    kdcore::setEmptyBox(box);
    kdcore::boxOfVertices(space->vertexSet, positions, box);
    m_tree->m_vertexSource = &mesh->vert;
    return kdcore::buildTriangleTree(options, m_tree->m_nodes, m_tree->m_triangles, box, n, positions,
                                     [&corners](auto &&add) {
                                         for (size_t i = 0; i < corners.size(); i += 4)
                                             add(corners[i], corners[i + 1], corners[i + 2], corners[i + 3]);
                                     });
}

KdTree::KdTree(Mesh *mesh) : KdTree(mesh, nullptr) {}

KdTree::KdTree(Mesh *mesh, SpaceInfo *space) : ITree(1), m_space(space), m_mesh(mesh)
{
    setName("KdTree");
}

KdTree::~KdTree() = default;

bool KdTree::build()
{
    setDirty(false);
    auto options = std::make_shared<KdTreeBuilder>();
    return m_space ? build(options, m_mesh, m_space) : build(options, m_mesh);
}

bool KdTree::build(const std::shared_ptr<KdTreeBuilder> &options, Mesh *mesh, SpaceInfo *space)
{
    // Kept because intersect reads corner positions from m_mesh, which has to be the mesh whose
    // indices the tree stores.
    m_mesh = mesh;
    return BuildKdTree(this).buildMesh(*options, mesh, space);
}

bool KdTree::build(const std::shared_ptr<KdTreeBuilder> &options, Mesh *mesh)
{
    m_mesh = mesh;
    return BuildKdTree(this).buildMesh(*options, mesh);
}

bool KdTree::intersect(const Point3<double> &start, const Point3<double> &end, std::vector<KdTreeHit> &hits)
{
    if (m_nodes.empty()) {
        qDebug("Warning: _kdTree is empty.");
        return false;
    }
    if (!m_mesh)
        return false;
    // The list may already hold hits from an earlier call, so the result compares sizes rather
    // than testing for an empty list.
    const size_t before = hits.size();
    const kdcore::Segment seg(start, end);
    MeshCornerReader positions{*m_mesh};
    // Node 0 is entered without a box test of its own; hits arrive in tree order, not sorted by
    // ratio.
    kdcore::walk(m_nodes, m_triangles, seg, 0, start, end, positions, false, hits);
    return hits.size() > before;
}

} // namespace core
