/*
 * Mixes a material's ambient, diffuse and specular colours into one flat colour, weighted by their
 * factors. The colour and factor setters store their value and raise a dirty flag; getColor does
 * the mixing at the next read and keeps the result until the flag is raised again. Alpha stays out
 * of the mix: setRgb writes the first three channels, and setOpaque sets the terms' alpha without
 * touching the flag.
 */
#include "scene/MaterialData.h"
#include "foundation/Notify.h"
#include "viewer/RenderUtil.h"

namespace core {

namespace {
void setRgb(Color4<float> &c, double r, double g, double b)
{
    c[0] = float(r);
    c[1] = float(g);
    c[2] = float(b);
}
} // namespace

MaterialData::MaterialData()
    : m_specularFactor(RenderUtil::gSpecularFactor), m_shininess(RenderUtil::gShininess)
{
}

// Weighted average per channel: (a x ambient + d x diffuse + s x specular) / (a + d + s). With
// factors 0, 1 and 0.7, a diffuse of 1 and a specular of 0 give 1 / 1.7, about 0.59. The method is
// const but writes the mutable cache on the first read after a change.
const Color4<float> &MaterialData::getColor() const
{
    if (!m_colorDirty)
        return m_color;
    m_colorDirty = false;
    const float a = m_ambientFactor, d = m_diffuseFactor, s = m_specularFactor;
    const double sum = double(a) + double(d) + double(s);
    // A sum of zero or less gives weight 0 and so black, instead of a division by zero.
    const double w = sum > 0 ? 1.0 / sum : 0.0;
    for (int i = 0; i < 3; ++i) {
        const float first = float(double(a * m_ambient[i]) * w);
        const float two = float(double(first) + double(d * m_diffuse[i]) * w);
        m_color[i] = float(double(two) + double(s * m_specular[i]) * w);
    }
    return m_color;
}

void MaterialData::setColor(double r, double g, double b)
{
    // With three equal terms the average gives back (r, g, b) up to rounding, as long as the
    // factors sum to more than zero.
    m_colorDirty = true;
    for (Color4<float> *c : {&m_color, &m_srcColor, &m_ambient, &m_diffuse, &m_specular})
        setRgb(*c, r, g, b);
}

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

void MaterialData::setAmbientColor(double r, double g, double b)
{
    setRgb(m_ambient, r, g, b);
    m_colorDirty = true;
}

void MaterialData::setDiffuseColor(double r, double g, double b)
{
    setRgb(m_diffuse, r, g, b);
    m_colorDirty = true;
}

void MaterialData::setSpecularColor(double r, double g, double b)
{
    setRgb(m_specular, r, g, b);
    m_colorDirty = true;
}

void MaterialData::setAmbientFactor(float f)
{
    m_ambientFactor = f;
    m_colorDirty = true;
}

void MaterialData::setDiffuseFactor(float f)
{
    m_diffuseFactor = f;
    m_colorDirty = true;
}

void MaterialData::setSpecularFactor(float f)
{
    m_specularFactor = f;
    m_colorDirty = true;
}

void MaterialData::setOpaque(float x)
{
    const float alpha = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    m_ambient[3] = alpha;
    m_diffuse[3] = alpha;
    m_specular[3] = alpha;
}

// The alphas, the source colour, the names and the colour-material mode keep their values.
void MaterialData::reset()
{
    setRgb(m_color, 1, 1, 1);
    m_opacity = 1.0;
    setRgb(m_ambient, 1, 1, 1);
    setRgb(m_diffuse, 1, 1, 1);
    setRgb(m_specular, 1, 1, 1);
    m_ambientFactor = 0.0f;
    m_diffuseFactor = 1.0f;
    m_specularFactor = 0.7f;
    m_colorDirty = true;
    m_shininess = RenderUtil::gShininess;
}

void MaterialData::printSelf() const
{
    if (!isNotifyEnabled(DEBUG_INFO))
        return;
    const auto colorLine = [](const char *label, const Color4<float> &c) {
        notify(DEBUG_INFO) << label << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << std::endl;
    };
    colorLine("AmbientColor : ", m_ambient);
    colorLine("DiffuseColor : ", m_diffuse);
    colorLine("SpecularColor : ", m_specular);
    notify(DEBUG_INFO) << "AmbientFactor: " << m_ambientFactor << std::endl;
    notify(DEBUG_INFO) << "DiffuseFactor: " << m_diffuseFactor << std::endl;
    notify(DEBUG_INFO) << "SpecularFactor: " << m_specularFactor << std::endl;
    notify(DEBUG_INFO) << "Shininess : " << m_shininess << std::endl;
}

} // namespace core
