/*
 * Implements the out-of-line arithmetic, comparisons and angle measures of 3D vectors and points.
 * Lengths go through the squared length, and the directional tests first turn vectors into unit
 * vectors, with near-zero input becoming the x axis. Point arithmetic funnels through Set, so
 * changing coordinates also resets the caller's flag, while the stored turning angle survives.
 */
#include "NqPoint.h"

#include <algorithm>
#include <cmath>

NqVector& NqVector::operator=(const NqVector& v)
{
    if (this != &v) {
        x = v.x;
        y = v.y;
        z = v.z;
    }
    return *this;
}

double NqVector::Magnitude() const { return std::sqrt(Length2()); }

bool NqVector::IsZero() const
{
    return std::fabs(x) < 1e-7 && std::fabs(y) < 1e-7 && std::fabs(z) < 1e-7;
}

void NqVector::Normalize()
{
    if (IsZero()) {
        Set(1.0, 0.0, 0.0);
        return;
    }
    const double m = Magnitude();
    x /= m;
    y /= m;
    z /= m;
}

NqVector& NqVector::operator/=(double s)
{
    // One division and three multiplications; s must not be zero.
    const double inv = 1.0 / s;
    return *this *= inv;
}

double NqVector::AngleWith(const NqVector& v) const
{
    // The cross product's length goes with the sine and the dot product with the cosine, so atan2
    // needs no unit vectors and stays accurate near 0 and pi.
    return std::atan2(((*this) * v).Magnitude(), (*this) % v);
}

double NqVector::AngleWith(const NqVector& v, const NqVector& ref) const
{
    const double a = AngleWith(v);
    // For x to y, ref = z gives pi/2, and ref = -z gives 3 pi/2. Opposite vectors have a zero
    // cross product and stay at pi.
    if ((((*this) * v) % ref) < 0.0)
        return 6.283185307179586 - a;
    return a;
}

bool NqVector::IsParallelTo(const NqVector& v) const
{
    NqVector a(*this), b(v);
    a.Normalize();
    b.Normalize();
    return std::fabs(std::fabs(a % b) - 1.0) < 1e-7;
}

// turnAngle has no meaning before the first AngleWithTwoPoint; start it at 0.
NqPoint::NqPoint() : turnAngle(0.0) { Set(0.0, 0.0, 0.0); }

NqPoint::NqPoint(double ax, double ay, double az) : turnAngle(0.0) { Set(ax, ay, az); }

NqPoint::~NqPoint() = default;

NqPoint& NqPoint::operator=(const NqPoint& p)
{
    if (this != &p) {
        x = p.x;
        y = p.y;
        z = p.z;
        userFlag = p.userFlag;
    }
    return *this;
}

void NqPoint::Set(double ax, double ay, double az)
{
    x = ax;
    y = ay;
    z = az;
    userFlag = false;
}

NqPoint& NqPoint::operator+=(const NqPoint& p)
{
    Set(x + p.x, y + p.y, z + p.z);
    return *this;
}

NqPoint& NqPoint::operator-=(const NqPoint& p)
{
    Set(x - p.x, y - p.y, z - p.z);
    return *this;
}

NqPoint& NqPoint::operator*=(double s)
{
    Set(x * s, y * s, z * s);
    return *this;
}

NqPoint& NqPoint::operator/=(double s)
{
    Set(x / s, y / s, z / s);
    return *this;
}

double NqPoint::SquareDistanceToPoint(const NqPoint& p) const
{
    const double dx = x - p.x, dy = y - p.y, dz = z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

double NqPoint::DistanceToPoint(const NqPoint& p) const { return std::sqrt(SquareDistanceToPoint(p)); }

double NqPoint::AngleWithTwoPoint(const NqPoint& p1, const NqPoint& p2, const NqPoint& p3)
{
    NqVector u = p2 - p1;
    NqVector w = p3 - p2;
    u.Normalize();
    w.Normalize();
    // Rounding can push the dot product of unit vectors just past 1, where acos returns NaN.
    const double d = std::clamp(u % w, -1.0, 1.0);
    turnAngle = std::acos(d);
    return turnAngle;
}
