/*
 * Turns the groups of config/sequence.ini into ordered lists of calibration step kinds. A loader
 * picks the group and the candidate kinds for an axis count and machine type, and readSequence
 * looks up each kind's key, takes its value as a position and returns the kinds sorted by
 * position. Numbers may have gaps, since only their order counts. A missing file, group or key
 * gives a shorter or empty list and no error, so the caller has to handle an empty result.
 */
#include "calibration/ZyAdjustSequence.h"

#include "foundation/ProgramFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <initializer_list>
#include <map>

namespace ZyCNC {

namespace {

using namespace AdjustKind;

// Reading order of the full-calibration groups.
const std::initializer_list<int> kFullKeys = {MainAxis,   BladeAdapter, RingNoTool, AdjustTool,
                                              AdjustRing, AdjustABZ,    AdjustJigX, AdjustJigA,
                                              AdjustJigY, AdjustJigB,   AdjustJigZ};
const std::initializer_list<int> kFastRingKeys = {MainAxis, BladeAdapter, RingNoTool, AdjustTool,
                                                  AdjustRing};
const std::initializer_list<int> kFastDisc4Keys = {MainAxis,   AdjustTool, AdjustABZ, AdjustJigX,
                                                   AdjustJigA, AdjustJigY, AdjustJigZ};
const std::initializer_list<int> kFastDisc5Keys = {MainAxis,   AdjustTool, AdjustABZ,  AdjustJigX,
                                                   AdjustJigA, AdjustJigY, AdjustJigB, AdjustJigZ};

// Pairs an ini group with the kinds looked up in it. The initializer_list does not own its
// elements, so a Reading built from a braced list must not outlive the expression that creates it.
struct Reading
{
    const char *group;
    std::initializer_list<int> keys;
};

// A value that is not an unsigned whole number (an empty one, a list) counts as 0.
unsigned position(const QVariant &value)
{
    // A value with commas arrives as a string list and ends here as 0. Since 0 is a valid
    // position, such a step asks for the first place instead of being left out.
    if (value.type() != QVariant::String && value.type() != QVariant::ByteArray)
        return 0;
    bool ok = false;
    const unsigned n = value.toString().toUInt(&ok);
    return ok ? n : 0;
}

// The settings reader turns @Variant(...) values into objects of any type (pictures included);
// positions are plain numbers, so the file is read from a copy in which such values stay text.
bool readableCopy(const QString &path, QTemporaryFile &copy)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte more than the limit tells a file of exactly the permitted size from a
    // larger one without loading the whole of it.
    QByteArray bytes = file.read(kMaxSequenceFileSize + 1);
    if (bytes.size() > kMaxSequenceFileSize)
        return false;
    bytes.replace("@Variant(", "@@Variant(");
    // The flush matters because QSettings opens the copy by name and would not see bytes still
    // held in this object's buffer.
    return copy.open() && copy.write(bytes) == bytes.size() && copy.flush();
}

// Claims positions for the keys of each reading in order; a missing or oversized file has no keys.
std::vector<int> readSequence(std::initializer_list<Reading> readings)
{
    const QString path = QDir(core::programFolder()).filePath(QStringLiteral("config/sequence.ini"));
    // The map does both the sorting and the conflict rule. With mainAxis=3, adjustTool=1 and
    // adjustRing=3, mainAxis claims 3 first, adjustRing is dropped, and the result is adjustTool,
    // mainAxis.
    std::map<unsigned, int> claimed;
    QTemporaryFile copy;
    if (readableCopy(path, copy)) {
        QSettings ini(copy.fileName(), QSettings::IniFormat);
        for (const Reading &r : readings) {
            for (int kind : r.keys) {
                const QString key = QLatin1String(r.group) + QLatin1Char('/') +
                                    QLatin1String(adjustKindKey(kind));
                if (!ini.contains(key))
                    continue;
                const unsigned at = position(ini.value(key));
                if (at <= 99)
                    claimed.emplace(at, kind); // an earlier key keeps its position
            }
        }
    }
    std::vector<int> out;
    for (const auto &c : claimed)
        out.push_back(c.second);
    return out;
}

} // namespace

const char *adjustKindKey(int kind)
{
    // The order must follow the AdjustKind numbers, because kind k is read from index k - 1: kind
    // 5 gives keys[4], "bladeAdapter".
    static const char *const keys[] = {"mainAxis",   "adjustTool", "ringNoTool", "adjustRing",
                                       "bladeAdapter", "adjustJigX", "adjustJigY", "adjustJigZ",
                                       "adjustJigA", "adjustJigB", "adjustABZ"};
    return kind >= 1 && kind <= Count ? keys[kind - 1] : nullptr;
}

void loadAlignSequence(std::vector<int> &sequence, int axis, int machineType)
{
    // A null group means the axis count has no full sequence; axis 1 then reads just the tool step
    // from "Ring", and other counts clear the list.
    const char *group = nullptr;
    if (axis == 4) {
        group = machineType == 41 ? "41" : "4Axis";
    } else if (axis == 5) {
        group = "5Axis";
        qDebug("open file success, and current is 5axis");
    }
    if (group)
        sequence = readSequence({Reading{group, kFullKeys}});
    else if (axis == 1)
        sequence = readSequence({Reading{"Ring", {AdjustTool}}});
    else
        sequence.clear();
    qDebug("sequence size:[%i]", int(sequence.size()));
}

void loadFastRingSequence(std::vector<int> &sequence)
{
    sequence = readSequence({Reading{"Fast_Ring", kFastRingKeys}});
    qDebug("fast sequence size:[%i]", int(sequence.size()));
}

void loadFastDiscSequence(std::vector<int> &sequence, int axis, int machineType)
{
    if (axis == 4)
        sequence = readSequence(
            {Reading{machineType == 41 ? "Fast_Disc_41" : "Fast_Disc_4Axis", kFastDisc4Keys}});
    else if (axis == 5)
        sequence = readSequence({Reading{"Fast_Disc_5Axis", kFastDisc5Keys}});
    else
        sequence.clear();
}

} // namespace ZyCNC
