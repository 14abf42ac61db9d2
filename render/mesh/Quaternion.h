/*
 * Represents rotations as quaternions, which can be composed, applied to points or turned into a
 * matrix. Rotating and converting both expect unit length and do not enforce it; call normalize
 * after long chains of products, where rounding errors add up.
 */
#pragma once
#include "mesh/Matrix44.h"
#include "mesh/Point3.h"
#include <cmath>

namespace core {

// Rotation quaternion, stored w first: (w, x, y, z).
template <typename T>
class Quaternion
{
public:
    // The identity rotation, not zero.
    Quaternion() : v{T(1), T(0), T(0), T(0)} {}
    Quaternion(T w, T x, T y, T z) : v{w, x, y, z} {}
    // Rotation by angle (radians) about the axis.
    static Quaternion fromAxisAngle(T angle, const Point3<T> &axis)
    {
        const Point3<T> a = axis.normalized();
        // Half the angle, because rotate applies the quaternion on both sides: 90 degrees about z
        // gives about (0.707, 0, 0, 0.707), which takes (1,0,0) to (0,1,0).
        const T s = std::sin(angle / T(2));
        return Quaternion(std::cos(angle / T(2)), a[0] * s, a[1] * s, a[2] * s);
    }

    T &operator[](int i) { return v[i]; }
    const T &operator[](int i) const { return v[i]; }
    T w() const { return v[0]; }
    T x() const { return v[1]; }
    T y() const { return v[2]; }
    T z() const { return v[3]; }
    T *V() { return v; }
    const T *V() const { return v; }

    // Order matters: a * b rotates by b first, then by a.
    Quaternion operator*(const Quaternion &q) const
    {
        return Quaternion(v[0] * q.v[0] - v[1] * q.v[1] - v[2] * q.v[2] - v[3] * q.v[3],
                          v[0] * q.v[1] + v[1] * q.v[0] + v[2] * q.v[3] - v[3] * q.v[2],
                          v[0] * q.v[2] - v[1] * q.v[3] + v[2] * q.v[0] + v[3] * q.v[1],
                          v[0] * q.v[3] + v[1] * q.v[2] - v[2] * q.v[1] + v[3] * q.v[0]);
    }
    // Equals the inverse only at unit length.
    Quaternion conjugate() const { return Quaternion(v[0], -v[1], -v[2], -v[3]); }
    T norm() const { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]); }
    Quaternion &normalize()
    {
        const T n = norm();
        // A zero quaternion is left as it is.
        if (n > T(0))
            for (T &c : v)
                c /= n;
        return *this;
    }
    Point3<T> rotate(const Point3<T> &p) const
    {
        // Without unit length the point is also scaled by the squared length: length 2 makes it
        // four times as far.
        const Quaternion r = *this * Quaternion(T(0), p[0], p[1], p[2]) * conjugate();
        return Point3<T>(r.v[1], r.v[2], r.v[3]);
    }

    // The rotation matrix, zero translation; the quaternion is used as it is, not normalised.
    Matrix44<T> toMatrix() const
    {
        const T w = v[0], x = v[1], y = v[2], z = v[3];
        Matrix44<T> m;
        // Writes only the upper left 3x3 part, for column vectors; the rest stays as Matrix44's
        // constructor set it.
        m(0, 0) = 1 - 2 * (y * y + z * z);
        m(0, 1) = 2 * (x * y - w * z);
        m(0, 2) = 2 * (x * z + w * y);
        m(1, 0) = 2 * (x * y + w * z);
        m(1, 1) = 1 - 2 * (x * x + z * z);
        m(1, 2) = 2 * (y * z - w * x);
        m(2, 0) = 2 * (x * z - w * y);
        m(2, 1) = 2 * (y * z + w * x);
        m(2, 2) = 1 - 2 * (x * x + y * y);
        return m;
    }

    bool operator==(const Quaternion &o) const
    {
        // q and -q are the same rotation but compare unequal.
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }

private:
    T v[4];
};

using Quaternionf = Quaternion<float>;

} // namespace core
