/*
 * Draws with plain OpenGL calls into the fixture's 64 by 64 target and reads the colours back,
 * both pixel by pixel and as a whole image.
 */
#include "zytest/GLFixture.h"
#include <GL/gl.h>

using zytest::GLFixture;

TEST_F(GLFixture, ClearsAndReadsBackPixels)
{
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl->pixel(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(gl->image().size(), QSize(64, 64));
    EXPECT_EQ(gl->image().pixelColor(10, 10), QColor(255, 0, 0, 255));
}

TEST_F(GLFixture, DrawsWithTheCompatibilityPipeline)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_QUADS);  // the lower-left quarter
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 0);
    glVertex2f(-1, 0);
    glEnd();
    EXPECT_EQ(gl->pixel(5, 5), QColor(0, 255, 0, 255));
    EXPECT_EQ(gl->pixel(60, 60), QColor(0, 0, 0, 255));
    // pixel() counts y from the bottom and the image from the top, so the green quarter that holds
    // pixel (5, 5) is found at image row 58, which is 63 - 58 = 5 rows above the bottom.
    const QImage img = gl->image();  // top row first
    EXPECT_EQ(img.pixelColor(5, 58), QColor(0, 255, 0, 255));
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 0, 255));
    EXPECT_FALSE(gl->renderer().isEmpty());
}
