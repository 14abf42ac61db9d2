/*
 * Makes an OpenGL context without a window, draws into a framebuffer object and reads pixels back.
 * The constructor works in steps, each needing the one before, and on failure leaves a text in
 * m_error and stops. The other methods therefore have to cope with members that were never
 * created.
 */
#include "zytest/GLFixture.h"
#include <GL/gl.h>
#include <QGuiApplication>
#include <QSurfaceFormat>

namespace zytest {

GLContext::GLContext(int width, int height) : m_width(width), m_height(height)
{
    if (!QGuiApplication::instance()) {
        m_error = "no application object";
        return;
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    if (!m_context->create()) {
        m_error = "cannot create an OpenGL context (is an X display with GLX there?)";
        return;
    }
    m_surface = std::make_unique<QOffscreenSurface>();
    // Takes the format the context really got, which may differ from the one asked for; the two
    // must match for makeCurrent().
    m_surface->setFormat(m_context->format());
    m_surface->create();
    if (!m_surface->isValid()) {
        m_error = "cannot create an offscreen surface";
        return;
    }
    if (!makeCurrent()) {
        m_error = "cannot make the context current";
        return;
    }
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(
        width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
    // The object stays bound, so later drawing and glReadPixels() use it and not the offscreen
    // surface.
    if (!m_fbo->isValid() || !m_fbo->bind()) {
        m_error = "cannot bind a framebuffer object";
        return;
    }
    glViewport(0, 0, width, height);
}

GLContext::~GLContext()
{
    // Construction may have stopped early, so each member is checked before use.
    if (m_context && m_surface && m_surface->isValid()) {
        m_context->makeCurrent(m_surface.get());
        m_fbo.reset();  // released while its context is current
        m_context->doneCurrent();
    }
}

bool GLContext::makeCurrent()
{
    return m_context && m_surface && m_context->makeCurrent(m_surface.get());
}

void GLContext::doneCurrent()
{
    if (m_context)
        m_context->doneCurrent();
}

QColor GLContext::pixel(int x, int y)
{
    unsigned char rgba[4] = {0, 0, 0, 0};
    glFinish();
    // y counts from the bottom row, as OpenGL does. If the read fails, the zeros set above come
    // back as transparent black.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QImage GLContext::image()
{
    glFinish();
    // toImage() flips the rows, so the image starts with the top one.
    return m_fbo ? m_fbo->toImage() : QImage();
}

QString GLContext::renderer()
{
    const auto str = [](GLenum name) {
        const GLubyte *s = glGetString(name);
        // glGetString() returns null when no context is current; the part is then empty.
        return s ? QString::fromLatin1(reinterpret_cast<const char *>(s)) : QString();
    };
    return str(GL_VENDOR) + " / " + str(GL_RENDERER) + " / " + str(GL_VERSION);
}

} // namespace zytest
