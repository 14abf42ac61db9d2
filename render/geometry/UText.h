#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"
#include "scene/Color4.h"
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

class FTPixmapFont;

// Text drawn with a FreeType face through FTGL's pixmap font at a raster position. Face files
// are found in the program's fonts folder, then in the system font folders, and read once per
// process into a shared byte cache. Copies share one implementation.
class ZY_RENDER_EXPORT UText
{
public:
    UText();

    void setText(const std::wstring &text);
    // UTF-8, the system's narrow encoding.
    void setText(const std::string &text);
    void setFontFile(const QString &name);
    void setFontSize(int size);
    void setColor(const core::Color4<float> &color);
    void setPosition(const core::Point3<float> &position);

    // At the raster position of the stored point under the current matrices.
    void draw();
    // At the window pixel (x, y) of the stored point, from the lower-left corner.
    void drawInWindow();

    // Opens and sizes the face of the current font file; run by the draws. A failure is logged
    // once and not tried again until the font file or size changes.
    bool loadFont();
    const QString &fontFile() const;
    // The file whose face is held; empty before the first load.
    const QString &faceFile() const;
    int fontSize() const;
    const std::wstring &text() const;

    // The path of a face file: the program's "Resource/fonts" folder first, then the system
    // font folders; names compare without case. "msyh.ttf" falls back to the free CJK face of
    // the system. Null when none is found.
    static QString findFontFile(const QString &name);
    // The system font folders, searched below; filled once per process.
    static QStringList systemFontFolders();
    // A new face from the process-wide cache, keyed by the lower-cased path; the file itself is
    // read by the path given. Empty on failure.
    static std::shared_ptr<FTPixmapFont> openCachedFont(const QString &path);
    static int cachedFontCount();

private:
    // Logs an empty text once; loads the face.
    bool readyToDraw();

    struct PImpl;
    std::shared_ptr<PImpl> d;
};
