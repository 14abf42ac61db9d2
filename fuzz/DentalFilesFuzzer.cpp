// The dental side files and templates: one byte picks the control-sphere side file, the morph
// template or the template library's config.xml, the rest is the file. The side file marks only
// faces of the mesh with a type its record can hold; a template's placement is finite or left
// alone; a library entry names a path inside the template folder or none.
#include "FuzzSupport.h"
#include "dental/TemplateData.h"
#include "dental/TemplateLoader.h"
#include "dental/TemplateParser.h"
#include "mesh/Mesh.h"
#include "mesh/MeshAllocator.h"

#include <cmath>
#include <limits>

namespace {

// Feeds raw bytes to three readers through real files and aborts, by way of require, when what
// they hand back breaks a rule. Each input reaches one routine, which overwrites its own fixed
// path in a shared scratch folder, runs the reader and checks the result whether or not the file
// was accepted. The side-file reader gets a newly built tetrahedron each time, so marks on its
// faces cannot carry over from one input to the next.
std::shared_ptr<core::Mesh> dentalFuzzMesh()
{
    auto mesh = std::make_shared<core::Mesh>();
    mesh->addPara("UseProgress", false);
    mesh->addVertex(std::vector<core::Point3f>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    // Three indices make a face, so these twelve give faces 0 to 3, wound to point outwards.
    mesh->addFace(std::vector<int>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    return mesh;
}

void sideFile(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/side.fa");
    zyfuzz::writeFile(path, bytes);
    auto mesh = dentalFuzzMesh();
    design::TemplateData::ReadControlSphereAttribute(mesh.get(), path);
    auto marks = core::MeshAllocator::FindPerFaceAttribute<design::FeaturePointData>(
        *mesh, design::TemplateData::controlSphereAttributeName());
    // The bound is strict: a type equal to the largest int aborts too.
    for (int f = 0; f < mesh->numFace(); ++f)
        zyfuzz::require(marks[f].type() < std::numeric_limits<int>::max(), "a face mark holds its type");
}

void morphTemplate(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/morph.xml");
    zyfuzz::writeFile(path, bytes);
    design::TemplateData data;
    design::TemplateParser *parser = design::TemplateParser::Instance();
    if (parser->setFileName(path))
        parser->load(data);
    // Checked even when the path was refused or the load failed, so the placement a fresh
    // TemplateData starts with has to be finite as well.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            zyfuzz::require(std::isfinite(data.matrix()(r, c)), "a template placement is finite");
}

void libraryConfig(const QString &folder, const QByteArray &bytes)
{
    zyfuzz::writeFile(folder + QStringLiteral("/Resource/template/config.xml"), bytes);
    design::TemplateLoader *loader = design::TemplateLoader::getInstance();
    loader->setResourcePath(folder + QStringLiteral("/Resource/"));
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(loader->getTemplatePath()));
    for (bool pontic : {false, true}) {
        design::TemplateLoader::LibraryMap map;
        loader->getTemplateLibraryInfo(map, pontic);
        for (const auto &entry : map) {
            const QString path = QDir::cleanPath(
                QDir::fromNativeSeparators(loader->getTemplateConfigFilename(entry.first, 11, pontic)));
            // Both sides were cleaned first, so ".." steps are resolved before the prefix is
            // compared: with root /r/t, an entry /r/t/../x becomes /r/x and aborts. The added
            // slash stops a sibling such as /r/t2/x from passing as inside.
            zyfuzz::require(path.isEmpty() || path.startsWith(root + QLatin1Char('/')),
                            "a library entry stays inside the template folder");
            const design::TranslateArchMatrix m = loader->getTemplateTranslateArchMatrix(entry.first, 11, pontic);
            for (float v : m.pos)
                zyfuzz::require(std::isfinite(v), "an arch matrix is finite");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QString folder = zyfuzz::quietFolder(QStringLiteral("dental"));
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    // The remainder spreads all byte values over the three routines: 5 gives 2 and goes to
    // libraryConfig.
    switch (data[0] % 3) {
    case 0: sideFile(folder, bytes); break;
    case 1: morphTemplate(folder, bytes); break;
    default: libraryConfig(folder, bytes); break;
    }
    return 0;
}
