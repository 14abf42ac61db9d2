/*
 * Locates and reads the file that accompanies a style sheet, and clamps colour values read from
 * it. A subclass either binds a style sheet, which reads the file at once, or names a file and has
 * it read on demand. Both ways set the same loaded flag.
 */
#include "appconfig/SkinFileParser.h"
#include <cmath>
#include <QDir>
#include <QFileInfo>

SkinFileParser::SkinFileParser() = default;
SkinFileParser::~SkinFileParser() = default;

QString SkinFileParser::companionFile(const QString &qssPath, const QString &suffix)
{
    const QFileInfo info(qssPath);
    // Lower-casing comes first so that "Dark.QSS" also loses its ending: with "_icon.config" it
    // gives "dark_icon.config".
    const QString name = info.fileName().toLower().remove(QStringLiteral(".qss"));
    return QDir::toNativeSeparators(info.absolutePath() + QDir::separator() + name + suffix);
}

bool SkinFileParser::bindQss(const QString &qssPath, const QString &suffix)
{
    const QString file = companionFile(qssPath, suffix);
    if (!QFileInfo(file).isFile())
        return false;
    setFileName(file);
    readFile();
    m_loaded = true;
    return true;
}

bool SkinFileParser::readPendingFile(const char *who)
{
    if (m_loaded || getFileName().isEmpty())
        return false;
    if (!QFileInfo::exists(getFileName())) {
        qDebug("%s error, FileName : %s .", who, getFileName().toLocal8Bit().constData());
        return false;
    }
    readFile();
    m_loaded = true;
    return true;
}

int SkinFileParser::colorByte(const QString &text)
{
    bool ok = false;
    // Parsed as 64 bits so that "4294967296" clamps to 255 instead of failing as an int and
    // reading as 0.
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok ? int(qBound<qlonglong>(0, value, 255)) : 0;
}

float SkinFileParser::colorFraction(float value)
{
    return std::isnan(value) ? 0.0f : qBound(0.0f, value, 1.0f);
}
