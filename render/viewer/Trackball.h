#pragma once
#include "foundation/RenderExport.h"
#include "viewer/Similarity.h"
#include <functional>
#include <map>
#include <vector>

namespace core {

class TrackMode;
class ScaleMode;

enum TrackButton {
    TB_BUTTON_NONE = 0,
    TB_LEFT = 1,
    TB_MIDDLE = 2,
    TB_RIGHT = 4,
    TB_WHEEL = 8,
    TB_SHIFT = 0x10,
    TB_CTRL = 0x20,
    TB_ALT = 0x40
};

// Turns mouse, modifier and 3D-mouse input into the scene transform `track` and applies it to
// the OpenGL modelview matrix. The mode table comes from the action mask: 1 pan, 4 rotate,
// 0x10 depth; the wheel always zooms. Not thread-safe: the GUI thread only.
class ZY_RENDER_EXPORT Trackball
{
public:
    Trackball();
    Trackball(const Trackball &other) = default;
    ~Trackball();

    void setActionMask(int mask) { action_mask = mask; }
    int actionMask() const { return action_mask; }
    // Rebuilds the mode table and reselects the mode for the buttons held.
    void setDefaultMapping();
    ScaleMode *getScaleMode() const { return scale_mode; }
    TrackMode *currentMode() const { return current_mode; }
    void ClearModes();

    void ButtonDown(TrackButton button, unsigned int msec = 0);
    void ButtonUp(TrackButton button);
    void MouseDown(int button);
    void MouseDown(int x, int y, int button);
    void MouseMove(int x, int y, bool axisLocked = false);
    void MouseMove_(int x, int y);
    void MouseUp(int x, int y, int button);
    void MouseWheel(float notch);
    void MouseWheel(float notch, int button);
    void Undo();

    void warePos(float dx, float dy);
    void wareRotate(float rx, float ry, float rz);
    void wareZoom(float z);

    void SetIdentity();
    void Reset();
    void SetPosition(const Point3<float> &c, int msec = 0);
    void SetScale(float s) { radius = s; }
    void Translate(const Point3<float> &t);
    void Scale(float f) { track.sca *= f; }
    void SetFixedTimesteps(bool mode) { fixedTimestepMode = mode; }

    void Home();
    void Forward();
    void Back();
    void Left();
    void Right();
    void Top();
    void Bottom();

    // Need a current OpenGL context.
    void GetView();
    void Apply();
    void Apply(bool draw);
    void DrawPostApply();
    void ApplyInverse();
    void ApplyRotate();
    void ApplyScale();
    void ApplyTranslate();

    // The transform Apply multiplies: translate(center) * track * translate(-center).
    Matrix44<float> Matrix() const;
    Matrix44<float> InverseMatrix() const;

    // "trackball(%f,%f,%f,%f,%f,%f,%f,%f)": rotation w, x, y, z, translation, scale. The buffer
    // needs room for eight numbers.
    void ToAscii(char *buffer) const;
    // Applies the text only when all eight numbers are read.
    bool SetFromAscii(const char *text);

    void Animate(unsigned int msec = 0);
    bool IsAnimating(unsigned int msec = 0);
    void HistorySize(int) {}
    void SetSpinnable(bool) {}
    void SetSpinning(Quaternion<float> &) {}
    void StopSpinning() {}
    bool IsSpinnable() const { return true; }
    bool IsSpinning() const { return false; }

    void setAxes(const Point3<float> &first, const Point3<float> &second)
    {
        axes[1] = first;
        axes[0] = second;
    }
    void setAngles(double a, double b, double c)
    {
        angles[0] = a;
        angles[1] = b;
        angles[2] = c;
    }
    void getAngles(double &a, double &b, double &c) const
    {
        a = angles[0];
        b = angles[1];
        c = angles[2];
    }

    Similarityf track;
    Point3<float> center{0, 0, 0};
    float radius;
    View<float> camera;
    int current_button = 0;
    TrackMode *current_mode = nullptr;
    TrackMode *inactive_mode = nullptr;
    TrackMode *idle_and_keys_mode = nullptr;
    std::map<int, TrackMode *> modes;
    ScaleMode *scale_mode = nullptr;
    Similarityf last_track;
    Similarityf undo_track;
    Similarityf last_view;
    Point3<float> last_point{0, 0, 0};
    Similarityf axisRotY;
    Similarityf axisRotX;
    double angles[3] = {0, 0, 0};
    Point3<float> axes[2];
    std::vector<Point3<float>> Hits;
    unsigned int last_time = 0;
    int action_mask = 0;
    bool fixedTimestepMode = false;

private:
    Trackball &operator=(const Trackball &) { return *this; }
    void SetCurrentAction();
    void Sync(unsigned int msec);
    void standardView();
    void reselectUnlessSticky(int buttons);
    // One wheel or 3D-mouse step through the mode of those buttons; the held ones come back.
    void stepWith(int buttons, const std::function<void(TrackMode *)> &step);
};

} // namespace core
