#pragma once
// The service access code that unlocks the plain-image page: stored only as a salted PBKDF2-SHA256
// hash, set at installation ("Bk_TESTER --set-access-code"), compared in constant time. There is no
// built-in code: without a stored hash nothing unlocks.

#include <QByteArray>
#include <QString>

namespace tester {

// "Service/AccessCodeHash" in tester.ini of the suite's INI store folder.
QString accessCodeFile(const QString &storeFolder);

// Four digits, as the service code has always been.
bool isValidAccessCode(const QString &code);

// The code is checked on the GUI thread as it is typed: a record may ask for at most this many
// iterations (about 16 ms per 10000 on a loaded 8-core machine); one that asks for more is damaged.
constexpr int kMaxAccessCodeIterations = 20000;

// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>" with a fresh random salt.
QByteArray hashAccessCode(const QString &code, int iterations = kMaxAccessCodeIterations);
// False for a malformed record, one beyond kMaxAccessCodeIterations, and for any code when the
// record is empty.
bool verifyAccessCode(const QString &code, const QByteArray &record);

// Reads and writes the record; the write replaces the file whole.
QByteArray storedAccessCodeHash(const QString &file);
bool storeAccessCodeHash(const QString &file, const QByteArray &record);

// Equal lengths and bytes, in time that depends on the length only.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

} // namespace tester
