#pragma once
// Helpers of the GL widget viewer tests: waiting on a condition while events are delivered, and
// a render pass that reads the finished frame back.
#include "renderers/RenderDrawable.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include <GL/gl.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <functional>
#include <vector>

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

// The types of the events waiting in the viewer's queue, in order; the queue keeps them.
inline std::vector<QEvent::Type> queuedTypes(core::IViewer &viewer)
{
    core::EventQueue::Events events;
    viewer.getEventQueue()->copyEvents(events);
    std::vector<QEvent::Type> types;
    for (const auto &e : events)
        types.push_back(e->type());
    return types;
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
