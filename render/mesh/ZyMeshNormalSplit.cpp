#include "mesh/ZyMeshNormalSplit.h"
#include "mesh/ZyMesh.h"
#include "meshproc/NormalSplit.h"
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

float ZyMeshNormalSplit::getFeatureAngle() const
{
    return float(m_impl->featureAngle / M_PI * 180.0);
}

void ZyMeshNormalSplit::setFeatureAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return;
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
