/*
 * Computes adjacency, border flags, normals, bounding boxes and duplicate positions of triangle
 * meshes, and appends one mesh to another. Edges are matched by sorting: faces that share an edge
 * end up in one run of equal keys, from which both the face links and the border flags are read.
 * faceBorderFromFF needs the links of faceFaceTopology, and vertexBorderFromFace needs face border
 * flags, so they run in that order. Large meshes take bucketed or parallel paths that have to
 * agree with the plain loops. The append functions differ in how they pick elements; appendPlanned
 * does the copying for them through tables from old to new indices.
 */
#include "mesh/MeshKernels.h"
#include "mesh/HugePages.h"
#include "viewer/IDesign.h"
#include <algorithm>
#include <cstring>

namespace core {

namespace {

// A vertex with one of these flags keeps the normal it has: it is neither zeroed, added to nor
// normalised.
constexpr int kNoNormalWrite = ElementFlags::Deleted | ElementFlags::NotRead | ElementFlags::NotWrite;

// One edge of a face, keyed by its vertices in address order.
struct EdgeKey
{
    TVertex *a;
    TVertex *b;
    TFace *f;
    // The corner of f at which the edge starts, 0 to 2; the edge runs from V(z) to V1(z).
    int z;
    // Sorting by vertices first brings equal edges together. Face and corner only break ties: a
    // face with corners p, q, p yields the edge p-q twice, and z then decides. std::less is used
    // because a plain < on unrelated pointers has no guaranteed order.
    bool operator<(const EdgeKey &o) const
    {
        if (a != o.a)
            return std::less<TVertex *>()(a, o.a);
        if (b != o.b)
            return std::less<TVertex *>()(b, o.b);
        return std::less<TFace *>()(f, o.f) || (f == o.f && z < o.z);
    }
    bool sameEdge(const EdgeKey &o) const { return a == o.a && b == o.b; }
};

// Faces just added may still have null corners; the edge and normal code skips them through this
// test.
bool hasCorners(const TFace &f)
{
    return f.V(0) && f.V(1) && f.V(2);
}

// The edge of corner j of f, its vertices in address order.
EdgeKey edgeOf(TFace &f, int j)
{
    // Two consistently oriented neighbours run along their shared edge in opposite directions, so
    // without the swap their keys would differ and never match.
    TVertex *a = f.V(j), *b = f.V1(j);
    if (std::less<TVertex *>()(b, a))
        std::swap(a, b);
    return {a, b, &f, j};
}

std::vector<EdgeKey> sortedEdges(TMeshOCF &m)
{
    // The key order is total (one key per face corner), so any sort gives the same sequence.
    // When every first vertex lies in the mesh's own array, the keys are placed straight into
    // buckets by its position there (its address order), each bucket the few edges of one vertex.
    const size_t nv = m.vert.size();
    const TVertex *first = nv ? &m.vert[0] : nullptr;
    std::vector<size_t> bucket;
    // Below 2048 faces the keys are simply sorted.
    bool inside = first != nullptr && m.face.size() >= 2048;
    if (inside) {
        resizeAdvised(bucket, nv + 1, size_t(0));
        for (TFace &f : m.face) {
            if (f.IsD() || !hasCorners(f))
                continue;
            for (int j = 0; j < 3 && inside; ++j) {
                // Only the lower vertex of each edge picks the bucket, so only that one has to lie
                // in the array.
                const TVertex *a = std::min(f.V(j), f.V1(j), std::less<TVertex *>());
                inside = a >= first && size_t(a - first) < nv;
                // Counted one place further on, so that the running sum below turns counts into
                // start positions.
                if (inside)
                    ++bucket[size_t(a - first) + 1];
            }
            if (!inside)
                break;
        }
    }
    std::vector<EdgeKey> edges;
    if (!inside) {
        // The live face count only sizes the reservation; a wrong one costs time, not correctness.
        edges.reserve(size_t(std::max(m.fn, 0)) * 3);
        for (TFace &f : m.face)
            if (!f.IsD() && hasCorners(f))
                for (int j = 0; j < 3; ++j)
                    edges.push_back(edgeOf(f, j));
        std::sort(edges.begin(), edges.end());
        return edges;
    }
    // Three vertices with 2, 0 and 3 edges are held as 0, 2, 0, 3 and become 0, 2, 2, 5: the runs
    // start at 0, 2 and 2, and the last entry is the total.
    for (size_t i = 1; i <= nv; ++i)
        bucket[i] += bucket[i - 1];
    resizeAdvised(edges, bucket[nv]);
    for (TFace &f : m.face)
        if (!f.IsD() && hasCorners(f))
            for (int j = 0; j < 3; ++j) {
                const EdgeKey e = edgeOf(f, j);
                // Each placement moves its bucket's start on by one, so the starts have become
                // ends when the loop is done.
                edges[bucket[size_t(e.a - first)]++] = e;
            }
    // bucket[i] is now the end of vertex i's run.
    for (size_t i = 0, begin = 0; i < nv; begin = bucket[i++])
        if (bucket[i] - begin > 1)
            std::sort(edges.begin() + long(begin), edges.begin() + long(bucket[i]));
    return edges;
}

// A signed count, to match the signed loop variables and the comparisons with parallelFrom.
long count(size_t n)
{
    return long(n);
}

// faceFaceTopology when every corner of a live face lies in the mesh's own vertex array: each
// edge is put in the bucket of its first vertex as 8 bytes, the second vertex's index above the
// face corner (3 x face index + corner), and a bucket sorted by them is in the key order of
// sortedEdges (positions in one array are in address order). False, with nothing touched, when
// a corner lies elsewhere or the mesh is too small or too large for it.
bool linkFacesByBuckets(TMeshOCF &m)
{
    const size_t nv = m.vert.size(), nf = m.face.size();
    // 3 x face index + corner has to fit the lower 32 bits of an edge and the vertex index the
    // upper 32. The largest face count let through is 1431655764, whose last corner code is
    // 4294967291. The running sums in bucket stay within 32 bits by the same limit.
    if (nv == 0 || nf < 2048 || nf >= (size_t(1) << 32) / 3 || nv >= (size_t(1) << 32))
        return false;
    const TVertex *first = m.vert.data();
    TFace *faces = m.face.data();
    PassVector<uint32_t> bucket;
    resizeAdvised(bucket, nv + 1, uint32_t(0));
    for (size_t i = 0; i < nf; ++i) {
        const TFace &f = faces[i];
        if (f.IsD() || !hasCorners(f))
            continue;
        // All three corners are checked, as the second vertex is stored as an index too. This pass
        // writes nothing to the mesh, so returning false leaves faceFaceTopology free to take the
        // slower way.
        for (int j = 0; j < 3; ++j)
            if (f.V(j) < first || size_t(f.V(j) - first) >= nv)
                return false;
        for (int j = 0; j < 3; ++j)
            ++bucket[size_t(std::min(f.V(j), f.V1(j), std::less<TVertex *>()) - first) + 1];
    }
    for (size_t i = 1; i <= nv; ++i)
        bucket[i] += bucket[i - 1];
    // Dead before the vertex-face links are made, which would otherwise find it still resident.
    UnfilledPassVector<uint64_t> edges;
    resizeAdvised(edges, bucket[nv]);
    for (size_t i = 0; i < nf; ++i) {
        const TFace &f = faces[i];
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            size_t a = size_t(f.V(j) - first), b = size_t(f.V1(j) - first);
            if (b < a)
                std::swap(a, b);
            // Corner 2 of face 5 with vertices 7 and 3 goes into bucket 3 as 7 in the upper half
            // and 3 x 5 + 2 = 17 in the lower. Linking gets the face back as 17 / 3 = 5 and the
            // corner as 17 % 3 = 2.
            edges[bucket[a]++] = uint64_t(b) << 32 | uint64_t(3 * i + size_t(j));
        }
    }
    // bucket[i] is now the end of vertex i's run; in a run, the edges of one second vertex are
    // linked in a cycle.
    for (size_t v = 0, begin = 0; v < nv; begin = bucket[v++]) {
        const size_t end = bucket[v];
        if (end - begin > 1)
            std::sort(edges.begin() + long(begin), edges.begin() + long(end));
        for (size_t start = begin; start < end;) {
            size_t stop = start + 1;
            while (stop < end && (edges[stop] >> 32) == (edges[start] >> 32))
                ++stop;
            for (size_t k = start; k < stop; ++k) {
                // The last edge of a group points back to the first. Two faces therefore point at
                // each other, three form a ring, and an edge with one face links that face to
                // itself, which is the mark faceBorderFromFF looks for. The cast to 32 bits drops
                // the second vertex.
                const uint32_t here = uint32_t(edges[k]), next = uint32_t(edges[k + 1 < stop ? k + 1 : start]);
                TFace &f = faces[here / 3];
                f.FFp(int(here % 3)) = faces + next / 3;
                f.FFi(int(here % 3)) = int(next % 3);
            }
            start = stop;
        }
    }
    return true;
}

// One thread's part of fillElements: the value once, then doubled up to a block that stays in
// cache, then that block over and over.
void fillRange(unsigned char *first, size_t count, const unsigned char *value, size_t size)
{
    // Needed because the first copy below writes one element unconditionally.
    if (count == 0)
        return;
    std::memcpy(first, value, size);
    const size_t bytes = count * size;
    // The largest whole number of elements within 64 KiB, or one element if that is bigger. For
    // 12-byte elements it is 5461 x 12 = 65532 bytes.
    const size_t block = std::max<size_t>(size, (size_t(64) << 10) / size * size);
    size_t done = size;
    while (done < bytes && done < block) {
        // Never more than is already filled, so source and target do not overlap as memcpy
        // demands. With 12 bytes the filled part grows 12, 24, 48 and so on.
        const size_t n = std::min(done, std::min(bytes, block) - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
    while (done < bytes) {
        const size_t n = std::min(block, bytes - done);
        // done is a multiple of the block here, so copying from the start keeps the elements
        // aligned even when the last piece is short.
        std::memcpy(first + done, first, n);
        done += n;
    }
}

} // namespace

// Copies the value byte by byte without running constructors, so it suits only types that may be
// copied with memcpy.
void fillElements(void *first, size_t count, const void *value, size_t size)
{
    auto *out = static_cast<unsigned char *>(first);
    const auto *in = static_cast<const unsigned char *>(value);
    const long parts = count > size_t(MeshKernels::parallelFrom) ? 64 : 1;
#pragma omp parallel for schedule(static) if (parts > 1)
    for (long k = 0; k < parts; ++k) {
        // The end of part k is computed exactly as the beginning of part k + 1, so the parts leave
        // no gap and never overlap, whatever the remainder.
        const size_t begin = count * size_t(k) / size_t(parts), end = count * size_t(k + 1) / size_t(parts);
        fillRange(out + begin * size, end - begin, in, size);
    }
}

void MeshKernels::faceFaceTopology(TMeshOCF &m)
{
    // When the bucket version returns true the links are complete; when false, nothing has been
    // changed and the sorted keys do the work.
    if (!m.face.IsFFAdjacencyEnabled() || linkFacesByBuckets(m))
        return;
    const std::vector<EdgeKey> edges = sortedEdges(m);
    size_t start = 0;
    while (start < edges.size()) {
        size_t end = start + 1;
        while (end < edges.size() && edges[end].sameEdge(edges[start]))
            ++end;
        for (size_t i = start; i < end; ++i) {
            // Closes each run into the same cycle as linkFacesByBuckets, a lone face linking to
            // itself.
            const EdgeKey &next = edges[(i + 1 < end) ? i + 1 : start];
            edges[i].f->FFp(edges[i].z) = next.f;
            edges[i].f->FFi(edges[i].z) = next.z;
        }
        start = end;
    }
}

// Builds one linked list per vertex without extra storage: the vertex holds the first face and
// corner, and each face corner holds the next. Both the vertex and the face side need their
// adjacency enabled.
void MeshKernels::vertexFaceTopology(TMeshOCF &m)
{
    if (!m.vert.IsVFAdjacencyEnabled() || !m.face.IsVFAdjacencyEnabled())
        return;
    // The lists have to start empty, or the last entry of each would lead on into old links.
    for (TVertex &v : m.vert) {
        v.VFp() = nullptr;
        v.VFi() = -1;
    }
    for (TFace &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            TVertex *v = f.V(j);
            // The old head is saved in the face before the vertex is pointed at it; swapped, the
            // rest of the list would be lost. Faces 0, 1 and 2 around a vertex end up in the order
            // 2, 1, 0, then null.
            f.VFp(j) = v->VFp();
            f.VFi(j) = v->VFi();
            v->VFp() = &f;
            v->VFi() = j;
        }
    }
}

bool MeshKernels::faceBorderFromFF(TMeshOCF &m)
{
    bool found = false;
    const bool ff = m.face.IsFFAdjacencyEnabled();
    for (TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            // A self-link means that no other face shares the edge. Without face adjacency every
            // border flag is cleared and the result is false.
            if (ff && f.FFp(j) == &f) {
                f.SetB(j);
                found = true;
            } else {
                f.ClearB(j);
            }
        }
    }
    return found;
}

// Finds the same borders from the edges themselves, so it needs no adjacency and changes none.
bool MeshKernels::faceBorderFromNone(TMeshOCF &m)
{
    // Cleared up front, because the loop below only ever sets flags; faces with missing corners do
    // not appear among the edges and stay cleared.
    for (TFace &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                f.ClearB(j);
    const std::vector<EdgeKey> edges = sortedEdges(m);
    bool found = false;
    size_t start = 0;
    while (start < edges.size()) {
        size_t end = start + 1;
        while (end < edges.size() && edges[end].sameEdge(edges[start]))
            ++end;
        // An edge that occurs once belongs to one face corner only; two or more occurrences are
        // not a border.
        if (end - start == 1) {
            edges[start].f->SetB(edges[start].z);
            found = true;
        }
        start = end;
    }
    return found;
}

// Relies on the face border flags being current. Both ends of a border edge are marked, and the
// result tells whether there was one.
bool MeshKernels::vertexBorderFromFace(TMeshOCF &m)
{
    for (TVertex &v : m.vert)
        v.ClearB();
    bool found = false;
    for (TFace &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            if (!f.IsB(j) || !f.V(j) || !f.V1(j))
                continue;
            f.V(j)->SetB();
            f.V1(j)->SetB();
            found = true;
        }
    }
    return found;
}

void MeshKernels::clearVertexNormals(TMeshOCF &m)
{
    const long nv = count(m.vert.size());
    TVertex *verts = m.vert.data();
#pragma omp parallel for schedule(static) if (nv > MeshKernels::parallelFrom)
    // The visited flag serves as a mark for unused: all live vertices get it, and the faces then
    // take it from their corners. What still carries it belongs to no live face, and its normal is
    // left as it is.
    for (long i = 0; i < nv; ++i)
        if (!verts[i].IsD())
            verts[i].SetV();
    for (TFace &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (f.V(j))
                    f.V(j)->ClearV();
#pragma omp parallel for schedule(static) if (nv > MeshKernels::parallelFrom)
    for (long i = 0; i < nv; ++i)
        if (!(verts[i].Flags() & (kNoNormalWrite | ElementFlags::Visited)))
            verts[i].N() = Point3<float>(0, 0, 0);
}

void MeshKernels::faceNormalsNormalized(TMeshOCF &m)
{
    for (TFace &f : m.face)
        if (!f.IsD())
            f.N() = triangleNormal(f).normalize();
}

// Faces whose corners are not filled in yet get a zero normal and weigh nothing.
Point3<float> MeshKernels::triangleNormal(const TFace &f)
{
    if (!hasCorners(f))
        return Point3<float>(0, 0, 0);
    // The length of this cross product is twice the triangle's area: legs of 3 and 4 at a right
    // angle give 12 for an area of 6. Summed without normalising, larger faces weigh more in a
    // vertex normal.
    return (f.P(1) - f.P(0)) ^ (f.P(2) - f.P(0));
}

// Adds the area-weighted normals of the readable faces at each vertex and normalises the sums;
// face normals are not touched.
void MeshKernels::vertexNormals(TMeshOCF &m)
{
    // Has to come first, or the sums would be added to the previous normals.
    clearVertexNormals(m);
    for (TFace &f : m.face) {
        if (f.IsD() || !f.IsR())
            continue;
        if (!hasCorners(f))
            continue;
        const Point3<float> n = triangleNormal(f);
        for (int j = 0; j < 3; ++j)
            if (!(f.V(j)->Flags() & kNoNormalWrite))
                f.V(j)->N() += n;
    }
    for (TVertex &v : m.vert)
        if (!(v.Flags() & kNoNormalWrite))
            v.N().normalize();
}

// Gives the vertex result of vertexNormals and unit face normals as well, computing each
// triangle's normal just once.
void MeshKernels::vertexFaceNormals(TMeshOCF &m)
{
    const long nf = count(m.face.size()), nv = count(m.vert.size());
    TFace *faces = m.face.data();
    TVertex *verts = m.vert.data();
#pragma omp parallel for schedule(static) if (nf > MeshKernels::parallelFrom)
    // Kept at full length for now, since the sums below use it as the weight. Each thread writes
    // only its own faces, so this loop can be split.
    for (long i = 0; i < nf; ++i)
        if (!faces[i].IsD())
            faces[i].N() = triangleNormal(faces[i]);
#pragma omp parallel for schedule(static) if (nv > MeshKernels::parallelFrom)
    for (long i = 0; i < nv; ++i)
        if (!verts[i].IsD())
            verts[i].SetV();
    // clearVertexNormals and the sums in one pass: a corner met for the first time loses its
    // visited mark and, when it may be written, its normal, before any face adds to it. Scatters
    // into shared vertices: one thread.
    for (long i = 0; i < nf; ++i) {
        TFace &f = faces[i];
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            TVertex *v = f.V(j);
            if (v && v->IsV()) {
                v->ClearV();
                if (!(v->Flags() & kNoNormalWrite))
                    v->N() = Point3<float>(0, 0, 0);
            }
        }
        // Tested after the corners have been unmarked: an unreadable face adds nothing, but its
        // vertices still count as used and get zeroed.
        if (!f.IsR() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j)
            if (!(f.V(j)->Flags() & kNoNormalWrite))
                f.V(j)->N() += f.N();
    }
#pragma omp parallel for schedule(static) if (nv > MeshKernels::parallelFrom)
    for (long i = 0; i < nv; ++i)
        if (!(verts[i].Flags() & kNoNormalWrite))
            verts[i].N().normalize();
#pragma omp parallel for schedule(static) if (nf > MeshKernels::parallelFrom)
    // Normalised only after the sums; done earlier, a tiny face would count as much as a large
    // one.
    for (long i = 0; i < nf; ++i)
        if (!faces[i].IsD())
            faces[i].N().normalize();
}

Box3<float> MeshKernels::boundingBox(const TMeshOCF &m)
{
    Box3<float> box;
    // Deleted vertices keep a position in the array and must not widen the box. With no live
    // vertex the box stays as constructed.
    for (const TVertex &v : m.vert)
        if (!v.IsD())
            box.add(v.P());
    return box;
}

// ---- duplicate positions ----

DuplicatePositionMerge::DuplicatePositionMerge(size_t count)
{
    // Only makes room; run reads every key, so all of them have to be filled in before it is
    // called.
    resizeAdvised(m_keys, count);
}

// Sorts the positions so that equal ones become neighbours, then points each further one at the
// first of its run. target[i] is the vertex that replaces i, or i itself, and the return value is
// how many were replaced.
int DuplicatePositionMerge::run()
{
    const size_t n = m_keys.size();
    const long count = long(n);
    resizeAdvised(m_target, n);
    uint32_t *target = m_target.data();
#pragma omp parallel for schedule(static) if (count > MeshKernels::parallelFrom)
    for (long i = 0; i < count; ++i)
        target[i] = uint32_t(i);
    if (n < 2)
        return 0;
    // The keys of NaNs lie above that of +inf or below that of -inf.
    const auto isNan = [](uint32_t k) { return k > 0xff800000u || k < 0x007fffffu; };
    bool nan = false;
    for (const Key &k : m_keys)
        nan = nan || isNan(uint32_t(k.zy >> 32)) || isNan(uint32_t(k.zy)) || isNan(k.x);
    const auto equal = [nan](const Key &a, const Key &b) {
        if (!nan)
            return a.zy == b.zy && a.x == b.x;
        // Comparing as floats makes a NaN unequal even to itself, so a point with a NaN coordinate
        // is never merged.
        return floatOf(uint32_t(a.zy >> 32)) == floatOf(uint32_t(b.zy >> 32)) &&
               floatOf(uint32_t(a.zy)) == floatOf(uint32_t(b.zy)) && floatOf(a.x) == floatOf(b.x);
    };
    if (!nan) {
        // zy holds z in its upper half and y in its lower, so one 64-bit comparison orders by z
        // and then y, leaving x for ties.
        std::sort(m_keys.begin(), m_keys.end(),
                  [](const Key &a, const Key &b) { return a.zy != b.zy ? a.zy < b.zy : a.x < b.x; });
    } else {
        std::sort(m_keys.begin(), m_keys.end(), [](const Key &a, const Key &b) {
            const Point3<float> p(floatOf(a.x), floatOf(uint32_t(a.zy)), floatOf(uint32_t(a.zy >> 32)));
            const Point3<float> q(floatOf(b.x), floatOf(uint32_t(b.zy)), floatOf(uint32_t(b.zy >> 32)));
            return p < q;
        });
    }
    int merged = 0;
    size_t j = 0;
    for (size_t i = 1; i < n; ++i) {
        const Key &ki = m_keys[i], &kj = m_keys[j];
        // j stays at the head of the run. If indices 4, 9 and 2 are sorted next to each other at
        // one position, target[9] and target[2] both become 4 and merged is 2. The sort ignores
        // the index, so the survivor need not be the lowest one. A dead key merges with nothing
        // and ends the run.
        if (!(ki.index & kDead) && !(kj.index & kDead) && equal(ki, kj)) {
            target[ki.index] = kj.index;
            ++merged;
        } else {
            j = i;
        }
    }
    // Swapping with an empty vector gives the memory back at once, and it means that an object
    // serves for one run only.
    UnfilledPassVector<Key>().swap(m_keys);
    return merged;
}

// ---- append ----

// The elements one append copies: how many new elements it adds, the source entries it
// copies (ascending) and, for every source entry, its new index or kNoIndex.
struct MeshAppend::Plan
{
    // These may exceed the lengths of the lists; the surplus elements are added but nothing is
    // copied into them.
    size_t vertexCount = 0, faceCount = 0;
    // Borrowed pointers: the lists and tables belong to the caller and must last through
    // appendPlanned.
    const std::vector<size_t> *vertices = nullptr, *faces = nullptr;
    std::vector<size_t> *vertexRemap = nullptr, *faceRemap = nullptr;
};

// Copies the planned elements of s to the end of d. The remaps come in filled with kNoIndex and
// leave with the new index of every copied entry.
void MeshAppend::appendPlanned(Mesh &d, Mesh &s, const Plan &plan, bool adjacency)
{
    IDesign *design = IDesign::instance();
    std::vector<size_t> &vremap = *plan.vertexRemap;
    std::vector<size_t> &fremap = *plan.faceRemap;
    // Taken before anything is added, so it is the index of the first new vertex. With 100
    // vertices in d and the list 3, 7, vremap[3] becomes 100 and vremap[7] becomes 101.
    const size_t firstVertex = d.vert.size();
    {
        PointerUpdater<TVertex *> vpu;
        MeshAllocator::AddVertices(d, plan.vertexCount, vpu);
        // Adding can move the array to new memory; the updater carries what is needed to correct
        // pointers to the old place.
        d.afterVertexMove(vpu);
    }
    for (size_t k = 0; k < plan.vertices->size(); ++k)
        vremap[(*plan.vertices)[k]] = firstVertex + k;
    const size_t firstFace = d.face.size();
    {
        PointerUpdater<TFace *> fpu;
        MeshAllocator::AddFaces(d, plan.faceCount, fpu);
        d.afterFaceMove(fpu);
    }
    // Both tables are complete before any element is copied, because vertices refer to faces and
    // faces to each other in either direction.
    for (size_t k = 0; k < plan.faces->size(); ++k)
        fremap[(*plan.faces)[k]] = firstFace + k;

    const bool vfBoth = adjacency && s.vert.IsVFAdjacencyEnabled() && d.vert.IsVFAdjacencyEnabled();
    const size_t vsize = s.vert.size();
    for (size_t i : *plan.vertices) {
        TVertex &src = s.vert[i];
        TVertex &dst = d.vert[vremap[i]];
        dst.ImportData(src);
        // An index means something only within its own array, so a link into another container is
        // not translated.
        if (vfBoth && src.VFp() && src.VFp()->container() == &s.face) {
            const size_t fi = src.VFp()->Index();
            // A link to a face that was not copied becomes null instead of pointing back into the
            // source.
            dst.VFp() = fremap[fi] != kNoIndex ? &d.face[fremap[fi]] : nullptr;
            dst.VFi() = src.VFi();
        }
        if (i % 1000 == 0)
            design->pos(int(100 * i / vsize), QString());
    }

    const bool ffBoth = adjacency && s.face.IsFFAdjacencyEnabled() && d.face.IsFFAdjacencyEnabled();
    const bool wedge = s.face.IsWedgeTexCoordEnabled() && d.face.IsWedgeTexCoordEnabled();
    const short textureShift = short(d.textures.size());
    const size_t fsize = s.face.size();
    for (size_t i : *plan.faces) {
        TFace &src = s.face[i];
        TFace &dst = d.face[fremap[i]];
        for (int j = 0; j < 3; ++j) {
            TVertex *v = src.V(j);
            const size_t vi = (v && v->container() == &s.vert) ? v->Index() : kNoIndex;
            // kNoIndex serves for a null corner, one in a foreign array and one whose vertex was
            // not copied; each leaves the new corner null.
            dst.V(j) = (vi < vremap.size() && vremap[vi] != kNoIndex) ? &d.vert[vremap[vi]] : nullptr;
        }
        dst.ImportData(src);
        // Moves texture numbers past those d already has: with 2 textures in d, number 0 becomes
        // 2.
        if (wedge && textureShift > 0)
            for (int j = 0; j < 3; ++j)
                dst.WT(j).n += textureShift;
        if (ffBoth)
            for (int j = 0; j < 3; ++j) {
                TFace *n = src.FFp(j);
                const size_t ni = (n && n->container() == &s.face) ? n->Index() : kNoIndex;
                dst.FFp(j) = (ni != kNoIndex && fremap[ni] != kNoIndex) ? &d.face[fremap[ni]] : nullptr;
                dst.FFi(j) = src.FFi(j);
            }
        if (i % 1000 == 0)
            design->pos(int(100 * i / fsize), QString());
    }

    // Attributes by name, as many bytes per element as the destination's attribute holds.
    auto copyAttributes = [](std::set<PointerToAttribute> &dst, std::set<PointerToAttribute> &src,
                             const std::vector<size_t> &list, const std::vector<size_t> &remap, size_t srcCount) {
        // Attributes are matched by name, so unnamed ones are passed over, and those found only in
        // the source are not created in d.
        for (const PointerToAttribute &da : dst) {
            if (da._name.empty())
                continue;
            auto sa = src.find(da);
            if (sa == src.end())
                continue;
            // The smaller of the two sizes, so that neither element is read or written past its
            // end.
            const size_t bytes = std::min(da._sizeof, sa->_sizeof);
            for (size_t i : list)
                if (i < srcCount)
                    std::memcpy(da._handle->at(remap[i]), sa->_handle->at(i), bytes);
        }
    };
    copyAttributes(d.vert_attr, s.vert_attr, *plan.vertices, vremap, s.vert.size());
    copyAttributes(d.face_attr, s.face_attr, *plan.faces, fremap, s.face.size());
}

void MeshAppend::kernel(Mesh &d, Mesh &s, bool selectedOnly, bool adjacency)
{
    IDesign *design = IDesign::instance();
    design->pos(0, QString());
    // Brings in the corners of selected faces even if the vertices were not selected themselves.
    // The marks are set on the source and stay there afterwards, and the selected faces need all
    // three corners.
    if (selectedOnly)
        for (TFace &f : s.face)
            if (!f.IsD() && f.IsS())
                for (int j = 0; j < 3; ++j)
                    f.V(j)->SetS();

    // Every selected live entry, or the first liveCount live entries (liveCount new elements
    // are added even when fewer entries are live).
    auto listed = [selectedOnly](auto &source, int liveCount, size_t &count) {
        std::vector<size_t> list;
        if (selectedOnly) {
            for (size_t i = 0; i < source.size(); ++i)
                if (!source[i].IsD() && source[i].IsS())
                    list.push_back(i);
            count = list.size();
        } else {
            // With a live count of 5 but only 3 live entries, 5 elements are added and 3 of them
            // filled.
            count = size_t(std::max(liveCount, 0));
            for (size_t i = 0; i < source.size() && list.size() < count; ++i)
                if (!source[i].IsD())
                    list.push_back(i);
        }
        return list;
    };
    Plan plan;
    const std::vector<size_t> vertices = listed(s.vert, s.vn, plan.vertexCount);
    const std::vector<size_t> faces = listed(s.face, s.fn, plan.faceCount);
    std::vector<size_t> vremap(s.vert.size(), kNoIndex), fremap(s.face.size(), kNoIndex);
    plan.vertices = &vertices;
    plan.faces = &faces;
    plan.vertexRemap = &vremap;
    plan.faceRemap = &fremap;
    appendPlanned(d, s, plan, adjacency);
    design->clear(false);
}

// Appends the listed faces with their vertices and without adjacency. The list has to be
// ascending, with valid indices and complete corners. The scratch tables are kept between calls,
// so many small pieces can be taken from one large mesh without refilling tables of its full size
// each time.
void MeshAppend::appendSelectedFaces(Mesh &destination, Mesh &source, const std::vector<size_t> &faces,
                                     AppendScratch &scratch)
{
    IDesign *design = IDesign::instance();
    design->pos(0, QString());
    std::vector<size_t> vertices;
    for (size_t f : faces)
        for (int j = 0; j < 3; ++j) {
            TVertex *v = source.face[f].V(j);
            v->SetS();
            if (v->container() == &source.vert && !v->IsD())
                vertices.push_back(v->Index());
        }
    // Shared corners were collected once per face: two triangles with a common edge give 6
    // entries, of which 4 remain. Sorting also provides the ascending order the plan asks for.
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    // resize fills only the entries it adds, so older ones must already be kNoIndex.
    scratch.vertexRemap.resize(source.vert.size(), kNoIndex);
    scratch.faceRemap.resize(source.face.size(), kNoIndex);
    Plan plan;
    plan.vertexCount = vertices.size();
    plan.faceCount = faces.size();
    plan.vertices = &vertices;
    plan.faces = &faces;
    plan.vertexRemap = &scratch.vertexRemap;
    plan.faceRemap = &scratch.faceRemap;
    appendPlanned(destination, source, plan, false);
    // Resets just the entries this call used, which leaves the tables ready for the next one.
    for (size_t v : vertices)
        scratch.vertexRemap[v] = kNoIndex;
    for (size_t f : faces)
        scratch.faceRemap[f] = kNoIndex;
    design->clear(false);
    destination.notifyDirtyTree();
}

void MeshAppend::append(Mesh &destination, Mesh &source)
{
    kernel(destination, source, false, false);
    destination.notifyDirtyTree();
}

void MeshAppend::copy(Mesh &destination, Mesh &source)
{
    // The source has to be a different mesh, since it would be emptied here before being read.
    destination.Clear();
    kernel(destination, source, false, false);
    // Taken over from the source rather than computed again from the copied vertices.
    destination.setBoundingBox(source.getBoundingBox());
    destination.notifyDirtyTree();
}

// Takes selected faces with their corners and also selected vertices that no selected face uses;
// corners newly marked stay selected in the source.
void MeshAppend::appendSelected(Mesh &destination, Mesh &source)
{
    kernel(destination, source, true, false);
    destination.notifyDirtyTree();
}

} // namespace core
