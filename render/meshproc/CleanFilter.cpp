/*
 * Repairs and measures triangle meshes: it merges or moves vertices, drops degenerate parts,
 * counts edges, holes and components, gives faces a common winding, removes T-vertices and deletes
 * whole components. Much of it walks the face-face links, which must be up to date before such a
 * call. The walks keep scratch state in the mesh, namely the selected and visited flags, user bits
 * and the imark counter, and so overwrite what a caller left there. Walks around an edge or a
 * vertex are bounded, since inconsistent links may never lead back to the start.
 */
#include "meshproc/CleanFilter.h"
#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "meshproc/CleanKernels.h"
#include "viewer/IDesign.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace core {

namespace {

using CfPos = face::Pos<TFace>;

bool cfUsable(const TFace &f)
{
    return !f.IsD() && f.V(0) && f.V(1) && f.V(2);
}

int cfNotifyIfAny(Mesh &m, int count)
{
    if (count > 0)
        m.notifyDirtyTree();
    return count;
}

void cfDebugLine(const char *text)
{
    if (isNotifyEnabled(DEBUG_INFO))
        notify(DEBUG_INFO) << text << std::endl;
}

bool cfIsBorder(TFace &f, int e)
{
    return f.FFp(e) == &f || !f.FFp(e);
}

// Not a border and the face across does not lead back here.
bool cfIsNonManifoldEdge(TFace &f, int e)
{
    // Two faces on an edge point at each other. With three, f leads to g, g to h and h to f, so
    // the step back from g misses f. The slot is range-checked before it is used as an index.
    if (cfIsBorder(f, e))
        return false;
    TFace *o = f.FFp(e);
    const int oe = f.FFi(e);
    return oe < 0 || oe > 2 || o->FFp(oe) != &f;
}

// Walks the faces; with drop, deletes the live ones that have two equal corners, uncounted.
void cfDropDegenerateFaces(Mesh &m, bool drop, const std::function<void(size_t)> &atFace)
{
    // atFace sees every index, deleted faces included and before any deletion, so with drop off
    // the walk serves only to report progress.
    for (size_t i = 0; i < m.face.size(); ++i) {
        if (atFace)
            atFace(i);
        TFace &f = m.face[i];
        if (drop && !f.IsD() && (f.V(0) == f.V(1) || f.V(1) == f.V(2) || f.V(2) == f.V(0)))
            MeshAllocator::DeleteFace(m, f);
    }
}

void cfDropDegenerateEdges(Mesh &m)
{
    if (m.en <= 0)
        return;
    // The edge element has no flag: a deleted edge only lowers the edge count.
    for (TEdge &e : m.edge)
        if (e.V(0) && e.V(0) == e.V(1))
            MeshAllocator::DeleteEdge(m);
    CleanFilter::RemoveDuplicateEdge(m);
}

// Twice the area over the longest side squared, so the size of the triangle cancels out. An
// equilateral triangle gives about 0.87, a right one with equal legs 0.5, a flat one 0.
float cfQuality(const Point3<float> &a, const Point3<float> &b, const Point3<float> &c)
{
    const float doubled = ((b - a) ^ (c - a)).norm();
    const float longest = std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
    if (!(doubled > 0.0f) || !(longest > 0.0f))
        return 0.0f;
    return doubled / longest;
}

// Swaps corners z and z+1 and keeps the face-face links of the two other edges.
void cfSwapEdgeKeepLinks(TFace &g, int z)
{
    // The swap reverses the winding. Edge z keeps its ends and its link, but the other two edges
    // trade slots: with z 0, corners a, b, c become b, a, c, and slot 1 goes from b-c to a-c.
    std::swap(g.V(z), g.V((z + 1) % 3));
    const int z1 = (z + 1) % 3, z2 = (z + 2) % 3;
    TFace *g1 = g.FFp(z1), *g2 = g.FFp(z2);
    const int i1 = g.FFi(z1), i2 = g.FFi(z2);
    g.FFp(z1) = g2;
    g.FFi(z1) = i2;
    g.FFp(z2) = g1;
    g.FFi(z2) = i1;
    // A self link marks a border and must name its new slot; a real neighbour still points at g
    // and only needs the new slot number.
    if (g1 == &g)
        g.FFi(z2) = z2;
    else if (g1 && i1 >= 0 && i1 < 3)
        g1->FFi(i1) = z2;
    if (g2 == &g)
        g.FFi(z1) = z1;
    else if (g2 && i2 >= 0 && i2 < 3)
        g2->FFi(i2) = z1;
}

// enabledHere tells the caller whether to switch the marks off again, so marks that were on before
// stay on.
void cfEnsureFaceMark(Mesh &m, bool &enabledHere)
{
    enabledHere = !m.face.IsMarkEnabled();
    if (enabledHere)
        m.enableFaceMark(true);
}

// Removes whole components that the rule picks; faces only, vertices stay.
template <typename Rule>
CleanFilter::ComponentResult cfRemoveComponents(Mesh &m, Rule rule)
{
    CleanFilter::ComponentList components;
    const int total = CleanFilter::ConnectedComponents(m, components);
    bool enabledHere = false;
    cfEnsureFaceMark(m, enabledHere);
    int removed = 0;
    std::vector<TFace *> gathered;
    for (const auto &component : components) {
        gathered.clear();
        // A new mark value makes the marks of earlier components stale without clearing them.
        ++m.imark;
        component.second->IMark() = m.imark;
        gathered.push_back(component.second);
        Box3<float> box;
        box.setNull();
        // The list is result and queue in one. It is walked by index because push_back may move
        // its storage.
        for (size_t k = 0; k < gathered.size(); ++k) {
            TFace *f = gathered[k];
            for (int j = 0; j < 3; ++j) {
                box.add(f->P(j));
                TFace *g = f->FFp(j);
                if (!g || g == f || !cfUsable(*g) || g->IMark() == m.imark)
                    continue;
                g->IMark() = m.imark;
                gathered.push_back(g);
            }
        }
        const float diagonal = box.isNull() ? 0.0f : box.diag();
        // Decided only after the gathering is done: the rule needs the full count and box, and
        // cfUsable would stop the walk at faces already deleted.
        if (rule(int(gathered.size()), diagonal)) {
            for (TFace *f : gathered)
                MeshAllocator::DeleteFace(m, *f);
            ++removed;
        }
    }
    if (enabledHere)
        m.enableFaceMark(false);
    return {total, removed};
}

// Steps of the part-21.102 frame after a removal.
void cfAfterComponentRemoval(Mesh &m, int removed, int total, const char *tag)
{
    if (removed <= 0)
        return;
    m.notifyDirtyTree();
    if (tag) {
        char line[128];
        std::snprintf(line, sizeof line, "    Removed %i connected components out of %i [%s]", removed, total, tag);
        cfDebugLine(line);
    }
    m.dirtyMesh(55);
    // cfRemoveComponents deletes faces only, so vertices that lost their last face are cleared out
    // here.
    if (m.removeUnreferencedVertex() > 0)
        m.dirtyMesh(55);
}

// Cell of the clustering hash.
struct CfCell
{
    int64_t x, y, z;
    bool operator==(const CfCell &o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CfCellHash
{
    size_t operator()(const CfCell &c) const
    {
        // Grid cells are runs of small integers: mix them fully, or neighbours share buckets.
        uint64_t h = uint64_t(c.x) * 0x9E3779B97F4A7C15ULL;
        h = (h ^ uint64_t(c.y)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ uint64_t(c.z)) * 0x94D049BB133111EBULL;
        return size_t(h ^ (h >> 31));
    }
};

int64_t cfCellOf(float value, float size)
{
    // Floor instead of truncation keeps cells equally wide across zero: with size 2, -0.5 falls in
    // cell -1 and 0.5 in cell 0. The clamp comes before the conversion because a double outside
    // the range of int64_t has no defined result.
    const double c = std::floor(double(value) / double(size));
    return int64_t(std::max(-4.0e18, std::min(4.0e18, c)));
}

} // namespace

// ---- on the kernels ----

int CleanFilter::MergeCloseVertex(Mesh &m, float radius) { return cleanMergeCloseVertices(m, radius); }
int CleanFilter::RemoveDegenerateFace(Mesh &m) { return cleanRemoveDegenerateFace(m); }
int CleanFilter::RemoveDegenerateVertex(Mesh &m) { return cleanRemoveDegenerateVertex(m); }
int CleanFilter::RemoveDuplicateFace(Mesh &m) { return cleanRemoveDuplicateFace(m); }
int CleanFilter::RemoveNonManifoldFace(Mesh &m) { return cleanRemoveNonManifoldFace(m); }
int CleanFilter::RemoveZeroAreaFace(Mesh &m) { return cleanRemoveZeroAreaFace(m); }

int CleanFilter::RemoveDuplicateVertex(Mesh &m, bool removeDegenerate)
{
    if (m.vert.empty() || m.vn == 0)
        return 0;
    // Merging comes first, since two merged corners of one face are what makes it degenerate. The
    // faces and edges dropped afterwards are not part of the returned count.
    const int count = m.mergeDuplicateVertex();
    if (removeDegenerate) {
        cfDropDegenerateFaces(m, true, nullptr);
        cfDropDegenerateEdges(m);
    }
    return count;
}

int CleanFilter::RemoveDuplicateVertexProgress(Mesh &m, bool removeDegenerate)
{
    if (m.vert.empty() || m.vn == 0)
        return 0;
    const bool report = !m.exist("UseProgress") || m.valueBool("UseProgress");
    IDesign *design = IDesign::instance();
    if (report)
        design->pos(0, QString());
    const int count = m.mergeDuplicateVertex();
    const size_t faces = m.face.size();
    // Runs even when nothing is to be dropped, to drive the progress. The division by faces
    // happens only inside the walk, so an empty face list does not divide by zero.
    cfDropDegenerateFaces(m, removeDegenerate, [&](size_t i) {
        if (report && i % progressStep == 0)
            design->pos(int(100 * i / faces), QString());
    });
    if (removeDegenerate)
        cfDropDegenerateEdges(m);
    return cfNotifyIfAny(m, count);
}

// ---- merging ----

int CleanFilter::RemoveDuplicateEdge(Mesh &m)
{
    if (m.edge.empty())
        return 0;
    using Key = std::pair<long, long>;
    std::vector<Key> keys;
    keys.reserve(m.edge.size());
    for (TEdge &e : m.edge) {
        long a = e.V(0) ? long(e.V(0)->Index()) : -1;
        long b = e.V(1) ? long(e.V(1)->Index()) : -1;
        // Ordering the ends makes 5-2 and 2-5 the same key; a missing end counts as -1.
        if (a > b)
            std::swap(a, b);
        keys.emplace_back(a, b);
    }
    std::sort(keys.begin(), keys.end());
    int count = 0;
    // Sorting put equal keys next to each other, so a run of three gives two deletions and one
    // edge stays.
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (keys[i] == keys[i + 1]) {
            MeshAllocator::DeleteEdge(m);
            ++count;
        }
    return count;
}

// Makes each unclaimed vertex, in index order, a centre that pulls the unclaimed vertices closer
// than radius onto its own point. With radius 1 and vertices at 0, 0.8 and 1.6 on a line, the
// first takes the second; the third is too far from 0 and keeps its place, so the result is 1.
// Points only move here; the records are not merged.
int CleanFilter::ClusterVertex(Mesh &m, float radius)
{
    if (m.vn == 0)
        return 0;
    if (size_t(m.vn) != m.vert.size())
        m.compactVertex();
    const long n = long(m.vert.size());
    // The vertex list must not be resized or reordered from here on, as base and the indices in
    // byCell refer to it.
    TVertex *base = m.vert.data();
#pragma omp parallel for schedule(static) if (n > MeshKernels::parallelFrom)
    for (long i = 0; i < n; ++i)
        base[i].ClearV();
    // A radius that is not a positive finite number finds no vertex closer than it.
    if (!(radius > 0.0f) || !std::isfinite(radius))
        return 0;
    // Cells twice the radius wide, so a query box spans at most two cells per axis. The
    // vertices are sorted by cell, and the hash maps a cell to its run in that order.
    const float size = 2.0f * radius;
    std::vector<std::pair<CfCell, int>> byCell;
    byCell.reserve(size_t(n));
    for (long i = 0; i < n; ++i) {
        const Point3<float> &p = base[i].P();
        if (p.isFinite())
            byCell.push_back({{cfCellOf(p[0], size), cfCellOf(p[1], size), cfCellOf(p[2], size)}, int(i)});
    }
    std::sort(byCell.begin(), byCell.end(), [](const std::pair<CfCell, int> &a, const std::pair<CfCell, int> &b) {
        const CfCell &x = a.first, &y = b.first;
        return x.x != y.x ? x.x < y.x : x.y != y.y ? x.y < y.y : x.z != y.z ? x.z < y.z : a.second < b.second;
    });
    std::unordered_map<CfCell, std::pair<size_t, size_t>, CfCellHash> runs;
    runs.reserve(byCell.size() / 4 + 1);
    for (size_t i = 0; i < byCell.size();) {
        size_t j = i + 1;
        while (j < byCell.size() && byCell[j].first == byCell[i].first)
            ++j;
        runs.emplace(byCell[i].first, std::make_pair(i, j));
        i = j;
    }
    const float squared = radius * radius;
    int moved = 0;
    for (long i = 0; i < n; ++i) {
        TVertex &v = base[i];
        if (v.IsD() || v.IsV())
            continue;
        // The visited flag means settled, either as a centre or as a moved vertex. It also keeps v
        // from matching itself.
        v.SetV();
        const Point3<float> at = v.P();
        if (!at.isFinite())
            continue;
        int64_t lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = cfCellOf(at[k] - radius, size);
            hi[k] = cfCellOf(at[k] + radius, size);
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                    auto it = runs.find({x, y, z});
                    if (it == runs.end())
                        continue;
                    for (size_t k = it->second.first; k < it->second.second; ++k) {
                        TVertex &u = base[byCell[k].second];
                        if (u.IsD() || u.IsV() || (u.P() - at).squaredNorm() >= squared)
                            continue;
                        u.SetV();
                        // byCell still files u under its old cell, which no longer matters because
                        // a settled vertex is skipped from now on.
                        u.P() = at;
                        ++moved;
                    }
                }
    }
    return moved;
}

// ---- measures ----

int CleanFilter::CountNonManifoldEdgeFF(Mesh &m, bool select)
{
    // One user bit per edge slot notes that this edge of the face has been counted. If fewer than
    // three bits are to be had, nothing is counted and the result is 0.
    int bits[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        bits[k] = TFace::NewBitFlag();
    const bool haveBits = bits[0] && bits[1] && bits[2];
    int count = 0;
    if (haveBits) {
        for (TFace &f : m.face)
            if (!f.IsD())
                for (int b : bits)
                    f.ClearUserBit(b);
        if (select) {
            for (TVertex &v : m.vert)
                if (!v.IsD())
                    v.ClearS();
            for (TFace &f : m.face)
                if (!f.IsD())
                    f.ClearS();
        }
        for (TFace &f : m.face) {
            if (!cfUsable(f))
                continue;
            for (int e = 0; e < 3; ++e) {
                if (!cfIsNonManifoldEdge(f, e) || f.IsUserBit(bits[e]))
                    continue;
                ++count;
                if (select) {
                    f.V(e)->SetS();
                    f.V((e + 1) % 3)->SetS();
                }
                f.SetUserBit(bits[e]);
                if (select)
                    f.SetS();
                TFace *g = f.FFp(e);
                int ge = f.FFi(e);
                // Marks the edge on the other faces around it, each at its own slot, so three
                // faces sharing one edge add 1 and not 3.
                for (int steps = 0; g && g != &f && ge >= 0 && ge < 3 && steps < walkLimit; ++steps) {
                    g->SetUserBit(bits[ge]);
                    if (select)
                        g->SetS();
                    TFace *next = g->FFp(ge);
                    ge = g->FFi(ge);
                    g = next;
                }
            }
        }
        for (TFace &f : m.face)
            for (int b : bits)
                f.ClearUserBit(b);
    }
    for (int k = 2; k >= 0; --k)
        if (bits[k])
            TFace::DeleteBitFlag(bits[k]);
    return count;
}

// Two triangles that share one edge give a total of 5 and a border of 4: the first adds its three
// edges, the second only its two border ones, because the walk round the shared edge meets the
// first face already visited.
void CleanFilter::CountEdges(Mesh &m, int &total, int &border)
{
    total = 0;
    border = 0;
    for (TFace &f : m.face)
        f.ClearV();
    for (TFace &f : m.face) {
        if (!cfUsable(f))
            continue;
        for (int e = 0; e < 3; ++e) {
            if (cfIsBorder(f, e)) {
                ++total;
                ++border;
                continue;
            }
            // Counted from the first face of its ring that is visited.
            bool seen = false;
            TFace *g = f.FFp(e);
            int ge = f.FFi(e);
            for (int steps = 0; g && g != &f && ge >= 0 && ge < 3 && steps < walkLimit; ++steps) {
                if (g->IsV() && !g->IsD()) {
                    seen = true;
                    break;
                }
                TFace *next = g->FFp(ge);
                ge = g->FFi(ge);
                g = next;
            }
            if (!seen)
                ++total;
        }
        f.SetV();
    }
}

// Follows each border from an unselected vertex until it returns there, selecting the vertices it
// passes. An earlier vertex selection is lost, and border vertices end up selected.
int CleanFilter::CountHoles(Mesh &m)
{
    const long n = long(m.vert.size());
    TVertex *base = m.vert.data();
#pragma omp parallel for schedule(static) if (n > MeshKernels::parallelFrom)
    for (long i = 0; i < n; ++i)
        base[i].ClearS();
    // A loop has at most as many edges as the mesh has border edges; on a non-manifold border
    // the border step may never come back to the start, so the walk stops there.
    long borderEdges = 0;
    for (TFace &f : m.face)
        if (cfUsable(f))
            for (int e = 0; e < 3; ++e)
                borderEdges += cfIsBorder(f, e) ? 1 : 0;
    int holes = 0;
    std::vector<TVertex *> loop;
    for (TFace &f : m.face) {
        if (!cfUsable(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            if (!cfIsBorder(f, j) || f.V(j)->IsS())
                continue;
            CfPos p(&f, j, f.V(j));
            TVertex *start = p.V();
            loop.assign(1, start);
            start->SetS();
            for (long steps = 0; steps < borderEdges; ++steps) {
                if (!p.NextB())
                    break;
                TVertex *at = p.V();
                if (at == start)
                    break;
                // A border that touches itself passes a vertex twice. With the loop s, a, b, c and
                // then a again, the part from a closes a hole of its own; the loop is cut to s, a
                // and the walk goes on, giving 2 holes once it reaches s.
                if (at->IsS()) {
                    auto earlier = std::find(loop.begin(), loop.end(), at);
                    if (earlier != loop.end()) {
                        ++holes;
                        loop.erase(earlier + 1, loop.end());
                        continue;
                    }
                }
                at->SetS();
                loop.push_back(at);
            }
            ++holes;
        }
    }
    return holes;
}

// Lists each component as its face count and its lowest-indexed face, and returns how many there
// are. Callers that need the other faces, such as cfRemoveComponents, flood again from that one.
// Without stored face-face links each usable face is a component of its own. An earlier face
// selection is lost.
int CleanFilter::ConnectedComponents(Mesh &m, ComponentList &components)
{
    components.clear();
    const long n = long(m.face.size());
    if (n == 0)
        return 0;
    // The flood runs on indices and one byte per face, not on the face records: a face's corners
    // and flags are read once, in order, and the walk touches only its links and that byte.
    TFace *const base = m.face.data();
    const auto &links = static_cast<const OptionalArray<FaceLinks> &>(m.face.ffAdjacency);
    const bool linked = m.face.IsFFAdjacencyEnabled() && links.stored();
    enum : uint8_t { cfUnusable = 0, cfOpen = 1, cfReached = 2 };
    std::vector<uint8_t> state(size_t(n), cfUnusable);
    uint8_t *const st = state.data();
    // Every usable face ends selected, as the walk below leaves it.
#pragma omp parallel for schedule(static) if (n > MeshKernels::parallelFrom)
    for (long i = 0; i < n; ++i) {
        TFace &f = base[i];
        if (cfUsable(f)) {
            f.SetS();
            st[i] = cfOpen;
        } else {
            f.ClearS();
        }
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(base);
    std::vector<long> stack;
    for (long i = 0; i < n; ++i) {
        if (st[i] != cfOpen)
            continue;
        st[i] = cfReached;
        int count = 0;
        stack.assign(1, i);
        while (!stack.empty()) {
            const long g = stack.back();
            stack.pop_back();
            ++count;
            if (!linked)
                continue;
            const FaceLinks &l = links[size_t(g)];
            for (int j = 0; j < 3; ++j) {
                // A link outside this mesh's faces counts as none.
                const uintptr_t at = reinterpret_cast<uintptr_t>(l.f[j]) - first;
                // The subtraction is unsigned, so a null link or one below the array wraps to a
                // huge value and this single test rejects links on both sides.
                if (at >= uintptr_t(n) * sizeof(TFace))
                    continue;
                const long h = long(at / sizeof(TFace));
                if (st[h] != cfOpen)
                    continue;
                // Marked when pushed, not when popped, so a face with two neighbours on the stack
                // cannot enter it twice and be counted twice.
                st[h] = cfReached;
                stack.push_back(h);
            }
        }
        components.emplace_back(count, base + i);
    }
    return int(components.size());
}

int CleanFilter::CountConnectedComponents(Mesh &m)
{
    ComponentList list;
    return ConnectedComponents(m, list);
}

int CleanFilter::MeshGenus(Mesh &m)
{
    int total = 0, border = 0;
    CountEdges(m, total, border);
    const int holes = CountHoles(m);
    const int components = CountConnectedComponents(m);
    // Solves vertices - edges + faces + holes = 2 * components - 2 * genus for the genus. A
    // tetrahedron gives 4 + 4 - 6 + 0 - 2 = 0 and so genus 0; on a closed torus vertices + faces -
    // edges is 0, which leaves -2 and so genus 1.
    return -((m.vn + m.fn - total + holes - 2 * components) / 2);
}

void CleanFilter::IsRegularMesh(Mesh &m, bool &regular, bool &semiregular)
{
    regular = true;
    semiregular = false;
    for (TVertex &v : m.vert) {
        // A vertex without faces has no fan to measure.
        if (v.IsD() || !v.hasVFAdjacency() || !v.VFp() || v.VFi() < 0 || v.VFi() > 2)
            continue;
        const CfPos start(v.VFp(), v.VFi(), &v);
        CfPos p = start;
        int n = 0;
        bool border = false;
        do {
            // Each NextE turns to the next edge at v, so on a closed fan n ends as the number of
            // faces there. The limit ends walks that never come back to start.
            p.NextE();
            ++n;
            border = border || p.IsBorder();
        } while (p != start && n <= 4 * walkLimit);
        if (border)
            n /= 2;
        // One inner vertex with a count other than 4 or 6 settles the answer; border vertices are
        // not judged.
        if (!border && n != 6 && n != 4) {
            regular = false;
            return;
        }
    }
}

// ---- orientation ----

void CleanFilter::OrientCoherentlyMesh(Mesh &m, bool &oriented, bool &orientable)
{
    // On this path both outputs keep the caller's values, and the faces and end vertices of the
    // counted edges stay selected.
    if (CountNonManifoldEdgeFF(m, true) > 0) {
        cfDebugLine("    Mesh : not 2-manifold faces, Orientability requires manifoldness");
        return;
    }
    oriented = true;
    orientable = true;
    for (TFace &f : m.face)
        f.ClearS();
    std::vector<TFace *> stack;
    for (TFace &seed : m.face) {
        if (!cfUsable(seed) || seed.IsS())
            continue;
        seed.SetS();
        stack.assign(1, &seed);
        while (!stack.empty()) {
            TFace *f = stack.back();
            stack.pop_back();
            for (int j = 0; j < 3; ++j) {
                TFace *g = f->FFp(j);
                const int gj = f->FFi(j);
                if (!g || g == f || !cfUsable(*g) || gj < 0 || gj > 2 || cfIsNonManifoldEdge(*f, j))
                    continue;
                // Coherent neighbours run along their common edge in opposite directions: if f
                // goes from 10 to 11, g must go from 11 to 10, so g's slot starts where f's ends.
                if (g->V(gj) != f->V((j + 1) % 3)) {
                    oriented = false;
                    // g already got its winding over another path and the two demands contradict
                    // each other, as on a Moebius strip. Faces turned up to here stay turned.
                    if (g->IsS()) {
                        orientable = false;
                        break;
                    }
                    // Turned before it is pushed, so that its own neighbours are compared with the
                    // new winding. The seed thus sets the winding of its component.
                    cfSwapEdgeKeepLinks(*g, gj);
                }
                if (!g->IsS()) {
                    g->SetS();
                    stack.push_back(g);
                }
            }
        }
        if (!orientable)
            break;
    }
    m.dirtyMesh(55);
    m.notifyDirtyTree();
}

void CleanFilter::FlipMesh(Mesh &m, bool selectedOnly)
{
    const bool wedges = m.face.IsWedgeTexCoordEnabled();
    for (TFace &f : m.face) {
        if (f.IsD() || (selectedOnly && !f.IsS()))
            continue;
        std::swap(f.V(0), f.V(1));
        if (wedges)
            std::swap(f.WT(0), f.WT(1));
    }
    m.dirtyMesh(55);
    m.notifyDirtyTree();
}

// ---- T-vertices ----

namespace {

int cfLongestSide(const TFace &f)
{
    float best = -1.0f;
    int side = 0;
    for (int i = 0; i < 3; ++i) {
        const float l = (f.P((i + 1) % 3) - f.P(i)).squaredNorm();
        if (l > best) {
            best = l;
            side = i;
        }
    }
    return side;
}

// Nearest point of the segment a-b to p.
Point3<float> cfNearestOnSide(const Point3<float> &a, const Point3<float> &b, const Point3<float> &p)
{
    const Point3<float> d = b - a;
    const float l = d.squaredNorm();
    // t is the share of the way from a to b. A side of length zero takes a, and the clamp keeps
    // the point from running past either end.
    float t = l > 0.0f ? (p - a).dot(d) / l : 0.0f;
    t = std::max(0.0f, std::min(1.0f, t));
    return a + d * t;
}

bool cfIsTVertexCandidate(TFace &f, int i, float threshold, Point3<float> &nearest)
{
    const Point3<float> &a = f.P(i), &b = f.P((i + 1) % 3), &c = f.P((i + 2) % 3);
    nearest = cfNearestOnSide(a, b, c);
    // With threshold 40 and a side of 80, a vertex up to 2 away from the side qualifies; a larger
    // threshold asks for a flatter face.
    return (c - nearest).norm() * threshold <= (b - a).norm();
}

// Calls act (face, its longest side, the point of that side nearest the opposite vertex) for each
// T-vertex candidate, each opposite vertex once per call; counts the calls that changed the mesh.
template <typename Act>
int cfForEachTVertex(Mesh &m, float threshold, Act act)
{
    ++m.imark;
    int changed = 0;
    for (TFace &f : m.face) {
        if (!cfUsable(f))
            continue;
        const int i = cfLongestSide(f);
        TVertex *opposite = f.V((i + 2) % 3);
        if (opposite->IMark() == m.imark)
            continue;
        Point3<float> nearest;
        if (!cfIsTVertexCandidate(f, i, threshold, nearest))
            continue;
        // Set only for a real candidate, so a face that fails the test leaves its vertex open to
        // the other faces around it.
        opposite->IMark() = m.imark;
        if (act(f, i, nearest))
            ++changed;
    }
    return changed;
}

int cfCollapsePass(Mesh &m, float threshold)
{
    const int moved = cfForEachTVertex(m, threshold, [&](TFace &f, int i, const Point3<float> &nearest) {
        TVertex *a = f.V(i), *b = f.V((i + 1) % 3);
        TVertex *end = (nearest - a->P()).norm() < (nearest - b->P()).norm() ? a : b;
        f.V((i + 2) % 3)->P() = end->P();
        // The end must stay where it is for the rest of the pass, or the vertex just put onto it
        // would no longer coincide with it and would not be merged.
        end->IMark() = m.imark;
        return true;
    });
    // Merges the coinciding points and drops the faces that collapsed. Compacting then moves
    // records, so the links between them are marked dirty before the next pass. None of this may
    // happen inside the walk above, which holds references into the lists.
    CleanFilter::RemoveDuplicateVertex(m, true);
    m.compactFace();
    m.compactVertex();
    m.dirtyFaceFaceTopology();
    m.dirtyVertexFaceTopology();
    return moved;
}

// True when edge z of f is a manifold inner edge whose flip makes no edge that exists already.
bool cfCanFlip(TFace &f, int z)
{
    if (cfIsBorder(f, z) || cfIsNonManifoldEdge(f, z))
        return false;
    TFace *g = f.FFp(z);
    const int w = f.FFi(z);
    if (!cfUsable(*g) || g->V(w) != f.V((z + 1) % 3) || g->V((w + 1) % 3) != f.V(z))
        return false;
    TVertex *c = f.V((z + 2) % 3), *d = g->V((w + 2) % 3);
    if (c == d)
        return false;
    const CfPos start(&f, (z + 2) % 3, c);
    CfPos p = start;
    int steps = 0;
    // Walks the edges at c; if one already ends at d, the flipped edge c-d would exist twice.
    do {
        if (p.VFlip() == d)
            return false;
        p.NextE();
    } while (p != start && ++steps <= 4 * CleanFilter::walkLimit);
    return true;
}

// Flips edge z of f with its face g and keeps the face-face links.
void cfFlipEdge(TFace &f, int z)
{
    // With f as 0, 1, 2, g as 1, 0, 3 and z 0, f becomes 0, 3, 2 and g becomes 1, 2, 3. The third
    // slot of each face keeps its outer neighbour; the neighbours at z1 and w1 change faces, so
    // they are read before anything is overwritten. cfCanFlip must have accepted the edge.
    TFace *g = f.FFp(z);
    const int w = f.FFi(z);
    const int z1 = (z + 1) % 3, w1 = (w + 1) % 3;
    TFace *a = g->FFp(w1);
    const int ai = g->FFi(w1);
    TFace *b = f.FFp(z1);
    const int bi = f.FFi(z1);
    f.V(z1) = g->V((w + 2) % 3);
    g->V(w1) = f.V((z + 2) % 3);
    if (a == g) {
        f.FFp(z) = &f;
        f.FFi(z) = z;
    } else {
        f.FFp(z) = a;
        f.FFi(z) = ai;
        // A neighbour whose link does not lead back to g, as on a non-manifold edge, is left as it
        // is.
        if (a->FFp(ai) == g)
            a->FFp(ai) = &f, a->FFi(ai) = z;
    }
    if (b == &f) {
        g->FFp(w) = g;
        g->FFi(w) = w;
    } else {
        g->FFp(w) = b;
        g->FFi(w) = bi;
        if (b->FFp(bi) == &f)
            b->FFp(bi) = g, b->FFi(bi) = w;
    }
    f.FFp(z1) = g;
    f.FFi(z1) = w1;
    g->FFp(w1) = &f;
    g->FFi(w1) = z1;
}

int cfFlipPass(Mesh &m, float threshold)
{
    // The links must be fresh before the walk; cfFlipEdge then updates them itself, so later faces
    // of the same pass see the flipped state.
    m.dirtyFaceFaceTopology();
    return cfForEachTVertex(m, threshold, [](TFace &f, int i, const Point3<float> &) {
        if (!cfCanFlip(f, i))
            return false;
        TFace *g = f.FFp(i);
        const int w = f.FFi(i);
        const float before = std::min(cfQuality(f.P(0), f.P(1), f.P(2)), cfQuality(g->P(0), g->P(1), g->P(2)));
        const Point3<float> &a = f.P(i), &b = f.P((i + 1) % 3), &c = f.P((i + 2) % 3), &d = g->P((w + 2) % 3);
        const float after = std::min(cfQuality(a, d, c), cfQuality(b, c, d));
        // The worse of the two triangles must get strictly better, so the same edge cannot flip
        // straight back. With a at (0, 0), b at (10, 0), c at (5, 0.1) and d at (5, -5), the worse
        // quality goes from 0.01 to about 0.51 and the edge flips.
        if (!(before < after))
            return false;
        cfFlipEdge(f, i);
        return true;
    });
}

template <typename Pass>
int cfTVertexPasses(Mesh &m, bool repeat, Pass pass)
{
    // cfForEachTVertex writes vertex marks, so they must be on for all passes. They are switched
    // off at the end even if they were on before.
    m.enableVertexMark(true);
    int total = 0;
    // Each pass that changes something merges or improves; the bound keeps bad input finite.
    for (long passes = 0; passes <= long(m.vert.size()) + 1; ++passes) {
        const int changed = pass();
        total += changed;
        // With repeat, passes that change 3, 1 and 0 vertices end here with a total of 4.
        if (!repeat || changed == 0)
            break;
    }
    m.enableVertexMark(false);
    cfNotifyIfAny(m, total);
    m.dirtyMesh(55);
    return total;
}

} // namespace

int CleanFilter::RemoveTVertexByCollapse(Mesh &m, float threshold, bool repeat)
{
    return cfTVertexPasses(m, repeat, [&] { return cfCollapsePass(m, threshold); });
}

int CleanFilter::RemoveTVertexByFlip(Mesh &m, float threshold, bool repeat)
{
    return cfTVertexPasses(m, repeat, [&] { return cfFlipPass(m, threshold); });
}

// ---- whole components ----

CleanFilter::ComponentResult CleanFilter::RemoveSmallConnectedComponentsSize(Mesh &m, int minFaces)
{
    // Strictly fewer: a component of exactly minFaces stays.
    return cfRemoveComponents(m, [minFaces](int faces, float) { return faces < minFaces; });
}

CleanFilter::ComponentResult CleanFilter::RemoveSmallConnectedComponentsDiameter(Mesh &m, float diameter)
{
    // The diagonal of the component's bounding box serves as its diameter. One exactly at the
    // limit stays, here and in the variant for huge components.
    return cfRemoveComponents(m, [diameter](int, float d) { return d < diameter; });
}

CleanFilter::ComponentResult CleanFilter::RemoveHugeConnectedComponentsDiameter(Mesh &m, float diameter)
{
    return cfRemoveComponents(m, [diameter](int, float d) { return d > diameter; });
}

CleanFilter::ComponentResult CleanFilter::removeHugeComponentsByDiameter(Mesh *m, float maxDiameter)
{
    if (!m)
        return {-1, -1};
    // With the marks already on, cfRemoveComponents does not switch them off itself. They end up
    // off here whatever their state was before.
    m->enableFaceMark(true);
    const ComponentResult r = RemoveHugeConnectedComponentsDiameter(*m, maxDiameter);
    m->enableFaceMark(false);
    cfAfterComponentRemoval(*m, r.second, r.first, nullptr);
    return r;
}

CleanFilter::ComponentResult CleanFilter::removeSmallComponentsByDiameter(Mesh *m, float minDiameter)
{
    if (!m || !m->isStrictValid())
        return {-1, -1};
    // Zero asks for a default: with a bounding box diagonal of 50 the limit becomes 5, so a
    // component of 4.9 goes and one of 5 stays.
    if (minDiameter == 0.0f)
        minDiameter = m->getBoundingBox().diag() / 10.0f;
    m->enableFaceMark(true);
    const ComponentResult r = RemoveSmallConnectedComponentsDiameter(*m, minDiameter);
    m->enableFaceMark(false);
    cfAfterComponentRemoval(*m, r.second, r.first, "Bounding");
    return r;
}

CleanFilter::ComponentResult CleanFilter::removeSmallComponentsBySize(Mesh *m, int minFaces)
{
    if (!m || !m->isStrictValid())
        return {-1, -1};
    m->enableFaceMark(true);
    const ComponentResult r = RemoveSmallConnectedComponentsSize(*m, minFaces);
    m->enableFaceMark(false);
    cfAfterComponentRemoval(*m, r.second, r.first, "BorderCount");
    return r;
}

int CleanFilter::keepLargestComponent(Mesh *m)
{
    if (!m)
        return 0;
    m->enableFaceMark(true);
    ComponentList components;
    ConnectedComponents(*m, components);
    if (components.size() <= 1) {
        m->enableFaceMark(false);
        return 0;
    }
    int largest = 0;
    for (const auto &c : components)
        largest = std::max(largest, c.first);
    int removed = 0;
    std::vector<TFace *> queue;
    for (const auto &c : components) {
        // Ties for the largest size are kept: sizes 500, 500 and 20 remove one component and leave
        // two.
        if (c.first >= largest)
            continue;
        ++m->imark;
        c.second->IMark() = m->imark;
        queue.assign(1, c.second);
        // The component list holds one face per component, so the rest is gathered over the links,
        // and deletion waits until the queue is complete.
        for (size_t k = 0; k < queue.size(); ++k) {
            TFace *f = queue[k];
            for (int j = 0; j < 3; ++j) {
                TFace *g = f->FFp(j);
                if (!g || g == f || !cfUsable(*g) || g->IMark() == m->imark)
                    continue;
                g->IMark() = m->imark;
                queue.push_back(g);
            }
        }
        for (TFace *f : queue)
            if (!f->IsD())
                MeshAllocator::DeleteFace(*m, *f);
        ++removed;
    }
    m->notifyDirtyTree();
    m->enableFaceMark(false);
    m->dirtyMesh(55);
    if (m->removeUnreferencedVertex() > 0)
        m->dirtyMesh(55);
    return removed;
}

} // namespace core
