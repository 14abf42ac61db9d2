#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "mesh/MeshPImpl.h"
#include "mesh/TraverseUtil.h"
#include <QtDebug>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <omp.h>

namespace core {

using PosF = face::Pos<TFace>;

FaceFunctor::~FaceFunctor() = default;
VertexFunctor::~VertexFunctor() = default;

// ---- traversals ----

void Mesh::traverseAllVerties(Mesh *mesh, VertexFunctor &functor)
{
    if (mesh)
        for (TVertex &v : mesh->vert)
            functor.apply(&v);
}

void Mesh::traverseAllFaces(Mesh *mesh, FaceFunctor &functor)
{
    if (mesh)
        for (TFace &f : mesh->face)
            functor.apply(&f);
}

void Mesh::traverseAllEdges(Mesh *mesh, EdgeFunctor &functor)
{
    if (mesh)
        TraverseUtil::walkEdges(*mesh, false, [&](TFace *f, int e) { functor.apply(f, e); });
}

void Mesh::traverseEdgesFromSelectedFaces(Mesh *mesh, EdgeFunctor &functor)
{
    if (mesh)
        TraverseUtil::walkEdges(*mesh, true, [&](TFace *f, int e) { functor.apply(f, e); });
}

void Mesh::traverseOneRingFace(TVertex *vertex, FaceFunctor &functor)
{
    TraverseUtil::walkFan(vertex, "core::Mesh::traverseOneRingFace", [&](TFace *f) { functor.apply(f); });
}

namespace {

// The inverse of an odd number modulo 2^64.
constexpr std::uint64_t oddInverse(std::uint64_t a)
{
    std::uint64_t x = a;  // a * a = 1 (mod 8) for odd a; each step doubles the good bits
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

// The faces of one mesh as a ring walk reads them: corners, face-face and vertex-face links, the
// links only when both are switched on and built. A face pointer that is no face of the array
// has no index here; the walk then leaves the vertex to the position walk, which follows it.
class RingFaces
{
public:
    explicit RingFaces(const TFace *f)
    {
        const face::vector_ocf<TFace> *c = f->container();
        if (!c || !c->IsFFAdjacencyEnabled() || !c->IsVFAdjacencyEnabled() || !c->ffAdjacency.stored() ||
            !c->vfAdjacency.stored())
            return;
        m_count = std::min({c->size(), c->ffAdjacency.size(), c->vfAdjacency.size()});
        m_base = c->data();
        m_ff = m_count ? &c->ffAdjacency[0] : nullptr;
        m_vf = m_count ? &c->vfAdjacency[0] : nullptr;
    }
    // The index of g, or a value not below count() when g is no face of the array: the offset
    // times the inverse of the size's odd factor, turned right by the size's power of two, is
    // the index for a multiple of the size and far above any index for anything else.
    size_t index(const TFace *g) const
    {
        const std::uint64_t scaled = std::uint64_t(std::uintptr_t(g) - std::uintptr_t(m_base)) * kOddInverse;
        return size_t(kShift == 0 ? scaled : (scaled >> kShift) | (scaled << ((64 - kShift) & 63)));
    }
    size_t count() const { return m_count; }
    const TFace &face(size_t i) const { return m_base[i]; }
    const FaceLinks &ff(size_t i) const { return m_ff[i]; }
    const FaceLinks &vf(size_t i) const { return m_vf[i]; }

private:
    static constexpr unsigned kShift = unsigned(__builtin_ctzll(sizeof(TFace)));
    static constexpr std::uint64_t kOddInverse = oddInverse(sizeof(TFace) >> kShift);

    const TFace *m_base = nullptr;
    size_t m_count = 0;
    const FaceLinks *m_ff = nullptr;
    const FaceLinks *m_vf = nullptr;
};

// The neighbours the position walk from (first face, centre, false) gives, in its order and
// before its guard, read from the arrays with the position's own moves. collect is false when
// this cannot show the position walk's answer (a link leaving the arrays, more than kMax
// neighbours, fans meeting at the centre, an interior fan whose links do not answer each other);
// the position walk then does the vertex.
class ArrayRing
{
public:
    static constexpr int kMax = 64;

    ArrayRing(const RingFaces &faces, const TVertex *centre) : m_faces(faces), m_centre(centre) {}

    bool collect(const TFace *first, int firstVFi)
    {
        const size_t f0 = m_faces.index(first);
        if (f0 >= m_faces.count())
            return false;
        const TVertex *c = m_centre;
        // Corner 2 also when the centre is none: the turn then finds it missing and gives up.
        const int corner = first->V(0) == c ? 0 : first->V(1) == c ? 1 : 2;
        const Half start{f0, prev(corner)};
        BorderCount borders(m_faces, m_centre, first, firstVFi);
        switch (walkClosedFan(start, borders)) {
        case Fan::Closed:
            break;
        case Fan::Open:
            m_size = 0;
            if (!walkOpenFan(start))
                return false;
            break;
        case Fan::Unknown:
            return false;
        }
        while (borders.step())
            ;
        return borders.few();
    }
    int size() const { return m_size; }
    TVertex *operator[](int i) const { return m_ring[i]; }

private:
    enum class Fan { Closed, Open, Unknown };
    struct Half
    {
        size_t f;
        int e;
        bool operator==(const Half &o) const { return f == o.f && e == o.e; }
    };
    // Next and previous edge of a face by shifts rather than branches.
    static int next(int e) { return (1 << e) & 3; }
    static int prev(int e) { return (0x12 >> (2 * e)) & 3; }

    bool isBorder(Half p) const { return m_faces.ff(p.f).f[p.e] == &m_faces.face(p.f); }
    void flipE(Half &p) const { p.e = m_faces.face(p.f).V(next(p.e)) == m_centre ? next(p.e) : prev(p.e); }
    bool flipF(Half &p) const
    {
        const FaceLinks &l = m_faces.ff(p.f);
        const size_t g = m_faces.index(l.f[p.e]);
        const int z = l.z[p.e];
        if (g >= m_faces.count() || unsigned(z) > 2)
            return false;
        p = {g, z};
        return true;
    }
    TVertex *vFlip(Half p) const
    {
        const TFace &f = m_faces.face(p.f);
        return f.V(p.e) == m_centre ? f.V(next(p.e)) : f.V(p.e);
    }
    bool push(TVertex *n)
    {
        if (m_size == kMax)
            return false;
        m_ring[m_size++] = n;
        return true;
    }

    // The position walk takes its neighbour map when more than two edges at the centre, over
    // the faces of its vertex-face list, are border edges. The list is read a face a step, so
    // that the walk around the fan reads it along the way.
    class BorderCount
    {
    public:
        BorderCount(const RingFaces &faces, const TVertex *centre, const TFace *first, int firstVFi)
            : m_faces(faces), m_centre(centre), m_face(first), m_corner(firstVFi)
        {
        }
        // One face of the list; false once the list has ended or the answer is known.
        bool step()
        {
            if (!m_face || unsigned(m_corner) > 2 || m_guard++ > 5000)
                return false;
            const TFace *f = m_face;
            const size_t i = m_faces.index(f);
            if (i >= m_faces.count())
                return stop();
            const FaceLinks &l = m_faces.ff(i);
            if (__builtin_expect(l.f[0] == f || l.f[1] == f || l.f[2] == f, 0)) {
                const TVertex *const c = m_centre;
                const int corner = f->V(0) == c ? 0 : f->V(1) == c ? 1 : f->V(2) == c ? 2 : -1;
                if (corner >= 0)
                    m_borders += int(l.f[prev(corner)] == f) + int(l.f[corner] == f);
                if (m_borders > 2)
                    return stop();
            }
            const FaceLinks &v = m_faces.vf(i);
            m_face = v.f[m_corner];
            m_corner = v.z[m_corner];
            return true;
        }
        // After the last step: whether the position walk keeps to the fan.
        bool few() const { return m_borders <= 2; }

    private:
        bool stop()
        {
            m_borders = 3;
            m_face = nullptr;
            return false;
        }

        const RingFaces &m_faces;
        const TVertex *const m_centre;
        const TFace *m_face;
        int m_corner;
        int m_guard = 0;
        int m_borders = 0;
    };

    // Turns from start with the ring's step (to the face's other edge at the centre, then across
    // it) and keeps the neighbours. Closed when the turn comes back to start, each step's link
    // answered by the link back and each face's other edge at the centre turning back to the
    // edge it came from: the search for a border, turning the other way, then meets the same
    // half-edges in reverse, none a border, and fails, so the ring is interior and ends before
    // its first neighbour would come again. Open at a border edge.
    Fan walkClosedFan(const Half start, BorderCount &borders)
    {
        const TVertex *const c = m_centre;
        const TFace *const f0 = &m_faces.face(start.f);
        const TFace *f = f0;
        const FaceLinks *links = &m_faces.ff(start.f);
        int e = start.e;
        int repeat = 0;  // where the first neighbour comes again
        for (;;) {
            TVertex *a = f->V(e);
            TVertex *b = f->V(next(e));
            int out;  // the other edge at the centre; the next one on a consistently wound fan
            if (__builtin_expect(b == c, 1)) {
                if (f->V(prev(e)) == c)
                    return Fan::Unknown;
                out = next(e);
            } else {
                if (a != c)
                    return Fan::Unknown;
                out = prev(e);
            }
            TVertex *n = a == c ? b : a;
            if (repeat == 0 && m_size > 0 && n == m_ring[0])
                repeat = m_size;
            if (!push(n))
                return Fan::Unknown;
            const TFace *g = links->f[out];
            const int z = links->z[out];
            if (g == f)
                return Fan::Open;
            const size_t gi = m_faces.index(g);
            if (gi >= m_faces.count() || unsigned(z) > 2)
                return Fan::Unknown;
            const FaceLinks *back = &m_faces.ff(gi);
            if (back->f[z] != f || back->z[z] != out)
                return Fan::Unknown;
            if (g == f0 && z == start.e)
                break;
            borders.step();
            f = g;
            links = back;
            e = z;
        }
        if (repeat)
            m_size = repeat;
        return Fan::Closed;
    }

    // The position's own search for a border (across the current edge first), then the border
    // ring from there: every neighbour up to the border edge at the fan's other side.
    bool walkOpenFan(const Half start)
    {
        Half p = start;
        for (int steps = 1; !isBorder(p); ++steps) {
            if (!flipF(p))
                return false;
            flipE(p);
            if (steps > kMax || p == start)
                return false;
        }
        if (!push(vFlip(p)))
            return false;
        do {
            flipE(p);
            if (!flipF(p) || !push(vFlip(p)))
                return false;
        } while (!isBorder(p));
        return true;
    }

    const RingFaces &m_faces;
    const TVertex *const m_centre;
    TVertex *m_ring[kMax];
    int m_size = 0;
};

// The vertex-face link of v read from its array when that is built; the accessors otherwise,
// which build it as the position walk's reads do.
VFAdjacency firstFaceOf(TVertex *v)
{
    const vertex::vector_ocf<TVertex> *c = v->container();
    if (c && c->vfAdjacency.stored()) {
        const size_t i = c->index(v);
        if (i < c->vfAdjacency.size())
            return c->vfAdjacency[i];
    }
    return {v->VFp(), v->VFi()};
}

// The position walk from (first, vertex, false) with its guard, for the vertices whose ring the
// arrays cannot show; out of line, so that the array walk keeps a small frame.
__attribute__((noinline)) void positionRing(TVertex *vertex, TFace *first, VertexFunctor &functor)
{
    // Broken adjacency could circle for ever: a neighbour met five times, or 5000 visits, ends it.
    // The counts live on the stack for ordinary valences and move to the heap past them.
    struct Seen
    {
        TVertex *vertex;
        int count;
    };
    constexpr int kInline = 24;
    Seen inlineSeen[kInline];
    std::vector<Seen> heapSeen;
    Seen *seen = inlineSeen;
    int seenCount = 0;
    int visits = 0;
    TraverseUtil::walkRingWith(PosF(first, vertex, false), [&](PosF &p) {
        TVertex *n = p.VFlip();
        int i = 0;
        while (i < seenCount && seen[i].vertex != n)
            ++i;
        if (i == seenCount) {
            if (seenCount == kInline && heapSeen.empty())
                heapSeen.assign(inlineSeen, inlineSeen + kInline);
            if (!heapSeen.empty()) {
                heapSeen.push_back({n, 0});
                seen = heapSeen.data();
            } else {
                inlineSeen[seenCount] = {n, 0};
            }
            ++seenCount;
        }
        if (++seen[i].count >= 5 || visits >= 5000)
            return false;
        ++visits;
        functor.apply(n);
        return true;
    });
}

} // namespace

void Mesh::traverseOneRingVertex(TVertex *vertex, VertexFunctor &functor)
{
    if (!vertex)
        return;
    const VFAdjacency link = vertex->hasVFAdjacency() ? firstFaceOf(vertex) : VFAdjacency();
    if (!link.f) {
        qDebug("%s, VFp=NULL.", "core::Mesh::traverseOneRingVertex");
        return;
    }
    const RingFaces faces(link.f);
    ArrayRing ring(faces, vertex);
    if (!ring.collect(link.f, link.z)) {
        positionRing(vertex, link.f, functor);
        return;
    }
    // The guard of the position walk: on a ring this short only a neighbour's fifth time ends it.
    const int n = ring.size();
    int i = 0;
    for (; i < n && i < 4; ++i)
        functor.apply(ring[i]);
    for (; i < n; ++i) {
        int times = 1;
        for (int j = 0; j < i; ++j)
            times += int(ring[j] == ring[i]);
        if (times >= 5)
            return;
        functor.apply(ring[i]);
    }
}

// ---- edge tables ----

unsigned long long EdgeInfoHash::fnv1a(int x)
{
    unsigned long long h = 14695981039346656037ULL;
    const auto u = static_cast<unsigned int>(x);
    for (int i = 0; i < 4; ++i) {
        h ^= (u >> (8 * i)) & 0xffu;
        h *= 1099511628211ULL;
    }
    return h;
}

size_t EdgeInfoHash::operator()(const EdgeInfo &e) const
{
    const unsigned long long seed = fnv1a(e.first) + 0x9e3779b9ULL;
    return size_t(seed ^ (fnv1a(e.second) + 0x9e3779b9ULL + (seed << 6) + (seed >> 2)));
}

namespace {
EdgeInfo recordFor(const PosF &p, int index)
{
    EdgeInfo info;
    info.index = index;
    info.first = int(p.V()->Index());
    info.second = int(p.VFlip()->Index());
    info.pos = p;
    info.faces.push_back(int(p.F()->Index()));
    if (p.F()->hasFFAdjacency() && p.F()->FFp(p.E()))
        info.faces.push_back(int(p.F()->FFp(p.E())->Index()));
    return info;
}

EdgeInfoSet::const_iterator findPair(const EdgeInfoSet &set, int a, int b)
{
    EdgeInfo probe;
    probe.first = a;
    probe.second = b;
    auto it = set.find(probe);
    if (it != set.end())
        return it;
    std::swap(probe.first, probe.second);
    return set.find(probe);
}
} // namespace

int Mesh::computeEdge(bool rebuild)
{
    int &count = d->edgeTableCount;
    if (!rebuild)
        return count;
    count = 0;
    d->edgeMap.clear();
    d->edgeInfoSet.clear();
    TraverseUtil::walkEdges(*this, false, [&](TFace *f, int e) {
        if (!f->V(e) || !f->V1(e))
            return;
        const PosF p(f, e, f->V(e));
        d->edgeInfoSet.insert(recordFor(p, count));
        d->edgeMap[count] = p;
        ++count;
    });
    return count;
}

int Mesh::computeHalfEdge(bool rebuild)
{
    if (!rebuild)
        return hn;
    hn = 0;
    d->halfEdgeTable.clear();
    for (TFace &f : face) {
        if (f.IsD())
            continue;
        for (int e = 0; e < 3; ++e)
            d->halfEdgeTable[hn++] = PosF(&f, e, f.V(e));
    }
    return hn;
}

PosMap &Mesh::edges() { return d->edgeMap; }
EdgeInfoSet &Mesh::edgesInfo() { return d->edgeInfoSet; }
PosMap &Mesh::halfEdgeMap() { return d->halfEdgeTable; }

int Mesh::isEdge(int a, int b)
{
    if (d->edgeInfoSet.empty())
        computeEdge(true);
    if (d->edgeInfoSet.empty())
        return -1;
    auto it = findPair(d->edgeInfoSet, a, b);
    return it == d->edgeInfoSet.end() ? -1 : it->index;
}

int Mesh::addEdge(int a, int b)
{
    EdgeInfo probe;
    probe.first = a;
    probe.second = b;
    auto it = d->edgeInfoSet.find(probe);
    if (it != d->edgeInfoSet.end()) {
        EdgeInfo again = *it;
        d->edgeInfoSet.erase(it);
        const EdgeInfo rebuilt = recordFor(again.pos, again.index);
        again.faces = rebuilt.faces;
        d->edgeInfoSet.insert(again);
        return again.index;
    }
    const PosF p = findEdge(getVertex(a), getVertex(b));
    if (!p.F() || !p.V() || p.E() < 0)
        return -1;
    d->edgeInfoSet.insert(recordFor(p, d->edgeTableCount));
    d->edgeMap[d->edgeTableCount] = p;
    return d->edgeTableCount++;
}

bool Mesh::isNeighbors(TVertex *a, TVertex *b)
{
    return !findEdge(a, b).IsNull();
}

PosF Mesh::getEdgePos(int id)
{
    auto it = d->edgeMap.find(id);
    return it == d->edgeMap.end() ? PosF() : it->second;
}

EdgeInfo Mesh::getEdgeInfo(int id)
{
    const PosF p = getEdgePos(id);
    if (p.IsNull())
        return EdgeInfo();
    auto it = findPair(d->edgeInfoSet, int(p.V()->Index()), int(p.VFlip()->Index()));
    return it == d->edgeInfoSet.end() ? EdgeInfo() : *it;
}

bool Mesh::getEdgeVertices(const int &id, int &a, int &b)
{
    a = b = -1;
    const PosF p = getEdgePos(id);
    if (p.IsNull())
        return false;
    a = int(p.V()->Index());
    b = int(p.VFlip()->Index());
    return true;
}

void Mesh::getEdgeFaces(const int &id, int &f0, int &f1)
{
    f0 = f1 = -1;
    const EdgeInfo info = getEdgeInfo(id);
    if (!info.faces.empty())
        f0 = info.faces[0];
    if (info.faces.size() > 1)
        f1 = info.faces[1];
}

// ---- adjacency queries ----

PosF Mesh::findEdge(TVertex *a, TVertex *b)
{
    if (!a || !b)
        return PosF();
    if (!a->hasVFAdjacency() || !a->VFp()) {
        qDebug("%s, VFp=NULL.", "core::Mesh::findEdge");
        return PosF();
    }
    face::VFIterator2 it(a);
    TFace *first = it.F();
    size_t guard = 0;
    do {
        TFace *f = it.F();
        const int z = it.I();
        if (f->V((z + 1) % 3) == b)
            return PosF(f, z, a);
        if (f->V((z + 2) % 3) == b)
            return PosF(f, (z + 2) % 3, a);
        ++it;
    } while (!it.End() && it.F() != first && ++guard <= face.size());
    return PosF();
}

namespace {
bool validVertex(Mesh &m, TVertex *v, const char *caller)
{
    if (!v)
        return false;
    if (!v->hasVFAdjacency() || !v->VFp()) {
        qDebug("%s, VFp=NULL.", caller);
        return false;
    }
    return true;
}

// Appends what make gives for each visited element; null elements are left out.
template <typename Base, typename Element, typename T, typename Make>
struct Collector : Base
{
    Collector(std::vector<T> &list, Make m) : out(list), make(m) {}
    bool apply(Element *e) override
    {
        if (e)
            out.push_back(make(e));
        return true;
    }
    std::vector<T> &out;
    Make make;
};

template <typename T, typename Make>
int ringVertices(Mesh &m, TVertex *v, std::vector<T> &list, Make make)
{
    if (!validVertex(m, v, "core::Mesh::getRingVertex"))
        return 0;
    list.clear();
    Collector<VertexFunctor, TVertex, T, Make> c(list, make);
    Mesh::traverseOneRingVertex(v, c);
    return int(list.size());
}

template <typename T, typename Make>
int ringFaces(Mesh &m, TVertex *v, std::vector<T> &list, Make make)
{
    if (!validVertex(m, v, "core::Mesh::getRingFace"))
        return 0;
    list.clear();
    Collector<FaceFunctor, TFace, T, Make> c(list, make);
    Mesh::traverseOneRingFace(v, c);
    return int(list.size());
}

int vertexIndex(TVertex *v) { return int(v->Index()); }
TVertex *vertexPointer(TVertex *v) { return v; }
int faceIndex(TFace *f) { return int(f->Index()); }
TFace *facePointer(TFace *f) { return f; }
} // namespace

int Mesh::getRingVertex(TVertex *v, std::vector<int> &list) { return ringVertices(*this, v, list, vertexIndex); }
int Mesh::getRingVertex(TVertex *v, std::vector<TVertex *> &list)
{
    return ringVertices(*this, v, list, vertexPointer);
}
int Mesh::getRingVertex(int index, std::vector<int> &list) { return getRingVertex(getVertex(index), list); }
int Mesh::getRingVertex(int index, std::vector<TVertex *> &list) { return getRingVertex(getVertex(index), list); }

int Mesh::getVertexDegree(TVertex *v)
{
    std::vector<int> ring;
    return getRingVertex(v, ring);
}

int Mesh::getRingFace(TVertex *v, std::vector<int> &list) { return ringFaces(*this, v, list, faceIndex); }
int Mesh::getRingFace(TVertex *v, std::vector<TFace *> &list)
{
    list.clear();
    return ringFaces(*this, v, list, facePointer);
}
int Mesh::getRingFace(int index, std::vector<int> &list) { return getRingFace(getVertex(index), list); }
int Mesh::getRingFace(int index, std::vector<TFace *> &list)
{
    TVertex *v = getVertex(index);
    return v ? getRingFace(v, list) : 0;
}

int Mesh::getRingFace(TFace *f, std::vector<TFace *> &list)
{
    list.clear();
    if (!f)
        return 0;
    for (int j = 0; j < 3; ++j) {
        std::vector<TFace *> around;
        if (!validVertex(*this, f->V(j), "core::Mesh::getRingFace"))
            continue;
        ringFaces(*this, f->V(j), around, facePointer);
        for (TFace *g : around)
            if (g != f)
                list.push_back(g);
    }
    std::sort(list.begin(), list.end(), std::less<TFace *>());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return int(list.size());
}

int Mesh::getVertexNeighbourEdges(const int &index, std::vector<int> &list)
{
    list.clear();
    std::vector<int> ring;
    if (getRingVertex(index, ring) == 0)
        return 0;
    for (int n : ring)
        list.push_back(isEdge(index, n));
    return int(list.size());
}

int Mesh::getVertexNeighbourFaces(const int &index, std::vector<int> &list)
{
    list.clear();
    std::vector<TFace *> faces;
    if (!getFace(index) || getRingFace(getFace(index), faces) == 0)
        return 0;
    for (TFace *f : faces)
        list.push_back(int(f->Index()));
    return int(list.size());
}

int Mesh::getBoundaryVertexCount()
{
    int count = 0;
    for (TVertex &v : vert)
        count += (!v.IsD() && v.IsB()) ? 1 : 0;
    return count;
}

namespace {
template <typename T, typename Make>
int borderVertices(Mesh &m, std::vector<T> &list, Make make)
{
    list.clear();
    for (TVertex &v : m.vert)
        if (!v.IsD() && v.IsB())
            list.push_back(make(v));
    return int(list.size());
}
} // namespace

int Mesh::getBoundaryVertexList(std::vector<int> &list)
{
    return borderVertices(*this, list, [](TVertex &v) { return int(v.Index()); });
}
int Mesh::getBoundaryVertexList(std::vector<TVertex *> &list)
{
    return borderVertices(*this, list, [](TVertex &v) { return &v; });
}
int Mesh::getBoundaryVertexList(std::vector<Point3<float>> &list)
{
    return borderVertices(*this, list, [](TVertex &v) { return v.P(); });
}

int Mesh::getBoundaryVertexList(TVertex *v, std::vector<TVertex *> &list)
{
    if (!v)
        return 0;
    if (!v->hasVFAdjacency() || !v->VFp()) {
        qDebug("    %s, VFp=NULL.", "core::Mesh::getBoundaryVertexList");
        return 0;
    }
    PosF p(v->VFp(), v, true);
    if (p.IsNull() || !p.FindBorder())
        return 0;
    list.clear();
    const PosF start = p;
    do {
        list.push_back(p.V());
        if (!p.NextB()) {
            qDebug("    %s, NextB=Error", "core::Mesh::getBoundaryVertexList");
            list.clear();
            return 0;
        }
    } while (p != start && list.size() <= vert.size());
    return int(list.size());
}

int Mesh::findBoundaryVertexList(std::vector<int> &list)
{
    list.clear();
    for (TVertex &v : vert) {
        if (v.IsD() || !v.IsB())
            continue;
        if (!v.hasVFAdjacency() || !v.VFp()) {
            qDebug("%s, Face --> Null", "core::Mesh::findBoundaryVertexList");
            continue;
        }
        PosF p(v.VFp(), &v, true);
        if (!p.FindBorder())
            return 0;
        do {
            list.push_back(int(p.V()->Index()));
            if (!p.NextB() || list.size() > vert.size()) {
                qDebug("    %s, NextB=Error", "core::Mesh::findBoundaryVertexList");
                list.clear();
                return 0;
            }
        } while (p.V() != &v);
        return int(list.size());
    }
    return 0;
}

// ---- element accessors ----

TFace *Mesh::getFace(int i)
{
    return (i >= 0 && size_t(i) < face.size()) ? &face[size_t(i)] : nullptr;
}

TVertex *Mesh::getVertex(int i)
{
    return (i >= 0 && size_t(i) < vert.size()) ? &vert[size_t(i)] : nullptr;
}

void Mesh::getFaceBound(int i, double out[6])
{
    TFace *f = getFace(i);
    if (!f || !f->V(0) || !f->V(1) || !f->V(2))
        return;
    for (int a = 0; a < 3; ++a) {
        double lo = f->P(0)[a], hi = lo;
        for (int j = 1; j < 3; ++j) {
            lo = std::min(lo, double(f->P(j)[a]));
            hi = std::max(hi, double(f->P(j)[a]));
        }
        out[2 * a] = lo;
        out[2 * a + 1] = hi;
    }
}

float Mesh::getFeatuerAngle() const
{
    return d->normalSplit->getFeatureAngle();
}

const std::map<int, std::vector<Point3<float>>> &Mesh::getSplitNormalsMap() const
{
    return d->normalSplit->getSplitNormalsMap();
}

namespace {
Point3<float> cornerNormal(const TFace &f)
{
    const Point3<float> a = (f.P(0) - f.P(1)).normalized();
    const Point3<float> b = (f.P(1) - f.P(2)).normalized();
    return a.cross(b).normalized();
}

// Whether two faces that share the edge of p run through it the same way round. Consistently
// oriented neighbours run through a shared edge in opposite directions.
bool sameWinding(const TFace &b, int edge, const TFace &d)
{
    const TVertex *from = b.V(edge), *to = b.V((edge + 1) % 3);
    for (int k = 0; k < 3; ++k)
        if (d.V(k) == from && d.V((k + 1) % 3) == to)
            return true;
    return false;
}
} // namespace

// Orientation is decided by the direction in which neighbours run through their shared edge,
// not by the angle between their normals, so faces meeting at a sharp crease keep theirs.
void Mesh::forceNormalConsistence()
{
    TVertex *seed = nullptr;
    for (TVertex &v : vert) {
        if (v.IsD() || !v.hasVFAdjacency() || !v.VFp())
            continue;
        if (!seed || v.P()[2] > seed->P()[2])
            seed = &v;
    }
    if (!seed || !face.IsFFAdjacencyEnabled())
        return;
    TFace *start = seed->VFp();
    if (cornerNormal(*start)[2] < 0.0f) {
        Point3<float> &n = start->N();
        if (n[2] < 0.0f)
            n = -n;
    }
    for (TFace &f : face)
        f.ClearV();
    bool flipped = false;
    // Exchanging corners 1 and 2 turns edge 0 into edge 2 and back; the links follow so that
    // the flood goes on over the right neighbours.
    auto flip = [&flipped](TFace &f) {
        std::swap(f.V(1), f.V(2));
        std::swap(f.FFp(0), f.FFp(2));
        std::swap(f.FFi(0), f.FFi(2));
        for (int k = 0; k < 3; ++k) {
            TFace *n = f.FFp(k);
            if (n && n != &f && f.FFi(k) >= 0)
                n->FFi(f.FFi(k)) = k;
            else if (n == &f)
                f.FFi(k) = k;
        }
        f.N() = cornerNormal(f);
        flipped = true;
    };
    std::deque<TFace *> queue{start};
    while (!queue.empty()) {
        TFace *b = queue.front();
        queue.pop_front();
        b->SetV();
        for (int e = 0; e < 3; ++e) {
            TFace *d = b->FFp(e);
            if (!d || d->IsV() || d->IsD())
                continue;
            queue.push_back(d);
            if (sameWinding(*b, e, *d))
                flip(*d);
        }
    }
    if (flipped) {
        MeshKernels::faceFaceTopology(*this);
        MeshKernels::vertexFaceTopology(*this);
    }
    notifyDirtyTree();
}

// ---- merging ----

int Mesh::mergeDuplicateVertex()
{
    if (vert.empty() || vn == 0)
        return 0;
    const long n = long(vert.size());
    DuplicatePositionMerge merge{size_t(n)};
    TVertex *base = vert.data();
#pragma omp parallel for schedule(static) if (n > MeshKernels::parallelFrom)
    for (long i = 0; i < n; ++i)
        merge.set(size_t(i), base[i].P(), !base[i].IsD());
    const int merged = merge.run();
    if (merged == 0)
        return 0;
    const uint32_t *target = merge.targets().data();
    for (long i = 0; i < n; ++i)
        if (target[i] != uint32_t(i)) {
            base[i].SetD();
            --vn;
        }
    const long nf = long(face.size());
    TFace *faces = face.data();
#pragma omp parallel for schedule(static) if (nf > MeshKernels::parallelFrom)
    for (long i = 0; i < nf; ++i) {
        TFace &f = faces[i];
        if (f.IsD())
            continue;
        for (int k = 0; k < 3; ++k) {
            TVertex *v = f.V(k);
            if (v && v->container() == &vert)
                f.V(k) = base + target[v->Index()];
        }
    }
    return merged;
}

} // namespace core
