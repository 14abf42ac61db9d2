/*
 * Draws small 3D views inside a viewer's window and routes the viewer's mouse, wheel and pick
 * input to them. Each SubView keeps its data in a shared State: region, roots, trackball, cached
 * overlay, and the matrices captured while drawing. Rendering draws the overlay first, clears
 * depth inside the region, sets up projection and trackball, captures the matrices and then draws
 * the roots. Picking and projecting reuse those captured matrices, so they describe the last
 * rendered frame. The IViewer methods at the end try the sub-views before the viewer's own
 * handling, and remember which one a drag started on.
 */
#include "viewer/SubView.h"
#include "mesh/Box3.h"
#include "renderers/DrawableRender.h"
#include "renderers/GlTrimesh.h"
#include "renderers/IRender.h"
#include "renderers/MeshRender.h"
#include "renderers/RenderDrawable.h"
#include "renderers/TriMeshRender.h"
#include "scene/Drawable.h"
#include "scene/Node.h"
#include "scene/Viewport.h"
#include "spatial/IntersectionVisitor.h"
#include "viewer/IViewer.h"
#include "viewer/RenderUtil.h"
#include "viewer/Shot.h"
#include "viewer/TrackMode.h"
#include <GL/gl.h>
#include <GL/glu.h>
#include <QDebug>
#include <QFile>
#include <QGLWidget>
#include <QMouseEvent>
#include <QPainter>
#include <cfloat>
#include <cmath>

namespace core {

namespace {

constexpr double kSubViewPi = 3.14159265358979323846;
// Half the view height at the origin, in scene units, as for the main view.
constexpr float kSubViewHalfHeight = 1.75f;
// This exact value acts as a switch: render compares the field of view with it and takes the
// orthographic branch on equality, so 5.001 degrees already gives a perspective view.
constexpr float kSubViewOrthoFov = 5.0f;
// In a parallel projection the camera distance does not change the picture size; it only places
// the depth range around the origin.
constexpr float kSubViewOrthoDistance = 1000.0f;
// A fitted box gets this diagonal. The visible height at the origin is 2 * 1.75 = 3.5 units, so 3
// leaves a margin above and below in any orientation.
constexpr float kSubViewFitSize = 3.0f;
// The camera fits' minimum: below it a box gives no usable scale.
constexpr float kSubViewMinFitExtent = 1e-6f;

// Ids of the sub-views of the process; the first gets 1.
int gSubViewIdCounter = 0;

// Guards the division by the diagonal in the trackball fits. The finite test also rejects NaN, and
// a single-point box fails because its diagonal of 0 is below the minimum.
bool subViewFitsBox(const Box3<float> &box)
{
    const float diag = box.diag();
    return !box.isNull() && std::isfinite(diag) && diag >= kSubViewMinFitExtent;
}

// Distance at which a perspective camera with this vertical angle sees exactly the half height at
// the origin. For 30 degrees it is 1.75 / tan(15 degrees), about 6.53, so changing the angle
// changes the perspective but not the size of things at the origin.
float subViewCameraDistance(float fovDegrees)
{
    return float(kSubViewHalfHeight / std::tan(fovDegrees * 0.5 * kSubViewPi / 180.0));
}

QColor subViewColor(const Color4<unsigned char> &c)
{
    return QColor(c[0], c[1], c[2], c[3]);
}

// Draws the roots' drawables that sub-views may show, with the render context of the sub-view.
class SubViewDrawFunctor : public DrawableFunctor
{
public:
    SubViewDrawFunctor(IViewer *viewer, RenderInfo *info) : m_viewer(viewer), m_info(info) {}
    bool operator()(std::shared_ptr<Drawable> drawable) override
    {
        const std::shared_ptr<DrawableRender> render = drawable ? drawable->render() : nullptr;
        // The bit with value 2 in labelTarget admits a drawable to sub-views. A drawable without
        // it, or without a render object, is skipped and answered with false.
        if (!render || !(render->mode().labelTarget & 2))
            return false;
        const std::shared_ptr<Node> parent = drawable->parent();
        if (parent && !parent->visible())
            return false;
        const std::shared_ptr<IRender> shading =
            m_viewer ? RenderUtil::instance(m_viewer)->getRender() : nullptr;
        // Uniforms belonging to one drawable must be set before its draw call below; this happens
        // only for the combination of render type 1 and shader type 1.
        if (shading && shading->valid && shading->renderType == 1 && shading->shaderType == 1)
            shading->setDrawableUniforms(drawable.get());
        const ViewerSetting *setting = m_viewer ? m_viewer->getSetting() : nullptr;
        if (drawable->isMesh()) {
            auto *meshRender = dynamic_cast<MeshRender *>(render.get());
            // Point settings are copied from the viewer at every draw, so a changed setting shows
            // in the next frame without telling the meshes.
            if (setting && meshRender && meshRender->glTrimesh()) {
                GlTrimesh &gl = *meshRender->glTrimesh();
                gl.pointAttenuation = setting->pointAttenuation ? 1 : 0;
                gl.roundPoints = setting->pointSmooth ? 1 : 0;
                gl.pointSize = setting->pointSize;
            }
            if (drawable->visible())
                render->draw(m_info);
        } else if (drawable->isTriMesh()) {
            if (auto *triRender = dynamic_cast<TriMeshRender *>(render.get()); setting && triRender) {
                triRender->drawer().pointAttenuation = setting->pointAttenuation ? 1 : 0;
                triRender->drawer().pointSmooth = setting->pointSmooth ? 1 : 0;
                triRender->drawer().pointSize = setting->pointSize;
            }
            if (drawable->visible())
                render->draw(m_info);
        } else {
            render->draw(m_info);
            if (drawable->enableDrawWrapper())
                for (const std::shared_ptr<Drawable> &wrapper : drawable->wrapperDrawableList())
                    if (wrapper && wrapper->render())
                        wrapper->render()->draw(m_info);
        }
        // The result means the drawable was accepted, not that pixels were drawn: a hidden mesh
        // that passed the tests above also returns true.
        return true;
    }

private:
    IViewer *m_viewer;
    RenderInfo *m_info;
};

} // namespace

// Everything a sub-view owns. It sits behind a shared pointer, so a change made through one
// SubView copy is seen through the others.
struct SubView::State
{
    SubViewInfo info;
    Point3<float> lookAtEye{0, 0, 1};
    Point3<float> lookAtCenter{0, 0, 0};
    Point3<float> lookAtUp{0, 1, 0};
    float fieldOfView = kSubViewOrthoFov;
    // The two factors widen the clip range around the camera distance in render. They are
    // multipliers in scene units, not clip distances themselves.
    float farFactor = 1.0f;
    float nearFactor = 100.0f;
    float nearClip = 0.2f;
    float farClip = 5.0f;
    // Zero until the first render, which captures them.
    int viewport[4] = {0, 0, 0, 0};
    double modelviewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Trackball trackball;
    NodeList rootNodes;
    // Both this flag and a non-null renderDrawable are needed for the scene pass; otherwise
    // drawRoots walks the root nodes.
    bool useRenderDrawable = false;
    std::shared_ptr<IRenderDrawable> renderDrawable;
    std::shared_ptr<RenderInfo> renderInfo = std::make_shared<RenderInfo>();
    QImage uiImage;
    // False means uiImage is out of date, and the next renderUI rebuilds it. Code that changes
    // what the overlay shows has to clear this flag.
    bool uiImageValid = false;
    bool blockDoubleClick = true;
    IViewer *viewer = nullptr;
    // The unusable region was reported; reset when the region changes.
    bool regionLogged = false;
};

SubView::SubView(const SubViewInfo &info, const NodeList &roots)
{
    initState(info, roots);
}

SubView::SubView(const SubViewInfo &info, const std::shared_ptr<Node> &root)
{
    initState(info, NodeList{root});
}

SubView::~SubView() = default;

// Shared by both constructors. The id comes from a plain counter without a lock, which fits use
// from the GUI thread only. The state must exist before anything below is touched, since the other
// methods use it without checking.
void SubView::initState(const SubViewInfo &info, const NodeList &roots)
{
    setId(++gSubViewIdCounter);
    d = std::make_shared<State>();
    d->info = info;
    d->rootNodes = roots;
    d->renderInfo->setSubView(this);
    Trackball &tb = d->trackball;
    tb.center = Point3<float>(0, 0, 0);
    tb.radius = RenderUtil::gDefaultTrackballRadius;
    // The mask is set before the default mapping, the same order as in setActionMask.
    tb.setActionMask(15);
    tb.setDefaultMapping();
}

// Tells whether there is an area to draw in, and logs a bad region once rather than at every
// frame. The flag is cleared by reSize, dirty and setViewInfo, so a new bad region is reported
// again.
bool SubView::regionDrawable()
{
    if (d->info.width > 0 && d->info.height > 0)
        return true;
    if (!d->regionLogged)
        qDebug("SubView::render, Region=Invalid, Id=%d, Width=%d, Height=%d", getId(), d->info.width,
               d->info.height);
    d->regionLogged = true;
    return false;
}

void SubView::render(QPainter *painter, IViewer *viewer)
{
    // Only the first viewer is kept; drawRoots, renderUI and picking read this stored one.
    if (!d->viewer)
        d->viewer = viewer;
    // Leaves before any matrix or attribute is pushed, so the GL stacks stay balanced. It also
    // keeps a zero height away from the aspect division below.
    if (!regionDrawable())
        return;
    renderUI(painter);

    const SubViewInfo &info = d->info;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // glClear ignores the viewport, so the scissor box is what limits the depth clear to this
    // region. Without it the main scene's depth would be lost across the whole window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(info.x, info.y, info.width, info.height);
    // A depth clear writes nothing while the depth mask is off, and the code that drew before may
    // have left it off.
    glDepthMask(GL_TRUE);
    // Cleared after the overlay was drawn, so neither the main scene's depth nor the overlay's can
    // hide the roots.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (d->useRenderDrawable && d->renderInfo)
        d->renderInfo->setPainter(painter);

    glViewport(info.x, info.y, info.width, info.height);
    const float aspect = float(double(info.width) / double(info.height));

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const bool ortho = d->fieldOfView == kSubViewOrthoFov;
    const float dist = ortho ? kSubViewOrthoDistance : subViewCameraDistance(d->fieldOfView);
    // With the default factors and 30 degrees, near is 6.53 - 200, which is negative, so the test
    // below raises it to a tenth of the distance, 0.653; far becomes 10 + 6.53 = 16.53. A
    // perspective projection needs a near plane greater than zero.
    d->nearClip = dist - 2.0f * d->nearFactor;
    d->farClip = d->farFactor * 10.0f + dist;
    if (d->nearClip <= dist * 0.1f)
        d->nearClip = dist * 0.1f;
    // The orthographic volume uses its own depth range, by default 1000 - 2000 = -1000 to 1000 +
    // 20 = 1020, not the nearClip and farClip values stored above. A negative near is allowed here
    // because a parallel projection has no division by depth.
    if (ortho)
        glOrtho(-kSubViewHalfHeight * aspect, kSubViewHalfHeight * aspect, -kSubViewHalfHeight, kSubViewHalfHeight,
                dist - 20.0f * d->nearFactor, dist + 20.0f * d->farFactor);
    else
        gluPerspective(d->fieldOfView, aspect, d->nearClip, d->farClip);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The camera stays fixed on the z axis looking at the origin; the trackball moves the scene in
    // front of it.
    gluLookAt(0, 0, dist, 0, 0, 0, 0, 1, 0);
    d->trackball.GetView();
    d->trackball.Apply(false);

    // Captured before the roots draw: a label leaves and re-enters the painter's native
    // painting, which gives the GL context the whole widget's viewport back.
    glGetDoublev(GL_MODELVIEW_MATRIX, d->modelviewMatrix);
    glGetDoublev(GL_PROJECTION_MATRIX, d->projectionMatrix);
    glGetIntegerv(GL_VIEWPORT, d->viewport);

    d->renderInfo->setViewer(viewer);
    // The viewer's own painter is preferred over the argument, so that drawables painting 2D
    // content use the one the viewer's context holds.
    d->renderInfo->setPainter(viewer ? viewer->getRenderInfo()->painter() : painter);
    // Set again at every render because copies share one context, which has to point at the object
    // that is drawing now.
    d->renderInfo->setSubView(this);
    drawRoots(painter);

    // glPopAttrib does not restore matrix contents, so both stacks are popped by hand, each under
    // its own matrix mode. The attribute pop comes last and brings back the caller's matrix mode,
    // viewport and depth mask.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Picks one of three ways to draw: the scene pass when it is enabled and exists, the viewer's
// shading per root when that is valid, or a plain traversal. The last two use the same functor, so
// the same drawables are filtered in both. Null roots are skipped.
void SubView::drawRoots(QPainter *)
{
    IViewer *viewer = d->viewer;
    const std::shared_ptr<IRender> shading = viewer ? RenderUtil::instance(viewer)->getRender() : nullptr;
    const bool shadingReady = shading && shading->valid;
    if (d->useRenderDrawable && d->renderDrawable) {
        if (shadingReady)
            shading->renderScene(viewer, d->renderDrawable.get());
        else
            d->renderDrawable->render();
        return;
    }
    SubViewDrawFunctor functor(viewer, d->renderInfo.get());
    if (shadingReady) {
        for (const std::shared_ptr<Node> &root : d->rootNodes)
            if (root)
                shading->renderNode(viewer, root.get(), &functor);
        return;
    }
    // This flag is global to all traversals, so it has to be set back right after the loop. A
    // return added in between would leave it false for every later traversal.
    NodeControl::ControlTaverseDrawableVisible = false;
    for (const std::shared_ptr<Node> &root : d->rootNodes)
        if (root)
            root->traverseDrawable(functor);
    NodeControl::ControlTaverseDrawableVisible = true;
}

// Paints background, frame and title into an image of the region's size, once per change instead
// of once per frame. A background picture that is named, exists and loads replaces the background
// color; in other cases the color fills the rectangle on a transparent image.
void SubView::buildOverlay()
{
    const SubViewInfo &info = d->info;
    const QRect frame(0, 0, info.width, info.height);
    QImage image;
    const bool withBackground = !info.backgroundImage.isEmpty() && QFile::exists(info.backgroundImage)
                                && image.load(info.backgroundImage);
    QPainter painter;
    if (withBackground) {
        // The picture is stretched to the region without keeping its proportions, and converted to
        // a format with alpha before painting starts on it.
        image = image.scaled(info.width, info.height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(subViewColor(info.frameColor), 2));
        painter.setBrush(Qt::NoBrush);
    } else {
        image = QImage(info.width, info.height, QImage::Format_ARGB32);
        // A new QImage holds uninitialized pixels, so it is cleared to transparent; without a
        // frame the background color is not painted and the overlay stays clear.
        image.fill(QColor(0, 0, 0, 0));
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(QBrush(subViewColor(info.backgroundColor), Qt::SolidPattern));
        painter.setPen(QPen(subViewColor(info.frameColor), 2));
    }
    // QRect(0, 0, w, h) ends at (w - 1, h - 1), the image's last pixel.
    if (info.showFrame)
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    if (info.showTitle) {
        painter.setPen(QPen(subViewColor(info.titleColor), 1));
        // The point is the left end of the text's baseline, 20 pixels below the top edge, so the
        // letters stand above it.
        painter.drawText(QPoint(5, 20), info.title);
    }
    // Painting must have finished before the image is read. The conversion then flips the rows to
    // bottom-up and orders the bytes as RGBA, which is what glDrawPixels in renderUI expects.
    painter.end();
    d->uiImage = QGLWidget::convertToGLFormat(image);
    d->uiImageValid = true;
}

void SubView::renderUI(QPainter *)
{
    IViewer *viewer = d->viewer;
    if (!viewer || !regionDrawable())
        return;
    if (!d->uiImageValid)
        buildOverlay();
    const SubViewInfo &info = d->info;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit equals one window pixel with the origin at the lower left, provided the GL viewport
    // still covers the whole widget. That is why render calls this before its own glViewport.
    gluOrtho2D(0, viewer->width(), 0, viewer->height());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT);
    // The raster position goes through the matrices and is clipped like a vertex. A region
    // starting left of or below the window makes it invalid, and GL then discards the whole image.
    glRasterPos2i(info.x, info.y);
    // Pixel store settings live on the separate client attribute stack, so glPushAttrib alone
    // would not bring them back.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The blend function too, so that it does not leak into the frame.
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_COLOR_BUFFER_BIT);
    // A row length left by other code would make GL read the rows with a wrong stride; 0 means the
    // rows are as long as the image is wide.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glBitmap(0, 0, 0, 0, 0, 0, nullptr);
    glDrawPixels(d->uiImage.width(), d->uiImage.height(), GL_RGBA, GL_UNSIGNED_BYTE, d->uiImage.constBits());
    glBitmap(0, 0, 0, 0, 0, 0, nullptr);
    glPopAttrib();
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Turns the window point into a segment through the scene and intersects the roots with it. The
// captured modelview matrix contains the trackball, so the unprojected points come out in the
// roots' coordinates.
bool SubView::computeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits)
{
    // The conversion cuts the fraction off, so 10.9 is tested as 10.
    if (!isRegionValid(int(x), int(y)))
        return false;
    // The matrices exist only after the first render.
    if (!d->viewer)
        return false;
    // Window depth 0 lies on the near plane and depth 1 on the far plane, so the two points span
    // the full visible depth under the cursor. gluUnProject fails when the combined matrix has no
    // inverse.
    GLdouble nx = 0, ny = 0, nz = 0, fx = 0, fy = 0, fz = 0;
    const bool nearOk = gluUnProject(x, y, 0.0, d->modelviewMatrix, d->projectionMatrix, d->viewport, &nx, &ny,
                                     &nz) == GL_TRUE;
    const bool farOk = gluUnProject(x, y, 1.0, d->modelviewMatrix, d->projectionMatrix, d->viewport, &fx, &fy,
                                    &fz) == GL_TRUE;
    const Point3<double> start(nx, ny, nz);
    const Point3<double> end(fx, fy, fz);
    if (!nearOk || !farOk || !start.isFinite() || !end.isFinite()) {
        hits.clear();
        return false;
    }
    auto picker = std::make_shared<LineSegmentIntersector>(Intersector::WINDOW, start, end);
    IntersectionVisitor visitor(picker);
    visitor.setTraversalMask(~0u);
    for (const std::shared_ptr<Node> &root : d->rootNodes)
        if (root)
            root->accept(visitor);
    if (!picker->containsIntersections()) {
        hits.clear();
        return false;
    }
    hits = picker->intersections();
    return true;
}

// Applies the trackball and reads its camera back between a push and a pop, so the current matrix
// is unchanged afterwards. It needs a current GL context, and it starts from whatever matrix is on
// the stack at that moment.
Matrix44<float> SubView::MVPW()
{
    Trackball &tb = d->trackball;
    glPushMatrix();
    tb.Apply(false);
    tb.GetView();
    glPopMatrix();
    const int *vp = tb.camera.viewport;
    const Viewport window(vp[0], vp[1], vp[2], vp[3]);
    return window.computeWindowMatrix() * tb.camera.matrix;
}

Point3<float> SubView::Projectf(const Point3<float> &point)
{
    GLdouble wx = 0, wy = 0, wz = 0;
    // Before the first render the matrices are identity and the viewport is all zeros, so the
    // origin gives x = 0, y = 0 and depth 0.5.
    gluProject(point[0], point[1], point[2], d->modelviewMatrix, d->projectionMatrix, d->viewport, &wx, &wy, &wz);
    return Point3<float>(float(wx), float(wy), float(wz));
}

bool SubView::isRegionValid(int x, int y) const
{
    const SubViewInfo &info = d->info;
    return x >= info.x && x <= info.x + info.width && y >= info.y && y <= info.y + info.height;
}

// The overlay has the region's size in pixels, so a new region makes it stale.
void SubView::reSize(int x, int y, int width, int height)
{
    d->info.x = x;
    d->info.y = y;
    d->info.width = width;
    d->info.height = height;
    d->uiImageValid = false;
    d->regionLogged = false;
}

void SubView::dirty()
{
    d->uiImageValid = false;
    d->regionLogged = false;
}

SubViewInfo &SubView::viewInfo()
{
    return d->info;
}

void SubView::setViewInfo(const SubViewInfo &info)
{
    d->info = info;
    d->regionLogged = false;
}

const SubView::NodeList &SubView::getRootNode() const
{
    return d->rootNodes;
}

Trackball &SubView::getTrackBall()
{
    return d->trackball;
}

IViewer *SubView::getViewer() const
{
    return d->viewer;
}

int *SubView::getViewport()
{
    return d->viewport;
}

// Scales the box to the fit size and moves its center to the origin; the rotation is kept. A box
// with diagonal 6 gets scale 3 / 6 = 0.5. A null node gives an empty box, which is rejected.
void SubView::resetTrackball(const std::shared_ptr<Node> &node)
{
    const Box3<float> box = node ? node->getBoundingBox(false) : Box3<float>();
    if (!subViewFitsBox(box)) {
        qDebug("SubView::resetTrackball, Box.Diag=Invalid");
        return;
    }
    d->trackball.track.sca = kSubViewFitSize / box.diag();
    d->trackball.track.tra = -box.center();
}

// Same fit for all roots together. The boxes are joined first, so one distant root shrinks the
// others on the screen.
void SubView::resetTrackball()
{
    Box3<float> box;
    for (const std::shared_ptr<Node> &root : d->rootNodes)
        if (root)
            box.add(root->getBoundingBox(false));
    if (!subViewFitsBox(box)) {
        qDebug("SubView::resetTrackball, Box.Diag=Invalid");
        return;
    }
    d->trackball.track.sca = kSubViewFitSize / box.diag();
    d->trackball.track.tra = -box.center();
}

// Describes the current view as a camera shot, replaces its rotation and position with the
// requested ones, and loads the shot back into the trackball. Going through the shot lets
// trackToShot and shotToTrack do the conversion between camera and trackball.
void SubView::setLookAt(const Point3<float> &eye, const Point3<float> &center, const Point3<float> &up)
{
    const int w = d->info.width;
    const int h = d->info.height;
    if (h <= 0 || w <= 0) {
        qDebug("SubView::setLookAt, Region=Invalid, Id=%d, Width=%d, Height=%d", getId(), w, h);
        return;
    }
    d->lookAtEye = eye;
    d->lookAtCenter = center;
    d->lookAtUp = up;

    Trackball &tb = d->trackball;
    const float cameraDistance = subViewCameraDistance(d->fieldOfView);
    Shotf reference;
    reference.Intrinsics.PixelSizeMm[0] = reference.Intrinsics.PixelSizeMm[1] = kShotPixelSizeMm;
    reference.Intrinsics.ViewportPx[0] = w;
    reference.Intrinsics.ViewportPx[1] = h;
    reference.Intrinsics.CenterPx[0] = reference.Intrinsics.DistorCenterPx[0] = float(w / 2);
    reference.Intrinsics.CenterPx[1] = reference.Intrinsics.DistorCenterPx[1] = float(h / 2);
    // Focal length that makes the region's height span the vertical field of view: half the sensor
    // height divided by the tangent of half the angle.
    reference.Intrinsics.FocalMm =
        float(h * kShotPixelSizeMm / (2.0 * std::tan(d->fieldOfView * 0.5 * kSubViewPi / 180.0)));
    reference.Extrinsics.tra = Point3<float>(0, 0, cameraDistance);
    Shotf shot = trackToShot(reference, &tb);
    const float keptScale = tb.track.sca;

    // Aimed as the viewer's look-at aims its camera: rows right, up and back, from the eye.
    const Point3<float> viewDir = center - eye;
    const Point3<float> right = (viewDir ^ up).normalized();
    const Point3<float> trueUp = (right ^ viewDir).normalized();
    const Point3<float> back = (eye - center).normalized();
    for (int c = 0; c < 3; ++c) {
        shot.Extrinsics.rot(0, c) = right[c];
        shot.Extrinsics.rot(1, c) = trueUp[c];
        shot.Extrinsics.rot(2, c) = back[c];
    }
    shot.Extrinsics.tra = eye;
    // Tested before the field of view and the trackball are changed, so a refused direction leaves
    // both as they were.
    if (!isLoadableShot(shot) || !right.isFinite() || !trueUp.isFinite() || !back.isFinite()) {
        qDebug("SubView::setLookAt, Direction=Invalid, Id=%d", getId());
        return;
    }

    const Point3<float> keptTranslation = tb.track.tra;
    const double pixelHeight = double(shot.Intrinsics.ViewportPx[1]) * double(shot.Intrinsics.PixelSizeMm[1]);
    // Inverts the focal length formula above, so the angle agrees with the shot that is loaded
    // next.
    d->fieldOfView =
        float(2.0 * std::atan(pixelHeight / (2.0 * double(shot.Intrinsics.FocalMm))) * 180.0 / kSubViewPi);
    tb.Reset();
    // The scale goes back in before the shot is loaded, and the translation only after it, so that
    // the loading cannot leave its own translation behind.
    tb.track.sca = keptScale;
    shotToTrack(shot, subViewCameraDistance(d->fieldOfView), tb);
    tb.track.tra = keptTranslation;
}

void SubView::setActionMask(int mask)
{
    d->trackball.setActionMask(mask);
    d->trackball.setDefaultMapping();
}

void SubView::setBlockDoubleClick(bool block)
{
    d->blockDoubleClick = block;
}

bool SubView::blockDoubleClick() const
{
    return d->blockDoubleClick;
}

// The pass receives a raw pointer to the context, which the state owns. Both are therefore
// replaced together; a new context alone would leave the pass with a dangling pointer. Viewer and
// painter are filled in by the next render.
void SubView::setRenderMethod(bool useRenderDrawable)
{
    d->useRenderDrawable = useRenderDrawable;
    d->renderDrawable = IRenderDrawable::create(1);
    d->renderInfo = std::make_shared<RenderInfo>();
    d->renderInfo->setSubView(this);
    if (d->renderDrawable)
        d->renderDrawable->setRenderInfo(d->renderInfo.get());
}

// The sign is turned because ScaleMode multiplies the scale by 1.2 to the power of minus the
// notch: zoomIn(1) gives a factor of 1.2 and zoomOut(1) gives 1 / 1.2. Without a scale mode
// nothing happens.
void SubView::zoomIn(float factor)
{
    if (ScaleMode *mode = d->trackball.getScaleMode())
        mode->Apply(&d->trackball, -factor);
}

void SubView::zoomOut(float factor)
{
    if (ScaleMode *mode = d->trackball.getScaleMode())
        mode->Apply(&d->trackball, factor);
}

float SubView::fieldOfView() const
{
    return d->fieldOfView;
}

void SubView::setFieldOfView(float degrees)
{
    d->fieldOfView = degrees;
}

float SubView::nearClip() const
{
    return d->nearClip;
}

float SubView::farClip() const
{
    return d->farClip;
}

const QImage &SubView::overlayImage() const
{
    return d->uiImage;
}

bool SubView::trackBallButtonDown(TrackButton button)
{
    d->trackball.ButtonDown(button, 0);
    return false;
}

bool SubView::trackBallButtonUp(TrackButton button)
{
    d->trackball.ButtonUp(button);
    return false;
}

bool SubView::trackBallMouseDown(int x, int y, int button)
{
    d->trackball.MouseDown(x, y, button);
    return true;
}

bool SubView::trackBallMouseMove(int x, int y)
{
    d->trackball.MouseMove_(x, y);
    return true;
}

bool SubView::trackBallMouseUp(int x, int y, int button)
{
    d->trackball.MouseUp(x, y, button);
    return true;
}

bool SubView::trackBallMouseWheel(int, int, float notch)
{
    d->trackball.MouseWheel(notch);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The viewer's sub-views and child viewers, and the routing both widget forms share.

void IViewer::addSubView(const std::shared_ptr<SubView> &subView)
{
    // The list order is the drawing order, so later sub-views are painted over earlier ones, while
    // point searches return the earliest match. A null entry is allowed, since the loops skip it.
    m_subViews.push_back(subView);
}

IViewer::SubViewList &IViewer::getSubViewList()
{
    return m_subViews;
}

void IViewer::removeSubView()
{
    // Swapping with an empty list also gives the memory back. A sub-view lives on if someone else
    // still holds its pointer.
    SubViewList().swap(m_subViews);
}

void IViewer::doRenderSubView(QPainter *painter)
{
    // A copy: a sub-view's drawing may change the list.
    const SubViewList list = m_subViews;
    for (const std::shared_ptr<SubView> &subView : list)
        if (subView)
            subView->render(painter, this);
}

void IViewer::setChildViewer(unsigned int index, IViewer *viewer)
{
    // The pointer is stored as given, and a second call with the same index replaces the first.
    // Storing null looks the same to getChildViewer as an index that was never set.
    m_childViewers[index] = viewer;
}

IViewer *IViewer::getChildViewer(unsigned int index) const
{
    const auto it = m_childViewers.find(index);
    return it == m_childViewers.end() ? nullptr : it->second;
}

// Tells whether a double click fell on a sub-view that wants to keep it from the viewer. The event
// type is checked first, which is what makes the cast below valid.
bool IViewer::subViewBlocksEvent(QEvent *event) const
{
    if (!event || event->type() != QEvent::MouseButtonDblClick || m_subViews.empty())
        return false;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    const int x = mouse->x();
    // Qt counts y from the top and regions count from the bottom: at height 600, a mouse y of 50
    // becomes 550.
    const int y = height() - mouse->y();
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->blockDoubleClick() && subView->isRegionValid(x, y))
            return true;
    return false;
}

// The point arrives with y down. Sub-views get it flipped, the viewer gets it as it came. A point
// inside a sub-view that hits nothing there goes on to the next sub-view and finally to the main
// scene.
bool IViewer::routeComputeIntersections(float x, float y, LineSegmentIntersector::Intersections &hits)
{
    const float flipped = float(height()) - y;
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->computeIntersections(x, flipped, hits))
            return true;
    // The qualified name bypasses virtual dispatch, so an override that calls this router is not
    // entered again. The other routers do the same.
    return IViewer::computeIntersections(x, y, hits);
}

void IViewer::routeTrackBallButtonDown(TrackButton button)
{
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->trackBallButtonDown(button))
            return;
    IViewer::trackBallButtonDown(button);
}

void IViewer::routeTrackBallButtonUp(TrackButton button)
{
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->trackBallButtonUp(button))
            return;
    IViewer::trackBallButtonUp(button);
}

// Expects y counted from the bottom. Regions include both edges, so where two touch or overlap,
// the one added first wins.
std::shared_ptr<SubView> IViewer::subViewAt(int x, int y) const
{
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->isRegionValid(x, y))
            return subView;
    return nullptr;
}

std::shared_ptr<SubView> IViewer::subViewWithId(int id) const
{
    for (const std::shared_ptr<SubView> &subView : m_subViews)
        if (subView && subView->getId() == id)
            return subView;
    return nullptr;
}

// Decides who owns the drag that starts here and reports it through target and targetId. The
// caller passes both on to the move and release routers, which keeps the drag with that sub-view
// even when the pointer leaves its region.
void IViewer::routeTrackBallMouseDown(int &target, int &targetId, int x, int y, int buttons)
{
    target = kMouseTargetViewer;
    targetId = getId();
    if (const std::shared_ptr<SubView> subView = subViewAt(x, y)) {
        target = kMouseTargetSubView;
        targetId = subView->getId();
        subView->trackBallMouseDown(x, y, buttons);
        return;
    }
    IViewer::trackBallMouseDown(x, y, buttons);
}

// Goes by the id recorded at the press, not by the position. If that sub-view has been removed
// meanwhile, the main trackball gets the move.
void IViewer::routeTrackBallMouseMove(int target, int targetId, int x, int y)
{
    if (target == kMouseTargetSubView) {
        for (const std::shared_ptr<SubView> &subView : m_subViews)
            if (subView && subView->getId() == targetId && subView->trackBallMouseMove(x, y))
                return;
    }
    IViewer::trackBallMouseMove(x, y);
}

void IViewer::routeTrackBallMouseUp(int target, int targetId, int x, int y, int buttons)
{
    if (target == kMouseTargetSubView) {
        if (const std::shared_ptr<SubView> subView = subViewWithId(targetId)) {
            subView->trackBallMouseUp(x, y, buttons);
            return;
        }
    }
    IViewer::trackBallMouseUp(x, y, buttons);
}

// A wheel step has no press before it, so the target is found from the position each time and
// reported in the same way as for a press.
void IViewer::routeTrackBallMouseWheel(int &target, int &targetId, int x, int y, float notch)
{
    target = kMouseTargetViewer;
    targetId = getId();
    if (const std::shared_ptr<SubView> subView = subViewAt(x, y)) {
        target = kMouseTargetSubView;
        targetId = subView->getId();
        subView->trackBallMouseWheel(x, y, notch);
        return;
    }
    IViewer::trackBallMouseWheel(x, y, notch);
}

} // namespace core
