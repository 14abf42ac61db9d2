/*
 * Turns a JSON macro file into calibration step templates and single G-code texts, and picks the
 * file that suits a machine. The list calls go through macroArray, stepCodes and collectMacros,
 * the single-text calls through nestedText, and both load the file again each time. Copies of a
 * parser share one Imple with its path and last list, so a list call on one copy changes what a
 * later failed getAlignMacros returns on another.
 */
#include "machinestore/ZyCNCParser.h"

#include "calibration/ZyCNCJigParser.h"
#include "foundation/ProgramFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <json/json.h>
#include <map>

namespace ZyCNC {

namespace {

// Reads and parses the whole file; false when it cannot be read, is too large or is not JSON.
bool loadJson(const QString &path, Json::Value &root)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > ZyCNCParser::kMaxFileSize)
        return false;
    // Asks for one byte past the limit, so a file that grew after the size test is still refused:
    // 4194304 bytes pass, 4194305 do not.
    const QByteArray bytes = file.read(ZyCNCParser::kMaxFileSize + 1);
    if (bytes.size() > ZyCNCParser::kMaxFileSize)
        return false;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
    } catch (const std::exception &) {
        return false;   // jsoncpp throws past its nesting limit instead of reporting an error
    }
}

// A member read as text: a string as it stands, a missing or null member as empty text, other
// scalars in their text form. An array or object where text belongs makes the file unreadable.
bool memberText(const Json::Value &object, const char *key, QString &out)
{
    const Json::Value &member = object[key];
    if (member.isNull()) {
        out.clear();
        return true;
    }
    if (member.isArray() || member.isObject())
        return false;
    out = QString::fromStdString(member.asString());
    return true;
}

// The "macros" array of a readable file; false when the file is unreadable or has none.
bool macroArray(const QString &path, Json::Value &root, const Json::Value *&macros)
{
    if (path.isEmpty() || !loadJson(path, root) || !root.isObject())
        return false;
    const Json::Value &member = root["macros"];
    if (member.isNull() || !member.isArray())
        return false;
    // macros points into root, so the caller must keep root alive and unchanged while using it.
    macros = &member;
    return true;
}

// Collects the templates of the steps in codes, in file order; false for an unreadable element.
bool collectMacros(const Json::Value &macros, const std::map<QString, int> &codes, bool logIds,
                   std::vector<ZyGCodeMacro> &out)
{
    for (Json::ArrayIndex i = 0; i < macros.size(); ++i) {
        const Json::Value &element = macros[i];
        if (!element.isObject())
            return false;
        QString id;
        if (!memberText(element, "id", id))
            return false;
        if (logIds)
            qDebug("current macro ids:[%s]", qPrintable(id));
        // Identifiers outside the requested steps are skipped, including the empty text of a
        // missing one. A repeated identifier gives one entry per occurrence.
        const auto it = codes.find(id);
        if (it == codes.end())
            continue;
        ZyGCodeMacro macro;
        macro.code = it->second;
        // A failure here leaves the earlier entries in out, so callers pass a local vector and
        // keep it only on true.
        if (!memberText(element, "content", macro.content))
            return false;
        out.push_back(macro);
    }
    return true;
}

// Maps the identifiers of the wanted steps to their step codes. Each step must lie in 1 to 11,
// since it indexes the table unchecked.
std::map<QString, int> stepCodes(std::initializer_list<int> steps)
{
    const ZyMacroIds &ids = ZyMacroIds::instance();
    // The position gives the code, and it does not follow the identifier's digits: step 8 reads
    // all[7], the identifier ending in 10, while the one ending in 08 is step 9. Reordering the
    // table changes the codes callers receive.
    const QString all[11] = {ids.mainAxisMacroId(),    ids.adjustToolMacroId(),
                             ids.ringNoToolMacroId(),  ids.adjustRingMacroId(),
                             ids.bladeAdapterMacroId(), ids.adjustJigXMacroId(),
                             ids.adjustJigYMacroId(),  ids.adjustJigZMacroId(),
                             ids.adjustJigAMacroId(),  ids.adjustJigBMacroId(),
                             ids.adjustABZMacroId()};
    std::map<QString, int> codes;
    for (int step : steps)
        codes.emplace(all[step - 1], step);
    return codes;
}

// One text member of an object member ("meterial"."code"); empty when absent or unreadable.
// The log callbacks mark how far the read got, as the run log expects.
template <typename Loaded, typename Present>
QString nestedText(const QString &path, const char *object, const char *key, Loaded loaded,
                   Present present)
{
    Json::Value root;
    if (!loadJson(path, root) || !root.isObject())
        return QString();
    // loaded runs once the file has parsed to an object, present once the named member is an
    // object too.
    loaded();
    const Json::Value &member = root[object];
    if (member.isNull() || !member.isObject())
        return QString();
    present();
    QString text;
    if (!memberText(member, key, text))
        return QString();
    return text;
}

} // namespace

class ZyCNCParser::Imple
{
public:
    QString path;
    std::vector<ZyGCodeMacro> list;

    std::vector<ZyGCodeMacro> fastList(std::initializer_list<int> steps)
    {
        // Clearing first means a failed read returns an empty list here, whereas getAlignMacros
        // returns the list it already had.
        list.clear();
        Json::Value root;
        const Json::Value *macros = nullptr;
        if (!macroArray(path, root, macros))
            return list;
        std::vector<ZyGCodeMacro> found;
        if (collectMacros(*macros, stepCodes(steps), false, found))
            list = std::move(found);
        return list;
    }
};

ZyCNCParser::ZyCNCParser(const QString &path) : d(std::make_shared<Imple>())
{
    // The path is kept only if it exists now. Otherwise it stays empty for the parser's life, and
    // the getters take their no-file branch even if the file appears later.
    if (QFileInfo::exists(path))
        d->path = path;
}

QString ZyCNCParser::path() const { return d->path; }

QString ZyCNCParser::defaultMaterialGcode() { return QStringLiteral("G90 G1 G53 A-20 F1000\n"); }

std::vector<ZyGCodeMacro> ZyCNCParser::getAlignMacros()
{
    Json::Value root;
    const Json::Value *macros = nullptr;
    if (!macroArray(d->path, root, macros))
        return d->list;
    // The kept list is replaced only after the whole array was read. On failure the caller gets
    // what the previous list call left, which may be the shorter list of a fast call.
    std::vector<ZyGCodeMacro> found;
    if (collectMacros(*macros, stepCodes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), true, found))
        d->list = std::move(found);
    return d->list;
}

std::vector<ZyGCodeMacro> ZyCNCParser::getFastRingMacros() { return d->fastList({1, 2, 3, 4, 5}); }

std::vector<ZyGCodeMacro> ZyCNCParser::getFastDiscMacros()
{
    return d->fastList({1, 2, 6, 7, 8, 9, 10, 11});
}

QString ZyCNCParser::getMaterialGcode()
{
    if (d->path.isEmpty())
        return defaultMaterialGcode();
    qDebug("getMaterialGcode -1");
    const QString code = nestedText(
        d->path, "meterial", "code", [] { qDebug("getMaterialGcode -2"); },
        [] { qDebug("getMaterialGcode -3"); });
    // Empty text covers a failed read as well as a code member that is present but empty, so both
    // give the default.
    if (code.isEmpty()) {
        qDebug("read config failure");
        return defaultMaterialGcode();
    }
    qDebug("read config success");
    return code;
}

QString ZyCNCParser::getCleanGCode()
{
    if (d->path.isEmpty())
        return QString();
    const QString code = nestedText(
        d->path, "clean", "code", [] { qDebug("getCleanGCode -2"); },
        [] { qDebug("getCleanGCode -3"); });
    qDebug(code.isEmpty() ? "read getCleanGCode failure" : "read getCleanGCode success");
    return code;
}

QString ZyCNCParser::getCleanChiefAxis()
{
    if (d->path.isEmpty())
        return QString();
    const QString code = nestedText(d->path, "clean", "chiefAxis", [] {}, [] {});
    if (code.isEmpty())
        qDebug("read getCleanChiefAxis failure");
    return code;
}

// With 4 axes, type 41 has its own file and any other type, such as 42, shares the 4X file; with 5
// axes the type is only logged. A missing file still gives a parser, one with an empty path.
std::shared_ptr<ZyCNCParser> createCncParser(const int &axis, const int &machineType)
{
    qDebug("current machine type:[%i]", machineType);
    QString name;
    if (axis == 4) {
        if (machineType == 41) {
            qDebug("current config value:[%i]", machineType);
            name = QStringLiteral("config/zycnc41.config");
        } else {
            name = QStringLiteral("config/zycnc4X.config");
        }
    } else if (axis == 5) {
        name = QStringLiteral("config/zycnc5x.config");
    } else {
        qDebug("no macro parser for %i axes", axis);
        return nullptr;
    }
    return std::make_shared<ZyCNCParser>(QDir(core::programFolder()).filePath(name));
}

// Returns null for other axis counts, so callers must test the result before using it.
std::shared_ptr<ZyCNCJigParser> createJigParser(int axis, int machineType)
{
    QString name;
    if (axis == 4)
        name = machineType == 41 ? QStringLiteral("config/JigCenter/MachineType41.json")
                                 : QStringLiteral("config/JigCenter/MachineType4x.json");
    else if (axis == 5)
        name = QStringLiteral("config/JigCenter/MachineType5x.json");
    else {
        qDebug("no jig-centre parser for %i axes", axis);
        return nullptr;
    }
    return std::make_shared<ZyCNCJigParser>(QDir(core::programFolder()).filePath(name));
}

} // namespace ZyCNC

ZyMacroIds &ZyMacroIds::instance()
{
    static ZyMacroIds *ids = new ZyMacroIds; // never destroyed: used until the process ends
    return *ids;
}
