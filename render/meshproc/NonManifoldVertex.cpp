// Non-manifold vertices: the whole-mesh count, the one-vertex test, and the split.
#include "foundation/Notify.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKernels.h"
#include "meshproc/CleanFilter.h"
#include <cstdio>

namespace core {

namespace {

using NmPos = face::Pos<TFace>;

// Code that applies this test may dereference all three corners. A deleted face, or one that lacks
// a corner, takes no part in its counts, walks or edits.
bool nmUsableFace(const TFace &f)
{
    return !f.IsD() && f.V(0) && f.V(1) && f.V(2);
}

void nmDebugLine(const char *text)
{
    if (isNotifyEnabled(DEBUG_INFO))
        notify(DEBUG_INFO) << text << std::endl;
}

// The match is by address, so v must point into the mesh's present vertex storage. -1 means that f
// has no such corner.
int nmCornerOf(const TFace &f, const TVertex *v)
{
    for (int k = 0; k < 3; ++k)
        if (f.V(k) == v)
            return k;
    return -1;
}

void nmClearVisited(Mesh &m)
{
    // Each iteration touches its own vertex alone, so the threads need no locking. Deleted
    // vertices keep the flag they had.
    const long n = long(m.vert.size());
    TVertex *base = m.vert.data();
#pragma omp parallel for schedule(static) if (n > MeshKernels::parallelFrom)
    for (long i = 0; i < n; ++i)
        if (!base[i].IsD())
            base[i].ClearV();
}

// Faces met walking round v from p, halved when the walk met a border.
int nmFanSize(const NmPos &start)
{
    // In an open fan the walk turns back at the borders and meets each face twice before start
    // comes round: three faces give 6 steps, halved to 3. A closed fan of three gives 3 directly.
    NmPos p = start;
    int count = 0;
    bool border = false;
    // The cap on count ends the walk when damaged links do not lead back to start.
    do {
        p.NextE();
        ++count;
        border = border || p.IsBorder();
    } while (p != start && count <= 4 * CleanFilter::walkLimit);
    return border ? count / 2 : count;
}

} // namespace

// A vertex is listed when one walk round it misses some of the usable faces that refer to it. The
// walk follows face-face links, so these must be current. The visited flags of the mesh are
// overwritten.
int CleanFilter::countNonManifoldVertices(Mesh &m, std::set<int> *vertices)
{
    std::set<int> scratch;
    std::set<int> &out = vertices ? *vertices : scratch;
    out.clear();
    std::vector<int> referencing(m.vert.size(), 0);
    for (TFace &f : m.face)
        if (nmUsableFace(f))
            for (int k = 0; k < 3; ++k)
                ++referencing[f.V(k)->Index()];
    nmClearVisited(m);
    // The ends of non-manifold edges are marked visited in advance, so the loop below passes over
    // them and they are neither counted nor listed.
    for (TFace &f : m.face)
        if (nmUsableFace(f))
            for (int e = 0; e < 3; ++e)
                if (!NmPos(&f, e).IsManifold()) {
                    f.V(e)->SetV();
                    f.V((e + 1) % 3)->SetV();
                }
    int count = 0;
    for (TFace &f : m.face) {
        if (!nmUsableFace(f))
            continue;
        for (int k = 0; k < 3; ++k) {
            TVertex *v = f.V(k);
            if (v->IsV())
                continue;
            // Marked before the test, so that the vertex is judged once, from the first usable
            // face that reaches it.
            v->SetV();
            // Where two closed cones of 4 and 3 faces touch at their tips, 7 faces refer to the
            // vertex but the walk finds just 4 or 3 of them.
            if (nmFanSize(NmPos(&f, k, v)) != referencing[v->Index()]) {
                out.insert(int(v->Index()));
                ++count;
            }
        }
    }
    return count;
}

// Judges one vertex by its vertex-face list and by a walk over face-face links, so both must be
// current. test is filled afresh, and a vertex without a list gives false. The number of border
// edges at v selects the check: more than two, none, or one or two.
bool CleanFilter::IsNonManifoldVertex(TVertex *v, NonManifoldVertexTest &test)
{
    test = NonManifoldVertexTest();
    if (!v || !v->hasVFAdjacency() || !v->VFp()) {
        nmDebugLine("core::CleanFilter::IsNonManifoldVertex, VFp=NULL");
        return false;
    }
    std::vector<TFace *> list;
    TFace *f = v->VFp();
    int z = v->VFi();
    // The guard ends a list that loops back on itself, and the search keeps a repeated face from
    // being listed twice.
    for (int guard = 0; f && z >= 0 && z < 3 && guard <= walkLimit; ++guard) {
        if (std::find(list.begin(), list.end(), f) == list.end())
            list.push_back(f);
        // Edge z leaves corner z and edge (z + 2) % 3 arrives there, so for z = 0 edges 0 and 2
        // are tested.
        const NmPos arriving(f, (z + 2) % 3, v);
        test.count += arriving.IsBorder() ? 1 : 0;
        test.count += NmPos(f, z, v).IsBorder() ? 1 : 0;
        TFace *next = f->VFp(z);
        z = f->VFi(z);
        f = next;
    }
    const int listed = int(list.size());
    // One open fan has two border edges at v. Two triangles that touch at this corner alone have
    // four, which settles the matter without a walk.
    if (test.count > 2) {
        test.nonManifold = true;
    } else if (test.count == 0) {
        // Without borders a single closed fan would contain every listed face, so a walk of
        // another length means that v joins several fans.
        TFace *first = nullptr;
        for (TFace *g : list)
            if (!g->IsD()) {
                first = g;
                break;
            }
        if (first && nmFanSize(NmPos(first, nmCornerOf(*first, v), v)) != listed) {
            test.walkMatched = false;
            test.nonManifold = true;
        }
    } else {
        // Up to two border edges fit one open fan, but a closed fan may share v with it. The steps
        // count the faces of the fan that holds h, for comparison with the list.
        TFace *h = v->VFp();
        const int k = nmCornerOf(*h, v);
        if (k >= 0) {
            NmPos p(h, (k + 2) % 3, v);
            int steps = 0;
            do {
                ++steps;
                if (!p.IsBorder()) {
                    p.FlipF();
                    p.FlipE();
                } else {
                    // At a border the walk runs back to the fan's other border and continues
                    // there, all as one step. For faces A, B, C with h = B it visits A, C and B
                    // again, which makes 3 steps.
                    p.FlipE();
                    for (int guard = 0; !p.IsBorder() && guard < walkLimit; ++guard) {
                        p.FlipF();
                        p.FlipE();
                    }
                    p.FlipE();
                }
            } while (p.F() != h && steps < walkLimit);
            if (listed > steps) {
                // From here count holds the number of listed faces instead of the number of border
                // edges.
                test.count = listed;
                test.walkMatched = false;
                test.nonManifold = true;
            }
        }
    }
    return test.nonManifold;
}

// Corners are gathered into a set first, because neighbouring faces share vertices and each should
// be tested once. Indices out of range and unusable faces are passed over.
int CleanFilter::CollectNonManifoldVertexFromFaces(Mesh &m, const std::vector<int> &faces, std::set<int> &out)
{
    out.clear();
    std::set<int> gathered;
    for (int i : faces) {
        if (i < 0 || size_t(i) >= m.face.size() || !nmUsableFace(m.face[size_t(i)]))
            continue;
        for (int k = 0; k < 3; ++k)
            gathered.insert(int(m.face[size_t(i)].V(k)->Index()));
    }
    NonManifoldVertexTest test;
    for (int v : gathered)
        if (IsNonManifoldVertex(m.getVertex(v), test))
            out.insert(v);
    return int(out.size());
}

// The vertex-face lists must be current, since a vertex without one is taken as manifold. Indices
// outside the mesh are ignored.
int CleanFilter::CollectNonManifoldVertex(Mesh &m, const std::vector<int> &vertices, std::set<int> &out)
{
    out.clear();
    NonManifoldVertexTest test;
    for (int v : vertices) {
        if (v < 0 || size_t(v) >= m.vert.size())
            continue;
        if (IsNonManifoldVertex(m.getVertex(v), test))
            out.insert(v);
    }
    return int(out.size());
}

// Marks faces through their selected flag only: the vertices' own selection is the user's.
int CleanFilter::RemoveNonManifoldVertex(Mesh &m, bool dirty)
{
    // The walks need face-face links of the mesh as it is now.
    m.dirtyFaceFaceTopology();
    std::set<int> found;
    countNonManifoldVertices(m, &found);
    for (TFace &f : m.face)
        if (!f.IsD())
            f.ClearS();
    for (TFace &f : m.face)
        if (nmUsableFace(f))
            for (int k = 0; k < 3; ++k)
                if (found.count(int(f.V(k)->Index()))) {
                    f.SetS();
                    break;
                }
    for (TFace &f : m.face)
        if (!f.IsD() && f.IsS())
            MeshAllocator::DeleteFace(m, f);
    // The usable faces around the found vertices have been deleted by now, so none of them still
    // refers to a vertex deleted here.
    int count = 0;
    for (int i : found) {
        TVertex &v = m.vert[size_t(i)];
        if (!v.IsD()) {
            MeshAllocator::DeleteVertex(m, v);
            ++count;
        }
    }
    if (count > 0) {
        m.notifyDirtyTree();
        if (dirty)
            m.dirtyMesh(55);
    }
    return count;
}

// Moves one fan of each found vertex onto a copy of that vertex and leaves the others on the old
// one, so a vertex joining three fans still joins two after one call. Face-face links are followed
// but not rebuilt here, so they must be current.
int CleanFilter::SplitNonManifoldVertex(Mesh &m, float moveThreshold)
{
    std::vector<char> vertexSelected(m.vert.size()), faceSelected(m.face.size());
    for (size_t i = 0; i < m.vert.size(); ++i)
        vertexSelected[i] = m.vert[i].IsS();
    for (size_t i = 0; i < m.face.size(); ++i)
        faceSelected[i] = m.face[i].IsS();
    std::set<int> found;
    countNonManifoldVertices(m, &found);
    nmClearVisited(m);
    // (vertex index, the fan that moves: (face index, corner)) in face then corner order.
    std::vector<std::pair<int, std::set<std::pair<int, int>>>> fans;
    for (TFace &f : m.face) {
        if (!nmUsableFace(f))
            continue;
        for (int i = 0; i < 3; ++i) {
            TVertex *v = f.V(i);
            if (v->IsV() || !found.count(int(v->Index())))
                continue;
            v->SetV();
            // An open fan is walked there and back. The set keeps one entry per face and corner,
            // so its size can divide the sum of offsets below.
            std::set<std::pair<int, int>> fan;
            const NmPos start(&f, i, v);
            NmPos p = start;
            int steps = 0;
            do {
                fan.emplace(int(p.F()->Index()), nmCornerOf(*p.F(), v));
                p.NextE();
            } while (p != start && ++steps <= 4 * walkLimit);
            fans.emplace_back(int(v->Index()), std::move(fan));
        }
    }
    for (size_t i = 0; i < m.vert.size(); ++i)
        if (!m.vert[i].IsD())
            vertexSelected[i] ? m.vert[i].SetS() : m.vert[i].ClearS();
    for (size_t i = 0; i < m.face.size(); ++i)
        if (!m.face[i].IsD())
            faceSelected[i] ? m.face[i].SetS() : m.face[i].ClearS();
    // Fans hold indices and not pointers, so they stay usable if addVertex moves the vertex
    // storage. References are taken after that call.
    const size_t firstNew = m.vert.size();
    if (!fans.empty())
        m.addVertex(int(fans.size()));
    for (size_t k = 0; k < fans.size(); ++k) {
        const int oldIndex = fans[k].first;
        char line[64];
        std::snprintf(line, sizeof line, "Splitting Vertex %i", oldIndex);
        nmDebugLine(line);
        TVertex &old = m.vert[size_t(oldIndex)];
        TVertex &added = m.vert[firstNew + k];
        // The data is copied first because the loop points the faces at added and then computes
        // their centres, which need the old position at this corner.
        added.ImportData(old);
        Point3<float> shift(0, 0, 0);
        for (const auto &corner : fans[k].second) {
            TFace &f = m.face[size_t(corner.first)];
            f.V(corner.second) = &added;
            shift += (f.P(0) + f.P(1) + f.P(2)) / 3.0f - old.P();
        }
        // The copy moves towards its faces' centres: a mean offset of (3, 0, 0) with moveThreshold
        // 0.1 moves it 0.3 along x, and 0 leaves it in place.
        if (!fans[k].second.empty())
            added.P() += shift / float(fans[k].second.size()) * moveThreshold;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Successfully split %d non manifold vertices faces", int(fans.size()));
    nmDebugLine(line);
    if (!fans.empty())
        m.notifyDirtyTree();
    return int(fans.size());
}

} // namespace core
