#pragma once
#include "foundation/RenderExport.h"
#include <QString>

namespace core {
class IViewer;
}

// The light settings of one viewer name.
struct ZY_RENDER_EXPORT ViewerConfig
{
    unsigned char lightColor[4] = {255, 255, 255, 255};  // alpha is not stored
    float lightDir[3] = {0.0f, 0.0f, 1.0f};
    // Brightness, 1 to 100 from the dialog; / 100 it is the drawables' specular factor.
    int shiness = 70;
};

// Loads, saves and applies the file "viewer_<name>.config" of the program folder (INI, group
// "General": LightColor, LightDir, Shiness).
class ZY_RENDER_EXPORT ViewerConfigFilter
{
public:
    static QString configPath(const QString &name);
    // False when the file does not exist (config unchanged). A value that is not numbers is
    // logged and leaves that part of the config as it was; colour channels are clamped to 0..255.
    static bool loadConfigFile(core::IViewer *viewer, const QString &name, ViewerConfig &config);
    // False when the file could not be written.
    static bool saveConfigFile(core::IViewer *viewer, const QString &name, const ViewerConfig &config);
    // The light colour and direction as the viewer's parameters "light_color" and
    // "light_direction" (read by its next frame) and the highlight on every drawable.
    static void applyViewer(core::IViewer *viewer, const ViewerConfig &config);
    // Flips the highlight of every drawable, or switches it to on; the factor is the file's
    // Shiness / 100, 0.7 without a file.
    static void switchBright(core::IViewer *viewer, const QString &name);
    static void switchBright(core::IViewer *viewer, const QString &name, bool on);

    // A colour channel from the file: truncated toward zero, clamped to 0..255.
    static unsigned char clampChannel(double value);
};
