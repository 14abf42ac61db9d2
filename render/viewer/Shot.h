#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include <QPair>

namespace core {

class IViewer;
class Trackball;

// A camera shot: the intrinsic camera (focal length and pixel size in mm, viewport and centre in
// pixels) and the extrinsic frame (world-to-camera rotation, viewpoint in world space).
template <typename S, typename M>
class Shot
{
public:
    struct IntrinsicsT
    {
        S FocalMm = S(0);
        int ViewportPx[2] = {0, 0};
        S PixelSizeMm[2] = {S(0), S(0)};
        S CenterPx[2] = {S(0), S(0)};
        S DistorCenterPx[2] = {S(0), S(0)};
        S k[4] = {S(0), S(0), S(0), S(0)};
        int cameraType = 0;
    };
    struct ExtrinsicsT
    {
        M rot;  // identity
        Point3<S> tra{S(0), S(0), S(0)};
    };

    Point3<S> GetViewPoint() const { return Extrinsics.tra; }
    void SetViewPoint(const Point3<S> &p) { Extrinsics.tra = p; }
    // Row i of the rotation: 0 right, 1 up, 2 towards the viewer.
    Point3<S> Axis(int i) const
    {
        return Point3<S>(Extrinsics.rot(i, 0), Extrinsics.rot(i, 1), Extrinsics.rot(i, 2));
    }

    IntrinsicsT Intrinsics;
    ExtrinsicsT Extrinsics;
};

using Shotf = Shot<float, Matrix44<float>>;
using ShotAndScale = QPair<Shotf, float>;

// The pixel size of every shot the viewer makes, in mm.
constexpr float kShotPixelSizeMm = 0.036916077f;

// A default shot for the viewer's window: a vertical field of view of 60 degrees.
ZY_RENDER_EXPORT void initializeShot(IViewer *viewer, Shotf &shot);
// False for a shot whose field of view cannot be computed (focal length, pixel size or viewport
// height 0, or not finite): loadShot refuses it.
ZY_RENDER_EXPORT bool isLoadableShot(const Shotf &shot);
// The field of view and the camera trackball from a shot and a scale, then a repaint. A shot
// that is not loadable changes nothing.
ZY_RENDER_EXPORT void loadShot(IViewer *viewer, const ShotAndScale &shot);
// The shot the camera trackball shows now, with the trackball's scale.
ZY_RENDER_EXPORT ShotAndScale shotFromTrackball(IViewer *viewer);
// The reference shot seen through the trackball's transform.
ZY_RENDER_EXPORT Shotf trackToShot(const Shotf &reference, const Trackball *trackball);
// Rotation and translation of a trackball from a shot seen from the given camera distance.
ZY_RENDER_EXPORT void shotToTrack(const Shotf &shot, float cameraDistance, Trackball &trackball);

} // namespace core
