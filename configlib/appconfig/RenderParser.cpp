/*
 * Reads the background and panel settings of each known view kind from the skin's XML file and
 * applies them to a viewer. instance and setQssFileName both lead to readKinds, which fills one
 * Background record per kind in the shared Impl. useBackgroundInfo works from those records alone
 * and does not touch the file. Records are updated in place, so whatever a newly read file does
 * not set can keep its earlier value.
 */
#include "appconfig/RenderParser.h"
#include "appconfig/ProgramFolder.h"
#include "mesh/ViewerSetting.h"
#include "viewer/IViewer.h"
#include <QDir>
#include <QMap>
#include <QStringList>
#include <map>

struct RenderParser::Impl
{
    // Drives the reading: readKinds walks this map, so a new RenderType without a name here keeps
    // its default record whatever the file says.
    QMap<QString, int> kinds{{QStringLiteral("workspace"), RT_WORKSPACE},
                             {QStringLiteral("workspace_jaw"), RT_WORKSPACE_JAW},
                             {QStringLiteral("ordersmanagerui"), RT_ORDERSMANAGERUI},
                             {QStringLiteral("orders_new"), RT_ORDERS_NEW},
                             {QStringLiteral("orders_prev"), RT_ORDERS_PREV},
                             {QStringLiteral("tooth_diagram"), RT_TOOTH_DIAGRAM},
                             {QStringLiteral("filedialog_prev"), RT_FILEDIALOG_PREV},
                             {QStringLiteral("margin_edit"), RT_MARGIN_EDIT},
                             {QStringLiteral("section_line"), RT_SECTION_LINE},
                             {QStringLiteral("viewer"), RT_VIEWER}};
    // A std::map leaves references to its entries valid when others are added, which background
    // relies on when it returns one.
    std::map<int, Background> backgrounds;
};

namespace {

// "r,g,b[,a]", each 0..255: style colours as fractions (alpha 1 by default).
bool parseStyleColor(const QString &text, core::Color4<float> &color)
{
    // Empty parts are kept so that positions hold: 10,,30,40 stays four parts, while dropping the
    // gap would move 30 into green.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3 && parts.size() != 4)
        return false;
    // Assigned after the count check, so a malformed text leaves the caller's colour untouched.
    // With three parts the loop stops before index 3 and alpha keeps its 1.
    color = core::Color4<float>(0, 0, 0, 1);
    for (int i = 0; i < parts.size(); ++i)
        color[i] = SkinFileParser::colorByte(parts[i]) / 255.0f;
    return true;
}

// Panel colours as bytes (alpha 255 by default).
bool parsePanelColor(const QString &text, core::Color4<unsigned char> &color)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 3 && parts.size() != 4)
        return false;
    // As with style colours, nothing is written until the count fits, so the caller's preset
    // survives a malformed text.
    color = core::Color4<unsigned char>(0, 0, 0, 255);
    for (int i = 0; i < parts.size(); ++i)
        color[i] = static_cast<unsigned char>(SkinFileParser::colorByte(parts[i]));
    return true;
}

// A missing attribute leaves the colour as it was, so a value from an earlier skin file stays.
void parseStyleColorAttr(const QDomElement &e, const char *name, core::Color4<float> &color)
{
    if (e.hasAttribute(QLatin1String(name)))
        parseStyleColor(e.attribute(QLatin1String(name)), color);
}

core::Color4<unsigned char> toBytes(const core::Color4<float> &c)
{
    // A float outside 0..1 cast to a byte is undefined; the record may come from anywhere.
    auto byte = [](float f) { return static_cast<unsigned char>(SkinFileParser::colorFraction(f) * 255); };
    // The cast drops the fraction: when colorFraction returns 0.5, the product 127.5 is stored as
    // 127.
    return core::Color4<unsigned char>(byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
}

} // namespace

RenderParser::RenderParser() : m_impl(std::make_shared<Impl>()) {}

RenderParser &RenderParser::instance()
{
    static RenderParser parser;
    // Stands outside the static's initialiser, so it runs at each call and the records are
    // refilled whenever it returns true.
    if (parser.readPendingFile("RenderParser::instance"))
        parser.readKinds();
    return parser;
}

void RenderParser::setQssFileName(const QString &qssPath)
{
    if (bindQss(qssPath, QStringLiteral("_render.config")))
        readKinds();
}

const RenderParser::Background &RenderParser::background(RenderType type)
{
    // The reference stays valid, but a later read of a skin file changes what it shows.
    return m_impl->backgrounds[type];
}

void RenderParser::readKinds()
{
    for (auto kind = m_impl->kinds.constBegin(); kind != m_impl->kinds.constEnd(); ++kind) {
        // The record is made before the lookup, so a kind missing from the file still has one:
        // defaults at first, later the values of the previous file.
        Background &rec = m_impl->backgrounds[kind.value()];
        QDomElement bg;
        if (!getElement(QStringLiteral("background"), QStringLiteral("id"), kind.key(), bg))
            continue;
        const QString style = bg.hasAttribute(QStringLiteral("style"))
                                  ? bg.attribute(QStringLiteral("style"))
                                  : QStringLiteral("general");
        QDomElement st;
        // The background names its style, and the details stand in a child style element with that
        // id. Without such a child the whole record, panels included, stays unchanged.
        if (!getChildElement(bg, QStringLiteral("style"), QStringLiteral("id"), style, st))
            continue;
        const QString value = st.attribute(QStringLiteral("value"));
        if (style == QLatin1String("general")) {
            // These numbers are the cases of the switch in useBackgroundInfo; a new style needs a
            // branch in both places.
            rec.style = 0;
            parseStyleColor(value, rec.color);
        } else if (style == QLatin1String("image")) {
            rec.style = 1;
            // Picture names are relative to the program folder; Windows-style separators in
            // the file become ours.
            rec.imagePath = QDir::toNativeSeparators(
                core::programFolder() + QDir::separator()
                + QString(value).replace(QLatin1Char('\\'), QLatin1Char('/')));
            // A missing or non-numeric alpha reads as 0, and so does the grid number below.
            rec.imageAlpha = st.attribute(QStringLiteral("alpha")).toUInt(nullptr, 10);
            parseStyleColorAttr(st, "backcolor", rec.imageBackColor);
        } else if (style == QLatin1String("grid")) {
            rec.style = 2;
            rec.gridNum = value.toUInt(nullptr, 10);
        } else if (style == QLatin1String("gradient")) {
            rec.style = 3;
            parseStyleColorAttr(st, "top", rec.topColor);
            parseStyleColorAttr(st, "bottom", rec.bottomColor);
        } else {
            // An unknown style skips the panel part too, so the record keeps its former state.
            continue;
        }

        // Panels start again from the viewer's defaults for each recognised style. Without this
        // reset, a skin that has no panel element would inherit the panels of the one read before.
        const core::ViewerSetting defaults;
        rec.panelVisible = rec.systemPanel = rec.hintPanel = false;
        rec.panelColor = defaults.panelColor;
        rec.systemPanelColor = defaults.sysColor;
        rec.hintPanelColor = defaults.hintColor;
        const QDomElement panel = bg.firstChildElement(QStringLiteral("panel"));
        if (panel.isNull())
            continue;
        // Just the integer 1 switches a flag on: a missing attribute or the word true converts to
        // 0 and reads as off.
        rec.panelVisible = panel.attribute(QStringLiteral("visible")).toInt() == 1;
        rec.systemPanel = panel.attribute(QStringLiteral("sys")).toInt() == 1;
        rec.hintPanel = panel.attribute(QStringLiteral("hint")).toInt() == 1;
        // A missing attribute gives an empty text, which splits into one part and is refused, so
        // the default set above remains.
        parsePanelColor(panel.attribute(QStringLiteral("color")), rec.panelColor);
        parsePanelColor(panel.attribute(QStringLiteral("syscolor")), rec.systemPanelColor);
        parsePanelColor(panel.attribute(QStringLiteral("hintcolor")), rec.hintPanelColor);
    }
}

void RenderParser::useBackgroundInfo(RenderType type, core::IViewer *viewer)
{
    if (!viewer)
        return;
    // A kind that was never filled gets a default record here: style 0, hidden panels and panel
    // colours of 0,0,0,0.
    const Background &rec = m_impl->backgrounds[type];
    switch (rec.style) {
    case 1:
        viewer->setBackgroundMode(core::IViewer::BM_IMAGE);
        viewer->setBackImagePath(rec.imagePath);
        viewer->setBackImageAlpha(rec.imageAlpha);
        viewer->setImageBackColor(rec.imageBackColor);
        break;
    case 2:
        viewer->setBackgroundMode(core::IViewer::BM_GRID);
        viewer->setGridNum(rec.gridNum);
        break;
    case 3:
        viewer->setBackgroundMode(core::IViewer::BM_GRADIENT);
        // The record holds fractions while the viewer's setting takes bytes, hence the conversion.
        viewer->getSetting()->topColor = toBytes(rec.topColor);
        viewer->getSetting()->bottomColor = toBytes(rec.bottomColor);
        break;
    default:
        // Style 0 shares BM_GRADIENT with style 3, but sets the clear colour and leaves topColor
        // and bottomColor of the setting alone.
        viewer->setBackgroundMode(core::IViewer::BM_GRADIENT);
        viewer->setClearColor(rec.color);
        break;
    }
    viewer->showPanel(rec.panelVisible, rec.systemPanel);
    core::ViewerSetting *setting = viewer->getSetting();
    // Written for each style, so the panel colours of a previously applied kind do not linger in
    // the viewer.
    setting->panelColor = rec.panelColor;
    setting->sysColor = rec.systemPanelColor;
    setting->hintColor = rec.hintPanelColor;
}
