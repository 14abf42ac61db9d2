// Segment building, junction speeds, look-ahead passes and the profile split.

#include "BkG97Maker.h"
#include "BkLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bk {

double rampDistance(double u, double w, double a)
{
    const double m = std::min(u, w);
    const double t = std::fabs(std::max(u, w) - m) / std::fabs(a);
    return m * t + 0.5 * std::fabs(a) * t * t;
}

namespace {

double length6(const double d[kAxes])
{
    double sum = 0;
    for (int i = 0; i < kAxes; ++i)
        sum += d[i] * d[i];
    return std::sqrt(sum);
}

bool finite6(const double v[kAxes])
{
    for (int i = 0; i < kAxes; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

void BkG97Maker::limitAxis(PlanSegment& seg) const
{
    int axis = 0;
    double largest = -1.0;
    for (int i = 0; i < kPlannedAxes; ++i) {
        const double ratio = std::fabs(seg.direction[i]) / limits_[i].accelPerMin2;
        if (ratio > largest) { // equal ratios keep the earlier axis
            largest = ratio;
            axis = i;
        }
    }
    seg.limitingAxis = axis;
    seg.pathAccel = limits_[axis].accelPerMin2 / std::fabs(seg.direction[axis]);
}

int BkG97Maker::addSegment(int lineNumber, const double target[kAxes], double feed)
{
    // The messages and the trace rows switch to the C locale themselves, so that a line queued
    // without either takes no switch.
    PlanSegment seg;
    double diff[kAxes];
    for (int i = 0; i < kAxes; ++i) {
        seg.end[i] = i == 5 ? 0.0 : target[i];
        diff[i] = seg.end[i] - position_[i];
    }
    if (!finite6(seg.end)) {
        CNumericScope numeric;
        std::printf("invalid target on line %d\n", lineNumber);
        return -1;
    }
    seg.length = length6(diff);
    for (int i = 0; i < kAxes; ++i)
        seg.direction[i] = seg.length > 1e-9 ? diff[i] / seg.length : diff[i];
    if (seg.length < kShortestSegment) {
        CNumericScope numeric;
        std::printf("too short line %.5f\n", seg.length);
        return -1;
    }

    double duration = seg.length / feed;
    for (int i = 0; i < kPlannedAxes; ++i) {
        const double d = std::fabs(diff[i]);
        if (d / duration > limits_[i].maxVelocity)
            duration = d / limits_[i].maxVelocity;
    }
    seg.nominalFeed = seg.length / duration;
    limitAxis(seg);

    // A feed of 0 (F0) or missing limits give no finite timing: the interpolation could
    // never count the ticks, so such a move is dropped like a too short one.
    if (!(seg.nominalFeed > 0) || !std::isfinite(seg.nominalFeed)) {
        CNumericScope numeric;
        std::printf("zero feed line %d, length %.5f\n", lineNumber, seg.length);
        return -1;
    }
    if (!(seg.pathAccel > 0) || !std::isfinite(seg.pathAccel)) {
        CNumericScope numeric;
        std::printf("no acceleration limit for line %d\n", lineNumber);
        return -1;
    }
    // The interpolation counts the ticks of a move: one that lasts longer than it can count is refused.
    if (!(seg.length / seg.nominalFeed / kTick <= kMaxSegmentTicks)) {
        CNumericScope numeric;
        std::printf("too long line %d, length %g\n", lineNumber, seg.length);
        return -2;
    }

    if (segmentTraceOut_) {
        CNumericScope numeric;
        std::fprintf(segmentTraceOut_, "%7.3f,%7.3f,%7.3f,%7.3f,%7.3f,%7.3f,%7.3f\n", seg.end[0], seg.end[1],
                     seg.end[2], seg.end[3], seg.end[4], seg.length, duration);
    }

    seg.lineNumber = lineNumber;
    {
        std::lock_guard<std::mutex> guard(segmentLock_);
        replan(seg);
        noteSegments();
    }
    for (int i = 0; i < kAxes; ++i)
        position_[i] = seg.end[i];
    return 0;
}

double BkG97Maker::junctionFeed(const PlanSegment& before, const PlanSegment& after) const
{
    double j = std::min(before.nominalFeed, after.nominalFeed);
    for (int i = 0; i < kPlannedAxes; ++i) {
        const double du = std::fabs(before.direction[i] - after.direction[i]);
        if (du > 1e-9)
            j = std::min(j, 2.0 * limits_[i].accelPerMin2 * kTick / du);
    }
    return j;
}

// The corner rule lets an axis' speed change by two ticks of its acceleration at every corner,
// however close the corners follow each other: on a dense curve (segments of a tick or two)
// that adds up to twice the acceleration and more. Each corner's change may also take no more
// than the axis' acceleration over the time to the corners on either side, half of each
// segment: v * du <= accel * (before + after) / 2 / v.
double BkG97Maker::turningFeed(const PlanSegment& before, const PlanSegment& after) const
{
    // The smallest square first: one root per corner.
    double square = std::numeric_limits<double>::infinity();
    const double halfWay = 0.5 * (before.length + after.length);
    for (int i = 0; i < kPlannedAxes; ++i) {
        const double du = std::fabs(before.direction[i] - after.direction[i]);
        if (du > 1e-9)
            square = std::min(square, limits_[i].accelPerMin2 * halfWay / du);
    }
    return std::sqrt(square);
}

namespace {

bool sameValue(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

// min(bound, sqrt(root)) where the root cannot fall below the bound: its square, rounded twice,
// is still below the value under the root.
bool rootReaches(double root, double bound)
{
    const double square = bound * bound;
    return square > 1e-300 && root >= square * (1.0 + 1e-15);
}

} // namespace

void BkG97Maker::replan(const PlanSegment& seg)
{
    segments_.push_back(seg);
    const auto last = segments_.end() - 1;
    last->exitSpeed = 0;
    last->junctionSpeed =
        segments_.size() >= 2 ? std::min(junctionFeed(last[-1], *last), turningFeed(last[-1], *last)) : 0.0;

    // Backward pass: the highest entry speeds that can still slow down to what follows. Once a
    // segment hands on the same speed as last time, the ones before it would be computed from
    // the same values again (unless the interpolation measured the front anew): they keep theirs,
    // and only the fixed segment where the pass ends is still looked for.
    auto start = segments_.begin();
    double d = 0; // what the segment after the one at hand lets it end at
    bool unchanged = false;
    for (auto it = segments_.end(); it != segments_.begin();) {
        --it;
        PlanSegment& s = *it;
        if (s.fixed) {
            start = it;
            break;
        }
        if (unchanged)
            continue;
        // What the segment before was computed from last time (the former newest ended at rest).
        const double before = it == last ? 0.0 : std::min(s.junctionSpeed, s.maxEntry);
        const double root = d * d + 2.0 * s.pathAccel * s.length;
        s.maxEntry = root > 0 ? std::sqrt(root) : 0.0;
        d = std::min(s.junctionSpeed, s.maxEntry);
        unchanged = !frontRemeasured_ && sameValue(d, before);
    }
    if (!unchanged)
        frontRemeasured_ = false;

    if (segments_.size() == 1) {
        PlanSegment& only = segments_.front();
        only.entrySpeed = 0;
        only.exitSpeed = 0;
        only.previousExit = 0;
        return;
    }

    // Forward pass: what each segment can reach from its entry speed.
    for (auto it = start; it != last; ++it) {
        PlanSegment& s = *it;
        PlanSegment& next = it[1];
        const double rest = s.length - s.entrySpeed * kTick;
        const double bound = std::min({next.junctionSpeed, next.maxEntry, s.nominalFeed});
        const double root = s.entrySpeed * s.entrySpeed + 2.0 * s.pathAccel * rest;
        if (rest >= 0 && rootReaches(root, bound)) {
            s.exitSpeed = bound;
        } else {
            const double reach = rest < 0 ? s.entrySpeed : std::sqrt(root);
            s.exitSpeed = std::min({next.junctionSpeed, next.maxEntry, reach, s.nominalFeed});
        }
        next.entrySpeed = s.exitSpeed;
        if (std::fabs(s.exitSpeed - s.previousExit) < 1e-5)
            s.fixed = true;
        s.previousExit = s.exitSpeed;
    }
}

void BkG97Maker::planTrapezoid(PlanSegment& seg)
{
    const double vi = seg.entrySpeed;
    const double ve = seg.exitSpeed;
    const double length = seg.length;
    const double a = seg.pathAccel;
    seg.accelLength = seg.cruiseLength = seg.decelLength = 0;

    if (std::fabs(length - rampDistance(vi, ve, a)) < 1e-5) {
        if (ve > vi) {
            seg.accelLength = length;
            seg.cruiseSpeed = ve;
        } else {
            seg.decelLength = length;
        }
        return;
    }
    seg.cruiseSpeed = seg.nominalFeed;
    const double vc = seg.cruiseSpeed;
    const double la = rampDistance(vi, vc, a);
    const double ld = rampDistance(vc, ve, a);
    if (std::fabs(vi - ve) < 1e-5 && std::fabs(vi - vc) < 1e-5) {
        seg.cruiseLength = length;
        return;
    }
    if (vi < ve && std::fabs(vc - ve) < 1e-5) {
        if (length > la) {
            seg.accelLength = la;
            seg.cruiseLength = length - la;
        } else {
            CNumericScope numeric;
            std::printf("Zoid warning: length < La, vi=%.3f,vc=%.3f,ve=%.3f,length=%.3f,La=%.3f\n", vi, vc, ve,
                        length, la);
        }
        return;
    }
    if (vi > ve && std::fabs(vc - vi) < 1e-5) {
        if (length > ld) {
            seg.cruiseLength = length - ld;
            seg.decelLength = ld;
        } else {
            CNumericScope numeric;
            std::printf("Zoid warning: length < Ld, vi=%.3f,vc=%.3f,ve=%.3f,length=%.3f\n", vi, vc, ve, length);
        }
        return;
    }
    if (length > la + ld) {
        seg.accelLength = la;
        seg.cruiseLength = length - la - ld;
        seg.decelLength = ld;
        return;
    }
    seg.cruiseSpeed = std::sqrt((2.0 * std::fabs(a) * length + vi * vi + ve * ve) / 2.0);
    seg.accelLength = rampDistance(vi, seg.cruiseSpeed, a);
    seg.decelLength = length - seg.accelLength;
}

} // namespace bk
