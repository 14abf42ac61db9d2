#pragma once
#include "appconfig/ConfigExport.h"
#include "appconfig/Parser.h"
#include <QDomElement>
#include <QString>
#include <vector>

// Base of the list-shaped files of the template folder: a root with a version, one List with a
// DefaultItemID, and Object items named by ItemID. The file is read once per object.
class ZY3D_CONFIG_EXPORT ConfigParserBase : public Parser
{
public:
    ConfigParserBase();
    ConfigParserBase(const ConfigParserBase &other);
    ConfigParserBase(ConfigParserBase &&other) noexcept;
    ConfigParserBase &operator=(const ConfigParserBase &other);
    ConfigParserBase &operator=(ConfigParserBase &&other) noexcept;
    ~ConfigParserBase() override;

    bool load() override;
    bool save() override;

    bool getListElement(QDomElement &out) const;
    void getObjectList(std::vector<QDomElement> &out) const;
    bool getItem(const QString &id, QDomElement &out) const;
    bool getDefaultItemID(QString &id) const;
    bool getDefaultItem(QDomElement &out) const;

    // <resource folder>template/<file name>, native separators.
    QString configFilePath() const;

protected:
    QString m_configFileName;
    bool m_loaded = false;
};
