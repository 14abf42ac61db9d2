// The image drawable in a GL context: the panel sits at its anchor whatever the node's transform.
#include "geometry/ImageDrawable.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>

namespace {

// An image drawable with a box, as the toolkit leaves the box to derived classes.
class BoxedImageDrawable : public core::ImageDrawable
{
public:
    using core::ImageDrawable::ImageDrawable;

protected:
    core::Box3<float> computeBoundingBox() override { return core::Box3<float>(); }
};

QRect panelLitRect(const QImage &image)
{
    QRect lit;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 128)
                lit |= QRect(x, y, 1, 1);
    return lit;
}

class ImagePanelGL : public zytest::GLFixture
{
protected:
    QRect drawn(core::Drawable &drawable)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        core::RenderInfo info;
        drawable.render()->draw(&info);
        glFinish();
        return panelLitRect(gl->image());
    }
};

TEST_F(ImagePanelGL, RectanglePanelSitsAtItsAnchorWhateverTheTransform)
{
    // 64x64 view; the image rows of the grab run top first.
    const struct { int position; QRect box; } cases[] = {
        {1, QRect(5, 5, 20, 10)}, {2, QRect(5, 49, 20, 10)}, {3, QRect(39, 5, 20, 10)}, {4, QRect(39, 49, 20, 10)}};
    for (const auto &c : cases) {
        core::UIExpandInfo style;
        style.position = c.position;
        BoxedImageDrawable panel(QRect(0, 0, 20, 10), QColor(255, 0, 0), QColor(255, 0, 0), style);
        panel.setExpandInfo(style);
        EXPECT_EQ(drawn(panel), c.box) << c.position;
        core::Matrix44<float> moved;
        moved.setTranslate(0.5f, -0.5f, 0.25f);
        panel.setMatrix(moved);
        EXPECT_EQ(drawn(panel), c.box) << c.position;
    }
}

TEST_F(ImagePanelGL, DefaultPanelDrawsNothingUntilASetterGivesContent)
{
    BoxedImageDrawable panel;
    EXPECT_TRUE(drawn(panel).isNull());
    QImage red(8, 6, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    panel.setImage(red);
    EXPECT_EQ(drawn(panel), QRect(5, 5, 8, 6));
}

} // namespace
