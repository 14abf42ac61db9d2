// The panel image without GL: content kinds, GL row order and when a rectangle is taken.
#include "viewer/UImage.h"
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TEST(UImagePanel, ImageIsKeptBottomRowFirstInRgba)
{
    QImage source(4, 3, QImage::Format_ARGB32);
    source.fill(Qt::black);
    source.setPixelColor(0, 2, QColor(255, 0, 0));  // bottom-left as seen
    core::UImage panel;
    panel.setImage(source);
    panel.update();
    const QImage &image = panel.image();
    ASSERT_EQ(image.size(), source.size());
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    // Row 0 of the buffer is the bottom row.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(0, 2), QColor(0, 0, 0));
}

TEST(UImagePanel, RectangleIsTakenOnlyWhenRectAndBothColoursDiffer)
{
    core::UImage panel;
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
    panel.setRectangle(QRect(0, 0, 20, 10), red, white);
    panel.update();
    ASSERT_EQ(panel.image().size(), QSize(20, 10));
    EXPECT_EQ(panel.image().pixelColor(5, 5), red);
    EXPECT_EQ(panel.image().pixelColor(0, 0), white);
    const struct { QRect rect; QColor fill, border; QSize size; } cases[] = {
        {QRect(0, 0, 30, 12), red, blue, QSize(20, 10)},     // same fill: ignored
        {QRect(0, 0, 20, 10), green, blue, QSize(20, 10)},   // same rectangle: ignored
        {QRect(0, 0, 30, 12), green, blue, QSize(30, 12)},   // all differ: taken
    };
    for (const auto &c : cases) {
        panel.setRectangle(c.rect, c.fill, c.border);
        panel.update();
        EXPECT_EQ(panel.image().size(), c.size) << c.rect.width();
    }
}

TEST(UImagePanel, TextIsPaintedOnATransparentImageOrInItsFrame)
{
    for (bool frame : {false, true}) {
        core::UIExpandInfo style;
        style.showFrame = frame;
        style.font = QFont("DejaVu Sans");
        style.font.setPixelSize(14);
        core::UImage panel;
        panel.setExpandInfo(style);
        panel.setText("Title", "Body text");
        panel.update();
        const QImage &image = panel.image();
        ASSERT_FALSE(image.isNull()) << frame;
        EXPECT_GT(image.width(), 2 * style.hMargin);
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = image.pixelColor(x, y).alpha() == 255 && image.pixelColor(x, y).red() > 150;
        EXPECT_TRUE(inked) << frame;
        // Inside the margin: the background where there is a frame, else nothing.
        const QColor margin = image.pixelColor(2, image.height() / 2);
        EXPECT_EQ(margin.alpha(), frame ? style.backgroundColor.alpha() : 0) << frame;
    }
}

// 63 characters that lay out to 20,010 x 18,029 pixels: the panel stops at 8,192 on each side
// (without a viewport to bound it further).
TEST(UImagePanel, HugeRichTextIsBoundedBeforeItIsPainted)
{
    core::UImage panel;
    panel.setText(QString(), "<table width=20000 cellpadding=9000><tr><td>x</td></tr></table>");
    panel.update();
    const QImage &image = panel.image();
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 8192);
    EXPECT_LE(image.height(), 8192);
}

TEST(UImagePanel, EmptyPanelAndEmptyTextPaintNothing)
{
    core::UImage none;
    none.update();
    EXPECT_TRUE(none.image().isNull());
    EXPECT_EQ(none.contentType(), core::UImage::CTNone);
    core::UImage empty;
    empty.setText(QString(), QString());
    empty.update();
    EXPECT_TRUE(empty.image().isNull());
}

} // namespace
