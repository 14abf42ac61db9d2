/*
 * Walks a triangle mesh by switching one part of a (face, edge, vertex) triple at a time, and
 * builds rotations around a vertex, border walks and neighbour counts from these flips. The flips
 * need a non-null position and, to cross an edge, face-face links. For a ring walk, call
 * setRingStart, then visit, nextRing and hasRingNext in a do-while loop: in a closed ring
 * hasRingNext is false until the first nextRing. Where several fans meet at the vertex, the ring
 * comes from a map built over the vertex-face links. A second, simpler iterator follows those
 * links directly.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "mesh/TFace.h"
#include <functional>
#include <map>

namespace core {
namespace face {

// A half-edge position: a face, one of its edges and one end of that edge. It walks the
// face-face and vertex-face links of the mesh and never changes the mesh.
template <class FaceType>
class Pos
{
public:
    using VertexType = typename FaceType::VertexType;
    using NeighbourMap = std::map<VertexType *, FaceType *, std::less<VertexType *>>;

    Pos() = default;
    Pos(FaceType *fp, int zp) : f(fp), z(zp), v(fp ? fp->V(zp) : nullptr) {}
    Pos(FaceType *fp, int zp, VertexType *vp) : f(fp), z(zp), v(vp) {}
    Pos(FaceType *fp, VertexType *vp, bool startEdge) { Set(fp, vp, startEdge); }
    Pos(FaceType *fp, bool startEdge) { Set(fp, fp ? fp->V(0) : nullptr, startEdge); }

    // The default member initialisers run first, so the assignment finds a valid empty map and
    // cursor.
    Pos(const Pos &o) { *this = o; }
    Pos(Pos &&o) noexcept { *this = std::move(o); }
    Pos &operator=(const Pos &o)
    {
        if (this == &o)
            return *this;
        copyPlain(o);
        m_map = o.m_map;
        // An iterator belongs to one map, so the cursor is looked up again by its key instead of
        // being copied.
        m_cursor = o.m_cursor == o.m_map.end() ? m_map.end() : m_map.find(o.m_cursor->first);
        return *this;
    }
    Pos &operator=(Pos &&o) noexcept
    {
        if (this == &o)
            return *this;
        copyPlain(o);
        const bool atEnd = o.m_cursor == o.m_map.end();
        // The key is read before the map moves, because afterwards the cursor can no longer be
        // judged against o's map.
        VertexType *key = atEnd ? nullptr : o.m_cursor->first;
        m_map = std::move(o.m_map);
        m_cursor = atEnd ? m_map.end() : m_map.find(key);
        // Leaves o with an empty map and a cursor that matches it, so it can be used again.
        o.m_map.clear();
        o.m_cursor = o.m_map.end();
        return *this;
    }

    void Set(FaceType *fp, int zp, VertexType *vp)
    {
        f = fp;
        z = zp;
        v = vp;
    }
    void Set(FaceType *fp, VertexType *vp, bool startEdge)
    {
        f = fp;
        v = vp;
        z = -1;
        if (!fp)
            return;
        for (int i = 0; i < 3; ++i)
            if (fp->V(i) == vp) {
                // Corner i is the end of edge i+2 (mod 3): for corner 0 that is edge 2. With
                // startEdge the flip then goes to edge i, which starts there. If vp is no corner
                // of the face, z stays -1 and the position is null.
                z = (i + 2) % 3;
                break;
            }
        if (startEdge && z >= 0)
            FlipE();
    }
    void SetNull()
    {
        f = nullptr;
        z = -1;
        v = nullptr;
    }
    bool IsNull() const { return !f || !v || z < 0; }

    FaceType *&F() { return f; }
    FaceType *F() const { return f; }
    int &E() { return z; }
    int E() const { return z; }
    VertexType *&V() { return v; }
    VertexType *V() const { return v; }
    int VInd() const
    {
        for (int i = 0; f && i < 3; ++i)
            if (f->V(i) == v)
                return i;
        return -1;
    }
    void Assert() const {}

    bool operator==(const Pos &o) const { return f == o.f && z == o.z && v == o.v; }
    bool operator!=(const Pos &o) const { return !(*this == o); }
    bool operator<(const Pos &o) const
    {
        // Compares by face, then edge, then vertex. std::less orders unrelated pointers reliably,
        // which the built-in < does not promise.
        if (f != o.f)
            return std::less<FaceType *>()(f, o.f);
        if (z != o.z)
            return z < o.z;
        return std::less<VertexType *>()(v, o.v);
    }
    bool operator<=(const Pos &o) const { return *this == o || *this < o; }

    // ---- moves ----
    void FlipE() { z = (f->V((z + 1) % 3) == v) ? (z + 1) % 3 : (z + 2) % 3; }
    void FlipF()
    {
        // Both links are read before f changes, since they belong to the old face. The vertex
        // stays, so v is still an end of the new edge.
        FaceType *nf = f->FFp(z);
        const int nz = f->FFi(z);
        f = nf;
        z = nz;
    }
    void FlipV() { v = (f->V(z) == v) ? f->V((z + 1) % 3) : f->V(z); }
    void NextE()
    {
        // Turns around v into the adjacent face: first to the other edge at v, then across it.
        FlipE();
        FlipF();
    }
    void NextF() { FlipF(); }
    bool GoPairEdge()
    {
        if (IsBorder())
            return false;
        // After crossing, the vertex is switched too, so with consistently oriented faces a
        // position at the start of its edge is again at the start of the opposite one.
        FlipF();
        FlipV();
        return true;
    }
    void NextHalfEdge()
    {
        // From edge 0 at corner 0 this goes to edge 1 at corner 1 of the same face; PrevHalfEdge
        // undoes it.
        FlipV();
        FlipE();
    }
    void PrevHalfEdge()
    {
        FlipE();
        FlipV();
    }
    FaceType *FFlip() const { return f->FFp(z); }
    VertexType *VFlip() const { return (f->V(z) == v) ? f->V((z + 1) % 3) : f->V(z); }

    // Turns around the vertex, across the current edge first, until the edge is a border.
    bool FindBorder()
    {
        const Pos start(f, z, v);
        int steps = 0;
        // Takes no step if the edge is already a border. Coming back to the start means the fan is
        // closed, and the result is false. After false through the step limit the position may be
        // elsewhere, so a caller who needs the old one must save it.
        while (!IsBorder()) {
            FlipF();
            FlipE();
            ++steps;
            if (steps > kMaxSteps || samePlace(start))
                return false;
        }
        return true;
    }

    // From a border half-edge to the next one along the border loop.
    bool NextB()
    {
        int steps = 0;
        // The test comes after the step, because the walk starts on a border edge and would
        // otherwise end at once.
        do {
            NextE();
            if (++steps > kMaxSteps)
                return false;
        } while (!IsBorder());
        FlipV();
        return true;
    }

    // ---- queries ----
    bool IsBorder() const
    {
        // A missing face counts as border, which ends the walks.
        if (!f)
            return true;
        // Without face-face data no edge is known to be a border; the links must not be read then.
        if (!f->hasFFAdjacency())
            return false;
        // A border edge is marked by a link to its own face.
        return f->FFp(z) == f;
    }
    bool IsManifold() const
    {
        if (IsBorder())
            return true;
        FaceType *o = f->FFp(z);
        // The neighbour must link straight back. Three faces on one edge are linked in a circle, A
        // to B to C to A, so from A the second step gives C and the edge is not manifold.
        return o && o->FFp(f->FFi(z)) == f;
    }
    int NumberOfFacesOnEdge() const
    {
        int count = 0;
        Pos p(f, z, v);
        // Follows the circle of links around the edge back to the start: 1 for a border edge
        // linked to itself, 2 for an ordinary inner edge, 3 or more otherwise.
        do {
            p.NextF();
            ++count;
        } while (!p.samePlace(*this) && count <= kMaxSteps);
        return count;
    }
    int NumberOfIncidentFaces() const
    {
        int count = 0;
        bool border = false;
        CheckIncidentFaces(count, border);
        // In an open fan the walk turns back at both borders and passes each face twice: three
        // faces give a count of 6, halved to 3.
        return border ? count / 2 : count;
    }
    int NumberOfIncidentVertices() const
    {
        int count = 0;
        bool border = false;
        CheckIncidentFaces(count, border);
        // An open fan has one neighbour more than it has faces, a closed one equally many.
        return border ? count / 2 + 1 : count;
    }

    // ---- ring iteration over the neighbours of the vertex ----
    void setRingStart()
    {
        VertexType *centre = v;
        m_ringStart = VFlip();
        const Pos saved(f, z, v);
        m_onBorder = FindBorder();
        if (!m_onBorder) {
            // The search has moved the position, so a closed ring goes back to where the caller
            // stood, and its first neighbour becomes the end mark.
            Set(saved.f, saved.z, saved.v);
            m_ringStart = VFlip();
        }
        m_borderReached = false;
        m_finished = false;
        m_borderEdges = 0;
        m_map.clear();
        // Border edges first; the neighbour map is only built where several fans meet.
        forEachCentreEdge(centre, [this](const Pos &p, FaceType *) {
            // A border edge belongs to one face and is counted once, so one open fan gives 2 and
            // two fans give 4.
            if (p.IsBorder())
                ++m_borderEdges;
        });
        // More than two border edges mean that face-to-face turning cannot reach all neighbours.
        // The map holds each neighbour once, with the first face found for it; its order is by
        // address, not around the vertex.
        if (m_borderEdges > 2)
            forEachCentreEdge(centre, [this](const Pos &p, FaceType *fp) { m_map.emplace(p.VFlip(), fp); });
        m_mapMode = m_borderEdges > 2;
        if (m_mapMode) {
            m_centre = centre;
            m_cursor = m_map.begin();
            standOnEntry();
        } else {
            m_map.clear();
            m_cursor = m_map.end();
        }
    }
    bool hasRingNext() const
    {
        if (m_mapMode)
            return m_cursor != m_map.end();
        if (m_onBorder)
            return !m_finished;
        return VFlip() != m_ringStart;
    }
    void nextRing()
    {
        if (m_mapMode) {
            if (m_cursor != m_map.end())
                ++m_cursor;
            standOnEntry();
            return;
        }
        // The last border edge still has to be visited, so reaching it only sets a flag, and the
        // next call ends the walk.
        if (m_borderReached) {
            if (m_onBorder)
                m_finished = true;
            return;
        }
        NextE();
        if (m_onBorder && IsBorder())
            m_borderReached = true;
    }
    bool ringOnBorder() const { return m_onBorder; }
    int ringBorderEdges() const { return m_borderEdges; }
    bool ringNeighbourMapMode() const { return m_mapMode; }

protected:
    void CheckIncidentFaces(int &count, bool &border) const
    {
        Pos p(f, z, v);
        // Only ever sets border to true; the caller has to start it at false and count at 0.
        do {
            p.NextE();
            ++count;
            if (p.IsBorder())
                border = true;
        } while (!p.samePlace(*this) && count <= 4 * kMaxSteps);
    }

    FaceType *f = nullptr;
    int z = -1;
    VertexType *v = nullptr;

private:
    // Bounds the walks, so that inconsistent links which never lead back to the start cannot loop
    // forever.
    static constexpr int kMaxSteps = 5000;

    bool samePlace(const Pos &o) const { return f == o.f && z == o.z && v == o.v; }
    // Both edges at the centre of every face in the centre's vertex-face list.
    template <typename Visit>
    static void forEachCentreEdge(VertexType *centre, Visit visit)
    {
        if (!centre || !centre->hasVFAdjacency())
            return;
        FaceType *fp = centre->VFp();
        int zp = centre->VFi();
        int guard = 0;
        while (fp && zp >= 0 && zp < 3 && guard++ <= kMaxSteps) {
            Pos p(fp, centre, false);
            // Visits the edge that ends at the centre, then the one that starts there.
            for (int k = 0; k < 2 && !p.IsNull(); ++k) {
                visit(p, fp);
                p.FlipE();
            }
            // The next face is read before zp is overwritten, since both values sit in the slot of
            // the old zp.
            FaceType *next = fp->VFp(zp);
            zp = fp->VFi(zp);
            fp = next;
        }
    }
    void copyPlain(const Pos &o)
    {
        // Leaves out the map and cursor, which the assignments have to handle together.
        f = o.f;
        z = o.z;
        v = o.v;
        m_ringStart = o.m_ringStart;
        m_onBorder = o.m_onBorder;
        m_borderReached = o.m_borderReached;
        m_finished = o.m_finished;
        m_borderEdges = o.m_borderEdges;
        m_mapMode = o.m_mapMode;
        m_centre = o.m_centre;
    }
    // Stands on the cursor's face, on the edge between the centre and the neighbour.
    void standOnEntry()
    {
        if (m_cursor == m_map.end())
            return;
        FaceType *fp = m_cursor->second;
        Pos p(fp, m_centre, false);
        // The position starts on one of the two centre edges; if the neighbour is not at its other
        // end, it is on the second.
        if (p.VFlip() != m_cursor->first)
            p.FlipE();
        Set(p.f, p.z, p.v);
    }

    VertexType *m_ringStart = nullptr;
    bool m_onBorder = false;
    bool m_borderReached = false;
    bool m_finished = false;
    int m_borderEdges = 0;
    bool m_mapMode = false;
    VertexType *m_centre = nullptr;
    NeighbourMap m_map;
    // Must stay declared after m_map, whose end it is initialised with.
    typename NeighbourMap::iterator m_cursor = m_map.end();
};

// The exported position over the mesh's own element types.
class ZY_RENDER_EXPORT Pos2 : public Pos<TFace>
{
public:
    using Pos<TFace>::Pos;
    Pos2() = default;
    // Not explicit, so a position of the base type can be passed where this class is expected.
    Pos2(const Pos<TFace> &p) : Pos<TFace>(p) {}
};

// The faces around a vertex, along its vertex-face list.
class ZY_RENDER_EXPORT VFIterator2
{
public:
    VFIterator2() {}
    VFIterator2(TFace *fp, const int &zp) : f(fp), z(zp) {}
    explicit VFIterator2(TVertex *v) { Set(v); }
    void Set(TVertex *v)
    {
        // A null vertex or one without vertex-face data gives an iteration that is over at once.
        f = (v && v->hasVFAdjacency()) ? v->VFp() : nullptr;
        z = (v && v->hasVFAdjacency()) ? v->VFi() : -1;
    }
    TFace *&F() { return f; }
    int &I() { return z; }
    TVertex *V() const { return f->V(z); }
    TVertex *V0() const { return f->V(z); }
    TVertex *V1() const { return f->V((z + 1) % 3); }
    TVertex *V2() const { return f->V((z + 2) % 3); }
    bool End() const { return f == nullptr; }
    // Must not be called once End is true. Returns the new face, null after the last one.
    TFace *operator++()
    {
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
        return f;
    }

private:
    TFace *f;
    int z;
};

} // namespace face
} // namespace core
