#pragma once
#include "appconfig/SkinFileParser.h"
#include "scene/Color4.h"
#include <QString>
#include <memory>

namespace core {
class IViewer;
}

// The skin's 3D-view backgrounds and overlay-panel settings per view kind
// (<style sheet>_render.config beside the style sheet).
class ZY3D_CONFIG_EXPORT RenderParser : public SkinFileParser
{
public:
    // View kinds; the comment is the kind's name in the file.
    enum RenderType {
        RT_WORKSPACE = 0,     // "workspace"
        RT_WORKSPACE_JAW,     // "workspace_jaw"
        RT_ORDERSMANAGERUI,   // "ordersmanagerui"
        RT_ORDERS_NEW,        // "orders_new"
        RT_ORDERS_PREV,       // "orders_prev"
        RT_TOOTH_DIAGRAM,     // "tooth_diagram"
        RT_FILEDIALOG_PREV,   // "filedialog_prev"
        RT_MARGIN_EDIT,       // "margin_edit"
        RT_SECTION_LINE,      // "section_line"
        RT_VIEWER             // "viewer"
    };

    struct Background
    {
        int style = 0;  // 0 colour, 1 picture, 2 grid, 3 gradient
        core::Color4<float> color;
        QString imagePath;
        unsigned int imageAlpha = 0;
        core::Color4<float> imageBackColor;
        unsigned int gridNum = 0;
        core::Color4<float> topColor;
        core::Color4<float> bottomColor;
        bool panelVisible = false;
        bool systemPanel = false;
        bool hintPanel = false;
        core::Color4<unsigned char> panelColor{0, 0, 0, 0};
        core::Color4<unsigned char> systemPanelColor{0, 0, 0, 0};
        core::Color4<unsigned char> hintPanelColor{0, 0, 0, 0};
    };

    static RenderParser &instance();

    void setQssFileName(const QString &qssPath);
    // Applies the view kind's background and panels to the viewer; a null viewer is left alone.
    void useBackgroundInfo(RenderType type, core::IViewer *viewer);

    // The record of a view kind, made (zeroed) when it has none yet.
    const Background &background(RenderType type);

private:
    RenderParser();
    void readKinds();
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};
