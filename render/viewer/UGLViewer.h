#pragma once
#include "foundation/RenderExport.h"
#include "viewer/IViewer.h"
#include <QGLWidget>
#include <QList>
#include <memory>

namespace core {

class MeshDecorateInterface;
class U3DWareFilter;
class UImage;
class ViewerPrivateImplement;

// The GL widget form of the viewer. Qt's input is copied into the viewer's event queue and a
// repaint requested; each paint drains the queue through the handlers and draws one frame.
class ZY_RENDER_EXPORT UGLViewer : public QGLWidget, public IViewer
{
    Q_OBJECT
public:
    UGLViewer();
    ~UGLViewer() override;

    int width() const override { return QGLWidget::width(); }
    int height() const override { return QGLWidget::height(); }
    void makeCurrent() override { QGLWidget::makeCurrent(); }
    void update() override { QWidget::update(); }
    bool isDirectRendering() override;
    bool isValid() const override { return QGLWidget::isValid(); }
    void setCursor(const QCursor &cursor) override { QWidget::setCursor(cursor); }
    QWidget *asWidget() override { return this; }
    void render() override { QWidget::update(); }

    // Overlay widgets by lower-cased name, one entry per name; a null widget gives an empty
    // pointer. The widget itself is neither hidden nor deleted by removeGraph.
    std::shared_ptr<IGraphPosition> addSimpleWidget(const QString &name, QWidget *widget);
    std::shared_ptr<IGraphPosition> addProxyWidget(const QString &name, QWidget *widget, Qt::WindowFlags flags);
    void removeGraph(const QString &name);
    std::shared_ptr<IGraphPosition> findGraph(const QString &name) { return findGraphPosition(name); }
    GraphPositionMap *graphPositionMap() override;

    // Overlay panels drawn over each frame at their anchors, one per name.
    void setPanel(const QString &name, const UImage &panel);
    void removePanel(const QString &name);

    // A decoration without a log of its own writes into the viewer's; null is ignored.
    void addDecoration(const std::shared_ptr<MeshDecorateInterface> &decoration);
    const QList<std::shared_ptr<MeshDecorateInterface>> &decorations() const;

    ViewerPrivateImplement *implement() const { return m_impl.get(); }
    // Sub-views first (with y up), then the viewer's own picking.
    bool computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits) override;
    // Which view got the last press or wheel step: 0 none yet, 1 this viewer, 2 a sub-view;
    // the id is this viewer's or the sub-view's.
    int mouseTarget() const { return m_mouseTarget; }
    int mouseTargetId() const { return m_mouseTargetId; }
    // 3D-mouse input; closed when no daemon runs.
    U3DWareFilter *wareFilter() const { return m_wareFilter.get(); }

public slots:
    // The next texture load first forgets every mesh's texture names.
    void updateTexture();
    // finishDecorate, then startDecorate, on every decoration in order.
    void updateDecoration();

protected:
    bool event(QEvent *event) override;
    void customEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void initializeGL() override;
    void doSendExpandInfo() override;
    void drawArea(QPainter *painter, const QTime &frameTime) override;

    // Sub-views first; a press or wheel step sets the mouse target.
    void trackBallButtonDown(TrackButton button) override;
    void trackBallButtonUp(TrackButton button) override;
    void trackBallMouseDown(int x, int y, int buttons) override;
    void trackBallMouseUp(int x, int y, int buttons) override;
    void trackBallMouseMove(int x, int y) override;
    void trackBallMouseWheel(int x, int y, float notch) override;
    // Every decoration's decorate with the viewer's render context, in list order.
    void drawDecorations() override;

private:
    // Once the viewer is taken into a parent, its first native window, a top-level one, is
    // replaced by a fresh child window.
    void embedNativeWindow();

    // The native window was made while the viewer had no parent, as a top-level one.
    bool m_windowMadeTopLevel = false;
    int m_mouseTarget = 0;
    int m_mouseTargetId = -1;
    std::shared_ptr<ViewerPrivateImplement> m_impl;
    std::shared_ptr<U3DWareFilter> m_wareFilter;
};

} // namespace core
