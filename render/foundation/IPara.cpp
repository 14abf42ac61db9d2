/*
 * Keeps named values in a map from lower-cased key to shared cell; every access lowers its key
 * first, which is what makes lookups ignore case. Copying the object copies the pointers, so both
 * objects share cells until one of them replaces a key with addPara, whereas copyPara clones each
 * cell.
 */
#include "foundation/IPara.h"
#include <QDebug>

namespace {
const QString &reservedKey()
{
    // Lower-cased like the map's keys, so the two can be compared directly; isReservedKey
    // therefore expects a key that is already lowered.
    static const QString key = QStringLiteral("__Mutex__").toLower();
    return key;
}
} // namespace

IPara::IPara() = default;

IPara::IPara(const IPara &other) : m_entries(other.m_entries), m_throw(other.m_throw) {}

IPara &IPara::operator=(const IPara &other)
{
    if (this != &other) {
        // Takes over the whole map, the reserved entry included, unlike copyPara.
        m_entries = other.m_entries;
        m_throw = other.m_throw;
    }
    return *this;
}

IPara::~IPara() = default;

bool IPara::isReservedKey(const QString &lowerKey)
{
    return lowerKey == reservedKey();
}

void IPara::addPara(const QString &key, const QVariant &value)
{
    m_entries[key.toLower()] = std::make_shared<UserData>(value);
}

void IPara::addPara(const QString &key, const std::shared_ptr<UserData> &data)
{
    m_entries[key.toLower()] = data;
}

bool IPara::exist(const QString &key) const
{
    return m_entries.find(key.toLower()) != m_entries.end();
}

// Null means either a missing key or a key stored with an empty pointer; value() calls exist() to
// tell them apart, and only the missing key throws.
const UserData *IPara::findCell(const QString &key) const
{
    auto it = m_entries.find(key.toLower());
    return it == m_entries.end() ? nullptr : it->second.get();
}

QVariant IPara::value(const QString &key) const
{
    const UserData *cell = findCell(key);
    if (cell)
        return cell->value;
    if (m_throw && !exist(key))
        throw 2;
    return QVariant(QString(""));
}

// This and the two numeric readers ignore the throw flag: without a cell they give false or 0.
bool IPara::valueBool(const QString &key) const
{
    const UserData *cell = findCell(key);
    return cell ? cell->value.toBool() : false;
}

int IPara::valueInt(const QString &key) const
{
    const UserData *cell = findCell(key);
    return cell ? cell->value.toInt() : 0;
}

float IPara::valueFloat(const QString &key) const
{
    const UserData *cell = findCell(key);
    return cell ? cell->value.toFloat() : 0.0f;
}

std::shared_ptr<UserData> IPara::valueData(const QString &key) const
{
    auto it = m_entries.find(key.toLower());
    if (it != m_entries.end())
        return it->second;
    if (m_throw)
        throw 2;
    return {};
}

void IPara::removePara(const QString &key)
{
    const QString lower = key.toLower();
    if (!isReservedKey(lower))
        m_entries.erase(lower);
}

void IPara::clearPara()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (isReservedKey(it->first))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

void IPara::copyPara(IPara &source, bool clearFirst)
{
    if (clearFirst)
        clearPara();
    for (const auto &entry : source.m_entries) {
        // An empty pointer has nothing to clone, so an entry of that name already in the target
        // survives.
        if (isReservedKey(entry.first) || !entry.second)
            continue;
        addPara(entry.first, entry.second->clone());
    }
}

void IPara::print() const
{
    for (const auto &entry : m_entries) {
        if (isReservedKey(entry.first))
            continue;
        const QString text = entry.second ? entry.second->value.toString() : QString();
        qDebug("%s = %s", entry.first.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
}

const IPara::ParaMap &IPara::getParaList() const
{
    // The live map, reserved entry included, so later changes show through the reference.
    return m_entries;
}

void IPara::setThrow(bool enable)
{
    m_throw = enable;
}
