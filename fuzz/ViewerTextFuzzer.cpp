// The viewer's own inputs: one byte picks its settings file (viewer_<name>.config, read into a
// light of finite values) or a panel's label text (painted on an image no larger than the panel
// bound), the rest is the file or the text.
#include "FuzzGuiApp.h"
#include "FuzzSupport.h"
#include "foundation/ProgramFolder.h"
#include "viewer/UImage.h"
#include "viewer/ViewerConfig.h"

#include <cmath>

namespace {

const QString &viewerFuzzFolder()
{
    static const QString folder = [] {
        zyfuzz::offscreenApplication("fuzz_viewer_text");
        const QString path = zyfuzz::quietFolder(QStringLiteral("viewer"));
        core::setProgramFolder(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    viewerFuzzFolder();
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] % 2 == 0) {
        zyfuzz::writeFile(ViewerConfigFilter::configPath(QStringLiteral("fuzz")), bytes);
        ViewerConfig config;
        ViewerConfigFilter::loadConfigFile(nullptr, QStringLiteral("fuzz"), config);
        for (float v : config.lightDir)
            zyfuzz::require(std::isfinite(v), "the light direction is finite");
        return 0;
    }
    core::UImage panel;
    panel.setText(QString(), QString::fromUtf8(bytes));
    panel.update();
    zyfuzz::require(panel.image().width() <= 8192 && panel.image().height() <= 8192, "a text panel is bounded");
    return 0;
}
