#pragma once
#include "foundation/RenderExport.h"
#include <QGraphicsView>
#include <memory>

namespace core {

class U3DWareFilter;
class USceneViewer;

// The widget of the graphics-view viewer: a graphics view whose viewport is the viewer's GL
// widget. Qt's input is copied into the scene viewer's event queue unless an embedded widget
// under the pointer should have it. It owns its scene viewer and deletes it before its
// viewport goes.
class ZY_RENDER_EXPORT UGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit UGraphicsView(QWidget *parent = nullptr);
    ~UGraphicsView() override;

    // Takes the scene viewer (once) and opens the 3D mouse for it.
    void setSceneViewer(USceneViewer *viewer);
    USceneViewer *sceneViewer() const { return m_sceneViewer; }
    U3DWareFilter *wareFilter() const { return m_wareFilter.get(); }
    // Whether the last press went to the viewer; its release goes there only then.
    bool pressToViewer() const { return m_pressToViewer; }

    // The scene viewer is going on its own: the view forgets it.
    void releaseSceneViewer() { m_sceneViewer = nullptr; }

protected:
    void customEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    // The embedded widget's child under the view point, when the item there is a proxy.
    QWidget *proxiedChildAt(const QPoint &pos) const;
    bool pressTest(const QPoint &pos);
    void cursorTest(const QPoint &pos);
    bool wheelTest(const QPoint &pos) const;
    void repaint3D();

    USceneViewer *m_sceneViewer = nullptr;
    std::shared_ptr<U3DWareFilter> m_wareFilter;
    bool m_pressToViewer = true;
};

} // namespace core
