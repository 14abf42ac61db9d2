/*
 * Provides the three-component value type for positions, directions and normals. Index, named
 * accessors and raw pointer all reach the same array, so a change through one shows in the others.
 * The compound operators are built on the plain ones, and the lengths and normalize rest on the
 * dot product.
 */
#pragma once
#include <cmath>

namespace core {

// A point or vector in 3D.
template <typename T>
class Point3
{
public:
    using ScalarType = T;

    Point3() : v{T(0), T(0), T(0)} {}
    Point3(T x, T y, T z) : v{x, y, z} {}
    // Explicit, because going from double to float loses precision and should be visible at the
    // call.
    template <typename U>
    explicit Point3(const Point3<U> &o) : v{T(o[0]), T(o[1]), T(o[2])}
    {
    }

    T &operator[](int i) { return v[i]; }
    const T &operator[](int i) const { return v[i]; }
    T &x() { return v[0]; }
    T &y() { return v[1]; }
    T &z() { return v[2]; }
    const T &x() const { return v[0]; }
    const T &y() const { return v[1]; }
    const T &z() const { return v[2]; }
    T &X() { return v[0]; }
    T &Y() { return v[1]; }
    T &Z() { return v[2]; }
    const T &X() const { return v[0]; }
    const T &Y() const { return v[1]; }
    const T &Z() const { return v[2]; }
    T *V() { return v; }
    const T *V() const { return v; }

    void set(T x, T y, T z)
    {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }

    Point3 operator+(const Point3 &o) const { return {v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2]}; }
    Point3 operator-(const Point3 &o) const { return {v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2]}; }
    Point3 operator-() const { return {-v[0], -v[1], -v[2]}; }
    Point3 operator*(T s) const { return {v[0] * s, v[1] * s, v[2] * s}; }
    // Divides without testing s; normalize checks the length before it comes here.
    Point3 operator/(T s) const { return {v[0] / s, v[1] / s, v[2] / s}; }
    Point3 &operator+=(const Point3 &o) { return *this = *this + o; }
    Point3 &operator-=(const Point3 &o) { return *this = *this - o; }
    Point3 &operator*=(T s) { return *this = *this * s; }
    Point3 &operator/=(T s) { return *this = *this / s; }

    // Dot product.
    T dot(const Point3 &o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2]; }
    // Between two points the star gives a scalar, while a point and a scalar give a scaled point.
    T operator*(const Point3 &o) const { return dot(o); }
    // Cross product.
    Point3 cross(const Point3 &o) const
    {
        // Swapping the operands flips the sign: (1,0,0) with (0,1,0) gives (0,0,1), the reverse
        // gives (0,0,-1).
        return {v[1] * o.v[2] - v[2] * o.v[1], v[2] * o.v[0] - v[0] * o.v[2],
                v[0] * o.v[1] - v[1] * o.v[0]};
    }
    // In C++ this operator binds more loosely than + and -, so a ^ b + c means a ^ (b + c); put
    // the product in parentheses.
    Point3 operator^(const Point3 &o) const { return cross(o); }

    T squaredNorm() const { return dot(*this); }
    T norm() const { return std::sqrt(squaredNorm()); }
    T SquaredNorm() const { return squaredNorm(); }
    T Norm() const { return norm(); }
    // Unit length; a zero vector stays zero.
    Point3 &normalize()
    {
        const T n = norm();
        if (n > T(0))
            *this /= n;
        return *this;
    }
    // Works on a copy and leaves this point as it is.
    Point3 normalized() const { return Point3(*this).normalize(); }

    bool isFinite() const
    {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    }

    bool operator==(const Point3 &o) const
    {
        // Exact comparison without tolerance; a NaN component makes a point unequal even to
        // itself.
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2];
    }
    bool operator!=(const Point3 &o) const { return !(*this == o); }
    // Lexicographic, z first.
    bool operator<(const Point3 &o) const
    {
        // (5,0,1) comes before (0,0,2), because x and y count only when z is equal.
        return (v[2] != o.v[2]) ? (v[2] < o.v[2]) : (v[1] != o.v[1]) ? (v[1] < o.v[1]) : (v[0] < o.v[0]);
    }

private:
    T v[3];
};

template <typename T>
inline Point3<T> operator*(T s, const Point3<T> &p)
{
    return p * s;
}

using Point3f = Point3<float>;
using Point3d = Point3<double>;

} // namespace core
