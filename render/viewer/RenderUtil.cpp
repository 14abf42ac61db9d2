/*
 * Keeps one RenderUtil per viewer in a process-wide map, next to a second map of viewer widgets,
 * both under one mutex. A viewer's entry is made by instance on first use, and forget removes it
 * from both maps. An entry holds three lights, a cached shading renderer and a queue of drawables
 * to remove later, and it passes changes on to its viewer as repaint requests or widget settings.
 * The queue and the block flag have mutexes of their own.
 */
#include "viewer/RenderUtil.h"
#include "renderers/IRender.h"
#include "renderers/LightNode.h"
#include "scene/Node.h"
#include "viewer/IViewer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QWidget>
#include <atomic>
#include <map>
#include <string>

namespace core {

float RenderUtil::gShininess = 128.0f;
float RenderUtil::gSpecularFactor = 0.4f;
bool RenderUtil::EnableOpenMeshUsingFilterThread = true;
float RenderUtil::gDefaultTrackballRadius = 0.8f;
int RenderUtil::RenderId = 0;
bool RenderUtil::gIsBlockGraphEvent = true;

namespace {
// GUI thread only, as the viewers are; the mutex keeps the lookups whole all the same.
std::map<IViewer *, std::unique_ptr<RenderUtil>> &renderUtilsByViewer()
{
    // A function-local static is built on the first call, so the map is usable even while other
    // static objects are being initialised.
    static std::map<IViewer *, std::unique_ptr<RenderUtil>> utils;
    return utils;
}
std::map<IViewer *, QWidget *> &renderUtilWidgets()
{
    static std::map<IViewer *, QWidget *> widgets;
    return widgets;
}
// Guards both maps. It is not recursive: code that runs while it is held must not call instance,
// forget or the widget functions.
QMutex gRenderUtilMutex;
QMutex gRenderUtilBlockMutex;
// One mutex for the delay queues of all utilities.
QMutex gRenderUtilDelayMutex;
std::atomic<bool> gRenderUtilBlockChild{false};
} // namespace

RenderUtil::RenderUtil() : m_lightHandle(std::make_unique<LightSourceHandle>())
{
    // Directions are handed over unnormalised: (-1, 1, 0.7) has a length of about 1.58. The
    // colours below are equal for the three lights, so intensity alone sets their balance, the
    // last at half of the others.
    const struct { double x, y, z; float intensity; } lights[3] = {
        {0, 0, 1, 0.8f}, {-1, 1, 0.7, 0.8f}, {1, 1, 0.7, 0.4f}};
    for (int i = 0; i < 3; ++i) {
        m_lights[i] = std::make_unique<LightNode>("Light" + std::to_string(i));
        LightNode &light = *m_lights[i];
        // The light gets a plain pointer to the handle. m_lightHandle is declared before m_lights,
        // so the lights are destroyed first.
        light.setHandle(m_lightHandle.get());
        light.setDirection(lights[i].x, lights[i].y, lights[i].z);
        light.setDiffuse({0.55f, 0.55f, 0.55f, 0});
        light.setSpecular({0.55f, 0.55f, 0.55f, 0});
        light.enable();
        light.setAnchored(true);
        light.setIntensity(lights[i].intensity);
    }
}

// Defaulted here because the header only forward-declares the types its unique pointers own.
RenderUtil::~RenderUtil() = default;

LightNode *RenderUtil::light(int index) const
{
    return index >= 0 && index < 3 ? m_lights[index].get() : nullptr;
}

void RenderUtil::enableLight(int index, bool on)
{
    // The context is made current before the light is switched. The repaint below is requested
    // even if the index was out of range.
    if (m_viewer)
        m_viewer->makeCurrent();
    if (LightNode *node = light(index))
        on ? node->enable() : node->disable();
    if (m_viewer)
        m_viewer->update();
}

RenderUtil *RenderUtil::instance(IViewer *viewer)
{
    if (!viewer)
        return nullptr;
    QMutexLocker lock(&gRenderUtilMutex);
    // The lookup inserts an empty pointer for an unknown viewer, which is filled before the lock
    // is released, so two callers cannot make two utilities.
    std::unique_ptr<RenderUtil> &util = renderUtilsByViewer()[viewer];
    if (!util) {
        util = std::make_unique<RenderUtil>();
        util->m_viewer = viewer;
    }
    return util.get();
}

void RenderUtil::forget(IViewer *viewer)
{
    QMutexLocker lock(&gRenderUtilMutex);
    renderUtilsByViewer().erase(viewer);
    renderUtilWidgets().erase(viewer);
}

void RenderUtil::RemoveViewer(IViewer *viewer)
{
    forget(viewer);
}

void RenderUtil::registerWidget(IViewer *viewer, QWidget *widget)
{
    if (!viewer)
        return;
    QMutexLocker lock(&gRenderUtilMutex);
    renderUtilWidgets()[viewer] = widget;
}

QWidget *RenderUtil::registeredWidget(IViewer *viewer)
{
    QMutexLocker lock(&gRenderUtilMutex);
    // Uses find, since the index operator would add an entry for every unknown viewer asked about.
    const auto it = renderUtilWidgets().find(viewer);
    return it == renderUtilWidgets().end() ? nullptr : it->second;
}

void RenderUtil::SetBlockChildRender(bool block)
{
    QMutexLocker lock(&gRenderUtilBlockMutex);
    gRenderUtilBlockChild = block;
}

bool RenderUtil::IsBlockChildRender()
{
    return gRenderUtilBlockChild;
}

void RenderUtil::UpdateAllChildRender()
{
    QMutexLocker lock(&gRenderUtilMutex);
    const auto &widgets = renderUtilWidgets();
    // A viewer needs an entry in both maps to be reached: one with a registered widget but no
    // utility yet is passed over.
    for (const auto &entry : renderUtilsByViewer()) {
        if (!entry.first || !entry.second || entry.second->mainRender)
            continue;
        const auto widget = widgets.find(entry.first);
        // update only posts a repaint request, so nothing draws inside the lock.
        if (widget != widgets.end() && widget->second)
            entry.first->update();
    }
}

void RenderUtil::sleep(int seconds)
{
    if (seconds <= 0)
        return;
    QElapsedTimer timer;
    timer.start();
    // Slots and event handlers can run inside this loop, and a slow one lengthens the wait. The
    // multiplication is done in 64 bits, as 3000000 seconds would overflow an int.
    while (timer.elapsed() < qint64(seconds) * 1000)
        QCoreApplication::processEvents();
}

void RenderUtil::addDelayDeleteDrawable(const std::shared_ptr<Drawable> &drawable)
{
    QMutexLocker lock(&gRenderUtilDelayMutex);
    m_delayDelete.push_back(drawable);
}

void RenderUtil::applyDelayDeleteDrawable()
{
    std::vector<std::shared_ptr<Drawable>> queued;
    {
        QMutexLocker lock(&gRenderUtilDelayMutex);
        // The queue is swapped out so the removals run without the lock; a drawable queued during
        // them waits for the next call.
        queued.swap(m_delayDelete);
    }
    for (const std::shared_ptr<Drawable> &drawable : queued)
        Node::deleteDrawable(drawable);
}

void RenderUtil::clearDelayDeleteDrawable()
{
    QMutexLocker lock(&gRenderUtilDelayMutex);
    m_delayDelete.clear();
}

int RenderUtil::delayDeleteDrawableCount() const
{
    QMutexLocker lock(&gRenderUtilDelayMutex);
    return int(m_delayDelete.size());
}

void RenderUtil::enableUpdate(bool enable)
{
    if (QWidget *widget = m_viewer ? m_viewer->asWidget() : nullptr)
        widget->setUpdatesEnabled(enable);
}

bool RenderUtil::isUpdate() const
{
    QWidget *widget = m_viewer ? m_viewer->asWidget() : nullptr;
    return widget && widget->updatesEnabled();
}

void RenderUtil::setTrackballRadius(float radius)
{
    if (m_viewer)
        m_viewer->getTrackball().radius = radius;
}

std::shared_ptr<IRender> RenderUtil::createRender(RenderType renderType, ShaderType shaderType)
{
    if (m_render && m_render->renderType == renderType && m_render->shaderType == shaderType)
        return m_render;
    // The old renderer is released and dropped before its successor is created, so a caller still
    // holding the old pointer has a released renderer.
    if (m_render)
        m_render->release(m_viewer);
    m_render.reset();
    m_render = IRender::create(renderType, shaderType, m_viewer);
    if (m_viewer)
        m_viewer->update();
    return m_render;
}

std::shared_ptr<IRender> RenderUtil::createRender2(IViewer *viewer, RenderType renderType,
                                                   ShaderType shaderType)
{
    return IRender::create(renderType, shaderType, viewer);
}

} // namespace core
