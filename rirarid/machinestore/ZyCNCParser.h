#pragma once
#include "machinestore/ZyRIRAridGlobal.h"
#include <QString>
#include <memory>
#include <vector>

namespace ZyCNC {

class ZyCNCJigParser;

// One calibration step template: the step code 1 to 11 and its G-code with placeholders.
struct ZY_RIRARID_EXPORT ZyGCodeMacro
{
    int code = 0;
    QString content;
};

// Reads one G-code macro file (JSON). Every call reads the file anew. A file that is missing,
// not JSON, or holds a member of another type than expected counts as unreadable: the lists
// stay as they are, the material G-code is the default and the cleaning scripts are empty.
class ZY_RIRARID_EXPORT ZyCNCParser
{
public:
    // Larger files are not read; macro files are a few kilobytes.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    explicit ZyCNCParser(const QString &path);

    std::vector<ZyGCodeMacro> getAlignMacros();
    std::vector<ZyGCodeMacro> getFastRingMacros();
    std::vector<ZyGCodeMacro> getFastDiscMacros();
    QString getMaterialGcode();
    QString getCleanGCode();
    QString getCleanChiefAxis();

    QString path() const;
    static QString defaultMaterialGcode();

private:
    class Imple;
    std::shared_ptr<Imple> d;
};

// Picks the macro file from the axis count and machine type; none for other than 4 or 5 axes.
ZY_RIRARID_EXPORT std::shared_ptr<ZyCNCParser> createCncParser(const int &axis,
                                                              const int &machineType);
// Picks the jig-centre file by the same rule.
ZY_RIRARID_EXPORT std::shared_ptr<ZyCNCJigParser> createJigParser(int axis, int machineType);

} // namespace ZyCNC

// The identifiers under which the eleven calibration step templates appear in a macro file.
class ZY_RIRARID_EXPORT ZyMacroIds
{
public:
    static ZyMacroIds &instance();

    QString mainAxisMacroId() const { return QStringLiteral("000000050001"); }
    QString adjustToolMacroId() const { return QStringLiteral("000000050002"); }
    QString ringNoToolMacroId() const { return QStringLiteral("000000050003"); }
    QString adjustRingMacroId() const { return QStringLiteral("000000050004"); }
    QString bladeAdapterMacroId() const { return QStringLiteral("000000050005"); }
    QString adjustJigXMacroId() const { return QStringLiteral("000000050006"); }
    QString adjustJigYMacroId() const { return QStringLiteral("000000050007"); }
    QString adjustJigZMacroId() const { return QStringLiteral("000000050010"); }
    QString adjustJigAMacroId() const { return QStringLiteral("000000050008"); }
    QString adjustJigBMacroId() const { return QStringLiteral("000000050009"); }
    QString adjustABZMacroId() const { return QStringLiteral("000000050011"); }

private:
    ZyMacroIds() = default;
};
