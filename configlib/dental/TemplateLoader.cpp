/*
 * Turns a template id and a tooth number into mesh and XML paths below the template folder, loads
 * what lies there, and keeps the notation meshes by number. setResourcePath has to run first: it
 * sets the folder and parses its config.xml into m_root, where the lookups find an entry's name
 * and prefix. Template paths are built by libraryFilename, meshes are read by readTemplateMesh,
 * and control points go through the shared TemplateParser into the caller's TemplateData. Notation
 * meshes stay in m_notations, and the colour methods work on these cached meshes, not on the
 * copies handed out later.
 */
#include "dental/TemplateLoader.h"
#include "dental/TemplateData.h"
#include "dental/TemplateParser.h"
#include "mesh/CTriMesh.h"
#include "mesh/MeshIO.h"
#include "renderers/DrawableRender.h"
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>

namespace design {

namespace {

const QString kCrown = QStringLiteral("Crown");
const QString kPontic = QStringLiteral("Pontic");
const QString kTypeTag = QStringLiteral("type");

// A type id as the files spell it: its low 32 bits as a signed decimal.
QString templateIdText(std::uint64_t id)
{
    // The signed spelling lets a sign-extended id find its entry again: the key made from id -5 is
    // 2^64 - 5, its low 32 bits are 4294967291, and as a signed number that is -5.
    return QString::number(std::int32_t(std::uint32_t(id)));
}

// False when a value is not finite as a float (inf, NaN, or beyond the float range).
bool readArchColumn(const QDomElement &matrix, const char *name, float out[3])
{
    // A missing column gives a null element, whose attributes read as empty text and so as 0. Such
    // a column counts as finite.
    const QDomElement e = matrix.firstChildElement(QLatin1String(name));
    const char *axes[3] = {"x", "y", "z"};
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
        out[i] = e.attribute(QLatin1String(axes[i])).toFloat();
        // The loop runs on after a bad value, so out is filled for all three axes whatever the
        // result.
        finite = finite && std::isfinite(out[i]);
    }
    return finite;
}

// A library entry's name and prefix become folder and file names: the path they make must stay
// inside the template folder.
bool staysInTemplateFolder(const QString &folder, const QString &path)
{
    // Both paths are cleaned before the compare, which resolves ".." and doubled slashes.
    // Otherwise "Crown/../x" would still start with "Crown".
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // The added slash keeps a sibling out: with the root ".../Crown", the path ".../Crown2/a"
    // starts with the root's text but not with ".../Crown/".
    return clean.startsWith(root + QLatin1Char('/'));
}

// The colour a setter of the drawable base recorded as "r,g,b,a"; false when it is missing or
// does not hold four numbers.
bool directColorOf(const core::Mesh &mesh, core::Color4<float> &out)
{
    if (!mesh.exist(QStringLiteral("_DirectColor_")))
        return false;
    const QStringList parts = mesh.value(QStringLiteral("_DirectColor_")).toString().split(QLatin1Char(','));
    if (parts.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // A bad third number leaves the first two already written to out, so a caller must replace
        // the whole colour after false, as backupNotationMeshInfo does.
        out[i] = parts[i].toFloat(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool VertexScale2::apply(core::TVertex *vertex)
{
    // The centre is the fixed point: with centre 10 and factor 1.25, a coordinate of 14 becomes
    // (14 - 10) * 1.25 + 10 = 15, and 10 stays 10.
    vertex->P() = (vertex->P() - m_center) * m_factor + m_center;
    return true;
}

TemplateLoader::TemplateLoader() = default;
TemplateLoader::~TemplateLoader() = default;

// The one loader is built at the first call and lives until the program ends, so callers must not
// delete the pointer.
TemplateLoader *TemplateLoader::getInstance()
{
    static TemplateLoader loader;
    return &loader;
}

const QString &TemplateLoader::getTemplatePath() const
{
    return m_templatePath;
}

// A separator is added only where one is missing, so "C:/res" and "C:/res/" lead to the same
// template folder. The later path building relies on m_templatePath ending in a separator.
void TemplateLoader::setResourcePath(const QString &resourcePath)
{
    m_resourcePath = resourcePath;
    QString folder = QDir::fromNativeSeparators(resourcePath);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_templatePath = QDir::toNativeSeparators(folder + QStringLiteral("template/"));
    load();
}

bool TemplateLoader::load()
{
    if (setFileName(m_templatePath + QStringLiteral("config.xml")))
        readFile();
    // The answer rests on the presence of a root element, not on what setFileName or readFile
    // reported.
    return !m_root.isNull();
}

bool TemplateLoader::save()
{
    saveFile();
    return true;
}

void TemplateLoader::setTemplateMeshType(bool triMesh)
{
    m_templateMeshType = triMesh;
}

core::Color4<float> TemplateLoader::notationGrey()
{
    // The division brings 160 of 255 to about 0.627, since the colour's parts run from 0 to 1. The
    // alpha of 1 is opaque.
    return {160.0f / 255.0f, 160.0f / 255.0f, 160.0f / 255.0f, 1.0f};
}

// Finds the type element with this id below the library's element and joins its attributes:
// library "Crown", name "A", prefix "t", number 11 and suffix ".um" give "Crown/A/t11.um" below
// the template folder. Nothing here tests whether the file exists.
QString TemplateLoader::libraryFilename(const QString &library, std::uint64_t id, int number,
                                        const char *suffix) const
{
    QDomElement entry;
    // If entry stays null, its name and prefix read as empty and a path is still formed. The
    // callers find out by testing or opening the file.
    getChildElement(m_root.firstChildElement(library), kTypeTag, QStringLiteral("id"), templateIdText(id), entry);
    const QString sep = QDir::separator();
    const QString path = QDir::toNativeSeparators(m_templatePath + library + sep + entry.attribute(QStringLiteral("name"))
                                                  + sep + entry.attribute(QStringLiteral("prefix"))
                                                  + QString::number(number) + QLatin1String(suffix));
    // The bound is the library's own folder, not the whole template folder, so a Crown entry named
    // "../Pontic/A" is refused too. The empty string returned then fails the callers' file checks
    // like a missing file.
    if (!staysInTemplateFolder(m_templatePath + library, path)) {
        qDebug("%s, entry leaves the template folder: %s", "design::TemplateLoader", path.toLocal8Bit().constData());
        return QString();
    }
    return path;
}

QString TemplateLoader::getTemplateConfigFilename(std::uint64_t id, int number, bool pontic) const
{
    return libraryFilename(pontic ? kPontic : kCrown, id, number, ".xml");
}

QString TemplateLoader::getTemplateFilename(std::uint64_t id, int number) const
{
    return libraryFilename(kCrown, id, number, ".um");
}

// Entries are added without clearing the map, so one map can collect crowns and pontics in two
// calls. An id found in both ends with the pontic flag of the later call.
void TemplateLoader::getTemplateLibraryInfo(LibraryMap &map, bool pontic) const
{
    const QDomElement library = m_root.firstChildElement(pontic ? kPontic : kCrown);
    if (library.isNull())
        return;
    for (QDomNode node = library.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement e = node.toElement();
        const int id = e.attribute(QStringLiteral("id")).toInt();
        // Text and comment nodes turn into null elements and read as id 0, as does an entry whose
        // id is missing or not a number. Negative ids pass.
        if (id == 0)
            continue;
        // The trial path has the form of a real one, prefix and number included, so a prefix that
        // climbs out is caught as well as a name: "A/../../x1" ends up outside.
        if (!staysInTemplateFolder(m_templatePath, m_templatePath + e.attribute(QStringLiteral("name")) + QLatin1Char('/')
                                                       + e.attribute(QStringLiteral("prefix")) + QLatin1Char('1'))) {
            qDebug("%s, entry leaves the template folder: %s", "design::TemplateLoader::getTemplateLibraryInfo",
                   e.attribute(QStringLiteral("name")).toLocal8Bit().constData());
            continue;
        }
        // The sign is extended to 64 bits, and templateIdText undoes that, so a key of this map
        // can be passed on as the id of the load methods.
        TemplateLibraryInfo &info = map[std::uint64_t(std::int64_t(id))];
        // Only attributes that are present overwrite their field. A repeated id therefore keeps
        // the earlier text where the later entry has none.
        for (auto field : {std::make_pair("name", &info.name), std::make_pair("prefix", &info.prefix),
                           std::make_pair("title", &info.title)})
            if (e.hasAttribute(QLatin1String(field.first)))
                *field.second = e.attribute(QLatin1String(field.first));
        info.pontic = pontic;
    }
}

void TemplateLoader::getImplantLibraryInfo(std::vector<ImplantLibraryInfo> &out) const
{
    // Clearing comes before the lookup, so a configuration without an Implant element gives an
    // empty list, not the previous one.
    out.clear();
    const QDomElement implant = m_root.firstChildElement(QStringLiteral("Implant"));
    if (implant.isNull()) {
        qDebug("TemplateLoader.getImplantLibraryInfo.not element(Implant)");
        return;
    }
    for (QDomNode node = implant.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement e = node.toElement();
        // Implants need a positive id, unlike templates, where a negative one is accepted too.
        if (e.attribute(QStringLiteral("id")).toInt() > 0)
            out.push_back({e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("title"))});
    }
}

// Each failure returns result, whose found is still false. A file without a Matrix element takes
// that way as well, without a log line.
TranslateArchMatrix TemplateLoader::getTemplateTranslateArchMatrix(std::uint64_t id, int number, bool pontic) const
{
    TranslateArchMatrix result;
    const QString path = getTemplateConfigFilename(id, number, pontic);
    qDebug("TemplateLoader.GetTemplateTranslateArchMatrix, IsCoping=%d, FileName=%s", pontic ? 1 : 0,
           path.toLocal8Bit().constData());
    QFile file(path);
    // The file is opened only to log a missing file apart from a damaged one. The content is read
    // by readBounded, which takes the path.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("TemplateLoader.GetTemplateTranslateArchMatrix: FileName-->OpenFailed");
        return result;
    }
    file.close();
    QByteArray bytes;
    QDomDocument document;
    if (!readBounded(path, bytes) || !document.setContent(bytes)) {
        qDebug("TemplateLoader.GetTemplateTranslateArchMatrix: DomDocument-->Failed");
        return result;
    }
    const QDomElement matrix = document.documentElement().firstChildElement(QStringLiteral("Matrix"));
    if (matrix.isNull())
        return result;
    // The values go into a second object because a bad "pos" shows up when the three columns are
    // already filled. The caller then gets zeros, not half a placement.
    TranslateArchMatrix read;
    if (!readArchColumn(matrix, "Column0", read.column0) || !readArchColumn(matrix, "Column1", read.column1) ||
        !readArchColumn(matrix, "Column2", read.column2) || !readArchColumn(matrix, "pos", read.pos)) {
        qDebug("TemplateLoader.GetTemplateTranslateArchMatrix: Matrix-->NotFinite");
        return result;
    }
    read.found = true;
    return read;
}

// The face count is taken while the concrete mesh type is still known, before the pointer becomes
// a Drawable. A mesh without faces is treated like an unreadable file, so callers only need to
// test for null.
std::shared_ptr<core::Drawable> TemplateLoader::readTemplateMesh(const QString &path) const
{
    std::shared_ptr<core::Drawable> drawable;
    bool empty = false;
    if (m_templateMeshType) {
        const auto tri = core::MeshIO::readTriMesh(path);
        empty = tri && tri->n_faces() == 0;
        drawable = tri;
    } else {
        const auto mesh = core::MeshIO::readMesh(path, 39, nullptr, true);
        empty = mesh && mesh->numFace() == 0;
        drawable = mesh;
    }
    if (!drawable || empty) {
        qDebug("%s, um unreadable or empty: %s", "design::TemplateLoader::readTemplateMesh",
               path.toLocal8Bit().constData());
        return nullptr;
    }
    return drawable;
}

std::shared_ptr<core::Drawable> TemplateLoader::loadTemplate(std::uint64_t id, int number)
{
    const QString path = getTemplateFilename(id, number);
    // Testing first gives a missing file its own log line, apart from the "unreadable or empty"
    // one of readTemplateMesh.
    if (!QFile::exists(path)) {
        qDebug("%s, um miss: %s", "design::TemplateLoader::loadTemplate", path.toLocal8Bit().constData());
        return nullptr;
    }
    return readTemplateMesh(path);
}

std::shared_ptr<core::Drawable> TemplateLoader::loadTemplate(std::uint64_t id, int number, TemplateData &data)
{
    const std::shared_ptr<core::Drawable> mesh = loadTemplate(id, number);
    // Without a mesh file, data stays untouched. A mesh file that exists but cannot be read does
    // not stop the XML, so a null result can come with filled data.
    if (!QFile::exists(getTemplateFilename(id, number)))
        return mesh;
    const QString xml = libraryFilename(kCrown, id, number, ".xml");
    if (!QFile::exists(xml)) {
        qDebug("%s, xml miss: %s", "design::TemplateLoader::loadTemplate", xml.toLocal8Bit().constData());
        return mesh;
    }
    TemplateParser *parser = TemplateParser::Instance();
    if (parser->setFileName(xml))
        parser->load(data);
    if (mesh) {
        // These two steps take the mesh and the control points together, so they run after the
        // parser has filled data and only when a mesh was loaded.
        TemplateData::CalcControlSphereProjectCoord(data, mesh.get());
        TemplateData::MarkControlSphereAttribute(data, mesh.get(), false);
    }
    return mesh;
}

// Takes the same way as a crown: the path is built with kCrown, so the Pontic section of
// config.xml is not consulted.
std::shared_ptr<core::Drawable> TemplateLoader::loadPonticTemplate(std::uint64_t id, int number)
{
    return loadTemplate(id, number);
}

std::shared_ptr<core::Drawable> TemplateLoader::loadPonticTemplate(std::uint64_t id, int number, TemplateData &data)
{
    return loadTemplate(id, number, data);
}

// The id plays no part: the entry is found by its name "Coping", and only the number picks the
// file.
std::shared_ptr<core::Drawable> TemplateLoader::loadCopingPonticTemplate(std::uint64_t, int number)
{
    QDomElement entry;
    getChildElement(m_root.firstChildElement(kPontic), kTypeTag, QStringLiteral("name"), QStringLiteral("Coping"),
                    entry);
    const QString path = QDir::toNativeSeparators(
        m_templatePath + QStringLiteral("Pontic/") + entry.attribute(QStringLiteral("name")) + QDir::separator()
        + entry.attribute(QStringLiteral("prefix")) + QString::number(number) + QStringLiteral(".um"));
    return readTemplateMesh(path);
}

// Reads the control points and the matrix alone. Without a mesh, the projecting and marking steps
// of loadTemplate do not take place.
bool TemplateLoader::loadTemplateData(std::uint64_t id, int number, TemplateData &data)
{
    const QString xml = libraryFilename(kCrown, id, number, ".xml");
    if (!QFile::exists(xml)) {
        qDebug("%s, xml miss: %s", "design::TemplateLoader::loadTemplateData", xml.toLocal8Bit().constData());
        return false;
    }
    TemplateParser *parser = TemplateParser::Instance();
    if (!parser->setFileName(xml))
        return false;
    parser->load(data);
    return true;
}

std::shared_ptr<core::Mesh> TemplateLoader::loadNotation(int number)
{
    const auto cached = m_notations.find(number);
    if (cached != m_notations.end()) {
        core::Mesh &source = *cached->second;
        // From the second request on, the caller gets a mesh of its own, which can be recoloured
        // or moved without changing the cached one.
        std::shared_ptr<core::Mesh> copy = core::Mesh::copyMesh(source);
        copy->setColor(notationGrey());
        // The factor 1.25 is 1 / 0.8, so an extent of 8 grows back to 10. Only the copy is scaled,
        // and its centre is taken before any vertex moves.
        if (source.exist(QStringLiteral("Scale")) && source.valueFloat(QStringLiteral("Scale")) == 0.8f) {
            VertexScale2 scale(1.25f, copy->getMeshCenter(false));
            core::Mesh::traverseAllVerties(copy.get(), scale);
            copy->dirtyMesh(19);
        }
        return copy;
    }

    // The first type element below Notation serves every number, so there is no lookup by id here.
    const QDomElement notation = m_root.firstChildElement(QStringLiteral("Notation")).firstChildElement(kTypeTag);
    const QString sep = QDir::separator();
    const QString path = QDir::toNativeSeparators(
        m_templatePath + QStringLiteral("Notation") + sep + notation.attribute(QStringLiteral("name")) + sep
        + notation.attribute(QStringLiteral("prefix")) + QString::number(number) + QStringLiteral(".um"));
    // A missing tooth is the caller's to report; the library carries on.
    auto fail = [&path]() -> std::shared_ptr<core::Mesh> {
        qDebug("%s", path.toLocal8Bit().constData());
        qWarning("%s", "Kelm Error! \n\n error code = Notation.");
        return nullptr;
    };
    if (!QFile::exists(path))
        return fail();
    core::MeshIO::setIsRemoveInvalidData(false);
    core::MeshIO::ReadControl control;
    control.dirtyNormal = true;
    control.dirtyTopology = true;
    control.dirtyTree = true;
    control.dirtyRender = true;
    std::shared_ptr<core::Mesh> mesh = core::MeshIO::openMesh(path, control, true);
    // Nothing is cached on failure, so the next request for this number tries the file again.
    if (!mesh || mesh->numFace() == 0)
        return fail();
    mesh->dirtyMesh(55);
    // From here the cache and the caller share one mesh, and a later recolouring of the cache
    // shows in the caller's mesh too.
    m_notations[number] = mesh;
    return mesh;
}

bool TemplateLoader::loadAllNotation()
{
    for (int n = 1; n <= 32; ++n) {
        // For a number not loaded before, this is the cached mesh, so the name and render method
        // stay on it. For a cached number it is a copy that ends with the loop pass.
        const std::shared_ptr<core::Mesh> mesh = loadNotation(n);
        if (!mesh) {
            qWarning("%s", "addJaw error.");
            return false;
        }
        mesh->setName(QString::number(n));
        if (mesh->render())
            mesh->render()->setRenderMethod(core::RM_GENERIC);
    }
    return true;
}

void TemplateLoader::initNotationMesh()
{
    for (auto &entry : m_notations)
        entry.second->setColor(notationGrey());
}

void TemplateLoader::backupNotationMeshInfo(ColorMap &out) const
{
    out.clear();
    for (const auto &entry : m_notations) {
        core::Color4<float> colour;
        // A core::Mesh colour setter records no "_DirectColor_": then its own colour is the one.
        if (!directColorOf(*entry.second, colour))
            colour = entry.second->getColor();
        out[entry.first] = colour;
    }
}

void TemplateLoader::restoreNotationMeshInfo(const ColorMap &in)
{
    for (auto &entry : m_notations) {
        const auto it = in.find(entry.first);
        // A mesh cached after the backup has no saved colour and turns grey: with 1 and 2 in the
        // map and 3 loaded since, 3 gets the default.
        entry.second->setColor(it == in.end() ? notationGrey() : it->second);
    }
}

} // namespace design
