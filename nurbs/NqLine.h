#pragma once

#include "NqExport.h"
#include "NqPoint.h"

#include <vector>

// Infinite line through a point with a unit direction.
class NQ_EXPORT NqLine
{
public:
    NqLine();
    NqLine(const NqPoint& p, const NqVector& d);
    NqLine(const NqPoint& p1, const NqPoint& p2);
    NqLine(const NqVector& a, const NqVector& b);
    NqLine(const NqLine& other);
    NqLine& operator=(const NqLine& other);
    virtual ~NqLine();

    void Set(const NqPoint& p, const NqVector& d);
    const NqPoint& Point() const { return m_point; }
    const NqVector& Direction() const { return m_direction; }

    // t receives the signed distance along the line from Point().
    NqPoint ProjectPoint(const NqPoint& p, double* t) const;
    NqVector ProjectVector(const NqVector& v, double* t) const;
    double DistanceToPoint(const NqPoint& p) const;
    // Parallel (or coincident) lines: false, out unchanged. Skew lines: the point
    // of this line nearest to the other.
    bool Intersect(const NqLine& other, NqPoint& out) const;

    // Null for fewer than two points or when all points coincide. Caller owns the line.
    static NqLine* LeastSquareFit(const std::vector<NqPoint>& points);

private:
    NqPoint m_point;
    NqVector m_direction;
};

// Segment given by its two end points.
class NQ_EXPORT NqLineSeg
{
public:
    NqLineSeg();
    NqLineSeg(const NqPoint& start, const NqPoint& end);
    NqLineSeg(const NqLineSeg& other) = default;
    ~NqLineSeg();
    NqLineSeg& operator=(const NqLineSeg& other);
    NqLineSeg& operator=(NqLineSeg&& other);

    const NqPoint& GetStartPoint() const { return m_start; }
    const NqPoint& GetEndPoint() const { return m_end; }
    void SetStartPoint(const NqPoint& p) { m_start = p; }
    void SetEndPoint(const NqPoint& p) { m_end = p; }

    NqVector Direction() const;
    double GetLength() const;
    // Nearest point of the segment; t receives the unclamped normalized parameter
    // (0 for a zero-length segment, whose nearest point is its start).
    NqPoint ProjectPoint(const NqPoint& p, double* t) const;
    double DistanceToPoint(const NqPoint& p) const;
    bool IsContain(const NqPoint& p) const;
    bool IsCoincidence(const NqLineSeg& other) const;
    bool Intersect(const NqLineSeg& other, NqPoint& out) const;
    // 1: one crossing point; -1: parallel and overlapping; 0: none (out unchanged).
    int IntersectNew(const NqLineSeg& other, NqPoint& out) const;
    bool IsIntersectWithLineSeg(const NqLineSeg& other) const;

private:
    NqPoint m_start;
    NqPoint m_end;
};
