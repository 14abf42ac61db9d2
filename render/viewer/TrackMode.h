/*
 * Declares the behaviours a trackball can switch between, each turning pointer, wheel or 3D-mouse
 * input into a change of the Trackball passed in. Trackball looks a mode up by the held buttons
 * and calls it through the TrackMode base, so a concrete mode overrides just the inputs it handles
 * and leaves the others to the base. The start transform and last point of a drag are kept in the
 * Trackball.
 */
#pragma once
#include "foundation/RenderExport.h"
#include "mesh/Point3.h"

namespace core {

class Trackball;

// One interchangeable behaviour of the trackball. Modes are stateless: one object may serve
// several button combinations. Window points are pixels with y upwards.
class ZY_RENDER_EXPORT TrackMode
{
public:
    // Virtual because Trackball::ClearModes deletes the modes through this base.
    virtual ~TrackMode();
    virtual void Apply(Trackball *tb, float wheelNotch);
    virtual void Apply(Trackball *tb, Point3<float> newPoint);
    virtual void ApplySubView(Trackball *tb, Point3<float> newPoint);
    virtual void ApplyYAxis(Trackball *tb, Point3<float> newPoint);
    virtual void ApplyXAxis(Trackball *tb, Point3<float> newPoint);
    virtual void ApplyWare(Trackball *tb, Point3<float> vector);
    virtual void SetAction();
    virtual void Reset();
    // More than a label: Trackball::MouseMove compares it with "SphereMode" to decide whether an
    // axis-locked drag takes the ApplyYAxis and ApplyXAxis path.
    virtual const char *Name();
    virtual void Draw(Trackball *tb);
    // When buttons change through ButtonDown or ButtonUp, the current mode stays if either the old
    // or the new one returns true.
    virtual bool isSticky();
    virtual void Undo();
    virtual bool IsAnimating(const Trackball *tb);
    virtual void Animate(unsigned int msec, Trackball *tb);
};

class ZY_RENDER_EXPORT InactiveMode : public TrackMode
{
public:
    const char *Name() override { return "InactiveMode"; }
    void Draw(Trackball *tb) override;
};

class ZY_RENDER_EXPORT SphereMode : public TrackMode
{
public:
    void Apply(Trackball *tb, Point3<float> newPoint) override;
    void ApplySubView(Trackball *tb, Point3<float> newPoint) override;
    // In an axis-locked drag MouseMove calls this, then ApplyXAxis, and afterwards builds
    // track.rot from axisRotY and axisRotX.
    void ApplyYAxis(Trackball *tb, Point3<float> newPoint) override;
    void ApplyXAxis(Trackball *tb, Point3<float> newPoint) override;
    void ApplyWare(Trackball *tb, Point3<float> vector) override;
    const char *Name() override { return "SphereMode"; }
    void Draw(Trackball *tb) override;
};

class ZY_RENDER_EXPORT PanMode : public TrackMode
{
public:
    void Apply(Trackball *tb, Point3<float> newPoint) override;
    void ApplySubView(Trackball *tb, Point3<float> newPoint) override;
    void ApplyWare(Trackball *tb, Point3<float> vector) override;
    const char *Name() override { return "PanMode"; }
    void Draw(Trackball *tb) override;
};

// Zoom: the wheel scales by 1.2^-notch within 0.005..20, a drag by 3^(-dy/H).
class ZY_RENDER_EXPORT ScaleMode : public TrackMode
{
public:
    void Apply(Trackball *tb, float wheelNotch) override;
    void Apply(Trackball *tb, Point3<float> newPoint) override;
    const char *Name() override { return "ScaleMode"; }
    void Draw(Trackball *tb) override;
};

// Depth: moves along the view-plane normal.
class ZY_RENDER_EXPORT ZMode : public TrackMode
{
public:
    // Reached through MouseWheel(notch, button) when the resulting buttons are Alt+right;
    // MouseWheel(notch) looks under TB_WHEEL instead.
    void Apply(Trackball *tb, float wheelNotch) override;
    void Apply(Trackball *tb, Point3<float> newPoint) override;
    const char *Name() override { return "ZMode"; }
    void Draw(Trackball *tb) override;
};

// The shared geometry of the modes, in model space.
namespace trackutil {
ZY_RENDER_EXPORT Point3<float> HitViewPlane(const Trackball *tb, const Point3<float> &windowPoint);
ZY_RENDER_EXPORT Point3<float> HitSphere(const Trackball *tb, const Point3<float> &windowPoint);
ZY_RENDER_EXPORT Point3<float> HitScreenSphere(const Trackball *tb, const Point3<float> &windowPoint);
ZY_RENDER_EXPORT Point3<float> ViewPlaneNormal(const Trackball *tb);
} // namespace trackutil

} // namespace core
