/*
 * Paints an image, a bordered rectangle or styled text into a QImage and draws it over the GL
 * viewport with fixed-function calls. The content setters mark the panel dirty when they store
 * something; render() calls update(), which repaints only if that mark is set or the viewport size
 * has changed, and then places the result through windowPosition. render() needs a current GL
 * context.
 */
#include "viewer/UImage.h"
#include <GL/gl.h>
#include <QAbstractTextDocumentLayout>
#include <QOpenGLContext>
#include <QPainter>
#include <QTextDocument>
#include <cmath>

namespace core {

namespace {

QSize currentViewportSize()
{
    // Without a context the size is invalid, and paintText then falls back to kMaxPanelSide as its
    // bound.
    if (!QOpenGLContext::currentContext())
        return QSize();
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return QSize(viewport[2], viewport[3]);
}

// In pixels. A panel of the full size at four bytes a pixel takes 8192 x 8192 x 4 bytes, which is
// 256 MiB.
const int kMaxPanelSide = 8192;

QString uimageColorCss(const QColor &c)
{
    // The colour channels stay 0 to 255 while alpha is written as a fraction: QColor(200, 200,
    // 200, 255) gives rgba(200,200,200,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

UImage::UImage() = default;

void UImage::setImage(const QImage &image)
{
    m_source = image;
    m_type = CTImage;
    m_dirty = true;
}

void UImage::setRectangle(const QRect &rect, const QColor &fill, const QColor &border)
{
    if (rect == m_rect || fill == m_fill || border == m_border)
        return;
    m_rect = rect;
    m_fill = fill;
    m_border = border;
    m_type = CTRectangle;
    m_dirty = true;
}

void UImage::setText(const QString &title, const QString &body)
{
    m_title = title;
    m_body = body;
    m_type = CTText;
    m_dirty = true;
}

void UImage::setExpandInfo(const UIExpandInfo &info)
{
    // Doesn't mark the panel dirty. Position and margins are read at each render and move the
    // panel at once, while the font, colours and frame wait for the next repaint.
    m_info = info;
}

QImage UImage::paintText() const
{
    // A hidden title counts as no title. The null image makes render() draw nothing.
    if (m_body.isEmpty() && (m_title.isEmpty() || !m_info.showTitle))
        return QImage();
    QTextDocument document;
    // The margins come from m_info through the translate below; the document's own would add to
    // them.
    document.setDocumentMargin(0);
    document.setDefaultFont(m_info.font);
    document.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(uimageColorCss(m_info.textColor)));
    // Plain text is escaped and keeps its line breaks; rich text goes in as it is. The title is
    // escaped in both cases.
    QString body = Qt::mightBeRichText(m_body) ? m_body : m_body.toHtmlEscaped().replace('\n', "<br>");
    QString html = QStringLiteral("<body>");
    if (m_info.showTitle && !m_title.isEmpty())
        html += QStringLiteral("<div style=\"color: %1;\"><b>%2</b></div>")
                    .arg(uimageColorCss(m_info.titleColor), m_title.toHtmlEscaped());
    html += body + QStringLiteral("</body>");
    document.setHtml(html);
    const QSizeF textSize = document.size();
    // Bounded before allocating: a short rich text can lay out to gigabytes of pixels. More than
    // the viewport would never be seen.
    const QSize bound = m_viewport.isValid() && !m_viewport.isEmpty()
                            ? m_viewport.boundedTo(QSize(kMaxPanelSide, kMaxPanelSide))
                            : QSize(kMaxPanelSide, kMaxPanelSide);
    // Text of 100.2 by 30 with margins of 5 gives 101 + 10 = 111 by 40. Capping the text first
    // keeps the conversion to int in range, and the lower limit of 1 avoids an empty image. Text
    // beyond the bound is cut off.
    const double w = std::ceil(std::min(textSize.width(), double(kMaxPanelSide))) + 2.0 * m_info.hMargin;
    const double h = std::ceil(std::min(textSize.height(), double(kMaxPanelSide))) + 2.0 * m_info.vMargin;
    QImage out(std::max(1, std::min(int(w), bound.width())), std::max(1, std::min(int(h), bound.height())),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (m_info.showFrame) {
        painter.setPen(m_info.frameColor);
        painter.setBrush(m_info.backgroundColor);
        // The half-pixel offset centres the one-pixel pen on the edge pixels, so the border is
        // neither blurred nor cut.
        painter.drawRoundedRect(QRectF(0.5, 0.5, out.width() - 1, out.height() - 1), m_info.radius,
                                m_info.radius);
    }
    painter.translate(m_info.hMargin, m_info.vMargin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_info.textColor);
    document.documentLayout()->draw(&painter, context);
    return out;
}

QImage UImage::paintRectangle() const
{
    if (m_rect.width() <= 0 || m_rect.height() <= 0)
        return QImage();
    QImage out(m_rect.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(m_fill);
    QPainter painter(&out);
    painter.setPen(m_border);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the given width, so for a width of 50 the right
    // edge lands on column 49.
    painter.drawRect(0, 0, out.width() - 1, out.height() - 1);
    return out;
}

void UImage::update()
{
    const QSize viewport = currentViewportSize();
    if (!m_dirty && viewport == m_viewport)
        return;
    // Stored before painting because paintText takes its bound from it; this is also why a resize
    // alone forces a repaint.
    m_viewport = viewport;
    m_dirty = false;
    QImage painted;
    switch (m_type) {
    case CTImage: painted = m_source; break;
    case CTRectangle: painted = paintRectangle(); break;
    case CTText: painted = paintText(); break;
    case CTNone: break;
    }
    // GL reads rows bottom first.
    m_image = painted.isNull() ? QImage() : painted.convertToFormat(QImage::Format_RGBA8888).mirrored();
}

// In an 800 by 600 viewport with margins of 5, a 100 by 40 panel sits at (5, 555) for position 1
// and at (695, 5) for position 4.
QPoint UImage::windowPosition(const QSize &viewport) const
{
    const int w = m_image.width();
    const int h = m_image.height();
    const int left = m_info.hMargin;
    const int right = viewport.width() - m_info.hMargin - w;
    const int top = viewport.height() - m_info.vMargin - h;
    const int bottom = m_info.vMargin;
    switch (m_info.position) {
    case 2: return QPoint(left, bottom);
    case 3: return QPoint(right, top);
    case 4: return QPoint(right, bottom);
    case 5: return QPoint((viewport.width() - w) / 2, (viewport.height() - h) / 2);
    default: return QPoint(left, top);
    }
}

void UImage::render()
{
    if (m_type == CTNone)
        return;
    update();
    if (m_image.isNull())
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const QPoint at = windowPosition(QSize(viewport[2], viewport[3]));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel with y up, matching windowPosition.
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    // Other code may have left its own unpack settings. RGBA rows are whole multiples of four
    // bytes, so these values match the image's scan lines.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // RGBA8888 holds straight alpha, not the premultiplied form the panel was painted in, so the
    // source is weighted here.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A raster position inside the view, moved to the corner, so a panel may start outside it.
    glRasterPos2i(0, 0);
    // An empty bitmap draws nothing but still moves the raster position. A position set outside
    // the view by glRasterPos would be invalid, and the pixels would be dropped.
    glBitmap(0, 0, 0, 0, GLfloat(at.x()), GLfloat(at.y()), nullptr);
    glDrawPixels(m_image.width(), m_image.height(), GL_RGBA, GL_UNSIGNED_BYTE, m_image.constBits());
    glPopAttrib();
    glPopClientAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace core
