/*
 * Answers questions about the GL implementation from the current context, with fixed fallbacks
 * when there is none. Callers reach it through one replaceable shared instance, guarded by a
 * mutex.
 */
#include "scene/GLInfo.h"
#include <QOpenGLContext>
#include <GL/gl.h>
#include <mutex>

namespace core {

namespace {
// A static inside a function is created on first use, so the mutex and the slot work even when
// called during static initialisation elsewhere.
std::mutex &sourceMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<GLInfoSource> &sourceSlot()
{
    static std::shared_ptr<GLInfoSource> s = std::make_shared<GLInfoSource>();
    return s;
}
} // namespace

GLInfoSource::~GLInfoSource() = default;

int GLInfoSource::maxClipPlanes() const
{
    if (!QOpenGLContext::currentContext())
        return MinClipPlanes;
    GLint n = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &n);
    // A query that fails leaves n at 0, which also ends in the fallback.
    return n > 0 ? int(n) : MinClipPlanes;
}

namespace {
QString glText(GLenum name)
{
    if (!QOpenGLContext::currentContext())
        return QString();
    const GLubyte *s = glGetString(name);
    return s ? QString::fromLatin1(reinterpret_cast<const char *>(s)) : QString();
}
} // namespace

QString GLInfoSource::vendor() const { return glText(GL_VENDOR); }
QString GLInfoSource::renderer() const { return glText(GL_RENDERER); }
QString GLInfoSource::version() const { return glText(GL_VERSION); }

void GLInfoSource::lineWidthRange(float &minWidth, float &maxWidth) const
{
    // Preset so that both outputs have a value when the query is skipped.
    GLfloat range[2] = {1.0f, 1.0f};
    if (QOpenGLContext::currentContext())
        glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    minWidth = range[0];
    maxWidth = range[1];
}

float GLInfoSource::lineWidthGranularity() const
{
    GLfloat step = 0.0f;
    if (QOpenGLContext::currentContext())
        glGetFloatv(GL_LINE_WIDTH_GRANULARITY, &step);
    return step;
}

std::shared_ptr<GLInfoSource> GLInfoSource::instance()
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    // Returns a copy of the pointer, so a source in use survives a setInstance from another
    // thread.
    return sourceSlot();
}

void GLInfoSource::setInstance(const std::shared_ptr<GLInfoSource> &source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    sourceSlot() = source ? source : std::make_shared<GLInfoSource>();
}

} // namespace core
