// Painter labels over GL, read back through a grab of a GL widget: each corner's label lands in
// the box its anchor gives, whatever the glyphs look like.
#include "geometry/TextDrawable.h"
#include "geometry/gl_label.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <QFontMetrics>
#include <QOpenGLWidget>
#include <QPainter>
#include <functional>

namespace {

// Width and height differ, so mixing them up would move the labels out of their expected boxes.
constexpr int kLabelViewW = 200;
constexpr int kLabelViewH = 120;

// Runs a given paint function between raw GL calls inside an active painter and records whether
// that function left the GL state as it found it.
class LabelWidget : public QOpenGLWidget
{
public:
    std::function<void(QPainter *)> paintLabels;
    // Written anew by each paint, so it speaks only for the latest grab.
    bool stateKept = true;

protected:
    void paintGL() override
    {
        QPainter painter(this);
        // Raw GL calls are allowed only between beginNativePainting and endNativePainting. The
        // state is read before the end call, since the painter may change it again afterwards.
        painter.beginNativePainting();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The depth test and the model-view matrix mode are the state that is compared after the
        // labels are drawn.
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        if (paintLabels)
            paintLabels(&painter);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        stateKept = mode == GL_MODELVIEW && glIsEnabled(GL_DEPTH_TEST);
        painter.endNativePainting();
    }
};

// The lit pixels of an image, top row first as the grab gives it.
QRect labelLitRect(const QImage &image)
{
    // Starts as a null rectangle, and uniting it with a pixel gives that pixel, so an image
    // without lit pixels returns null.
    QRect lit;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The three channels add up to at most 765. A sum of 120 or less counts as dark, which
            // drops the faintest edges of smoothed glyphs.
            if (qRed(p) + qGreen(p) + qBlue(p) > 120)
                lit |= QRect(x, y, 1, 1);
        }
    }
    return lit;
}

GlLabel::Style labelTestStyle()
{
    GlLabel::Style style;
    style.font = QFont("DejaVu Sans");
    // A size in pixels keeps the glyphs independent of the screen resolution in dots per inch.
    style.font.setPixelSize(12);
    return style;
}

// Where the label image of a corner line lies, in widget coordinates (y down).
QRect expectedLabelBox(int corner, int line, const QString &text, const GlLabel::Style &style)
{
    QPointF anchor;
    if (!GlLabel::cornerAnchor(corner, line, style.font, kLabelViewW, kLabelViewH, &anchor))
        return QRect();
    const QFontMetrics metrics(style.font);
    const QRect bounds = metrics.boundingRect(text).adjusted(0, 0, 4, 4);
    // Corners 1 and 3 are on the right, where the box is shifted left by its own width plus the
    // widest character of the font.
    const bool right = corner == 1 || corner == 3;
    const int dx = right ? -(bounds.width() + metrics.maxWidth()) : 0;
    // The anchor counts y from the bottom, so it is flipped: an anchor at 100 with an ascent of 12
    // gives 120 - 100 - 6 = 14 as the top.
    const QPoint topLeft(int(anchor.x()) + dx, kLabelViewH - int(anchor.y()) - metrics.ascent() / 2);
    return QRect(topLeft, bounds.size());
}

class GlLabelWidgetGL : public ::testing::Test
{
protected:
    QImage grab(std::function<void(QPainter *)> paint)
    {
        widget.resize(kLabelViewW, kLabelViewH);
        // Asking for the id creates the native window without showing the widget.
        widget.winId();
        widget.paintLabels = std::move(paint);
        // The grab paints before it returns, so a paint function may capture the caller's locals
        // by reference.
        return widget.grabFramebuffer();
    }
    LabelWidget widget;
};

TEST_F(GlLabelWidgetGL, CornerLabelsLieInTheBoxesOfTheirAnchors)
{
    const GlLabel::Style style = labelTestStyle();
    const QString text = "Wg";
    const struct { int corner, line; } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {3, 1}};
    for (const auto &c : cases) {
        const QImage image = grab([&](QPainter *p) { GlLabel::drawInCorner(p, c.corner, c.line, text, style); });
        ASSERT_FALSE(image.isNull());
        // Equal widths mean that one image pixel is one widget unit. On a scaled display the boxes
        // could not be compared.
        ASSERT_EQ(image.width(), kLabelViewW);
        const QRect lit = labelLitRect(image);
        const QRect box = expectedLabelBox(c.corner, c.line, text, style);
        ASSERT_FALSE(lit.isNull()) << c.corner << " " << c.line;
        // The glyphs need not fill the box, so only containment is tested, with one pixel of slack
        // for rounding.
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(lit))
            << c.corner << " " << c.line << ": lit " << lit.x() << "," << lit.y() << " " << lit.width() << "x"
            << lit.height() << " box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        EXPECT_TRUE(widget.stateKept) << c.corner;
    }
}

TEST_F(GlLabelWidgetGL, UnknownCornerAndEmptyTextDrawNothing)
{
    const GlLabel::Style style = labelTestStyle();
    // Corners run from 0 to 3, so 4 is the first unknown one.
    const QImage unknown = grab([&](QPainter *p) { GlLabel::drawInCorner(p, 4, "Wg", style); });
    EXPECT_TRUE(labelLitRect(unknown).isNull());
    const QImage empty = grab([&](QPainter *p) { GlLabel::drawInCorner(p, 0, QString(), style); });
    EXPECT_TRUE(labelLitRect(empty).isNull());
    EXPECT_TRUE(widget.stateKept);
}

TEST_F(GlLabelWidgetGL, PointLabelStartsAtTheProjectedPoint)
{
    const GlLabel::Style style = labelTestStyle();
    const QImage image = grab([&](QPainter *p) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With this projection and an identity model-view matrix the origin lands in the middle of
        // the view, at (100, 60).
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        GlLabel::drawAtPoint(p, core::Point3<double>(0, 0, 0), "Wg", style);
    });
    const QRect lit = labelLitRect(image);
    ASSERT_FALSE(lit.isNull());
    const int ascent = QFontMetrics(style.font).ascent();
    EXPECT_GE(lit.left(), kLabelViewW / 2);
    // The first glyph may start a few pixels after the point because of its own left margin.
    EXPECT_LT(lit.left(), kLabelViewW / 2 + 6);
    EXPECT_GE(lit.top(), kLabelViewH / 2 - ascent / 2 - 1);
}

TEST_F(GlLabelWidgetGL, LabelTextIsDrawnThroughThePainterOfTheRenderInformation)
{
    core::TextDrawable text(core::TextDrawable::TDLabel);
    text.setFontName("DejaVu Sans");
    text.setText("Wg");
    // x = -0.5 maps to (-0.5 + 1) / 2 * 200 = 50, a quarter of the width.
    text.setPosition(core::Point3<float>(-0.5f, 0, 0));
    const QImage image = grab([&](QPainter *p) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -1, 1);
        // The matrix mode must be back at model-view before drawing, because stateKept is checked
        // against it at the end.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        core::RenderInfo info;
        // The drawable gets its painter only through this object, as draw takes no other argument.
        info.setPainter(p);
        text.render()->draw(&info);
    });
    const QRect lit = labelLitRect(image);
    ASSERT_FALSE(lit.isNull());
    EXPECT_GE(lit.left(), kLabelViewW / 4);
    EXPECT_LT(lit.left(), kLabelViewW / 4 + 6);
    EXPECT_TRUE(widget.stateKept);
}

class GlLabelNoPainterGL : public zytest::GLFixture
{
};

TEST_F(GlLabelNoPainterGL, LabelsWithoutPainterDrawNothing)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const GlLabel::Style style = labelTestStyle();
    // Each entry point gets a null painter and has to return without drawing and without raising a
    // GL error.
    GlLabel::drawAtPoint(nullptr, core::Point3<float>(0, 0, 0), "Wg", style);
    GlLabel::drawAtPointDefault(nullptr, core::Point3<double>(0, 0, 0), "Wg");
    GlLabel::drawAtSubViewPoint(nullptr, nullptr, core::Point3<float>(0, 0, 0), "Wg", style);
    glFinish();
    EXPECT_TRUE(labelLitRect(gl->image()).isNull());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
