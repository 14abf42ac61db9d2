// Texts in a GL context: where the image text lands against its anchor, the offsets read from
// the drawable's parameters, and text drawn over nearer geometry in the late pass. Glyphs differ
// between font versions, so the checks look for lit pixels inside boxes.
#include "SceneDoubles.h"
#include "geometry/TextDrawable.h"
#include "geometry/UText.h"
#include "geometry/UText2.h"
#include "renderers/OpenGLRenderer.h"
#include "scene/Document.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include "viewer/UImage.h"
#include "GLScene.h"
#include "zytest/MessageCapture.h"
#include <GL/gl.h>
#include <QImage>

using P3 = core::Point3<float>;

namespace {

// With this size the view's origin falls on x = 80, y = 60, the anchor most checks below measure
// from.
constexpr int kTextViewW = 160;
constexpr int kTextViewH = 120;

// Bounds of the lit pixels of the framebuffer in GL window coordinates (y up).
struct TextLitBox
{
    bool any = false;
    int left = 0, right = 0, bottom = 0, top = 0;
};

// Scans the whole image and grows the box pixel by pixel. All four edges are inclusive, and with
// no lit pixel any stays false and the edges stay 0.
TextLitBox litBoxOf(const QImage &image, bool (*lit)(QRgb))
{
    TextLitBox box;
    for (int row = 0; row < image.height(); ++row) {
        for (int x = 0; x < image.width(); ++x) {
            if (!lit(image.pixel(x, row)))
                continue;
            // QImage counts rows from the top, GL from the bottom: in a 120 pixel high image row 0
            // becomes y = 119.
            const int y = image.height() - 1 - row;
            // The first lit pixel sets all four edges. Growing from the default zeros would pin
            // left and bottom to 0.
            if (!box.any) {
                box = {true, x, x, y, y};
                continue;
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = std::min(box.bottom, y);
            box.top = std::max(box.top, y);
        }
    }
    return box;
}

// The three channels are summed, so a faint grey edge of (40, 40, 40) gives 120 and is not
// counted, while 41 in each gives 123 and is.
bool brightPixel(QRgb p)
{
    return qRed(p) + qGreen(p) + qBlue(p) > 120;
}

// White text over the green occluder: red shows only where text was drawn.
bool reddishPixel(QRgb p)
{
    return qRed(p) > 100;
}

// Most tests here draw a text directly through its render object with drawAlone, then read the
// framebuffer back with lit. Only the late pass test goes through a renderer.
class TextSceneGL : public gltest::OrthoScene
{
protected:
    TextSceneGL()
    {
        viewWidth = kTextViewW;
        viewHeight = kTextViewH;
    }
    TextLitBox lit(bool (*pass)(QRgb) = brightPixel)
    {
        // Drawing has to be complete before the framebuffer is read back.
        glFinish();
        return litBoxOf(gl->image(), pass);
    }
    static std::shared_ptr<core::TextDrawable> imageText(const QString &text)
    {
        auto drawable = std::make_shared<core::TextDrawable>();
        drawable->setFontName("DejaVu Sans");
        drawable->setSize(12);
        drawable->setText(text);
        return drawable;
    }
    // Clears first, so the box holds this text alone. The framebuffer is left as drawn, and a
    // caller may read it again with another pixel test.
    TextLitBox drawAlone(core::TextDrawable &text)
    {
        clear();
        core::RenderInfo info;
        text.render()->draw(&info);
        return lit();
    }
};

TEST(UText2Shift, AlignmentMovesTheImageAgainstTheRasterPosition)
{
    // Alignment 1 shifts down by half the height, cut to a whole pixel (21 gives -10), and 2 by
    // the full height. Any other value, such as 3, behaves like 0 and does not shift.
    const struct { int alignment, height, shift; } cases[] = {
        {1, 21, -10}, {1, 20, -10}, {2, 21, -21}, {0, 21, 0}, {3, 21, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(core::UText2::alignmentShift(c.alignment, c.height), c.shift) << c.alignment << " " << c.height;
}

TEST_F(TextSceneGL, ImageTextLiesBelowAboveOrAcrossItsAnchorByAlignment)
{
    // The origin of the view is the window pixel corner (80, 60).
    const int anchorY = kTextViewH / 2;
    for (int alignment : {0, 1, 2}) {
        core::UText2 text;
        QFont font("DejaVu Sans");
        font.setPixelSize(16);
        text.setFont(font);
        text.setColor(core::Color4<float>(1, 1, 1, 1));
        text.setText("Hg");
        text.setAlignment(alignment);
        clear();
        text.draw();
        const TextLitBox box = lit();
        ASSERT_TRUE(box.any) << alignment;
        // The height varies with the installed font, so the allowed band is built from the image
        // itself. At height 20 and alignment 1 it runs from y = 50 up to, but not including, 70.
        const int h = text.image()->image().height();
        const int bottom = anchorY + core::UText2::alignmentShift(alignment, h);
        EXPECT_GE(box.bottom, bottom) << alignment;
        EXPECT_LT(box.top, bottom + h) << alignment;
        EXPECT_GE(box.left, kTextViewW / 2) << alignment;
        // Only the centred text has to cross the anchor line, with lit pixels on both sides of it.
        if (alignment == 1) {
            EXPECT_LT(box.bottom, anchorY);
            EXPECT_GE(box.top, anchorY);
        }
    }
}

TEST_F(TextSceneGL, ImageTextShiftsByTheOffsetKeysFromTheNextUpdateOn)
{
    auto plain = imageText("WW");
    const TextLitBox base = drawAlone(*plain);
    ASSERT_TRUE(base.any);
    for (float offset : {5.0f, 20.0f}) {
        auto moved = imageText("WW");
        // X counts to the right and Y upwards, so an offset of 5 moves the left edge by +5 and,
        // with the sign turned, the bottom edge by -5.
        moved->addPara("TEXT_X_OFFSET", offset);
        moved->addPara("TEXT_Y_OFFSET", -offset);
        // Keys added after the last update wait for the next setter.
        const TextLitBox before = drawAlone(*moved);
        EXPECT_EQ(before.left, base.left) << offset;
        // The size is already 12. The call matters only because a setter makes the drawable read
        // its parameters again.
        moved->setSize(12);
        const TextLitBox after = drawAlone(*moved);
        EXPECT_EQ(after.left, base.left + int(offset)) << offset;
        EXPECT_EQ(after.bottom, base.bottom - int(offset)) << offset;
    }
}

// The same drawable is drawn twice under one capture, so the message must come from the first draw
// and be held back on the second, for each of the three types.
TEST_F(TextSceneGL, EmptyTextDrawsNothingAndLogsOnce)
{
    for (auto type : {core::TextDrawable::TDImage, core::TextDrawable::TDPixmapFont, core::TextDrawable::TDLabel}) {
        core::TextDrawable text(type);
        zytest::MessageCapture capture;
        EXPECT_FALSE(drawAlone(text).any) << type;
        EXPECT_FALSE(drawAlone(text).any) << type;
        int logged = 0;
        for (const QString &line : capture.lines())
            logged += line.contains("nothing drawn") ? 1 : 0;
        EXPECT_EQ(logged, 1) << type;
    }
}

TEST_F(TextSceneGL, PixmapFontTextLightsPixelsRightOfItsAnchor)
{
    core::TextDrawable text(core::TextDrawable::TDPixmapFont);
    text.setSize(16);
    text.setText("Hg");
    // Without a face file nothing could be drawn, so a missing font is reported here rather than
    // as an empty box.
    ASSERT_FALSE(text.textRender()->pixmapText()->fontFile().isEmpty());
    const TextLitBox box = drawAlone(text);
    ASSERT_TRUE(box.any);
    EXPECT_GE(box.left, kTextViewW / 2);
    // The first glyph may start a little right of the anchor, but within 8 pixels: from x = 80 to
    // 87.
    EXPECT_LT(box.left, kTextViewW / 2 + 8);
}

// The threshold is lower than the one for red, so the checks that expect no green also catch faint
// glyph edges.
bool greenishPixel(QRgb p)
{
    return qGreen(p) > 60;
}

// The text image keeps the colour it was made with. A new colour alone leaves the red image in
// use; setting the text again, even to the same string, makes a green one.
TEST_F(TextSceneGL, ImageTextColourWaitsForTheNextTextOrFont)
{
    core::UText2 text;
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    text.setFont(font);
    text.setColor(core::Color4<float>(1, 0, 0, 1));
    text.setText("Hg");
    text.draw();
    EXPECT_TRUE(lit(reddishPixel).any);
    text.setColor(core::Color4<float>(0, 1, 0, 1));
    clear();
    text.draw();
    EXPECT_TRUE(lit(reddishPixel).any);
    EXPECT_FALSE(lit(greenishPixel).any);
    text.setText("Hg");
    clear();
    text.draw();
    EXPECT_FALSE(lit(reddishPixel).any);
    EXPECT_TRUE(lit(greenishPixel).any);
}

// The view reaches from -1 to 1, so x = 1.5 lies outside it and the whole text goes, not just the
// part beyond the edge. Moving the same drawable back to the origin shows it again, so the drop is
// not lasting.
TEST_F(TextSceneGL, TextAnchoredOutsideTheViewIsDropped)
{
    for (auto type : {core::TextDrawable::TDImage, core::TextDrawable::TDPixmapFont}) {
        core::TextDrawable text(type);
        text.setSize(16);
        text.setText("Hg");
        text.setPosition(P3(1.5f, 0, 0));
        EXPECT_FALSE(drawAlone(text).any) << type;
        text.setPosition(P3(0, 0, 0));
        EXPECT_TRUE(drawAlone(text).any) << type;
    }
}

TEST_F(TextSceneGL, ColourSetOnTheDrawableShowsInImageAndPixmapTexts)
{
    for (auto type : {core::TextDrawable::TDImage, core::TextDrawable::TDPixmapFont}) {
        core::TextDrawable text(type);
        text.setFontName("DejaVu Sans");
        text.setSize(16);
        text.setText("Hg");
        // The colour comes last on purpose. A bare image text would keep its old colour, but the
        // drawable's setter must bring the new one into the finished text.
        text.setColor(core::Color4<float>(1, 0, 0, 1));
        EXPECT_TRUE(drawAlone(text).any) << type;
        // Reads the picture drawAlone has just left, without drawing again.
        EXPECT_TRUE(lit(reddishPixel).any) << type;
        EXPECT_FALSE(lit(greenishPixel).any) << type;
    }
}

// A full-view square nearer than the texts, drawn in the opaque pass.
class TextOccluderRender : public core::DrawableRender
{
public:
    bool render(core::RenderInfo *) override { return true; }
    void draw(core::RenderInfo *) override
    {
        glColor3f(0, 1, 0);
        glBegin(GL_QUADS);
        // At z = 0.5 the square lies in front of the text at -0.5, so an ordinary depth test
        // between them would hide the text.
        glVertex3f(-1, -1, 0.5f);
        glVertex3f(1, -1, 0.5f);
        glVertex3f(1, 1, 0.5f);
        glVertex3f(-1, 1, 0.5f);
        glEnd();
    }
};

// Reports the framebuffer's size without a widget, so positions the renderer works out match the
// pixels that are read back.
class TextPassViewer : public core::IViewer
{
public:
    int width() const override { return kTextViewW; }
    int height() const override { return kTextViewH; }
};

TEST_F(TextSceneGL, TextBehindGeometryIsDrawnInTheLatePass)
{
    TextPassViewer viewer;
    auto renderer = std::make_shared<core::OpenGLRenderer>();
    viewer.setRenderDrawable(renderer);
    auto root = viewer.getDocument()->rootNode();
    auto occluder = std::make_shared<scenetest::PlainDrawable>(false, false);
    occluder->setRender(std::make_shared<TextOccluderRender>());
    root->addDrawable(occluder);
    auto text = imageText("WW");
    text->setPosition(P3(0, 0, -0.5f));
    // Lighting stays off for text even when its render mode asks for it.
    text->render()->mode().lighting = true;
    root->addDrawable(text);

    clear();
    // Saves the GL attributes, so whatever the renderer switches is undone by the pop before the
    // checks and later drawing.
    glPushAttrib(0xFFFFF);
    // The opaque pass, then the late one: the translucent depth pass would clear the depth first.
    renderer->passMask = 2 | 8;
    renderer->render();
    glPopAttrib();
    // Only the text may be queued for the late pass; the square is drawn with the opaque objects.
    EXPECT_EQ(renderer->lateDrawables().size(), 1u);
    const TextLitBox box = lit(reddishPixel);
    ASSERT_TRUE(box.any);
    EXPECT_GE(box.left, kTextViewW / 2);
    EXPECT_LT(box.left, kTextViewW / 2 + 8);
    // A corner far from the text must be pure green. This proves the square was drawn, without
    // which visible text would say nothing about the late pass.
    const QColor c = gl->pixel(2, 2);
    EXPECT_EQ(c.green(), 255);
    EXPECT_EQ(c.red(), 0);
}

} // namespace
