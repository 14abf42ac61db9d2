// The settings file app.config as a damaged disk or a hostile copy leaves it: loaded (with its
// backup and restore steps), its skin bound and written back.
// Input: one byte that picks the product, then the file.
#include "FuzzSupport.h"
#include "appconfig/AppConfigParser.h"
#include "appconfig/ProgramFolder.h"

namespace {

// The program folder, which is also the home folder the settings look into.
const QString& settingsFolder()
{
    static const QString folder = [] {
        const QString path = zyfuzz::quietFolder(QStringLiteral("settings"));
        qputenv("HOME", path.toUtf8());
        design::setProgramFolder(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const design::ProductType kProducts[] = {1, 2, 7, 10};
    const QString& folder = settingsFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    zyfuzz::writeFile(folder + QStringLiteral("/app.config"), QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    {
        design::AppConfigParser parser;
        if (parser.loadData(kProducts[data[0] % 4], false, folder)) {
            parser.getSkinFileName();
            parser.getLanguage();
            parser.getCADOutputFormatString();
            parser.setAutoSaveCad(false);
            parser.save();
        }
    }
    QDir::setCurrent(folder);
    return 0;
}
