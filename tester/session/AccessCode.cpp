/*
 * Keeps the service code as a hashed record in an INI file and checks typed codes against it.
 * Hashing and comparison are handed to the core functions; added here are the four-digit rule, the
 * iteration limit and the file access. A stored record is read back without any check of its form,
 * which is left to verifyAccessCode.
 */
#include "AccessCode.h"

#include "foundation/SecretHash.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSettings>

namespace tester {

namespace {

const char kSettingKey[] = "Service/AccessCodeHash";

} // namespace

QString accessCodeFile(const QString &storeFolder) { return QDir(storeFolder).filePath(QStringLiteral("tester.ini")); }

bool isValidAccessCode(const QString &code)
{
    if (code.size() != 4)
        return false;
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    return core::pbkdf2Sha256(password, salt, iterations, length);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b) { return core::constantTimeEquals(a, b); }

QByteArray hashAccessCode(const QString &code, int iterations) { return core::hashSecret(code, iterations); }

bool verifyAccessCode(const QString &code, const QByteArray &record)
{
    // A record splits into four parts with the count at index 1: 20000 goes on to the hashing,
    // 20001 is refused before any hashing time is spent.
    const QList<QByteArray> parts = record.split('$');
    bool ok = false;
    const int iterations = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
    if (ok && iterations > kMaxAccessCodeIterations) {
        qWarning("tester.ini: the access code record asks for %d iterations, more than %d: taken as damaged",
                 iterations, kMaxAccessCodeIterations);
        return false;
    }
    return core::verifySecret(code, record);
}

QByteArray storedAccessCodeHash(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return QByteArray();
    QSettings settings(file, QSettings::IniFormat);
    const QVariant v = settings.value(QLatin1String(kSettingKey));
    // An unquoted value with commas comes back from QSettings as a list, and an absent key as an
    // invalid variant; both become an empty record.
    return v.type() == QVariant::String ? v.toString().toLatin1() : QByteArray();
}

bool storeAccessCodeHash(const QString &file, const QByteArray &record)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QLatin1String(kSettingKey), QString::fromLatin1(record));
    // setValue changes only memory; sync writes the file, so the status read next covers the write
    // too.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace tester
