// The skin's files as a damaged or hostile skin leaves them: the colour, icon and render
// companions of a style sheet and the frame file UI.config, read and applied to buttons and a
// viewer. Input: one byte that picks the file, then its content.
#include "FuzzGuiApp.h"
#include "FuzzSupport.h"
#include "XMLParser.h"
#include "appconfig/ColorParser.h"
#include "appconfig/IconParser.h"
#include "appconfig/ProgramFolder.h"
#include "appconfig/RenderParser.h"
#include "viewer/IViewer.h"

#include <QToolButton>

namespace {

struct Skin
{
    Skin()
    {
        zyfuzz::offscreenApplication("fuzz_skin");
        folder = zyfuzz::quietFolder(QStringLiteral("skin"));
        qss = folder + QStringLiteral("/Resource/skins/dark/Dark.qss");
        zyfuzz::writeFile(qss, "QWidget {}");
        design::setProgramFolder(folder);
    }

    QString folder, qss;
};

// Every value of an attribute of the elements named tag, in document order.
QStringList attributeValues(const XMLBase& xml, const QString& tag, const QString& attribute)
{
    QStringList out;
    const QDomNodeList nodes = xml.getRootElement().elementsByTagName(tag);
    for (int i = 0; i < nodes.size() && i < 64; ++i)
        out << nodes.at(i).toElement().attribute(attribute);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Skin skin;
    if (size < 1)
        return 0;
    const QByteArray content(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QString dark = skin.folder + QStringLiteral("/Resource/skins/dark/");
    switch (data[0] % 4) {
    case 0: {
        zyfuzz::writeFile(dark + QStringLiteral("dark_color.config"), content);
        ColorParser& colors = ColorParser::instance();
        colors.setQssFileName(skin.qss);
        for (const QString& id : attributeValues(colors, QStringLiteral("item"), QStringLiteral("id"))) {
            const core::Color4<float> c = colors.findColor(id);
            for (int i = 0; i < 4; ++i)
                zyfuzz::require(c[i] >= 0.0f && c[i] <= 1.0f, "colour components stay in 0..1");
        }
        break;
    }
    case 1: {
        zyfuzz::writeFile(dark + QStringLiteral("dark_icon.config"), content);
        IconParser& icons = IconParser::instance();
        icons.setQssFileName(skin.qss);
        for (const QString& id : attributeValues(icons, QStringLiteral("button"), QStringLiteral("id"))) {
            QToolButton button;
            button.setObjectName(id);
            IconParser::loadIcon(&button);
        }
        break;
    }
    case 2: {
        zyfuzz::writeFile(dark + QStringLiteral("dark_render.config"), content);
        RenderParser& render = RenderParser::instance();
        render.setQssFileName(skin.qss);
        for (int type = RenderParser::RT_WORKSPACE; type <= RenderParser::RT_VIEWER; ++type) {
            core::IViewer viewer;
            render.useBackgroundInfo(static_cast<RenderParser::RenderType>(type), &viewer);
        }
        break;
    }
    default:
        zyfuzz::writeFile(skin.folder + QStringLiteral("/Resource/skins/default/UI.config"), content);
        design::XMLParser::resetInstance();
        design::XMLParser::instance();
        break;
    }
    return 0;
}
