#pragma once
#include "foundation/RenderExport.h"
#include "scene/Color4.h"
#include <QString>

namespace core {

// The material of one drawable: three weighted light terms, opacity, shininess, shader and
// texture names. getColor derives the flat colour from the terms, recomputing only after a
// colour or factor change.
class ZY_RENDER_EXPORT MaterialData
{
public:
    MaterialData();

    const Color4<float> &getColor() const;
    // The colour last passed to setColor; (1, 1, 1, 1) before the first.
    const Color4<float> &getSrcColor() const { return m_srcColor; }
    // Colour, source colour and all three terms take (r, g, b); every alpha stays.
    void setColor(double r, double g, double b);

    const Color4<float> &ambientColor() const { return m_ambient; }
    const Color4<float> &diffuseColor() const { return m_diffuse; }
    const Color4<float> &specularColor() const { return m_specular; }
    void setAmbientColor(const Color4<float> &c);
    void setDiffuseColor(const Color4<float> &c);
    void setSpecularColor(const Color4<float> &c);
    void setAmbientColor(double r, double g, double b);
    void setDiffuseColor(double r, double g, double b);
    void setSpecularColor(double r, double g, double b);

    float ambientFactor() const { return m_ambientFactor; }
    float diffuseFactor() const { return m_diffuseFactor; }
    float specularFactor() const { return m_specularFactor; }
    void setAmbientFactor(float f);
    void setDiffuseFactor(float f);
    void setSpecularFactor(float f);

    double getOpacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    // The alpha of the three terms, limited to [0, 1].
    void setOpaque(float x);

    void reset();
    // Seven lines to the toolkit log at DEBUG_INFO.
    void printSelf() const;

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const QString &shader() const { return m_shader; }
    void setShader(const QString &shader) { m_shader = shader; }
    float shininess() const { return m_shininess; }
    void setShininess(float shininess) { m_shininess = shininess; }
    const QString &textureFile() const { return m_textureFile; }
    void setTextureFile(const QString &file) { m_textureFile = file; }
    // What colour-material tracking follows: 0 the stronger of ambient and diffuse, 1 ambient,
    // 2 diffuse, 3 both.
    int colorMaterialMode() const { return m_colorMaterialMode; }
    void setColorMaterialMode(int mode) { m_colorMaterialMode = mode; }

private:
    mutable Color4<float> m_color{1, 1, 1, 1};
    Color4<float> m_srcColor{1, 1, 1, 1};
    double m_opacity = 1.0;
    Color4<float> m_ambient{1, 1, 1, 1};
    Color4<float> m_diffuse{1, 1, 1, 1};
    Color4<float> m_specular{1, 1, 1, 1};
    float m_ambientFactor = 0.0f;
    float m_diffuseFactor = 1.0f;
    float m_specularFactor;
    QString m_name;
    QString m_shader;
    float m_shininess;
    QString m_textureFile;
    int m_colorMaterialMode = 0;
    mutable bool m_colorDirty = true;
};

} // namespace core
