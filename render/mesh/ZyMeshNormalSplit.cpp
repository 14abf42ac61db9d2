/*
 * Finds the vertices of an index mesh whose surrounding faces fall into more than one normal group
 * and keeps one normal per group. dirty runs splitVertex over the whole mesh and swaps in the
 * result; findNormal then answers for a single face corner from that stored map. A new feature
 * angle reaches the map only at the next dirty.
 */
#include "mesh/ZyMeshNormalSplit.h"
#include "mesh/ZyMesh.h"
#include "meshproc/NormalSplit.h"
#include "meshproc/NormalSplitFan.h"
#include <algorithm>
#include <cmath>

struct ZyMeshNormalSplit::Impl
{
    ZyMesh *mesh = nullptr;
    double featureAngle = 0.5235988;  // radians
    SplitNormalsMap normals;
};

ZyMeshNormalSplit::ZyMeshNormalSplit(ZyMesh *mesh) : m_impl(new Impl)
{
    m_impl->mesh = mesh;
}

ZyMeshNormalSplit::~ZyMeshNormalSplit() = default;

ZyMesh *ZyMeshNormalSplit::getMesh() const
{
    return m_impl->mesh;
}

void ZyMeshNormalSplit::setMesh(ZyMesh *mesh)
{
    m_impl.reset(new Impl);
    m_impl->mesh = mesh;
}

void ZyMeshNormalSplit::splitVertex(int vertex, std::vector<core::Point3<float>> &normals) const
{
    const ZyMesh *mesh = m_impl->mesh;
    if (!mesh || !mesh->isValidV(vertex))
        return;
    std::vector<int> ring;
    ring.reserve(normalsplitfan::SplitFan::kMaxFaces + 1);
    if (!mesh->getNbF(vertex, ring, true) || ring.empty())
        return;
    auto faceUsable = [mesh](int f) {
        if (!mesh->isValidF(f))
            return false;
        const ZyFace &face = mesh->getF(f);
        return mesh->isValidV(face.v[0]) && mesh->isValidV(face.v[1]) && mesh->isValidV(face.v[2]);
    };
    // Built once per thread instead of once per vertex, so reset must drop the faces of the
    // previous vertex or they would join this fan.
    thread_local normalsplitfan::SplitFan fan;
    fan.reset();
    std::vector<int> walked;
    walked.reserve(normalsplitfan::SplitFan::kMaxFaces + 1);
    const int start = ring.front();
    for (size_t i = 0; i < ring.size(); ++i) {
        const int f = ring[i];
        // The ring may name its first face again at the end, and that face must not weigh in
        // twice.
        if ((i > 0 && f == start) || !faceUsable(f))
            continue;
        const ZyFace &face = mesh->getF(f);
        const auto area = normalsplitfan::areaVector(mesh->getV(face.v[0]).p, mesh->getV(face.v[1]).p,
                                                     mesh->getV(face.v[2]).p);
        if (!fan.add(face.getNorm(), area))
            return;
        // Kept in step with the fan: entry i of walked is the i-th face added, which lets wraps
        // turn a fan index into a face id.
        walked.push_back(f);
    }
    auto wraps = [&](size_t lastReference) {
        std::vector<int> sides;
        mesh->getNbF2(walked.front(), sides);
        return std::find(sides.begin(), sides.end(), walked[lastReference]) != sides.end();
    };
    normalsplitfan::splitWalkedFan(fan, m_impl->featureAngle, wraps, normals);
}

void ZyMeshNormalSplit::dirty()
{
    // Built aside and swapped in at the end, so entries from setSplitNormals are dropped too and a
    // null mesh leaves the map empty.
    SplitNormalsMap next;
    if (ZyMesh *mesh = m_impl->mesh) {
        std::vector<core::Point3<float>> normals;
        for (int v = 0; v < mesh->getVNum(); ++v) {
            normals.clear();
            splitVertex(v, normals);
            if (!normals.empty())
                next.emplace_hint(next.end(), v, normals);
        }
    }
    m_impl->normals.swap(next);
}

float ZyMeshNormalSplit::getFeatureAngle() const
{
    return float(m_impl->featureAngle / M_PI * 180.0);
}

void ZyMeshNormalSplit::setFeatureAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return;
    // The order of the loops matters: a tiny negative angle such as -0.000001 rounds to 360 when
    // 360 is added, and the second loop takes it to 0. An angle of -30 becomes 330.
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    m_impl->featureAngle = double(degrees) / 180.0 * M_PI;
}

const ZyMeshNormalSplit::SplitNormalsMap &ZyMeshNormalSplit::getSplitNormalsMap() const
{
    return m_impl->normals;
}

void ZyMeshNormalSplit::setSplitNormals(int vertex, const std::vector<core::Point3<float>> &normals)
{
    m_impl->normals[vertex] = normals;
}

core::Point3<float> ZyMeshNormalSplit::findNormal(int vertex, int face) const
{
    ZyMesh *mesh = m_impl->mesh;
    if (!mesh)
        return core::Point3<float>();
    const core::Point3<float> fallback = mesh->getVNorm(vertex);
    auto it = m_impl->normals.find(vertex);
    if (it == m_impl->normals.end() || !mesh->isValidF(face))
        return fallback;
    return PickSplitNormal(it->second, mesh->getF(face).getNorm(), fallback);
}
