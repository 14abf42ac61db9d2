/*
 * Adds a version check to XMLBase: fileVersion passes the loaded root to versionOf, and
 * isVersionAccepted compares the result with the accepted version.
 */
#include "Parser.h"

Parser::Parser() = default;

Parser::Parser(const QString &fileName) : XMLBase(fileName) {}

Parser::Parser(const Parser &other) = default;

Parser &Parser::operator=(const Parser &other) = default;

Parser::~Parser() = default;

int Parser::acceptedVersion() const
{
    return m_acceptedVersion;
}

void Parser::setAcceptedVersion(int version)
{
    m_acceptedVersion = version;
}

int Parser::fileVersion() const
{
    return versionOf(m_root);
}

int Parser::versionOf(const QDomElement &root)
{
    if (root.isNull())
        return 0;
    bool ok = false;
    const int version = root.attribute(QStringLiteral("version")).toInt(&ok);
    return ok ? version : 0;
}

bool Parser::isVersionAccepted() const
{
    const int version = fileVersion();
    // A null root and version="abc" also read as 0 and pass, so true does not prove that a file
    // was loaded.
    return version == m_acceptedVersion || version == 0;
}
