/*
 * Turns mouse drags and wheel steps into changes of a Trackball's rotation, translation and scale,
 * and draws the matching icons. The helpers in trackutil map a window point to a 3D point on a
 * sphere, a hyperboloid or the view plane, and the modes compare the point where the drag began
 * with the current one. Sphere and scale drags start from last_track and last_point, not from the
 * current track, so repeated moves of one drag do not add up. Scale notches do build on the
 * current value.
 */
#include "viewer/TrackMode.h"
#include "viewer/Trackball.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace core {

using Point3f = Point3<float>;

TrackMode::~TrackMode() = default;
// The base mode ignores every gesture, so a derived mode overrides only those it answers and the
// trackball can call the rest without asking.
void TrackMode::Apply(Trackball *, float) {}
void TrackMode::Apply(Trackball *, Point3f) {}
void TrackMode::ApplySubView(Trackball *, Point3f) {}
void TrackMode::ApplyYAxis(Trackball *, Point3f) {}
void TrackMode::ApplyXAxis(Trackball *, Point3f) {}
void TrackMode::ApplyWare(Trackball *, Point3f) {}
void TrackMode::SetAction() {}
void TrackMode::Reset() {}
const char *TrackMode::Name() { return "TrackMode"; }
void TrackMode::Draw(Trackball *) {}
bool TrackMode::isSticky() { return false; }
void TrackMode::Undo() {}
bool TrackMode::IsAnimating(const Trackball *) { return false; }
void TrackMode::Animate(unsigned int, Trackball *) {}

namespace trackutil {

namespace {

struct Line
{
    Point3f origin, dir; // dir of unit length
};

// Line from the eye through the window point. The direction is normalized because the callers use
// dot products with it directly as distances.
Line viewLine(const Trackball *tb, const Point3f &p)
{
    const Point3f eye = tb->camera.ViewPoint();
    return {eye, (tb->camera.UnProject(Point3f(p[0], p[1], 0)) - eye).normalized()};
}

Point3f closestToCenter(const Line &l, const Point3f &c)
{
    // Projects the center onto the line; this works without a division because the direction has
    // length 1.
    return l.origin + l.dir * l.dir.dot(c - l.origin);
}

// Solves the quadratic for a unit direction and takes the smaller root, the side facing the eye.
// From (0,0,5) along (0,0,-1) with radius 1 at the origin, b is -5 and disc is 25 - 24 = 1, so the
// distance is 4 and the hit (0,0,1).
bool hitSphere(const Line &l, const Point3f &c, float r, Point3f &hit)
{
    const Point3f oc = l.origin - c;
    const float b = l.dir.dot(oc);
    const float disc = b * b - (oc.squaredNorm() - r * r);
    if (disc < 0)
        return false;
    hit = l.origin + l.dir * (-b - std::sqrt(disc));
    return true;
}

// Meets the view line with the surface x * y = r * r / 2, where x is the height above the view
// plane toward the eye and y the distance from the center within the plane. It continues the
// sphere outward, so a drag outside the ball still has a point to hold.
bool hitHyperboloid(const Trackball *tb, const Point3f &windowPoint, Point3f &hit)
{
    const Point3f &c = tb->center;
    const Point3f onPlane = HitViewPlane(tb, windowPoint);
    const float d = (onPlane - c).norm();
    const float D = (tb->camera.ViewPoint() - c).norm();
    const float r = tb->radius;
    // On the view line y = d * (1 - x / D); put into the surface equation this gives a quadratic
    // in x. With r = 1, D = 10 and d = 2, delta is 3.6, x about 0.257 and y about 1.95.
    const float delta = d * d - 4 * (d / D) * (r * r / 2);
    // Also catches d = 0, the point right over the center, where delta is 0 and the division below
    // would be 0 / 0. Written as a negation so that NaN fails too.
    if (!(delta > 0))
        return false;
    const float x = (d - std::sqrt(delta)) / (2 * d / D);
    const float y = r * r / (2 * x);
    hit = c + (onPlane - c).normalized() * y + ViewPlaneNormal(tb) * x;
    return true;
}

} // namespace

Point3f ViewPlaneNormal(const Trackball *tb)
{
    return (tb->camera.ViewPoint() - tb->center).normalized();
}

// Intersects the view line with the plane through the center that faces the eye. A line nearly
// parallel to the plane has no usable intersection, and the origin is returned instead of a huge
// value.
Point3f HitViewPlane(const Trackball *tb, const Point3f &windowPoint)
{
    const Line l = viewLine(tb, windowPoint);
    const Point3f n = ViewPlaneNormal(tb);
    const float along = l.dir.dot(n);
    if (std::fabs(along) < 1e-8f)
        return Point3f(0, 0, 0);
    return l.origin + l.dir * ((tb->center - l.origin).dot(n) / along);
}

// Chooses between sphere and hyperboloid. If only one is hit, that one counts; if neither, the
// point of the line nearest to the center.
Point3f HitSphere(const Trackball *tb, const Point3f &windowPoint)
{
    const Line l = viewLine(tb, windowPoint);
    const Point3f &c = tb->center;
    Point3f sphere, hyper;
    const bool onSphere = hitSphere(l, c, tb->radius, sphere);
    const bool onHyper = hitHyperboloid(tb, windowPoint, hyper);
    if (!onSphere && !onHyper)
        return closestToCenter(l, c);
    if (onSphere != onHyper)
        return onSphere ? sphere : hyper;
    const Point3f toEye = (tb->camera.ViewPoint() - c).normalized();
    const float cosAngle = toEye.dot((sphere - c).normalized());
    // Both surfaces meet at 45 degrees from the eye direction, where x and y are both r / sqrt(2)
    // and their product is r * r / 2. Switching there keeps the hit point from jumping during a
    // drag.
    return cosAngle > std::cos(float(M_PI) / 4) ? sphere : hyper;
}

// Uses the viewport alone, without the camera: the window point is scaled to -1..1 and lifted onto
// a unit sphere, or put on its rim when outside. In a 200 by 200 viewport at 0, 0 the point (150,
// 100) gives (0.5, 0, 0.866).
Point3f HitScreenSphere(const Trackball *tb, const Point3f &windowPoint)
{
    const int *vp = tb->camera.viewport;
    const float x = float(2.0 * (windowPoint[0] - vp[0]) / vp[2] - 1.0);
    const float y = float(2.0 * (windowPoint[1] - vp[1]) / vp[3] - 1.0);
    if (x * x + y * y <= 1)
        return Point3f(x, y, std::sqrt(1 - x * x - y * y));
    return Point3f(x, y, 0).normalized();
}

} // namespace trackutil

namespace {

using namespace trackutil;

// The angle is the distance between the hits divided by the radius: hits 1 apart on radius 2 give
// 0.5 radians. The axis is new cross old and the angle is negated, which together turn the old hit
// toward the new one.
Quaternion<float> rotationFromHits(const Trackball *tb, const Point3f &hitOld, const Point3f &hitNew)
{
    const Point3f axis = ((hitNew - tb->center) ^ (hitOld - tb->center)).normalized();
    const float phi = (hitNew - hitOld).norm() / tb->radius;
    return Quaternion<float>::fromAxisAngle(-phi, axis);
}

void drawCircle()
{
    constexpr int kSegments = 64;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < kSegments; ++i) {
        const float a = float(2 * M_PI * i / kSegments);
        glNormal3f(std::cos(a), std::sin(a), 0);
        glVertex3f(std::cos(a), std::sin(a), 0);
    }
    glEnd();
}

void drawSphereIcon(Trackball *tb, bool active)
{
    glPushAttrib(GL_TRANSFORM_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT |
                 GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The icon is tested against depth but writes none, so it cannot hide what is drawn later.
    glDepthMask(GL_FALSE);
    const Point3f c = tb->center + tb->track.InverseMatrix() * Point3f(0, 0, 0);
    glTranslatef(c[0], c[1], c[2]);
    // Dividing by the track's scale cancels the scaling already in the modelview matrix, so the
    // ball keeps its size while the scene is zoomed.
    const float s = tb->radius / tb->track.sca;
    glScalef(s, s, s);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(active ? 1.8f : 0.9f);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(128, 128, 255, 255);
    const float emission[4] = {0.35f, 0.35f, 0.35f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    const float diffuse[3][4] = {{0.40f, 0.40f, 0.85f, 1}, {0.40f, 0.85f, 0.40f, 1}, {0.85f, 0.40f, 0.40f, 1}};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse[0]);
    drawCircle();
    // The rotations add up: the first circle lies in the xy plane, this one in xz, and the next in
    // yz.
    glRotatef(90, 1, 0, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse[1]);
    drawCircle();
    glRotatef(90, 0, 1, 0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse[2]);
    drawCircle();
    glPopMatrix();
    glPopAttrib();
}

// Draws a line figure, given in coordinates from -1 to 1, at the lower left of the ball. The size
// o is the largest projected radius over the three axes. With o = 100, corner (-1,-1) lands 125
// pixels left of and below the center, and (1,1) lands 75 pixels.
void drawLetter(Trackball *tb, const std::vector<Point3f> &points)
{
    const Point3f c = tb->camera.Project(tb->center);
    float o = 0;
    for (int axis = 0; axis < 3; ++axis) {
        Point3f moved = tb->center;
        moved[axis] += tb->radius;
        o = std::max(o, (tb->camera.Project(moved) - c).norm());
    }
    glPushAttrib(GL_TRANSFORM_BIT | GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(tb->center[0], tb->center[1], tb->center[2]);
    // Cancels the track's transform around the center, so the figure neither turns nor scales with
    // the scene. glMultMatrixf reads columns first, hence the transpose.
    glMultMatrixf(tb->track.InverseMatrix().transposed().V());
    glTranslatef(-tb->center[0], -tb->center[1], -tb->center[2]);
    const float emission[4] = {0.3f, 0.3f, 0.3f, 1};
    const float diffuse[4] = {0.5f, 0.5f, 0.8f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glColor3f(1, 1, 1);
    glLineWidth(4);
    glBegin(GL_LINE_STRIP);
    for (const Point3f &q : points) {
        const Point3f w = tb->camera.UnProject(c + Point3f(q[0], q[1], 0) * (0.25f * o) + Point3f(-o, -o, 0));
        glVertex3f(w[0], w[1], w[2]);
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

// Drag steps divide by the viewport height: a step that is not finite keeps the last state.
bool dragRatio(const Trackball *tb, const Point3f &newPoint, float factor, float &ratio)
{
    const float dy = newPoint[1] - tb->last_point[1];
    const int height = tb->camera.viewport[3] - tb->camera.viewport[1];
    ratio = factor * dy / float(height);
    return std::isfinite(ratio);
}

} // namespace

void InactiveMode::Draw(Trackball *tb)
{
    drawSphereIcon(tb, false);
}

void SphereMode::Apply(Trackball *tb, Point3f newPoint)
{
    const Point3f hitOld = HitSphere(tb, tb->last_point);
    const Point3f hitNew = HitSphere(tb, newPoint);
    tb->Hits.push_back(hitNew);
    // The turn is put on top of the rotation saved in last_track, so each move replaces the
    // previous result of the same drag.
    tb->track.rot = rotationFromHits(tb, hitOld, hitNew) * tb->last_track.rot;
}

void SphereMode::ApplySubView(Trackball *tb, Point3f newPoint)
{
    const Point3f hitOld = HitScreenSphere(tb, tb->last_point);
    const Point3f hitNew = HitScreenSphere(tb, newPoint);
    tb->Hits.push_back(hitNew);
    tb->track.rot = rotationFromHits(tb, hitOld, hitNew) * tb->last_track.rot;
}

namespace {

// One half of an axis-locked turn: only the motion along `free` (0 x, 1 y) counts. False when
// that motion moves the hit nowhere.
bool axisHalf(Trackball *tb, Point3f newPoint, int free, float &sign, float &phi)
{
    // Freezes the other coordinate at its old value: 1 - free is y for 0 and x for 1.
    newPoint[1 - free] = tb->last_point[1 - free];
    sign = newPoint[free] > tb->last_point[free] ? -1.0f : 1.0f;
    const Point3f hitOld = HitSphere(tb, tb->last_point);
    const Point3f hitNew = HitSphere(tb, newPoint);
    tb->Hits.push_back(hitNew);
    if (hitNew == hitOld)
        return false;
    // A length is never negative, so the direction of the turn is carried by sign, with which the
    // callers flip the axis.
    phi = (hitNew - hitOld).norm() / tb->radius;
    return true;
}

} // namespace

void SphereMode::ApplyYAxis(Trackball *tb, Point3f newPoint)
{
    float sign, phi;
    if (!axisHalf(tb, newPoint, 0, sign, phi))
        return;
    const Point3f axis = tb->last_track.rot.rotate(tb->axes[1] * sign).normalized();
    std::printf("YAxis phi %lf \n", double(phi));
    tb->axisRotY.rot = Quaternion<float>::fromAxisAngle(-phi, axis);
    tb->angles[0] = double(phi) * 180 / 3.1415926 * double(sign);
}

void SphereMode::ApplyXAxis(Trackball *tb, Point3f newPoint)
{
    float sign, phi;
    if (!axisHalf(tb, newPoint, 1, sign, phi))
        return;
    // The x axis is also carried through axisRotY, so the y turn has to be up to date before this
    // one is computed.
    const Point3f axis = tb->axisRotY.rot.rotate(tb->last_track.rot.rotate(tb->axes[0] * sign)).normalized();
    tb->axisRotX.rot = Quaternion<float>::fromAxisAngle(-phi, axis);
    tb->angles[2] = double(phi) * 180 / 3.1415926 * double(sign);
}

// Takes three angles in tenths of a radian and builds one quaternion from their half angles. Note
// the order: v[2] feeds b and v[1] feeds c. For v = (1,0,0) it is (cos 0.05, sin 0.05, 0, 0), a
// turn of 0.1 radians about x.
void SphereMode::ApplyWare(Trackball *tb, Point3f v)
{
    const double a = double(v[0]) / 10, b = double(v[2]) / 10, c = double(v[1]) / 10;
    const double ca = std::cos(a / 2), sa = std::sin(a / 2);
    const double cb = std::cos(b / 2), sb = std::sin(b / 2);
    const double cc = std::cos(c / 2), sc = std::sin(c / 2);
    const Quaternion<float> step(float(ca * cb * cc + sa * sb * sc), float(sa * cb * cc - ca * sb * sc),
                                 float(ca * sb * cc + sa * cb * sc), float(ca * cb * sc - sa * sb * cc));
    tb->track.rot = step * tb->last_track.rot;
}

void SphereMode::Draw(Trackball *tb)
{
    drawSphereIcon(tb, true);
}

void PanMode::Apply(Trackball *tb, Point3f newPoint)
{
    tb->Translate(HitViewPlane(tb, newPoint) - HitViewPlane(tb, tb->last_point));
}

void PanMode::ApplySubView(Trackball *tb, Point3f newPoint)
{
    // The difference is taken the other way round than in Apply, so the same drag moves the
    // opposite way.
    tb->Translate(HitViewPlane(tb, tb->last_point) - HitViewPlane(tb, newPoint));
}

void PanMode::ApplyWare(Trackball *tb, Point3f v)
{
    tb->Translate(v / 10.0f);
}

void PanMode::Draw(Trackball *tb)
{
    drawSphereIcon(tb, true);
    drawLetter(tb, {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, 0, 0}, {-1, 0, 0}});
}

void ScaleMode::Apply(Trackball *tb, float notch)
{
    // One positive notch divides the current scale by 1.2, one negative notch multiplies it by
    // 1.2. The limits 0.005 and 20 keep repeated notches from driving the scale to zero or out of
    // range.
    float s = tb->track.sca * std::pow(1.2f, -notch);
    if (s <= 0.005f)
        s = 0.005f;
    else if (s >= 20.0f)
        s = 20.0f;
    tb->track.sca = s;
}

void ScaleMode::Apply(Trackball *tb, Point3f newPoint)
{
    float ratio;
    if (!dragRatio(tb, newPoint, -1.0f, ratio))
        return;
    // An upward drag by the full height gives ratio -1 and a third of the saved scale. The power
    // can still overflow for a finite ratio, so the result is tested before it is stored.
    const float s = tb->last_track.sca * std::pow(3.0f, ratio);
    if (std::isfinite(s))
        tb->track.sca = s;
}

void ScaleMode::Draw(Trackball *tb)
{
    drawSphereIcon(tb, true);
    drawLetter(tb, {{1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {1, -1, 0}, {-1, -1, 0}});
}

void ZMode::Apply(Trackball *tb, float notch)
{
    // The normal points to the eye, so a positive notch pushes the scene one unit away from it.
    tb->Translate(ViewPlaneNormal(tb) * -notch);
}

void ZMode::Apply(Trackball *tb, Point3f newPoint)
{
    float ratio;
    // The factor -2 makes an upward drag of half the height move the scene one unit away from the
    // eye.
    if (!dragRatio(tb, newPoint, -2.0f, ratio))
        return;
    tb->Translate(ViewPlaneNormal(tb) * ratio);
}

void ZMode::Draw(Trackball *tb)
{
    drawSphereIcon(tb, true);
    drawLetter(tb, {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}});
}

} // namespace core
