// The viewer's camera: projection, matrices, standard views and trackball placement.
#include "scene/Document.h"
#include "scene/Viewport.h"
#include "viewer/EventQueue.h"
#include "viewer/IViewer.h"
#include "viewer/Shot.h"
#include "viewer/TrackMode.h"
#include <GL/gl.h>
#include <QStringList>
#include <cmath>

namespace core {

namespace {

constexpr double kCameraPi = 3.14159265358979323846;
// Half the view height at the origin, in scene units, for every field of view.
constexpr float kViewHalfHeight = 1.75f;
// Takes the place of distanceForFov() in an orthographic view, where the eye's distance does not
// change the size of what is drawn.
constexpr float kOrthoCameraDistance = 1000.0f;
// Smaller than the view height of 3.5 at the origin (twice kViewHalfHeight), which leaves a margin
// above and below a box whose diagonal is scaled to 3.
constexpr float kFitSize = 3.0f;
// Below this a box or size gives no usable fit scale (it would be infinite or huge).
constexpr float kMinFitExtent = 1e-6f;
constexpr int kViewChangedCode = 999;

// Refuses NaN and negative sizes too. With kFitSize the largest scale that can result is 3 / 1e-6,
// about 3 million.
bool isFittableExtent(float extent)
{
    return std::isfinite(extent) && extent >= kMinFitExtent;
}

// An empty box is refused before its diagonal is read, and a box of a single point is refused
// because its diagonal is 0.
bool isFittableBox(const Box3<float> &box)
{
    return !box.isNull() && isFittableExtent(box.diag());
}

void logInvalidDiagonal()
{
    qDebug("IViewer::resetTrackball, Box.Diag=Invalid");
}

// The failure result of InverseMVPW() and getCameraRotation(). An inverse is never all zero, so a
// caller can tell the two apart.
Matrix44<float> zeroMatrix44()
{
    Matrix44<float> m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = 0.0f;
    return m;
}

// Moves the eye back as the angle narrows, so the view stays 3.5 units high at the origin: 60
// degrees gives 1.75 / tan(30°) = 3.03, 5 degrees about 40.1. The angle must be above 0, as the
// tangent is the divisor.
float distanceForFov(float fovDegrees)
{
    return float(kViewHalfHeight / std::tan(fovDegrees * 0.5 * kCameraPi / 180.0));
}

} // namespace

TrackMode *IViewer::getTrackMode() const
{
    return getTrackball().currentMode();
}

// Sets the viewport, the projection and the eye's base position; the trackball is not applied
// here. The kind of projection follows from fov, not from projectionMode, and during a snapshot
// the projection covers just the current tile. GL_MODELVIEW is left as the matrix mode.
void IViewer::setView()
{
    const int w = width();
    const int h = height();
    glViewport(0, 0, w, h);
    // A window without height has no aspect; it draws nothing either way.
    const float aspect = h > 0 ? float(w) / float(h) : 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();

    ViewerSetting *s = getSetting();
    const float fov = s->fov;
    float d = distanceForFov(fov);
    const bool ortho = gIsNvidia() ? fov <= 5.0f : fov == 5.0f;
    if (ortho)
        d = kOrthoCameraDistance;
    float nearPlane = d - 2.0f * s->nearClipMargin;
    const float farPlane = d + 10.0f * s->farClipMargin;
    // glFrustum needs a near plane above 0. With d = 3.03 a margin of 1 gives 1.03 and stands,
    // while a margin of 2 gives -0.97 and is raised to 0.303.
    if (0.1f * d >= nearPlane)
        nearPlane = 0.1f * d;
    s->nearPlane = nearPlane;
    s->farPlane = farPlane;

    if (isTakeSnapTile()) {
        setTiledView(fov, kViewHalfHeight, aspect, nearPlane, farPlane, d);
    } else if (ortho) {
        // A parallel projection may have its near plane at or behind the eye, so the raised
        // nearPlane is not used here.
        glOrtho(-kViewHalfHeight * aspect, kViewHalfHeight * aspect, -kViewHalfHeight, kViewHalfHeight,
                d - 2.0f * s->nearClipMargin, d + 2.0f * s->farClipMargin);
    } else {
        // Scales the half height down to the near plane: for 60 degrees and a near plane at 1.03
        // it is 0.595, which widens to 1.75 at the origin.
        const double top = nearPlane * std::tan(fov * 0.5 * kCameraPi / 180.0);
        glFrustum(-top * aspect, top * aspect, -top, top, nearPlane, farPlane);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye on +z at distance d, looking at the origin with +y up.
    glTranslatef(0.0f, 0.0f, -d);
}

// Refreshes the matrices and viewport in getTrackball().camera, which project(), unProject(),
// MVPW() and the matrix getters read right afterwards. The trackball is applied to a pushed copy
// of the modelview matrix, so repeated calls do not add up, and the caller's matrix mode is put
// back.
void IViewer::dirtyMatrix()
{
    makeCurrent();
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    getTrackball().Apply(false);
    getTrackball().GetView();
    glPopMatrix();
    glMatrixMode(GLenum(mode));
}

// Maps the range -1..1 to window pixels, with y counted from the bottom, and depth to 0..1. In an
// 800 x 600 viewport at 0, 0 the middle (0, 0, 0) becomes (400, 300, 0.5).
Point3<float> IViewer::project(const Point3<float> &p)
{
    dirtyMatrix();
    const View<float> &view = getTrackball().camera;
    const Point3<float> n = view.matrix * p;
    const int *vp = view.viewport;
    return Point3<float>((n[0] + 1.0f) * (vp[2] / 2.0f) + vp[0], (n[1] + 1.0f) * (vp[3] / 2.0f) + vp[1],
                         (n[2] + 1.0f) / 2.0f);
}

// Goes through the float version, so the result has no more than float precision.
Point3<double> IViewer::project(const Point3<double> &p)
{
    const Point3<float> r = project(Point3<float>(float(p[0]), float(p[1]), float(p[2])));
    return Point3<double>(r[0], r[1], r[2]);
}

// Undoes project() step by step: x = 600 in a viewport 800 wide gives 600 / 400 - 1 = 0.5, which
// the inverse matrix then takes back to the scene.
Point3<float> IViewer::unProject(const Point3<float> &p)
{
    dirtyMatrix();
    const View<float> &view = getTrackball().camera;
    const int *vp = view.viewport;
    const Point3<float> n((p[0] - vp[0]) / (vp[2] / 2.0f) - 1.0f, (p[1] - vp[1]) / (vp[3] / 2.0f) - 1.0f,
                          2.0f * p[2] - 1.0f);
    return view.inverse * n;
}

Point3<double> IViewer::unProject(const Point3<double> &p)
{
    const Point3<float> r = unProject(Point3<float>(float(p[0]), float(p[1]), float(p[2])));
    return Point3<double>(r[0], r[1], r[2]);
}

Matrix44<float> IViewer::MVPW()
{
    dirtyMatrix();
    const View<float> &view = getTrackball().camera;
    const Viewport window(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
    return window.computeWindowMatrix() * view.matrix;
}

// Gives the all-zero matrix when the combined matrix has no inverse.
Matrix44<float> IViewer::InverseMVPW()
{
    Matrix44<float> inverse;
    return MVPW().invert(inverse) ? inverse : zeroMatrix44();
}

Matrix44<float> IViewer::RotationMatrix()
{
    return getTrackball().track.rot.toMatrix();
}

Matrix44<float> IViewer::ProjectionMatrix()
{
    dirtyMatrix();
    return getTrackball().camera.proj;
}

Matrix44<float> IViewer::ModelMatrix()
{
    dirtyMatrix();
    return getTrackball().camera.model;
}

void IViewer::getCameraManipulatorRotation(Matrix44<float> &matrix)
{
    dirtyMatrix();
    matrix = getTrackball().track.rot.toMatrix();
}

void IViewer::getCameraRotation(Matrix44<float> &matrix)
{
    Matrix44<float> rotation;
    getCameraManipulatorRotation(rotation);
    if (!rotation.invert(matrix))
        matrix = zeroMatrix44();
}

// Returns a new object with the viewport as last stored in the camera; dirtyMatrix() is not called
// first, and later changes do not reach the copy.
std::shared_ptr<Viewport> IViewer::getViewport() const
{
    const int *vp = getTrackball().camera.viewport;
    return std::make_shared<Viewport>(vp[0], vp[1], vp[2], vp[3]);
}

// Turns the +z axis back into scene space. The eye sits on +z, so the result points from the scene
// towards the viewer; without rotation it is (0, 0, 1).
Point3<float> IViewer::getViewDir() const
{
    return getTrackball().track.rot.toMatrix().inverse() * Point3<float>(0, 0, 1);
}

Point3<float> IViewer::getViewPos() const
{
    const Trackball &tb = getTrackball();
    return (tb.track.InverseMatrix() * tb.camera.model.inverse()) * Point3<float>(0, 0, 0);
}

float IViewer::getCameraDistance() const
{
    return distanceForFov(setting()->fov);
}

// The change of fov is what switches the projection, since setView() looks at nothing else. A mode
// other than these two leaves fov as it was.
void IViewer::setProjectionMode(ProjectionMode mode)
{
    ViewerSetting *s = getSetting();
    s->projectionMode = mode;
    if (mode == PM_PERSPECTIVE)
        s->fov = s->perspectiveFov;
    else if (mode == PM_ORTHOGRAPHIC)
        s->fov = s->orthoFov;
    update();
}

ProjectionMode IViewer::getProjectionMode() const
{
    return ProjectionMode(setting()->projectionMode);
}

// Scales the box so that its diagonal measures factor and moves its centre to the origin: a
// diagonal of 6 with factor 3 gives the scale 0.5. A box that cannot be fitted leaves the
// trackball untouched.
void IViewer::resetTrackball(float factor, bool reset)
{
    const Box3<float> box = getManipulatorBox();
    if (!isFittableBox(box)) {
        logInvalidDiagonal();
        return;
    }
    Trackball &tb = getTrackball();
    // Must come before the scale and translation are set, or it would wipe them out. Without it
    // the present rotation is kept.
    if (reset)
        tb.Reset();
    tb.track.sca = factor / box.diag();
    tb.track.tra = -box.center();
    update();
}

void IViewer::resetTrackball(const Box3<float> &box, bool reset)
{
    if (!isFittableBox(box)) {
        logInvalidDiagonal();
        return;
    }
    Trackball &tb = getTrackball();
    if (reset)
        tb.Reset();
    tb.track.sca = kFitSize / box.diag();
    tb.track.tra = -box.center();
    update();
}

void IViewer::resetTrackball(const Point3<float> &center, float size, bool reset)
{
    if (!isFittableExtent(size) || !center.isFinite()) {
        logInvalidDiagonal();
        return;
    }
    Trackball &tb = getTrackball();
    if (reset)
        tb.Reset();
    tb.track.sca = kFitSize / size;
    tb.track.tra = -center;
    update();
}

// Builds a shot for the wanted side and loads it into the trackball. The shot is checked before
// fov or the trackball is changed, so an early return leaves both as they were.
void IViewer::createOrthoView(ViewDirection direction)
{
    Trackball &tb = getTrackball();
    ViewerSetting *setting = getSetting();
    float s = tb.track.sca;
    const Box3<float> box = getManipulatorBox();
    // A freshly reset trackball is fitted; a zoomed one keeps its zoom.
    if (s == 1.0f && isFittableBox(box))
        s = kFitSize / box.diag();

    Shotf shot;
    initializeShot(this, shot);
    const float fov = setting->orthoFov;
    // Sensor height over twice the tangent of the half angle: 600 pixels of 0.036 mm are 21.6 mm,
    // which at 5 degrees gives about 247 mm.
    shot.Intrinsics.FocalMm = float(shot.Intrinsics.ViewportPx[1] * shot.Intrinsics.PixelSizeMm[1] /
                                    (2.0 * std::tan(fov * 0.5 * kCameraPi / 180.0)));
    // A window without height gives no field of view: the camera stays as it is.
    if (!isLoadableShot(shot))
        return;
    setting->fov = fov;

    tb.Reset();
    tb.track.sca = s;
    tb.track.tra = -box.center();

    Point3<float> axis(0, 1, 0);
    float degrees = 0.0f;
    switch (direction) {
    case VIEW_TOP: axis = Point3<float>(1, 0, 0); degrees = 90; break;
    case VIEW_BOTTOM: axis = Point3<float>(-1, 0, 0); degrees = 90; break;
    case VIEW_LEFT: axis = Point3<float>(0, 1, 0); degrees = 90; break;
    case VIEW_RIGHT: axis = Point3<float>(0, -1, 0); degrees = 90; break;
    case VIEW_BACK: axis = Point3<float>(0, 1, 0); degrees = 180; break;
    case VIEW_BACK_UPSIDE: axis = Point3<float>(1, 0, 0); degrees = 180; break;
    // Needs both values, and view_dir as three numbers parted by commas. "0,,1" still has three
    // parts, the empty one read as 0; "0,1" has two and is ignored, so degrees stays 0 and no
    // rotation is set.
    case VIEW_CUSTOM:
        if (exist("view_deg") && exist("view_dir")) {
            const QString dir = value("view_dir").toString();
            const QStringList parts = dir.split(QLatin1Char(','), Qt::KeepEmptyParts);
            if (!dir.isEmpty() && parts.size() == 3) {
                axis = Point3<float>(parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat());
                degrees = value("view_deg").toFloat();
            }
        }
        break;
    default: break;
    }
    Matrix44<float> rotation;
    if (degrees != 0.0f && axis.norm() > 0.0f)
        rotation.setRotateRad(float(degrees * kCameraPi / 180.0), axis);

    shot.Extrinsics.rot = rotation;
    // The eye's place on +z, turned back into the scene. For VIEW_TOP the 90 degrees about x take
    // +y to +z, so the inverse puts the eye at (0, d, 0), above the scene.
    shot.Extrinsics.tra = rotation.inverse() * Point3<float>(0, 0, distanceForFov(fov));
    // The trackball must already hold the new scale and translation here, because trackToShot()
    // converts the shot with them.
    loadShot(this, ShotAndScale(trackToShot(shot, &tb), s));
}

void IViewer::setViewDirection(ViewDirection direction)
{
    if (direction == VIEW_NONE)
        return;
    createOrthoView(direction);
    addEvent(new QUserEvent(0, kViewChangedCode));
}

void IViewer::setManipulatorBox(const Box3<float> &box, ViewDirection direction)
{
    // Done before the view is turned, so that createOrthoView() asks for getManipulatorBox() after
    // the change.
    getDocument()->setManipulatorNode(box);
    if (direction != VIEW_NONE)
        setViewDirection(direction);
    update();
}

void IViewer::setManipulatorNode(const std::shared_ptr<Node> &node, ViewDirection direction)
{
    if (!node)
        return;
    getDocument()->setManipulatorNode(node);
    if (direction != VIEW_NONE)
        setViewDirection(direction);
    update();
}

// The reset flag counts only together with fit; without fit the trackball stays as it is.
void IViewer::setManipulatorNode(const std::shared_ptr<Node> &node, bool reset, bool fit)
{
    if (!node)
        return;
    getDocument()->setManipulatorNode(node);
    if (fit)
        resetTrackball(kFitSize, reset);
    update();
}

// Takes over just the rotation and the scale of the wanted view; the translation comes from the
// fit. A scale of -1 keeps the scale from before the call, which is why it is read before the
// reset.
void IViewer::setLookAt(const Point3<float> &eye, const Point3<float> &center, const Point3<float> &up, float scale)
{
    Trackball &tb = getTrackball();
    const float oldScale = tb.track.sca;
    // Works once: the entry is removed as it is used, so the next call resets the trackball again.
    if (valueBool("EnableDisableCallReset"))
        removePara("EnableDisableCallReset");
    else
        resetTrackball(scale, true);

    ShotAndScale shot = shotFromTrackball(this);
    // Builds three perpendicular axes as the rows of the rotation. Eye (0, 0, 5), centre at the
    // origin and up (0, 1, 0) give right (1, 0, 0), up (0, 1, 0) and back (0, 0, 1), the identity.
    // The eye must differ from the centre, and up must not be parallel to the view, or a cross
    // product is 0 and has no direction.
    const Point3<float> viewDir = center - eye;
    const Point3<float> right = (viewDir ^ up).normalized();
    const Point3<float> trueUp = (right ^ viewDir).normalized();
    const Point3<float> back = (eye - center).normalized();
    Matrix44<float> &rot = shot.first.Extrinsics.rot;
    for (int c = 0; c < 3; ++c) {
        rot(0, c) = right[c];
        rot(1, c) = trueUp[c];
        rot(2, c) = back[c];
    }
    shot.first.Extrinsics.tra = eye;

    // Saved across loadShot() and put back after it, so the translation loaded with the shot does
    // not last.
    const Point3<float> fitTranslation = tb.track.tra;
    loadShot(this, shot);
    if (scale == -1.0f)
        tb.track.sca = oldScale;
    tb.track.tra = fitTranslation;
    addEvent(new QUserEvent(0, kViewChangedCode));
    update();
}

void IViewer::getLookAt(Point3<float> &eye, Point3<float> &center, Point3<float> &up)
{
    const ShotAndScale shot = shotFromTrackball(this);
    eye = shot.first.GetViewPoint();
    center = eye + shot.first.Axis(2);
    up = shot.first.Axis(1);
}

void IViewer::zoomIn()
{
    if (ScaleMode *mode = getTrackball().getScaleMode())
        mode->Apply(&getTrackball(), -1.0f);
    update();
}

void IViewer::zoomOut()
{
    if (ScaleMode *mode = getTrackball().getScaleMode())
        mode->Apply(&getTrackball(), 1.0f);
    update();
}

// Gives one mask to the settings, both trackballs and the event handler, if there is one, under a
// single lock.
void IViewer::setActionMask(int mask)
{
    std::lock_guard<std::mutex> lock(getActionMaskMutex());
    getSetting()->actionMask = mask;
    for (Trackball *tb : {&getTrackball(), &getLightTrackball()}) {
        // The mask goes in before the default mapping is set up again, so that the mapping is made
        // with the new mask in place.
        tb->setActionMask(mask);
        tb->setDefaultMapping();
    }
    if (IEventHandler *handler = getTrackballEventHandler())
        handler->setActionMask(mask);
}

int IViewer::getActionMask() const
{
    return setting()->actionMask;
}

void IViewer::trackBallButtonDown(TrackButton button)
{
    getTrackball().ButtonDown(button, 0);
}

void IViewer::trackBallButtonUp(TrackButton button)
{
    getTrackball().ButtonUp(button);
}

void IViewer::trackBallMouseDown(int x, int y, int buttons)
{
    getTrackball().MouseDown(x, y, buttons);
}

void IViewer::trackBallMouseUp(int x, int y, int buttons)
{
    getTrackball().MouseUp(x, y, buttons);
}

void IViewer::trackBallMouseMove(int x, int y)
{
    getTrackball().MouseMove(x, y, false);
}

void IViewer::trackBallMouseWheel(int, int, float notch)
{
    getTrackball().MouseWheel(notch);
}

} // namespace core
