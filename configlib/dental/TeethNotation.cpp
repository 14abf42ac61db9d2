/*
 * Keeps a table of tooth numbering notations read from an XML configuration and answers questions
 * about teeth by id 1 to 32. load() replaces the table and picks the current notation, and the
 * lookups that take no notation argument read that selection. Until a load succeeds the table is
 * empty, so the label lookups return an empty string and the index lookups return -1. The jaw,
 * type and neighbour functions are plain arithmetic on the id and work without any loaded data.
 */
#include "dental/TeethNotation.h"
#include "appconfig/LanguageLoader.h"
#include <algorithm>

namespace design {

TeethNotation *TeethNotation::p_instance_ = nullptr;

TeethNotation::TeethNotation()
{
    m_configFileName = QStringLiteral("Notation.config");
    m_acceptedVersion = 1;
}

TeethNotation::~TeethNotation() = default;

TeethNotation *TeethNotation::getInstance()
{
    // Built on the first call and then shared. The destructor is private, so callers cannot delete
    // the object, and they still have to call load() before labels are available.
    if (!p_instance_)
        p_instance_ = new TeethNotation;
    return p_instance_;
}

void TeethNotation::clear()
{
    m_notations.clear();
}

bool TeethNotation::load()
{
    // Both early exits come before clear(), so a failed load leaves the earlier table and
    // selection as they were.
    if (!ConfigParserBase::load() || m_root.isNull())
        return false;
    QDomElement list;
    if (!getListElement(list)) {
        qDebug("%s : no List element.", m_configFileName.toUtf8().constData());
        return false;
    }
    // A missing or non-numeric Default converts to 0, which is then replaced by notation 1. The
    // value is not compared with the ids read below, so current() can still find nothing.
    m_notationType = list.attribute(QStringLiteral("Default")).toInt();
    if (m_notationType == 0)
        m_notationType = 1;
    // Destroys the old NotationData objects, so a pointer obtained from current() or
    // getNotationList() must not be kept across a reload.
    clear();
    const QString notationTag = QStringLiteral("Notation");
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != notationTag)
            continue;
        auto data = std::make_unique<NotationData>();
        data->id = e.attribute(QStringLiteral("ID")).toInt();
        data->shortText = e.attribute(QStringLiteral("Short"));
        data->name = e.attribute(QStringLiteral("Name"));
        // Notation 1 keeps the name written in the configuration, while the others use theirs as
        // the tail of a language key: a Name of "X" is looked up as "Tooth.X".
        if (data->id != 1)
            data->name = LanguageLoader::instance()->lang(QStringLiteral("Tooth.") + data->name,
                                                          QStringLiteral("Project"),
                                                          QStringLiteral("NullValue"));
        // The teeth start at the first Tooth; a notation holds 32, further elements are ignored.
        int n = 0;
        // Position decides the tooth id, not an attribute: the first element fills slot 0, which
        // is tooth 1. After that first Tooth the walk takes the next sibling of any tag, so a
        // different element in between would use up a slot. Slots that are not reached keep an
        // empty label and index 0.
        for (QDomElement t = e.firstChildElement(QStringLiteral("Tooth"));
             !t.isNull() && n < NotationData::kTeeth; t = t.nextSiblingElement(), ++n) {
            data->labels[n] = t.attribute(QStringLiteral("ID"));
            data->indexes[n] = t.attribute(QStringLiteral("Index")).toInt();
        }
        const int id = data->id;
        m_notations.emplace(id, std::move(data)); // the first notation of an id stays
    }
    return true;
}

const TeethNotation::NotationMap &TeethNotation::getNotationList() const
{
    return m_notations;
}

int TeethNotation::getNotationType() const
{
    return m_notationType;
}

void TeethNotation::setNotationType(int notation)
{
    m_notationType = notation;
}

const NotationData *TeethNotation::current() const
{
    const auto it = m_notations.find(m_notationType);
    return it == m_notations.end() ? nullptr : it->second.get();
}

QString TeethNotation::getNotationName(int notation) const
{
    const auto it = m_notations.find(notation);
    if (it == m_notations.end())
        return QString();
    // Qt's asprintf reads %s as UTF-8, hence toUtf8() and not a local encoding.
    return QString::asprintf("%s(%s)", it->second->name.toUtf8().constData(),
                             it->second->shortText.toUtf8().constData());
}

QString TeethNotation::getToothNumber(quint64 tooth, int notation, bool withShort) const
{
    const auto it = m_notations.find(notation);
    // The id is unsigned, so a negative number passed by a caller wraps to a huge value and is
    // caught by the upper bound. The check must precede labels[tooth - 1], as tooth 0 would wrap
    // too.
    if (tooth == 0 || tooth > NotationData::kTeeth || it == m_notations.end())
        return QString();
    const NotationData &data = *it->second;
    return (withShort ? data.shortText : QString()) + data.labels[tooth - 1];
}

QString TeethNotation::getToothNumber(quint64 tooth, bool withShort) const
{
    return getToothNumber(tooth, m_notationType, withShort);
}

int TeethNotation::getToothId(quint64 index) const
{
    const NotationData *data = current();
    if (!data)
        return -1;
    // Reverse of getToothIndex(): a linear scan of the current notation that returns slot plus
    // one. If two teeth share an index, the lower id wins.
    for (int n = 0; n < NotationData::kTeeth; ++n) {
        // Comparing as signed lets a negative index work: -1 passed as quint64 converts back to -1
        // and matches a stored -1.
        if (static_cast<qint64>(data->indexes[n]) == static_cast<qint64>(index))
            return n + 1;
    }
    return -1;
}

int TeethNotation::getToothIndex(quint64 tooth) const
{
    const NotationData *data = current();
    if (!data || tooth == 0 || tooth > NotationData::kTeeth)
        return -1;
    return data->indexes[tooth - 1];
}

TeethNotation::JawType TeethNotation::checkToothJawType(quint64 tooth)
{
    if (tooth > 32)
        return NoJaw;
    return tooth <= 16 ? UpperJaw : LowerJaw;
}

TeethNotation::ToothType TeethNotation::getToothType(quint64 tooth)
{
    // The ids mirror within an arch (t and 17 - t, or t and 49 - t) and between arches (t and 33 -
    // t), so each group is closed under both: 8, 9, 24 and 25 belong together.
    switch (tooth) {
    case 8: case 9: case 24: case 25:
        return CentralIncisor;
    case 7: case 10: case 23: case 26:
        return LateralIncisor;
    case 6: case 11: case 22: case 27:
        return Canine;
    case 4: case 5: case 12: case 13: case 20: case 21: case 28: case 29:
        return Premolar;
    default:
        return Molar;
    }
}

// Mirrors a tooth to the other side of the same arch. The two ids of a pair add up to 17 in the
// upper arch and 49 in the lower, so 3 gives 14 and 20 gives 29.
int TeethNotation::getPairNumber(int tooth)
{
    if (tooth >= 1 && tooth <= 16)
        return 17 - tooth;
    if (tooth >= 17 && tooth <= 32)
        return 49 - tooth;
    return -1;
}

int TeethNotation::getOppositeNumber(int tooth)
{
    // Facing teeth add up to 33: 1 faces 32 and 16 faces 17. Applying it twice returns the
    // original id.
    return tooth >= 1 && tooth <= 32 ? 33 - tooth : -1;
}

void TeethNotation::getAdjacentNumber(int tooth, int &first, int &second)
{
    first = second = -1;
    if (tooth < 1 || tooth > 32)
        return;
    // The arch ends need their own cases, since 16 and 17 are consecutive ids in different arches.
    // An end tooth reports its only neighbour in first and leaves second at -1; elsewhere first is
    // the higher id, so 5 gives 6 and 4.
    switch (tooth) {
    case 1: first = 2; return;
    case 16: first = 15; return;
    case 17: first = 18; return;
    case 32: first = 31; return;
    default:
        first = tooth + 1;
        second = tooth - 1;
    }
}

void TeethNotation::getBridgeAdjacentNumber(int firstTooth, int lastTooth, int &first, int &second)
{
    first = second = -1;
    // A single tooth takes the order of getAdjacentNumber(), higher id first, whereas a real span
    // below reports the lower neighbour first.
    if (firstTooth == lastTooth) {
        getAdjacentNumber(firstTooth, first, second);
        return;
    }
    const int low = std::min(firstTooth, lastTooth);
    const int high = std::max(firstTooth, lastTooth);
    const bool upper = low >= 1 && high <= 16;
    const bool lower = low >= 17 && high <= 32;
    // Both ends must lie in one arch; a span such as 14 to 18 leaves both results at -1.
    if (!upper && !lower)
        return;
    // The ids may come in either order: 5 and 3 give first 2 and second 6. A span touching an arch
    // end has no neighbour there, so 1 to 3 gives -1 and 4, and 14 to 16 gives 13 and -1.
    if ((low >= 2 && low <= 16) || (low >= 18 && low <= 32))
        first = low - 1;
    if ((high >= 1 && high <= 15) || (high >= 17 && high <= 31))
        second = high + 1;
}

} // namespace design
