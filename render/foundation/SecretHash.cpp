/*
 * Turns an access code into a text record and later checks a code against such a record.
 * hashSecret and verifySecret derive their key through pbkdf2Sha256 with the same output length,
 * and parse is the one gate through which verifySecret and isSecretRecord read a record. Iteration
 * count and salt travel inside the record, so records made with different counts can be verified
 * side by side.
 */
#include "foundation/SecretHash.h"

#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace core {

namespace {

const char kScheme[] = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds a stored record may name; outside them it is malformed.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

struct Record
{
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QByteArray &text, Record &record)
{
    // Base64 text has no '$', so the separator cannot occur inside a field. Empty text splits into
    // one part and fails the count.
    const QList<QByteArray> parts = text.split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    record.iterations = parts[1].toInt(&ok);
    if (!ok || record.iterations < kMinIterations || record.iterations > kMaxIterations)
        return false;
    record.salt = QByteArray::fromBase64(parts[2]);
    record.hash = QByteArray::fromBase64(parts[3]);
    // Salts from 8 bytes up are accepted, although hashSecret writes 16.
    return record.salt.size() >= 8 && record.hash.size() == kHashBytes;
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              quint64(length));
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered without an early exit, so the position of the first differing byte
    // does not show in the run time.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray hashSecret(const QString &code, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    // The generator fills whole quint32 words, so kSaltBytes must stay a multiple of 4: 16 bytes
    // are four words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    const QByteArray hash = pbkdf2Sha256(code.toUtf8(), salt, iterations, kHashBytes);
    return QByteArray(kScheme) + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$' + hash.toBase64();
}

bool isSecretRecord(const QByteArray &text)
{
    Record record;
    return parse(text, record);
}

bool verifySecret(const QString &code, const QByteArray &text)
{
    Record record;
    if (!parse(text, record))
        return false;
    return constantTimeEquals(pbkdf2Sha256(code.toUtf8(), record.salt, record.iterations, kHashBytes), record.hash);
}

} // namespace core
