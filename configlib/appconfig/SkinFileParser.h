#pragma once
#include "appconfig/ConfigExport.h"
#include "foundation/XMLBase.h"
#include <QString>

// What the skin's companion-file readers share: a companion file beside the style sheet, named
// by the style sheet's file name lower-cased with ".qss" removed and a suffix appended
// ("_color.config", "_icon.config", "_render.config").
class ZY3D_CONFIG_EXPORT SkinFileParser : public XMLBase
{
public:
    ~SkinFileParser() override;

    // The companion file of a style sheet.
    static QString companionFile(const QString &qssPath, const QString &suffix);

    bool isLoaded() const { return m_loaded; }

    // Colour components as a skin file writes them, kept inside their range whatever it says:
    // a byte 0..255 from decimal text (not a number reads as 0), a fraction 0..1 (NaN as 0).
    static int colorByte(const QString &text);
    static float colorFraction(float value);

protected:
    SkinFileParser();
    // Reads the companion file when it exists; otherwise keeps the earlier file and document.
    bool bindQss(const QString &qssPath, const QString &suffix);
    // A named file that has not been read yet is read now when it exists.
    bool readPendingFile(const char *who);

private:
    bool m_loaded = false;
};
