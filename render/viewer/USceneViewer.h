#pragma once
#include "foundation/RenderExport.h"
#include "viewer/IViewer.h"
#include <QGraphicsScene>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <memory>

class QGLWidget;
class QGraphicsView;

// Embedded widgets carry one under the user-data id 10000; false makes the widget decline the
// wheel of the graphics-view viewer, which then turns the 3D view.
class ZY_RENDER_EXPORT CCheckBlockWheel : public QObjectUserData
{
public:
    static constexpr uint UserDataId = 10000;
    explicit CCheckBlockWheel(bool block = true) : blockWheel(block) {}
    CCheckBlockWheel(const CCheckBlockWheel &) = default;
    CCheckBlockWheel(CCheckBlockWheel &&) = default;
    CCheckBlockWheel &operator=(const CCheckBlockWheel &) = default;
    CCheckBlockWheel &operator=(CCheckBlockWheel &&) = default;
    ~CCheckBlockWheel() override;

    bool blockWheel;
};

// A graphics scene that takes the mouse input no item accepted; the last such press is kept.
class ZY_RENDER_EXPORT URenderScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit URenderScene(QObject *parent = nullptr);
    QPointF lastPressPosition() const { return m_pressPos; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

private:
    QPointF m_pressPos;
};

namespace core {

class URichTextItem;

// The graphics-view form of the viewer: a graphics scene that draws the whole 3D frame as its
// background, so that Qt paints the scene's items (proxied widgets, rich texts) over it. The
// matrices of the last frame are kept, so projecting and picking work outside painting.
class ZY_RENDER_EXPORT USceneViewer : public QGraphicsScene, public IViewer
{
public:
    // The view that shows this scene; its viewport is the viewer's GL widget.
    explicit USceneViewer(QWidget *view);
    // Also takes the view with it when the view still shows this scene.
    ~USceneViewer() override;

    int width() const override;
    int height() const override;
    void makeCurrent() override;
    void update() override;
    void render() override { update(); }
    bool isDirectRendering() override { return true; }
    bool isValid() const override { return true; }
    void setCursor(const QCursor &cursor) override;
    QWidget *asWidget() override { return m_view; }
    // The viewport of the view; null once the view has gone.
    QGLWidget *glWidget() const;

    // Overlays by lower-cased name, one entry per name; null objects give an empty pointer.
    // Removed items are taken out of the scene, never deleted.
    std::shared_ptr<IGraphPosition> addRichTextItem(const QString &name, URichTextItem *item);
    std::shared_ptr<IGraphPosition> addProxyWidget(const QString &name, QWidget *widget, Qt::WindowFlags flags);
    std::shared_ptr<IGraphPosition> addSimpleWidget(const QString &name, QWidget *widget);
    void removeGraph(const QString &name);
    std::shared_ptr<IGraphPosition> findGraph(const QString &name) { return findGraphPosition(name); }
    GraphPositionMap *graphPositionMap() override;
    void resetCursor() {}

    // From the matrices of the last frame.
    Point3<float> project(const Point3<float> &p) override;
    Point3<float> unProject(const Point3<float> &p) override;
    using IViewer::project;
    using IViewer::unProject;
    Matrix44<float> MVPW() override;
    Matrix44<float> InverseMVPW() override;
    Matrix44<float> RotationMatrix() override;
    Matrix44<float> ProjectionMatrix() override;
    Matrix44<float> ModelMatrix() override;
    void getCameraManipulatorRotation(Matrix44<float> &matrix) override;
    void getCameraRotation(Matrix44<float> &matrix) override;
    // The trackball's current transform, computed now; the window matrix of the last frame.
    Matrix44<float> getTrackballMatrix() const;
    Matrix44<float> getWindowMatrix() const;

    bool computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits) override;
    // Which view got the last press or wheel step: 0 none yet, 1 this viewer.
    int mouseTarget() const;
    int mouseTargetId() const;

    // The view's input: a queued left double click records the pick point of the pick zoom.
    void recordPickPoint(QMouseEvent *event) { doDoubleClickPickPoint(event); }
    // The view was resized: scene rectangle, render buffers and overlay placements follow.
    void viewResized(int width, int height);
    // The view moved: plain-widget overlays follow it on the screen.
    void viewMoved();

protected:
    void customEvent(QEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

    void doSendExpandInfo() override;
    void drawArea(QPainter *painter, const QTime &frameTime) override;
    void refreshView() override { update(); }

    void trackBallButtonDown(TrackButton button) override;
    void trackBallButtonUp(TrackButton button) override;
    void trackBallMouseDown(int x, int y, int buttons) override;
    void trackBallMouseUp(int x, int y, int buttons) override;
    void trackBallMouseMove(int x, int y) override;
    void trackBallMouseWheel(int x, int y, float notch) override;

private:
    void drawFrame(QPainter *painter);
    void cacheMatrices();

    struct PImpl;
    QPointer<QWidget> m_view;
    std::shared_ptr<PImpl> m_impl;
};

} // namespace core
