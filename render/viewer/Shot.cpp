/*
 * Converts between camera shots and the viewer's trackball, in both directions. To make a shot,
 * shotFromTrackball takes a default one, puts in the current field of view, backs the viewpoint
 * off by the camera distance and lets trackToShot apply the trackball's matrix. Going back,
 * loadShot sets the field of view, then the scale, then rotation and translation through
 * shotToTrack. Both ways need the same camera distance, or a saved shot comes back shifted.
 */
#include "viewer/Shot.h"
#include "mesh/ViewerSetting.h"
#include "viewer/IViewer.h"
#include "viewer/Trackball.h"
#include <cmath>

namespace core {

namespace {

constexpr double kShotPi = 3.14159265358979323846;

// The rotation of the upper 3x3 as a quaternion; the largest of the trace and the diagonal
// picks the branch, so no branch divides by a small number.
Quaternionf quaternionOfRotation(const Matrix44<float> &m)
{
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    // The real part comes first. Identity has trace 3, so s is 4 and the result (1, 0, 0, 0); a
    // half turn about x has trace -1, takes the next branch and gives (0, 1, 0, 0).
    if (trace >= m(0, 0) && trace >= m(1, 1) && trace >= m(2, 2)) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        return Quaternionf(0.25f * s, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s);
    }
    if (m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2)) {
        const float s = std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2)) * 2.0f;
        return Quaternionf((m(2, 1) - m(1, 2)) / s, 0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s);
    }
    if (m(1, 1) >= m(2, 2)) {
        const float s = std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2)) * 2.0f;
        return Quaternionf((m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(1, 2) + m(2, 1)) / s);
    }
    const float s = std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1)) * 2.0f;
    return Quaternionf((m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25f * s);
}

double shotFovDegrees(const Shotf &shot)
{
    // The window height in mm; half of it over the focal length is the tangent of half the angle.
    const double h = double(shot.Intrinsics.ViewportPx[1]) * double(shot.Intrinsics.PixelSizeMm[1]);
    return 2.0 * std::atan(h / (2.0 * double(shot.Intrinsics.FocalMm))) * 180.0 / kShotPi;
}

} // namespace

void initializeShot(IViewer *viewer, Shotf &shot)
{
    const int w = viewer->width();
    const int h = viewer->height();
    shot.Intrinsics.PixelSizeMm[0] = shot.Intrinsics.PixelSizeMm[1] = kShotPixelSizeMm;
    shot.Intrinsics.CenterPx[0] = shot.Intrinsics.DistorCenterPx[0] = float(w / 2);
    shot.Intrinsics.CenterPx[1] = shot.Intrinsics.DistorCenterPx[1] = float(h / 2);
    shot.Intrinsics.ViewportPx[0] = w;
    shot.Intrinsics.ViewportPx[1] = h;
    // The constant is 30 degrees in radians, half the field of view. A window 600 pixels high
    // gives a focal length of about 19.18 mm.
    shot.Intrinsics.FocalMm = float(h * kShotPixelSizeMm / (2.0 * std::tan(0.5235988)));
    shot.Extrinsics.rot = Matrix44<float>();
    shot.Extrinsics.tra = Point3<float>(0, 0, 0);
}

bool isLoadableShot(const Shotf &shot)
{
    if (shot.Intrinsics.FocalMm == 0.0f || shot.Intrinsics.PixelSizeMm[1] == 0.0f)
        return false;
    // A viewport height of 0 gives an angle of 0 and a negative focal length a negative one; both
    // fail the range test.
    const double fov = shotFovDegrees(shot);
    return std::isfinite(fov) && fov > 0.0 && fov < 180.0;
}

void loadShot(IViewer *viewer, const ShotAndScale &shot)
{
    // A zero focal length, pixel size or window height gives no field of view to look through.
    if (!isLoadableShot(shot.first))
        return;
    ViewerSetting *setting = viewer->getSetting();
    setting->fov = float(shotFovDegrees(shot.first));
    if (setting->projectionMode == PM_ORTHOGRAPHIC)
        setting->fov = setting->orthoFov;
    const float d = viewer->getCameraDistance();
    Trackball &tb = viewer->getTrackball();
    tb.Reset();
    // The scale must be set before shotToTrack, which divides by it.
    tb.track.sca = shot.second;
    shotToTrack(shot.first, d, tb);
    viewer->update();
}

ShotAndScale shotFromTrackball(IViewer *viewer)
{
    Shotf shot;
    initializeShot(viewer, shot);
    const float fov = viewer->getSetting()->fov;
    // The inverse of shotFovDegrees; it replaces the focal length of the 60 degree default.
    shot.Intrinsics.FocalMm = float(shot.Intrinsics.ViewportPx[1] * shot.Intrinsics.PixelSizeMm[1] /
                                    (2.0 * std::tan(fov * 0.5 * kShotPi / 180.0)));
    const float d = viewer->getCameraDistance();
    shot.Extrinsics.tra = shot.Extrinsics.tra + shot.Extrinsics.rot.inverse() * Point3<float>(0, 0, d);
    const Trackball &tb = viewer->getTrackball();
    return ShotAndScale(trackToShot(shot, &tb), tb.track.sca);
}

Shotf trackToShot(const Shotf &reference, const Trackball *trackball)
{
    Matrix44<float> toViewpoint;
    toViewpoint.setTranslate(-reference.Extrinsics.tra);
    Matrix44<float> m = reference.Extrinsics.rot * toViewpoint * trackball->Matrix();
    const Point3<float> t(m(0, 3), m(1, 3), m(2, 3));
    m(0, 3) = m(1, 3) = m(2, 3) = 0.0f;
    // Rotation times a uniform scale s has determinant s cubed, so dividing by the cube root
    // leaves a pure rotation.
    const double s = std::cbrt(double(m.determinant()));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = float(m(r, c) / s);
    m(3, 3) = 1.0f;

    Shotf shot = reference;
    shot.Extrinsics.rot = m;
    // The viewpoint is the point that the whole transform sends to the origin. With no rotation,
    // scale 2 and a reference at (0, 0, 10), t is (0, 0, -10) and the viewpoint (0, 0, 5).
    shot.Extrinsics.tra = -(m.transposed() * t) / float(s);
    return shot;
}

void shotToTrack(const Shotf &shot, float cameraDistance, Trackball &trackball)
{
    // The rotation is stored first because the translation below uses it. Viewpoint (0, 0, 5),
    // distance 10 and scale 2 give back a translation of 0.
    trackball.track.rot = quaternionOfRotation(shot.Extrinsics.rot);
    trackball.track.tra = -shot.Extrinsics.tra +
                          trackball.track.rot.conjugate().rotate(Point3<float>(0, 0, cameraDistance)) /
                              trackball.track.sca;
}

} // namespace core
