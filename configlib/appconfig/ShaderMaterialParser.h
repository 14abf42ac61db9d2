#pragma once
#include "appconfig/ConfigExport.h"
#include "appconfig/Parser.h"
#include <QString>

namespace core {
class MaterialData;
}

namespace design {

// The named render materials of ShaderMaterials.xml in the design template folder.
class ZY3D_CONFIG_EXPORT ShaderMaterialParser : public Parser
{
public:
    // The process-wide reader; its file is fixed by the template folder at the first call.
    static ShaderMaterialParser &Instance();

    ShaderMaterialParser(const ShaderMaterialParser &other);
    ShaderMaterialParser &operator=(const ShaderMaterialParser &other);

    // Fills the material with the values of the material of that name (exact letter case);
    // false, with the material unchanged, when there is none. The file is read once, here.
    bool load(const QString &name, core::MaterialData &material);
    bool load() override;
    bool save() override;

    bool isInit() const;
    void setInit(bool init);
    const QString &shaderFolder() const;

private:
    ShaderMaterialParser();
    ~ShaderMaterialParser() override;

    bool m_loaded = false;
    bool m_init = false;
    QString m_shaderFolder;
};

} // namespace design
