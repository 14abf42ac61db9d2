#pragma once
#include "foundation/ICommon.h"
#include "foundation/RenderExport.h"
#include <QPointer>

class QGraphicsProxyWidget;
class QWidget;

namespace core {

class IViewer;
class URichTextItem;

// Anchor of an overlay shown over the 3D view.
enum ExpandPosition {
    EP_ABSOLUTE = 0,
    EP_LEFT_TOP,
    EP_LEFT_BOTTOM,
    EP_RIGHT_TOP,
    EP_RIGHT_BOTTOM,
    EP_CENTER  // centred; the offsets are ignored
};

// Placement of one overlay of a viewer: a rich-text item, a graphics proxy widget or a plain
// widget, kept at an anchor with pixel offsets. None of the objects is owned.
class ZY_RENDER_EXPORT IGraphPosition : public ICommon
{
public:
    // No object: placing does nothing.
    IGraphPosition() = default;
    explicit IGraphPosition(IViewer *viewer);
    // The proxy form: the widget member is the proxy's embedded widget.
    IGraphPosition(IViewer *viewer, QGraphicsProxyWidget *proxy);
    IGraphPosition(IViewer *viewer, QWidget *widget);
    IGraphPosition(IViewer *viewer, URichTextItem *item);
    IGraphPosition(const IGraphPosition &) = default;
    IGraphPosition(IGraphPosition &&) = default;
    IGraphPosition &operator=(const IGraphPosition &) = default;
    IGraphPosition &operator=(IGraphPosition &&) = default;

    // Stores the anchor and offsets, then re-places the overlay.
    virtual void setPosition(ExpandPosition position, float x, float y);
    // Measures the overlay and moves it to its anchor: items and proxies in scene coordinates,
    // a plain widget on the screen over the viewer (or in the viewer when it is its child).
    virtual void updatePosition();

    // The top-left corner of an overlay of w x h at the anchor in a view of viewW x viewH.
    static QPointF anchorPoint(int position, float ox, float oy, int viewW, int viewH, int w, int h);

    void show();
    void hide();
    bool isVisible() const;

    URichTextItem *item() const { return m_item; }
    QGraphicsProxyWidget *proxyWidget() const { return m_proxy; }
    // The plain widget; null in the proxy form.
    QWidget *simpleWidget() const;
    IViewer *viewer() const { return m_viewer; }

    ExpandPosition getExpandPosition() const { return m_position; }
    float xOffset() const { return m_x; }
    float yOffset() const { return m_y; }
    int width() const { return m_width; }
    int height() const { return m_height; }

protected:
    URichTextItem *m_item = nullptr;
    QGraphicsProxyWidget *m_proxy = nullptr;
    // Guarded: a widget overlay may be deleted while the viewer still lists it.
    QPointer<QWidget> m_widget;
    IViewer *m_viewer = nullptr;
    ExpandPosition m_position = EP_ABSOLUTE;
    float m_x = 5.0f;
    float m_y = 5.0f;
    int m_width = 0;
    int m_height = 0;
};

} // namespace core
