/*
 * Turns design types, type groups and design ids into what a user sees: a translated name, a
 * colour or a number text. Names and colours take two steps, first from the enum to a fixed key,
 * then from that key to the language or colour data; a value without a key stops at the first step
 * and gets a fallback. getDesignNumber() splits at id 32, with tooth ids going to TeethNotation
 * and larger ids through plain subtraction. The functions keep no state of their own and ask the
 * singletons afresh on each call.
 */
#include "dental/DesignTypeManager.h"
#include "appconfig/ColorParser.h"
#include "appconfig/LanguageLoader.h"
#include "dental/TeethNotation.h"
#include <QObject>

namespace design {

namespace {
constexpr quint64 kTeeth = 32;

// Index 0 is a filler so that keys[type] lines up with the enum values. The range test comes
// before the read, so PlaceHolderType (256) gives null instead of reading past the array.
const char *typeKey(int type)
{
    static const char *const keys[] = {
        nullptr,           "Type.Coping",       "Type.Crown",      "Type.CopingPontic",
        "Type.Bridge",     "Type.AnatCoping",   "Type.AnatPontic", "Type.CrownPontic",
        "Type.Inlay",      "Type.Onlay",        "Type.Veneer",     "Type.TempCrown",
        "Type.TempPontic", "Type.WaxupCrown",   "Type.WaxupAnatCoping",
        "Type.WaxupPontic", "Type.Template",
    };
    return type >= 1 && type <= 16 ? keys[type] : nullptr;
}

// Related types share one colour name. NoneType, TempCrown, TempPontic and PlaceHolderType have
// none and give null, which getDesignTypeColor() turns into grey.
const char *colorName(int type)
{
    switch (type) {
    case DesignTypeManager::Coping:
    case DesignTypeManager::Bridge:
        return "coping_type";
    case DesignTypeManager::Crown:
        return "crown_type";
    case DesignTypeManager::CopingPontic:
    case DesignTypeManager::AnatPontic:
    case DesignTypeManager::CrownPontic:
    case DesignTypeManager::WaxupPontic:
        return "miss_type";
    case DesignTypeManager::AnatCoping:
        return "anatomical_coping_type";
    case DesignTypeManager::Inlay:
    case DesignTypeManager::Onlay:
    case DesignTypeManager::Veneer:
        return "inlay_type";
    case DesignTypeManager::WaxupCrown:
    case DesignTypeManager::WaxupAnatCoping:
        return "waxup_type";
    case DesignTypeManager::Template:
        return "template_type";
    default:
        return nullptr;
    }
}

// Both operands are signed, so an id below 32 gives a negative number instead of wrapping to a
// huge one: 35 gives 3, and 5 gives -27.
QString bridgeNumber(quint64 designId)
{
    return QString::number(static_cast<qint64>(designId) - static_cast<qint64>(kTeeth));
}
} // namespace

QString DesignTypeManager::getDesignTypeName(EDesignType type)
{
    if (type == NoneType)
        return QObject::tr("Unknown");
    const char *key = typeKey(type);
    if (!key)
        return QString();
    return LanguageLoader::instance()->lang(QString::fromLatin1(key), QStringLiteral("Common"),
                                            QStringLiteral("NullValue"));
}

QString DesignTypeManager::getDesignTypeGroupName(EDesignTypeGroup group)
{
    static const char *const keys[] = {
        "OrderInfoImpl.GroupCopingCrown", "OrderInfoImpl.GroupMiss",
        "OrderInfoImpl.GroupInlayVeneers", "OrderInfoImpl.GroupWaxup",
        "OrderInfoImpl.GroupBridge", "OrderInfoImpl.GroupOther",
    };
    // Groups count from 1 and the array from 0, so GroupWaxup (4) reads keys[3]. This test keeps
    // the index within 0 to 5.
    if (group < GroupCopingCrown || group > GroupOther)
        return QString();
    return LanguageLoader::instance()->lang(QString::fromLatin1(keys[group - 1]),
                                            QStringLiteral("Orders"), QStringLiteral("NullValue"));
}

QString DesignTypeManager::getDesignName(EDesignType type, quint64 designId)
{
    // A bridge is always numbered by its bridge number, even for an id of a tooth.
    const QString number = type == Bridge
                               ? bridgeNumber(designId)
                               : TeethNotation::getInstance()->getToothNumber(designId, false);
    return getDesignTypeName(type) + QLatin1Char(' ') + number;
}

QString DesignTypeManager::getDesignNumber(quint64 designId)
{
    if (designId > kTeeth)
        return bridgeNumber(designId);
    return TeethNotation::getInstance()->getToothNumber(designId, false);
}

QString DesignTypeManager::getDesignNumber(quint64 designId, int notation)
{
    return getDesignNumber(designId, notation, true);
}

QString DesignTypeManager::getDesignNumber(quint64 designId, int notation, bool withShort)
{
    if (designId > kTeeth)
        return bridgeNumber(designId);
    return TeethNotation::getInstance()->getToothNumber(designId, notation, withShort);
}

core::Color4<float> DesignTypeManager::getDesignTypeColor(EDesignType type, bool diagram)
{
    const char *name = colorName(type);
    if (!name)
        return core::Color4<float>(160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f);
    // Crown looks up "diagram_crown_type" for a diagram and "crown_type" otherwise.
    const QString key = (diagram ? QStringLiteral("diagram_") : QString()) + QString::fromLatin1(name);
    return ColorParser::instance().findColor(key);
}

bool DesignTypeManager::isNoneType(EDesignType type)
{
    return type == NoneType;
}

bool DesignTypeManager::isBridgeType(EDesignType type)
{
    return type == Bridge;
}

bool DesignTypeManager::isInlayType(EDesignType type)
{
    return type == Inlay || type == Onlay || type == Veneer;
}

// Narrower than the "miss_type" colour group: WaxupPontic has that colour but returns false here.
bool DesignTypeManager::isMissType(EDesignType type)
{
    return type == CopingPontic || type == AnatPontic || type == CrownPontic;
}

bool DesignTypeManager::isPlaceHolderType(EDesignType type)
{
    return type == PlaceHolderType;
}

bool DesignTypeManager::isSingleType(EDesignType type)
{
    // Switches on int because 17 and 18 have no enumerator in EDesignType.
    switch (static_cast<int>(type)) {
    case Coping: case Crown: case AnatCoping: case Inlay: case Onlay: case Veneer: case 17: case 18:
        return true;
    default:
        return false;
    }
}

} // namespace design
