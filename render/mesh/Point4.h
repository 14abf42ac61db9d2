/*
 * Provides a four-component value type with component-wise arithmetic, dot product, length and
 * exact comparison. The fourth component gets no special treatment: it is added, scaled and
 * compared like the other three, and nothing divides by it.
 */
#pragma once
#include <cmath>

namespace core {

// A homogeneous point, or any four numbers (a plane's coefficients).
template <typename T>
class Point4
{
public:
    using ScalarType = T;

    // Sets w to 0 as well, so a homogeneous point needs its w given explicitly.
    Point4() : v{T(0), T(0), T(0), T(0)} {}
    Point4(T x, T y, T z, T w) : v{x, y, z, w} {}
    template <typename U>
    explicit Point4(const Point4<U> &o) : v{T(o[0]), T(o[1]), T(o[2]), T(o[3])}
    {
    }

    T &operator[](int i) { return v[i]; }
    const T &operator[](int i) const { return v[i]; }
    T &x() { return v[0]; }
    T &y() { return v[1]; }
    T &z() { return v[2]; }
    T &w() { return v[3]; }
    const T &x() const { return v[0]; }
    const T &y() const { return v[1]; }
    const T &z() const { return v[2]; }
    const T &w() const { return v[3]; }
    T *V() { return v; }
    const T *V() const { return v; }

    Point4 operator+(const Point4 &o) const
    {
        return {v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]};
    }
    Point4 operator-(const Point4 &o) const
    {
        return {v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2], v[3] - o.v[3]};
    }
    Point4 operator*(T s) const { return {v[0] * s, v[1] * s, v[2] * s, v[3] * s}; }
    T dot(const Point4 &o) const
    {
        // For a plane (a,b,c,d) and a point (x,y,z,1) this is ax + by + cz + d, zero for a point
        // on the plane.
        return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2] + v[3] * o.v[3];
    }
    // Includes w, so for a plane this is not the length of its normal.
    T norm() const { return std::sqrt(dot(*this)); }

    bool operator==(const Point4 &o) const
    {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
    bool operator!=(const Point4 &o) const { return !(*this == o); }

private:
    T v[4];
};

using Point4f = Point4<float>;
using Point4d = Point4<double>;

} // namespace core
