/*
 * Paints short text labels with a QPainter over a GL picture. The window and corner calls, and
 * points drawn without a sub-view, end in drawAtAnchor, which turns a GL window position with y up
 * into the painter's y down; a sub-view point gets its anchor from the sub-view's own projection.
 * The painting then runs between enterOverlay and leaveOverlay, which must be paired with the same
 * painter because each undoes the other's stack pushes. paintLabel draws the text into a temporary
 * image and places that in the translated and rotated frame.
 */
#include "geometry/gl_label.h"
#include "foundation/GLUtil.h"
#include "viewer/IViewer.h"
#include "viewer/SubView.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QDebug>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace {

QColor labelRgba(const unsigned char c[4])
{
    return QColor(c[0], c[1], c[2], c[3]);
}

// Also hands back the viewport it projected with, so that the caller can flip y with the matching
// height. It has to run before enterOverlay, because leaving native painting may change the GL
// state read here.
bool labelProject(const core::Point3<float> &point, GLint viewport[4], double *wx, double *wy)
{
    GLdouble modelview[16];
    GLdouble projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double wz = 0;
    return gluProject(point[0], point[1], point[2], modelview, projection, viewport, wx, wy, &wz) == GL_TRUE;
}

} // namespace

// The size is in pixels, not points, so the screen's DPI does not scale the label.
GlLabel::Style::Style()
{
    font.setStyleStrategy(QFont::NoAntialias);
    font.setFamily(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
}

void GlLabel::enterOverlay(QPainter *painter)
{
    GLError::listen(__LINE__, __FILE__);
    // The painter's native-painting switch gives the context the whole widget's viewport: keep a
    // sub-view's for the drawables after the label.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    // Labels are not hidden by nearer geometry; the enable bits pushed above bring the depth test
    // back.
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Native painting must end before the painter is used, and the save comes after it so that the
    // label's pen, font and transform can be undone. With a null painter only the GL state is
    // saved.
    if (painter) {
        painter->endNativePainting();
        painter->save();
    }
    GLError::listen(__LINE__, __FILE__);
}

// Undoes enterOverlay in reverse for the painter: restore first, then back to native painting. The
// GL pops come last, so they also override what the switch to native painting set. The matrix mode
// is left at GL_MODELVIEW whatever it was before.
void GlLabel::leaveOverlay(QPainter *painter)
{
    GLError::listen(__LINE__, __FILE__);
    if (painter) {
        painter->restore();
        painter->beginNativePainting();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    GLError::listen(__LINE__, __FILE__);
}

// Takes font and pen from the painter, so both must be set before the call. The bounds grow by 4
// pixels each way to leave room for the text's inset of 2: a text of 40 by 14 gets an image of 44
// by 18.
void GlLabel::paintLabel(QPainter *painter, const QString &text, const Style &style)
{
    if (!painter || text.isEmpty())
        return;
    const QFontMetrics metrics(painter->font());
    const QRect bounds = metrics.boundingRect(text).adjusted(0, 0, 4, 4);
    // Right alignment moves the image left by its width plus the font's widest character: 44 wide
    // with a widest character of 12 gives -56, a gap of 12 before the anchor.
    const int dx = style.rightAlign ? -(bounds.width() + metrics.maxWidth()) : 0;
    QImage image(bounds.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared to transparent for the picture to show
    // through around the text.
    image.fill(QColor(0, 0, 0, 0));
    QPainter inner(&image);
    inner.setRenderHint(QPainter::Antialiasing, true);
    if (style.showBackground) {
        inner.setPen(labelRgba(style.borderColor));
        inner.setBrush(QBrush(labelRgba(style.backgroundColor), Qt::SolidPattern));
        inner.drawRect(0, 0, image.width(), image.height());
    }
    inner.setPen(painter->pen());
    inner.setFont(painter->font());
    inner.drawText(QRect(2, 0, image.width(), image.height()), Qt::AlignLeft | Qt::TextWordWrap, text);
    inner.end();
    // Raised by half the ascent so that the anchor lies near the middle of the first line: an
    // ascent of 11 lifts the image by 5.
    painter->drawImage(QPoint(dx, -(metrics.ascent() / 2)), image);
}

// Needs a painter; the callers return early on null. Translating before rotating turns the label
// about its anchor. With a viewport 600 high, a GL y of 585 becomes a painter y of 15.
void GlLabel::drawAtAnchor(QPainter *painter, float x, float y, int viewportHeight, const QString &text,
                           const Style &style)
{
    enterOverlay(painter);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(labelRgba(style.color));
    painter->setFont(style.font);
    painter->translate(double(x), double(viewportHeight) - double(y));
    painter->rotate(double(style.angle));
    paintLabel(painter, text, style);
    leaveOverlay(painter);
}

void GlLabel::drawAtWindowPoint(QPainter *painter, const QPointF &point, const QString &text, const Style &style)
{
    if (!painter)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    drawAtAnchor(painter, float(point.x()), float(point.y()), viewport[3], text, style);
}

bool GlLabel::cornerAnchor(Corner corner, int line, const QFont &font, int width, int height, QPointF *anchor)
{
    const float a = float(QFontMetrics(font).ascent() / 2);
    const float s = 3.0f * a;
    const float w = float(width);
    const float h = float(height);
    const float l = float(line);
    switch (corner) {
    case 0: *anchor = QPointF(a, h - s - l * s); return true;
    case 1: *anchor = QPointF(w - a, h - s - l * s); return true;
    case 2: *anchor = QPointF(a, s + l * s); return true;
    case 3: *anchor = QPointF(w - a, s + l * s); return true;
    default: return false;
    }
}

void GlLabel::drawInCorner(QPainter *painter, Corner corner, int line, const QString &text, const Style &style)
{
    Style copy = style;
    if (corner == 1 || corner == 3)
        copy.rightAlign = true;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    QPointF anchor;
    // An unknown corner ends here, before any painter or GL state has been touched.
    if (!cornerAnchor(corner, line, copy.font, viewport[2], viewport[3], &anchor))
        return;
    drawAtWindowPoint(painter, anchor, text, copy);
}

void GlLabel::drawInCorner(QPainter *painter, Corner corner, const QString &text, const Style &style)
{
    drawInCorner(painter, corner, 0, text, style);
}

void GlLabel::drawAtPoint(QPainter *painter, const core::Point3<float> &point, const QString &text,
                          const Style &style)
{
    if (!painter)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    double wx = 0;
    double wy = 0;
    labelProject(point, viewport, &wx, &wy);
    drawAtAnchor(painter, float(wx), float(wy), viewport[3], text, style);
}

void GlLabel::drawAtPoint(QPainter *painter, const core::Point3<double> &point, const QString &text,
                          const Style &style)
{
    drawAtPoint(painter, core::Point3<float>(float(point[0]), float(point[1]), float(point[2])), text, style);
}

void GlLabel::drawAtPointDefault(QPainter *painter, const core::Point3<float> &point, const QString &text)
{
    drawAtPoint(painter, point, text, Style());
}

void GlLabel::drawAtPointDefault(QPainter *painter, const core::Point3<double> &point, const QString &text)
{
    drawAtPoint(painter, point, text, Style());
}

void GlLabel::drawAtSubViewPoint(QPainter *painter, core::SubView *subView, const core::Point3<float> &point,
                                 const QString &text, const Style &style)
{
    if (!subView) {
        drawAtPoint(painter, point, text, style);
        return;
    }
    if (!painter)
        return;
    // The sub-view's matrices of its last render give window coordinates of the whole viewer
    // (its viewport lies inside the viewer's window), y up: the painter's y is the viewer's
    // height minus that.
    const core::Point3<float> p = subView->Projectf(point);
    core::IViewer *viewer = subView->getViewer();
    const int viewerHeight = viewer ? viewer->height() : 0;
    const float anchorY = float(viewerHeight) - p[1];
    // The same steps as drawAtAnchor, but with y already flipped by the viewer's height instead of
    // the current GL viewport's.
    enterOverlay(painter);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(labelRgba(style.color));
    painter->setFont(style.font);
    painter->translate(double(p[0]), double(anchorY));
    painter->rotate(double(style.angle));
    paintLabel(painter, text, style);
    leaveOverlay(painter);
}
