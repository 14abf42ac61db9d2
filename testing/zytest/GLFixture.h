#pragma once
#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <gtest/gtest.h>
#include <memory>

namespace zytest {

// An offscreen OpenGL context (compatibility profile) made current, with a framebuffer to draw
// into and read back. For tests labelled GL (zy_add_gtest(... GL)), run under Xvfb with Mesa.
class GLContext
{
public:
    explicit GLContext(int width = 64, int height = 64);
    ~GLContext();
    GLContext(const GLContext &) = delete;
    GLContext &operator=(const GLContext &) = delete;

    // Empty when everything is ready; else what failed.
    QString error() const { return m_error; }
    bool isValid() const { return m_error.isEmpty(); }
    bool makeCurrent();
    void doneCurrent();

    QOpenGLContext *context() const { return m_context.get(); }
    QOpenGLFramebufferObject *framebuffer() const { return m_fbo.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Pixel at (x, y) counted from the bottom-left, as GL sees it, read with glReadPixels.
    QColor pixel(int x, int y);
    // The whole framebuffer, top row first.
    QImage image();
    // The GL_VENDOR, GL_RENDERER and GL_VERSION strings.
    QString renderer();

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    int m_width;
    int m_height;
    QString m_error;
};

// A test with a current GL context and a bound framebuffer, 64x64 unless a subclass's
// constructor sets another size.
class GLFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gl = std::make_unique<GLContext>(viewWidth, viewHeight);
        ASSERT_TRUE(gl->isValid()) << gl->error().toStdString();
    }
    void TearDown() override { gl.reset(); }

    int viewWidth = 64;
    int viewHeight = 64;
    std::unique_ptr<GLContext> gl;
};

} // namespace zytest
