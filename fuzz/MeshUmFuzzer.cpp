// The .um mesh file, read with its extra header lines, saved and read again: a save that succeeds
// must read back with the same arrays. The extra lines settle after one reading (a single unit
// without a list reads as its own, numbers are written at six decimals): from the second save on,
// saving what was read gives the same bytes.
#include "FuzzSupport.h"
#include "mesh/Mesh.h"
#include "mesh/UMFile.h"

namespace {

// Reads path and saves what it read as out; the saved bytes, or empty when either is refused.
QByteArray readAndSave(const QString &path, const QString &out, bool mustRead)
{
    core::Mesh mesh;
    auto info = std::make_shared<core::UMExpandInfo>();
    const int read = core::LoadUM(path.toUtf8().constData(), &mesh, info);
    zyfuzz::require(read == 0 || !mustRead, "a saved .um file reads back");
    if (read != 0 || core::SaveUM(out.toUtf8().constData(), &mesh, info) != 0)
        return QByteArray();
    QFile file(out);
    zyfuzz::require(file.open(QIODevice::ReadOnly), "a saved .um file is there");
    return file.readAll();
}

// The arrays behind the header.
QByteArray arraysOf(const QByteArray &file)
{
    const QByteArray key = "\nHEADER_INFO_SIZE_BYTE ";
    const int at = file.indexOf(key);
    zyfuzz::require(at >= 0, "a saved .um file names its header size");
    return file.mid(file.mid(at + key.size(), 15).trimmed().toInt());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString folder = [] {
        const QString path = zyfuzz::quietFolder(QStringLiteral("um"));
        QDir().mkpath(path + QStringLiteral("/first"));
        QDir().mkpath(path + QStringLiteral("/second"));
        core::setUMDateSource([] { return QDate(2024, 3, 7); });
        return path;
    }();
    const QString input = folder + QStringLiteral("/input.um");
    const QString first = folder + QStringLiteral("/first/out.um");
    const QString second = folder + QStringLiteral("/second/out.um");
    QFile::remove(first);
    QFile::remove(second);
    zyfuzz::writeFile(input, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    const QByteArray saved = readAndSave(input, first, false);
    if (saved.isEmpty())
        return 0;
    const QByteArray again = readAndSave(first, second, true);
    zyfuzz::require(!again.isEmpty() && arraysOf(again) == arraysOf(saved), "a saved .um file reads back to the same arrays");
    zyfuzz::require(readAndSave(second, first, true) == again, "a saved .um file reads back to the same data");
    return 0;
}
