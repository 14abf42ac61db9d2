#include "meshproc/NormalSplit.h"
#include "mesh/Mesh.h"
#include <cmath>

NormalSplit::NormalSplit(core::Drawable *owner) : m_owner(owner) {}

void NormalSplit::dirty()
{
    m_map.clear();
}

void NormalSplit::dirtyLocalFace(const std::unordered_set<int> &faces)
{
    core::Mesh *mesh = m_owner && m_owner->isMesh() ? static_cast<core::Mesh *>(m_owner) : nullptr;
    if (!mesh)
        return;
    auto &list = mesh->getFaceList();
    for (int i : faces) {
        if (i < 0 || size_t(i) >= list.size())
            continue;
        for (int j = 0; j < 3; ++j)
            if (core::TVertex *v = list[size_t(i)].V(j))
                m_map.erase(int(v->Index()));
    }
}

void NormalSplit::dirtyLocalVertex(const std::set<int> &vertices)
{
    for (int v : vertices)
        m_map.erase(v);
}

float NormalSplit::getFeatureAngle() const
{
    return float(m_featureAngle / M_PI * 180.0);
}

void NormalSplit::setFeatureAngle(float degrees)
{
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
    auto it = m_map.find(vertex);
    return it == m_map.end() ? vertexNormal : PickSplitNormal(it->second, faceNormal, vertexNormal);
}
