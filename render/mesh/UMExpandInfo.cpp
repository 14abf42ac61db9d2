/*
 * Turns the numbered extra data of a mesh file into header text lines and back. Building gives
 * five lines, NUMBER, CENTER, DIRECTION, MARGIN and MARKPOINT, each a key, a blank and a packed
 * value. Parsing looks the same keys up in the header lines and fills only the fields whose key is
 * present. Both directions work on the caller's own object and share their separators, such as '='
 * after an id and ',' between numbers, so they have to change together.
 */
#include "mesh/UMExpandInfo.h"
#include "mesh/UMFile.h"
#include <QString>

namespace core {

namespace {

QString pointText(int id, const Point3<float> &p)
{
    // %f keeps six digits after the point, so finer parts of a coordinate are lost in the text:
    // 0.12345678 is written as 0.123457.
    return QString::asprintf("%d=%f,%f,%f", id, double(p[0]), double(p[1]), double(p[2]));
}

// "x,y,z" into a point; false with fewer than three numbers.
bool parsePoint(const QString &text, Point3<float> &p)
{
    // Parts after the third are ignored, and a part that is not a number becomes 0, because
    // toFloat() is used without its ok flag.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 3)
        return false;
    p = Point3<float>(parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat());
    return true;
}

// Items "id=x,y,z" separated by blanks into the map; other ids stay.
void parsePoints(const QString &value, std::map<int, Point3<float>> &out)
{
    for (const QString &item : value.split(QLatin1Char(' '))) {
        const QStringList parts = item.split(QLatin1Char('='));
        Point3<float> p;
        if (parts.size() >= 2 && parsePoint(parts[1], p))
            out[parts[0].toInt()] = p;
    }
}

// found tells a missing key from a key with an empty value, so the caller can leave a field alone
// when its line is absent.
QString valueOf(const UMHeaderLines &lines, const char *key, bool &found)
{
    const int i = lines.indexOf(QString::fromLatin1(key));
    found = i >= 0;
    return lines.valueAt(i);
}

// Reads "number,flag,units": "2,1,1(1).4(3)" gives number 2, multiple true and the units (1,1) and
// (4,3). A list without parentheses gives its ids the value 1 when the flag is 1. With the flag
// off and no parentheses, the number itself becomes the only unit.
void parseNumber(UMExpandInfo &info, const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    info.number = parts.value(0).toInt();
    info.multiple = parts.value(1).toInt() == 1;
    info.units.clear();
    const QString unitList = parts.size() == 3 ? parts[2] : QString();
    if (!unitList.isEmpty() && unitList.contains(QLatin1Char('('))) {
        for (const QString &item : unitList.split(QLatin1Char('.'))) {
            // "%d(%d)": an item that does not match is left out.
            const int open = item.indexOf(QLatin1Char('('));
            bool idOk = false, valueOk = false;
            // left(-1) returns the whole item, so an item without '(' can still give a valid id;
            // valueOk then stays false and keeps it out.
            const int id = item.left(open).toInt(&idOk);
            const int close = item.indexOf(QLatin1Char(')'), open + 1);
            const int unitValue = open < 0 || close < 0 ? 0 : item.mid(open + 1, close - open - 1).toInt(&valueOk);
            if (idOk && valueOk)
                info.units.emplace_back(id, unitValue);
        }
    } else if (info.multiple) {
        // An empty list names no units.
        if (!unitList.isEmpty())
            for (const QString &item : unitList.split(QLatin1Char('.')))
                info.units.emplace_back(item.toInt(), 1);
    } else {
        info.units.emplace_back(info.number, 1);
    }
}

} // namespace

QStringList buildUMExpandLines(std::shared_ptr<UMExpandInfo> info)
{
    if (!info)
        return {};
    UMExpandInfo &x = *info;
    QStringList units;
    for (const auto &unit : x.units)
        units << QString::asprintf("%d(%d)", unit.first, unit.second);
    QStringList lines;
    lines << QString::asprintf("NUMBER %d,%1d,", x.number, x.multiple ? 1 : 0) + units.join(QLatin1Char('.'));

    QStringList centers, directions;
    if (x.multiple) {
        // operator[] adds a default entry for a unit that has no centre, so building can grow the
        // caller's map.
        for (const auto &unit : x.units)
            centers << pointText(unit.first, x.centers[unit.first]);
        // Directions come from their own map, not from the units, so a unit without a direction
        // gets no text here.
        for (const auto &entry : x.directions)
            directions << pointText(entry.first, entry.second);
    } else {
        centers << pointText(x.number, x.centers[x.number]);
        directions << pointText(x.number, x.directions[x.number]);
    }
    lines << QStringLiteral("CENTER ") + centers.join(QLatin1Char(' '));
    lines << QStringLiteral("DIRECTION ") + directions.join(QLatin1Char(' '));

    QStringList margins;
    for (const auto &unit : x.units) {
        QStringList numbers;
        for (int v : x.margins[unit.first])
            numbers << QString::number(v);
        margins << QString::number(unit.first) + QLatin1Char('=') + numbers.join(QLatin1Char(','));
    }
    lines << QStringLiteral("MARGIN ") + margins.join(QLatin1Char(' '));

    QStringList marks;
    for (const auto &entry : x.markPoints) {
        QStringList points;
        for (const auto &p : entry.second)
            points << QString::asprintf("%d:%f,%f,%f", p.first, double(p.second[0]), double(p.second[1]),
                                        double(p.second[2]));
        // One entry reads "id=key:x,y,z$key:x,y,z"; '#' then separates the entries, which keeps
        // the three levels apart.
        marks << QString::number(entry.first) + QLatin1Char('=') + points.join(QLatin1Char('$'));
    }
    lines << QStringLiteral("MARKPOINT ") + marks.join(QLatin1Char('#'));
    return lines;
}

void parseUMExpandLines(std::shared_ptr<UMExpandInfo> info, const UMHeaderLines &lines)
{
    if (!info)
        return;
    bool found = false;
    QString value = valueOf(lines, "NUMBER", found);
    if (found)
        parseNumber(*info, value);
    value = valueOf(lines, "CENTER", found);
    if (found)
        parsePoints(value, info->centers);
    value = valueOf(lines, "DIRECTION", found);
    if (found)
        parsePoints(value, info->directions);
    value = valueOf(lines, "MARGIN", found);
    if (found) {
        // Margins are replaced as a whole, while centres and directions are merged by id. Without
        // the clear, the push_back below would append to the numbers already held for an id.
        info->margins.clear();
        for (const QString &item : value.split(QLatin1Char(' '))) {
            const QStringList parts = item.split(QLatin1Char('='));
            if (parts.size() < 2)
                continue;
            std::vector<int> &margin = info->margins[parts[0].toInt()];
            // An empty list stays empty rather than becoming (0).
            if (!parts[1].isEmpty())
                for (const QString &number : parts[1].split(QLatin1Char(',')))
                    margin.push_back(number.toInt());
        }
    }
    value = valueOf(lines, "MARKPOINT", found);
    if (found) {
        for (const QString &item : value.split(QLatin1Char('#'))) {
            const QStringList parts = item.split(QLatin1Char('='));
            if (parts.size() < 2)
                continue;
            std::map<int, Point3<float>> points;
            for (const QString &sub : parts[1].split(QLatin1Char('$'))) {
                const QStringList keyed = sub.split(QLatin1Char(':'));
                Point3<float> p;
                if (keyed.size() >= 2 && parsePoint(keyed[1], p))
                    points[keyed[0].toInt()] = p;
            }
            // Replaces the whole point set of this id; the sets of other ids stay.
            info->markPoints[parts[0].toInt()] = points;
        }
    }
}

} // namespace core
