/*
 * Keeps the scene transform `track` and changes it through a mode picked from a table by the
 * buttons and modifiers held. SetCurrentAction picks that mode and makes the present transform the
 * base of the next drag; moves, wheel steps and 3D-mouse steps are then handed to the mode. The
 * view presets reset the transform and reuse the 3D-mouse path for their turn. For drawing, the
 * result is multiplied onto the current OpenGL matrix.
 */
#include "viewer/Trackball.h"
#include "foundation/RenderConfig.h"
#include "viewer/GLMatrix.h"
#include "viewer/RenderUtil.h"
#include "viewer/TrackMode.h"
#include <GL/gl.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace core {

namespace {

// glMultMatrixf reads its sixteen floats column by column, while Matrix44 stores them by row,
// hence the transpose.
void multGL(const Matrix44<float> &m)
{
    glMultMatrixf(m.transposed().V());
}

unsigned int nowMsec()
{
    using namespace std::chrono;
    return unsigned(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// action_mask is still 0 here, so only the wheel gets a mode; to enable more, set the mask and
// call setDefaultMapping again.
Trackball::Trackball() : radius(RenderUtil::gDefaultTrackballRadius)
{
    setDefaultMapping();
}

Trackball::~Trackball()
{
    ClearModes();
    // Held outside the table, so ClearModes does not free it. scale_mode is in the table and must
    // not be deleted again.
    delete inactive_mode;
}

void Trackball::setDefaultMapping()
{
    // Dropped without a delete: the trackball does not own this mode.
    idle_and_keys_mode = nullptr;
    delete inactive_mode;
    inactive_mode = new InactiveMode;
    ClearModes();
    modes[0] = nullptr;
    if (action_mask & 4) {
        auto *sphere = new SphereMode;
        if (RenderConfig::gRenderConfig.valueBool("EnableCtrlSphere"))
            modes[TB_CTRL | TB_RIGHT] = sphere;
        modes[TB_RIGHT] = sphere;
    }
    if (action_mask & 1) {
        auto *pan = new PanMode;
        modes[TB_MIDDLE] = pan;
        modes[TB_LEFT | TB_RIGHT] = pan;
    }
    scale_mode = new ScaleMode;
    modes[TB_WHEEL] = scale_mode;
    if (action_mask & 0x10)
        modes[TB_ALT | TB_RIGHT] = new ZMode;
    // The old modes are gone: the buttons still held choose from the new table.
    SetCurrentAction();
}

void Trackball::ClearModes()
{
    // One mode may sit under several keys, as the pan mode does under middle and left+right; the
    // set makes sure it is deleted once.
    std::set<TrackMode *> distinct;
    for (const auto &entry : modes)
        if (entry.second)
            distinct.insert(entry.second);
    for (TrackMode *mode : distinct)
        delete mode;
    modes.clear();
}

// The buttons must match a key exactly: Shift+right (0x14) has no entry in the default table, so
// it leaves current_mode null and moves do nothing.
void Trackball::SetCurrentAction()
{
    const auto it = modes.find(current_button & 0xFF);
    current_mode = it == modes.end() ? nullptr : it->second;
    if (current_mode)
        current_mode->SetAction();
    // The z of -1 marks that no point is known yet: the next move only records its position, which
    // avoids a jump from a stale point.
    last_point = Point3<float>(0, 0, -1);
    last_track = track;
}

void Trackball::Sync(unsigned int msec)
{
    last_time = fixedTimestepMode ? last_time + msec : nowMsec();
}

void Trackball::reselectUnlessSticky(int buttons)
{
    // Read before current_button changes. With a sticky mode on either side the buttons are
    // updated, but mode, last_point and last_track stay, so the drag goes on.
    const bool oldSticky = current_mode && current_mode->isSticky();
    current_button = buttons;
    const auto it = modes.find(current_button & 0xFF);
    const bool newSticky = it != modes.end() && it->second && it->second->isSticky();
    if (oldSticky || newSticky)
        return;
    SetCurrentAction();
}

void Trackball::ButtonDown(TrackButton button, unsigned int msec)
{
    Sync(msec);
    reselectUnlessSticky(current_button | button);
}

void Trackball::ButtonUp(TrackButton button)
{
    reselectUnlessSticky(current_button & ~int(button));
}

void Trackball::MouseDown(int button)
{
    undo_track = track;
    current_button |= button;
    SetCurrentAction();
    Hits.clear();
}

void Trackball::MouseDown(int x, int y, int button)
{
    MouseDown(button);
    // Set after the selection, which would overwrite it with z -1; with z 0 the first move already
    // acts.
    last_point = Point3<float>(float(x), float(y), 0);
}

void Trackball::MouseMove(int x, int y, bool axisLocked)
{
    if (!current_mode)
        return;
    if (last_point[2] == -1) {
        last_point = Point3<float>(float(x), float(y), 0);
        return;
    }
    undo_track = track;
    const Point3<float> p(float(x), float(y), 0);
    if (!axisLocked || std::strcmp(current_mode->Name(), "SphereMode") != 0) {
        current_mode->Apply(this, p);
        return;
    }
    current_mode->ApplyYAxis(this, p);
    current_mode->ApplyXAxis(this, p);
    Quaternion<float> &start = last_track.rot;
    // An all-zero quaternion is no rotation and would make the product below zero as well, so the
    // base is replaced by a default one.
    if (std::fabs(start[0]) < 1e-7f && std::fabs(start[1]) < 1e-7f && std::fabs(start[2]) < 1e-7f &&
        std::fabs(start[3]) < 1e-7f) {
        start = Quaternion<float>();
        std::printf("ERROR\r\n");
    }
    // Acts from right to left: the rotation at the start of the drag, then the X part, then the Y
    // part. It builds on last_track, so it replaces the result of the previous move.
    track.rot = axisRotY.rot * axisRotX.rot * start;
}

void Trackball::MouseMove_(int x, int y)
{
    if (!current_mode)
        return;
    if (last_point[2] == -1) {
        last_point = Point3<float>(float(x), float(y), 0);
        return;
    }
    undo_track = track;
    current_mode->ApplySubView(this, Point3<float>(float(x), float(y), 0));
}

void Trackball::MouseUp(int, int, int button)
{
    undo_track = track;
    ButtonUp(TrackButton(button));
}

void Trackball::stepWith(int buttons, const std::function<void(TrackMode *)> &step)
{
    undo_track = track;
    // With right held (4), a wheel step looks up 8 and then restores 4. The second
    // SetCurrentAction also rebases the interrupted drag on the changed transform, so its next
    // move only records a point.
    const int held = current_button;
    current_button = buttons;
    SetCurrentAction();
    if (current_mode)
        step(current_mode);
    current_button = held;
    SetCurrentAction();
}

void Trackball::MouseWheel(float notch)
{
    // Modifiers stay in the key: Ctrl+wheel looks up 0x28, which the default table lacks, so
    // nothing is zoomed.
    stepWith(TB_WHEEL | (current_button & (TB_SHIFT | TB_CTRL | TB_ALT)),
             [&](TrackMode *mode) { mode->Apply(this, notch); });
}

void Trackball::MouseWheel(float notch, int button)
{
    current_button |= button;
    SetCurrentAction();
    if (current_mode) {
        current_mode->Apply(this, notch);
    } else {
        // No mode for these buttons: a temporary ScaleMode lets the wheel zoom whatever the action
        // mask is.
        ScaleMode scale;
        scale.Apply(this, notch);
    }
    current_button &= ~button;
    SetCurrentAction();
}

void Trackball::Undo()
{
    track = undo_track;
    if (current_mode)
        current_mode->Undo();
}

void Trackball::warePos(float dx, float dy)
{
    stepWith(TB_MIDDLE, [&](TrackMode *mode) { mode->ApplyWare(this, Point3<float>(dx, dy, 0)); });
}

void Trackball::wareRotate(float rx, float ry, float rz)
{
    stepWith(TB_RIGHT, [&](TrackMode *mode) { mode->ApplyWare(this, Point3<float>(rx, ry, rz)); });
}

void Trackball::wareZoom(float z)
{
    MouseWheel(z * 0.1f);
}

void Trackball::SetIdentity()
{
    track.SetIdentity();
    Reset();
}

void Trackball::Reset()
{
    track.SetIdentity();
    undo_track = track;
    for (const auto &entry : modes)
        if (entry.second)
            entry.second->Reset();
    if (inactive_mode)
        inactive_mode->Reset();
}

void Trackball::SetPosition(const Point3<float> &c, int)
{
    center = c;
}

void Trackball::Translate(const Point3<float> &t)
{
    // Turns the shift back by the rotation and divides by the scale: with no rotation and scale 2,
    // a shift of 4 adds 2. The sum starts from last_track, so a second call replaces the first
    // unless last_track was updated between them.
    track.tra = last_track.tra + track.rot.conjugate().rotate(t) / track.sca;
}

void Trackball::standardView()
{
    track.SetIdentity();
    Reset();
    // Translate adds to last_track.tra, so an old base would leak into the standard view.
    last_track = track;
    Translate(center);
}

void Trackball::Home() { standardView(); }
void Trackball::Forward() { standardView(); }
// The turn goes through wareRotate and so needs the rotate mode of mask bit 4; without it this
// preset and those below stay at the standard view.
void Trackball::Back() { standardView(); wareRotate(0, 0, 31.41596f); }
void Trackball::Left() { standardView(); wareRotate(0, 0, 15.70798f); }
void Trackball::Right() { standardView(); wareRotate(0, 0, -15.70798f); }
void Trackball::Top() { standardView(); wareRotate(15.70798f, 0, 0); }
void Trackball::Bottom() { standardView(); wareRotate(-15.70798f, 0, 0); }

void Trackball::GetView()
{
    Matrix44<float> proj, model;
    getGLMatrix(GL_PROJECTION_MATRIX, proj);
    getGLMatrix(GL_MODELVIEW_MATRIX, model);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int viewport[4] = {vp[0], vp[1], vp[2], vp[3]};
    camera.SetView(proj, model, viewport);
}

Matrix44<float> Trackball::Matrix() const
{
    Matrix44<float> to, back;
    to.setTranslate(center);
    back.setTranslate(-center);
    return to * track.Matrix() * back;
}

Matrix44<float> Trackball::InverseMatrix() const
{
    Matrix44<float> to, back;
    to.setTranslate(center);
    back.setTranslate(-center);
    // Only the middle factor is inverted: the inverse of T * M * T^-1 is T * M^-1 * T^-1, with the
    // same outer shifts.
    return to * track.InverseMatrix() * back;
}

void Trackball::Apply()
{
    multGL(Matrix());
}

void Trackball::Apply(bool draw)
{
    Apply();
    if (draw && current_mode)
        current_mode->Draw(this);
}

void Trackball::DrawPostApply()
{
    if (current_mode)
        current_mode->Draw(this);
}

void Trackball::ApplyInverse()
{
    multGL(InverseMatrix());
}

void Trackball::ApplyRotate()
{
    glTranslatef(center[0], center[1], center[2]);
    multGL(track.rot.toMatrix());
    glTranslatef(-center[0], -center[1], -center[2]);
}

void Trackball::ApplyScale()
{
    glTranslatef(center[0], center[1], center[2]);
    glScalef(track.sca, track.sca, track.sca);
    glTranslatef(-center[0], -center[1], -center[2]);
}

void Trackball::ApplyTranslate()
{
    // Needs no shift to `center` and back, as translations commute.
    glTranslatef(track.tra[0], track.tra[1], track.tra[2]);
}

void Trackball::ToAscii(char *buffer) const
{
    std::sprintf(buffer, "trackball(%f,%f,%f,%f,%f,%f,%f,%f)", track.rot[0], track.rot[1], track.rot[2], track.rot[3],
                 track.tra[0], track.tra[1], track.tra[2], track.sca);
}

bool Trackball::SetFromAscii(const char *text)
{
    if (!text)
        return false;
    // Read into a copy: a partial text must not leave a half-applied transform.
    Similarityf read = track;
    const int n = std::sscanf(text, "trackball(%f,%f,%f,%f,%f,%f,%f,%f)", &read.rot[0], &read.rot[1], &read.rot[2],
                              &read.rot[3], &read.tra[0], &read.tra[1], &read.tra[2], &read.sca);
    // sscanf returns how many numbers it converted: a text cut off after the seventh gives 7 and
    // is refused, and track stays as it was.
    if (n != 8)
        return false;
    track = read;
    return true;
}

void Trackball::Animate(unsigned int msec)
{
    Sync(msec);
    if (idle_and_keys_mode)
        idle_and_keys_mode->Animate(msec, this);
}

bool Trackball::IsAnimating(unsigned int msec)
{
    bool animating = false;
    if (idle_and_keys_mode)
        animating = idle_and_keys_mode->IsAnimating(this);
    (void)msec;
    return animating;
}

} // namespace core
