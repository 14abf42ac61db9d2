#pragma once

#include "NqExport.h"
#include "NqPoint.h"

// Segment that caches its difference vector and length, walked by a rate in [0, 1].
// The cache is refreshed by set() only.
class NQ_EXPORT NqSegment
{
public:
    NqSegment();
    NqSegment(const NqPoint& start, const NqPoint& end);
    NqSegment(const NqSegment& other) = default;
    ~NqSegment();
    NqSegment& operator=(const NqSegment& other);

    void set(const NqPoint& start, const NqPoint& end);
    // Degenerate segment: out = end, false. Rate outside [0, 1]: false, out unchanged.
    bool getRatePoint(double rate, NqPoint& out) const;
    double getRatePointToEnd(double rate) const;
    // Distance to the infinite line through the segment (to start when it has no length).
    double DistanceToPoint(const NqPoint& p) const;

private:
    NqPoint m_start;
    NqPoint m_end;
    NqVector m_diff;
    double m_length;
};
