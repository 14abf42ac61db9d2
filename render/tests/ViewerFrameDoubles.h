#pragma once
// Helpers of the GL widget viewer tests: waiting on a condition while events are delivered, and
// a render pass that reads the finished frame back.
#include "renderers/RenderDrawable.h"
#include <GL/gl.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <functional>

namespace viewertest {

// Waits on the condition while events are delivered, at most 20 s.
inline bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Reads the finished picture back at the frame's composite step, after the panels; rows top-down.
class ReadBackDrawable : public core::IRenderDrawable
{
public:
    void render() override {}
    void composite(int w, int h) override
    {
        ++frames;
        picture = QImage(w, h, QImage::Format_RGBA8888);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        picture = picture.mirrored();
    }
    int frames = 0;
    QImage picture;
};

} // namespace viewertest
