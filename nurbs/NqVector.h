#pragma once

#include "NqExport.h"

// A displacement or direction in 3D space.
class NQ_EXPORT NqVector
{
public:
    double x, y, z;

    NqVector() : x(0.0), y(0.0), z(0.0) {}
    NqVector(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    NqVector(const NqVector& v) = default;
    NqVector& operator=(const NqVector& v);

    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    void Set(double ax, double ay, double az) { x = ax; y = ay; z = az; }
    void SetZero() { x = y = z = 0.0; }

    double Magnitude() const;
    double Length2() const { return x * x + y * y + z * z; }
    bool IsZero() const;
    // A zero vector becomes the x axis; callers rely on never getting a zero direction.
    void Normalize();
    void Flip() { x = -x; y = -y; z = -z; }

    NqVector operator-() const { return NqVector(-x, -y, -z); }
    NqVector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    NqVector& operator/=(double s);
    NqVector& operator+=(const NqVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
    NqVector& operator-=(const NqVector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }

    // Dot product.
    double operator%(const NqVector& v) const { return x * v.x + y * v.y + z * v.z; }
    // Cross product this x v.
    NqVector operator*(const NqVector& v) const
    {
        return NqVector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }

    // Unsigned angle in [0, pi].
    double AngleWith(const NqVector& v) const;
    // Angle in [0, 2 pi], counter-clockwise seen from the tip of ref.
    double AngleWith(const NqVector& v, const NqVector& ref) const;
    // Same or opposite direction.
    bool IsParallelTo(const NqVector& v) const;
};

inline NqVector operator*(const NqVector& v, double s) { return NqVector(v.x * s, v.y * s, v.z * s); }
inline NqVector operator*(double s, const NqVector& v) { return NqVector(v.x * s, v.y * s, v.z * s); }
inline NqVector operator+(const NqVector& a, const NqVector& b) { return NqVector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline NqVector operator-(const NqVector& a, const NqVector& b) { return NqVector(a.x - b.x, a.y - b.y, a.z - b.z); }

// Component tolerance of vector equality: 1e-7 taken in single precision.
constexpr double NqVectorEqualTol = static_cast<double>(1e-7f);

inline bool operator==(const NqVector& a, const NqVector& b)
{
    auto near = [](double d) { return (d < 0 ? -d : d) < NqVectorEqualTol; };
    return near(a.x - b.x) && near(a.y - b.y) && near(a.z - b.z);
}
inline bool operator!=(const NqVector& a, const NqVector& b) { return !(a == b); }
