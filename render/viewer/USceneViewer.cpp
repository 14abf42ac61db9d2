/*
 * Runs a 3D viewer as a QGraphicsScene: the GL frame is drawn in drawBackground, so Qt paints the
 * scene's items, such as rich text and proxied widgets, on top of it. Each frame caches its
 * matrices, and project, unProject and most matrix getters read that cache, so between frames they
 * answer for the last one drawn. Named overlays live in one map and are placed again when the view
 * is resized or moved. The viewer and its UGraphicsView delete each other: whichever goes first
 * clears the view's pointer to the viewer, then deletes the other.
 */
#include "viewer/USceneViewer.h"
#include "geometry/URichTextItem.h"
#include "mesh/MeshIO.h"
#include "meshproc/LogStream.h"
#include "renderers/RenderDrawable.h"
#include "scene/Viewport.h"
#include "viewer/EventQueue.h"
#include "viewer/RenderUtil.h"
#include "viewer/UGraphicsView.h"
#include "viewer/ViewerHandlers.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerPrivateImplement.h"
#include <GL/gl.h>
#include <QFileInfo>
#include <QGLWidget>
#include <QMimeData>
#include <QUrl>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTime>
#include <QtDebug>

CCheckBlockWheel::~CCheckBlockWheel() = default;

URenderScene::URenderScene(QObject *parent) : QGraphicsScene(parent) {}

void URenderScene::keyPressEvent(QKeyEvent *event)
{
    QGraphicsScene::keyPressEvent(event);
}

void URenderScene::keyReleaseEvent(QKeyEvent *event)
{
    QGraphicsScene::keyReleaseEvent(event);
}

void URenderScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mousePressEvent(event);
    // The base class leaves a press ignored when no item takes it. Accepting it stops Qt from
    // passing it on to the parent widget, so m_pressPos records presses on empty space only.
    if (!event->isAccepted()) {
        m_pressPos = event->scenePos();
        event->accept();
    }
}

void URenderScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseReleaseEvent(event);
    // Accepted for the same reason as the press, so an unclaimed release doesn't travel to the
    // parent widget.
    if (!event->isAccepted())
        event->accept();
}

void URenderScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseMoveEvent(event);
    if (!event->isAccepted())
        event->accept();
}

void URenderScene::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    QGraphicsScene::wheelEvent(event);
    if (!event->isAccepted())
        event->accept();
}

namespace core {

// State kept between frames. cacheMatrices fills the matrices and the viewport, so they mean
// something only after a first frame.
struct USceneViewer::PImpl
{
    explicit PImpl(USceneViewer *viewer) : owner(viewer) {}

    USceneViewer *owner;
    // Keyed by the lower-case name, so lookups ignore case and a second overlay of the same name
    // takes over the entry. A value may be null, since addRichTextItem stores whatever position
    // the item gives.
    GraphPositionMap overlays;
    Matrix44<float> projection;
    Matrix44<float> modelView;
    Matrix44<float> mvp;
    Matrix44<float> inverseMvp;
    int viewport[4] = {0, 0, 0, 0};
    Matrix44<float> window;
    Matrix44<float> rotation;
    // True while drawBackground is at work, to turn away a nested call.
    bool drawing = false;
    int mouseTarget = 0;
    int mouseTargetId = -1;
};

namespace {
// Reads a GL matrix (column-major) as our row-major form.
Matrix44<float> sceneViewerGLMatrix(GLenum which)
{
    GLfloat m[16];
    glGetFloatv(which, m);
    // GL keeps a translation in elements 12 to 14. The transpose puts it in the last column, so
    // the matrices multiply column vectors as project() does.
    return Matrix44<float>(m).transposed();
}
} // namespace

USceneViewer::USceneViewer(QWidget *view) : QGraphicsScene(nullptr), m_view(view)
{
    setViewerType(VT_GRAPHICS_VIEW);
    setId(RenderUtil::RenderId++);
    m_impl = std::make_shared<PImpl>(this);
    setName(QStringLiteral("USceneViewer"));
    setRenderDrawable(IRenderDrawable::create(1));
    // Switched off until enableLookHandler.
    auto look = std::make_shared<LookHandler>();
    look->setValid(false);
    addEventHandler(look);
    if (view) {
        view->setAcceptDrops(true);
        RenderUtil::registerWidget(this, view);
    }
}

USceneViewer::~USceneViewer()
{
    RenderUtil::RemoveViewer(this);
    // No method that reads m_impl may run after this. The view is made to forget the viewer before
    // it is deleted, so its handlers don't call back in.
    m_impl.reset();
    // Deleted on its own (not by its view): the view goes too, as a GL widget viewer's widget
    // goes with it.
    auto *view = qobject_cast<UGraphicsView *>(m_view.data());
    // When the view is the one being destroyed it has already cleared its pointer, so this branch
    // is skipped and the view isn't deleted twice.
    if (view && view->sceneViewer() == this) {
        view->releaseSceneViewer();
        delete view;
    }
}

int USceneViewer::width() const
{
    // viewResized sets the scene rectangle, so this is the last view size it was given.
    return int(sceneRect().width());
}

int USceneViewer::height() const
{
    return int(sceneRect().height());
}

// Null without a view, or when the viewport isn't a GL widget; makeCurrent and setCursor then do
// nothing.
QGLWidget *USceneViewer::glWidget() const
{
    auto *view = qobject_cast<QGraphicsView *>(m_view.data());
    return view ? qobject_cast<QGLWidget *>(view->viewport()) : nullptr;
}

void USceneViewer::makeCurrent()
{
    if (QGLWidget *gl = glWidget())
        gl->makeCurrent();
}

// Only schedules a repaint of the viewport; the drawing happens when Qt calls drawBackground.
void USceneViewer::update()
{
    auto *view = qobject_cast<QGraphicsView *>(m_view.data());
    if (view && view->viewport())
        view->viewport()->update();
}

void USceneViewer::setCursor(const QCursor &cursor)
{
    if (QGLWidget *gl = glWidget())
        gl->setCursor(cursor);
}

std::shared_ptr<IGraphPosition> USceneViewer::addRichTextItem(const QString &name, URichTextItem *item)
{
    if (!item)
        return {};
    std::shared_ptr<IGraphPosition> position = item->getGraphPosition();
    m_impl->overlays[name.toLower()] = position;
    addItem(item);
    if (position)
        position->setName(name);
    return position;
}

std::shared_ptr<IGraphPosition> USceneViewer::addProxyWidget(const QString &name, QWidget *widget,
                                                             Qt::WindowFlags flags)
{
    if (!widget)
        return {};
    QGraphicsProxyWidget *proxy = addWidget(widget, flags);
    // False lets a double click on this proxy reach the viewer's queue as well, as long as
    // gIsBlockGraphEvent is off; UGraphicsView reads this entry.
    proxy->setData(255, false);
    proxy->setPos(10, 10);
    auto position = std::make_shared<IGraphPosition>(this, proxy);
    position->setName(name);
    // "Legend" is stored under "legend", while the position keeps the name as given.
    m_impl->overlays[name.toLower()] = position;
    return position;
}

// The widget gets no proxy and isn't added to the scene, so viewMoved has to place it again when
// the view moves.
std::shared_ptr<IGraphPosition> USceneViewer::addSimpleWidget(const QString &name, QWidget *widget)
{
    if (!widget)
        return {};
    auto position = std::make_shared<IGraphPosition>(this, widget);
    position->setName(name);
    m_impl->overlays[name.toLower()] = position;
    return position;
}

// An unknown name is ignored. An item or proxy is taken out of the scene, which doesn't delete it;
// a simple widget just loses its map entry.
void USceneViewer::removeGraph(const QString &name)
{
    const auto it = m_impl->overlays.find(name.toLower());
    if (it == m_impl->overlays.end())
        return;
    if (const std::shared_ptr<IGraphPosition> &position = it->second) {
        if (position->item())
            removeItem(position->item());
        else if (position->proxyWidget())
            removeItem(position->proxyWidget());
    }
    // Comes last because position is a reference into this entry.
    m_impl->overlays.erase(it);
}

IViewer::GraphPositionMap *USceneViewer::graphPositionMap()
{
    return &m_impl->overlays;
}

void USceneViewer::viewResized(int w, int h)
{
    // The rectangle is set first because width() and height() read it, and the overlays are placed
    // last, against the new size.
    setSceneRect(0, 0, w, h);
    doResize(w, h);
    for (const auto &entry : m_impl->overlays) {
        if (entry.second)
            entry.second->updatePosition();
    }
}

void USceneViewer::viewMoved()
{
    for (const auto &entry : m_impl->overlays) {
        if (entry.second && entry.second->simpleWidget())
            entry.second->updatePosition();
    }
}

// Gives window coordinates with y up and depth from 0 to 1. In an 800 by 600 viewport at (0, 0), a
// point in the middle of the clip volume gives (400, 300, 0.5). Needs a w other than zero after
// the transform.
Point3<float> USceneViewer::project(const Point3<float> &p)
{
    const Point4<float> c = m_impl->mvp * Point4<float>(p[0], p[1], p[2], 1.0f);
    const int *vp = getTrackball().camera.viewport;
    return Point3<float>((c[0] / c[3] + 1.0f) * vp[2] / 2.0f + vp[0], (c[1] / c[3] + 1.0f) * vp[3] / 2.0f + vp[1],
                         (c[2] / c[3] + 1.0f) / 2.0f);
}

// Undoes project() step by step: (400, 300, 0.5) in an 800 by 600 viewport becomes (0, 0, 0) in
// clip space, then goes through the inverse matrix and the division by w. The viewport must have a
// width and height other than zero.
Point3<float> USceneViewer::unProject(const Point3<float> &p)
{
    const int *vp = getTrackball().camera.viewport;
    const Point4<float> n((p[0] - vp[0]) / (vp[2] / 2.0f) - 1.0f, (p[1] - vp[1]) / (vp[3] / 2.0f) - 1.0f,
                          2.0f * p[2] - 1.0f, 1.0f);
    const Point4<float> u = m_impl->inverseMvp * n;
    return Point3<float>(u[0] / u[3], u[1] / u[3], u[2] / u[3]);
}

Matrix44<float> USceneViewer::MVPW()
{
    return m_impl->window * m_impl->mvp;
}

Matrix44<float> USceneViewer::InverseMVPW()
{
    // Inverted anew on each call, unlike the cached inverseMvp, so keep the result when converting
    // many points.
    return MVPW().inverse();
}

Matrix44<float> USceneViewer::RotationMatrix()
{
    return m_impl->rotation;
}

Matrix44<float> USceneViewer::ProjectionMatrix()
{
    return m_impl->projection;
}

Matrix44<float> USceneViewer::ModelMatrix()
{
    return m_impl->modelView;
}

void USceneViewer::getCameraManipulatorRotation(Matrix44<float> &matrix)
{
    matrix = m_impl->rotation;
}

void USceneViewer::getCameraRotation(Matrix44<float> &matrix)
{
    // Turning the scene one way looks the same as turning the camera the other way, hence the
    // inverse of the manipulator's rotation.
    matrix = m_impl->rotation.inverse();
}

Matrix44<float> USceneViewer::getTrackballMatrix() const
{
    // Read straight from the trackball, so between frames it can be ahead of the cached matrices.
    return getTrackball().track.Matrix();
}

Matrix44<float> USceneViewer::getWindowMatrix() const
{
    return m_impl->window;
}

int USceneViewer::mouseTarget() const
{
    return m_impl->mouseTarget;
}

int USceneViewer::mouseTargetId() const
{
    return m_impl->mouseTargetId;
}

bool USceneViewer::computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits)
{
    return routeComputeIntersections(x, y, hits);
}

void USceneViewer::trackBallButtonDown(TrackButton button)
{
    routeTrackBallButtonDown(button);
}

void USceneViewer::trackBallButtonUp(TrackButton button)
{
    routeTrackBallButtonUp(button);
}

void USceneViewer::trackBallMouseDown(int x, int y, int buttons)
{
    routeTrackBallMouseDown(m_impl->mouseTarget, m_impl->mouseTargetId, x, y, buttons);
}

void USceneViewer::trackBallMouseUp(int x, int y, int buttons)
{
    routeTrackBallMouseUp(m_impl->mouseTarget, m_impl->mouseTargetId, x, y, buttons);
}

void USceneViewer::trackBallMouseMove(int x, int y)
{
    routeTrackBallMouseMove(m_impl->mouseTarget, m_impl->mouseTargetId, x, y);
}

void USceneViewer::trackBallMouseWheel(int x, int y, float notch)
{
    routeTrackBallMouseWheel(m_impl->mouseTarget, m_impl->mouseTargetId, x, y, notch);
}

void USceneViewer::customEvent(QEvent *event)
{
    if (int(event->type()) == 8080)
        update();
    QGraphicsScene::customEvent(event);
}

void USceneViewer::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    // Qt delivers a drop only where the drag was accepted, so any drag is accepted here and the
    // content is checked in dropEvent.
    event->accept();
}

void USceneViewer::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    event->accept();
}

namespace {
// Only readable local files of a mesh format are handed to the loader.
bool sceneViewerDropIsMeshFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    for (const QUrl &url : data->urls()) {
        const QFileInfo file(url.toLocalFile());
        // One unsuitable entry turns down the whole drop. The suffix is lowered first, so
        // "part.STL" is looked up as "stl".
        if (!url.isLocalFile() || !file.isFile() || !file.isReadable() ||
            !MeshIO::knowInputFormat(file.suffix().toLower()))
            return false;
    }
    return true;
}
} // namespace

void USceneViewer::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    const DropLoadFileFunc load = dropLoadFilePointer();
    if (!load || viewerType() == VT_GL_WIDGET) {
        qDebug("USceneViewer: a drop with no loader, ignored");
        return;
    }
    if (!sceneViewerDropIsMeshFiles(event->mimeData())) {
        qDebug("USceneViewer: a drop of no readable mesh file, ignored");
        return;
    }
    // The loader gets the whole mime data, after each of its URLs has passed the test.
    load(event->mimeData());
}

void USceneViewer::doSendExpandInfo()
{
    sendExpandTexts();
}

void USceneViewer::drawArea(QPainter *, const QTime &frameTime)
{
    drawOverlayArea(frameTime);
}

void USceneViewer::drawBackground(QPainter *painter, const QRectF &)
{
    RenderUtil *util = getRenderUtil();
    if (!util->enableRender)
        return;
    // While a main viewer draws its frame, other viewers skip theirs; UpdateAllChildRender is
    // called once that frame is done.
    if (!util->mainRender && RenderUtil::IsBlockChildRender())
        return;
    // Event handling or drawing may lead Qt to paint again before this frame ends; the nested call
    // returns instead of starting a second frame.
    if (m_impl->drawing)
        return;
    if (util->mainRender)
        RenderUtil::SetBlockChildRender(true);
    // The early returns all stand above this point. A return between here and the reset below
    // would leave the flag set and stop every later frame.
    m_impl->drawing = true;
    painter->beginNativePainting();
    // Saved inside the native painting block and restored before it ends, so Qt's painter gets
    // back the attributes it had.
    glPushAttrib(0xFFFFF);
    // Set up at the first paint, when Qt has a context current.
    if (!isGLInitialized())
        initGL();
    eventTraversal();
    drawFrame(painter);
    glPopAttrib();
    painter->endNativePainting();
    m_impl->drawing = false;
    if (util->mainRender) {
        // Lifted before the children are updated, or their frames would still be turned away.
        RenderUtil::SetBlockChildRender(false);
        RenderUtil::UpdateAllChildRender();
    }
}

// Has to run after the trackball is applied and before drawFrame pops the matrix, since it reads
// whatever GL holds at that moment.
void USceneViewer::cacheMatrices()
{
    PImpl &d = *m_impl;
    d.projection = sceneViewerGLMatrix(GL_PROJECTION_MATRIX);
    d.modelView = sceneViewerGLMatrix(GL_MODELVIEW_MATRIX);
    glGetIntegerv(GL_VIEWPORT, d.viewport);
    d.mvp = d.projection * d.modelView;
    // Inverted once a frame, so unProject costs just one multiplication.
    d.inverseMvp = d.mvp.inverse();
    d.window = Viewport(d.viewport[0], d.viewport[1], d.viewport[2], d.viewport[3]).computeWindowMatrix();
    d.rotation = getTrackball().track.rot.toMatrix();
}

void USceneViewer::drawFrame(QPainter *painter)
{
    if (!getRenderUtil()->enableRender)
        return;
    const QTime frameTime = QTime::currentTime();
    makeCurrent();
    for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_TEXTURE_2D, GL_NORMALIZE})
        glEnable(cap);
    // glClear obeys the depth mask: with depth writes left off, the old depth values would survive
    // and hide parts of the new frame.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    doDrawBackground();
    drawLight();
    setLightModel();
    initLightsStart();
    setView();
    // Brackets the trackball transform. The scene pass, doDrawTrackball and doProcessPickPoint1
    // run inside it; doProcessPickPoint2 and the overlays come after the pop, without that
    // transform.
    glPushMatrix();
    Trackball &trackball = getTrackball();
    trackball.GetView();
    trackball.Apply(false);
    cacheMatrices();
    // A blocked scene still shows background, trackball, axes and overlays.
    if (!valueBool(QStringLiteral("__BlockViewerRenderScene__")))
        ViewerPrivateImplement::renderScenePass(this, nullptr);
    doDrawTrackball();
    doProcessPickPoint1();
    glPopMatrix();
    doProcessPickPoint2();
    pasteTile();
    doSendExpandInfo();
    drawArea(painter, frameTime);
    drawAxis(painter);
    doRenderSubView(painter);
    // Composited after the scene, overlays, axes and sub views have been drawn, and skipped when
    // there is no drawable.
    if (const std::shared_ptr<IRenderDrawable> drawable = getRenderDrawable())
        drawable->composite(width(), height());
    initLightsEnd();
    // Also turns off GL_LIGHT0, which the opening list doesn't turn on.
    for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_TEXTURE_2D, GL_LIGHT0, GL_NORMALIZE})
        glDisable(cap);
}

} // namespace core
