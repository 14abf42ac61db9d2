/*
 * Rewrites a G-code template for one machine by replacing placeholder words with coordinates
 * computed from its record. fillTemplate derives the sums first and then replaces the words one
 * after the other in the same text, so a later replacement also sees what an earlier one inserted.
 * The two home code methods supply motion text and can be called on their own. The choice between
 * four-axis and five-axis wording rests on Axis being 5.
 */
#include "calibration/ZyAutoAlignParser.h"

namespace ZyCNC {

namespace {

bool fiveAxis(const ZyMachineData &r) { return r.Axis == 5; }

// Three decimals in the C locale whatever the application's locale.
QString coord(float value) { return QString::number(double(value), 'f', 3); }

const char kLiftZ[] = "G90 G53 G1 Z0 F1000\n";

} // namespace

class ZyAutoAlignParser::Imple
{
public:
    explicit Imple(ZyAutoAlignParser *o) : owner(o) {}
    ZyAutoAlignParser *owner;
};

ZyAutoAlignParser::ZyAutoAlignParser() : d(std::make_shared<Imple>(this)) {}

ZyAutoAlignParser::~ZyAutoAlignParser() = default;

QString ZyAutoAlignParser::getMoveHomeCode(std::shared_ptr<ZyMachineData> record) const
{
    // A null record falls back to the four-axis text. With five axes the order is Z, A, Y, X, B;
    // otherwise it is Z, Y, X, A.
    const bool five = record && fiveAxis(*record);
    QString text = QLatin1String(kLiftZ);
    if (five)
        text += QLatin1String("G90 G53 G1 A0 F1000\n");
    text += QLatin1String("G90 G53 G1 Y0 F1000\nG90 G53 G1 X0 F1000\n");
    text += five ? QLatin1String("G90 G53 G1 B0 F1000\n") : QLatin1String("G90 G53 G1 A0 F1000\n");
    return text;
}

QString ZyAutoAlignParser::getHomeCode(std::shared_ptr<ZyMachineData> record) const
{
    return record && fiveAxis(*record) ? QStringLiteral("G28.2 X0Y0Z0A0B0\n")
                                       : QStringLiteral("G28.2 X0Y0Z0A0\n");
}

QString ZyAutoAlignParser::fillTemplate(const QString &gcodeTemplate,
                                        std::shared_ptr<ZyMachineData> record) const
{
    if (!record)
        return QString();
    const ZyMachineData &r = *record;
    const bool five = fiveAxis(r);

    // Derived in single precision, as the record holds them.
    const float machineX = r.RingX + r.JigX;
    const float machineY = r.RingY + r.JigY;
    // Takes the tool's height difference back out of the jig height. With JigZ -70, algz -80 and
    // toolZ -60 this is -70 - (-20) = -50.
    const float machineZ = r.JigZ - (r.algz - r.toolZ);
    const float adjustX = r.RingX + r.algx;
    const float adjustY = r.RingY + r.algy;
    const float safeX = r.RingX + r.SafeX;
    const float safeY = r.RingY + r.SafeY;

    // The five-axis text ends with a newline but the other one does not, so there the text after
    // HOMESAFE in the template continues the last F1000 line.
    const QString safeHome =
        five ? QLatin1String(kLiftZ) + QLatin1String("G90 G53 G1 Y0 F1000\n") +
                   QStringLiteral("G90 G53 G1 X") + coord(safeX) + QStringLiteral("F1000\n")
             : QLatin1String(kLiftZ) + QStringLiteral("G90 G53 G1 X") + coord(safeX) +
                   QStringLiteral("F1000\n") + QStringLiteral("G90 G53 G1 Y") + coord(safeY) +
                   QStringLiteral("F1000");

    QString text = gcodeTemplate;
    // Found case-sensitively (HOMECODE in any case), replaced ignoring case except where said.
    auto put = [&text](const char *word, const QString &with, Qt::CaseSensitivity find,
                       Qt::CaseSensitivity replace) {
        // The two case modes differ on purpose of the call: a template with just "ringx" is left
        // alone, but once "RINGX" occurs, the lower-case spelling is replaced along with it.
        const QString w = QLatin1String(word);
        if (!text.contains(w, find))
            return false;
        text.replace(w, with, replace);
        return true;
    };
    auto word = [&put](const char *w, const QString &with) {
        return put(w, with, Qt::CaseSensitive, Qt::CaseInsensitive);
    };

    // HOMETWOCODE is looked at only when HOMECODE was found; in a template without HOMECODE it
    // stays as it is.
    if (put("HOMECODE", getMoveHomeCode(record), Qt::CaseInsensitive, Qt::CaseInsensitive))
        word("HOMETWOCODE", QLatin1String(kLiftZ));
    word("INVERTAXIS", five ? QStringLiteral("B180") : QStringLiteral("A180"));
    word("ZEROAXIS", five ? QStringLiteral("B0") : QStringLiteral("A0"));
    // Without a fifth axis the word is removed, so no B value reaches a machine that is not set up
    // for one.
    word("BZERO", five ? QStringLiteral("B0") : QString());
    word("ADJUSTX", QStringLiteral("X") + coord(adjustX));
    word("ADJUSTY", QStringLiteral("Y") + coord(adjustY));
    word("RINGX", QStringLiteral("X") + coord(r.RingX));
    word("RINGY", QStringLiteral("Y") + coord(r.RingY));
    word("RINGZ", QStringLiteral("Z") + coord(r.algz));
    word("MACHINEX", QStringLiteral("X") + coord(machineX));
    word("MACHINEY", QStringLiteral("Y") + coord(machineY));
    word("MACHINEZ", QStringLiteral("Z") + coord(machineZ));
    word("ADJUSTA", QStringLiteral("A") + coord(r.JigA));
    word("ADJUSTB", QStringLiteral("B") + coord(r.JigB));
    word("HOMESAFE", safeHome);
    put("TOOLZ", QStringLiteral("Z") + coord(r.toolZ), Qt::CaseSensitive, Qt::CaseSensitive);
    put("ADTOOLID", QStringLiteral("T") + QString::number(r.AdjustToolId), Qt::CaseSensitive,
        Qt::CaseSensitive);
    return text;
}

} // namespace ZyCNC
