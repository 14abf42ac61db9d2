#include "scene/MaterialData.h"

namespace core {

MaterialData::MaterialData() = default;

void MaterialData::setAmbientColor(const Color4<float> &c)
{
    m_ambient = c;
    m_colorDirty = true;
}

void MaterialData::setDiffuseColor(const Color4<float> &c)
{
    m_diffuse = c;
    m_colorDirty = true;
}

void MaterialData::setSpecularColor(const Color4<float> &c)
{
    m_specular = c;
    m_colorDirty = true;
}

} // namespace core
