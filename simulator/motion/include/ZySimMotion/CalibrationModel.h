#pragma once
// The calibration fixtures of the simulated machine as a probe meets them, in machine coordinates:
// the calibration ring (its top face, its bore and an optional cap), the tool-length aligner, the
// tool rack beside the ring, and the jig: a square block with a square pocket, its top face tilted
// and the whole turned about Z. The probe is a point (the tip of the clamped tool, or the spindle
// nose without one), and the rotary axes are taken at zero: the model is probed at A0 B0.
//
// What a calibration should find on it is known in closed form (expected()).

#include "ZySimMotion/MachineTypes.h"

#include <array>
#include <vector>

namespace ZySim {

struct CalibrationModel {
    // Calibration ring: centre, top face, bore and outer radius. A cap covers the bore.
    double ringX = double(6.82f);
    double ringY = double(45.616f);
    double ringTopZ = double(-56.132f);
    double ringInnerRadius = 3.5;
    double ringOuterRadius = 7.5;
    bool ringCapped = false;
    double capThickness = 1.0;

    // Tool-length aligner: a round flat top, placed relative to the ring centre.
    double alignerDX = 1.0;
    double alignerDY = -25.0;
    double alignerRadius = 4.0;
    double alignerTopZ = -53.965;

    // Jig: centre relative to the ring, top face at the centre, outer and pocket half widths.
    double jigDX = 94.498;
    double jigDY = 28.15;
    double jigTopZ = -76.175;
    double jigHalfWidth = 25.0;
    double jigPocketHalfWidth = 12.0;
    double jigPocketDepth = 10.0;
    // Tilts in degrees: the top face rises by tan(jigTiltB) per mm toward +X and by tan(jigTiltA)
    // per mm toward -Y. The turn is counter-clockwise about Z, in degrees.
    double jigTiltA = 0.25;
    double jigTiltB = -0.15;
    double jigTurn = 0.1;

    // The rack: holders of tools 1 to 4 at these offsets from the ring centre, gripped at the
    // ring's top face plus the backoff; the tools' lengths (nose to tip).
    std::array<std::array<double, 2>, 4> holderOffsets{{{6.5, 57.0}, {6.5, 70.0}, {-6.5, 70.0}, {-6.5, 57.0}}};
    std::array<double, 4> toolLengths{21.0, 21.5, 22.0, 22.5};
    double backoff = 3.0;

    // The probe surfaces of the ring, the aligner and the jig.
    std::vector<ProbeSurface> surfaces() const;
    // MachineConfig::standard() with its rack, aligner and probe surfaces taken from this model.
    MachineConfig machine() const;

    // The calibration values a run should end with (machine record terms): heights are of the
    // spindle nose, toolZ with the given tool (1 to 4) clamped, JigZ below the top face by jigStep.
    struct Expected {
        double algz, toolZ, RingX, RingY, RingZ, JigX, JigY, JigZ, JigA, JigB, HRot;
    };
    Expected expected(int calibrationTool, double jigStep) const;

    // Height of the jig's top face at (x, y), whether or not the point lies on the jig.
    double jigTopAt(double x, double y) const;
};

}  // namespace ZySim
