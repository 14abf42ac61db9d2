// The trackball's glyphs drawn into an offscreen context (Mesa's llvmpipe under Xvfb).
#include "viewer/TrackMode.h"
#include "viewer/Trackball.h"
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <QDir>
#include <cmath>

namespace {

constexpr int kSize = 128;

class TrackballGlyph : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl = std::make_unique<zytest::GLContext>(kSize, kSize);
        ASSERT_TRUE(gl->isValid()) << gl->error().toStdString();
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        tb.setActionMask(15);
        tb.setDefaultMapping();
        tb.GetView();
    }
    // Brightest red, green or blue in the 3 x 3 pixels about (x, y).
    int brightest(int x, int y)
    {
        int best = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = gl->pixel(x + dx, y + dy);
                best = std::max({best, c.red(), c.green(), c.blue()});
            }
        return best;
    }
    std::unique_ptr<zytest::GLContext> gl;
    core::Trackball tb;
};

// Window pixel of the model point (x, y) under the identity matrices.
int px(float v) { return int(std::lround((v + 1) / 2 * kSize)); }

} // namespace

TEST_F(TrackballGlyph, NothingWithoutAButtonHeld)
{
    tb.DrawPostApply();
    for (int y = 0; y < kSize; y += 4)
        for (int x = 0; x < kSize; x += 4)
            ASSERT_EQ(gl->pixel(x, y), QColor(0, 0, 0)) << x << "," << y;
}

TEST_F(TrackballGlyph, SphereCirclesLieOnTheRadius)
{
    tb.MouseDown(core::TB_RIGHT);
    tb.DrawPostApply();
    const float r = tb.radius, d = r * std::sqrt(0.5f);
    EXPECT_GT(brightest(px(d), px(d)), 40);    // the circle in the view plane
    EXPECT_GT(brightest(px(-d), px(-d)), 40);
    EXPECT_GT(brightest(px(0.5f * r), px(0)), 40); // the two others, seen edge-on
    EXPECT_GT(brightest(px(0), px(-0.5f * r)), 40);
    EXPECT_EQ(brightest(px(0.35f), px(0.35f)), 0); // inside, off the axes
    EXPECT_EQ(brightest(px(0.95f), px(0.95f)), 0); // outside
    EXPECT_EQ(brightest(px(-0.8f), px(-0.7f)), 0); // no letter for rotation
}

TEST_F(TrackballGlyph, PanDrawsItsLetterBelowLeft)
{
    tb.MouseDown(core::TB_MIDDLE);
    tb.DrawPostApply();
    // The letter spans a quarter of the projected radius about (-r, -r) from the centre.
    const float r = tb.radius, q = 0.25f * r;
    EXPECT_GT(brightest(px(-r), px(-r + q)), 200);      // the top bar of the P
    EXPECT_GT(brightest(px(-r - q), px(-r - 0.5f * q)), 200); // its stem
    EXPECT_EQ(brightest(px(-r + q), px(-r - q)), 0);   // the open lower right
    const QString dir = QStringLiteral(ZY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(gl->image().save(QDir(dir).filePath("trackball_pan_glyph.png")));
}
