#pragma once
// The element-per-field layout shared by the machine configuration file and its history backup:
// the backup holds the first kBackupFieldCount elements of the same table, in the same order.
#include "machinestore/ZyMachineData.h"
#include <QDomElement>
#include <QString>

namespace ZyCNC {

class ZyCNCXml;

namespace fields {

enum class Kind { Text, Real, Integer, Switch, RealSwitch, AlwaysEmpty };

struct Spec
{
    const char *name;
    Kind kind;
    QString ZyMachineData::*text;
    float ZyMachineData::*real;
    int ZyMachineData::*integer;
    bool ZyMachineData::*flag;
};

constexpr int kMachineFieldCount = 66;
constexpr int kBackupFieldCount = 28;
// A rack never has this many places; a larger count is a damaged file, not a list to build.
constexpr int kMaxToolCount = 1024;

extern const char *const kRoot;
extern const char *const kMachine;
extern const char *const kValue;
extern const char *const kToolCount;
extern const char *const kTool;

const Spec *table();

QString realText(float value);
// The readers' conversions: reals, unsigned integers (anything else reads 0), switches.
float readReal(const QString &text);
int readInteger(const QString &text);
bool readSwitch(const QString &text);
bool readRealSwitch(const QString &text);

// Reads the first count fields from the children of machine into record; ToolCount values
// above kMaxToolCount are refused (the field keeps its value). logName names the caller in the
// JigX trace lines.
void readFields(const ZyCNCXml &xml, const QDomElement &machine, ZyMachineData &record, int count,
                const char *logName);

// Appends the first count fields under machine; with tools, the rack places 1..ToolCount go
// under the ToolCount element.
void writeFields(ZyCNCXml &xml, QDomElement machine, const ZyMachineData &record, int count,
                 bool tools);

// Rereads xml from path and fills the first count fields from the root's first element,
// whatever its name; delivers that element (null when the root has none). false when the file
// could not be read.
bool loadRecord(ZyCNCXml &xml, const QString &path, ZyMachineData &record, int count,
                const char *logName, QDomElement &machine);

// Builds the whole file in memory and writes it once.
bool storeRecord(ZyCNCXml &xml, const QString &path, const ZyMachineData &record, int count,
                 bool tools);

} // namespace fields
} // namespace ZyCNC
