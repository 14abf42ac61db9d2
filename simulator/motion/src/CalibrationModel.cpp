/*
 * Turns one set of ring, aligner, jig and holder dimensions into simulated calibration hardware:
 * surfaces that a probe can touch, a machine configuration carrying them, and the readings a
 * calibration should arrive at. The surfaces and the expected values are computed from the same
 * fields, so changing a dimension moves the touched geometry and the answer together. Each surface
 * is a function of the probe tip's position that returns the contact coordinate, or NAN where
 * there is nothing to touch.
 */
#include "ZySimMotion/CalibrationModel.h"

#include <algorithm>
#include <cmath>

namespace ZySim {

namespace {

constexpr double kDegree = M_PI / 180.0;

// Distance from inside a square |u|, |v| < half to its wall along the direction (du, dv).
double exitDistance(double u, double v, double du, double dv, double half) {
    // The smaller quotient is the wall met first. Components within 1e-12 of zero are skipped,
    // which avoids dividing by almost nothing when the ray runs parallel to a wall. With half = 5,
    // from (1, 0) along (0.8, 0.6): 4 / 0.8 = 5 and 5 / 0.6 = 8.33, so the result is 5.
    double t = INFINITY;
    if (du > 1e-12) t = std::min(t, (half - u) / du);
    if (du < -1e-12) t = std::min(t, (-half - u) / du);
    if (dv > 1e-12) t = std::min(t, (half - v) / dv);
    if (dv < -1e-12) t = std::min(t, (-half - v) / dv);
    return t;
}

}  // namespace

double CalibrationModel::jigTopAt(double x, double y) const {
    const double jx = ringX + jigDX, jy = ringY + jigDY;
    // The plane pivots about the jig's centre, where the height is exactly jigTopZ. A positive B
    // tilt raises the +x side and a positive A tilt lowers the +y side: with B = 1 degree, a point
    // 10 units to +x lies about 0.175 higher.
    return jigTopZ + std::tan(jigTiltB * kDegree) * (x - jx) - std::tan(jigTiltA * kDegree) * (y - jy);
}

std::vector<ProbeSurface> CalibrationModel::surfaces() const {
    std::vector<ProbeSurface> out;
    // The lambdas below outlive this call, so they capture this copy; changing the model later
    // does not alter surfaces already handed out.
    const CalibrationModel m = *this;
    const double ax = ringX + alignerDX, ay = ringY + alignerDY;
    out.push_back(ProbeSurface::disc(ax, ay, alignerRadius, alignerTopZ));

    // Ring seen from above: the annulus, or with a cap the whole disc a little higher.
    out.push_back(ProbeSurface::heightField([m](double x, double y) {
        const double r = std::hypot(x - m.ringX, y - m.ringY);
        // A cap closes the bore, so the inner radius no longer matters when probing from above.
        if (m.ringCapped && r <= m.ringOuterRadius) return m.ringTopZ + m.capThickness;
        return r >= m.ringInnerRadius && r <= m.ringOuterRadius ? m.ringTopZ : NAN;
    }));

    // Jig seen from above: the tilted top face, the pocket floor below it.
    const double jx = ringX + jigDX, jy = ringY + jigDY;
    const double c = std::cos(jigTurn * kDegree), s = std::sin(jigTurn * kDegree);
    auto local = [jx, jy, c, s](double x, double y, double& u, double& v) {
        // Rotates the offset from the jig's centre by -jigTurn. At a turn of 90 degrees, a point
        // one unit to world +y gets u = 1, v = 0.
        u = c * (x - jx) + s * (y - jy);
        v = -s * (x - jx) + c * (y - jy);
    };
    out.push_back(ProbeSurface::heightField([m, local](double x, double y) {
        double u, v;
        local(x, y, u, v);
        // NAN alone is a float; the cast keeps the lambda's return statements at one type, which
        // return type deduction requires.
        if (std::fabs(u) > m.jigHalfWidth || std::fabs(v) > m.jigHalfWidth) return double(NAN);
        const double top = m.jigTopAt(x, y);
        const bool pocket = std::fabs(u) < m.jigPocketHalfWidth && std::fabs(v) < m.jigPocketHalfWidth;
        return pocket ? top - m.jigPocketDepth : top;
    }));

    // Walls met sideways from inside: the ring's bore and the jig's pocket, below their top faces.
    for (int axis : {int(AxisX), int(AxisY)}) {
        for (int dir : {-1, 1}) {
            ProbeSurface bore;
            bore.axis = axis;
            bore.direction = dir;
            bore.contact = [m, axis, dir](const AxisValues& tip) {
                const double dx = tip[AxisX] - m.ringX, dy = tip[AxisY] - m.ringY;
                const double r2 = m.ringInnerRadius * m.ringInnerRadius;
                if (dx * dx + dy * dy >= r2 || tip[AxisZ] >= m.ringTopZ) return double(NAN);
                const double across = axis == AxisX ? dy : dx;
                const double centre = axis == AxisX ? m.ringX : m.ringY;
                // Half the chord at the tip's sideways offset: with a radius of 10 and an offset
                // of 6 the wall is 8 from the centre. The check above keeps the root's argument
                // positive.
                return centre + dir * std::sqrt(r2 - across * across);
            };
            out.push_back(bore);

            ProbeSurface pocket;
            pocket.axis = axis;
            pocket.direction = dir;
            pocket.contact = [m, local, axis, dir, c, s](const AxisValues& tip) {
                double u, v;
                local(tip[AxisX], tip[AxisY], u, v);
                const double half = m.jigPocketHalfWidth;
                const double top = m.jigTopAt(tip[AxisX], tip[AxisY]);
                if (std::fabs(u) >= half || std::fabs(v) >= half || tip[AxisZ] >= top ||
                    tip[AxisZ] <= top - m.jigPocketDepth)
                    return double(NAN);
                // The world direction in the jig's frame.
                const double du = axis == AxisX ? dir * c : dir * s;
                const double dv = axis == AxisX ? -dir * s : dir * c;
                // The rotation preserves lengths, so a distance measured in the jig's frame can be
                // added along the world axis unchanged.
                return tip[axis] + dir * exitDistance(u, v, du, dv, half);
            };
            out.push_back(pocket);
        }
    }
    return out;
}

MachineConfig CalibrationModel::machine() const {
    MachineConfig c = MachineConfig::standard();
    c.rack.clear();
    // holderOffsets and toolLengths are parallel: entry i of both describes the holder of tool i +
    // 1.
    for (std::size_t i = 0; i < holderOffsets.size(); ++i) {
        ToolHolder h;
        h.x = ringX + holderOffsets[i][0];
        h.y = ringY + holderOffsets[i][1];
        h.gripZ = ringTopZ + backoff;
        h.tool = Tool{int(i) + 1, toolLengths[i]};
        c.rack.push_back(h);
    }
    c.probeSurfaces = surfaces();
    return c;
}

CalibrationModel::Expected CalibrationModel::expected(int calibrationTool, double jigStep) const {
    Expected e{};
    // Tool numbers start at 1, and one outside the range falls back to the nearest end: 0 reads
    // the first length.
    const int i = std::clamp(calibrationTool, 1, int(toolLengths.size())) - 1;
    e.algz = alignerTopZ;
    e.toolZ = alignerTopZ + toolLengths[std::size_t(i)];
    e.RingX = ringX;
    e.RingY = ringY;
    e.RingZ = ringTopZ;
    // The jig's X and Y are expected relative to the ring, unlike the ring's own, which are
    // machine coordinates.
    e.JigX = jigDX;
    e.JigY = jigDY;
    e.JigZ = jigTopZ - jigStep;
    e.JigA = jigTiltA;
    e.JigB = jigTiltB;
    e.HRot = -2.0 * jigTurn;
    return e;
}

}  // namespace ZySim
