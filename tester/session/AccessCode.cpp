#include "AccessCode.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>

namespace tester {

namespace {

const char kScheme[] = "pbkdf2-sha256";
const char kSettingKey[] = "Service/AccessCodeHash";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds a stored record may name; outside them it is malformed.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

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
    QByteArray out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    for (quint32 block = 1; out.size() < length; ++block) {
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        out += t;
    }
    return out.left(length);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray hashAccessCode(const QString &code, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    const QByteArray hash = pbkdf2Sha256(code.toUtf8(), salt, iterations, kHashBytes);
    return QByteArray(kScheme) + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$' + hash.toBase64();
}

bool verifyAccessCode(const QString &code, const QByteArray &record)
{
    const QList<QByteArray> parts = record.split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray hash = QByteArray::fromBase64(parts[3]);
    if (salt.size() < 8 || hash.size() != kHashBytes)
        return false;
    return constantTimeEquals(pbkdf2Sha256(code.toUtf8(), salt, iterations, kHashBytes), hash);
}

QByteArray storedAccessCodeHash(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return QByteArray();
    QSettings settings(file, QSettings::IniFormat);
    const QVariant v = settings.value(QLatin1String(kSettingKey));
    return v.type() == QVariant::String ? v.toString().toLatin1() : QByteArray();
}

bool storeAccessCodeHash(const QString &file, const QByteArray &record)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QLatin1String(kSettingKey), QString::fromLatin1(record));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace tester
