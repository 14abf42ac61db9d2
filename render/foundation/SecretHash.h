#pragma once
// Access codes kept only as salted PBKDF2-SHA256 hashes and compared in constant time. A record
// reads "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>".
#include "foundation/RenderExport.h"
#include <QByteArray>
#include <QString>

namespace core {

// A record of the code's UTF-8 bytes with a fresh random salt.
ZY_RENDER_EXPORT QByteArray hashSecret(const QString &code, int iterations = 100000);
// False for a malformed record, and for any code when the record is empty.
ZY_RENDER_EXPORT bool verifySecret(const QString &code, const QByteArray &record);
// Whether the record is one verifySecret can match at all.
ZY_RENDER_EXPORT bool isSecretRecord(const QByteArray &record);

// Equal lengths and bytes, in time that depends on the length only.
ZY_RENDER_EXPORT bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

ZY_RENDER_EXPORT QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                         int length);

} // namespace core
