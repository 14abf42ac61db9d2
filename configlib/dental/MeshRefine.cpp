#include "dental/MeshRefine.h"
#include "mesh/Mesh.h"
#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using RP = core::Point3<float>;
constexpr int kLoopOddEven = 3;

std::uint64_t refineEdgeKey(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

int edgeLowOf(std::uint64_t k)
{
    return int(std::uint32_t(k >> 32));
}

int edgeHighOf(std::uint64_t k)
{
    return int(std::uint32_t(k));
}

// The live faces as vertex index triples and their undirected edges in flat arrays. Edges are
// numbered by first use; `order` is the sequence in which they are visited, the one an
// std::unordered_map reserved for 3/2 of the face count (plus 16) iterates after taking the
// edges in first-use order. Refined meshes, vertex numbers and float sums depend on it, so it is
// kept exactly.
struct RefineTopology
{
    std::vector<int> faceIds;
    std::vector<int> corners;
    std::vector<int> sideEdge;      // the edge of each face side j (corners j and j + 1)
    std::vector<std::uint64_t> key; // per edge: smaller index high, larger low
    std::vector<int> sideCount;     // per edge: face sides on it
    std::vector<int> opposite;      // per edge: the corners opposite its first two sides
    std::vector<int> order;

    explicit RefineTopology(core::Mesh &mesh)
    {
        faceIds.resize(mesh.face.size());
        corners.resize(3 * mesh.face.size());
        size_t live = 0;
        for (size_t i = 0; i < mesh.face.size(); ++i) {
            const core::TFace &f = mesh.face[i];
            if (f.IsD())
                continue;
            faceIds[live] = int(i);
            for (int j = 0; j < 3; ++j)
                corners[3 * live + size_t(j)] = int(f.V(j)->Index());
            ++live;
        }
        faceIds.resize(live);
        corners.resize(3 * live);
        const size_t reserved = faceIds.size() * 3 / 2 + 16;
        collectEdges(reserved, mesh.vert.size());
        orderEdges(reserved);
    }

    size_t edgeCount() const { return key.size(); }

    bool hasNonManifoldEdge() const
    {
        for (int n : sideCount)
            if (n > 2)
                return true;
        return false;
    }

private:
    // Each face side goes to the run of one of its vertices, which holds the other vertex and the
    // edge of every edge met from there so far; runs are searched from the start, and faces near
    // in the face list touch runs near one another. The run is the vertex on fewer sides (the
    // smaller on a tie): a hub's edges then sit in its spokes' short runs, where the smaller
    // vertex's run would hold them all and be searched once per side, quadratic in the fan.
    struct RunEntry
    {
        int far;
        int edge;
    };

    void collectEdges(size_t expected, size_t vertexCount)
    {
        std::vector<int> sides(vertexCount, 0);
        for (int c : corners)
            sides[size_t(c)] += 2;
        const auto runOf = [&sides](int a, int b) { // a < b
            return sides[size_t(b)] < sides[size_t(a)] ? b : a;
        };
        std::vector<int> runStart(vertexCount + 1, 0);
        for (size_t base = 0; base < corners.size(); base += 3)
            for (size_t j = 0; j < 3; ++j) {
                const int a = corners[base + j], b = corners[base + (j + 1) % 3];
                ++runStart[size_t(runOf(std::min(a, b), std::max(a, b))) + 1];
            }
        for (size_t v = 0; v < vertexCount; ++v)
            runStart[v + 1] += runStart[v];
        std::vector<int> runEnd(runStart.begin(), runStart.end() - 1);
        std::unique_ptr<RunEntry[]> runs(new RunEntry[corners.size()]);
        key.reserve(expected);
        sideCount.reserve(expected);
        opposite.reserve(2 * expected);
        sideEdge.resize(corners.size());
        for (size_t base = 0; base < corners.size(); base += 3)
            for (size_t j = 0; j < 3; ++j) {
                int a = corners[base + j], b = corners[base + (j + 1) % 3];
                if (a > b)
                    std::swap(a, b);
                const int run = runOf(a, b), far = run == a ? b : a;
                RunEntry *hit = runs.get() + runStart[size_t(run)], *end = runs.get() + runEnd[size_t(run)];
                while (hit != end && hit->far != far)
                    ++hit;
                int e;
                if (hit == end) {
                    e = int(key.size());
                    *end = RunEntry{far, e};
                    ++runEnd[size_t(run)];
                    key.push_back(refineEdgeKey(a, b));
                    sideCount.push_back(0);
                    opposite.push_back(-1);
                    opposite.push_back(-1);
                } else {
                    e = hit->edge;
                }
                int &n = sideCount[size_t(e)];
                if (n < 2)
                    opposite[2 * size_t(e) + size_t(n)] = corners[base + (j + 2) % 3];
                ++n;
                sideEdge[base + j] = e;
            }
    }

    // The map puts an element of an empty bucket at the front of its list and one of a used
    // bucket at the front of that bucket's run; a rehash re-inserts in list order. Without a
    // rehash the order is thus: buckets latest first use first, in each the latest edge first.
    void orderEdges(size_t reserved)
    {
        std::unordered_map<std::uint64_t, int> probe;
        probe.reserve(reserved);
        const size_t buckets = probe.bucket_count();
        order.reserve(key.size());
        if (key.size() + 1 >= buckets) {
            // The map would have grown on the way: let it tell the order.
            for (size_t e = 0; e < key.size(); ++e)
                probe.emplace(key[e], int(e));
            for (const auto &entry : probe)
                order.push_back(entry.second);
            return;
        }
        std::vector<int> head(buckets, -1), next(key.size(), -1), firstUse;
        for (size_t e = 0; e < key.size(); ++e) {
            const size_t b = size_t(key[e] % buckets);
            if (head[b] < 0)
                firstUse.push_back(int(b));
            next[e] = head[b];
            head[b] = int(e);
        }
        for (auto b = firstUse.rbegin(); b != firstUse.rend(); ++b)
            for (int e = head[size_t(*b)]; e >= 0; e = next[size_t(e)])
                order.push_back(e);
    }
};

float loopBeta(int valence)
{
    if (valence == 3)
        return 3.0f / 16.0f;
    const double c = 3.0 / 8.0 + std::cos(2.0 * M_PI / valence) / 4.0;
    return float((5.0 / 8.0 - c * c) / valence);
}

// One refinement pass; false when no edge is long enough to split. With linksRebuilt the dirty
// mask rebuilds the face-face and vertex-face links afterwards.
bool refinePass(core::Mesh &mesh, const RefineTopology &topo, float squaredThreshold, bool linksRebuilt)
{
    const size_t vertexCount = mesh.vert.size();
    const size_t edgeCount = topo.edgeCount();
    // Which edges split, taken in edge order (first use along the faces, so the positions are
    // read near one another); the new vertices are numbered in visiting order.
    std::vector<int> odd(edgeCount, -1);
    std::vector<unsigned char> moves(vertexCount, 0);
    for (size_t e = 0; e < edgeCount; ++e) {
        const std::uint64_t k = topo.key[e];
        const int a = edgeLowOf(k), b = edgeHighOf(k);
        if ((mesh.vert[size_t(a)].P() - mesh.vert[size_t(b)].P()).squaredNorm() <= squaredThreshold)
            continue;
        odd[e] = 0;
        moves[size_t(a)] = moves[size_t(b)] = 1;
    }
    int next = int(vertexCount);
    for (int e : topo.order)
        if (odd[size_t(e)] >= 0)
            odd[size_t(e)] = next++;
    if (next == int(vertexCount))
        return false;
    std::vector<RP> oddPoints(size_t(next) - vertexCount);
    for (size_t e = 0; e < edgeCount; ++e) {
        if (odd[e] < 0)
            continue;
        const std::uint64_t k = topo.key[e];
        const RP &pa = mesh.vert[size_t(edgeLowOf(k))].P(), &pb = mesh.vert[size_t(edgeHighOf(k))].P();
        RP &point = oddPoints[size_t(odd[e]) - vertexCount];
        point = (pa + pb) * 0.5f;
        if (topo.sideCount[e] == 2)
            point = (pa + pb) * (3.0f / 8.0f)
                    + (mesh.vert[size_t(topo.opposite[2 * e])].P() + mesh.vert[size_t(topo.opposite[2 * e + 1])].P())
                          * (1.0f / 8.0f);
    }
    if (linksRebuilt) {
        // The adjacency links are made anew at the end: growing would only re-point and fill
        // them for nothing.
        mesh.enableFaceFaceTopology(false);
        mesh.enableVertexFaceTopology(false);
    }

    // Each vertex's ring in visiting order (float sums depend on it), and its border neighbours.
    std::vector<int> ringStart(vertexCount + 1, 0), borders(vertexCount, 0), borderNeighbour(2 * vertexCount, -1);
    for (size_t e = 0; e < edgeCount; ++e) {
        ++ringStart[size_t(edgeLowOf(topo.key[e]))];
        ++ringStart[size_t(edgeHighOf(topo.key[e]))];
    }
    int total = 0;
    for (size_t v = 0; v <= vertexCount; ++v) {
        const int n = ringStart[v];
        ringStart[v] = total;
        total += n;
    }
    std::vector<int> ring(static_cast<size_t>(total));
    std::vector<int> filled(ringStart.begin(), ringStart.end() - 1);
    auto addBorder = [&](int v, int n) {
        if (borders[size_t(v)] < 2)
            borderNeighbour[2 * size_t(v) + size_t(borders[size_t(v)])] = n;
        ++borders[size_t(v)];
    };
    for (int e : topo.order) {
        const std::uint64_t k = topo.key[size_t(e)];
        const int a = edgeLowOf(k), b = edgeHighOf(k);
        ring[size_t(filled[size_t(a)]++)] = b;
        ring[size_t(filled[size_t(b)]++)] = a;
        if (topo.sideCount[size_t(e)] == 1) {
            addBorder(a, b);
            addBorder(b, a);
        }
    }
    // Even positions from the old ring, before anything moves.
    std::vector<std::pair<size_t, RP>> even;
    for (size_t v = 0; v < vertexCount; ++v) {
        if (!moves[v])
            continue;
        const RP &p = mesh.vert[v].P();
        const int valence = ringStart[v + 1] - ringStart[v];
        if (borders[v] == 2) {
            even.emplace_back(v, p * 0.75f
                                     + (mesh.vert[size_t(borderNeighbour[2 * v])].P()
                                        + mesh.vert[size_t(borderNeighbour[2 * v + 1])].P())
                                           * 0.125f);
        } else if (borders[v] == 0 && valence >= 3) {
            const float beta = loopBeta(valence);
            RP sum;
            for (int i = ringStart[v]; i < ringStart[v + 1]; ++i)
                sum += mesh.vert[size_t(ring[size_t(i)])].P();
            even.emplace_back(v, p * (1.0f - beta * float(valence)) + sum * beta);
        }
        // A vertex where more than two borders meet stays where it is.
    }
    for (const auto &moved : even)
        mesh.vert[moved.first].P() = moved.second;
    mesh.addVertex(oddPoints);

    // Split each face by the pattern of its split edges, keeping its orientation. A face gains
    // one face per split side; the new faces are made in one growth and written in place.
    size_t splitSides = 0;
    for (int e : topo.sideEdge)
        splitSides += odd[size_t(e)] >= 0 ? 1 : 0;
    core::TFace *added = &*mesh.addFace(int(splitSides));
    core::TVertex *vertices = mesh.vert.data();
    for (size_t f = 0; f < topo.faceIds.size(); ++f) {
        int c[3], m[3], count = 0;
        for (int j = 0; j < 3; ++j) {
            c[j] = topo.corners[3 * f + size_t(j)];
            m[j] = odd[size_t(topo.sideEdge[3 * f + size_t(j)])];
            count += m[j] >= 0 ? 1 : 0;
        }
        if (count == 0)
            continue;
        // The first part takes the face's place, the others are new.
        core::TFace *own = &mesh.face[size_t(topo.faceIds[f])];
        auto put = [&](int x, int y, int z) {
            core::TFace *face = own ? own : added++;
            own = nullptr;
            face->V(0) = vertices + x;
            face->V(1) = vertices + y;
            face->V(2) = vertices + z;
        };
        if (count == 3) {
            put(c[0], m[0], m[2]);
            put(m[0], c[1], m[1]);
            put(m[2], m[1], c[2]);
            put(m[0], m[1], m[2]);
        } else if (count == 1) {
            const int j = m[0] >= 0 ? 0 : m[1] >= 0 ? 1 : 2;
            const int a = c[j], b = c[(j + 1) % 3], o = c[(j + 2) % 3];
            put(a, m[j], o);
            put(m[j], b, o);
        } else {
            // The unsplit edge is j: corners a, b; split edges b-o (mb) and o-a (ma).
            const int j = m[0] < 0 ? 0 : m[1] < 0 ? 1 : 2;
            const int a = c[j], b = c[(j + 1) % 3], o = c[(j + 2) % 3];
            const int mb = m[(j + 1) % 3], ma = m[(j + 2) % 3];
            put(ma, mb, o);
            // The quad a, b, mb, ma: cut along its shorter diagonal.
            const float d1 = (vertices[a].P() - vertices[mb].P()).squaredNorm();
            const float d2 = (vertices[b].P() - vertices[ma].P()).squaredNorm();
            if (d1 <= d2) {
                put(a, b, mb);
                put(a, mb, ma);
            } else {
                put(a, b, ma);
                put(b, mb, ma);
            }
        }
    }
    return true;
}

} // namespace

bool refineMesh(core::Mesh *mesh, int scheme, int /*option*/, float threshold, bool thresholdFromBox,
                int passes, int /*weights*/, int dirtyMask, bool refuseNonManifold)
{
    if (!mesh)
        return false;
    if (scheme != kLoopOddEven) {
        qDebug("refineMesh, scheme %d is not available", scheme);
        return false;
    }
    std::unique_ptr<RefineTopology> topo;
    if (refuseNonManifold) {
        topo = std::make_unique<RefineTopology>(*mesh);
        if (topo->hasNonManifoldEdge()) {
            qDebug("refineMesh, the mesh has non-manifold edges");
            return false;
        }
    }
    if (thresholdFromBox) {
        const float diagonal = std::sqrt(mesh->computeBoundingBox().squaredDiag());
        threshold = float(int(diagonal)) * 0.01f;
    }
    const float squared = threshold * threshold;
    for (int pass = 0; pass < passes; ++pass) {
        // The check's topology serves the first pass: nothing has changed in between.
        if (!topo)
            topo = std::make_unique<RefineTopology>(*mesh);
        const bool split = refinePass(*mesh, *topo, squared, (dirtyMask & 0x4) != 0);
        topo.reset();
        if (!split)
            break;
    }
    mesh->dirtyMesh(dirtyMask);
    return true;
}
