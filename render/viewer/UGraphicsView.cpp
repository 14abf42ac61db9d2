/*
 * Splits Qt input between a 3D scene viewer's event queue and the widgets embedded in the graphics
 * scene. The mouse, wheel and key handlers decide whether the viewer gets the event, then pass it
 * to the Qt base class and ask for a repaint. The hit tests share proxiedChildAt, which turns a
 * view point into the embedded child below it. A press stores its decision in m_pressToViewer, and
 * the release follows it. Without a scene viewer the events just go to the base class.
 */
#include "viewer/UGraphicsView.h"
#include "viewer/EventQueue.h"
#include "viewer/RenderUtil.h"
#include "viewer/U3DWareFilter.h"
#include "viewer/USceneViewer.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGLWidget>
#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabletEvent>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

namespace core {

namespace {

// Qt gives this object name to the viewport child of a scroll area, so a hit on the scrolled
// surface can be told from other children.
const char kGraphicsViewScrollViewport[] = "qt_scrollarea_viewport";
const char kGraphicsViewBlockCursor[] = "ViewerBlockCursor";

// A widget declines the wheel only through a marker whose bool is false.
bool graphicsViewTakesWheel(const QWidget *widget)
{
    // Embedding code attaches the marker as object user data, which Qt 5 still keeps.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const auto *mark = dynamic_cast<CCheckBlockWheel *>(widget->userData(CCheckBlockWheel::UserDataId));
    QT_WARNING_POP
    return !mark || mark->blockWheel;
}

// The first scroll area from the widget upwards decides; none: the wheel is not taken.
bool graphicsViewScrollAreaTakesWheel(const QWidget *widget)
{
    // A null start skips the loop and gives false, so callers may pass parentWidget() unchecked.
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QScrollArea *>(widget))
            return graphicsViewTakesWheel(widget);
    }
    return false;
}

bool graphicsViewInteractiveChild(const QWidget *child)
{
    // qobject_cast matches subclasses too. A child of another kind, such as a plain label, gives
    // false and the press goes on to the viewer.
    return child->objectName() == QLatin1String(kGraphicsViewScrollViewport) ||
           qobject_cast<const QPushButton *>(child) || qobject_cast<const QToolButton *>(child) ||
           qobject_cast<const QListWidget *>(child) || qobject_cast<const QComboBox *>(child) ||
           qobject_cast<const QCheckBox *>(child) || qobject_cast<const QSlider *>(child) ||
           qobject_cast<const QLineEdit *>(child) || qobject_cast<const QTextEdit *>(child);
}

} // namespace

UGraphicsView::UGraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    setRenderHints(QPainter::Antialiasing);
    setObjectName(QStringLiteral("UGraphicsView"));
    // Qt then no longer saves the painter around items, so an item that changes the pen, brush or
    // transform must put it back itself.
    setOptimizationFlags(QGraphicsView::DontSavePainterState);
    m_wareFilter = std::make_shared<U3DWareFilter>();
}

UGraphicsView::~UGraphicsView()
{
    // The filter was handed the scene viewer's raw pointer, so this reference to it is dropped
    // before the viewer is deleted.
    m_wareFilter.reset();
    // The scene viewer goes first, while the viewport and its GL context are still there: its
    // document's drawables may release GL objects, and the render utility must not keep it.
    if (USceneViewer *viewer = m_sceneViewer) {
        // Cleared before the delete: the viewer's destructor deletes its view while sceneViewer()
        // still points at it, which would delete this object again from inside its own destructor.
        m_sceneViewer = nullptr;
        RenderUtil::RemoveViewer(viewer);
        setScene(nullptr);
        viewer->makeCurrent();
        delete viewer;
    }
}

void UGraphicsView::setSceneViewer(USceneViewer *viewer)
{
    m_sceneViewer = viewer;
    // The window and viewer are set before opening. Once the filter is open, a later call changes
    // m_sceneViewer alone.
    if (m_wareFilter && viewer && !m_wareFilter->isOpen()) {
        m_wareFilter->setWindow(quintptr(effectiveWinId()));
        m_wareFilter->setViewer(viewer);
        m_wareFilter->open();
    }
}

void UGraphicsView::repaint3D()
{
    // The scene viewer's repaint is the viewport's.
    if (m_sceneViewer)
        m_sceneViewer->update();
    else if (viewport())
        viewport()->update();
}

// Subtracts the proxy's position and nothing else, so it relies on an unscrolled, unscaled view
// and a proxy without a transform or parent item. A point at (30, 25) over a proxy at (10, 10)
// asks the widget for its child at (20, 15). The widget's bare surface gives null, just as empty
// space does.
QWidget *UGraphicsView::proxiedChildAt(const QPoint &pos) const
{
    auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(itemAt(pos));
    if (!proxy || !proxy->widget())
        return nullptr;
    const QPointF local = QPointF(pos) - proxy->pos();
    return proxy->widget()->childAt(QPoint(int(local.x()), int(local.y())));
}

// True means an embedded control keeps the press. Needs m_sceneViewer, which the caller has
// checked.
bool UGraphicsView::pressTest(const QPoint &pos)
{
    if (m_sceneViewer->exist(kGraphicsViewBlockCursor)) {
        QApplication::restoreOverrideCursor();
        repaint3D();
    }
    const QWidget *child = proxiedChildAt(pos);
    return child && graphicsViewInteractiveChild(child);
}

void UGraphicsView::cursorTest(const QPoint &pos)
{
    const bool block = m_sceneViewer->exist(kGraphicsViewBlockCursor);
    if (block) {
        QApplication::restoreOverrideCursor();
        repaint3D();
    }
    // The pop above comes before this push, so repeated moves over a widget swap one arrow for the
    // next and the override cursors don't pile up.
    if (proxiedChildAt(pos) && block) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        repaint3D();
    }
}

// True means an embedded widget keeps the wheel. For a push button inside an unmarked QScrollArea
// no cast matches, the walk upwards finds the area and the result is true; the same button outside
// a scroll area gives false.
bool UGraphicsView::wheelTest(const QPoint &pos) const
{
    const QWidget *child = proxiedChildAt(pos);
    if (!child)
        return false;
    // A scroll area's viewport answers for its scroll area, so a marker on a list reaches it.
    if (child->objectName() == QLatin1String(kGraphicsViewScrollViewport) && child->parentWidget()) {
        const QWidget *area = child->parentWidget();
        // When the area itself declines, a QScrollArea further out may still take the wheel.
        return graphicsViewTakesWheel(area) || graphicsViewScrollAreaTakesWheel(area->parentWidget());
    }
    // A control that declines falls through, so the scroll area around it is asked next.
    if ((qobject_cast<const QListWidget *>(child) || qobject_cast<const QComboBox *>(child) ||
         qobject_cast<const QSlider *>(child)) &&
        graphicsViewTakesWheel(child))
        return true;
    if (qobject_cast<const QScrollArea *>(child))
        return graphicsViewTakesWheel(child);
    return graphicsViewScrollAreaTakesWheel(child->parentWidget());
}

void UGraphicsView::customEvent(QEvent *event)
{
    // The type check is what makes the static_cast valid.
    if (m_sceneViewer && event->type() == QEvent::Type(QUserEvent::UserEventType))
        m_sceneViewer->getEventQueue()->userEvent(static_cast<QUserEvent *>(event));
    QGraphicsView::customEvent(event);
}

void UGraphicsView::mousePressEvent(QMouseEvent *event)
{
    if (m_sceneViewer) {
        m_pressToViewer = false;
        if (!pressTest(event->pos())) {
            m_pressToViewer = true;
            m_sceneViewer->getEventQueue()->mousePressEvent(event);
        }
    }
    QGraphicsView::mousePressEvent(event);
    repaint3D();
}

void UGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    // Follows the press, not the pointer: a drag begun in the view and released over a button
    // still ends in the viewer, and one begun on a button sends it no lone release.
    if (m_sceneViewer && m_pressToViewer)
        m_sceneViewer->getEventQueue()->mouseReleaseEvent(event);
    QGraphicsView::mouseReleaseEvent(event);
    repaint3D();
}

void UGraphicsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_sceneViewer) {
        const QGraphicsItem *item = itemAt(event->pos());
        // Empty space always goes to the viewer. An item without an entry under 255 gives an
        // invalid QVariant, whose toBool() is false, so it doesn't hold the event back;
        // addProxyWidget stores false there itself.
        const bool queue = !item || (!RenderUtil::gIsBlockGraphEvent && !item->data(255).toBool());
        if (queue) {
            m_sceneViewer->getEventQueue()->mouseDoubleClickEvent(event);
            // The pick zoom of the frame reads this point, as the GL widget's does.
            m_sceneViewer->recordPickPoint(event);
        }
    }
    QGraphicsView::mouseDoubleClickEvent(event);
    repaint3D();
}

void UGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_sceneViewer) {
        cursorTest(event->pos());
        EventQueue *queue = m_sceneViewer->getEventQueue();
        // Unlike a press, a move is queued over embedded widgets too.
        queue->mouseMoveEvent(event, queue->getTime());
    }
    QGraphicsView::mouseMoveEvent(event);
    repaint3D();
}

void UGraphicsView::wheelEvent(QWheelEvent *event)
{
    if (m_sceneViewer && !wheelTest(event->position().toPoint()))
        m_sceneViewer->getEventQueue()->wheelEvent(event);
    QGraphicsView::wheelEvent(event);
    repaint3D();
}

void UGraphicsView::keyPressEvent(QKeyEvent *event)
{
    if (m_sceneViewer) {
        EventQueue *queue = m_sceneViewer->getEventQueue();
        queue->keyPressEvent(event, queue->getTime());
    }
    QGraphicsView::keyPressEvent(event);
    repaint3D();
}

void UGraphicsView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_sceneViewer) {
        EventQueue *queue = m_sceneViewer->getEventQueue();
        queue->keyReleaseEvent(event, queue->getTime());
    }
    QGraphicsView::keyReleaseEvent(event);
    repaint3D();
}

void UGraphicsView::moveEvent(QMoveEvent *event)
{
    if (m_sceneViewer)
        m_sceneViewer->viewMoved();
    QWidget::moveEvent(event);
}

void UGraphicsView::resizeEvent(QResizeEvent *event)
{
    // viewResized sets the scene rectangle and places the overlays before the base class handles
    // the new size.
    if (m_sceneViewer && scene())
        m_sceneViewer->viewResized(event->size().width(), event->size().height());
    QGraphicsView::resizeEvent(event);
}

void UGraphicsView::tabletEvent(QTabletEvent *event)
{
    if (m_sceneViewer && m_sceneViewer->isUseTabletDevice()) {
        m_sceneViewer->getEventQueue()->tabletEvent(event);
        repaint3D();
    }
    // Left ignored, so that Qt goes on to deliver the mouse event it makes from it.
    QWidget::tabletEvent(event);
}

} // namespace core
