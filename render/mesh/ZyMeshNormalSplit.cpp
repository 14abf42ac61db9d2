#include "mesh/ZyMeshNormalSplit.h"
#include <cmath>

struct ZyMeshNormalSplit::Impl
{
    ZyMesh *mesh = nullptr;
    double featureAngle = 0.5235988;  // radians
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
