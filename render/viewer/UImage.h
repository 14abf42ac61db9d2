#pragma once
#include "foundation/RenderExport.h"
#include "viewer/UIExpandInfo.h"
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace core {

// A flat panel drawn over the viewport in window coordinates: an image, a filled rectangle or a
// text with a title. The content is painted into an image once per change and kept in GL row
// order (RGBA, bottom row first) for glDrawPixels.
class ZY_RENDER_EXPORT UImage
{
public:
    enum ContentType { CTNone = 0, CTImage = 1, CTRectangle = 2, CTText = 3 };

    UImage();

    void setImage(const QImage &image);
    // Changes the panel only when the rectangle and both colours all differ from the stored ones.
    void setRectangle(const QRect &rect, const QColor &fill, const QColor &border);
    void setText(const QString &title, const QString &body);
    // Used by the next text layout.
    void setExpandInfo(const UIExpandInfo &info);

    // Repaints the panel image when the content changed or the viewport size changed since.
    void update();
    const QImage &image() const { return m_image; }
    // Draws the panel at its anchor over the current viewport; nothing without content.
    void render();

    ContentType contentType() const { return m_type; }
    const UIExpandInfo &expandInfo() const { return m_info; }
    // The lower-left corner of a panel of this size in GL window coordinates (y up).
    QPoint windowPosition(const QSize &viewport) const;

private:
    QImage paintText() const;
    QImage paintRectangle() const;

    ContentType m_type = CTNone;
    bool m_dirty = false;
    QImage m_source;
    QRect m_rect;
    QColor m_fill;
    QColor m_border;
    QString m_title;
    QString m_body;
    UIExpandInfo m_info;
    QSize m_viewport;
    QImage m_image;
};

} // namespace core
