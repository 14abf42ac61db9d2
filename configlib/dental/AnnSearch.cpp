/*
 * Answers nearest-point queries over a fixed set of 3D points with an ANN kd-tree. A build copies
 * the coordinates into ANN's point array and makes the tree over it; once points are allocated,
 * later builds return without effect. A query fills shared result arrays, copies them out to the
 * caller's vectors and zeroes them again. Before a build, or after an empty one, the queries give
 * empty lists.
 */
#include "dental/AnnSearch.h"
#include "dental/MeshKinds.h"
#include <ANN/ANN.h>

namespace core {

// Owns the tree, the points and the scratch arrays as raw pointers, so copying is deleted: two
// copies would free them twice. Copies of an AnnSearch share one PImpl, and with it the tree and
// the scratch arrays.
struct AnnSearch::PImpl
{
    enum Source { None = 0, Points = 1, Vertices = 2, FromDrawable = 3 };

    PImpl() : query(annAllocPt(3)) {}
    ~PImpl()
    {
        // The tree refers to the point array without owning it, so the array is released
        // separately, after the tree that uses it.
        delete tree;
        delete[] resultIndices;
        delete[] resultDistances;
        if (points) // ANN frees the storage through the first point
            annDeallocPts(points);
        annDeallocPt(query);
    }
    PImpl(const PImpl &) = delete;
    PImpl &operator=(const PImpl &) = delete;

    // Allocates n points for a new build; false (nothing allocated) for an empty one.
    bool allocate(int n, int kind)
    {
        source = kind;
        // A negative n counts as 0, so size() reports 0 and makeTree() builds nothing.
        count = n > 0 ? n : 0;
        if (count > 0)
            points = annAllocPts(count, 3);
        return count > 0;
    }
    void makeTree()
    {
        // The tree keeps the pointer and makes no copy of the coordinates: the points must be
        // filled in before this and stay allocated as long as the tree.
        if (count > 0)
            tree = new ANNkd_tree(points, count, 3, 1, ANN_KD_SUGGEST);
    }
    void setQuery(const Point3<float> &p)
    {
        for (int i = 0; i < 3; ++i)
            query[i] = p[i];
    }
    // Gives the result arrays exactly k zeroed entries. The same k as last time only clears them;
    // another k, larger or smaller, allocates anew, so capacity is the true length that
    // clearResults() relies on.
    void reserve(int k)
    {
        if (k == capacity) {
            clearResults();
            return;
        }
        delete[] resultIndices;
        delete[] resultDistances;
        resultIndices = new ANNidx[size_t(k)]();
        resultDistances = new ANNdist[size_t(k)]();
        capacity = k;
    }
    void clearResults()
    {
        std::fill(resultIndices, resultIndices + capacity, 0);
        std::fill(resultDistances, resultDistances + capacity, 0.0);
    }
    // Turns a position in the point array into the vertex's index in its mesh, for a build from
    // vertex pointers and when map is set. With vertices of index 4, null and 9, the positions are
    // 0 and 1, and position 1 gives 9. A negative value is ANN's mark for an empty slot and must
    // not reach indexMap.
    int mapped(int found, bool map) const
    {
        if (found < 0 || !map || source != Vertices)
            return found;
        return indexMap[size_t(found)];
    }
    // k nearest through the standard or the priority search; k is kept within the point count.
    void knn(const Point3<float> &p, int k, bool priority, bool map, std::vector<int> &indices,
             std::vector<float> &distances)
    {
        indices.clear();
        distances.clear();
        k = std::min(k, count);
        if (!tree || k <= 0)
            return;
        setQuery(p);
        reserve(k);
        // The error bound 0.0 makes both searches exact; they differ in the order in which they
        // visit the tree's cells.
        if (priority)
            tree->annkPriSearch(query, k, resultIndices, resultDistances, 0.0);
        else
            tree->annkSearch(query, k, resultIndices, resultDistances, 0.0);
        for (int i = 0; i < k; ++i) {
            indices.push_back(mapped(resultIndices[i], map));
            distances.push_back(float(resultDistances[i]));
        }
        clearResults();
    }

    ANNkd_tree *tree = nullptr;
    ANNidx *resultIndices = nullptr;
    ANNdist *resultDistances = nullptr;
    ANNpointArray points = nullptr;
    int capacity = 0;
    ANNpoint query = nullptr;
    int source = None;
    std::vector<int> indexMap;
    int count = 0;
};

AnnSearch::AnnSearch() : m_impl(std::make_shared<PImpl>()) {}

void AnnSearch::build(const std::vector<TVertex *> &vertices)
{
    PImpl &d = *m_impl;
    if (d.tree || d.points)
        return; // built once
    // Nulls are dropped before allocating, so the point count matches the rows filled below and no
    // row is left unset.
    std::vector<TVertex *> live;
    for (TVertex *v : vertices)
        if (v)
            live.push_back(v);
    if (!d.allocate(int(live.size()), PImpl::Vertices))
        return;
    d.indexMap.resize(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            d.points[i][c] = live[i]->P()[c];
        d.indexMap[i] = int(live[i]->Index());
    }
    d.makeTree();
}

void AnnSearch::build(const std::vector<Point3<float>> &points)
{
    static_assert(sizeof(Point3<float>) == 3 * sizeof(float), "points are read as float triples");
    // An empty vector has no element 0 to take the address of, so it goes on as a null pointer,
    // which the next overload turns away.
    build(points.empty() ? nullptr : &points[0][0], int(points.size()));
}

void AnnSearch::build(const float *xyz, int count)
{
    PImpl &d = *m_impl;
    if (d.tree || d.points || !xyz || !d.allocate(count, PImpl::Points))
        return;
    // Each iteration writes its own row, so the loop needs no locking; the tree is made after the
    // loop has ended.
    ANNpointArray pts = d.points;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            pts[i][c] = xyz[3 * i + c];
    d.makeTree();
}

void AnnSearch::build(Drawable *drawable)
{
    PImpl &d = *m_impl;
    if (d.tree || d.points)
        return;
    d.source = PImpl::FromDrawable;
    if (Mesh *mesh = editableMeshOf(drawable)) {
        auto &vertices = mesh->getVertexList();
        // The smaller of the mesh's count and the list's length keeps the reads below inside the
        // list.
        const int n = std::min(mesh->numVertex(), int(vertices.size()));
        if (!d.allocate(n, PImpl::FromDrawable))
            return;
        ANNpointArray pts = d.points;
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                pts[i][c] = vertices[size_t(i)].P()[c];
    } else if (CTriMesh *tri = triMeshOf(drawable)) {
        const int n = int(tri->n_vertices());
        if (!d.allocate(n, PImpl::FromDrawable))
            return;
        ANNpointArray pts = d.points;
        const TriMeshF &m = *tri->getTriMesh();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i) {
            const auto &p = m.point(OpenMesh::VertexHandle(i));
            for (int c = 0; c < 3; ++c)
                pts[i][c] = p[c];
        }
    } else {
        return;
    }
    d.makeTree();
}

void AnnSearch::search(const Point3<float> &point, int k, std::vector<int> &indices,
                       std::vector<float> &squaredDistances)
{
    m_impl->knn(point, k, false, true, indices, squaredDistances);
}

void AnnSearch::searchPriority(const Point3<float> &point, int k, std::vector<int> &indices,
                               std::vector<float> &squaredDistances)
{
    m_impl->knn(point, k, true, false, indices, squaredDistances);
}

// Searches twice, because ANN returns the number of points inside the radius whatever k is. The
// first pass with k = 1 finds the count; the second, for two or more, fetches them all. With 7
// inside, the first returns 7 and the second runs with k = 7. With none inside, the single slot
// holds a negative index and the lists stay empty.
int AnnSearch::searchRadius(const Point3<float> &point, float radius, std::vector<int> &indices,
                            std::vector<float> &squaredDistances)
{
    PImpl &d = *m_impl;
    indices.clear();
    squaredDistances.clear();
    if (!d.tree)
        return 0;
    d.setQuery(point);
    // ANN takes the squared radius: 2 becomes 4. The distances it gives back are squared as well.
    const double sqRadius = double(radius) * double(radius);
    d.reserve(1);
    const int inside = d.tree->annkFRSearch(d.query, sqRadius, 1, d.resultIndices,
                                            d.resultDistances, 0.0);
    int k = 1;
    if (inside >= 2) {
        k = std::min(inside, d.count);
        d.reserve(k);
        d.tree->annkFRSearch(d.query, sqRadius, k, d.resultIndices, d.resultDistances, 0.0);
    }
    for (int i = 0; i < k; ++i) {
        if (d.resultIndices[i] < 0)
            continue;
        indices.push_back(d.resultIndices[i]);
        squaredDistances.push_back(float(d.resultDistances[i]));
    }
    d.clearResults();
    return inside;
}

// The return value counts all points inside the radius, although just the nearest one's index is
// handed out: 7 points in range give 7 and a list of one.
int AnnSearch::nearestInRadius(const Point3<float> &point, float radius, std::vector<int> &indices)
{
    PImpl &d = *m_impl;
    indices.clear();
    if (!d.tree)
        return 0;
    d.setQuery(point);
    d.reserve(1);
    const int inside = d.tree->annkFRSearch(d.query, double(radius) * double(radius), 1,
                                            d.resultIndices, d.resultDistances, 0.0);
    if (d.resultIndices[0] >= 0)
        indices.push_back(d.resultIndices[0]);
    d.clearResults();
    return inside;
}

int AnnSearch::verticesInRadius(Drawable *drawable, int vertex, float radius,
                                std::vector<int> &indices, std::vector<float> &squaredDistances)
{
    Point3<float> centre(0, 0, 0);
    if (Mesh *mesh = editableMeshOf(drawable)) {
        if (vertex >= 0 && vertex < int(mesh->getVertexList().size()))
            centre = mesh->getVertexList()[size_t(vertex)].P();
    } else if (CTriMesh *tri = triMeshOf(drawable)) {
        if (vertex >= 0 && vertex < int(tri->n_vertices())) {
            const auto &p = tri->point(OpenMesh::VertexHandle(vertex));
            centre = Point3<float>(p[0], p[1], p[2]);
        }
    }
    // The tree is built anew on each call, so for several queries on one mesh it is cheaper to
    // keep an AnnSearch. A valid vertex finds itself too, at distance 0.
    AnnSearch search;
    search.build(drawable);
    return search.searchRadius(centre, radius, indices, squaredDistances);
}

int AnnSearch::size() const
{
    return m_impl->count;
}

} // namespace core
