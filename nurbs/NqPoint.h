#pragma once

#include "NqExport.h"
#include "NqVector.h"

// A position in 3D space. The motion planner holds these by value.
class NQ_EXPORT NqPoint
{
public:
    double turnAngle; // last result of AngleWithTwoPoint on this point; never cleared
    bool userFlag;    // free for callers; Set clears it, the library never reads it
    double x, y, z;

    NqPoint();
    NqPoint(double ax, double ay, double az);
    NqPoint(const NqPoint& p) = default;
    ~NqPoint();

    // Copies coordinates and userFlag; keeps this point's turnAngle.
    NqPoint& operator=(const NqPoint& p);

    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    void Set(double ax, double ay, double az);

    NqPoint& operator+=(const NqPoint& p);
    NqPoint& operator-=(const NqPoint& p);
    NqPoint& operator*=(double s);
    NqPoint& operator/=(double s);

    double SquareDistanceToPoint(const NqPoint& p) const;
    double DistanceToPoint(const NqPoint& p) const;

    // Turning angle at p2 of the path p1 -> p2 -> p3, in [0, pi]; stored in turnAngle.
    double AngleWithTwoPoint(const NqPoint& p1, const NqPoint& p2, const NqPoint& p3);

    operator NqVector() const { return NqVector(x, y, z); }
};

inline NqVector operator-(const NqPoint& a, const NqPoint& b) { return NqVector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline NqPoint operator+(const NqPoint& p, const NqVector& v) { return NqPoint(p.x + v.x, p.y + v.y, p.z + v.z); }
inline NqPoint operator-(const NqPoint& p, const NqVector& v) { return NqPoint(p.x - v.x, p.y - v.y, p.z - v.z); }
inline NqPoint operator*(double s, const NqPoint& p) { return NqPoint(p.x * s, p.y * s, p.z * s); }
inline NqPoint operator*(const NqPoint& p, double s) { return NqPoint(p.x * s, p.y * s, p.z * s); }

// Coincident within 1e-7.
inline bool operator==(const NqPoint& a, const NqPoint& b) { return a.DistanceToPoint(b) < 1e-7; }
inline bool operator!=(const NqPoint& a, const NqPoint& b) { return !(a == b); }
