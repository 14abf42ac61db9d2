// The text drawable without GL: what construction and the setters hand to the render object.
#include "geometry/TextDrawable.h"
#include "geometry/UText.h"
#include "geometry/UText2.h"
#include "scene/Node.h"
#include <gtest/gtest.h>

namespace {

// Nothing is set before the checks, so a changed default in the constructor shows up here.
TEST(TextDrawableSetup, DefaultIsAnImageTextDrawnLateWithoutABox)
{
    core::TextDrawable text;
    EXPECT_EQ(text.textType(), core::TextDrawable::TDImage);
    EXPECT_EQ(text.value("ClassName").toString(), "TextDrawable");
    EXPECT_EQ(text.size(), 12);
    const core::RenderMode &mode = text.render()->mode();
    EXPECT_TRUE(mode.latePass);
    EXPECT_FALSE(mode.partiallyTransparent);
    EXPECT_EQ(mode.renderMethod, core::RM_GENERIC);
    ASSERT_TRUE(text.textRender()->imageText());
    EXPECT_EQ(text.textRender()->imageText()->alignment(), 1);
    EXPECT_FALSE(text.textRender()->pixmapText());

    // A node holding nothing but a text keeps a null bounding box, so a text adds no extent to its
    // node.
    auto node = std::make_shared<core::Node>();
    node->addDrawable(std::make_shared<core::TextDrawable>());
    EXPECT_TRUE(node->getBoundingBox().isNull());
}

TEST(TextDrawableSetup, EachTypeMakesOnlyItsRasteriser)
{
    // The value 7 is no named type in this table's other rows; it is cast in to pin down that an
    // unknown type ends up as an image text.
    const struct { core::TextDrawable::TextDrawableType type; bool pixmap, image; } cases[] = {
        {core::TextDrawable::TDLabel, false, false},
        {core::TextDrawable::TDPixmapFont, true, false},
        {core::TextDrawable::TDImage, false, true},
        {core::TextDrawable::TextDrawableType(7), false, true}};
    for (const auto &c : cases) {
        core::TextDrawable text(c.type);
        EXPECT_EQ(bool(text.textRender()->pixmapText()), c.pixmap) << c.type;
        EXPECT_EQ(bool(text.textRender()->imageText()), c.image) << c.type;
    }
}

// The label style takes the name and size for each type, even where a rasteriser does the drawing.
// The two guarded blocks then look at whichever rasteriser the type created.
TEST(TextDrawableSetup, FontNameAndSizeReachLabelAndImageButNotThePixmapFace)
{
    for (auto type : {core::TextDrawable::TDLabel, core::TextDrawable::TDPixmapFont, core::TextDrawable::TDImage}) {
        core::TextDrawable text(type);
        text.setFontName("DejaVu Sans");
        text.setSize(20);
        const core::TextRender &render = *text.textRender();
        EXPECT_EQ(render.labelStyle().font.family(), "DejaVu Sans") << type;
        EXPECT_EQ(render.labelStyle().font.pointSize(), 20) << type;
        if (render.imageText()) {
            EXPECT_EQ(render.imageText()->font().family(), "DejaVu Sans");
        }
        if (render.pixmapText()) {
            EXPECT_EQ(render.pixmapText()->fontSize(), 20);
            // The pixmap text takes the size but not the name: its face is still whatever the
            // search finds for msyh.ttf, although "DejaVu Sans" was set.
            EXPECT_EQ(render.pixmapText()->fontFile(), UText::findFontFile("msyh.ttf"));
        }
    }
}

// Float channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127. The fill
// colour goes the same way into the background, where 0.2 becomes 51 and the alpha 0.4 becomes
// 102.
TEST(TextDrawableSetup, ColoursBecomeLabelBytes)
{
    core::TextDrawable text(core::TextDrawable::TDLabel);
    text.setColor(core::Color4<float>(1.0f, 0.5f, 0.0f, 1.0f));
    text.setFillInfo(core::Color4<float>(0.2f, 0.2f, 0.2f, 0.4f));
    text.setDrawBorder(true);
    const GlLabel::Style &style = text.textRender()->labelStyle();
    EXPECT_EQ(int(style.color[0]), 255);
    EXPECT_EQ(int(style.color[1]), 127);
    EXPECT_EQ(int(style.color[2]), 0);
    EXPECT_EQ(int(style.backgroundColor[0]), 51);
    EXPECT_EQ(int(style.backgroundColor[3]), 102);
    EXPECT_TRUE(style.showBackground);
}

} // namespace
