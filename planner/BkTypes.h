#pragma once

// Records of the planner: segments of the look-ahead queue, output blocks and the smoothing filter.

#include "BkExport.h"

#include <vector>

namespace bk {

constexpr int kAxes = 6;            // X, Y, Z, A, B, C (C is carried and always 0)
constexpr int kPlannedAxes = 5;     // X..B take part in limits, filters and blocks
constexpr double kTick = 1.0 / 60000.0; // one interpolation tick, minutes
constexpr int kFilterLength = 25;
constexpr int kMaxWaitingBlocks = 3000;  // addLine refuses lines while this many blocks wait
// addLine also refuses lines while this many segments wait and the next pass can run some,
// and a pass stops at a segment end once kMaxWaitingBlocks wait: memory stays bounded
// however fast the caller offers lines.
constexpr int kMaxQueuedSegments = 500;
// Room for the segment queue, taken at construction.
constexpr int kReservedSegments = 2000;
// Interpolation ticks one pass computes at most before it lets the caller in (about 4 s of motion).
constexpr long long kTicksPerPass = 4000;
// A move that lasts longer than this many ticks (about 32 years) cannot be timed: refused.
constexpr double kMaxSegmentTicks = 1e12;
constexpr double kShortestSegment = 0.001;
constexpr double kRapidFeed = 3000.0;

// Smallest move of each axis that a block carries (A: 1.8 steps, B: 3 steps of 0.0003125).
constexpr double kStepX = 0.0003125;
constexpr double kStepThreshold[kPlannedAxes] = {kStepX, kStepX, kStepX, 1.8 * kStepX, 0.0009375};

// Distance needed to change speed between u and w at acceleration a.
BK_EXPORT double rampDistance(double u, double w, double a);

struct PlanSegment
{
    int lineNumber = 0;
    double length = 0;
    double end[kAxes] = {};
    double direction[kAxes] = {};
    double pathAccel = 0;
    int limitingAxis = 0;
    double nominalFeed = 0;
    double entrySpeed = 0;
    double cruiseSpeed = 0;
    double exitSpeed = 0;
    double accelLength = 0;
    double cruiseLength = 0;
    double decelLength = 0;
    double previousExit = 0;
    double maxEntry = 0;
    double junctionSpeed = 0;
    bool fixed = false;
};

struct BK_EXPORT G97Block
{
    int lineNumber = 0;
    double position[kAxes] = {};
    double duration = kTick;
    bool changed[kAxes] = {};

    // Room for any block's text with its zero: five axes of the largest doubles in "%.5f".
    static constexpr int kMaxText = 1700;
    // "N%dG97" with the changed axes and "D1.0\n" into out, which holds kMaxText; empty when no
    // axis changed. Under 100 characters for positions within +-99999.99999.
    int format(char* out) const;
    // The five values and the duration in ms, one CSV row.
    int formatCsv(char* out) const;
};

// Moving average over the last N samples with a running sum.
class BK_EXPORT MovingAverage
{
public:
    explicit MovingAverage(int n = kFilterLength);
    void reset(double v);
    double add(double x);

private:
    std::vector<double> ring_;
    int oldest_ = 0;
    double sum_ = 0;
    double inverse_ = 0;
};

} // namespace bk
