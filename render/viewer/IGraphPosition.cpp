/*
 * Places one overlay of a viewer: a rich-text item, a proxy or a plain widget. Placement measures
 * the overlay, turns anchor and offsets into a top-left corner and moves the object that is set.
 * Showing, hiding and the visibility query test the objects in the same order: item, proxy,
 * widget. Nothing here reacts to a resize, so updatePosition has to be called again after the view
 * or the overlay changes size.
 */
#include "viewer/IGraphPosition.h"
#include "geometry/URichTextItem.h"
#include "viewer/IViewer.h"
#include <QGraphicsProxyWidget>
#include <QWidget>

namespace core {

IGraphPosition::IGraphPosition(IViewer *viewer) : m_viewer(viewer) {}

// The embedded widget is looked up once, here: one given to the proxy later is not measured, and
// the size stays 0 x 0.
IGraphPosition::IGraphPosition(IViewer *viewer, QGraphicsProxyWidget *proxy)
    : m_proxy(proxy), m_widget(proxy ? proxy->widget() : nullptr), m_viewer(viewer)
{
}

IGraphPosition::IGraphPosition(IViewer *viewer, QWidget *widget) : m_widget(widget), m_viewer(viewer) {}

IGraphPosition::IGraphPosition(IViewer *viewer, URichTextItem *item) : m_item(item), m_viewer(viewer) {}

void IGraphPosition::setPosition(ExpandPosition position, float x, float y)
{
    m_position = position;
    m_x = x;
    m_y = y;
    updatePosition();
}

QPointF IGraphPosition::anchorPoint(int position, float ox, float oy, int viewW, int viewH, int w, int h)
{
    // Right and bottom offsets count inwards: 100 wide in a view of 800 with ox = 5 gives x = 700
    // - 5 = 695.
    const int dx = viewW - w, dy = viewH - h;
    switch (position) {
    case EP_ABSOLUTE:
    case EP_LEFT_TOP: return QPointF(ox, oy);
    case EP_LEFT_BOTTOM: return QPointF(ox, float(dy) - oy);
    case EP_RIGHT_TOP: return QPointF(float(dx) - ox, oy);
    case EP_RIGHT_BOTTOM: return QPointF(float(dx) - ox, float(dy) - oy);
    // Integer halves keep the corner on a whole pixel: dx = 705 gives 352.
    case EP_CENTER: return QPointF(dx / 2, dy / 2);
    default: return QPointF(0, 0);
    }
}

void IGraphPosition::updatePosition()
{
    if (m_item) {
        m_width = m_item->width();
        m_height = m_item->height();
    }
    if (m_widget) {
        m_width = m_widget->geometry().width();
        m_height = m_widget->geometry().height();
    }
    // A deleted plain widget reads as null and stops here, so the last branch below can use
    // m_widget untested.
    if (!m_item && !m_proxy && !m_widget)
        return;
    const int viewW = m_viewer ? m_viewer->width() : 0;
    const int viewH = m_viewer ? m_viewer->height() : 0;
    const QPointF at = anchorPoint(m_position, m_x, m_y, viewW, viewH, m_width, m_height);
    if (m_item) {
        m_item->setPos(at);
    } else if (m_proxy) {
        m_proxy->setPos(at);
    } else {
        const QPoint point(int(at.x()), int(at.y()));
        QWidget *view = m_viewer ? m_viewer->asWidget() : nullptr;
        // A child of the viewer's own widget is placed in its coordinates, any other on the screen.
        if (!view || m_widget->parentWidget() == view)
            m_widget->move(point);
        else
            m_widget->move(view->mapToGlobal(point));
    }
}

void IGraphPosition::show()
{
    if (m_item)
        m_item->setVisible(true);
    else if (m_proxy)
        m_proxy->setVisible(true);
    else if (m_widget)
        m_widget->show();
}

void IGraphPosition::hide()
{
    if (m_item)
        m_item->setVisible(false);
    else if (m_proxy)
        m_proxy->setVisible(false);
    else if (m_widget)
        m_widget->hide();
}

bool IGraphPosition::isVisible() const
{
    if (m_item)
        return m_item->isVisible();
    if (m_proxy)
        return m_proxy->isVisible();
    return m_widget && m_widget->isVisible();
}

QWidget *IGraphPosition::simpleWidget() const
{
    return m_proxy ? nullptr : m_widget.data();
}

} // namespace core
