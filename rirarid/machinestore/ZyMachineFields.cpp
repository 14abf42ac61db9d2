/*
 * Maps a machine record to XML elements through one table, whose rows bind an element name to a
 * record member and a kind of conversion. Reading and writing walk the first count rows of it, so
 * row order sets both the order in the file and what a shorter count covers. valueText and
 * storeValue convert single values, and loadRecord and storeRecord add opening and saving around
 * the walk. Supporting another field takes a new member, a new row and a higher
 * kMachineFieldCount.
 */
#include "machinestore/ZyMachineFields.h"

#include "machinestore/ZyCNCXml.h"

#include <QDebug>
#include <map>

namespace ZyCNC {
namespace fields {

// Readers and writers share these names, so changing one makes existing files unreadable in that
// part. kTool is only written; readTools accepts any element name.
const char *const kRoot = "ROOT";
const char *const kMachine = "Machine";
const char *const kValue = "va";
const char *const kToolCount = "ToolCount";
const char *const kTool = "Tool";

namespace {

using D = ZyMachineData;

// Each helper sets one member pointer and leaves the other three null. The conversions pick the
// pointer by kind, and readFields and writeFields compare pointers to recognise special fields, so
// kind and pointer must agree.
constexpr Spec T(const char *n, QString D::*m) { return {n, Kind::Text, m, nullptr, nullptr, nullptr}; }
constexpr Spec R(const char *n, float D::*m) { return {n, Kind::Real, nullptr, m, nullptr, nullptr}; }
constexpr Spec I(const char *n, int D::*m) { return {n, Kind::Integer, nullptr, nullptr, m, nullptr}; }
constexpr Spec S(const char *n, bool D::*m) { return {n, Kind::Switch, nullptr, nullptr, nullptr, m}; }
// Differs from S only in reading: the text "1.0" is on for a RealSwitch but off for a Switch,
// whose integer parse fails. Both are written as "1" or "0".
constexpr Spec RS(const char *n, bool D::*m) { return {n, Kind::RealSwitch, nullptr, nullptr, nullptr, m}; }
// The member pointer is carried along, but neither conversion uses it: the element is written
// empty and skipped on reading.
constexpr Spec E(const char *n, QString D::*m) { return {n, Kind::AlwaysEmpty, m, nullptr, nullptr, nullptr}; }

// The first 28 rows, up to enableHComp, are what kBackupFieldCount covers, so inserting or moving
// a row among them changes the backup layout. A row too many does not compile, but a row too few
// does: the tail of the array is then zero-filled, with null names and null member pointers.
const Spec kTable[kMachineFieldCount] = {
    T("Name", &D::Name),
    T("MID", &D::MID),
    I("ID", &D::ID),
    R("algx", &D::algx),
    R("algy", &D::algy),
    R("algz", &D::algz),
    R("RingX", &D::RingX),
    R("RingY", &D::RingY),
    R("RingZ", &D::RingZ),
    R("JigX", &D::JigX),
    R("JigY", &D::JigY),
    R("JigZ", &D::JigZ),
    R("HRot", &D::HRot),
    I("Axis", &D::Axis),
    R("SafeX", &D::SafeX),
    R("SafeY", &D::SafeY),
    R("JigInvertStep", &D::JigInvertStep),
    S("UseJigAdjust", &D::UseJigAdjust),
    R("JigStep", &D::JigStep),
    R("PinRadiu", &D::PinRadiu),
    R("ToolRadiu", &D::ToolRadiu),
    R("FastToolChangeFeed", &D::FastToolChangeFeed),
    R("SlowToolChangeFeed", &D::SlowToolChangeFeed),
    R("ToolChangeFastDownLen", &D::ToolChangeFastDownLen),
    I("BackToolId", &D::BackToolId),
    I("AdjustToolId", &D::AdjustToolId),
    I("ToolCount", &D::ToolCount),
    S("enableHComp", &D::enableHComp),
    T("historyPath", &D::historyPath),
    T("lastFile", &D::lastFile),
    I("lastLine", &D::lastLine),
    E("sequelFileName", &D::sequelFileName),
    S("disNePressureDectection", &D::disNePressureDectection),
    R("MoxueOffset", &D::MoxueOffset),
    I("machineType", &D::machineType),
    R("G54X", &D::G54X),
    R("G54Y", &D::G54Y),
    R("G54Z", &D::G54Z),
    R("G54A", &D::G54A),
    R("G54B", &D::G54B),
    R("JigA", &D::JigA),
    R("JigB", &D::JigB),
    R("YOffset", &D::YOffset),
    RS("EnableYComp", &D::EnableYComp),
    R("ClipOffset", &D::ClipOffset),
    RS("DisableDoorProtect", &D::DisableDoorProtect),
    R("AngleCoef", &D::AngleCoef),
    R("AirPresureProtectTime", &D::AirPresureProtectTime),
    R("SpindleDiameter", &D::SpindleDiameter),
    R("SpindleLength", &D::SpindleLength),
    R("CaliRingInnerDiameter", &D::CaliRingInnerDiameter),
    R("CaliRingOuterDiameter", &D::CaliRingOuterDiameter),
    R("CaliDiscInnerSideLen", &D::CaliDiscInnerSideLen),
    R("CaliDiscSideOffset", &D::CaliDiscSideOffset),
    R("FastProbeSpeed", &D::FastProbeSpeed),
    R("SlowProbeSpeed", &D::SlowProbeSpeed),
    R("LastCutterLength", &D::LastCutterLength),
    I("LastCutterNo", &D::LastCutterNo),
    S("EnableAdjustChecking", &D::EnableAdjustChecking),
    S("IsAdjustDataStandard", &D::IsAdjustDataStandard),
    R("StandardJigX", &D::StandardJigX),
    R("StandardJigY", &D::StandardJigY),
    R("StandardJigZ", &D::StandardJigZ),
    R("StandardJigOffset", &D::StandardJigOffset),
    S("EnableWorkFinishedMsg", &D::EnableWorkFinishedMsg),
    R("FeedrateRate", &D::FeedrateRate),
};

// Gives the attribute text for one field, in the form storeValue can parse.
QString valueText(const Spec &spec, const ZyMachineData &record)
{
    switch (spec.kind) {
    case Kind::Text: return record.*spec.text;
    case Kind::Real: return realText(record.*spec.real);
    case Kind::Integer: return QString::number(record.*spec.integer);
    case Kind::Switch:
    case Kind::RealSwitch: return record.*spec.flag ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::AlwaysEmpty: break;
    }
    return QStringLiteral("");
}

// Overwrites the member even when the text cannot be parsed: "abc" for JigX stores 0, not the
// former value. Only a missing element or attribute, handled by readFields, keeps it.
void storeValue(const Spec &spec, const QString &text, ZyMachineData &record)
{
    switch (spec.kind) {
    case Kind::Text: record.*spec.text = text; break;
    case Kind::Real: record.*spec.real = readReal(text); break;
    case Kind::Integer: record.*spec.integer = readInteger(text); break;
    case Kind::Switch: record.*spec.flag = readSwitch(text); break;
    case Kind::RealSwitch: record.*spec.flag = readRealSwitch(text); break;
    case Kind::AlwaysEmpty: break;
    }
}

} // namespace

const Spec *table() { return kTable; }

// %g keeps six significant digits: 107.148 comes back unchanged, but 1234567 is written as
// 1.23457e+06 and reads back as 1234570.
QString realText(float value)
{
    // QString::asprintf formats in the C locale whatever the process locale is.
    return QString::asprintf("%g", double(value));
}

// toFloat also expects the C locale, so "3.5" is accepted everywhere and "3,5" gives 0.
float readReal(const QString &text)
{
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok ? v : 0.0f;
}

// Parses as unsigned, so "-1" fails and gives 0. A large value can still turn negative in the
// cast: 4294967295 becomes -1, which passes the upper limit on ToolCount and is stopped by the
// lower bound in readTools.
int readInteger(const QString &text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    return ok ? int(v) : 0;
}

bool readSwitch(const QString &text) { return readInteger(text) != 0; }

bool readRealSwitch(const QString &text) { return readReal(text) != 0.0f; }

// Fields are looked up by name, so the order of elements in the file does not matter for reading.
// A field without its element or its value attribute keeps what the record already holds, which
// lets older or shorter files load over the defaults.
void readFields(const ZyCNCXml &xml, const QDomElement &machine, ZyMachineData &record, int count,
                const char *logName)
{
    const QString va = QString::fromLatin1(kValue);
    for (int i = 0; i < count; ++i) {
        const Spec &spec = kTable[i];
        if (spec.kind == Kind::AlwaysEmpty)
            continue;
        QDomElement child;
        QString text;
        if (!xml.firstChildElement(machine, QString::fromLatin1(spec.name), child)
            || !xml.getAttribute(child, va, text))
            continue;
        // For rows of other kinds spec.real is null, which never equals a real member pointer, so
        // no check of the kind is needed.
        const bool isJigX = spec.real == &ZyMachineData::JigX;
        if (isJigX)
            qDebug("%s: 1, jigx %.3f", logName, double(record.JigX));
        // Checked before storeValue, so a refused count never reaches the record, where it would
        // size the list that readTools builds.
        if (spec.integer == &ZyMachineData::ToolCount && readInteger(text) > kMaxToolCount) {
            qDebug("%s: tool count %s refused", logName, qPrintable(text));
            continue;
        }
        storeValue(spec, text, record);
        if (isJigX)
            qDebug("%s: 2, jigx %.3f", logName, double(record.JigX));
    }
}

// The element is passed by value, but QDomElement copies refer to the same node, so the children
// end up in the caller's document. Elements are appended without looking for existing ones, so
// machine should start out empty.
void writeFields(ZyCNCXml &xml, QDomElement machine, const ZyMachineData &record, int count,
                 bool tools)
{
    const QString va = QString::fromLatin1(kValue);
    for (int i = 0; i < count; ++i) {
        const Spec &spec = kTable[i];
        if (spec.integer == &ZyMachineData::ID)
            qDebug("machine id:[%i]", record.ID);
        QDomElement element = xml.createChild(machine, QString::fromLatin1(spec.name));
        xml.setAttribute(element, va, valueText(spec, record));
        // Only the ToolCount element gets children; every other row is finished here.
        if (!tools || spec.integer != &ZyMachineData::ToolCount)
            continue;
        // The first tool with a number wins; only places 1..ToolCount are written, in order.
        std::map<int, const ZyToolRecord *> byNumber;
        // With ToolCount 3 and tools numbered 2, 1, 2, 5, this writes place 1 and then the first
        // 2: emplace keeps the existing entry, 5 is out of range, and the map sorts by number. The
        // default number -1 is dropped too. The stored pointers stay valid because record.tools is
        // not changed here.
        for (const ZyToolRecord &tool : record.tools) {
            if (tool.tId >= 1 && tool.tId <= record.ToolCount)
                byNumber.emplace(tool.tId, &tool);
        }
        for (const auto &entry : byNumber) {
            const ZyToolRecord &tool = *entry.second;
            QDomElement t = xml.createChild(element, QString::fromLatin1(kTool));
            // These attribute names must match the ones readTools looks for.
            t.setAttribute(QStringLiteral("tId"), QString::number(tool.tId));
            t.setAttribute(QStringLiteral("currentTime"), QString::number(tool.currentTime));
            t.setAttribute(QStringLiteral("lifeTime"), QString::number(tool.lifeTime));
            t.setAttribute(QStringLiteral("x"), realText(tool.x));
            t.setAttribute(QStringLiteral("y"), realText(tool.y));
        }
    }
}

// The file is parsed before the record is touched, so a failed read changes neither record nor
// machine.
bool loadRecord(ZyCNCXml &xml, const QString &path, ZyMachineData &record, int count,
                const char *logName, QDomElement &machine)
{
    if (!xml.reread(path))
        return false;
    // Called without a name, firstChildElement returns the first element of any name.
    machine = xml.rootElement().firstChildElement();
    if (!machine.isNull())
        readFields(xml, machine, record, count, logName);
    return true;
}

bool storeRecord(ZyCNCXml &xml, const QString &path, const ZyMachineData &record, int count,
                 bool tools)
{
    // Starts from a new document instead of the existing file, so elements that the table does not
    // know are not carried over.
    QDomElement machine = xml.newDocumentWithChild(path, QString::fromLatin1(kRoot),
                                                   QString::fromLatin1(kMachine));
    if (machine.isNull())
        return false;
    writeFields(xml, machine, record, count, tools);
    return xml.save();
}

} // namespace fields
} // namespace ZyCNC
