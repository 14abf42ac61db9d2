#pragma once
#include "foundation/RenderExport.h"
#include "scene/Color4.h"
#include <QString>

namespace core {

// The material of one drawable: three light terms, shininess, shader and texture names.
class ZY_RENDER_EXPORT MaterialData
{
public:
    MaterialData();

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const QString &shader() const { return m_shader; }
    void setShader(const QString &shader) { m_shader = shader; }
    const QString &textureFile() const { return m_textureFile; }
    void setTextureFile(const QString &file) { m_textureFile = file; }
    float shininess() const { return m_shininess; }
    void setShininess(float shininess) { m_shininess = shininess; }

    const Color4<float> &ambientColor() const { return m_ambient; }
    const Color4<float> &diffuseColor() const { return m_diffuse; }
    const Color4<float> &specularColor() const { return m_specular; }
    void setAmbientColor(const Color4<float> &c);
    void setDiffuseColor(const Color4<float> &c);
    void setSpecularColor(const Color4<float> &c);

private:
    Color4<float> m_ambient{1, 1, 1, 1};
    Color4<float> m_diffuse{1, 1, 1, 1};
    Color4<float> m_specular{1, 1, 1, 1};
    QString m_name;
    QString m_shader;
    float m_shininess = 128.0f;
    QString m_textureFile;
    bool m_colorDirty = true;
};

} // namespace core
