/*
 * Provides the texts for axes, controller states and error codes, the builders for probe surfaces,
 * and a default machine configuration. A surface is an axis, a direction of approach and a contact
 * function that gives the coordinate where the tip would meet it. The disc builds on the height
 * field, and the default configuration uses it for its aligner.
 */
#include "ZySimMotion/MachineTypes.h"

#include <cmath>

namespace ZySim {

char axisLetter(int axis) {
    static const char letters[] = "XYZABC";
    return (axis >= 0 && axis < 6) ? letters[axis] : '?';
}

const char* ctrlStateName(CtrlState state) {
    // Indexed by the enumerator's value, so the order must match CtrlState; a state added in the
    // middle shifts the names after it.
    static const char* const names[] = {"INITIALIZING", "READY", "ALARM", "PROGRAM_STOP", "PROGRAM_END",
                                        "RUN", "HOLD", "PROBE", "CYCLE", "HOMING", "JOG", "SHUTDOWN",
                                        "TOOL_CHANGE", "SPINDLE", "CUTTER_ALIGNING"};
    const int i = int(state);
    return (i >= 0 && i < int(sizeof names / sizeof names[0])) ? names[i] : "UNKNOWN";
}

namespace ErrorCode {

// SimMachine reports these codes without going into alarm.
bool isWarning(int code) { return code == Warning201 || code == Warning202; }

std::string defaultMessage(int code) {
    // The distance from the family's base code is the axis number.
    auto axis = [](int base, int c) { return std::string(1, axisLetter(c - base)); };
    switch (code) {
    case Unrecognized: return "unrecognized command";
    case Malformed: return "malformed line";
    case LineTooLong: return "line too long";
    case FeedNotSet: return "feed rate not set";
    case BadParameter: return "missing or invalid parameter";
    case NotThisFirmware: return "not supported by this firmware";
    case Warning201: return "warning 201";
    case Warning202: return "warning 202";
    case AlreadyAlarm: return "already in alarm";
    case SpindleFault: return "spindle fault";
    default: break;
    }
    // Each family spans six consecutive codes, one per axis letter: LimitHitMin + 2 gives "Z min
    // limit switch hit". Codes outside the families and the switch give an empty string, which
    // callers have to handle.
    if (code >= LimitHitMin && code < LimitHitMin + 6) return axis(LimitHitMin, code) + " min limit switch hit";
    if (code >= LimitHitMax && code < LimitHitMax + 6) return axis(LimitHitMax, code) + " max limit switch hit";
    if (code >= SoftLimitMin && code < SoftLimitMin + 6) return axis(SoftLimitMin, code) + " below soft limit";
    if (code >= SoftLimitMax && code < SoftLimitMax + 6) return axis(SoftLimitMax, code) + " above soft limit";
    if (code >= HomingFailed && code < HomingFailed + 6) return axis(HomingFailed, code) + " homing failed";
    return std::string();
}

}  // namespace ErrorCode

ProbeSurface ProbeSurface::plane(int axis, int direction, double at) {
    ProbeSurface s;
    s.axis = axis;
    // Normalised to exactly -1 or 1 because the probe code compares it with its own direction for
    // equality. Zero becomes 1.
    s.direction = direction < 0 ? -1 : 1;
    s.contact = [at](const AxisValues&) { return at; };
    return s;
}

ProbeSurface ProbeSurface::heightField(std::function<double(double, double)> h) {
    ProbeSurface s;
    s.axis = AxisZ;
    // A height field is met only by a tip moving down. The tip's own height is not looked at here;
    // the caller decides whether the contact lies ahead of it.
    s.direction = -1;
    s.contact = [h = std::move(h)](const AxisValues& tip) { return h ? h(tip[AxisX], tip[AxisY]) : NAN; };
    return s;
}

ProbeSurface ProbeSurface::disc(double cx, double cy, double radius, double z) {
    return heightField([=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        // Comparing squares avoids a root, and the rim itself belongs to the disc.
        return dx * dx + dy * dy <= radius * radius ? z : NAN;
    });
}

MachineConfig MachineConfig::standard() {
    // The driver's default parameters: calibration ring, holder offsets from it, aligner.
    const double ringX = double(6.82f), ringY = double(45.616f), ringZ = double(-56.132f);
    const double backoff = 3.0;
    const double alignerX = ringX + 1.0, alignerY = ringY - 25.0, alignerZ = -53.965;
    // Offsets from the ring's centre: the first holder stands at about (13.32, 102.616), and its
    // grip height is -56.132 + 3 = -53.132.
    const double slots[4][2] = {{6.5, 57.0}, {6.5, 70.0}, {-6.5, 70.0}, {-6.5, 57.0}};
    const double lengths[4] = {21.0, 21.5, 22.0, 22.5};

    MachineConfig c;
    c.firmwareVersion = 2000.0;
    for (int i = 0; i < 4; ++i) {
        ToolHolder h;
        h.x = ringX + slots[i][0];
        h.y = ringY + slots[i][1];
        h.gripZ = ringZ + backoff;
        h.tool = Tool{i + 1, lengths[i]};
        c.rack.push_back(h);
    }
    c.probeSurfaces.push_back(ProbeSurface::disc(alignerX, alignerY, 4.0, alignerZ));
    // One value per axis in the order X, Y, Z, A, B.
    c.travelMin = {-60.0, -10.0, -90.0, -200.0, -200.0};
    c.travelMax = {120.0, 140.0, 1.0, 200.0, 200.0};
    return c;
}

}  // namespace ZySim
