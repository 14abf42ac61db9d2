/*
 * Removes or merges defective faces and vertices of a mesh in place, one kind of defect per
 * function, and returns how many were handled. Deleted elements keep their slots, marked by IsD(),
 * so pointers and indices taken earlier in a pass stay usable and loops must skip the dead. Work
 * usually ends in finish(), which flags the search tree when something changed. The two
 * non-manifold kernels rebuild the face-face links before they walk them; the others compare
 * corners, positions or reference marks and need no adjacency.
 */
#include "meshproc/CleanKernels.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include <nanoflann.hpp>
#include <algorithm>
#include <array>
#include <cmath>

namespace core {

namespace {

// A count of zero leaves the tree flag alone, so a pass that found nothing does not force a
// rebuild.
int finish(Mesh &m, int count)
{
    if (count > 0)
        m.notifyDirtyTree();
    return count;
}

void removeFace(Mesh &m, TFace &f)
{
    if (!f.IsD())
        MeshAllocator::DeleteFace(m, f);
}

void removeVertex(Mesh &m, TVertex &v)
{
    if (!v.IsD())
        MeshAllocator::DeleteVertex(m, v);
}

bool hasCorners(const TFace &f)
{
    return f.V(0) && f.V(1) && f.V(2);
}

// The live vertices for the radius search.
struct VertexCloud
{
    // The search returns positions in this list, not mesh indices, so a hit is turned back into a
    // vertex through points[hit.first].
    std::vector<TVertex *> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i]->P()[int(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box &) const
    {
        // False tells nanoflann to work out the bounding box itself from the points.
        return false;
    }
};
using VertexTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, VertexCloud>, VertexCloud, 3, size_t>;

// Takes face f out of the face-face cycle round its edge e.
void detach(TFace &f, int e)
{
    // The links run one way round the edge, so the face pointing at f is found only by following
    // the cycle from its successor until it comes back to f.
    TFace *next = f.FFp(e);
    const int nextEdge = f.FFi(e);
    if (!next || next == &f)
        return;
    TFace *prev = next;
    int prevEdge = nextEdge;
    for (int guard = 0; guard < 100000; ++guard) {
        TFace *after = prev->FFp(prevEdge);
        const int afterEdge = prev->FFi(prevEdge);
        if (after == &f && afterEdge == e)
            break;
        // A null link or a face linked to itself means the cycle never returns to f; the links are
        // then left as they were.
        if (!after || after == prev)
            return;
        prev = after;
        prevEdge = afterEdge;
    }
    // Only one other face shared the edge, so it is linked to itself, which marks a border. In a
    // larger cycle the predecessor skips f: A to B to C to A becomes C to B to C when A leaves.
    if (prev == next && prevEdge == nextEdge) {
        prev->FFp(prevEdge) = prev;
        prev->FFi(prevEdge) = prevEdge;
    } else {
        prev->FFp(prevEdge) = next;
        prev->FFi(prevEdge) = nextEdge;
    }
    f.FFp(e) = &f;
    f.FFi(e) = e;
}

bool isManifoldEdge(TFace &f, int e)
{
    return face::Pos<TFace>(&f, e).IsManifold();
}

} // namespace

// Each vertex not yet taken, in container order, pulls its untaken neighbours within radius onto
// its own position. Moved vertices do not search in turn, so merging does not creep along a chain:
// with radius 1 and vertices at 0, 0.8 and 1.6 on a line, the second moves to 0 and the third
// stays. The result counts moved vertices, not deleted faces.
int cleanMergeCloseVertices(Mesh &m, float radius)
{
    if (size_t(m.vn) != m.vert.size())
        m.compactVertex();
    if (m.vn == 0)
        return 0;
    VertexCloud cloud;
    for (TVertex &v : m.vert)
        if (!v.IsD())
            cloud.points.push_back(&v);
    VertexTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    std::vector<char> visited(m.vert.size(), 0);
    std::vector<std::pair<size_t, float>> found;
    // The L2 adaptor measures squared distances, so the search limit must be squared too.
    const float squared = radius * radius;
    int moved = 0;
    for (TVertex *v : cloud.points) {
        if (visited[v->Index()])
            continue;
        visited[v->Index()] = 1;
        found.clear();
        const Point3<float> at = v->P();
        // Hits come unsorted, which is enough because all of them get the same position. The tree
        // is not rebuilt after moves: a moved vertex is already visited, so it no longer matters
        // where the tree finds it.
        tree.radiusSearch(at.V(), squared, found, nanoflann::SearchParams(32, 0.0f, false));
        for (const auto &hit : found) {
            TVertex *w = cloud.points[hit.first];
            if (visited[w->Index()])
                continue;
            visited[w->Index()] = 1;
            w->P() = at;
            ++moved;
        }
    }
    if (moved > 0) {
        // The face kernel compares corner pointers, not positions, so it has to come after the
        // merge of coinciding vertices.
        m.mergeDuplicateVertex();
        cleanRemoveDegenerateFace(m);
    }
    return finish(m, moved);
}

int cleanRemoveDegenerateFace(Mesh &m)
{
    int count = 0;
    for (TFace &f : m.face) {
        if (f.IsD())
            continue;
        if (f.V(0) == f.V(1) || f.V(1) == f.V(2) || f.V(2) == f.V(0)) {
            removeFace(m, f);
            ++count;
        }
    }
    return finish(m, count);
}

// Deletes vertices with a NaN or infinite coordinate, then every live face that has a deleted
// corner, whenever that corner was deleted. Only the vertices are counted.
int cleanRemoveDegenerateVertex(Mesh &m)
{
    int count = 0;
    for (TVertex &v : m.vert) {
        if (!v.IsD() && !v.P().isFinite()) {
            removeVertex(m, v);
            ++count;
        }
    }
    for (TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j)
            if (f.V(j) && f.V(j)->IsD()) {
                removeFace(m, f);
                break;
            }
    }
    return finish(m, count);
}

namespace {
// cleanRemoveDuplicateFace when every corner of a live face lies in the mesh's own vertex
// array: the faces go into buckets by their lowest corner index, and only a bucket of more than
// one face is sorted, by the other two corners and the face index. That is the order of the
// full sort within one lowest corner, and equal triples share the bucket. -1 when a corner lies
// elsewhere or the mesh is too large for 32-bit indices.
int removeDuplicateFacesByBuckets(Mesh &m)
{
    const size_t nv = m.vert.size(), nf = m.face.size();
    // Both corner indices and running face totals are stored in 32 bits. Every -1 is returned
    // before the first deletion, so the caller can start over on an unchanged mesh.
    if (nv == 0 || nv >= (size_t(1) << 32) || nf >= (size_t(1) << 32))
        return -1;
    const TVertex *first = m.vert.data();
    TFace *faces = m.face.data();
    // Three compare-and-swap steps sort the corners: (7, 2, 5) becomes (2, 7, 5), then (2, 5, 7).
    // Winding is lost, so two faces on the same corners match even when they face opposite ways.
    const auto sortedCorners = [first](const TFace &f) {
        std::array<uint32_t, 3> k{uint32_t(f.V(0) - first), uint32_t(f.V(1) - first), uint32_t(f.V(2) - first)};
        if (k[1] < k[0])
            std::swap(k[0], k[1]);
        if (k[2] < k[1])
            std::swap(k[1], k[2]);
        if (k[1] < k[0])
            std::swap(k[0], k[1]);
        return k;
    };
    // Scratch of one pass: given back when freed, not kept resident beside the cleaned mesh.
    PassVector<uint32_t> bucket;
    resizeAdvised(bucket, nv + 1, uint32_t(0));
    for (size_t i = 0; i < nf; ++i) {
        const TFace &f = faces[i];
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j)
            if (f.V(j) < first || size_t(f.V(j) - first) >= nv)
                return -1;
        // Counts are stored one slot up, so the running sum below turns bucket[v] into the start
        // of bucket v. Lowest corners 0, 0, 2 with three vertices give 0, 2, 0, 1 and then 0, 2,
        // 2, 3.
        ++bucket[sortedCorners(f)[0] + 1];
    }
    for (size_t i = 1; i <= nv; ++i)
        bucket[i] += bucket[i - 1];
    struct Rest
    {
        uint32_t second, third, face;
        bool operator<(const Rest &o) const
        {
            return second != o.second ? second < o.second : third != o.third ? third < o.third : face < o.face;
        }
    };
    UnfilledPassVector<Rest> rest;
    resizeAdvised(rest, bucket[nv]);
    for (size_t i = 0; i < nf; ++i) {
        const TFace &f = faces[i];
        // This test must match the one in the counting pass; then each slot of the unfilled array
        // is written exactly once.
        if (f.IsD() || !hasCorners(f))
            continue;
        const std::array<uint32_t, 3> k = sortedCorners(f);
        rest[bucket[k[0]]++] = {k[1], k[2], uint32_t(i)};
    }
    int count = 0;
    // Filling has advanced each bucket[v] from its start to its end, which is also the start of
    // the next bucket. In the example above the ranges are 0 to 2, 2 to 2 and 2 to 3.
    for (size_t v = 0, begin = 0; v < nv; begin = bucket[v++]) {
        const size_t end = bucket[v];
        if (end - begin < 2)
            continue;
        std::sort(rest.begin() + long(begin), rest.begin() + long(end));
        // Of equal neighbours the earlier one goes, so the face with the highest index survives:
        // copies at 3, 8 and 12 lose 3 and 8, and the count is 2.
        for (size_t i = begin; i + 1 < end; ++i)
            if (rest[i].second == rest[i + 1].second && rest[i].third == rest[i + 1].third) {
                removeFace(m, faces[rest[i].face]);
                ++count;
            }
    }
    return count;
}
} // namespace

int cleanRemoveDuplicateFace(Mesh &m)
{
    const int byBuckets = removeDuplicateFacesByBuckets(m);
    // Zero is a valid result, meaning no duplicates; only -1 leads to the full sort below, which
    // keeps the same survivor.
    if (byBuckets >= 0)
        return finish(m, byBuckets);
    using Key = std::pair<std::array<size_t, 3>, TFace *>;
    std::vector<Key> keys;
    reserveAdvised(keys, m.face.size());
    // A corner in the mesh's own vertex array has its position there as its index; reading it off
    // the pointer spares a visit to every vertex.
    const TVertex *first = m.vert.empty() ? nullptr : &m.vert[0];
    const auto index = [first, n = m.vert.size()](const TVertex *v) {
        return first && v >= first && size_t(v - first) < n ? size_t(v - first) : v->Index();
    };
    for (TFace &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        std::array<size_t, 3> k{index(f.V(0)), index(f.V(1)), index(f.V(2))};
        std::sort(k.begin(), k.end());
        keys.push_back({k, &f});
    }
    // Faces of one container are in index order as pointers.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    int count = 0;
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (keys[i].first == keys[i + 1].first) {
            removeFace(m, *keys[i].second);
            ++count;
        }
    return finish(m, count);
}

// Collects the faces that touch a non-manifold edge, then deletes them one at a time in address
// order, but only while they still do.
int cleanRemoveNonManifoldFace(Mesh &m)
{
    m.dirtyFaceFaceTopology();
    std::vector<TFace *> candidates;
    for (TFace &f : m.face)
        if (!f.IsD() && hasCorners(f))
            for (int j = 0; j < 3; ++j)
                if (!isManifoldEdge(f, j)) {
                    candidates.push_back(&f);
                    break;
                }
    std::sort(candidates.begin(), candidates.end(), std::less<TFace *>());
    int count = 0;
    for (TFace *f : candidates) {
        if (f->IsD())
            continue;
        // Earlier removals may have mended the edge. With three faces round one edge, the first is
        // detached and deleted, the other two now form a manifold pair, and both are kept.
        if (isManifoldEdge(*f, 0) && isManifoldEdge(*f, 1) && isManifoldEdge(*f, 2))
            continue;
        // The face leaves its edge cycles before it is deleted, so its neighbours do not keep
        // links to a dead face and the retest of later candidates sees the current state.
        for (int j = 0; j < 3; ++j)
            if (!face::Pos<TFace>(f, j).IsBorder())
                detach(*f, j);
        removeFace(m, *f);
        ++count;
    }
    return finish(m, count);
}

// Marks vertices where an edge of the starting face is non-manifold or where several fans meet,
// then deletes them with all faces around them. The selection flag serves as the mark, so any
// previous vertex selection is lost. Vertices without faces are left alone.
int cleanRemoveNonManifoldVertex(Mesh &m, bool refresh)
{
    m.dirtyFaceFaceTopology();
    // Faces per vertex, then the faces of one fan reached across edges.
    std::vector<int> total(m.vert.size(), 0);
    std::vector<TFace *> some(m.vert.size(), nullptr);
    for (TFace &f : m.face)
        if (!f.IsD() && hasCorners(f))
            for (int j = 0; j < 3; ++j) {
                ++total[f.V(j)->Index()];
                some[f.V(j)->Index()] = &f;
            }
    for (TVertex &v : m.vert)
        if (!v.IsD())
            v.ClearS();
    for (TVertex &v : m.vert) {
        const size_t i = v.Index();
        if (v.IsD() || !some[i])
            continue;
        const face::Pos<TFace> p(some[i], &v, false);
        bool nonManifold = false;
        // Looks at both edges of the starting face that meet at v; FlipE() switches from one to
        // the other.
        for (int k = 0; k < 2; ++k) {
            face::Pos<TFace> q = p;
            if (k == 1)
                q.FlipE();
            nonManifold |= !q.IsManifold();
        }
        if (nonManifold || p.NumberOfIncidentFaces() < total[i])
            v.SetS();
    }
    // Deletion waits until every vertex has been judged, because the walks need the links intact.
    // Faces go before vertices so that no live face is left with a deleted corner.
    for (TFace &f : m.face)
        if (!f.IsD() && hasCorners(f) && (f.V(0)->IsS() || f.V(1)->IsS() || f.V(2)->IsS()))
            removeFace(m, f);
    int count = 0;
    for (TVertex &v : m.vert)
        if (!v.IsD() && v.IsS()) {
            removeVertex(m, v);
            ++count;
        }
    finish(m, count);
    if (refresh && count > 0)
        m.dirtyMesh(55);
    return count;
}

// Finds live vertices that no live face and no entry of the edge container uses. With deleteThem
// false it only counts them and does not flag the tree.
int cleanRemoveUnreferencedVertex(Mesh &m, bool deleteThem)
{
    const int bit = TVertex::NewBitFlag();
    // Without a free flag bit nothing is examined, so a result of 0 can also mean that the search
    // did not run.
    if (!bit)
        return 0;
    for (TVertex &v : m.vert)
        v.ClearUserBit(bit);
    for (TFace &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    f.V(j)->SetUserBit(bit);
    for (TEdge &e : m.edge)
        for (int j = 0; j < 2; ++j)
            if (e.V(j))
                e.V(j)->SetUserBit(bit);
    int count = 0;
    for (TVertex &v : m.vert) {
        if (v.IsD() || v.IsUserBit(bit))
            continue;
        ++count;
        if (deleteThem)
            removeVertex(m, v);
    }
    // The bit is wiped from all vertices, deleted ones included, before it is handed back, so its
    // next user does not find old marks.
    for (TVertex &v : m.vert)
        v.ClearUserBit(bit);
    TVertex::DeleteBitFlag(bit);
    return deleteThem ? finish(m, count) : count;
}

int cleanRemoveZeroAreaFace(Mesh &m)
{
    int count = 0;
    for (TFace &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        const float doubled = MeshKernels::triangleNormal(f).norm();
        // Written as a negated test so that NaN, which fails every comparison, is removed along
        // with zero. There is no tolerance: a very thin face with a positive finite value stays.
        if (!(doubled > 0.0f) || std::isinf(doubled)) {
            removeFace(m, f);
            ++count;
        }
    }
    return finish(m, count);
}

} // namespace core
