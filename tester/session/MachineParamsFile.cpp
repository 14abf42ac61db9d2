/*
 * Moves the machine parameters between their structure and one section of an INI file, and picks
 * the folder for the tester's data. A single table, built by fieldsOf, ties each key to a field,
 * and saving, loading and the key list all walk it, so they cannot disagree on names or order.
 * Loading is all or nothing: values are gathered in a copy that replaces the caller's structure
 * only when every key was present and valid.
 */
#include "MachineParamsFile.h"

#include "TesterIni.h"

#include <QFile>

#include <cmath>
#include <climits>
#include <vector>

namespace tester {

const char kParamsSection[] = "CNC_Diamentions";
const char kParamsFileName[] = "ZyCNC_Config.ini";

namespace {

// One key: a floating field, a whole-number field, or a whole number kept in a floating field.
struct Field {
    // Exactly one of the two pointers is set; wholeInReal matters only together with real.
    QByteArray key;
    double *real = nullptr;
    int *whole = nullptr;
    bool wholeInReal = false;
};

// The entries point into p, so they are usable only while p lives and stays in place. A parameter
// added here is saved at once, but it also becomes required: files written without its key then
// load as MissingKeys.
std::vector<Field> fieldsOf(_CNCMachineParams &p)
{
    std::vector<Field> f;
    auto real = [&f](const QByteArray &key, double &v) { f.push_back({key, &v, nullptr, false}); };
    auto whole = [&f](const QByteArray &key, int &v) { f.push_back({key, nullptr, &v, false}); };
    real("SpindleDiameter", p.SpindleDiameter);
    real("SpindleLength", p.SpindleLength);
    real("CaliRingInnerDiameter", p.CaliRingInnerDiameter);
    real("CaliRingOuterDiameter", p.CaliRingOuterDiameter);
    real("CaliRingHeight", p.CaliRingHeight);
    real("CaliStickDiameter", p.CaliStickDiameter);
    for (int i = 0; i < CNC_CUTTER_SLOTS; ++i) {
        // Slot 0 gives the keys "Cutter[0].x" and "Cutter[0].y"; numbering in the file starts at
        // zero like the array.
        const QByteArray slot = "Cutter[" + QByteArray::number(i) + "].";
        real(slot + 'x', p.Cutter[i].x);
        real(slot + 'y', p.Cutter[i].y);
    }
    real("CaliDiscStickDiameter", p.CaliDiscStickDiameter);
    real("CaliDiscInnerSideLen", p.CaliDiscInnerSideLen);
    real("CaliDiscSideOffset", p.CaliDiscSideOffset);
    real("CutterAlignerX", p.CutterAlignerX);
    real("CutterAlignerY", p.CutterAlignerY);
    real("FastProbeSpeed", p.FastProbeSpeed);
    real("SlowProbeSpeed", p.SlowProbeSpeed);
    real("TotalToolSum", p.TotalToolSum);
    real("CaliRingX", p.CaliRingX);
    real("CaliRingY", p.CaliRingY);
    real("CaliRingZ", p.CaliRingZ);
    real("CaliDiscCenterX", p.CaliDiscCenterX);
    real("CaliDiscCenterY", p.CaliDiscCenterY);
    real("CaliDiscCenterZ", p.CaliDiscCenterZ);
    real("g54.x", p.g54.x);
    real("g54.y", p.g54.y);
    real("g54.z", p.g54.z);
    real("g54.a", p.g54.a);
    real("g54.b", p.g54.b);
    whole("CaliStickToolNumber", p.CaliStickToolNumber);
    real("CutterAlignerAbsZ", p.CutterAlignerAbsZ);
    whole("ReservedCutterNo", p.ReservedCutterNo);
    real("FastToolChangeFeed", p.FastToolChangeFeed);
    real("SlowToolChangeFeed", p.SlowToolChangeFeed);
    real("FastToolChangeDown", p.FastToolChangeDown);
    real("LastCutterLength", p.LastCutterLength);
    whole("LastCutterNo", p.LastCutterNo);
    // Stored as a double but treated as a whole number, so loading cuts off its fraction: "2.7"
    // becomes 2.0.
    f.push_back({"AngleComp", &p.AngleComp, nullptr, true});
    whole("Axis", p.Axis);
    whole("EnableAngleComp", p.EnableAngleComp);
    real("YAxisOffset", p.YAxisOffset);
    whole("EnableYComp", p.EnableYComp);
    real("CutterBackoff", p.CutterBackoff);
    whole("DisableDoorProtect", p.DisableDoorProtect);
    whole("DisableVacuumCleaner", p.DisableVacuumCleaner);
    real("AngleCoef", p.AngleCoef);
    real("MoxueOffset", p.MoxueOffset);
    whole("MachineModelNo", p.MachineModelNo);
    real("AirPresureProtectTime", p.AirPresureProtectTime);
    for (int i = 0; i < CNC_LIMIT_AXES; ++i)
        real("VelocityMax[" + QByteArray::number(i) + ']', p.VelocityMax[i]);
    for (int i = 0; i < CNC_LIMIT_AXES; ++i)
        real("AccelMax[" + QByteArray::number(i) + ']', p.AccelMax[i]);
    real("JunctionAccel", p.JunctionAccel);
    real("JunctionDec", p.JunctionDec);
    real("MinToolLength", p.MinToolLength);
    return f;
}

// A single-precision number, as the whole text (the C locale's form); false otherwise.
bool parseValue(const QByteArray &text, float &out)
{
    bool ok = false;
    out = text.toFloat(&ok);
    // Text such as "nan" or "inf" can convert successfully, so finiteness is checked separately.
    return ok && std::isfinite(out);
}

} // namespace

QStringList machineParamKeys()
{
    // Serves only to give the table something to point at; no value is read from it.
    _CNCMachineParams p;
    QStringList keys;
    for (const Field &f : fieldsOf(p))
        keys << QString::fromLatin1(f.key);
    return keys;
}

bool saveParamsToIni(const QString &path, const _CNCMachineParams &params)
{
    IniFile ini;
    if (ini.load(path) != IniFile::Load::Ok && QFile::exists(path))
        return false;  // never replace a file we could not read with our keys alone
    // fieldsOf needs a modifiable structure to point into, while the caller's is const.
    _CNCMachineParams copy = params;
    QVector<QPair<QByteArray, QByteArray>> values;
    for (const Field &f : fieldsOf(copy)) {
        const double v = f.real ? *f.real : double(*f.whole);
        // Whole numbers get decimals as well: 3 is written as "3.000", and loading cuts it back to
        // 3. Floating fields are rounded to three places, so 1.23456 is stored as "1.235" and
        // 0.0004 as "0.000".
        values.append({f.key, QString::asprintf("%0.3f", v).toLatin1()});
    }
    ini.setValues(kParamsSection, values);
    return ini.save(path);
}

ParamsLoad loadParamsFromIni(const QString &path, _CNCMachineParams &params)
{
    ParamsLoad r;
    IniFile ini;
    switch (ini.load(path)) {
    case IniFile::Load::Ok:
        break;
    case IniFile::Load::Missing:
        r.result = ParamsLoad::NoFile;
        return r;
    case IniFile::Load::TooLarge:
    case IniFile::Load::ReadFailed:
        r.result = ParamsLoad::Unreadable;
        return r;
    }
    if (!ini.hasSection(kParamsSection)) {
        r.result = ParamsLoad::NoSection;
        return r;
    }
    const QHash<QByteArray, QByteArray> values = ini.sectionValues(kParamsSection);
    // Starts from the caller's values and is assigned back only on success, so every failure
    // leaves params untouched.
    _CNCMachineParams loaded = params;
    QStringList missing, bad;
    for (const Field &f : fieldsOf(loaded)) {
        // The lookup uses lower-case keys, so "Cutter[0].x" is sought as "cutter[0].x"; the
        // reported lists keep the table's spelling.
        const auto it = values.find(f.key.toLower());
        float v = 0.0f;
        if (it == values.end()) {
            missing << QString::fromLatin1(f.key);
            continue;
        }
        const QByteArray &text = it.value();
        if (!parseValue(text, v)) {
            bad << QString::fromLatin1(f.key);
            continue;
        }
        if (f.whole) {
            // float(INT_MAX) rounds up to 2147483648, hence >= and not >: a value of that size
            // does not fit an int, and converting it would be undefined. The next smaller float,
            // 2147483520, still passes.
            if (std::fabs(v) >= float(INT_MAX)) {
                bad << QString::fromLatin1(f.key);
                continue;
            }
            *f.whole = int(v);  // towards zero
        } else if (f.wholeInReal) {
            *f.real = std::trunc(double(v));
        } else {
            *f.real = double(v);
        }
    }
    // Missing keys take precedence: bad values are reported only when no key is missing, so
    // correcting a file may take two rounds.
    if (!missing.isEmpty()) {
        r.result = ParamsLoad::MissingKeys;
        r.keys = missing;
    } else if (!bad.isEmpty()) {
        r.result = ParamsLoad::BadValues;
        r.keys = bad;
    } else {
        // The only place where the caller's structure changes; r keeps the result it was
        // constructed with.
        params = loaded;
    }
    return r;
}

} // namespace tester

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tester {

QString testerDataFolder(const QString &programFolder)
{
    const QFileInfo info(programFolder);
    // A program folder that does not exist or cannot be written, as with a protected installation,
    // falls through to the user's configuration folder, which is created if needed.
    if (info.isDir() && info.isWritable())
        return programFolder;
    const QString config = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                               .filePath(QStringLiteral("Zy3D/Bk_TESTER"));
    QDir().mkpath(config);
    return config;
}

} // namespace tester
