#pragma once
#include "appconfig/ConfigExport.h"
#include "appconfig/Parser.h"
#include "mesh/Mesh.h"
#include "scene/Color4.h"
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace core {
class Drawable;
}

namespace design {

class TemplateData;

// Where a template sits on the arch: found, then the columns 0 to 2 and the position.
struct TranslateArchMatrix
{
    bool found = false;
    float column0[3] = {0, 0, 0};
    float column1[3] = {0, 0, 0};
    float column2[3] = {0, 0, 0};
    float pos[3] = {0, 0, 0};
};

// Scales vertices about a centre.
class ZY3D_CONFIG_EXPORT VertexScale2 : public core::VertexFunctor
{
public:
    VertexScale2(float factor, const core::Point3<float> &center) : m_factor(factor), m_center(center) {}
    bool apply(core::TVertex *vertex) override;

private:
    float m_factor;
    core::Point3<float> m_center;
};

// The tooth-template library of <resource folder>/template/, described by its config.xml, and
// the cache of the notation teeth 1 to 32.
class ZY3D_CONFIG_EXPORT TemplateLoader : public Parser
{
public:
    struct TemplateLibraryInfo
    {
        std::uint64_t reserved = 0;
        bool pontic = false;
        QString name;
        QString prefix;
        QString title;
    };
    struct ImplantLibraryInfo
    {
        QString name;
        QString title;
    };
    using LibraryMap = std::map<std::uint64_t, TemplateLibraryInfo>;
    using ColorMap = std::map<int, core::Color4<float>>;

    static TemplateLoader *getInstance();
    ~TemplateLoader() override;

    // Empty until setResourcePath; then the resource folder, "template" and a separator.
    const QString &getTemplatePath() const;
    // Also reads config.xml of the new template folder.
    void setResourcePath(const QString &resourcePath);

    bool load() override;
    bool save() override;

    // True (the default): template meshes are read as core::CTriMesh, else as core::Mesh.
    void setTemplateMeshType(bool triMesh);

    QString getTemplateConfigFilename(std::uint64_t id, int number, bool pontic) const;
    QString getTemplateFilename(std::uint64_t id, int number) const;
    void getTemplateLibraryInfo(LibraryMap &map, bool pontic) const;
    void getImplantLibraryInfo(std::vector<ImplantLibraryInfo> &out) const;
    TranslateArchMatrix getTemplateTranslateArchMatrix(std::uint64_t id, int number, bool pontic) const;

    // Null when the mesh file is missing or unreadable.
    std::shared_ptr<core::Drawable> loadTemplate(std::uint64_t id, int number);
    std::shared_ptr<core::Drawable> loadTemplate(std::uint64_t id, int number, TemplateData &data);
    std::shared_ptr<core::Drawable> loadPonticTemplate(std::uint64_t id, int number);
    std::shared_ptr<core::Drawable> loadPonticTemplate(std::uint64_t id, int number, TemplateData &data);
    std::shared_ptr<core::Drawable> loadCopingPonticTemplate(std::uint64_t id, int number);
    bool loadTemplateData(std::uint64_t id, int number, TemplateData &data);

    // The first load of a number gives the cached mesh itself, later ones a grey copy; null,
    // with a log line, when its file is missing or unreadable.
    std::shared_ptr<core::Mesh> loadNotation(int number);
    // The teeth 1 to 32; false, with a log line, at the first that cannot be loaded.
    bool loadAllNotation();
    void initNotationMesh();
    void backupNotationMeshInfo(ColorMap &out) const;
    void restoreNotationMeshInfo(const ColorMap &in);

    static core::Color4<float> notationGrey();

private:
    TemplateLoader();
    QString libraryFilename(const QString &library, std::uint64_t id, int number, const char *suffix) const;
    std::shared_ptr<core::Drawable> readTemplateMesh(const QString &path) const;

    QString m_resourcePath;
    QString m_templatePath;
    std::map<int, std::shared_ptr<core::Mesh>> m_notations;
    bool m_templateMeshType = true;
};

} // namespace design
