/*
 * Reads a versioned XML file from the template folder and looks up the items in its list. The file
 * name has to be set before load(), and load() has to succeed before the lookups are of use. The
 * lookups go through getListElement(), so without a root they find nothing. The elements they hand
 * out are handles into the document itself, so a change made through one is what save() writes.
 */
#include "dental/ConfigParserBase.h"
#include "appconfig/AppConfigParser.h"
#include <QDir>

namespace {
const QString kList = QStringLiteral("List");
const QString kObject = QStringLiteral("Object");
const QString kItemId = QStringLiteral("ItemID");
} // namespace

ConfigParserBase::ConfigParserBase() = default;
ConfigParserBase::ConfigParserBase(const ConfigParserBase &other) = default;
ConfigParserBase::ConfigParserBase(ConfigParserBase &&other) noexcept = default;
ConfigParserBase &ConfigParserBase::operator=(const ConfigParserBase &other) = default;
ConfigParserBase &ConfigParserBase::operator=(ConfigParserBase &&other) noexcept = default;
ConfigParserBase::~ConfigParserBase() = default;

QString ConfigParserBase::configFilePath() const
{
    const QString resource = design::AppConfigParser::getInstance()->getResourcePath();
    return QDir::toNativeSeparators(resource + QStringLiteral("template") + QDir::separator()
                                    + m_configFileName);
}

bool ConfigParserBase::load()
{
    // The flag is set at the very end, so a failed load is tried again at the next call.
    if (m_loaded)
        return true;
    if (!setFileName(configFilePath())) {
        qDebug("%s : file not found.", m_configFileName.toUtf8().constData());
        return false;
    }
    readFile();
    if (m_root.isNull())
        return false;
    const int version = versionOf(m_root);
    // Version 0 passes whatever version is accepted: with 3 accepted, 0 and 3 load and 2 is
    // refused.
    if (version != 0 && version != m_acceptedVersion) {
        qDebug("%s : version error.", m_configFileName.toUtf8().constData());
        return false;
    }
    m_loaded = true;
    return true;
}

bool ConfigParserBase::save()
{
    saveFile();
    return true;
}

bool ConfigParserBase::getListElement(QDomElement &out) const
{
    out = m_root.isNull() ? QDomElement() : m_root.firstChildElement(kList);
    return !out.isNull();
}

void ConfigParserBase::getObjectList(std::vector<QDomElement> &out) const
{
    out.clear();
    QDomElement list;
    if (!getListElement(list))
        return;
    for (QDomElement e = list.firstChildElement(kObject); !e.isNull();
         e = e.nextSiblingElement(kObject))
        out.push_back(e);
}

// The first Object with the id wins when ids repeat; out is untouched when none matches.
bool ConfigParserBase::getItem(const QString &id, QDomElement &out) const
{
    QDomElement list;
    if (!getListElement(list))
        return false;
    for (QDomElement e = list.firstChildElement(kObject); !e.isNull();
         e = e.nextSiblingElement(kObject)) {
        if (e.attribute(kItemId) == id) {
            out = e;
            return true;
        }
    }
    return false;
}

bool ConfigParserBase::getDefaultItemID(QString &id) const
{
    id.clear();
    QDomElement list;
    if (!getListElement(list))
        return false;
    id = list.attribute(QStringLiteral("DefaultItemID"));
    // A missing DefaultItemID reads as an empty string and so counts as no default.
    return !id.isEmpty();
}

bool ConfigParserBase::getDefaultItem(QDomElement &out) const
{
    QString id;
    return getDefaultItemID(id) && getItem(id, out);
}
