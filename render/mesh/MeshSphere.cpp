/*
 * Works directly on the vertex and face arrays of a mesh to check links, change selection flags,
 * compute vertex normals and fit bounding spheres. Two functions follow the linked list of faces
 * around a vertex and so depend on vertex-face links built beforehand; the angle-area normals need
 * only the corner pointers. The sphere functions gather points, settle a centre and share one
 * helper that finds the radius.
 */
#include "mesh/MeshSphere.h"
#include "mesh/CTriMesh.h"
#include "mesh/MeshKernels.h"
#include "mesh/TriMeshFilter.h"
#include <QtDebug>
#include <algorithm>
#include <cmath>

namespace core {

// Compares two independent counts for each vertex: how many live face corners refer to it, and how
// many steps its linked face list takes. Deleted vertices and those without a list are not
// compared.
void TestVertexFace(Mesh &mesh, std::set<int> &bad)
{
    constexpr int kLongestList = 250;
    std::vector<int> used(mesh.vert.size(), 0);
    for (TFace &f : mesh.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    ++used[f.V(j)->Index()];
    for (size_t i = 0; i < mesh.vert.size(); ++i) {
        TVertex &v = mesh.vert[i];
        if (v.IsD() || !v.hasVFAdjacency() || !v.VFp())
            continue;
        int count = 0;
        TFace *f = v.VFp();
        int z = v.VFi();
        while (f) {
            // A list that loops back on itself would never end, so the 251st step stops the walk.
            if (++count > kLongestList) {
                bad.insert(int(i));
                qDebug("%s, Error", "core::tri::UpdateTopology<class core::Mesh>::TestVertexFace");
                return;
            }
            // Both links must be read from the current face with the current corner z. Changing z
            // before fetching next would follow the wrong corner's list.
            TFace *next = f->VFp(z);
            z = f->VFi(z);
            f = next;
        }
        if (count != used[i])
            bad.insert(int(i));
    }
}

void selectAll(Mesh &mesh)
{
    for (TVertex &v : mesh.vert)
        if (!v.IsD())
            v.SetS();
    for (TFace &f : mesh.face)
        if (!f.IsD())
            f.SetS();
}

namespace {
// A template because vertices and faces offer the same flag calls.
template <typename Container>
void flipSelection(Container &elements)
{
    for (auto &e : elements) {
        if (e.IsD())
            continue;
        if (e.IsS())
            e.ClearS();
        else
            e.SetS();
    }
}
} // namespace

void invertSelection(Mesh &mesh, bool faces, bool vertices)
{
    if (vertices)
        flipSelection(mesh.vert);
    if (faces)
        flipSelection(mesh.face);
}

// Replaces the earlier face selection. With two corners selected, a face is taken in loose mode
// but not in strict mode. A missing corner counts as unselected.
int selectFacesFromVertices(Mesh &mesh, bool loose)
{
    int count = 0;
    for (TFace &f : mesh.face) {
        if (f.IsD())
            continue;
        f.ClearS();
        int selected = 0;
        for (int j = 0; j < 3; ++j)
            selected += f.V(j) && f.V(j)->IsS() ? 1 : 0;
        if (loose ? selected > 0 : selected == 3) {
            f.SetS();
            ++count;
        }
    }
    return count;
}

void selectBorder(Mesh &mesh)
{
    // The vertex flags are derived from the face flags, so the face pass has to come first.
    MeshKernels::faceBorderFromNone(mesh);
    MeshKernels::vertexBorderFromFace(mesh);
    for (TFace &f : mesh.face) {
        if (f.IsD())
            continue;
        f.ClearS();
        if (f.IsB(0) || f.IsB(1) || f.IsB(2))
            f.SetS();
    }
    for (TVertex &v : mesh.vert) {
        if (v.IsD())
            continue;
        v.ClearS();
        if (v.IsB())
            v.SetS();
    }
}

// Sums weighted unit face normals per vertex in one pass over the faces, then normalises in a
// second. The weighting makes the result depend less on how a flat area is cut into triangles.
void computeVertexNormalsByAngleArea(Mesh &mesh)
{
    std::vector<float> weight(mesh.vert.size(), 0.0f);
    std::vector<Point3<float>> sum(mesh.vert.size(), Point3<float>(0, 0, 0));
    for (TFace &f : mesh.face) {
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        const Point3<float> n = MeshKernels::triangleNormal(f);
        // Half the length of the unnormalised face normal is the triangle's area.
        const float area = n.norm() * 0.5f;
        const Point3<float> unit = n.normalized();
        for (int j = 0; j < 3; ++j) {
            const Point3<float> e1 = f.P((j + 1) % 3) - f.P(j), e2 = f.P((j + 2) % 3) - f.P(j);
            const float lengths = e1.norm() * e2.norm();
            // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp.
            // An edge of zero length gives angle 0 and so no weight. In a right triangle with legs
            // of 1, the right-angled corner weighs 1.571 * 0.5 = 0.785.
            const float angle = lengths > 0.0f ? std::acos(std::clamp(e1.dot(e2) / lengths, -1.0f, 1.0f)) : 0.0f;
            const size_t v = f.V(j)->Index();
            weight[v] += angle * area;
            sum[v] += unit * (angle * area);
        }
    }
    // Vertices that received no weight, such as isolated ones, get a zero normal instead of a
    // division by zero.
    for (size_t i = 0; i < mesh.vert.size(); ++i)
        mesh.vert[i].N() = weight[i] > 0.0f ? (sum[i] / weight[i]).normalized() : Point3<float>(0, 0, 0);
}

// Reads the stored face normals, so these must be up to date. They are added at their stored
// length, so longer ones count for more.
void computeVertexNormalFromFan(TVertex *vertex)
{
    if (!vertex)
        return;
    Point3<float> n(0, 0, 0);
    TFace *f = vertex->VFp();
    int z = vertex->VFi();
    while (f) {
        n += f->N();
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
    }
    vertex->N() = n.normalized();
}

namespace {

// Steps 2 to 4 over points the caller has chosen: centre given, radius the farthest of them.
template <typename Points>
bool around(const Point3<float> &centre, const Points &points, BoundingSphere3f &sphere, float scale)
{
    sphere.center() = centre;
    sphere.radius() = 0.0f;
    for (const Point3<float> &p : points)
        sphere.radius() = std::max(sphere.radius(), (p - centre).norm());
    // Scaling comes after the maximum is known: a farthest distance of 2 with scale 1.5 gives
    // radius 3.
    if (sphere.radius() >= 0.0f)
        sphere.radius() *= scale;
    return true;
}

template <typename Points>
Point3<float> mean(const Points &points)
{
    Point3<float> sum(0, 0, 0);
    for (const Point3<float> &p : points)
        sum += p;
    return sum / float(points.size());
}

} // namespace

// A set holds equal points once, whereas repeated points in the vector overload pull the centre
// towards them.
bool computeBoundingSphere(const std::set<Point3<float>> &points, BoundingSphere3f &sphere, float scale)
{
    sphere.init();
    return around(mean(points), points, sphere, scale);
}

bool computeBoundingSphere(const std::vector<Point3<float>> &points, BoundingSphere3f &sphere, float scale)
{
    sphere.init();
    return around(mean(points), points, sphere, scale);
}

bool computeBoundingSphere(const std::vector<TVertex *> &vertices, BoundingSphere3f &sphere, float scale)
{
    sphere.init();
    // Null and deleted entries are dropped first, so they affect neither the centre nor the
    // radius.
    std::vector<Point3<float>> live;
    for (TVertex *v : vertices)
        if (v && !v->IsD())
            live.push_back(v->P());
    return around(mean(live), live, sphere, scale);
}

// Here the centre comes from the mesh's own centre function, not from the mean of the gathered
// points. A mesh without live vertices still returns true, with radius 0.
bool computeBoundingSphere(Drawable *drawable, BoundingSphere3f &sphere, float scale)
{
    sphere.init();
    std::vector<Point3<float>> live;
    Point3<float> centre(0, 0, 0);
    if (drawable && drawable->isMesh()) {
        auto *mesh = static_cast<Mesh *>(drawable);
        centre = mesh->getMeshCenter(false);
        for (TVertex &v : mesh->vert)
            if (!v.IsD())
                live.push_back(v.P());
    } else if (drawable && drawable->isTriMesh()) {
        auto *tri = static_cast<CTriMesh *>(drawable);
        centre = TriMeshFilter(tri).getMeshCenter(false, true);
        // The deleted flag exists only if the mesh carries vertex status, so it is asked for only
        // then; otherwise every vertex counts as live.
        const bool status = tri->has_vertex_status();
        for (auto v : tri->all_vertices())
            if (!status || !tri->status(v).deleted()) {
                const auto &p = tri->point(v);
                live.emplace_back(p[0], p[1], p[2]);
            }
    } else {
        sphere.center() = Point3<float>(0, 0, 0);
        sphere.radius() = 0.0f;
        return false;
    }
    return around(centre, live, sphere, scale);
}

} // namespace core
