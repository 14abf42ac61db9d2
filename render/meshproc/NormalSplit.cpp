/*
 * Computes separate normals for a vertex whose faces meet at sharp edges, and chooses the one that
 * suits a given face. The faces round a vertex are walked over face-face links into a fan, which
 * the fan code then divides by the feature angle. Results live in a map that is not changed once
 * published: an update fills a new map, or a copy of the present one, and swaps it in under a
 * short lock. Updates must not overlap, since two copies of the same map would lose the changes of
 * the one published first.
 */
#include "meshproc/NormalSplit.h"
#include "mesh/Mesh.h"
#include "meshproc/NormalSplitFan.h"
#include <cmath>

namespace {

int splitCornerOf(const core::TFace *f, const core::TVertex *v)
{
    for (int i = 0; i < 3; ++i)
        if (f->V(i) == v)
            return i;
    return -1;
}

bool splitFaceUsable(const core::TFace *f)
{
    return f && !f->IsD() && f->V(0) && f->V(1) && f->V(2);
}

bool splitAddFanFace(normalsplitfan::SplitFan &fan, const core::TFace *f)
{
    return fan.add(f->N(), normalsplitfan::areaVector(f->P(0), f->P(1), f->P(2)));
}

// Border sends splitVertex off in the other direction, Closed means that the walk came round to
// the start face, and Overfull makes it give up on the vertex.
enum class SplitFanEnd { Border, Closed, Overfull };

// Steps from (f, e) around v across face-face links until a border or back at the start face.
SplitFanEnd splitWalkDirection(normalsplitfan::SplitFan &fan, core::TVertex *v, core::TFace *start, core::TFace *f, int e)
{
    // Links that circle without meeting start still end the loop, because the fan takes a limited
    // number of faces.
    for (;;) {
        core::TFace *next = f->FFp(e);
        // A border edge links a face to itself. An unusable neighbour ends the walk in the same
        // way.
        if (next == f || !splitFaceUsable(next))
            return SplitFanEnd::Border;
        if (next == start)
            return SplitFanEnd::Closed;
        const int k = splitCornerOf(next, v);
        if (k < 0)
            return SplitFanEnd::Border;
        if (!splitAddFanFace(fan, next))
            return SplitFanEnd::Overfull;
        // Of next's two edges at v, the one not crossed.
        const int crossed = f->FFi(e);
        // Edge i runs from corner i to the next one, so the edges at corner k are k and (k + 2) %
        // 3. With v at corner 1 and edge 1 crossed, the walk leaves over edge 0.
        e = crossed == k ? (k + 2) % 3 : k;
        f = next;
    }
}

} // namespace

// The map starts empty and not null, because readers dereference the snapshot without a test.
NormalSplit::NormalSplit(core::Drawable *owner) : m_owner(owner), m_map(std::make_shared<SplitNormalsMap>()) {}

void NormalSplit::setMesh(core::Drawable *owner)
{
    m_owner = owner;
    m_featureAngle = 0.5235988;
    m_computed.store(false, std::memory_order_release);
    setBusy(false);
    clear();
}

core::Mesh *NormalSplit::mesh() const
{
    return m_owner && m_owner->isMesh() ? static_cast<core::Mesh *>(m_owner) : nullptr;
}

const NormalSplit::SplitNormalsMap &NormalSplit::getSplitNormalsMap() const
{
    // The lock covers the fetch of the pointer alone. The reference ends with the next publish,
    // unless a snapshot still holds that map.
    std::lock_guard<std::mutex> lock(m_publishLock);
    return *m_map;
}

std::shared_ptr<const NormalSplit::SplitNormalsMap> NormalSplit::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_publishLock);
    return m_map;
}

void NormalSplit::publish(std::shared_ptr<const SplitNormalsMap> map)
{
    std::shared_ptr<const SplitNormalsMap> old;
    {
        std::lock_guard<std::mutex> lock(m_publishLock);
        old = std::move(m_map);
        m_map = std::move(map);
    }
    // The old map is freed here, outside the lock, unless a reader still holds it.
}

void NormalSplit::clear()
{
    publish(std::make_shared<SplitNormalsMap>());
}

void NormalSplit::setSplitNormals(int vertex, const std::vector<core::Point3<float>> &normals)
{
    auto next = std::make_shared<SplitNormalsMap>(*snapshot());
    (*next)[vertex] = normals;
    publish(std::move(next));
}

// A vertex that cannot be walked, or that has more faces than the fan holds, appends nothing,
// which the updates treat as not split.
void NormalSplit::splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const
{
    core::Mesh *m = mesh();
    if (!m || vertex < 0 || size_t(vertex) >= m->getVertexList().size())
        return;
    core::TVertex *v = &m->getVertexList()[size_t(vertex)];
    if (v->IsD() || !v->hasVFAdjacency())
        return;
    core::TFace *start = v->VFp();
    if (!splitFaceUsable(start) || !start->hasFFAdjacency())
        return;
    const int k = splitCornerOf(start, v);
    if (k < 0)
        return;

    // The fan is reused from call to call on a thread, so the reset is needed to drop the faces of
    // the previous vertex.
    thread_local normalsplitfan::SplitFan fan;
    fan.reset();
    splitAddFanFace(fan, start);
    SplitFanEnd end = splitWalkDirection(fan, v, start, start, (k + 2) % 3);
    // Stopping at a border leaves the faces on the other side of start unvisited, so a second walk
    // leaves start over its other edge at v.
    if (end == SplitFanEnd::Border) {
        fan.beginSecondDirection();
        end = splitWalkDirection(fan, v, start, start, k);
    }
    if (end == SplitFanEnd::Overfull)
        return;
    const bool closed = end == SplitFanEnd::Closed;
    normalsplitfan::splitWalkedFan(fan, m_featureAngle, [closed](size_t) { return closed; }, normals);
}

template <typename ForEachVertex>
void NormalSplit::updateVertices(ForEachVertex forEach)
{
    // One publish at the end shows readers the whole batch at once. m_computed is left as it was,
    // so a local update alone does not make getNormal use the map.
    auto next = std::make_shared<SplitNormalsMap>(*snapshot());
    std::vector<core::Point3<float>> normals;
    forEach([&](int vertex) {
        normals.clear();
        splitVertex(vertex, normals);
        if (normals.empty())
            next->erase(vertex);
        else
            (*next)[vertex] = normals;
    });
    publish(std::move(next));
}

void NormalSplit::dirty()
{
    // Cleared on every way out, so that nobody waits on it for ever.
    struct BusyGuard
    {
        NormalSplit *split;
        ~BusyGuard() { split->setBusy(false); }
    } guard{this};
    setBusy(true);
    auto next = std::make_shared<SplitNormalsMap>();
    try {
        if (core::Mesh *m = mesh()) {
            std::vector<core::Point3<float>> normals;
            const int count = int(m->getVertexList().size());
            for (int i = 0; i < count; ++i) {
                normals.clear();
                splitVertex(i, normals);
                // Indices rise, so a new key belongs at the end of the map and the hint saves a
                // search.
                if (!normals.empty())
                    next->emplace_hint(next->end(), i, normals);
            }
        }
    } catch (...) {
        // With an empty map, getNormal answers with vertex normals after a failed update.
        clear();
        throw;
    }
    publish(std::move(next));
    // Set after publishing, so a reader that sees this store finds the new map or a later one. The
    // guard lowers the busy flag after that.
    m_computed.store(true, std::memory_order_release);
}

// A face's normal enters just the fans of its own three corners, so these are the vertices to
// redo. For two triangles sharing an edge, seen reduces 6 corners to 4.
void NormalSplit::dirtyLocalFace(const std::unordered_set<int> &faces)
{
    core::Mesh *m = mesh();
    if (!m)
        return;
    auto &list = m->getFaceList();
    std::unordered_set<int> seen;
    updateVertices([&](auto recompute) {
        for (int i : faces) {
            if (i < 0 || size_t(i) >= list.size() || list[size_t(i)].IsD())
                continue;
            for (int j = 0; j < 3; ++j)
                if (core::TVertex *v = list[size_t(i)].V(j))
                    if (seen.insert(int(v->Index())).second)
                        recompute(int(v->Index()));
        }
    });
}

// An index that is out of range or belongs to a deleted vertex yields no normals, which removes
// its entry from the map.
void NormalSplit::dirtyLocalVertex(const std::set<int> &vertices)
{
    updateVertices([&](auto recompute) {
        for (int v : vertices)
            recompute(v);
    });
}

void NormalSplit::dirtySelectedVertex()
{
    core::Mesh *m = mesh();
    if (!m)
        return;
    auto &list = m->getVertexList();
    updateVertices([&](auto recompute) {
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].IsD() && list[i].IsS())
                recompute(int(i));
    });
}

float NormalSplit::getFeatureAngle() const
{
    return float(m_featureAngle / M_PI * 180.0);
}

// Normals already in the map stay as they are until the next update. Infinity would not leave the
// loops below and NaN would be stored, so both are ignored.
void NormalSplit::setFeatureAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return;
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    m_featureAngle = double(degrees) / 180.0 * M_PI;
}

core::Point3<float> PickSplitNormal(const std::vector<core::Point3<float>> &normals,
                                    const core::Point3<float> &faceNormal, const core::Point3<float> &fallback)
{
    const float len = faceNormal.norm();
    if (normals.empty() || len == 0.0f)
        return fallback;
    const core::Point3<float> n = faceNormal / len;
    float best = -10000.0f;
    core::Point3<float> pick = fallback;
    // Candidates are compared by plain dot product, which is fair between equal lengths. For a
    // face normal (0.6, 0, 0.8), candidate (0, 0, 1) scores 0.8 and wins over (1, 0, 0) with 0.6.
    for (const core::Point3<float> &candidate : normals) {
        const float d = candidate.dot(n);
        if (d > best) {
            best = d;
            pick = candidate;
        }
    }
    return pick;
}

core::Point3<float> NormalSplit::getNormal(int vertex, const core::Point3<float> &faceNormal,
                                           const core::Point3<float> &vertexNormal) const
{
    if (!isComputed())
        return vertexNormal;
    // The snapshot keeps this map alive through the lookup, even if an update publishes another
    // one meanwhile.
    const std::shared_ptr<const SplitNormalsMap> map = snapshot();
    auto it = map->find(vertex);
    return it == map->end() || it->second.size() < 2 ? vertexNormal
                                                     : PickSplitNormal(it->second, faceNormal, vertexNormal);
}

core::Point3<float> NormalSplit::getNormal(core::TVertex *vertex, core::TFace *face) const
{
    if (!vertex)
        return core::Point3<float>();
    if (!face)
        return vertex->N();
    return getNormal(int(vertex->Index()), face->N(), vertex->N());
}
