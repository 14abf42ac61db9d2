#include "viewer/UGLViewer.h"
#include "meshproc/MeshDecorateInterface.h"
#include "renderers/DrawableRender.h"
#include "renderers/RenderDrawable.h"
#include "scene/Document.h"
#include "viewer/EventQueue.h"
#include "viewer/RenderUtil.h"
#include "viewer/U3DWareFilter.h"
#include "viewer/ViewerHandlers.h"
#include "viewer/ViewerPrivateImplement.h"
#include <QGLContext>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QWindow>

namespace core {

namespace {

// Render-information ids of the GL widgets: the first gets 1.
int gGLViewerRenderInfoId = 0;

} // namespace

UGLViewer::UGLViewer() : QGLWidget(ViewerPrivateImplement::glFormat(), nullptr, nullptr, Qt::WindowFlags())
{
    setViewerType(VT_GL_WIDGET);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setMouseTracking(true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    m_windowMadeTopLevel = isWindow() && testAttribute(Qt::WA_WState_Created);
    m_impl = std::make_shared<ViewerPrivateImplement>(this);
    setAutoBufferSwap(true);
    setAutoFillBackground(false);
    setId(RenderUtil::RenderId++);
    setRenderDrawable(IRenderDrawable::create(1));
    // Switched off until enableLookHandler.
    auto look = std::make_shared<LookHandler>();
    look->setValid(false);
    addEventHandler(look);
    setProjectionMode(PM_ORTHOGRAPHIC);
    setActionMask(15);
    getRenderInfo()->setId(++gGLViewerRenderInfoId);
    if (Document *doc = getDocument())
        doc->setViewer(this);
    // Only now is this object a widget: the registry gets it here, not in the viewer's set-up.
    RenderUtil::registerWidget(this, this);
    m_wareFilter = std::make_shared<U3DWareFilter>();
    m_wareFilter->setWindow(quintptr(effectiveWinId()));
    m_wareFilter->setViewer(this);
    m_wareFilter->open();
}

UGLViewer::~UGLViewer()
{
    m_wareFilter.reset();
    const EventHandlerRegistry::HandlerList handlers = getEventHandlerList();
    for (const EventHandlerPtr &handler : handlers)
        removeEventHandler(handler);
    RenderUtil::RemoveViewer(this);
    m_impl.reset();
}

bool UGLViewer::isDirectRendering()
{
    if (!isValid() || !context())
        return false;
    makeCurrent();
    return context()->format().directRendering();
}

std::shared_ptr<IGraphPosition> UGLViewer::addSimpleWidget(const QString &name, QWidget *widget)
{
    if (!widget)
        return {};
    auto position = std::make_shared<IGraphPosition>(this, widget);
    position->setName(name);
    m_impl->graphPositions[name.toLower()] = position;
    return position;
}

std::shared_ptr<IGraphPosition> UGLViewer::addProxyWidget(const QString &name, QWidget *widget, Qt::WindowFlags)
{
    return addSimpleWidget(name, widget);
}

void UGLViewer::removeGraph(const QString &name)
{
    if (findGraph(name))
        m_impl->graphPositions.erase(name.toLower());
}

IViewer::GraphPositionMap *UGLViewer::graphPositionMap()
{
    return &m_impl->graphPositions;
}

void UGLViewer::setPanel(const QString &name, const UImage &panel)
{
    m_impl->panels[name] = panel;
    update();
}

void UGLViewer::removePanel(const QString &name)
{
    if (m_impl->panels.erase(name))
        update();
}

void UGLViewer::addDecoration(const std::shared_ptr<MeshDecorateInterface> &decoration)
{
    if (!decoration)
        return;
    if (!decoration->log)
        decoration->log = Log();
    m_impl->decorations.append(decoration);
}

void UGLViewer::drawDecorations()
{
    const QList<std::shared_ptr<MeshDecorateInterface>> list = m_impl->decorations;
    for (const std::shared_ptr<MeshDecorateInterface> &decoration : list)
        decoration->decorate(getSetting(), getRenderInfo());
}

const QList<std::shared_ptr<MeshDecorateInterface>> &UGLViewer::decorations() const
{
    return m_impl->decorations;
}

void UGLViewer::updateTexture()
{
    m_impl->texturesDirty = true;
}

void UGLViewer::updateDecoration()
{
    const QList<std::shared_ptr<MeshDecorateInterface>> list = m_impl->decorations;
    for (const std::shared_ptr<MeshDecorateInterface> &decoration : list) {
        if (!decoration)
            continue;
        decoration->finishDecorate(getSetting(), this);
        decoration->startDecorate(getSetting(), this);
    }
}

bool UGLViewer::event(QEvent *event)
{
    const bool done = QGLWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        embedNativeWindow();
    else if (event->type() == QEvent::WinIdChange && m_wareFilter)
        m_wareFilter->setWindow(quintptr(effectiveWinId()));
    return done;
}

// The GL widget makes its native window as it is constructed, without a parent: a top-level
// window, whose geometry requests a window manager carries out when it gets to them. One it
// carries out late resizes the window after it was laid out in its parent (to the size a new
// top-level widget has), and the viewer then draws for that size, mostly outside the pane. Taken
// into a parent, the viewer gets a fresh window, a child from the start, that no window manager
// has seen; the GL context and the window's format stay. Destroying the window hides the widget,
// which is shown again as it was.
void UGLViewer::embedNativeWindow()
{
    QWindow *window = windowHandle();
    if (!m_windowMadeTopLevel || isWindow() || !window || !window->handle() || !window->parent())
        return;
    m_windowMadeTopLevel = false;
    const bool hidden = isHidden();
    window->destroy();
    window->create();
    if (!hidden)
        show();
}

void UGLViewer::customEvent(QEvent *event)
{
    if (event->type() == QEvent::Type(QUserEvent::UserEventType))
        getEventQueue()->userEvent(static_cast<QUserEvent *>(event));
    else if (int(event->type()) == 8080)
        update();
}

void UGLViewer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    // A press at (0, 0) is the focus request of setFocusUseEvent, not a user's press.
    if (event->localPos() != QPointF(0, 0))
        getEventQueue()->mousePressEvent(event);
    update();
}

void UGLViewer::mouseReleaseEvent(QMouseEvent *event)
{
    getEventQueue()->mouseReleaseEvent(event, getEventQueue()->getTime());
    setActiveDefaultTrackball(true);
    update();
}

void UGLViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    getEventQueue()->mouseDoubleClickEvent(event, getEventQueue()->getTime());
    doDoubleClickPickPoint(event);
    update();
}

void UGLViewer::mouseMoveEvent(QMouseEvent *event)
{
    getEventQueue()->mouseMoveEvent(event, getEventQueue()->getTime());
    update();
}

void UGLViewer::wheelEvent(QWheelEvent *event)
{
    getEventQueue()->wheelEvent(event, getEventQueue()->getTime());
    setFocus(Qt::OtherFocusReason);
    update();
}

void UGLViewer::keyPressEvent(QKeyEvent *event)
{
    // Ignored, so that the parent widget sees the key as well.
    event->ignore();
    getEventQueue()->keyPressEvent(event, getEventQueue()->getTime());
    update();
}

void UGLViewer::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
    getEventQueue()->keyReleaseEvent(event, getEventQueue()->getTime());
    update();
}

void UGLViewer::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
}

void UGLViewer::leaveEvent(QEvent *event)
{
    if (LeaveEventFunc leave = leaveEventPointer())
        leave();
    QGLWidget::leaveEvent(event);
}

void UGLViewer::paintEvent(QPaintEvent *)
{
    if (!isVisible() || !isEnabled())
        return;
    RenderUtil *util = getRenderUtil();
    if (util && !util->mainRender && RenderUtil::IsBlockChildRender()) {
        qDebug("UGLViewer.PaintEvent=Return, Name=%s", getName().toUtf8().constData());
        return;
    }
    if (QGLWidget::isValid())
        makeCurrent();
    if (!isGLInitialized())
        initGL();
    if (util && !util->enableRender)
        return;
    eventTraversal();
    m_impl->draw();
}

void UGLViewer::moveEvent(QMoveEvent *)
{
    for (const auto &entry : m_impl->graphPositions) {
        if (entry.second && entry.second->simpleWidget())
            entry.second->updatePosition();
    }
}

void UGLViewer::resizeEvent(QResizeEvent *)
{
    doResize(width(), height());
    for (const auto &entry : m_impl->graphPositions) {
        if (entry.second)
            entry.second->updatePosition();
    }
}

void UGLViewer::tabletEvent(QTabletEvent *event)
{
    processEvent(event);
    // Ignored, so that Qt goes on to deliver the mouse event it makes from it.
    event->ignore();
}

void UGLViewer::hideEvent(QHideEvent *)
{
    getTrackball().current_button = 0;
}

void UGLViewer::initializeGL()
{
    QGLWidget::initializeGL();
    initGL();
}

bool UGLViewer::computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits)
{
    return routeComputeIntersections(x, y, hits);
}

void UGLViewer::trackBallButtonDown(TrackButton button)
{
    routeTrackBallButtonDown(button);
}

void UGLViewer::trackBallButtonUp(TrackButton button)
{
    routeTrackBallButtonUp(button);
}

void UGLViewer::trackBallMouseDown(int x, int y, int buttons)
{
    routeTrackBallMouseDown(m_mouseTarget, m_mouseTargetId, x, y, buttons);
}

void UGLViewer::trackBallMouseUp(int x, int y, int buttons)
{
    routeTrackBallMouseUp(m_mouseTarget, m_mouseTargetId, x, y, buttons);
}

void UGLViewer::trackBallMouseMove(int x, int y)
{
    routeTrackBallMouseMove(m_mouseTarget, m_mouseTargetId, x, y);
}

void UGLViewer::trackBallMouseWheel(int x, int y, float notch)
{
    routeTrackBallMouseWheel(m_mouseTarget, m_mouseTargetId, x, y, notch);
}

} // namespace core
