#include "Parser.h"
#include <QSaveFile>
#include <QTextStream>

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
    if (m_root.isNull())
        return 0;
    bool ok = false;
    const int version = m_root.attribute(QStringLiteral("version")).toInt(&ok);
    return ok ? version : 0;
}

bool Parser::isVersionAccepted() const
{
    const int version = fileVersion();
    return version == m_acceptedVersion || version == 0;
}

bool Parser::saveDocumentAtomically()
{
    if (m_fileName.isEmpty())
        return true;
    if (m_document.isNull()) {
        qWarning("XMLBase::saveFile : QDomDocument is null.");
        return false;
    }
    QSaveFile file(m_fileName);
    if (file.open(QIODevice::WriteOnly)) {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        m_document.save(out, 4);
        out.flush();
        if (file.commit())
            return true;
    }
    qDebug("Create file error");
    return false;
}
