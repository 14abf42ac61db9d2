/*
 * Loads an installation's XML settings into a record of plain values, keeps that record and the
 * XML document in step as settings change, and writes the document back on request. loadData works
 * on the settings file of a base folder, with a backup to fall back on, while CreateInstance opens
 * one named file without backup or default. load picks and checks the file, then runs the section
 * readers that suit the product type. Setters change the document in memory, and the file follows
 * only with save. The style sheet path, the language and the work folder also reach beyond the
 * record, to shared parsers, a shared loader and the disk.
 */
#include "appconfig/AppConfigParser.h"
#include "appconfig/ColorParser.h"
#include "appconfig/IconParser.h"
#include "appconfig/LanguageLoader.h"
#include "appconfig/OwnerOnlyFile.h"
#include "appconfig/ProgramFolder.h"
#include "foundation/UApplication.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

namespace design {

// The values as the program uses them, already defaulted and converted, while the document keeps
// what the file says. A setter that changes only one of the two lets them drift apart until the
// next load.
struct AppConfigParser::PImpl
{
    // Filled by productSection, under 10 for OrthoManagerPara and 7 for JewelryPara; other types
    // have no entry.
    std::map<ProductType, std::shared_ptr<IPara>> extendParas;
    // Set only by CreateInstance. When it is not empty, load uses neither the backup nor the
    // default file.
    QString explicitFile;
    // Ends with a separator, so file names are simply appended. It stays empty for a parser from
    // CreateInstance, where relative paths therefore get no prefix.
    QString appPath;
    QString basePath;
    QString workPath;
    QString workspaceIp;
    OutputPathType outputPathType = OPT_DEFAULT;
    QString customOutputPath;
    QString outputFormat;
    QString orderFormat;
    // Folder by address, one entry for each child of the workspace section; workspaceIp selects
    // the one in use.
    std::map<QString, QString> workspaces;
    QString resourcePath;
    quint64 teethNotation = 0;
    QString language;
    QString lastViewDir;
    QString lastCreateDir;
    QString lastImportOrderDir;
    QString lastUserId;
    bool autoSave = true;
    ProductType productType = 0;
    bool transformCoordinate = true;
    DBPara db;
    bool loaded = false;  // the last load read the sections
    mutable bool versionRefused = false;  // the last read met a file of another version
};

namespace {

// Relative to the resource folder, which getSkinFileName puts in front.
const char *const kDefaultStyle = "skins/classic/default.qss";
const char *const kDefaultOutputFormat = "$(vNumber)_$(vToothId)";
const char *const kDefaultOrderFormat = "$(vId)_$(vNumber)";

// Settings files written on Windows carry backslashes; paths here use '/'.
QString unixPath(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// An empty folder comes back as "/", the root of the file system, so a value that may be empty has
// to be tested before the call.
QString withSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The document as XMLBase writes it: UTF-8, indented by 4, LF line ends.
QByteArray documentText(const QDomDocument &document)
{
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out.setCodec("UTF-8");
    document.save(out, 4);
    // The bytes are returned while the stream still exists, so its buffered text must be pushed
    // out first or the end of the document would be missing.
    out.flush();
    return bytes;
}

// The source is opened before the target is touched, so a source that cannot be opened leaves the
// target as it was.
bool copyAtomically(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeOwnerOnly(target, in.readAll());
}

// The database password of a new installation is a setting of the installation's defaults
// file, never a literal of the code.
QString defaultDatabasePassword()
{
    QSettings defaults(QDir(core::programFolder()).filePath(resourceFolderName() + "/Velmora.ini"),
                       QSettings::IniFormat);
    defaults.setIniCodec("UTF-8");
    // A missing password is only warned about; the default file is still written, with an empty
    // pass value.
    const QString pass = defaults.value(QStringLiteral("Database/DefaultPassword")).toString();
    if (pass.isEmpty())
        qWarning("%s, no default database password in the installation defaults.",
                 "AppConfigParser");
    return pass;
}

QByteArray defaultFileContent()
{
    // The password goes into an attribute value, where a raw & or < would make the new file
    // unreadable as XML. toHtmlEscaped leaves the apostrophe alone, hence the separate
    // replacement.
    QString pass = defaultDatabasePassword().toHtmlEscaped();
    pass.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    const QString text = QStringLiteral(
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<!DOCTYPE Config PUBLIC 'PUBLIC' ''>\n"
        "<config version=\"1\">\n"
        "    <workspace ip=\"127.0.0.1\">\n"
        "        <path ip=\"127.0.0.1\" value=\"\" />\n"
        "    </workspace>\n"
        "    <system>\n"
        "        <style value=\"skins\\default\\default.qss\"/>\n"
        "        <TeethNotation value=\"2\"/>\n"
        "        <ResourcePath value=\"Resource\"/>\n"
        "    </system>\n"
        "    <language value=\"chinese\">\n"
        "        <item title=\"Chinese\" value=\"chinese\"/>\n"
        "        <item title=\"English\" value=\"english\"/>\n"
        "        <item title=\"Russian\" value=\"russian\"/>\n"
        "    </language>\n"
        "    <kelm>\n"
        "        <autosave value=\"1\"/>\n"
        "        <LastCreateDir value=\"\"/>\n"
        "        <LastViewDir value=\"\"/>\n"
        "        <UserId value=\"1\"/>\n"
        "    </kelm>\n"
        "    <db>\n"
        "        <server value=\"127.0.0.1\"/>\n"
        "        <database value=\"CaseDeskDB\"/>\n"
        "        <user value=\"casedesk\"/>\n"
        "        <pass value=\"%1\"/>\n"
        "        <port value=\"3308\"/>\n"
        "        <tracer value=\"0\"/>\n"
        "    </db>\n"
        "</config>\n")
                             .arg(pass);
    return text.toUtf8();
}

bool writeDefaultFile(const QString &path)
{
    if (!writeOwnerOnly(path, defaultFileContent())) {
        qDebug("Create file error");
        return false;
    }
    return true;
}

// An unreadable settings file is kept beside, under a new name, for diagnosis.
bool keepUnreadable(const QString &appPath, const QString &file)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString kept = appPath + QStringLiteral("app_unreadable_") + stamp + QStringLiteral(".config");
    // The stamp counts whole seconds, so a second file set aside within the same second gets the
    // suffix _1, the next one _2.
    for (int n = 1; QFileInfo::exists(kept); ++n)
        kept = appPath + QStringLiteral("app_unreadable_") + stamp + QLatin1Char('_')
               + QString::number(n) + QStringLiteral(".config");
    // rename does not overwrite an existing file. On failure the unreadable file stays in place
    // and load gives up, so it is not replaced by the backup.
    if (!QFile::rename(file, kept)) {
        qWarning("%s, cannot move the unreadable %s aside.", "AppConfigParser::load",
                 file.toLocal8Bit().constData());
        return false;
    }
    qWarning("%s, unreadable settings kept as %s; restoring the backup.", "AppConfigParser::load",
             kept.toLocal8Bit().constData());
    return true;
}

// A null element gives an empty string, so a missing element and an empty value look the same
// here; readers that must tell them apart ask hasAttribute.
QString valueOf(const QDomElement &element)
{
    return element.attribute(QStringLiteral("value"));
}

// true when missing; otherwise only the integer 1.
bool flagOf(const QDomElement &section, const QString &tag)
{
    const QDomElement e = section.firstChildElement(tag);
    if (e.isNull())
        return true;
    bool ok = false;
    // toInt runs before ok is read, as && evaluates from left to right. An element with "true",
    // "2" or an empty value gives false.
    return valueOf(e).toInt(&ok) == 1 && ok;
}

QString homeFolder()
{
    return QDir::homePath();
}

// The folder a value names, or the home folder when it is empty.
QString folderOrHome(const QString &value)
{
    return QDir::toNativeSeparators(value.isEmpty() ? homeFolder() : unixPath(value));
}

// Made on first use and shared by the whole process. While it holds no function, readAppPath asks
// RegFilter instead.
AppConfigParser::AppPathReader &appPathReader()
{
    static AppConfigParser::AppPathReader reader;
    return reader;
}

// The folder lies beside the installation, not in it: from /opt/suite/scan the result is
// /opt/suite/workspace_temp/. The program folder is the starting point when the path for code 3 is
// empty or does not exist.
QString tempPathOfInstallation()
{
    const QString scanner = AppConfigParser::readAppPath(3);
    QDir dir(!scanner.isEmpty() && QDir(scanner).exists() ? scanner : core::programFolder());
    dir.cdUp();
    return QDir::toNativeSeparators(dir.absolutePath() + QStringLiteral("/workspace_temp/"));
}

// The test for empty is needed because QDir of an empty string means the current folder, which
// would pass as existing.
bool isValidFolder(const QString &folder)
{
    return !folder.isEmpty() && QDir(folder).exists();
}

// The section readers of load, in their order. Each applies the reading rules of its section.
using Record = AppConfigParser::PImpl;

void readSystem(AppConfigParser &p, Record &d)
{
    const QDomElement system = p.getRootElement().firstChildElement(QStringLiteral("system"));
    QDomElement e;
    bool ok = false;
    // Stays 2 when the element is missing, is not a number or is 0.
    d.teethNotation = 2;
    if (p.getChildElement(system, QStringLiteral("TeethNotation"), e)) {
        const int code = valueOf(e).toInt(&ok);
        if (ok && code != 0)
            d.teethNotation = static_cast<quint64>(code);
    }
    QString resource;
    if (p.getChildElement(system, QStringLiteral("ResourcePath"), e))
        resource = unixPath(valueOf(e));
    // An empty value gives the settings folder itself; "Resource" under /opt/app/ becomes
    // /opt/app/Resource.
    if (resource.isEmpty() || QDir::isRelativePath(resource))
        resource = QDir::fromNativeSeparators(d.appPath) + resource;
    // An empty string must not get here: QDir would take it for the current folder and
    // withSeparator would turn it into the root.
    if (!resource.isEmpty() && QDir(resource).exists())
        resource = withSeparator(resource);
    d.resourcePath = QDir::toNativeSeparators(resource);
}

void readLanguage(AppConfigParser &p, Record &d)
{
    d.language = p.getRootElement()
                     .firstChildElement(QStringLiteral("language"))
                     .attribute(QStringLiteral("value"))
                     .toLower();
    LanguageLoader::instance()->load(d.language, false, QString());
}

// Section workspace; returns the folder of the current address.
QString readWorkspace(AppConfigParser &p, Record &d)
{
    const QDomElement workspace = p.getRootElement().firstChildElement(QStringLiteral("workspace"));
    d.workspaceIp = workspace.attribute(QStringLiteral("ip"));
    for (QDomNode n = workspace.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement entry = n.toElement();
        d.workspaces[entry.attribute(QStringLiteral("ip"))] = valueOf(entry);
    }
    // find is used rather than the index operator, which would insert an empty entry. With no
    // match the result is empty, and readDb then falls back to the folder named workspace.
    const auto current = d.workspaces.find(d.workspaceIp);
    return current == d.workspaces.end() ? QString() : current->second;
}

void readKelm(AppConfigParser &p, Record &d)
{
    QDomElement kelm = p.getRootElement().firstChildElement(QStringLiteral("kelm"));
    // The section is made here so that setKelmValue later has a parent for its elements. It
    // reaches the file only with the next save.
    if (kelm.isNull())
        kelm = p.addElement(p.getRootElement(), QStringLiteral("kelm"));
    auto anyCase = [&p, &kelm](const char *tag) {
        QDomElement e;
        return p.getChildElement(kelm, QLatin1String(tag), e) ? valueOf(e) : QString();
    };
    d.autoSave = flagOf(kelm, QStringLiteral("autosave"));
    QString dir = unixPath(anyCase("LastCreateDir"));
    // This folder must exist: a vanished one is replaced by the desktop, or by the home folder
    // when there is no desktop. The viewer and import folders below are replaced only when empty.
    if (dir.isEmpty() || !QDir(dir).exists()) {
        dir = homeFolder() + QStringLiteral("/Desktop");
        if (!QDir(dir).exists())
            dir = homeFolder();
    }
    d.lastCreateDir = QDir::toNativeSeparators(withSeparator(dir));
    d.lastViewDir = folderOrHome(anyCase("LastViewDir"));
    d.lastImportOrderDir = folderOrHome(anyCase("LastImportOrder"));
    d.lastUserId = anyCase("UserId");
    if (d.lastUserId.isEmpty())
        d.lastUserId = QStringLiteral("1");
    d.transformCoordinate = flagOf(kelm, QStringLiteral("outputtransformcoordinate"));
    const QDomElement order = kelm.firstChildElement(QStringLiteral("orderfileformat"));
    // A missing attribute gives the default format, while a present but empty one is kept as
    // empty; getCADOrderFormatString then returns the default for it as well.
    d.orderFormat = order.hasAttribute(QStringLiteral("value")) ? valueOf(order)
                                                                : QString(kDefaultOrderFormat);
    d.outputPathType = static_cast<AppConfigParser::OutputPathType>(
        valueOf(kelm.firstChildElement(QStringLiteral("outputpathtype"))).toInt());
    // Cleared first, so that a reload with the default path type does not keep the folder of an
    // earlier load.
    d.customOutputPath.clear();
    if (d.outputPathType != AppConfigParser::OPT_DEFAULT) {
        QString path = unixPath(valueOf(kelm.firstChildElement(QStringLiteral("outputfilepath"))));
        if (!path.isEmpty())
            path = withSeparator(path);
        d.customOutputPath = QDir::toNativeSeparators(path);
    }
    const QDomElement output = kelm.firstChildElement(QStringLiteral("outputfileformat"));
    d.outputFormat = output.hasAttribute(QStringLiteral("value")) ? valueOf(output)
                                                                  : QString(kDefaultOutputFormat);
}

// Section db, then the work folder rule (the folder is made when it does not exist).
void readDb(AppConfigParser &p, Record &d, const QString &workFolder)
{
    const QDomElement db = p.getRootElement().firstChildElement(QStringLiteral("db"));
    auto dbValue = [&p, &db](const char *tag) {
        QDomElement item;
        return p.getChildElement(db, QLatin1String(tag), item) ? valueOf(item) : QString();
    };
    d.db.server = dbValue("server");
    d.db.database = dbValue("database");
    d.db.user = dbValue("user");
    d.db.pass = dbValue("pass");
    // A missing or non-numeric port reads as 0.
    d.db.port = dbValue("port").toInt();
    d.db.tracer = dbValue("tracer") == QLatin1String("1");

    QString work = unixPath(workFolder);
    const QString appPath = QDir::fromNativeSeparators(d.appPath);
    // With /opt/app/ as settings folder, an empty value gives /opt/app/workspace and "cases" gives
    // /opt/app/cases; an absolute path stays as it is. Products without a workspace section in
    // load arrive here with the empty value.
    if (work.isEmpty())
        work = appPath + QStringLiteral("workspace");
    else if (QDir::isRelativePath(work))
        work = appPath + work;
    d.workPath = QDir::toNativeSeparators(work);
    qDebug("DBServer=%s, WorkspacePath=%s", d.db.server.toUtf8().constData(),
           d.workPath.toLocal8Bit().constData());
    // Network folders ("//server/share") are not made here, nor folders relative to whatever
    // the current folder happens to be.
    if (QDir::isAbsolutePath(work) && !work.startsWith(QLatin1String("//")) && !QDir(work).exists())
        QDir().mkpath(work);
}

// A product's section, added to the document when missing, and its parameter object.
template <typename Para>
std::pair<QDomElement, Para &> productSection(AppConfigParser &p, Record &d, ProductType type,
                                              const char *tag)
{
    // An existing object is filled again rather than replaced, so pointers handed out by
    // getExtendPara see the values of a reload.
    auto &para = d.extendParas[type];
    if (!para)
        para = std::make_shared<Para>();
    QDomElement section = p.getRootElement().firstChildElement(QLatin1String(tag));
    if (section.isNull())
        section = p.addElement(p.getRootElement(), QLatin1String(tag));
    // The cast is unchecked. It holds because one type number goes with one Para class throughout;
    // calling this with another class for a number already in the map would break it.
    return {section, static_cast<Para &>(*para)};
}

void readOrtho(AppConfigParser &p, Record &d)
{
    auto section = productSection<OrthoManagerPara>(p, d, 10, "ortho");
    QDomElement e;
    section.second.setWorkspace(
        p.getChildElement(section.first, QStringLiteral("workspace"), e) ? valueOf(e) : QString());
}

void readJewelry(AppConfigParser &p, Record &d)
{
    auto section = productSection<JewelryPara>(p, d, 7, "jewelry");
    QDomElement e;
    // Without a workspace element the workspace is emptied and the export path is not touched.
    if (!p.getChildElement(section.first, QStringLiteral("workspace"), e)) {
        section.second.setWorkspace(QString());
        return;
    }
    section.second.setWorkspace(valueOf(e));
    section.second.setExportPath(
        p.getChildElement(section.first, QStringLiteral("exportpath"), e) ? valueOf(e) : QString());
}

} // namespace

JewelryPara::~JewelryPara() = default;
QString JewelryPara::getTempPath() const
{
    // Asks the shared instance, not the parser that holds this object; the answer depends on the
    // installation alone, so both would give the same folder.
    return AppConfigParser::getInstance()->getTempPath();
}
// Only the workspace counts; an export path that does not exist does not make the section invalid.
bool JewelryPara::isValid() const
{
    return isValidFolder(m_workspace);
}

OrthoManagerPara::~OrthoManagerPara() = default;
QString OrthoManagerPara::getTempPath() const
{
    return AppConfigParser::getInstance()->getTempPath();
}
bool OrthoManagerPara::isValid() const
{
    return isValidFolder(m_workspace);
}

AppConfigParser::AppConfigParser() : m_impl(std::make_shared<PImpl>())
{
    // Must match the version attribute that defaultFileContent writes. Raising this number alone
    // would make load refuse the default file it has just created.
    m_acceptedVersion = 1;
}
// The record is held by a shared pointer, so a copy shares it: a value set through one parser is
// seen through the other.
AppConfigParser::AppConfigParser(const AppConfigParser &other) = default;
AppConfigParser &AppConfigParser::operator=(const AppConfigParser &other) = default;
AppConfigParser::~AppConfigParser() = default;

// The instance is made empty. Until loadData has run, the getters return the initial values of the
// record.
std::shared_ptr<AppConfigParser> AppConfigParser::getInstance()
{
    static std::shared_ptr<AppConfigParser> instance;
    if (!instance)
        instance = std::make_shared<AppConfigParser>();
    return instance;
}

// Null means only that the file does not exist. A file that exists but cannot be read still gives
// a parser, so a caller who depends on the contents has to check the loaded flag.
std::shared_ptr<AppConfigParser> AppConfigParser::CreateInstance(const QString &file,
                                                                 ProductType type)
{
    if (!QFileInfo::exists(file))
        return nullptr;
    auto parser = std::make_shared<AppConfigParser>();
    parser->m_impl->explicitFile = file;
    parser->m_impl->basePath = core::programFolder();
    parser->m_impl->productType = type;
    parser->load();
    return parser;
}

void AppConfigParser::setAppPathReader(AppPathReader reader)
{
    appPathReader() = std::move(reader);
}

// The installed reader goes first, RegFilter is the fallback; both get the code unchanged.
QString AppConfigParser::readAppPath(int code)
{
    const AppPathReader &reader = appPathReader();
    return reader ? reader(code) : RegFilter::ReadAppPath(code);
}

// A base path that is empty or only blanks means the program folder. The unnamed flag has no
// effect.
bool AppConfigParser::loadData(ProductType type, bool, const QString &basePath)
{
    const QString base = basePath.trimmed();
    m_impl->basePath = base.isEmpty() ? core::programFolder() : base;
    m_impl->productType = type;
    return load();
}

// Order matters here: settle the file, read it, repair from the backup if needed, refresh the
// backup, then run the section readers. A failure before the readers returns false with the
// section values of the previous load still in the record.
bool AppConfigParser::load()
{
    PImpl &d = *m_impl;
    // Cleared at the start, so that each early return below leaves it false.
    d.loaded = false;
    const bool explicitFile = !d.explicitFile.isEmpty();
    bool wroteDefault = false;
    QString file;
    QString backup;
    if (explicitFile) {
        file = d.explicitFile;
    } else {
        d.appPath = QDir::toNativeSeparators(withSeparator(QDir::cleanPath(d.basePath)));
        file = QDir::toNativeSeparators(d.appPath + settingsFileName());
        backup = QDir::toNativeSeparators(d.appPath + backupFileName());
        // A missing settings file comes from the backup if there is one, and only otherwise from
        // the built-in text. The result of the copy is not needed, because a failed copy shows up
        // as an empty root below.
        if (!QFileInfo::exists(file)) {
            if (QFileInfo::exists(backup))
                copyAtomically(backup, file);
            else
                wroteDefault = writeDefaultFile(file);
        }
    }

    setFileName(file);
    // A file that cannot be read leaves the document as it was; the root shows whether this
    // read succeeded, and comes back when loading fails here.
    const QDomElement previousRoot = m_root;
    // Puts back the root that read cleared, so the getters and setters that start from m_root keep
    // working on the earlier document.
    auto unreadable = [this, &previousRoot]() {
        m_root = previousRoot;
        return false;
    };
    // A file of another version is refused like an unreadable one: the document stays as it was.
    auto read = [this, &d]() {
        m_root = QDomElement();
        d.versionRefused = false;
        readFile();
        if (d.versionRefused)
            qDebug("App.config : version error.");
        return !d.versionRefused;
    };
    // A refused version returns before the repair below, so a file of another version is neither
    // moved aside nor overwritten by the backup.
    if (!read())
        return unreadable();
    if (m_root.isNull()) {
        // Without a backup there is nothing to repair from. An explicit file has none, and the
        // unreadable file stays where it is.
        if (explicitFile || !QFileInfo::exists(backup))
            return unreadable();
        // The bad file has to be moved away first, since the copy in the next step would otherwise
        // replace it.
        if (QFileInfo::exists(file) && !keepUnreadable(d.appPath, file))
            return unreadable();
        if (!copyAtomically(backup, file))
            return unreadable();
        // The backup gets the same checks as the file and may itself be unreadable or of another
        // version.
        if (!read() || m_root.isNull())
            return unreadable();
    }
    // Only a file that was accepted becomes the last good copy.
    if (!explicitFile && QFileInfo(file).size() > 0 && !copyAtomically(file, backup))
        qWarning("%s, cannot refresh %s.", "AppConfigParser::load",
                 backup.toLocal8Bit().constData());

    readSystem(*this, d);
    readLanguage(*this, d);
    QString workFolder;
    // Only these two products have workspace and kelm sections. The folder found here goes on to
    // readDb, so the workspace must be read first.
    if (d.productType == 1 || d.productType == 10) {
        workFolder = readWorkspace(*this, d);
        readKelm(*this, d);
    }
    readDb(*this, d, workFolder);
    if (d.productType == 10)
        readOrtho(*this, d);
    if (d.productType == 7)
        readJewelry(*this, d);
    d.loaded = true;

    // The default text has an empty folder for 127.0.0.1. The readers have already resolved it to
    // the workspace folder under the base path; this step writes that folder into the file.
    if (wroteDefault && d.productType == 1) {
        setWorkPath(QStringLiteral("127.0.0.1"),
                    QDir::toNativeSeparators(QDir::cleanPath(d.basePath) + QStringLiteral("/workspace")));
        save();
    }
    return true;
}

// The product parameter objects are copied into the document here, because the setters of this
// class do not cover them. This happens before the file name is checked, so the document takes
// them even when the call returns false.
bool AppConfigParser::save()
{
    PImpl &d = *m_impl;
    // The parent is passed by value, but a QDomElement is only a handle, so the new child still
    // lands in the shared document.
    auto child = [this](QDomElement parent, const QString &tag) {
        QDomElement e = parent.firstChildElement(tag);
        return e.isNull() ? addElement(parent, tag) : e;
    };
    if (d.productType == 10) {
        // Null when the product's section was never read; the document then stays without these
        // values.
        if (auto para = std::dynamic_pointer_cast<OrthoManagerPara>(getExtendPara(10))) {
            QDomElement ortho = child(m_root, QStringLiteral("ortho"));
            setAttribValue(child(ortho, QStringLiteral("workspace")), QStringLiteral("value"),
                           para->getWorkspace());
        }
    }
    if (d.productType == 7) {
        if (auto para = std::dynamic_pointer_cast<JewelryPara>(getExtendPara(7))) {
            QDomElement jewelry = child(m_root, QStringLiteral("jewelry"));
            setAttribValue(child(jewelry, QStringLiteral("workspace")), QStringLiteral("value"),
                           para->getWorkspace());
            setAttribValue(child(jewelry, QStringLiteral("exportpath")), QStringLiteral("value"),
                           para->getExportPath());
        }
    }
    if (getFileName().isEmpty() || m_document.isNull())
        return false;
    if (!writeOwnerOnly(getFileName(), documentText(m_document))) {
        qWarning("%s, cannot write %s.", "AppConfigParser::save", getFileName().toLocal8Bit().constData());
        return false;
    }
    return true;
}

// Versions 1 and 0 pass; version 2, for instance, is refused. The answer is also stored in the
// record, where load reads it after readFile to tell a refused file from an unreadable one.
bool AppConfigParser::acceptDocument(const QDomDocument &parsed) const
{
    const int version = versionOf(parsed.documentElement());
    m_impl->versionRefused = !(version == m_acceptedVersion || version == 0);
    return !m_impl->versionRefused;
}

const QString &AppConfigParser::getBasePath() const { return m_impl->basePath; }
const QString &AppConfigParser::getAppPath() const { return m_impl->appPath; }
const QString &AppConfigParser::getResourcePath() const { return m_impl->resourcePath; }
const QString &AppConfigParser::getWorkPath() const { return m_impl->workPath; }
quint64 AppConfigParser::getTeethNotationType() const { return m_impl->teethNotation; }
QString AppConfigParser::getServerIp() const { return m_impl->db.server; }
const DBPara &AppConfigParser::dbPara() const { return m_impl->db; }
ProductType AppConfigParser::getProductType() const { return m_impl->productType; }
bool AppConfigParser::isAutoSaveCad() const { return m_impl->autoSave; }
bool AppConfigParser::outputShouldTransformCoordinate() const { return m_impl->transformCoordinate; }
AppConfigParser::OutputPathType AppConfigParser::getCADOutputPathType() const
{
    return m_impl->outputPathType;
}
const QString &AppConfigParser::getCADCustomOutputPath() const { return m_impl->customOutputPath; }
QString AppConfigParser::lastUsedCreateDirectory() const { return m_impl->lastCreateDir; }
QString AppConfigParser::lastUsedViewerDirectory() const { return m_impl->lastViewDir; }
QString AppConfigParser::lastImportOrderDirectory() const { return m_impl->lastImportOrderDir; }
QString AppConfigParser::getLastUserID() const { return m_impl->lastUserId; }
QString AppConfigParser::getTempPath() const { return tempPathOfInstallation(); }

QString AppConfigParser::getLanguage() const
{
    // The fallback lives only in this getter; the record keeps the empty value.
    return m_impl->language.isEmpty() ? QStringLiteral("english") : m_impl->language;
}

QString AppConfigParser::getLanguageDescription() const
{
    // Looks up the stored language without the fallback of getLanguage.
    return LanguageLoader::instance()->getLangMap().value(m_impl->language);
}

// Null until load has read the section of that product type.
std::shared_ptr<IPara> AppConfigParser::getExtendPara(ProductType type) const
{
    const auto it = m_impl->extendParas.find(type);
    return it == m_impl->extendParas.end() ? nullptr : it->second;
}

QString AppConfigParser::getCADOutputFormatString() const
{
    return m_impl->outputFormat.isEmpty() ? QString(kDefaultOutputFormat) : m_impl->outputFormat;
}

QString AppConfigParser::getCADOrderFormatString() const
{
    return m_impl->orderFormat.isEmpty() ? QString(kDefaultOrderFormat) : m_impl->orderFormat;
}

// More than a getter: it changes the current folder of the process and hands the path to the three
// style parsers. Relative paths used anywhere in the process resolve from the style sheet's folder
// afterwards.
QString AppConfigParser::getSkinFileName()
{
    QDomElement style;
    getChildElement(m_root.firstChildElement(QStringLiteral("system")), QStringLiteral("style"),
                    style);
    QString value = unixPath(valueOf(style));
    // Product 1 accepts only a path that contains "classic". The skins/default/default.qss of the
    // default file is therefore replaced by kDefaultStyle for product 1 and kept for the others.
    if (value.isEmpty() || (m_impl->productType == 1 && !value.contains(QLatin1String("classic"))))
        value = QLatin1String(kDefaultStyle);
    QString resource = QDir::fromNativeSeparators(m_impl->resourcePath);
    // An empty resource folder must stay empty, or the style path would start at the root.
    if (!resource.isEmpty())
        resource = withSeparator(resource);
    const QString path = QDir::toNativeSeparators(resource + value);
    QDir::setCurrent(QFileInfo(path).absolutePath());
    RenderParser::instance().setQssFileName(path);
    ColorParser::instance().setQssFileName(path);
    IconParser::instance().setQssFileName(path);
    return path;
}

namespace {
// kelm/<tag> value; kelm is found by exact tag, the element made when missing.
void setKelmValue(AppConfigParser &parser, const QString &tag, const QString &value)
{
    // The section itself is not made here. readKelm provides it, and load runs that only for
    // products 1 and 10.
    QDomElement kelm = parser.getRootElement().firstChildElement(QStringLiteral("kelm"));
    QDomElement e = kelm.firstChildElement(tag);
    if (e.isNull())
        e = parser.addElement(kelm, tag);
    e.setAttribute(QStringLiteral("value"), value);
}
} // namespace

void AppConfigParser::setAutoSaveCad(bool on)
{
    m_impl->autoSave = on;
    // Written as 1 or 0, because flagOf takes only the integer 1 as true.
    setKelmValue(*this, QStringLiteral("autosave"), QString::number(on ? 1 : 0));
}

void AppConfigParser::setOutputShouldTransformCoordinate(bool on)
{
    m_impl->transformCoordinate = on;
    setKelmValue(*this, QStringLiteral("outputtransformcoordinate"), QString::number(on ? 1 : 0));
}

void AppConfigParser::setCADOutputPathType(OutputPathType type)
{
    m_impl->outputPathType = type;
    // Stored as the number of the enumerator, which readKelm casts back; renumbering the
    // enumeration would change the meaning of existing files.
    setKelmValue(*this, QStringLiteral("outputpathtype"), QString::number(int(type)));
}

// readKelm reads this folder only when the path type is not OPT_DEFAULT, so set the type as well
// if the folder is to survive a reload.
void AppConfigParser::setCADCustomOutputPath(const QString &folder)
{
    m_impl->customOutputPath = folder;
    setKelmValue(*this, QStringLiteral("outputfilepath"), folder);
}

void AppConfigParser::setCADOutputFormatString(const QString &fileTemplate)
{
    // An empty template is stored as given, and getCADOutputFormatString then returns the default
    // format.
    m_impl->outputFormat = fileTemplate;
    setKelmValue(*this, QStringLiteral("outputfileformat"), fileTemplate);
}

void AppConfigParser::setCADOrderFormatString(const QString &fileTemplate)
{
    m_impl->orderFormat = fileTemplate;
    setKelmValue(*this, QStringLiteral("orderfileformat"), fileTemplate);
}

void AppConfigParser::setLastUsedCreateDirectory(const QString &folder)
{
    // No separator is added here, whereas readKelm adds one; the getter may return the folder with
    // or without it.
    m_impl->lastCreateDir = QDir::toNativeSeparators(folder);
    setKelmValue(*this, QStringLiteral("LastCreateDir"), m_impl->lastCreateDir);
}

void AppConfigParser::setLastUsedViewerDirectory(const QString &folder)
{
    m_impl->lastViewDir = QDir::toNativeSeparators(folder);
    setKelmValue(*this, QStringLiteral("LastViewDir"), m_impl->lastViewDir);
}

void AppConfigParser::setLastImportOrderDirectory(const QString &folder)
{
    m_impl->lastImportOrderDir = QDir::toNativeSeparators(folder);
    setKelmValue(*this, QStringLiteral("LastImportOrder"), m_impl->lastImportOrderDir);
}

void AppConfigParser::setLastUserID(const QString &id)
{
    m_impl->lastUserId = id;
    setKelmValue(*this, QStringLiteral("UserId"), id);
}

void AppConfigParser::setServerIp(const QString &server)
{
    m_impl->db.server = server;
    QDomElement db = m_root.firstChildElement(QStringLiteral("db"));
    // Both the section and its element are made when missing, so the address is not lost with a
    // file that has no db section.
    if (db.isNull())
        db = addElement(m_root, QStringLiteral("db"));
    QDomElement e = db.firstChildElement(QStringLiteral("server"));
    if (e.isNull())
        e = addElement(db, QStringLiteral("server"));
    e.setAttribute(QStringLiteral("value"), server);
}

void AppConfigParser::setTeethNotationType(quint64 code)
{
    // Compares with the record, not the document. If the element is missing the record holds 2, so
    // setting 2 adds no element, and the next load gives 2 again.
    if (code == m_impl->teethNotation)
        return;
    m_impl->teethNotation = code;
    QDomElement system = m_root.firstChildElement(QStringLiteral("system"));
    QDomElement e = system.firstChildElement(QStringLiteral("TeethNotation"));
    if (e.isNull())
        e = addElement(system, QStringLiteral("TeethNotation"));
    e.setAttribute(QStringLiteral("value"), QString::asprintf("%d", int(code)));
}

// Changes this parser's document without saving it, so the caller still has to call save. With
// propagate, the settings files of the other installed products are changed and saved at once.
void AppConfigParser::setLanguage(const QString &language, bool propagate)
{
    m_impl->language = language;
    QDomElement section = m_root.firstChildElement(QStringLiteral("language"));
    if (!section.isNull())
        section.setAttribute(QStringLiteral("value"), language);
    if (!propagate)
        return;
    // Maps the product type to the codes of the others; each list leaves out its own product. A
    // type without an entry changes only its own document.
    static const std::map<ProductType, std::vector<int>> targets = {
        {1, {3, 4, 5, 2, 8}}, {3, {1, 4, 5, 2, 8}}, {2, {1, 3, 4, 5, 8}}, {8, {1, 3, 4, 5, 2}}};
    const auto it = targets.find(m_impl->productType);
    if (it == targets.end())
        return;
    for (int code : it->second) {
        const QString folder = readAppPath(code);
        if (folder.isEmpty())
            continue;
        // The file name is appended directly, so the folder must already end with a separator. The
        // code serves both as key for the path and as product type of the opened file. An
        // installation without a settings file is skipped.
        if (auto other = CreateInstance(folder + settingsFileName(), code)) {
            // The false ends the chain: with true, product 1 would update 3, which would update 1
            // again, without end.
            other->setLanguage(language, false);
            other->save();
        }
    }
}

// Stores the style sheet relative to the resource folder and refuses one outside it. Nothing is
// applied yet: getSkinFileName reads the value back and passes it on.
bool AppConfigParser::setSkinFileName(const QString &qssPath)
{
    if (qssPath.isEmpty())
        return false;
    const QString resource = QDir::fromNativeSeparators(m_impl->resourcePath);
    const QDir resourceDir(resource);
    // Cleaning resolves dots before the check, so skins/a/../b/b.qss is stored as skins/b/b.qss,
    // while ../x.qss still points outside and is refused.
    const QString absolute = QDir::cleanPath(resourceDir.absoluteFilePath(unixPath(qssPath)));
    const QString relative = resourceDir.relativeFilePath(absolute);
    // The relative path can itself be absolute, for example on Windows when the file is on another
    // drive.
    if (resource.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative)
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))) {
        qWarning("%s, the style sheet is not in the resource folder: %s",
                 "AppConfigParser::setSkinFileName", qssPath.toLocal8Bit().constData());
        return false;
    }
    QDomElement style;
    getChildElement(m_root.firstChildElement(QStringLiteral("system")), QStringLiteral("style"),
                    style);
    setAttribValue(style, QStringLiteral("value"), relative);
    // False when the document has no style element, as there was then nothing to hold the value.
    return !style.isNull();
}

void AppConfigParser::cancelSkin()
{
    QDomElement style;
    getChildElement(m_root.firstChildElement(QStringLiteral("system")), QStringLiteral("style"),
                    style);
    // With an empty value getSkinFileName falls back to kDefaultStyle, whatever the product type.
    setAttribValue(style, QStringLiteral("value"), QString());
}

// Makes ip the current address and changes only the document; getWorkPath returns the old folder
// until the next load.
void AppConfigParser::setWorkPath(const QString &ip, const QString &folder)
{
    QDomElement workspace = m_root.firstChildElement(QStringLiteral("workspace"));
    setAttribValue(workspace, QStringLiteral("ip"), ip);
    const QString native = QDir::toNativeSeparators(folder);
    for (QDomNode n = workspace.firstChild(); !n.isNull(); n = n.nextSibling()) {
        QDomElement entry = n.toElement();
        if (!entry.isNull() && entry.attribute(QStringLiteral("ip")) == ip) {
            entry.setAttribute(QStringLiteral("value"), native);
            return;
        }
    }
    // Reached only when no entry has this address, so an existing entry is updated rather than
    // doubled.
    QDomElement entry = addElement(workspace, QStringLiteral("path"));
    entry.setAttribute(QStringLiteral("ip"), ip);
    entry.setAttribute(QStringLiteral("value"), native);
}

void AppConfigParser::useRenderBackgroundInfo(RenderParser::RenderType type, core::IViewer *viewer)
{
    RenderParser::instance().useBackgroundInfo(type, viewer);
}

// Handles an installer copy of the settings lying beside the real file. If the real file is
// missing, the copy takes its place by renaming. If both exist, mode 1 takes over just the
// language, and other modes leave both alone. The prefix must end with a separator.
void AppConfigFilter::check_restore_cad_config_data(const QString &folderPrefix, int mode)
{
    const QString install = QDir::toNativeSeparators(folderPrefix + AppConfigParser::installFileName());
    const QString settings = QDir::toNativeSeparators(folderPrefix + AppConfigParser::settingsFileName());
    if (!QFileInfo::exists(install))
        return;
    if (!QFileInfo::exists(settings)) {
        QFile::rename(install, settings);
        return;
    }
    if (mode != 1)
        return;
    // Opened by name, so neither file gets a backup or default content. Both parsers can exist
    // without having read anything, which is why the loaded flags are tested next.
    auto target = AppConfigParser::CreateInstance(settings, 1);
    auto source = AppConfigParser::CreateInstance(install, 1);
    if (!target || !source)
        return;
    // An installer copy that could not be read is kept: its language is unknown.
    if (!source->m_impl->loaded || !target->m_impl->loaded) {
        qWarning("%s, %s or %s cannot be read; both are left as they are.",
                 "AppConfigFilter::check_restore_cad_config_data",
                 install.toLocal8Bit().constData(), settings.toLocal8Bit().constData());
        return;
    }
    // Takes the raw value rather than getLanguage, which would turn an empty language into
    // english. The false keeps other installations unchanged.
    target->setLanguage(source->m_impl->language, false);
    target->save();
    source.reset();
    QFile::remove(install);
}

} // namespace design
