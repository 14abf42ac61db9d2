#include "viewer/IViewer.h"
#include "renderers/GLExtensionManager.h"
#include "renderers/DrawableRender.h"
#include "renderers/Renderer.h"
#include "viewer/RenderUtil.h"
#include "scene/Document.h"
#include "scene/GLInfo.h"
#include "scene/Node.h"
#include "scene/Viewport.h"
#include "viewer/EventQueue.h"
#include "viewer/Shot.h"
#include "viewer/TrackMode.h"
#include <GL/gl.h>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QtGlobal>
#include <cmath>

namespace core {

struct IViewer::PImpl
{
    std::shared_ptr<ViewerSetting> setting = std::make_shared<ViewerSetting>();
    BackgroundMode backgroundMode = BM_GRADIENT;
    unsigned int gridNum = 80;
    QString backImagePath = "";
    unsigned int backImageAlpha = 255;
    Color4<float> imageBackColor{1, 1, 1, 1};
    bool backImageLoaded = false;
    bool backImageAttempted = false;
    std::shared_ptr<Document> document;
    bool glInitialized = false;
    std::shared_ptr<GLExtensionManager> extensionManager;
    EventHandlerRegistry handlers;
    std::shared_ptr<EventQueue> eventQueue = std::make_shared<EventQueue>(Y_INCREASING_DOWNWARDS);
    std::shared_ptr<Trackball> trackball = std::make_shared<Trackball>();
    std::shared_ptr<Trackball> lightTrackball = std::make_shared<Trackball>();
    bool trackballVisible = false;
    std::mutex actionMaskMutex;
};

IViewer::IViewer() : m_impl(std::make_shared<PImpl>())
{
    for (Trackball *tb : {m_impl->trackball.get(), m_impl->lightTrackball.get()}) {
        tb->setActionMask(m_impl->setting->actionMask);
        tb->setDefaultMapping();
    }
    m_impl->document = Document::CreateDocument("Viewer");
    m_impl->document->setViewer(this);
}

IViewer::~IViewer()
{
    RenderUtil::forget(this);
    // A document that outlives its viewer must not point back at it.
    if (m_impl->document && m_impl->document->getViewer() == this)
        m_impl->document->setViewer(nullptr);
}

Document *IViewer::getDocument() const
{
    return m_impl->document.get();
}

void IViewer::setDocument(const std::shared_ptr<Document> &document)
{
    if (!document)
        return;
    m_impl->document = document;
    document->setViewer(this);
}

Box3<float> IViewer::getManipulatorBox() const
{
    Document *doc = m_impl->document.get();
    if (doc->manipulatorNodeType() == Document::MANIPULATOR_BOX)
        return doc->manipulatorBoundingBox();
    const std::shared_ptr<Node> node = doc->manipulatorNode() ? doc->manipulatorNode() : doc->rootNode();
    return node->getBoundingBox();
}

int IViewer::width() const
{
    return 0;
}

int IViewer::height() const
{
    return 0;
}

void IViewer::makeCurrent() {}

void IViewer::update()
{
    refreshView();
}

bool IViewer::isGLInitialized() const
{
    return m_impl->glInitialized;
}

void IViewer::setGLInitialized(bool initialized)
{
    m_impl->glInitialized = initialized;
}

bool IViewer::gIsNvidia()
{
    return GLInfoSource::instance()->vendor().contains(QLatin1String("NVIDIA"), Qt::CaseSensitive);
}

void IViewer::render()
{
    refreshView();
}

QWidget *IViewer::asWidget()
{
    return nullptr;
}

float IViewer::trackballScale() const
{
    return m_impl->trackball->track.sca;
}

Point3<float> IViewer::trackballCenter() const
{
    return m_impl->trackball->track.tra;
}

ViewerSetting *IViewer::getSetting()
{
    return m_impl->setting.get();
}

void IViewer::setBackgroundMode(BackgroundMode mode)
{
    if (mode == BM_GRADIENT || mode == BM_GRID || mode == BM_IMAGE)
        m_impl->backgroundMode = mode;
}

IViewer::BackgroundMode IViewer::getBackgroundMode() const
{
    return m_impl->backgroundMode;
}

void IViewer::setClearColor(const Color4<float> &color)
{
    Color4<unsigned char> bytes;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(color[i] * 255.0f);
    m_impl->setting->bottomColor = bytes;
    m_impl->setting->topColor = bytes;
    refreshView();
}

void IViewer::setBackImagePath(const QString &path)
{
    if (path.isEmpty())
        return;
    m_impl->backImagePath = path;
    m_impl->backImageLoaded = false;
    m_impl->backImageAttempted = false;
}

const QString &IViewer::getBackImagePath() const
{
    return m_impl->backImagePath;
}

bool IViewer::backImageNeedsReload() const
{
    return !m_impl->backImageLoaded && !m_impl->backImageAttempted;
}

void IViewer::setBackImageAlpha(unsigned int alpha)
{
    m_impl->backImageAlpha = alpha > 255u ? 255u : alpha;
}

unsigned int IViewer::getBackImageAlpha() const
{
    return m_impl->backImageAlpha;
}

void IViewer::setImageBackColor(const Color4<float> &color)
{
    m_impl->imageBackColor = color;
}

const Color4<float> &IViewer::getImageBackColor() const
{
    return m_impl->imageBackColor;
}

void IViewer::setGridNum(unsigned int count)
{
    m_impl->gridNum = count;
}

unsigned int IViewer::getGridNum() const
{
    return m_impl->gridNum;
}

void IViewer::showPanel(bool panel, bool systemPanel)
{
    m_impl->setting->panelVisible = panel;
    m_impl->setting->systemPanelVisible = systemPanel;
    refreshView();
}

std::shared_ptr<IGraphPosition> IViewer::findGraphPosition(const QString &name)
{
    GraphPositionMap *map = graphPositionMap();
    if (!map)
        return {};
    auto it = map->find(name.toLower());
    return it == map->end() ? nullptr : it->second;
}

IViewer::GraphPositionMap *IViewer::graphPositionMap()
{
    return nullptr;
}

void IViewer::refreshView() {}

Trackball &IViewer::getTrackball()
{
    return *m_impl->trackball;
}

const Trackball &IViewer::getTrackball() const
{
    return *m_impl->trackball;
}

Trackball &IViewer::getLightTrackball()
{
    return *m_impl->lightTrackball;
}

const ViewerSetting *IViewer::setting() const
{
    return m_impl->setting.get();
}

std::mutex &IViewer::getActionMaskMutex()
{
    return m_impl->actionMaskMutex;
}

void IViewer::showTrackBall(bool visible)
{
    m_impl->trackballVisible = visible;
    update();
}

bool IViewer::isTrackBallVisible() const
{
    return m_impl->trackballVisible;
}

void IViewer::doDrawTrackball()
{
    if (m_impl->trackballVisible)
        m_impl->trackball->DrawPostApply();
}

bool IViewer::addEventHandler(const EventHandlerPtr &handler)
{
    return m_impl->handlers.addEventHandler(handler);
}

bool IViewer::removeEventHandler(const EventHandlerPtr &handler)
{
    return m_impl->handlers.removeEventHandler(handler);
}

bool IViewer::removeEventHandler(const QString &name)
{
    return m_impl->handlers.removeEventHandler(name);
}

bool IViewer::existEventHandler(const EventHandlerPtr &handler) const
{
    return m_impl->handlers.existEventHandler(handler);
}

EventHandlerPtr IViewer::getEventHandler(const QString &name) const
{
    return m_impl->handlers.getEventHandler(name);
}

int IViewer::getEventHandlerCount(bool print) const
{
    return m_impl->handlers.getEventHandlerCount(print);
}

const EventHandlerRegistry::HandlerList &IViewer::getEventHandlerList() const
{
    return m_impl->handlers.getEventHandlerList();
}

QReadWriteLock &IViewer::getEventHandlerListLock() const
{
    return m_impl->handlers.handlerListLock();
}

bool IViewer::setHandlerPriority(const EventHandlerPtr &handler, IEventHandler::Priority priority)
{
    return m_impl->handlers.setHandlerPriority(handler, priority);
}

IEventHandler *IViewer::getTrackballEventHandler() const
{
    return m_impl->handlers.trackballHandler().get();
}

void IViewer::setTrackballEventHandler(const EventHandlerPtr &handler)
{
    m_impl->handlers.setTrackballHandler(handler);
}

EventQueue *IViewer::getEventQueue() const
{
    return m_impl->eventQueue.get();
}

void IViewer::eventTraversal()
{
    m_impl->handlers.eventTraversal(*m_impl->eventQueue, this);
}

void IViewer::processEvent(QEvent *event)
{
    m_impl->handlers.processEvent(event, this);
}

void IViewer::decorateEventHandlers()
{
    m_impl->handlers.decorate(this);
}

void IViewer::addEvent(QEvent *event)
{
    if (!event)
        return;
    if (QWidget *widget = asWidget())
        QCoreApplication::postEvent(widget, event);
    else
        delete event;
}

void IViewer::addUserEvent(const QString &sign, int eventCode, const std::shared_ptr<UserData> &data)
{
    auto event = std::make_shared<QUserEvent>(-1, eventCode);
    event->addPara("UserEventData", data);
    event->addPara("UserEventSign", QVariant(sign));
    m_impl->eventQueue->addEvent(event);
    update();
}

void IViewer::addUserEvent(int handlerId, int eventCode, const std::shared_ptr<UserData> &data)
{
    auto event = std::make_shared<QUserEvent>(handlerId, eventCode);
    event->addPara("UserEventData", data);
    m_impl->eventQueue->addEvent(event);
    update();
}

void IViewer::setFocusUseEvent()
{
    QWidget *widget = asWidget();
    if (!widget)
        return;
    QApplication::setActiveWindow(widget);
    addEvent(new QMouseEvent(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier));
}

void IViewer::addFilterScrollName(const QString &name)
{
    m_impl->handlers.addFilterScrollName(name);
}

bool IViewer::containFilterScrollName(const QString &name) const
{
    return m_impl->handlers.containFilterScrollName(name);
}

void IViewer::clearFilterScrollName()
{
    m_impl->handlers.clearFilterScrollName();
}

ScopedRender::~ScopedRender()
{
    if (!m_viewer)
        return;
    m_viewer->addEvent(new QMouseEvent(QEvent::MouseMove, QPointF(0, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    m_viewer->update();
}

} // namespace core

namespace core {

GLExtensionManager *IViewer::getExtensionManager()
{
    if (!m_impl->extensionManager) {
        m_impl->extensionManager = std::make_shared<GLExtensionManager>();
        m_impl->extensionManager->SetViewer(this);
    }
    return m_impl->extensionManager.get();
}

// Render pass and its context ------------------------------------------------------------------

RenderInfo *IViewer::getRenderInfo()
{
    if (!m_renderInfo) {
        m_renderInfo = std::make_shared<RenderInfo>();
        m_renderInfo->setViewer(this);
    }
    return m_renderInfo.get();
}

void IViewer::setRenderDrawable(const std::shared_ptr<IRenderDrawable> &renderDrawable)
{
    m_renderDrawable = renderDrawable;
    if (m_renderDrawable)
        m_renderDrawable->setRenderInfo(getRenderInfo());
}

Renderer *IViewer::getRenderer() const
{
    return dynamic_cast<Renderer *>(m_renderDrawable.get());
}

} // namespace core
