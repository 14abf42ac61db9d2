#pragma once
// Upload names come from the network: "folder/file" (or with a backslash). They become paths only
// through these checks, so nothing is ever read, written or removed outside the cache folder.
#include "NcInboxGlobal.h"

#include <QtCore/QString>

namespace Zy3d {
namespace net {

class NCINBOX_EXPORT UploadName
{
public:
    // The name with every backslash turned into a slash, as it is reported.
    static QString normalized(const QString& name);

    // Exactly one folder part and one file part, both plain; false with a reason otherwise.
    static bool split(const QString& name, QString* folder, QString* file, QString* why = nullptr);

    // A single path component: not empty, not "." or "..", no separator, no control character,
    // valid UTF-16 that the file-name encoding keeps as it is.
    static bool isPlainPart(const QString& part);

    // Absolute path of the plain parts below cacheDir, or empty when the result would lie
    // outside it or pass through a symbolic link that already exists there.
    static QString pathInside(const QString& cacheDir, const QStringList& parts);
};

}  // namespace net
}  // namespace Zy3d
