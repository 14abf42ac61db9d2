#include "scene/GLInfo.h"
#include <QOpenGLContext>
#include <GL/gl.h>
#include <mutex>

namespace core {

namespace {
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
    return n > 0 ? int(n) : MinClipPlanes;
}

std::shared_ptr<GLInfoSource> GLInfoSource::instance()
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    return sourceSlot();
}

void GLInfoSource::setInstance(const std::shared_ptr<GLInfoSource> &source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    sourceSlot() = source ? source : std::make_shared<GLInfoSource>();
}

} // namespace core
