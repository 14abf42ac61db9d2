/*
 * Finds a material by name in ShaderMaterials.xml and copies its shader, texture, colours and
 * shininess into a core::MaterialData. Instance only sets up the paths below the template folder;
 * the file is read at the first lookup by name, and later lookups search the document held in
 * m_root.
 */
#include "appconfig/ShaderMaterialParser.h"
#include "dental/TemplateLoader.h"
#include "scene/MaterialData.h"

namespace design {

ShaderMaterialParser::ShaderMaterialParser() = default;
ShaderMaterialParser::~ShaderMaterialParser() = default;
ShaderMaterialParser::ShaderMaterialParser(const ShaderMaterialParser &other) = default;
ShaderMaterialParser &ShaderMaterialParser::operator=(const ShaderMaterialParser &other) = default;

ShaderMaterialParser &ShaderMaterialParser::Instance()
{
    // Never destroyed: the destructor is private, and users may hold the reference until exit.
    static ShaderMaterialParser *parser = [] {
        auto *p = new ShaderMaterialParser;
        // Names are appended without a separator, so getTemplatePath has to return a folder that
        // ends with one.
        const QString &folder = TemplateLoader::getInstance()->getTemplatePath();
        p->setFileName(folder + QStringLiteral("ShaderMaterials.xml"));
        p->m_shaderFolder = folder + QStringLiteral("shader/");
        return p;
    }();
    return *parser;
}

bool ShaderMaterialParser::load()
{
    readFile();
    // The root element tells whether reading worked: a null root means there is no usable
    // document.
    return !m_root.isNull();
}

bool ShaderMaterialParser::save()
{
    saveFile();
    return true;
}

bool ShaderMaterialParser::isInit() const
{
    return m_init;
}

// The flag is only stored and handed back by isInit; neither load looks at it.
void ShaderMaterialParser::setInit(bool init)
{
    m_init = init;
}

const QString &ShaderMaterialParser::shaderFolder() const
{
    return m_shaderFolder;
}

bool ShaderMaterialParser::load(const QString &name, core::MaterialData &material)
{
    // Set even when reading fails, so a missing file is not tried again at each lookup: the root
    // stays null and the lookups return false. Calling load without arguments reads the file
    // again.
    if (!m_loaded) {
        load();
        m_loaded = true;
    }
    const QDomElement list = m_root.firstChildElement(QStringLiteral("Materials"));
    if (list.isNull())
        return false;
    QDomElement match;
    for (QDomElement m = list.firstChildElement(QStringLiteral("Material")); !m.isNull();
         m = m.nextSiblingElement()) {
        if (m.tagName() != QLatin1String("Material"))
            continue;
        // The name must be in the first child element, as name="Name" with the wanted value; a
        // Name entry further down is not seen. The comparison is case-sensitive, and the first
        // match wins among duplicates.
        const QDomElement first = m.firstChildElement();
        if (first.attribute(QStringLiteral("name")) == QLatin1String("Name")
            && QString::compare(first.attribute(QStringLiteral("value")), name) == 0) {
            match = m;
            break;
        }
    }
    // Nothing has been written to material up to here, so a failed lookup leaves it unchanged.
    if (match.isNull())
        return false;

    auto child = [this, &match](const char *tag, const char *property) {
        QDomElement e;
        // The result of the search is not checked: attributes of a null element read as empty
        // strings, so a missing shader or texture entry sets an empty text.
        getChildElement(match, QLatin1String(tag), QStringLiteral("name"),
                        QLatin1String(property), e);
        return e;
    };
    auto color = [&child](const char *property) {
        const QDomElement v = child("Vector", property);
        // A missing or non-numeric component reads as 0 and alpha is fixed at 1: x 0.8 and z 0.2
        // without y give (0.8, 0, 0.2, 1), and a missing vector gives opaque black.
        return core::Color4<float>(v.attribute(QStringLiteral("x")).toFloat(),
                                   v.attribute(QStringLiteral("y")).toFloat(),
                                   v.attribute(QStringLiteral("z")).toFloat(), 1.0f);
    };
    material.setName(match.firstChildElement().attribute(QStringLiteral("value")));
    material.setShader(child("Property", "Shader").attribute(QStringLiteral("Shader")));
    material.setTextureFile(
        child("Property", "TextureFile").attribute(QStringLiteral("TextureFile")));
    material.setAmbientColor(color("AmbientColor"));
    material.setDiffuseColor(color("DiffuseColor"));
    material.setSpecularColor(color("SpecularColor"));
    // Shininess follows the pattern of the other properties: an attribute named like it.
    bool ok = false;
    const float shininess =
        child("Property", "Shininess").attribute(QStringLiteral("Shininess")).toFloat(&ok);
    // Unlike the fields above, shininess is set only when the file has a valid number; otherwise
    // the caller's value stays.
    if (ok)
        material.setShininess(shininess);
    return true;
}

} // namespace design
