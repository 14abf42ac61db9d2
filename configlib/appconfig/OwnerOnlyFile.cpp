/*
 * Writes through QSaveFile, so a failure before commit discards the temporary file and leaves the
 * target as it was.
 */
#include "appconfig/OwnerOnlyFile.h"

#include <QSaveFile>

namespace design {

bool writeOwnerOnly(const QString &target, const QByteArray &bytes)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly)
        || out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace design
